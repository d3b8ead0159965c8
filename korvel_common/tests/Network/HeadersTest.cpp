#include "Foundation/KVException.h"
#include "Network/HTTPHeaders.h"

#include <gtest/gtest.h>

namespace {

TEST(HeadersTest, LookupIgnoresCaseAndKeepsOrderOfOneName)
{
    HTTPHeaders headers;
    headers.AddHeader("Content-Type", "text/plain");
    headers.AddHeader("Set-Cookie", "a=1");
    headers.AddHeader("set-cookie", "b=2");
    EXPECT_EQ(headers.GetHeader("CONTENT-TYPE"), "text/plain");
    EXPECT_EQ(headers.GetHeaders("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(headers.GetHeader("set-COOKIE"), "a=1");
    EXPECT_EQ(headers.GetHeader("missing"), "");
    EXPECT_TRUE(headers.GetHeaders("missing").empty());

    headers.SetHeader("SET-COOKIE", "c=3");
    EXPECT_EQ(headers.GetHeaders("set-cookie"), (std::vector<std::string>{"c=3"}));
    headers.SetHeader("Set-Cookie", "");
    EXPECT_FALSE(headers.HasHeader("set-cookie"));
}

TEST(HeadersTest, IntegerValues)
{
    HTTPHeaders headers;
    headers.AddHeader("Content-Length", "1234");
    headers.AddHeader("X-Bad", "12a");
    long long value = -1;
    EXPECT_TRUE(headers.GetHeader("content-length", value));
    EXPECT_EQ(value, 1234);
    value = -1;
    EXPECT_FALSE(headers.GetHeader("x-bad", value));
    EXPECT_FALSE(headers.GetHeader("none", value));
    EXPECT_EQ(value, -1);
}

TEST(HeadersTest, HeaderParts)
{
    struct Case
    {
        const char* value;
        const char* part;
        bool found;
        const char* expected;
    };
    const Case cases[] = {
        {"multipart/form-data; boundary=\"abc123\"", "boundary", true, "abc123"},
        {"multipart/form-data; boundary=\"abc123\"", "", true, "multipart/form-data"},
        {"form-data; name=\"field\"; filename=\"a b.txt\"", "filename", true, "a b.txt"},
        {"form-data; name=\"field\"; filename=\"a b.txt\"", "name", true, "field"},
        {"text/plain; charset = utf-8", "charset", false, ""}, // spaces around "=" hide the name
        {"text/plain; Charset=utf-8", "charset", false, ""},   // names compare exactly
        {"text/plain;charset=utf-8", "charset", true, "utf-8"},
        {"a=1", "", false, ""},
        // Quoted-strings: a ";" inside does not separate, escapes are undone.
        {"form-data; name=\"a;x\"; filename=\"f\"", "name", true, "a;x"},
        {"form-data; name=\"a;x\"; filename=\"f\"", "filename", true, "f"},
        {"form-data; name=\"a\\\"b\"", "name", true, "a\"b"},
        {"form-data; name=\"a\\\\\"; x=\"y\"", "name", true, "a\\"},
        {"form-data; name=\"a\\\\\"; x=\"y\"", "x", true, "y"},
        {"form-data; name=\"q\\\"; x=1\"", "x", false, ""},
        {"form-data; name=\"k=v\"", "name", true, "k=v"},
        {"form-data; name=\"open; x=1", "name", true, "open; x=1"},
        {"attachment; filename=C:\\dir\\f.txt", "filename", true, "C:\\dir\\f.txt"},       // no quotes, no escapes
        {"attachment; filename=\"..\\..\\win.txt\"", "filename", true, "..\\..\\win.txt"}, // no escape before "."
        {"attachment; filename=a\"b; size=3", "size", true, "3"}, // a quote inside a token opens nothing
    };
    for (const Case& c : cases) {
        HTTPHeaders headers;
        headers.AddHeader("Content-Type", c.value);
        std::string value = "stale";
        EXPECT_EQ(headers.GetHeaderPart("content-type", c.part, value), c.found) << c.value << " / " << c.part;
        EXPECT_EQ(value, c.expected) << c.value << " / " << c.part;
    }
    std::string value = "stale";
    EXPECT_FALSE(HTTPHeaders().GetHeaderPart("content-type", "", value));
    EXPECT_EQ(value, "");
}

TEST(HeadersTest, SerializeWritesNameOrderInWireCase)
{
    HTTPHeaders headers;
    headers.AddHeader("x-token", "t");
    headers.AddHeader("content-length", "5");
    headers.AddHeader("WWW-AUTHENTICATE", "Basic");
    std::string out = "HTTP/1.1 200 OK\r\n";
    headers.Serialize(out);
    EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nWww-Authenticate: Basic\r\nX-Token: t\r\n");
    std::string name, value;
    ASSERT_TRUE(headers.GetHeaderAt(2, name, value));
    EXPECT_EQ(name, "x-token");
    EXPECT_FALSE(headers.GetHeaderAt(3, name, value));
}

TEST(HeadersTest, EachLineKeepsTheNameAsItArrived)
{
    HTTPHeaders headers;
    const std::string head = "HTTP/1.1 200 OK\r\nset-cookie: c=3\r\nSet-Cookie: a=1\r\nCONTENT-length: 0\r\n"
                             "SET-COOKIE: d=4\r\n\r\n";
    ASSERT_EQ(headers.Parse(head, true), static_cast<int>(head.size()));
    // Look-ups still ignore the case.
    EXPECT_EQ(headers.GetHeaders("Set-Cookie"), (std::vector<std::string>{"c=3", "a=1", "d=4"}));
    EXPECT_EQ(headers.GetHeader("Content-Length"), "0");
    std::vector<std::string> seen;
    std::string name, value, given;
    for (size_t i = 0; headers.GetHeaderAt(i, name, value, given); ++i)
        seen.push_back(name + "|" + given + "|" + value);
    EXPECT_EQ(seen, (std::vector<std::string>{"content-length|CONTENT-length|0", "set-cookie|set-cookie|c=3",
                                              "set-cookie|Set-Cookie|a=1", "set-cookie|SET-COOKIE|d=4"}));
    // Setting or removing a name drops every spelling of it.
    headers.SetHeader("Set-cookie", "e=5");
    headers.AddHeader("X-Added", "1");
    headers.RemoveHeader("content-LENGTH");
    seen.clear();
    for (size_t i = 0; headers.GetHeaderAt(i, name, value, given); ++i)
        seen.push_back(given + "|" + value);
    EXPECT_EQ(seen, (std::vector<std::string>{"Set-cookie|e=5", "X-Added|1"}));
    EXPECT_FALSE(headers.GetHeaderAt(2, name, value, given));
    // The wire form is the usual one, whatever the spelling given.
    std::string out;
    headers.Serialize(out);
    EXPECT_EQ(out, "Set-Cookie: e=5\r\nX-Added: 1\r\n");
}

TEST(HeadersTest, ParseHeads)
{
    HTTPHeaders incomplete;
    EXPECT_EQ(incomplete.Parse("GET / HTTP/1.1\r\nHost: a\r\n", true), -1);
    EXPECT_EQ(incomplete.GetCount(), 0u);
    EXPECT_EQ(incomplete.GetStatusLine(), "");

    const std::string head = "GET /x?y=1 HTTP/1.1\r\nHost: localhost:24000\r\nBad Name: v\r\nFlag\r\n\r\nbody";
    HTTPHeaders headers;
    EXPECT_EQ(headers.Parse(head, true), static_cast<int>(head.size() - 4));
    EXPECT_EQ(headers.GetStatusLine(), "GET /x?y=1 HTTP/1.1");
    EXPECT_EQ(headers.GetHeader("host"), "localhost:24000");
    EXPECT_EQ(headers.GetHeader("bad"), "Name: v"); // the name ends at the space
    EXPECT_TRUE(headers.HasHeader("flag"));
    EXPECT_EQ(headers.GetStatusLinePart(0), "GET");
    EXPECT_EQ(headers.GetStatusLinePart(1), "/x?y=1");
    EXPECT_EQ(headers.GetStatusLinePart(2), "HTTP/1.1");
    EXPECT_FALSE(headers.IsResponseHead());
    EXPECT_EQ(headers.GetVersion(), "HTTP/1.1");
    EXPECT_EQ(headers.GetStatusCode(), -1);

    // Parsing again adds to what is there.
    EXPECT_GT(headers.Parse("Host: other\r\n\r\n", false), 0);
    EXPECT_EQ(headers.GetHeaders("host").size(), 2u);
}

TEST(HeadersTest, StatusLineParts)
{
    struct Case
    {
        const char* line;
        const char* p0;
        const char* p1;
        const char* p2;
        int code;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK", "HTTP/1.1", "200", "OK", 200},
        {"HTTP/1.1 404 Not Found", "HTTP/1.1", "404", "Not Found", 404},
        {"HTTP/1.0 abc", "HTTP/1.0", "abc", "", 0},
        {"HTTP/1.1", "HTTP/1.1", "", "", -1},
        {"OPTIONS *", "OPTIONS", "*", "", -1},
    };
    for (const Case& c : cases) {
        HTTPHeaders headers;
        headers.SetStatusLine(c.line);
        EXPECT_EQ(headers.GetStatusLinePart(0), c.p0) << c.line;
        EXPECT_EQ(headers.GetStatusLinePart(1), c.p1) << c.line;
        EXPECT_EQ(headers.GetStatusLinePart(2), c.p2) << c.line;
        EXPECT_EQ(headers.GetStatusCode(), c.code) << c.line;
    }
}

// A value with a line break would start a header of its own in the head it
// is written into: it is refused, and the collection stays as it was.
TEST(HeadersTest, LineBreaksAreRefused)
{
    HTTPHeaders headers;
    headers.AddHeader("X-Ok", "1");
    EXPECT_THROW(headers.AddHeader("X-Evil", "a\r\nSet-Cookie: b"), KVIOException);
    EXPECT_THROW(headers.SetHeader("X-Evil", "a\nb"), KVIOException);
    EXPECT_THROW(headers.AddHeader("X\rEvil", "a"), KVIOException);
    EXPECT_THROW(headers.SetStatusLine("HTTP/1.1 200 OK\r\nX: y"), KVIOException);
    std::string out;
    headers.Serialize(out);
    EXPECT_EQ(out, "X-Ok: 1\r\n");

    // A head whose lines are split by a bare LF stores none of them.
    HTTPHeaders parsed;
    EXPECT_GT(parsed.Parse("GET / HTTP/1.1\r\nHost: a\nX-Injected: b\r\nAccept: */*\r\n\r\n", true), 0);
    EXPECT_EQ(parsed.GetRejectedLineCount(), 1);
    EXPECT_FALSE(parsed.HasHeader("host"));
    EXPECT_FALSE(parsed.HasHeader("x-injected"));
    EXPECT_EQ(parsed.GetHeader("accept"), "*/*");
}

} // namespace
