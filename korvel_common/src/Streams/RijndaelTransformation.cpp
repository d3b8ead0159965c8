/*
 * Runs AES through mbedTLS in three modes. The constructor fixes the direction and the key
 * schedule; Transform then picks the counter or the block routine by mode_. Both carry register_
 * from call to call, as the counter or the last ciphertext block, so the pieces of a stream must
 * come in order. Reset puts the saved initial value back without a new key setup. ProcessBlock
 * does no chaining and leaves register_ alone.
 */
#include "Streams/RijndaelTransformation.h"

#include "Foundation/KVException.h"

#include <mbedtls/aes.h>
#include <mbedtls/platform_util.h>

#include <algorithm>
#include <cstring>

// Keeps the mbedTLS types out of the header. Only ProcessBlock reads direction.
struct RijndaelTransformation::Cipher
{
    mbedtls_aes_context context;
    int direction;
};

RijndaelTransformation::RijndaelTransformation(bool encrypt, int32_t mode, const uint8_t* key, int32_t keyLength)
    : mode_(mode), encrypt_(encrypt)
{
    if (keyLength != 16 && keyLength != 24 && keyLength != 32)
        throw KVException("Invalid AES block size");
    cipher_ = std::make_unique<Cipher>();
    mbedtls_aes_init(&cipher_->context);
    // Counter mode runs the cipher forwards in both directions.
    const bool forwards = encrypt || mode == kModeCounter;
    const unsigned bits = static_cast<unsigned>(keyLength) * 8;
    const int rc = forwards ? mbedtls_aes_setkey_enc(&cipher_->context, key, bits)
                            : mbedtls_aes_setkey_dec(&cipher_->context, key, bits);
    if (rc != 0) {
        // The destructor does not run when the constructor throws, so the context is freed here.
        mbedtls_aes_free(&cipher_->context);
        throw KVException(rc, "Invalid AES block size");
    }
    cipher_->direction = forwards ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT;
}

RijndaelTransformation::~RijndaelTransformation()
{
    mbedtls_aes_free(&cipher_->context);
    mbedtls_platform_zeroize(register_, sizeof register_);
}

void RijndaelTransformation::Reset() { std::memcpy(register_, savedInitialValue_, kBlockSize); }

int32_t RijndaelTransformation::ProcessBlock(const uint8_t* in, uint8_t* out)
{
    if (out < in && in < out + kBlockSize)
        return -6;
    mbedtls_aes_crypt_ecb(&cipher_->context, cipher_->direction, in, out);
    return kBlockSize;
}

void RijndaelTransformation::IncrementCounter()
{
    // Byte 0 is the lowest: FF 00 becomes 00 01 by the carry, while 01 00 becomes 02 00 and stops
    // at once. Sixteen bytes of FF wrap to zero.
    for (int i = 0; i < kBlockSize; ++i)
        if (++register_[i] != 0)
            break;
}

int32_t RijndaelTransformation::Transform(const uint8_t* input, int32_t inputLength, uint8_t* output,
                                          int32_t* outputLength)
{
    if (mode_ == kModeCounter)
        return TransformCounter(input, inputLength, output, outputLength);
    if (mode_ == kModeCBC || mode_ == kModeECB)
        return TransformBlocks(input, inputLength, output, outputLength);
    *outputLength = 0;
    // The constructor takes any mode value, so an unknown one first shows here.
    return -6;
}

int32_t RijndaelTransformation::TransformCounter(const uint8_t* input, int32_t inputLength, uint8_t* output,
                                                 int32_t* outputLength)
{
    if (*outputLength < kBlockSize)
        return -10;
    const int32_t n = std::max<int32_t>(0, std::min(*outputLength, inputLength));
    uint8_t keystream[kBlockSize];
    for (int32_t done = 0; done < n; done += kBlockSize) {
        // Counting before encrypting means the first block uses the initial value plus one.
        IncrementCounter();
        mbedtls_aes_crypt_ecb(&cipher_->context, MBEDTLS_AES_ENCRYPT, register_, keystream);
        // A final part block uses up a whole counter value but writes only
        // its own bytes.
        const int32_t part = std::min(kBlockSize, n - done);
        // 20 bytes use two counter values and drop 12 keystream bytes. To stay in step, each call
        // but the last must therefore process a multiple of 16 bytes.
        for (int32_t i = 0; i < part; ++i)
            output[done + i] = static_cast<uint8_t>(input[done + i] ^ keystream[i]);
    }
    mbedtls_platform_zeroize(keystream, sizeof keystream);
    *outputLength = n;
    return n;
}

int32_t RijndaelTransformation::TransformBlocks(const uint8_t* input, int32_t inputLength, uint8_t* output,
                                                int32_t* outputLength)
{
    if (*outputLength < kBlockSize) {
        *outputLength = 0;
        return -9;
    }
    // Encrypting a short input is no error: it comes to zero blocks and answers 0.
    if (!encrypt_ && inputLength < kBlockSize) {
        *outputLength = 0;
        return -10;
    }
    // Whole blocks only, as many as both input and room hold; a final part
    // block is left unconsumed.
    const int32_t blocks = std::min(inputLength, *outputLength) / kBlockSize;
    uint8_t block[kBlockSize];
    // 40 input bytes with room for 100 make two blocks: 32 are consumed and 8 left to the caller.
    for (int32_t b = 0; b < blocks; ++b) {
        const uint8_t* in = input + b * kBlockSize;
        uint8_t* out = output + b * kBlockSize;
        if (encrypt_) {
            for (int i = 0; i < kBlockSize; ++i)
                block[i] = static_cast<uint8_t>(in[i] ^ (mode_ == kModeCBC ? register_[i] : 0));
            mbedtls_aes_crypt_ecb(&cipher_->context, MBEDTLS_AES_ENCRYPT, block, out);
            // CBC mixes this ciphertext into the next block, also across calls; ECB stores it but
            // does not read it.
            std::memcpy(register_, out, kBlockSize);
        } else {
            uint8_t cipherText[kBlockSize];
            // Copied first because out may be the same memory as in, and the ciphertext is still
            // needed for register_.
            std::memcpy(cipherText, in, kBlockSize);
            mbedtls_aes_crypt_ecb(&cipher_->context, MBEDTLS_AES_DECRYPT, cipherText, block);
            for (int i = 0; i < kBlockSize; ++i)
                out[i] = static_cast<uint8_t>(block[i] ^ (mode_ == kModeCBC ? register_[i] : 0));
            std::memcpy(register_, cipherText, kBlockSize);
        }
    }
    mbedtls_platform_zeroize(block, sizeof block);
    *outputLength = blocks * kBlockSize;
    return blocks * kBlockSize;
}
