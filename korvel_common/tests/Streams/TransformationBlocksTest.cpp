// The transformation streams move large blocks and inflate or decrypt
// straight into a large enough caller buffer; whatever the sizes of the
// reads and writes, every byte must come out as zlib and AES give it.
#include "StreamTestHelpers.h"
#include "Streams/RijndaelTransformation.h"
#include "Streams/Streams.h"
#include "Streams/StringStreams.h"
#include "Streams/TransformationStreams.h"
#include "Streams/ZlibTransformation.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using namespace streamtest;

namespace {

// Text-like bytes that compress, with noise that does not.
std::string Data(size_t size, unsigned seed)
{
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform
    // and a failure can be repeated.
    std::mt19937 random(seed);
    static const char* const words[] = {"wall ", "slab ", "beam ", "0.25 ", "layer\n", "window "};
    std::string out;
    while (out.size() < size) {
        out += words[random() % 6];
        if (random() % 5 == 0)
            out += static_cast<char>(random());
    }
    // The last word may overshoot the size, so the text is cut to it. A size of 0 never enters the
    // loop and gives an empty string.
    out.resize(size);
    return out;
}

// zlib called once over the whole input: the bytes any feeding must give.
std::string ZlibDeflate(const std::string& data, bool raw)
{
    z_stream z{};
    // The tests compare compressed bytes, not just unpacked data, so level, window, memory level
    // and strategy here must agree with those ZlibTransformation uses. A window of -15 means raw
    // deflate, 15 the zlib header and trailer.
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case size, so the single call with Z_FINISH can complete and
    // return Z_STREAM_END. The string is cut to the real length afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Sizes from 1 byte to well above the buffers, in a fixed random order.
std::vector<size_t> PieceSizes(unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<size_t> sizes;
    for (int i = 0; i < 64; ++i) {
        // The ranges are 1 to 40, 16383 to 16385, 65520 to 65552, 100000 to 299999, and 1 to
        // 20000. Zero is never produced, so each piece makes progress.
        switch (random() % 5) {
        case 0: sizes.push_back(1 + random() % 40); break;
        case 1: sizes.push_back(16383 + random() % 3); break;
        case 2: sizes.push_back(65536 + random() % 33 - 16); break;
        case 3: sizes.push_back(100000 + random() % 200000); break;
        default: sizes.push_back(1 + random() % 20000); break;
        }
    }
    return sizes;
}

// Starts over in the size list when it runs out and cuts the last piece to what is left. The list
// must not be empty, as its length is the divisor. Empty data makes no Write call at all.
void WriteInPieces(OutputStream& out, const std::string& data, const std::vector<size_t>& sizes)
{
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        const size_t n = std::min(sizes[i % sizes.size()], data.size() - at);
        out.Write(data.data() + at, n);
        at += n;
    }
}

// Only a negative result ends the loop; a read of 0 bytes appends nothing and goes on. An
// exception from the stream passes through to the caller.
std::string ReadInPieces(InputStream& in, const std::vector<size_t>& sizes)
{
    std::string out;
    std::vector<char> buffer;
    for (size_t i = 0;; ++i) {
        buffer.resize(sizes[i % sizes.size()]);
        const int64_t got = in.Read(buffer.data(), buffer.size());
        if (got < 0)
            break;
        out.append(buffer.data(), static_cast<size_t>(got));
    }
    return out;
}

// Encryption and decryption share this key, and each transformation is given its length of 32 as
// well.
const uint8_t kKey[32] = {9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Counter mode over the whole input in one call.
std::string CounterModeAtOnce(const std::string& data)
{
    RijndaelTransformation aes(true, RijndaelTransformation::kModeCounter, kKey, 32);
    std::string out(data.size() + 16, '\0');
    // Goes in as the space available and comes back as the number of bytes produced. Counter mode
    // adds no padding, so the result is as long as the data.
    int32_t room = static_cast<int32_t>(out.size());
    const int32_t used = aes.Transform(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()),
                                       reinterpret_cast<uint8_t*>(out.data()), &room);
    EXPECT_EQ(used, static_cast<int32_t>(data.size()));
    out.resize(static_cast<size_t>(room));
    return out;
}

} // namespace

TEST(TransformationBlocks, DeflateGivesZlibsBytesWhateverTheWriteSizes)
{
    // The sizes sit just below, at and just above 65536, where an error at a block edge would
    // show. For size 0 nothing is written, and Flush alone must produce zlib's empty stream.
    for (size_t size : {size_t(0), size_t(100), size_t(65535), size_t(65536), size_t(65537), size_t(1500000)}) {
        const std::string data = Data(size, static_cast<unsigned>(size));
        for (bool raw : {true, false}) {
            const std::string expected = ZlibDeflate(data, raw);
            for (unsigned seed : {1u, 2u}) {
                SCOPED_TRACE("size " + std::to_string(size) + " raw " + std::to_string(raw) + " seed " +
                             std::to_string(seed));
                std::string out;
                {
                    StringOutputStream sink(out);
                    TransformationOutputStream z(sink, new ZlibTransformation(true, raw));
                    WriteInPieces(z, data, PieceSizes(seed));
                    // Flush ends the compressed stream; without it the output could not match
                    // zlib's finished one.
                    z.Flush();
                }
                // EXPECT_TRUE on the comparison keeps a mismatch from printing megabytes of
                // binary; the two sizes are reported instead.
                EXPECT_TRUE(out == expected) << "sizes " << out.size() << " and " << expected.size();
            }
        }
    }
}

TEST(TransformationBlocks, InflateGivesEveryByteWhateverTheReadSizes)
{
    const std::string data = Data(3000000, 5);
    for (bool raw : {true, false}) {
        std::string compressed = ZlibDeflate(data, raw);
        for (unsigned seed : {3u, 4u}) {
            SCOPED_TRACE("raw " + std::to_string(raw) + " seed " + std::to_string(seed));
            StringInputStream source(compressed);
            TransformationInputStream z(source, new ZlibTransformation(false, raw));
            EXPECT_TRUE(ReadInPieces(z, PieceSizes(seed)) == data);
        }
        // A source that hands out a few bytes at a time, with reads of 0
        // bytes between, under large reads.
        TricklingStream trickle(compressed, 777, true);
        // The source answers 0 first and then alternates with pieces of 777 bytes, so one large
        // read has to gather many short ones without taking a 0 for the end.
        TransformationInputStream z(trickle, new ZlibTransformation(false, raw));
        EXPECT_TRUE(ReadInPieces(z, {200000, 70000, 16384}) == data);
    }
}

TEST(TransformationBlocks, CutCompressedDataIsStillAnErrorWithLargeReads)
{
    const std::string data = Data(400000, 6);
    std::string compressed = ZlibDeflate(data, true);
    // Raw deflate has no trailing checksum, so only the missing end of the last block tells that
    // data was lost.
    compressed.resize(compressed.size() / 2);
    StringInputStream source(compressed);
    TransformationInputStream z(source, new ZlibTransformation(false, true));
    // One read of 1048576 bytes asks for more than the 400000 there are. Running out of input must
    // surface as an exception, not as a short result followed by a normal end.
    EXPECT_EQ(ThrownMessage([&] { ReadInPieces(z, {1 << 20}); }),
              "Data ended before the end of the transformed stream");
}

// Counter mode uses up a counter value on a part block: large blocks and
// direct reads must still hand it whole blocks except at the very end.
TEST(TransformationBlocks, CounterModeKeepsItsCounterWhateverTheSizes)
{
    // 700001 bytes are 43750 whole blocks and 1 byte, so the data ends in a part block.
    const std::string data = Data(700001, 7);
    const std::string expected = CounterModeAtOnce(data);
    for (unsigned seed : {5u, 6u}) {
        SCOPED_TRACE(seed);
        std::string encrypted;
        {
            StringOutputStream sink(encrypted);
            TransformationOutputStream aes(
                sink, new RijndaelTransformation(true, RijndaelTransformation::kModeCounter, kKey, 32));
            // If a piece of 20 bytes went straight to the cipher, its last 4 would use up the
            // second counter value and everything after would differ. The stream therefore has to
            // carry part blocks over to the next write.
            WriteInPieces(aes, data, PieceSizes(seed));
            aes.Flush();
        }
        EXPECT_TRUE(encrypted == expected);

        StringInputStream source(encrypted);
        TransformationInputStream aes(
            source, new RijndaelTransformation(false, RijndaelTransformation::kModeCounter, kKey, 32));
        // Decryption is cut at other places than encryption was, since the seed differs, so the
        // two cannot agree merely by sharing the same boundaries.
        EXPECT_TRUE(ReadInPieces(aes, PieceSizes(seed + 10)) == data);
    }
}

// The ZIP chain of an encrypted member: decryption under inflation.
TEST(TransformationBlocks, DecryptThenInflateGivesTheData)
{
    const std::string data = Data(2000000, 8);
    // Compressed first and encrypted second, so reading must undo it in reverse: aes pulls from
    // the source, and z pulls from aes.
    const std::string sealed = CounterModeAtOnce(ZlibDeflate(data, true));
    for (unsigned seed : {7u, 8u}) {
        SCOPED_TRACE(seed);
        // Pieces of 5007 bytes end 15 bytes into a block, while 5008 is exactly 313 blocks.
        TricklingStream source(sealed, 5000 + seed);
        TransformationInputStream aes(
            source, new RijndaelTransformation(false, RijndaelTransformation::kModeCounter, kKey, 32));
        TransformationInputStream z(aes, new ZlibTransformation(false, true));
        EXPECT_TRUE(ReadInPieces(z, PieceSizes(seed)) == data);
        // Reset on the outer stream has to reach through the whole chain: the source goes back to
        // its start, the counter to its first value and the inflater to a fresh state.
        z.Reset();
        EXPECT_TRUE(Streams::ReadStream(z) == data);
    }
}
