#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>

// A streaming byte transformation (cipher, compression) driven piece by
// piece by the transformation streams.
class KORVEL_API MTransformation : public KVAllocated
{
public:
    // *outputLength holds the room in output on entry and the bytes produced
    // on return. Returns the input bytes consumed, or a negative error code.
    virtual int32_t Transform(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength) = 0;
    virtual ~MTransformation();
    virtual int32_t GetOutputBlockSize() = 0;
    virtual int32_t GetInputBlockSize() = 0;
    // Back to the state after construction.
    virtual void Reset() = 0;
    // Asked once the input has run out: whether the output came to its
    // proper end (a compressed stream cut short has not).
    virtual bool IsComplete() const;
};

// A block cipher as a transformation.
class KORVEL_API CipherTransformation : public MTransformation
{
public:
    // One 16-byte block in the direction chosen at construction. Returns 16,
    // or -6 when out starts before in and overlaps it.
    virtual int32_t ProcessBlock(const uint8_t* in, uint8_t* out) = 0;
};
