#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <streambuf>

class InputStream;
class OutputStream;

// Lets standard-library stream code read from an InputStream.
class KORVEL_API InputStreamBuffer : public std::streambuf, public KVAllocated
{
public:
    InputStreamBuffer(InputStream* stream, bool owns);
    ~InputStreamBuffer() override;

    InputStreamBuffer(const InputStreamBuffer&) = delete;
    InputStreamBuffer& operator=(const InputStreamBuffer&) = delete;

protected:
    std::streamsize showmanyc() override;
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type target, std::ios_base::openmode which) override;

private:
    static constexpr int kBufferSize = 1024;

    bool Fill();

    InputStream* stream_;
    bool owns_;
    char buffer_[kBufferSize];
    int64_t total_ = 0; // stream offset of the end of the buffered bytes
    bool ended_ = false;
};

// Lets standard-library stream code write into an OutputStream. Bytes reach
// the stream when the buffer is full and when the adapter is destroyed.
class KORVEL_API OutputStreamBuffer : public std::streambuf, public KVAllocated
{
public:
    OutputStreamBuffer(OutputStream* stream, bool owns);
    ~OutputStreamBuffer() override;

    OutputStreamBuffer(const OutputStreamBuffer&) = delete;
    OutputStreamBuffer& operator=(const OutputStreamBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;

private:
    static constexpr int kBufferSize = 1024;

    OutputStream* stream_;
    bool owns_;
    char buffer_[kBufferSize];
};
