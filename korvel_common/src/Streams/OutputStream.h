#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <streambuf>
#include <string>

// A sink of bytes. Write takes all bytes or throws.
class KORVEL_API OutputStream : public KVAllocated
{
public:
    virtual ~OutputStream();

    virtual void Write(const char* data, uint64_t size) = 0;
    virtual void Close();
    virtual void Flush();

    void WriteByte(int value);
    void WriteByte(unsigned char value);
    void WriteString(const std::string& text);

    // A standard stream buffer writing into this stream; the caller deletes it.
    // ToStreambuf hands this stream to the adapter, ToStreambufRef lends it.
    std::streambuf* ToStreambuf();
    std::streambuf* ToStreambufRef();
};
