#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <streambuf>
#include <string>

// A source of bytes. Read gives the count copied (0 allowed) or -1 at the end.
// Streams handed to a constructor by reference are borrowed, by pointer owned.
class KORVEL_API InputStream : public KVAllocated
{
public:
    virtual ~InputStream();

    virtual int64_t Read(void* buffer, uint64_t size) = 0;
    // One Read into out (resized to what came); -1 empties out.
    virtual int64_t ReadToString(std::string& out, uint64_t size);
    // Only streams that can wait (sockets) take a positive timeout.
    virtual int64_t ReadTimeout(void* buffer, uint64_t size, int timeout);
    virtual void Close();
    virtual int64_t Skip(int64_t count);
    virtual int64_t Available();
    virtual void Reset();

    // A standard stream buffer over this stream; the caller deletes it.
    // ToStreambuf hands this stream to the adapter, ToStreambufRef lends it.
    std::streambuf* ToStreambuf();
    std::streambuf* ToStreambufRef();
};

// An input stream that can move to an absolute offset.
class KORVEL_API SeekableInputStream : public InputStream
{
public:
    // Returns the offset reached (clamped to the data).
    virtual int64_t Seek(int64_t position) = 0;
};
