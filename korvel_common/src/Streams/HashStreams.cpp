#include "Streams/HashStreams.h"

#include "Streams/MHash.h"

#include <algorithm>
#include <limits>

namespace {

// Hashes take 32-bit lengths; larger pieces go in several updates.
void Feed(MHash& hash, const uint8_t* data, uint64_t size)
{
    while (size > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
        hash.Update(data, piece);
        data += piece;
        size -= piece;
    }
}

} // namespace

HashInputStream::HashInputStream(InputStream& source, bool ownsSource, MHash& hash, bool ownsHash)
    : FilterInputStream(source, ownsSource), hash_(&hash), ownsHash_(ownsHash)
{}

HashInputStream::HashInputStream(InputStream* source, MHash* hash)
    : FilterInputStream(*source, true), hash_(hash), ownsHash_(true)
{}

HashInputStream::~HashInputStream()
{
    if (ownsHash_)
        delete hash_;
}

int64_t HashInputStream::Read(void* buffer, uint64_t size)
{
    const int64_t count = Source()->Read(buffer, size);
    if (count > 0)
        Feed(*hash_, static_cast<const uint8_t*>(buffer), static_cast<uint64_t>(count));
    return count;
}

void HashInputStream::Reset()
{
    hash_->Reset();
    Source()->Reset();
}

HashOutputStream::HashOutputStream(OutputStream& target, bool ownsTarget, MHash& hash, bool ownsHash)
    : FilterOutputStream(target, ownsTarget), hash_(&hash), ownsHash_(ownsHash)
{}

HashOutputStream::HashOutputStream(OutputStream* target, MHash* hash)
    : FilterOutputStream(*target, true), hash_(hash), ownsHash_(true)
{}

HashOutputStream::~HashOutputStream()
{
    if (ownsHash_)
        delete hash_;
}

void HashOutputStream::Write(const char* data, uint64_t size)
{
    Feed(*hash_, reinterpret_cast<const uint8_t*>(data), size);
    Target()->Write(data, size);
}
