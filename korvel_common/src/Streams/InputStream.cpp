#include "Streams/InputStream.h"

#include "Foundation/KVException.h"
#include "Streams/StreamBuffers.h"

#include <algorithm>

InputStream::~InputStream() = default;

int64_t InputStream::ReadToString(std::string& out, uint64_t size)
{
    out.resize(size);
    if (size == 0)
        return 0;
    const int64_t count = Read(out.data(), size);
    if (count < 0) {
        out.clear();
        return count;
    }
    out.resize(static_cast<size_t>(count));
    return count;
}

int64_t InputStream::ReadTimeout(void* buffer, uint64_t size, int timeout)
{
    if (timeout > 0)
        throw KVException("Timeout read not implemented by current stream class");
    return Read(buffer, size);
}

void InputStream::Close() {}

int64_t InputStream::Skip(int64_t count)
{
    if (count < 0)
        throw KVException("Invalid negative skip");
    char scratch[65536];
    int64_t skipped = 0;
    while (skipped < count) {
        const int64_t want = std::min<int64_t>(count - skipped, sizeof scratch);
        const int64_t got = Read(scratch, static_cast<uint64_t>(want));
        if (got <= 0)
            break;
        skipped += got;
    }
    return skipped;
}

int64_t InputStream::Available() { return 0; }

void InputStream::Reset() { throw KVException("Reset is not implemented by the subclass of InputStream"); }

std::streambuf* InputStream::ToStreambuf() { return new InputStreamBuffer(this, true); }

std::streambuf* InputStream::ToStreambufRef() { return new InputStreamBuffer(this, false); }
