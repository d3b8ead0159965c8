/*
 * Adapts a std::istream to the InputStream calls. Skip and Reset clear the state bits before they
 * seek, so both can still move the stream after a read has hit its end.
 */
#include "Streams/StdInputStream.h"

#include "Foundation/KVException.h"

StdInputStream::StdInputStream(std::istream* stream, bool owns) : stream_(stream), owns_(owns) {}

StdInputStream::~StdInputStream()
{
    if (owns_)
        delete stream_;
}

int64_t StdInputStream::Read(void* buffer, uint64_t size)
{
    // The read that hits the end still returns its bytes; -1 comes on the next call. With 10 bytes
    // left, reads of 16 give 10, then -1.
    if (stream_->eof())
        return -1;
    stream_->read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    return static_cast<int64_t>(stream_->gcount());
}

int64_t StdInputStream::Skip(int64_t count)
{
    stream_->clear();
    const std::streamoff before = stream_->tellg();
    stream_->seekg(count, std::ios_base::cur);
    const std::streamoff after = stream_->tellg();
    // A negative position means that the stream could not tell where it is, so no movement is
    // reported.
    if (before < 0 || after < 0)
        return 0;
    return static_cast<int64_t>(after - before);
}

void StdInputStream::Reset()
{
    stream_->clear();
    stream_->seekg(0, std::ios_base::beg);
    if (stream_->fail() || stream_->bad())
        throw KVException("Source stream is failed");
}
