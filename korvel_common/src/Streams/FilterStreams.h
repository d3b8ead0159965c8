#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/InputStream.h"
#include "Streams/OutputStream.h"

// A layer over another input stream; owns it when told so.
class KORVEL_API FilterInputStream : public InputStream
{
public:
    FilterInputStream(InputStream& source, bool owns);
    ~FilterInputStream() override;

    FilterInputStream(const FilterInputStream&) = delete;
    FilterInputStream& operator=(const FilterInputStream&) = delete;

    void Close() override;
    void Reset() override;

protected:
    InputStream* Source() const { return source_; }

private:
    InputStream* source_;
    bool owns_;
};

// A layer over another output stream; owns it when told so. The target is
// never closed by destruction.
class KORVEL_API FilterOutputStream : public OutputStream
{
public:
    FilterOutputStream(OutputStream& target, bool owns);
    ~FilterOutputStream() override;

    FilterOutputStream(const FilterOutputStream&) = delete;
    FilterOutputStream& operator=(const FilterOutputStream&) = delete;

    void Close() override;
    void Flush() override;

protected:
    OutputStream* Target() const { return target_; }

private:
    OutputStream* target_;
    bool owns_;
};
