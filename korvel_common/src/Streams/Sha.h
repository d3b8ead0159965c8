/*
 * Declares three hash classes that keep their library state behind a pointer to a Context defined
 * in the source file, so that includers need no crypto headers. An object owns its Context from
 * construction to destruction and works on one message at a time.
 */
#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/MHash.h"

#include <cstdint>

// SHA-1, SHA-256 and SHA-512 over the crypto library. After Finish, Reset
// before reuse.
class KORVEL_API Sha1 : public MHash
{
public:
    Sha1();
    ~Sha1() override;
    // A copy would share context_, and both destructors would then delete it.
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void Update(const uint8_t* data, uint32_t length) override;
    void Finish(uint8_t* out, uint32_t outLength) override;
    void Reset() override;
    int32_t GetBlockSize() override { return 64; }
    int32_t GetDigestSize() override { return 20; }

private:
    struct Context;
    Context* context_;
};

class KORVEL_API Sha256 : public MHash
{
public:
    Sha256();
    ~Sha256() override;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const uint8_t* data, uint32_t length) override;
    void Finish(uint8_t* out, uint32_t outLength) override;
    void Reset() override;
    int32_t GetBlockSize() override { return 64; }
    int32_t GetDigestSize() override { return 32; }

private:
    struct Context;
    Context* context_;
};

class KORVEL_API Sha512 : public MHash
{
public:
    Sha512();
    ~Sha512() override;
    Sha512(const Sha512&) = delete;
    Sha512& operator=(const Sha512&) = delete;

    void Update(const uint8_t* data, uint32_t length) override;
    void Finish(uint8_t* out, uint32_t outLength) override;
    void Reset() override;
    // SHA-512 works on 128-byte blocks. Its digest is 64 bytes, the same number as the block size
    // of the two classes above, so the two getters are easy to confuse.
    int32_t GetBlockSize() override { return 128; }
    int32_t GetDigestSize() override { return 64; }

private:
    struct Context;
    Context* context_;
};
