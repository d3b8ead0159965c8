// Malformed and boundary requests from raw sockets and python3's http.client.
#include "ServerTestSupport.h"

#include <json/value.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using servertest::FunctionHandler;
using servertest::RawExchange;
using servertest::SplitHead;
using servertest::TestServer;

namespace {

class RequestMalformed : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        server_ = std::make_unique<TestServer>();
        server_->RegisterRequestHandler(new FunctionHandler([this](HTTPRequest& r) {
                                            ++calls_;
                                            Json::Value answer(Json::objectValue);
                                            answer["short"] = r.IsShortRequest();
                                            answer["body"] = r.GetBody();
                                            answer["trailer"] = r.GetHeaders().GetHeader("x-trailer");
                                            answer["method"] = r.GetMethod();
                                            r.RespondJson(answer, 200, "");
                                        }),
                                        L"echo", 0);
        port_ = servertest::StartLocal(*server_);
        ASSERT_GT(port_, 0);
    }

    void TearDown() override
    {
        server_.reset();
        kvtest::RootedTest::TearDown();
    }

    std::unique_ptr<TestServer> server_;
    std::atomic<int> calls_{0};
    int port_ = -1;
};

TEST_F(RequestMalformed, RefusedOrAnsweredAsTheTableSays)
{
    struct Case
    {
        const char* name;
        std::string request;
        const char* statusLine; // empty: the connection closes without an answer
        bool handled;
    };
    const std::string longHead = "GET /echo HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(70000, 'x') + "\r\n\r\n";
    const std::string chunkedHead = "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string longChunkLine = chunkedHead + "3;ext=" + std::string(70000, 'x') + "\r\nabc\r\n0\r\n\r\n";
    const std::string longTrailer = chunkedHead + "3\r\nabc\r\n0\r\nX-Long: " + std::string(70000, 'x') + "\r\n\r\n";
    const Case cases[] = {
        {"plain", "GET /echo HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK", true},
        {"missing Host", "GET /echo HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", false},
        {"HTTP/1.0 needs no Host", "GET /echo HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", true},
        {"two Host lines", "GET /echo HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "HTTP/1.1 400 Bad Request", false},
        {"conflicting Content-Length",
         "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde",
         "HTTP/1.1 400 Bad Request", false},
        {"repeated equal Content-Length",
         "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nabcde", "HTTP/1.1 200 OK",
         true},
        {"Content-Length with Transfer-Encoding",
         "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"chunk size not hexadecimal",
         "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"chunk size beyond 32 bits",
         "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffff\r\nabc\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        // A client that ends its side mid-body gets the connection closed.
        {"chunked body cut short", "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", "",
         false},
        {"unsupported transfer coding", "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\nabc",
         "HTTP/1.1 400 Bad Request", false},
        {"negative Content-Length", "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"Content-Length not a number", "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 3x\r\n\r\nabc",
         "HTTP/1.1 400 Bad Request", false},
        {"body shorter than Content-Length", "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\nabc", "",
         false},
        {"oversize head", longHead, "HTTP/1.1 431 Request Header Fields Too Large", false},
        {"bare LF line ends", "GET /echo HTTP/1.1\nHost: a\n\n", "HTTP/1.1 400 Bad Request", false},
        {"bare LF inside a CR LF head", "GET /echo HTTP/1.1\r\nHost: a\nX: y\r\n\r\n", "HTTP/1.1 400 Bad Request",
         false},
        {"stray CR in a header line", "GET /echo HTTP/1.1\r\nHost: a\r\nX-A: b\rc\r\n\r\n", "HTTP/1.1 400 Bad Request",
         false},
        {"response line instead of a request", "HTTP/1.1 200 OK\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request", false},
        {"unknown protocol version", "GET /echo HTTP/2.0\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request", false},
        {"space inside the target", "GET /ec ho HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request", false},
        {"empty line before the request line", "\r\nGET /echo HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK", true},
        {"head cut short", "GET /echo HTTP/1.1\r\nHost: a\r\n", "", false},
        // Read as 0 by a 64-bit parser, its body would be taken for a second request.
        {"Content-Length beyond 64 bits",
         "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 18446744073709551621\r\n\r\nGET /echo HTTP/1.1\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"signed Content-Length", "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: +3\r\n\r\nabc",
         "HTTP/1.1 400 Bad Request", false},
        {"header line without a colon", "GET /echo HTTP/1.1\r\nHost: a\r\nX-No-Colon\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"header line with a space but no colon", "GET /echo HTTP/1.1\r\nHost: a\r\nX-Token abc\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"chunk data not followed by CR LF",
         "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello5\r\nworld0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"chunk data followed by a bare LF",
         "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"chunk size line ended by a bare LF",
         "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"chunk size line beyond its bound", longChunkLine, "HTTP/1.1 400 Bad Request", false},
        {"trailer beyond its bound", longTrailer, "HTTP/1.1 400 Bad Request", false},
        {"bare LF in a trailer",
         "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-A: b\nX-C: d\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"nothing at all", "", "", false},
    };
    for (const Case& c : cases) {
        const int before = calls_;
        std::string answer = RawExchange(port_, c.request);
        std::string line = answer.substr(0, answer.find("\r\n"));
        EXPECT_EQ(line, c.statusLine) << c.name << "\n" << answer.substr(0, 300);
        EXPECT_EQ(calls_ - before, c.handled ? 1 : 0) << c.name;
        if (std::string(c.statusLine).find(" 4") != std::string::npos) {
            EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.name;
        }
    }
    // The server still serves after all of them.
    EXPECT_EQ(RawExchange(port_, "GET /echo HTTP/1.1\r\nHost: a\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
}

// Trailer fields arrive after the head has been checked: a token (or any
// field) sent there never reaches the handler through the headers.
TEST_F(RequestMalformed, ChunkedBodyWithTrailerIsReadWholeTrailerKeptApart)
{
    std::string answer = RawExchange(port_, "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked\r\n\r\n"
                                            "3\r\nabc\r\nA;ext=1\r\n0123456789\r\nb\r\nABCDEFGHIJK\r\n"
                                            "0\r\nX-Trailer: seen\r\n\r\n");
    std::string json = servertest::Dechunk(SplitHead(answer).second);
    EXPECT_EQ(json, "{\"body\":\"abc0123456789ABCDEFGHIJK\",\"method\":\"POST\",\"short\":false,\"trailer\":\"\"}");
}

const char* const kHttpClient = R"PY(
import http.client, json, sys
port = int(sys.argv[1])
c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
out = []
def ask(method, path, body=None, headers={}, **kw):
    c.request(method, path, body=body, headers=headers, **kw)
    r = c.getresponse()
    data = r.read()
    out.append("%d %s" % (r.status, r.getheader("Content-Type")))
    if r.getheader("Content-Type") == "application/json":
        out.append(json.dumps(json.loads(data), sort_keys=True))
ask("GET", "/echo")
ask("POST", "/echo", body=b"x" * 65535)
ask("POST", "/echo", body=b"x" * 65536)
ask("POST", "/nowhere", body=b"drop me")
ask("POST", "/echo", body=iter([b"ab", b"cd"]), encode_chunked=True)
ask("PUT", "/echo", body=b"", headers={"Content-Length": "0"})
text = "\n".join(out)
text = text.replace('"' + 'x' * 65536 + '"', '"X65536"').replace('"' + 'x' * 65535 + '"', '"X65535"')
sys.stdout.write(text)
)PY";

TEST_F(RequestMalformed, PythonClientOnOneConnection)
{
    // One keep-alive connection: short and long bodies, a dropped body on an
    // unknown route, a chunked upload.
    kvtest::ProcessResult result = servertest::Python(kHttpClient, {std::to_string(port_)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "200 application/json\n"
                          "{\"body\": \"\", \"method\": \"GET\", \"short\": false, \"trailer\": \"\"}\n"
                          "200 application/json\n"
                          "{\"body\": \"X65535\", \"method\": \"POST\", \"short\": true, \"trailer\": \"\"}\n"
                          "200 application/json\n"
                          "{\"body\": \"X65536\", \"method\": \"POST\", \"short\": false, \"trailer\": \"\"}\n"
                          "404 None\n"
                          "200 application/json\n"
                          "{\"body\": \"abcd\", \"method\": \"POST\", \"short\": false, \"trailer\": \"\"}\n"
                          "200 application/json\n"
                          "{\"body\": \"\", \"method\": \"PUT\", \"short\": true, \"trailer\": \"\"}");
    EXPECT_EQ(calls_, 5);
}

} // namespace
