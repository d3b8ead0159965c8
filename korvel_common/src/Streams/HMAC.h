#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/MHash.h"

#include <cstdint>
#include <vector>

// HMAC over an inner hash, which is borrowed and must outlive this object.
// After Finish, Reset before reuse.
class KORVEL_API HMAC : public MHash
{
public:
    HMAC(MHash* inner, const uint8_t* key, int32_t keyLength);
    ~HMAC() override;
    HMAC(const HMAC&) = delete;
    HMAC& operator=(const HMAC&) = delete;

    void Update(const uint8_t* data, uint32_t length) override;
    void Finish(uint8_t* out, uint32_t outLength) override;
    void Reset() override;
    int32_t GetBlockSize() override { return inner_->GetBlockSize(); }
    int32_t GetDigestSize() override { return inner_->GetDigestSize(); }

private:
    void Prime(uint8_t pad);

    MHash* inner_;
    uint32_t keyBlockLength_;
    std::vector<uint8_t> keyBlock_;
};
