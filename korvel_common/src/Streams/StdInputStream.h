#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/InputStream.h"

#include <istream>

// Reads a standard narrow input stream; deletes it at destruction when owned.
class KORVEL_API StdInputStream : public InputStream
{
public:
    StdInputStream(std::istream* stream, bool owns);
    ~StdInputStream() override;

    StdInputStream(const StdInputStream&) = delete;
    StdInputStream& operator=(const StdInputStream&) = delete;

    int64_t Read(void* buffer, uint64_t size) override;
    int64_t Skip(int64_t count) override;
    void Reset() override;

private:
    std::istream* stream_;
    bool owns_;
};
