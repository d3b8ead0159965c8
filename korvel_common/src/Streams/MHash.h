#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>

// A streaming digest: Update*, then Finish; Reset starts over.
class KORVEL_API MHash : public KVAllocated
{
public:
    virtual void Update(const uint8_t* data, uint32_t length) = 0;
    virtual void Finish(uint8_t* out, uint32_t outLength) = 0;
    virtual void Reset() = 0;
    virtual int32_t GetBlockSize() = 0;
    virtual int32_t GetDigestSize() = 0;
    virtual ~MHash();
};
