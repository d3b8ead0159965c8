#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/Reader.h"

#include <cstdint>

class InputStream;

// A refillable byte window over an input stream (borrowed).
class KORVEL_API StreamReader : public Reader
{
public:
    explicit StreamReader(InputStream& source, int64_t capacity = 4096);
    ~StreamReader() override;

    // Keeps the last keep bytes of the data at the buffer's start and reads
    // fresh bytes after them. Null with length 0 at the end.
    const char* Refill(int64_t keep, int64_t& length) override;

    int64_t GetCapacity() const { return capacity_; }

private:
    InputStream* source_;
    char* buffer_;
    int64_t capacity_;
    int64_t length_ = 0;
};
