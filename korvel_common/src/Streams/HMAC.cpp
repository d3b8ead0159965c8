#include "Streams/HMAC.h"

#include <mbedtls/platform_util.h>

#include <cstring>

HMAC::HMAC(MHash* inner, const uint8_t* key, int32_t keyLength)
    : inner_(inner), keyBlockLength_(static_cast<uint32_t>(inner->GetBlockSize())), keyBlock_(keyBlockLength_, 0)
{
    const uint32_t length = keyLength > 0 ? static_cast<uint32_t>(keyLength) : 0;
    if (length > keyBlockLength_) {
        inner_->Reset();
        inner_->Update(key, length);
        inner_->Finish(keyBlock_.data(), keyBlockLength_);
        const uint32_t digest = static_cast<uint32_t>(inner_->GetDigestSize());
        std::memset(keyBlock_.data() + digest, 0, keyBlockLength_ - digest);
    } else if (length) {
        std::memcpy(keyBlock_.data(), key, length);
    }
    Prime(0x36);
}

HMAC::~HMAC() { mbedtls_platform_zeroize(keyBlock_.data(), keyBlock_.size()); }

void HMAC::Prime(uint8_t pad)
{
    std::vector<uint8_t> padded(keyBlock_);
    for (uint8_t& b : padded)
        b ^= pad;
    inner_->Reset();
    inner_->Update(padded.data(), keyBlockLength_);
    mbedtls_platform_zeroize(padded.data(), padded.size());
}

void HMAC::Update(const uint8_t* data, uint32_t length) { inner_->Update(data, length); }

void HMAC::Finish(uint8_t* out, uint32_t outLength)
{
    const uint32_t digest = static_cast<uint32_t>(inner_->GetDigestSize());
    std::vector<uint8_t> innerDigest(digest);
    inner_->Finish(innerDigest.data(), digest);
    Prime(0x5C);
    inner_->Update(innerDigest.data(), digest);
    mbedtls_platform_zeroize(innerDigest.data(), innerDigest.size());
    inner_->Finish(out, outLength);
}

void HMAC::Reset() { Prime(0x36); }
