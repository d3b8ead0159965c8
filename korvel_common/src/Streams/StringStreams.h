#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/InputStream.h"
#include "Streams/OutputStream.h"

#include <cstdint>
#include <string>

// Reads memory without copying it; the memory must outlive the stream and
// stay unchanged.
class KORVEL_API StringInputStream : public SeekableInputStream
{
public:
    explicit StringInputStream(std::string& text);
    StringInputStream(const char* data, uint64_t size);
    ~StringInputStream() override;

    int64_t Read(void* buffer, uint64_t size) override;
    int64_t Skip(int64_t count) override;
    int64_t Available() override;
    void Reset() override;
    int64_t Seek(int64_t position) override;

private:
    const char* data_;
    uint64_t size_;
    int64_t position_ = 0;
};

// Appends every write to the caller's string.
class KORVEL_API StringOutputStream : public OutputStream
{
public:
    explicit StringOutputStream(std::string& target);
    ~StringOutputStream() override;

    void Write(const char* data, uint64_t size) override;

private:
    std::string* target_;
};
