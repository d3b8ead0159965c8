#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/FilterStreams.h"

#include <cstdint>

// A window of length bytes of the source, starting offset bytes after where
// the source stands at construction.
class KORVEL_API PartialInputStream : public FilterInputStream
{
public:
    PartialInputStream(InputStream& source, int64_t length, int64_t offset);
    PartialInputStream(InputStream* source, int64_t length, int64_t offset);
    ~PartialInputStream() override;

    int64_t Read(void* buffer, uint64_t size) override;
    int64_t Skip(int64_t count) override;
    int64_t Available() override;
    void Reset() override;

private:
    void Position();

    int64_t offset_;
    int64_t length_;
    int64_t consumed_ = 0;
};

// The source without its last N bytes, which are kept for the caller
// (GetSuffix) once the source has been read to its end.
class KORVEL_API SuffixInputStream : public FilterInputStream
{
public:
    SuffixInputStream(InputStream& source, int suffixLength);
    SuffixInputStream(InputStream* source, int suffixLength);
    ~SuffixInputStream() override;

    int64_t Read(void* buffer, uint64_t size) override;
    int64_t Skip(int64_t count) override;
    void Reset() override;

    // The last N bytes read from the source, in order.
    const uint8_t* GetSuffix() const { return suffix_; }
    int GetSuffixLength() const { return length_; }

private:
    void Prime();

    uint8_t* suffix_;
    uint8_t* scratch_;
    int length_;
    bool primed_ = false;
};
