#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/FilterStreams.h"

class MHash;

// Feeds every byte read to a hash.
class KORVEL_API HashInputStream : public FilterInputStream
{
public:
    HashInputStream(InputStream& source, bool ownsSource, MHash& hash, bool ownsHash);
    HashInputStream(InputStream* source, MHash* hash);
    ~HashInputStream() override;

    int64_t Read(void* buffer, uint64_t size) override;
    void Reset() override;

    MHash& Hash() const { return *hash_; }

private:
    MHash* hash_;
    bool ownsHash_;
};

// Feeds every byte written to a hash.
class KORVEL_API HashOutputStream : public FilterOutputStream
{
public:
    HashOutputStream(OutputStream& target, bool ownsTarget, MHash& hash, bool ownsHash);
    HashOutputStream(OutputStream* target, MHash* hash);
    ~HashOutputStream() override;

    void Write(const char* data, uint64_t size) override;

    MHash& Hash() const { return *hash_; }

private:
    MHash* hash_;
    bool ownsHash_;
};
