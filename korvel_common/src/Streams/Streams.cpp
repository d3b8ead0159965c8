/*
 * Moves data between the stream interfaces through a local buffer, and writes fixed-size integers
 * in a chosen byte order. The functions keep no state between calls and neither close nor flush
 * the streams they are given.
 */
#include "Streams/Streams.h"

#include "Foundation/KVException.h"
#include "Streams/InputStream.h"
#include "Streams/OutputStream.h"
#include "Utils/CUtils.h"

#include <algorithm>
#include <limits>

namespace Streams {

namespace {
constexpr int64_t kPiece = 65536;
}

std::string ReadStream(InputStream& in)
{
    std::string all;
    char piece[kPiece];
    for (;;) {
        const int64_t count = in.Read(piece, kPiece);
        if (count < 0)
            break;
        // A count of 0 appends nothing and the loop goes on; only a negative count ends it.
        all.append(piece, static_cast<size_t>(count));
    }
    return all;
}

int64_t Transfer(InputStream& in, OutputStream& out, int64_t count)
{
    const bool counted = count >= 0;
    // Without a count the budget is the largest int64_t, so in practice the source ends the loop.
    // A count of 0 returns at once without reading.
    int64_t budget = counted ? count : std::numeric_limits<int64_t>::max();
    int64_t copied = 0;
    char piece[kPiece];
    while (budget > 0) {
        // Never asks for more than is still owed, so bytes after the count stay in the source. For
        // 100000 bytes the requests are 65536 and then 34464, if reads are full.
        const int64_t want = std::min(budget, kPiece);
        const int64_t got = in.Read(piece, static_cast<uint64_t>(want));
        if (got < 0 || (got == 0 && !counted)) {
            // A source that ends before the bytes it was asked for is a
            // failed copy, not a complete one.
            if (counted)
                throw KVException("transfer error");
            break;
        }
        // Pieces go out as they arrive, so a transfer that fails later has already written part of
        // the data.
        out.Write(piece, static_cast<uint64_t>(got));
        budget -= got;
        copied += got;
    }
    return counted ? count : copied;
}

void WriteUint32(OutputStream& out, uint32_t value, bool bigEndian)
{
    unsigned char bytes[4];
    if (bigEndian)
        CUtils::PutBigEndian32(bytes, value);
    else
        CUtils::PutLittleEndian32(bytes, value);
    out.Write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void WriteUint64(OutputStream& out, uint64_t value, bool bigEndian)
{
    unsigned char bytes[8];
    if (bigEndian)
        CUtils::PutBigEndian64(bytes, value);
    else
        CUtils::PutLittleEndian64(bytes, value);
    out.Write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

} // namespace Streams
