#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/FilterStreams.h"

#include <cstdint>

// Counts the bytes passed to the target.
class KORVEL_API CountingOutputStream : public FilterOutputStream
{
public:
    CountingOutputStream(OutputStream& target, bool owns);
    ~CountingOutputStream() override;

    void Write(const char* data, uint64_t size) override;
    virtual int64_t GetCount();

protected:
    int64_t count_ = 0;
};

// Collects writes into a buffer of fixed size and passes it on when full,
// on Flush and on Close.
class KORVEL_API BufferedOutputStream : public CountingOutputStream
{
public:
    BufferedOutputStream(OutputStream& target, bool owns, unsigned int bufferSize);
    ~BufferedOutputStream() override;

    void Write(const char* data, uint64_t size) override;
    void Flush() override;
    // Passes the waiting bytes on and flushes the target before closing it;
    // a failure of either is thrown.
    void Close() override;
    // Everything accepted so far, waiting bytes included.
    int64_t GetCount() override;

private:
    void WriteWaiting();

    char* start_;
    char* end_;
    char* pointer_;
    bool closed_ = false;
};
