/*
 * Two filters narrow what a caller sees of a source stream. PartialInputStream counts consumed_
 * against length_ and limits each read and skip to the window. SuffixInputStream runs length_
 * bytes behind the source: Read hands out the held bytes first and keeps the newest, so at the end
 * of the input suffix_ holds the trailer. The first Read fetches the held bytes, as does the first
 * one after Reset or a backward Skip.
 */
#include "Streams/PartialInputStream.h"

#include "Foundation/KVException.h"

#include <mbedtls/platform_util.h>

#include <algorithm>
#include <cstring>

// --- PartialInputStream ---

PartialInputStream::PartialInputStream(InputStream& source, int64_t length, int64_t offset)
    : FilterInputStream(source, false), offset_(offset), length_(length)
{
    Position();
}

PartialInputStream::PartialInputStream(InputStream* source, int64_t length, int64_t offset)
    : FilterInputStream(*source, true), offset_(offset), length_(length)
{
    Position();
}

PartialInputStream::~PartialInputStream() = default;

void PartialInputStream::Position()
{
    // The skip is relative to where the source stands, so Reset must rewind the source before it
    // calls this.
    if (offset_ < 0 || Source()->Skip(offset_) != offset_)
        throw KVException("Failed to reset partial input stream");
}

int64_t PartialInputStream::Read(void* buffer, uint64_t size)
{
    // Limiting size first keeps values above INT64_MAX from turning negative in the cast. With
    // length_ 10 and consumed_ 8, a request for 5 becomes 2.
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)), length_ - consumed_);
    if (n <= 0)
        return -1;
    const int64_t got = Source()->Read(buffer, static_cast<uint64_t>(n));
    if (got > 0)
        consumed_ += got;
    return got;
}

int64_t PartialInputStream::Available() { return std::min(Source()->Available(), length_ - consumed_); }

int64_t PartialInputStream::Skip(int64_t count)
{
    // With length_ 10 and consumed_ 4, Skip(9) becomes 6 and Skip(-9) becomes -4.
    const int64_t limited = count < 0 ? std::max(count, -consumed_) : std::min(count, length_ - consumed_);
    const int64_t moved = Source()->Skip(limited);
    consumed_ += moved;
    return moved;
}

void PartialInputStream::Reset()
{
    Source()->Reset();
    Position();
    consumed_ = 0;
}

// --- SuffixInputStream ---

SuffixInputStream::SuffixInputStream(InputStream& source, int suffixLength)
    : FilterInputStream(source, false), length_(std::max(0, suffixLength))
{
    // Allocated in the body because suffix_ is declared before length_: in the initializer list it
    // would read length_ before that is set.
    suffix_ = new uint8_t[length_ + 1]();
    scratch_ = new uint8_t[length_ + 1]();
}

SuffixInputStream::SuffixInputStream(InputStream* source, int suffixLength)
    : FilterInputStream(*source, true), length_(std::max(0, suffixLength))
{
    suffix_ = new uint8_t[length_ + 1]();
    scratch_ = new uint8_t[length_ + 1]();
}

SuffixInputStream::~SuffixInputStream()
{
    mbedtls_platform_zeroize(suffix_, length_);
    mbedtls_platform_zeroize(scratch_, length_);
    delete[] suffix_;
    delete[] scratch_;
}

void SuffixInputStream::Prime()
{
    // Sources that deliver short pieces still fill the suffix.
    int64_t have = 0;
    while (have < length_) {
        const int64_t got = Source()->Read(suffix_ + have, static_cast<uint64_t>(length_ - have));
        if (got <= 0)
            break;
        have += got;
    }
    if (have != length_)
        throw KVException("Stream is too short to get whole suffix");
    primed_ = true;
}

int64_t SuffixInputStream::Read(void* buffer, uint64_t size)
{
    if (!primed_)
        Prime();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const int64_t n = Source()->Read(out, size);
    if (n <= 0)
        return n;
    const int64_t N = length_;
    if (n < N) {
        // With N = 4 and abcd held, reading ef hands out ab and leaves cdef held.
        std::memcpy(scratch_, out, static_cast<size_t>(n));
        std::memcpy(out, suffix_, static_cast<size_t>(n));
        std::memmove(suffix_, suffix_ + n, static_cast<size_t>(N - n));
        std::memcpy(suffix_ + (N - n), scratch_, static_cast<size_t>(n));
    } else {
        // With N = 2 and ab held, reading cdef saves ef, shifts cd up and hands out abcd; the swap
        // then makes ef the suffix.
        std::memcpy(scratch_, out + (n - N), static_cast<size_t>(N));
        std::memmove(out + N, out, static_cast<size_t>(n - N));
        std::memcpy(out, suffix_, static_cast<size_t>(N));
        std::swap(suffix_, scratch_);
    }
    return n;
}

int64_t SuffixInputStream::Skip(int64_t count)
{
    if (count >= 0)
        return InputStream::Skip(count);
    const int64_t moved = Source()->Skip(count - length_);
    // The held bytes belong to the old position, so the next Read must fetch them again.
    primed_ = false;
    return moved + length_;
}

void SuffixInputStream::Reset()
{
    Source()->Reset();
    primed_ = false;
}
