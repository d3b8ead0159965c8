#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/MTransformation.h"

#include <cstdint>

// zlib deflate or inflate, raw (bare deflate data) or with the zlib header
// and trailer. Inputs above 16 bytes keep their last 1 to 8 bytes back for
// the next call; only a call with fewer than 16 bytes finishes compression.
class KORVEL_API ZlibTransformation : public MTransformation
{
public:
    ZlibTransformation(bool compress, bool raw);
    ~ZlibTransformation() override;

    ZlibTransformation(const ZlibTransformation&) = delete;
    ZlibTransformation& operator=(const ZlibTransformation&) = delete;

    int32_t Transform(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength) override;
    int32_t GetOutputBlockSize() override { return 16; }
    int32_t GetInputBlockSize() override { return 16; }
    void Reset() override;
    // Inflating: whether the compressed stream reached its final block.
    bool IsComplete() const override;

    virtual int32_t Deflate(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength);
    virtual int32_t Inflate(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength);

private:
    struct State;

    void Start();
    void End();

    bool raw_;
    bool compress_;
    int32_t level_ = -1;
    State* state_ = nullptr;
};
