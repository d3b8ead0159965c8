/*
 * Serves a parser-like caller that needs to hold on to unfinished data while it asks for more.
 * Refill moves the kept tail to the front, grows the buffer if the tail fills it, and reads behind
 * the tail. A returned pointer is good only until the next Refill, which may overwrite or replace
 * the buffer.
 */
#include "Streams/StreamReader.h"

#include "Foundation/KVException.h"
#include "Streams/InputStream.h"

#include <cstring>

StreamReader::StreamReader(InputStream& source, int64_t capacity)
    : source_(&source), buffer_(nullptr), capacity_(capacity > 0 ? capacity : 4096)
{
    buffer_ = new char[static_cast<size_t>(capacity_)];
}

StreamReader::~StreamReader() { delete[] buffer_; }

const char* StreamReader::Refill(int64_t keep, int64_t& length)
{
    if (keep < 0 || keep > length_)
        throw KVException("Keep length is larger than data");
    if (keep < capacity_) {
        // The old and new places of the tail may overlap, so memcpy would not do.
        std::memmove(buffer_, buffer_ + (length_ - keep), static_cast<size_t>(keep));
    } else {
        // Keeping all 4096 bytes of a 4096-byte buffer leaves no room to read, so it grows to
        // 8192.
        int64_t capacity = capacity_ * 2;
        while (capacity < keep)
            capacity *= 2;
        char* grown = new char[static_cast<size_t>(capacity)];
        std::memcpy(grown, buffer_ + (length_ - keep), static_cast<size_t>(keep));
        delete[] buffer_;
        buffer_ = grown;
        capacity_ = capacity;
    }

    int64_t got;
    do {
        got = source_->Read(buffer_ + keep, static_cast<uint64_t>(capacity_ - keep));
    } while (got == 0);
    // At the end with a kept tail, the tail alone is returned, and length equals keep.
    if (got < 0 && keep == 0) {
        length = 0;
        return nullptr;
    }
    length_ = keep + (got > 0 ? got : 0);
    length = length_;
    return buffer_;
}
