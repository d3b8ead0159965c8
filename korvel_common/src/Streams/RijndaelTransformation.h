/*
 * Declares AES as a CipherTransformation working in blocks of 16 bytes. The mbedTLS state sits
 * behind cipher_, while register_ holds the running state that Transform advances and Reset
 * restores.
 */
#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/MTransformation.h"

#include <cstdint>
#include <memory>

// AES in CBC (0), counter (1, the little-endian counter of WinZip AES) or
// ECB (3) mode, without padding.
class KORVEL_API RijndaelTransformation : public CipherTransformation
{
public:
    enum
    {
        kModeCBC = 0,
        kModeCounter = 1,
        kModeECB = 3
    };

    // keyLength must be 16, 24 or 32.
    RijndaelTransformation(bool encrypt, int32_t mode, const uint8_t* key, int32_t keyLength);
    // Defined in the source file, since deleting cipher_ needs the complete Cipher.
    ~RijndaelTransformation() override;

    RijndaelTransformation(const RijndaelTransformation&) = delete;
    RijndaelTransformation& operator=(const RijndaelTransformation&) = delete;

    int32_t Transform(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength) override;
    int32_t GetOutputBlockSize() override { return kBlockSize; }
    int32_t GetInputBlockSize() override { return kBlockSize; }
    void Reset() override;
    int32_t ProcessBlock(const uint8_t* in, uint8_t* out) override;

private:
    static constexpr int32_t kBlockSize = 16;

    struct Cipher;

    int32_t TransformCounter(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength);
    int32_t TransformBlocks(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength);
    void IncrementCounter();

    int32_t mode_;
    int32_t padMode_ = 2; // no padding
    bool encrypt_;
    // The counter in counter mode, otherwise the last ciphertext block; it links one Transform
    // call to the next.
    uint8_t register_[kBlockSize] = {};
    // What Reset copies into register_.
    uint8_t savedInitialValue_[kBlockSize] = {};
    std::unique_ptr<Cipher> cipher_;
};
