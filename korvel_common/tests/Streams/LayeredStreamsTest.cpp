/*
 * Tests streams that wrap another stream by comparing what the wrapper delivers with what the
 * stream beneath it saw. Input tests read known bytes through a window, a suffix splitter, a hash
 * or a refillable buffer; output tests write through a wrapper into a recording sink or a string.
 * Inner scopes end some wrappers on purpose, because destruction itself may pass on data. The
 * lower stream is declared before a wrapper that borrows it, so it is still alive when that
 * wrapper is destroyed.
 */
#include "Foundation/KVException.h"
#include "StreamTestHelpers.h"
#include "Streams/BufferedOutputStream.h"
#include "Streams/Crc32.h"
#include "Streams/FileStreams.h"
#include "Streams/HashStreams.h"
#include "Streams/PartialInputStream.h"
#include "Streams/StreamReader.h"
#include "Streams/Streams.h"
#include "Streams/StringStreams.h"
#include "Streams/TransformationStreams.h"
#include "Streams/ZlibTransformation.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

using namespace streamtest;

namespace {

// Byte i has the value i, so a byte read back tells its own offset in the source. This holds up to
// 256 bytes, after which the values repeat.
std::string Digits(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>(i);
    return s;
}

// Records what reaches it; can be told to fail.
struct Sink : OutputStream
{
    std::string bytes;
    int writes = 0, flushes = 0, closes = 0;
    bool failWrites = false;
    void Write(const char* d, uint64_t n) override
    {
        // Throws before recording, so a refused write leaves both the bytes and the count
        // unchanged.
        if (failWrites)
            throw KVException(28, "disk full");
        bytes.append(d, n);
        ++writes;
    }
    void Flush() override { ++flushes; }
    void Close() override { ++closes; }
};

} // namespace

// The arguments after the source are the window's length and then its start: 30 bytes from offset
// 10, which are bytes 10 to 39.
TEST(PartialInputStreamTest, WindowOfTheSource)
{
    std::string data = Digits(100);
    StringInputStream source(data);
    PartialInputStream window(source, 30, 10);
    EXPECT_EQ(window.Available(), 30);
    char buf[64];
    EXPECT_EQ(window.Read(buf, 20), 20);
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(window.Available(), 10);
    // After 20 bytes read, a skip of -50 is cut at the start of the window and reports the -20
    // really moved. The next read then gets the whole 30 bytes again.
    EXPECT_EQ(window.Skip(-50), -20);
    EXPECT_EQ(window.Read(buf, 64), 30);
    EXPECT_EQ(std::string(buf, 30), data.substr(10, 30));
    EXPECT_EQ(window.Available(), 0);
    EXPECT_EQ(window.Read(buf, 64), -1);
    // Reset returns to the start of the window, byte 10, not to the start of the source.
    window.Reset();
    EXPECT_EQ(window.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], 10);

    StringInputStream again(data);
    // The source has 100 bytes, so a start at 200 cannot be reached, and the constructor itself
    // throws rather than the first read.
    EXPECT_EQ(ThrownMessage([&] { PartialInputStream beyond(again, 5, 200); }), "Failed to reset partial input stream");
}

TEST(PartialInputStreamTest, BorrowedSourceStaysOpenForTheNextWindow)
{
    kvtest::TempDir dir;
    const std::string path = dir / "archive.bin";
    kvtest::WriteFile(path, Digits(64));
    FileInputStream file(CUtils::StringUTF8ToWstring(path));
    char buf[8];
    {
        PartialInputStream first(file, 4, 0);
        EXPECT_EQ(first.Read(buf, 8), 4);
    }
    // The window's start counts from where the source stands when the window is made. With the
    // file at 32, a second window with start 0 begins at byte 32.
    file.Seek(32);
    PartialInputStream second(file, 4, 0);
    EXPECT_EQ(second.Read(buf, 8), 4) << "a borrowed source must survive its window";
    EXPECT_EQ(buf[0], 32);
}

TEST(SuffixInputStreamTest, WithholdsTheLastBytes)
{
    std::string data = Digits(25);
    // The piece sizes lie below, at and above the 10 byte suffix, and 64 delivers all 25 bytes at
    // once. The stream must hold back the latest 10 bytes however they arrive, since it learns
    // only at the end which ones were the last.
    for (size_t piece : {1u, 3u, 7u, 10u, 64u}) {
        TricklingStream source(data, piece);
        SuffixInputStream in(source, 10);
        std::string got = Streams::ReadStream(in);
        EXPECT_EQ(got, data.substr(0, 15)) << "piece " << piece;
        // The suffix is read after ReadStream has reached the end; by then 15 bytes were delivered
        // and the last 10 remain.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.GetSuffix()), 10), data.substr(15)) << "piece " << piece;
    }

    std::string tiny = Digits(5);
    StringInputStream shortSource(tiny);
    SuffixInputStream in(shortSource, 10);
    char buf[4];
    // Five bytes cannot fill a suffix of 10, so the first read throws instead of handing out bytes
    // that may belong to the suffix.
    EXPECT_EQ(ThrownMessage([&] { in.Read(buf, 4); }), "Stream is too short to get whole suffix");
}

TEST(BufferedOutputStreamTest, PassesWholeBuffersAndCountsEverything)
{
    Sink sink;
    {
        BufferedOutputStream out(sink, false, 4);
        out.WriteString("0123456789");
        // With a buffer of 4, ten bytes give two full blocks and leave "89" waiting. GetCount
        // still says 10, as it counts what was accepted, not what was passed on.
        EXPECT_EQ(sink.bytes, "01234567");
        EXPECT_EQ(sink.writes, 2);
        EXPECT_EQ(out.GetCount(), 10);
        out.Flush();
        EXPECT_EQ(sink.bytes, "0123456789");
        EXPECT_EQ(sink.flushes, 1);
        out.WriteString("ab");
    }
    EXPECT_EQ(sink.bytes, "0123456789ab") << "destruction passes on what waits";
}

TEST(BufferedOutputStreamTest, CloseFlushesFirstAndReportsFailure)
{
    Sink sink;
    BufferedOutputStream out(sink, false, 64);
    out.WriteString("pending");
    // Seven bytes do not fill the buffer of 64, so nothing but Close can have moved them here.
    // Close also reaches the sink, although the stream was made with false.
    out.Close();
    EXPECT_EQ(sink.bytes, "pending");
    EXPECT_EQ(sink.closes, 1);

    Sink broken;
    BufferedOutputStream failing(broken, false, 64);
    failing.WriteString("pending");
    // Set after the write, so the failure can only arise when Close passes on the waiting bytes,
    // and Close must let it through to the caller.
    broken.failWrites = true;
    EXPECT_EQ(ThrownMessage([&] { failing.Close(); }), "disk full");
}

TEST(TransformationStreamsTest, EmptyCompressedStreamAtFlushAndNothingOnASecond)
{
    Sink sink;
    TransformationOutputStream out(sink, new ZlibTransformation(true, false));
    // With no input at all, Flush still has to emit a complete compressed stream, which unpacks to
    // 0 bytes. It ends the stream, so a second Flush must add nothing.
    out.Flush();
    const std::string once = sink.bytes;
    out.Flush();
    EXPECT_EQ(sink.bytes, once);
    EXPECT_EQ(Python("import sys,zlib; sys.stdout.write(str(len(zlib.decompress(sys.stdin.buffer.read()))))", once),
              "0");
}

TEST(TransformationStreamsTest, CloseEndsTheCompressedStreamFirst)
{
    Sink sink;
    const std::string data = Pattern(3000);
    {
        TransformationOutputStream out(sink, new ZlibTransformation(true, false));
        out.WriteString(data);
        out.Close();
        EXPECT_EQ(sink.closes, 1);
    }
    // Python's decompress refuses an incomplete stream, so equal data also proves that Close wrote
    // the ending.
    EXPECT_EQ(Python("import sys,zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))", sink.bytes),
              data);

    Sink broken;
    TransformationOutputStream failing(broken, new ZlibTransformation(true, false));
    failing.WriteString("abc");
    broken.failWrites = true;
    EXPECT_EQ(ThrownMessage([&] { failing.Close(); }), "disk full");
}

TEST(TransformationStreamsTest, FailingTransformationGivesItsCode)
{
    // In raw deflate the lowest bits of the first byte give the block type. 0xEE ends in binary
    // 110, which is "not the last block" and the reserved type 3, so inflation fails at once.
    std::string junk(200, '\xEE');
    StringInputStream source(junk);
    TransformationInputStream in(source, new ZlibTransformation(false, true));
    char buf[64];
    try {
        in.Read(buf, sizeof buf);
        FAIL() << "junk inflated";
    } catch (const KVException& e) {
        // The transformation's failure travels as the exception's code with an empty message, so
        // callers have to look at the code.
        EXPECT_EQ(e.GetErrorCode(), -4099);
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(HashStreamsTest, HashSeesEveryByteBothWays)
{
    std::string data = "123456789";
    StringInputStream source(data);
    // Each flag follows the object it concerns: false for the source on the stack, true for the
    // hash made with new.
    HashInputStream in(source, false, *new Crc32(), true);
    EXPECT_EQ(Streams::ReadStream(in), data);
    EXPECT_EQ(static_cast<Crc32&>(in.Hash()).Value(), 0xCBF43926u);
    // Without restarting the hash, the second pass would give the value of 18 bytes instead of 9.
    in.Reset();
    EXPECT_EQ(Streams::ReadStream(in), data);
    EXPECT_EQ(static_cast<Crc32&>(in.Hash()).Value(), 0xCBF43926u) << "Reset restarts the hash";

    std::string target;
    Crc32 crc;
    {
        // The ownership is turned round here: the string stream is handed over, while crc stays
        // with the test and can be read after the stream is gone.
        HashOutputStream out(*new StringOutputStream(target), true, crc, false);
        out.WriteString(data);
    }
    EXPECT_EQ(target, data);
    EXPECT_EQ(crc.Value(), 0xCBF43926u);
}

TEST(StreamReaderTest, FillKeepsBytesAndGrows)
{
    std::string data = Pattern(10000);
    StringInputStream source(data);
    StreamReader reader(source, 16);
    int64_t length = -1;
    const char* p = reader.Refill(0, length);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::string(p, 16), data.substr(0, 16));
    // Keeps the last 4 of the 16 bytes, offsets 12 to 15, moves them to the front and reads 12 new
    // ones, so the data now starts at offset 12.
    p = reader.Refill(4, length);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::string(p, 16), data.substr(12, 16));
    // Keeping all 16 bytes leaves no room to read into, so the buffer doubles to 32 and holds
    // offsets 12 to 43.
    p = reader.Refill(16, length);
    EXPECT_EQ(reader.GetCapacity(), 32);
    EXPECT_EQ(length, 32);
    EXPECT_EQ(std::string(p, 32), data.substr(12, 32));
    EXPECT_EQ(ThrownMessage([&] { reader.Refill(33, length); }), "Keep length is larger than data");

    std::string none;
    StringInputStream empty(none);
    StreamReader atEnd(empty);
    EXPECT_EQ(atEnd.Refill(0, length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(StreamReaderTest, ReaderKeepsAMarkedTokenAcrossRefills)
{
    std::string text = "ISO-10303-21;\nHEADER;\n#1=IFCWALL('averyveryverylongtokenthatspansrefills');\nEND;\n";
    StringInputStream source(text);
    StreamReader reader(source, 8);
    std::vector<std::string> tokens;
    while (reader.SkipSeparators() >= 0) {
        // Marking after the separators are skipped makes the token start at its first character.
        // The mark has to keep that start through refills: the third token has 53 characters and
        // the buffer begins with 8.
        reader.Mark();
        while (reader.PeekChar() >= 0 && !reader.IsSeparator(reader.PeekChar()))
            reader.NextChar();
        tokens.push_back(reader.Marked());
        reader.ClearMark();
    }
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[2], "#1=IFCWALL('averyveryverylongtokenthatspansrefills');");
    EXPECT_EQ(reader.GetLine(), 5);
    EXPECT_EQ(reader.GetPosition(), static_cast<int64_t>(text.size()));
}
