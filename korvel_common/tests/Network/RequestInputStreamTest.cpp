// HTTPInputStream over in-memory bytes, and the chunk framing of answers.
#include "Foundation/KVException.h"
#include "Network/ChunkedOutputStream.h"
#include "Network/HTTPInputStream.h"
#include "Streams/StringStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

std::string ReadBody(HTTPInputStream& in)
{
    std::string body;
    char buffer[7]; // small pieces cross chunk borders
    for (;;) {
        int64_t n = in.Read(buffer, sizeof buffer);
        if (n < 0)
            return body;
        body.append(buffer, static_cast<size_t>(n));
    }
}

template <typename F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST(RequestInputStream, MessagesFollowEachOtherOnOneStream)
{
    std::string wire = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"
                       "HTTP/1.1 204 No Content\r\nContent-Length: 99\r\n\r\n"
                       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "3\r\nabc\r\nA;name=value\r\n0123456789\r\nf\r\nABCDEFGHIJKLMNO\r\n0\r\nX-Trailer: late\r\n\r\n"
                       "HTTP/1.1 304 Not Modified\r\n\r\n";
    StringInputStream source(wire);
    HTTPInputStream in(source, "GET");
    HTTPHeaders* head = in.ReadHeaders();
    EXPECT_EQ(head->GetStatusCode(), 200);
    EXPECT_EQ(ReadBody(in), "hello");
    EXPECT_EQ(in.GetBodyLength(), 5);

    EXPECT_EQ(in.ReadHeaders()->GetStatusCode(), 204);
    EXPECT_EQ(ReadBody(in), "");

    in.ReadHeaders();
    EXPECT_EQ(ReadBody(in), "abc0123456789ABCDEFGHIJKLMNO");
    EXPECT_EQ(in.GetBodyLength(), -1);
    // Trailer fields stay apart from the head's fields.
    EXPECT_EQ(in.GetTrailers().GetHeader("x-trailer"), "late");
    EXPECT_FALSE(in.GetCurrentHeaders()->HasHeader("x-trailer"));

    EXPECT_EQ(in.ReadHeaders()->GetStatusCode(), 304);
    EXPECT_EQ(ReadBody(in), "");
    EXPECT_FALSE(in.HasBuffered());
}

TEST(RequestInputStream, BodilessResponsesByMethodAndStatus)
{
    struct Case
    {
        const char* method;
        const char* statusLine;
    } cases[] = {{"HEAD", "HTTP/1.1 200 OK"},
                 {"GET", "HTTP/1.1 101 Switching Protocols"},
                 {"CONNECT", "HTTP/1.1 200 Connection established"}};
    for (const Case& c : cases) {
        std::string wire = std::string(c.statusLine) + "\r\nContent-Length: 10\r\n\r\n";
        StringInputStream source(wire);
        HTTPInputStream in(source, c.method);
        in.ReadHeaders();
        EXPECT_EQ(ReadBody(in), "") << c.method;
        EXPECT_EQ(in.GetBodyLength(), 0) << c.method;
    }
}

TEST(RequestInputStream, FramingErrors)
{
    struct Case
    {
        std::string wire;
        const char* error;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx", "Unsupported transfer encoding: gzip"},
        {"HTTP/1.1 200 OK\r\n\r\n", "Invalid request. Missing Transfer-Encoding or Content-Length"},
        {"HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n", "Invalid request. Invalid content length value"},
        {"HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n", "Invalid request. Unexpected content length value"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "Connection closed before response fully received"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabc",
         "Connection closed before response fully received"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         "Stream terminated before chunk header found"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: y\r\n", "Body termination not found"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n", "Invalid chunk size line"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\n", "Chunk size out of range"},
    };
    for (const Case& c : cases) {
        std::string wire = c.wire;
        StringInputStream source(wire);
        HTTPInputStream in(source, "GET");
        EXPECT_EQ(ErrorOf([&] { ReadBody(in); }), c.error) << c.wire;
    }

    // A peer's long coding name is cut, never overflowing the message.
    std::string wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: " + std::string(1000, 'z') + "\r\n\r\n";
    StringInputStream source(wire);
    HTTPInputStream in(source, "GET");
    EXPECT_EQ(ErrorOf([&] { ReadBody(in); }).size(), 255u);
}

// Gives at most piece bytes per read, as a socket gives what has arrived.
class PieceInputStream : public InputStream
{
public:
    PieceInputStream(const std::string& bytes, size_t piece) : bytes_(bytes), piece_(piece) {}
    int64_t Read(void* buffer, uint64_t size) override
    {
        if (at_ >= bytes_.size())
            return -1;
        const size_t n = std::min({static_cast<size_t>(size), piece_, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<int64_t>(n);
    }

private:
    std::string bytes_;
    size_t piece_;
    size_t at_ = 0;
};

std::string Pattern(size_t size, int seed)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251);
    return out;
}

TEST(RequestInputStream, LargeBodiesInPiecesWholeOrAsTheyArrive)
{
    // Large reads go straight into the caller's buffer: never past the body,
    // so the next message stays whole; Read fills, ReadSome gives what one
    // receive brought.
    const std::string a = Pattern(100000, 3);
    const std::string b = Pattern(70001, 5);
    const std::string wire = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + a +
                             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + "11171\r\n" + b +
                             "\r\n0\r\n\r\n" + "HTTP/1.1 204 No Content\r\n\r\n";
    for (const size_t piece : {size_t(5000), size_t(70000), size_t(1) << 20}) {
        for (const bool some : {false, true}) {
            PieceInputStream source(wire, piece);
            HTTPInputStream in(source, "GET");
            std::string buffer(150000, '\0');
            for (const std::string* expected : {&a, &b}) {
                in.ReadHeaders();
                std::string body;
                int reads = 0;
                for (;;) {
                    const int64_t n =
                        some ? in.ReadSome(buffer.data(), buffer.size()) : in.Read(buffer.data(), buffer.size());
                    if (n < 0)
                        break;
                    ASSERT_GT(n, 0);
                    if (some && reads == 0 && piece < expected->size()) {
                        EXPECT_LT(n, static_cast<int64_t>(expected->size())) << "piece " << piece;
                    }
                    if (!some && reads == 0) {
                        EXPECT_EQ(n, static_cast<int64_t>(expected->size())) << "piece " << piece;
                    }
                    body.append(buffer.data(), static_cast<size_t>(n));
                    ++reads;
                }
                EXPECT_TRUE(body == *expected) << "piece " << piece << " some " << some;
            }
            EXPECT_EQ(in.ReadHeaders()->GetStatusCode(), 204) << "piece " << piece << " some " << some;
        }
    }
}

TEST(RequestInputStream, RequestWithoutLengthHasNoBody)
{
    std::string wire = "POST /x HTTP/1.1\r\nHost: a\r\n\r\nGET /y HTTP/1.1\r\nHost: a\r\n\r\n";
    StringInputStream source(wire);
    HTTPInputStream in(source, "");
    in.ReadHeaders();
    EXPECT_EQ(ReadBody(in), "");
    EXPECT_EQ(in.GetBodyLength(), 0);
    EXPECT_EQ(in.ReadHeaders()->GetStatusLinePart(1), "/y");
}

TEST(RequestInputStream, StateErrors)
{
    std::string wire = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    StringInputStream source(wire);
    HTTPInputStream in(source, "GET");
    in.ReadHeaders();
    char byte;
    EXPECT_EQ(in.Read(&byte, 1), 1);
    EXPECT_EQ(ErrorOf([&] { in.ReadHeaders(); }), "Repeated read of headers while body was not fully read");
    EXPECT_TRUE(in.DiscardBody(100));
    EXPECT_TRUE(in.IsBodyComplete());
    in.Close();
    EXPECT_EQ(ErrorOf([&] { in.Read(&byte, 1); }), "HTTPInputStream is already closed");
    EXPECT_EQ(ErrorOf([&] { in.ReadHeaders(); }), "HTTPInputStream is already closed");

    std::string partial = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
    StringInputStream shortSource(partial);
    HTTPInputStream shortIn(shortSource, "GET");
    EXPECT_EQ(ErrorOf([&] { shortIn.ReadHeaders(); }), "Connection error while receiving headers.");
}

TEST(RequestInputStream, RequestHeadRules)
{
    struct Case
    {
        std::string wire;
        HTTPInputStream::HeadFault fault;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", HTTPInputStream::kNoFault},
        {"\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n", HTTPInputStream::kNoFault},
        {"GET / HTTP/1.1\nHost: a\n\n", HTTPInputStream::kMalformedHead},
        {"GET / HTTP/1.1\r\nHost: a\n\r\n", HTTPInputStream::kMalformedHead},
        {"GET / HTTP/1.1\r\nX: " + std::string(200, 'x') + "\r\n\r\n", HTTPInputStream::kHeadTooLarge},
        {"GET / HTTP/1.1\r\nX: " + std::string(200, 'x'), HTTPInputStream::kHeadTooLarge},
    };
    for (const Case& c : cases) {
        std::string wire = c.wire;
        StringInputStream source(wire);
        HTTPInputStream in(source, "");
        in.SetRequestHeadRules(128);
        try {
            EXPECT_EQ(in.ReadHeaders()->GetStatusLinePart(0), "GET");
        } catch (const KVIOException&) {}
        EXPECT_EQ(in.GetHeadFault(), c.fault) << c.wire;
    }
}

TEST(ResponseChunkedStream, FramesWritesAndEndsOnce)
{
    std::string wire;
    StringOutputStream target(wire);
    {
        ChunkedOutputStream out(target);
        out.Write("hello", 5);
        out.Write("", 0);
        out.Write(std::string(26, 'z').data(), 26);
        out.WriteByte('!');
        out.Close();
        out.Close();
        EXPECT_EQ(ErrorOf([&] { out.Write("x", 1); }), "Chunked output stream is already closed");
    }
    EXPECT_EQ(wire, "5\r\nhello\r\n1a\r\n" + std::string(26, 'z') + "\r\n1\r\n!\r\n0\r\n\r\n");

    // Destruction ends the body too.
    wire.clear();
    {
        ChunkedOutputStream out(target);
        out.Write("a", 1);
    }
    EXPECT_EQ(wire, "1\r\na\r\n0\r\n\r\n");
}

} // namespace
