#include "Foundation/KVException.h"
#include "StreamTestHelpers.h"
#include "Streams/FileStreams.h"
#include "Streams/StdInputStream.h"
#include "Streams/StreamBuffers.h"
#include "Streams/Streams.h"
#include "Streams/StringStreams.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

using namespace streamtest;

namespace {

using kvtest::W;

class FileStreamsTest : public kvtest::RootedTest
{};

} // namespace

TEST(StringStreams, ReadSkipSeekAndAvailableFollowThePositionRules)
{
    std::string text = "0123456789";
    StringInputStream in(text);
    char buf[16];
    EXPECT_EQ(in.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(in.Available(), 6);
    EXPECT_EQ(in.Skip(100), 6);
    EXPECT_EQ(in.Read(buf, 1), -1);
    EXPECT_EQ(in.Available(), -1);
    EXPECT_EQ(in.Skip(-3), -3);
    EXPECT_EQ(in.Read(buf, 16), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(in.Skip(-50), -10);
    EXPECT_EQ(in.Seek(-5), 0);
    EXPECT_EQ(in.Seek(50), 10);
    in.Reset();
    EXPECT_EQ(in.Read(buf, 0), -1) << "a read of 0 bytes from a string stream reports the end";
}

TEST(StringStreams, ReadToStringAndOutputAppend)
{
    std::string text = "abc";
    StringInputStream in(text);
    std::string s;
    EXPECT_EQ(in.ReadToString(s, 8), 3);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(in.ReadToString(s, 8), -1);
    EXPECT_TRUE(s.empty());

    std::string target = "x";
    StringOutputStream out(target);
    out.WriteString("yz");
    out.WriteByte(0x141);
    out.WriteByte(static_cast<unsigned char>(0xFF));
    EXPECT_EQ(target, std::string("xyzA\xFF", 5));
}

TEST(StringStreams, DefaultOperationsOfTheInterface)
{
    std::string text = "abc";
    StringInputStream in(text);
    char buf[4];
    EXPECT_EQ(ThrownMessage([&] { in.ReadTimeout(buf, 1, 5); }),
              "Timeout read not implemented by current stream class");
    EXPECT_EQ(in.ReadTimeout(buf, 1, 0), 1);
    EXPECT_EQ(ThrownMessage([&] { in.InputStream::Skip(-1); }), "Invalid negative skip");
    EXPECT_EQ(ThrownMessage([&] { in.InputStream::Reset(); }),
              "Reset is not implemented by the subclass of InputStream");
}

TEST_F(FileStreamsTest, InputReadsSeeksAndSkipsWithinTheFile)
{
    const std::string path = root_ / "in.bin";
    const std::string data = Pattern(100);
    kvtest::WriteFile(path, data);

    FileInputStream in(W(path));
    char buf[200];
    EXPECT_EQ(in.Read(buf, 0), 0) << "a read of 0 bytes from a file is not the end";
    EXPECT_EQ(in.Read(buf, 40), 40);
    EXPECT_EQ(in.Available(), 60);
    EXPECT_EQ(in.Skip(-100), -40);
    EXPECT_EQ(in.GetReadBytes(), 0);
    EXPECT_EQ(in.Skip(1000), 100);
    EXPECT_EQ(in.Read(buf, 10), -1);
    in.Reset();
    EXPECT_EQ(in.GetReadBytes(), 0);
    EXPECT_EQ(in.Seek(90), 90);
    EXPECT_EQ(in.Read(buf, 200), 10);
    EXPECT_EQ(std::string(buf, 10), data.substr(90));
    EXPECT_EQ(in.Seek(-3), 0);
    EXPECT_EQ(in.Seek(1 << 20), 100);
    EXPECT_EQ(ThrownMessage([&] { in.Open(W(path), false); }), "File input stream is already opened");
    in.Close();
    in.Close();
    EXPECT_EQ(ThrownMessage([&] { in.Read(buf, 1); }), "File input stream is not opened");
    EXPECT_EQ(ThrownMessage([&] { in.Available(); }), "File input stream is not opened");
}

TEST_F(FileStreamsTest, ReadAtLeavesThePositionAndStopsAtTheEnd)
{
    const std::string path = root_ / "at.bin";
    const std::string data = Pattern(100);
    kvtest::WriteFile(path, data);
    FileInputStream in(W(path));
    char buf[200];
    EXPECT_EQ(in.Read(buf, 10), 10);
    struct Case
    {
        int64_t offset;
        uint64_t size;
        int64_t got;
    } cases[] = {{0, 5, 5}, {95, 50, 5}, {100, 1, -1}, {1000, 1, -1}, {-1, 1, -1}, {50, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(in.ReadAt(c.offset, buf, c.size), c.got) << c.offset;
        if (c.got > 0) {
            EXPECT_EQ(std::string(buf, static_cast<size_t>(c.got)), data.substr(static_cast<size_t>(c.offset), c.got));
        }
    }
    // The stream goes on where it was, its buffered bytes untouched.
    EXPECT_EQ(in.GetReadBytes(), 10);
    EXPECT_EQ(in.Read(buf, 20), 20);
    EXPECT_EQ(std::string(buf, 20), data.substr(10, 20));
}

TEST_F(FileStreamsTest, UnbufferedOutputIsOnDiskAfterEachWrite)
{
    const std::string path = root_ / "direct.bin";
    FileOutputStream out(W(path), FileOutputStream::kTruncate);
    out.SetUnbuffered();
    out.WriteString("abc");
    EXPECT_EQ(kvtest::ReadFile(path), "abc");
    const std::string big = Pattern(100000);
    out.Write(big.data(), big.size());
    EXPECT_EQ(kvtest::ReadFile(path), "abc" + big);
    out.Close();
    if (kvtest::FileExists("/dev/full")) {
        FileOutputStream full(L"/dev/full", FileOutputStream::kTruncate);
        full.SetUnbuffered();
        EXPECT_THROW(full.WriteString("x"), KVException) << "the failed write itself reports";
    }
}

TEST_F(FileStreamsTest, InputOpenFailuresCarryTheErrorNumber)
{
    const std::string missing = root_ / "missing.bin";
    try {
        FileInputStream in(W(missing));
        FAIL() << "opened a missing file";
    } catch (const KVException& e) {
        EXPECT_STREQ(e.what(), "Failed to read file info");
        EXPECT_EQ(e.GetErrorCode(), ENOENT);
    }

    FileInputStream created;
    created.Open(W(missing), true);
    EXPECT_TRUE(kvtest::FileExists(missing));
    char c;
    EXPECT_EQ(created.Read(&c, 1), -1);
}

TEST_F(FileStreamsTest, OutputModesTruncateAppendAndRefuse)
{
    const std::string path = root_ / "out.bin";
    kvtest::WriteFile(path, "old content");

    EXPECT_EQ(ThrownMessage([&] { FileOutputStream out(W(path), FileOutputStream::kCreateNew); }),
              "File output stream file already exists" + path);
    EXPECT_EQ(kvtest::ReadFile(path), "old content");

    {
        FileOutputStream out(W(path), FileOutputStream::kAppend);
        out.WriteString("+more");
    }
    EXPECT_EQ(kvtest::ReadFile(path), "old content+more");

    {
        FileOutputStream out(W(path), FileOutputStream::kTruncate);
        out.WriteString("abcdef");
        out.Seek(2);
        out.WriteString("XY");
        out.Flush();
        out.Close();
        EXPECT_EQ(ThrownMessage([&] { out.WriteString("z"); }), "File output stream already closed");
        EXPECT_EQ(ThrownMessage([&] { out.Flush(); }), "File output stream already closed");
        EXPECT_EQ(ThrownMessage([&] { out.Seek(0); }), "File output stream already closed");
    }
    EXPECT_EQ(kvtest::ReadFile(path), "abXYef");

    const std::string missing = root_ / "nothere.bin";
    try {
        FileOutputStream out(W(missing), FileOutputStream::kAppend);
        FAIL() << "appended to a missing file";
    } catch (const KVException& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open file input stream" + missing);
        EXPECT_EQ(e.GetErrorCode(), ENOENT);
    }
    EXPECT_FALSE(kvtest::FileExists(missing));
}

TEST_F(FileStreamsTest, OutputWriteFailureIsReported)
{
    if (!kvtest::FileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    FileOutputStream out(L"/dev/full", FileOutputStream::kTruncate);
    std::string big(1 << 16, 'x');
    bool failed = false;
    try {
        out.WriteString(big);
        out.Flush();
    } catch (const KVException&) {
        failed = true;
    }
    EXPECT_TRUE(failed) << "a full device must not look like a successful write";
}

TEST(StreamsFunctions, ReadStreamAndTransferToTheEnd)
{
    std::string data = Pattern(200000);
    StringInputStream in(data);
    std::string copy;
    StringOutputStream out(copy);
    EXPECT_EQ(Streams::Transfer(in, out, -1), 200000);
    EXPECT_EQ(copy, data);

    TricklingStream trickle(data, 777, true);
    EXPECT_EQ(Streams::ReadStream(trickle), data) << "reads of 0 bytes do not end ReadStream";
}

TEST(StreamsFunctions, TransferWithACountGathersShortReads)
{
    const std::string data = Pattern(200000);
    TricklingStream trickle(data, 1000);
    std::string copy;
    StringOutputStream out(copy);
    EXPECT_EQ(Streams::Transfer(trickle, out, 150000), 150000);
    EXPECT_EQ(copy, data.substr(0, 150000));

    TricklingStream shortSource(data.substr(0, 5000), 1000);
    std::string partial;
    StringOutputStream out2(partial);
    EXPECT_EQ(ThrownMessage([&] { Streams::Transfer(shortSource, out2, 6000); }), "transfer error")
        << "data that end before the count must not pass for a complete copy";
}

TEST(StreamsFunctions, WriteUintInBothByteOrders)
{
    struct Case
    {
        bool big;
        uint64_t value;
        bool wide;
        std::string bytes;
    };
    const Case cases[] = {
        {true, 0x01020304, false, "01020304"},
        {false, 0x01020304, false, "04030201"},
        {true, 0x0102030405060708ull, true, "0102030405060708"},
        {false, 0x0102030405060708ull, true, "0807060504030201"},
    };
    for (const Case& c : cases) {
        std::string s;
        StringOutputStream out(s);
        if (c.wide)
            Streams::WriteUint64(out, c.value, c.big);
        else
            Streams::WriteUint32(out, static_cast<uint32_t>(c.value), c.big);
        EXPECT_EQ(Hex(s), c.bytes);
    }
}

TEST(StreamAdapters, InputAdapterReadsAndSeeksBothWays)
{
    std::string data = Pattern(5000);
    std::unique_ptr<std::streambuf> buf((new StringInputStream(data))->ToStreambuf());
    std::istream is(buf.get());
    std::string first(100, '\0');
    is.read(first.data(), 100);
    EXPECT_EQ(first, data.substr(0, 100));

    is.seekg(50, std::ios_base::cur); // inside the buffered bytes
    EXPECT_EQ(is.get(), static_cast<unsigned char>(data[150]));
    is.seekg(3000, std::ios_base::beg); // past the buffer: skipped
    EXPECT_EQ(is.get(), static_cast<unsigned char>(data[3000]));
    is.seekg(10, std::ios_base::beg); // before the buffer: reset and skip
    EXPECT_EQ(is.get(), static_cast<unsigned char>(data[10]));
    EXPECT_EQ(static_cast<int64_t>(is.tellg()), 11);
    is.seekg(0, std::ios_base::end);
    EXPECT_TRUE(is.fail()) << "seeking from the end is not offered";

    is.clear();
    is.seekg(0);
    std::string all((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, data);
}

TEST(StreamAdapters, OutputAdapterPassesHeldBytesOnlyWhenFullOrDeleted)
{
    struct Recording : OutputStream
    {
        std::string bytes;
        int flushes = 0;
        void Write(const char* d, uint64_t n) override { bytes.append(d, n); }
        void Flush() override { ++flushes; }
    } sink;

    auto* buf = sink.ToStreambufRef();
    {
        std::ostream os(buf);
        os << "hello";
        os.flush();
        EXPECT_EQ(sink.bytes, "") << "flushing the standard stream passes nothing on";
        os << std::string(2000, 'x');
    }
    EXPECT_EQ(sink.bytes.size(), 1024u) << "only the full first buffer has gone out";
    delete buf;
    EXPECT_EQ(sink.bytes, "hello" + std::string(2000, 'x'));
    EXPECT_EQ(sink.flushes, 1);
}

TEST(StdInputStreamTest, ReadsSkipsAndResets)
{
    auto* source = new std::istringstream("abcdefghij");
    StdInputStream in(source, true);
    char buf[16];
    EXPECT_EQ(in.Read(buf, 3), 3);
    EXPECT_EQ(in.Skip(4), 4);
    EXPECT_EQ(in.Read(buf, 16), 3);
    EXPECT_EQ(std::string(buf, 3), "hij");
    EXPECT_EQ(in.Read(buf, 16), -1);
    in.Reset();
    EXPECT_EQ(in.Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
}
