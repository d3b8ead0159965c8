// The server against curl, the client the web page's requests resemble most.
#include "ServerTestSupport.h"

#include <json/value.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>

using servertest::Curl;
using servertest::FunctionHandler;
using servertest::TestServer;
using servertest::Url;

namespace {

uint32_t ByteSum(const std::string& bytes)
{
    uint32_t sum = 0;
    for (unsigned char c : bytes)
        sum = sum * 31u + c;
    return sum;
}

Json::Value BigValue()
{
    Json::Value value(Json::arrayValue);
    for (int i = 0; i < 56000; ++i)
        value.append("item " + std::to_string(i) + " of a two megabyte answer");
    return value;
}

std::string Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

class ServerClients : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        server_ = std::make_unique<TestServer>("secret-token");
        server_->RegisterRequestHandler(new FunctionHandler([this](HTTPRequest& r) {
                                            ++calls_;
                                            Json::Value answer(Json::objectValue);
                                            answer["length"] = static_cast<Json::UInt64>(r.GetBody().size());
                                            answer["sum"] = ByteSum(r.GetBody());
                                            r.RespondJson(answer, 200, "");
                                        }),
                                        L"sum", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) { r.RespondJson(BigValue(), 200, ""); }),
                                        L"big", 0);
        server_->RegisterRequestHandler(
            new FunctionHandler([](HTTPRequest& r) { r.RespondHttp("hello", 200, "text/plain", ""); }), L"text", 0);
        port_ = servertest::StartLocal(*server_);
        ASSERT_GT(port_, 0);
    }

    void TearDown() override
    {
        server_.reset();
        kvtest::RootedTest::TearDown();
    }

    std::vector<std::string> Token() { return {"-H", "X-Korvel-Access-Token: secret-token"}; }

    std::unique_ptr<TestServer> server_;
    std::atomic<int> calls_{0};
    int port_ = -1;
};

TEST_F(ServerClients, KeepAliveReusesOneConnection)
{
    std::vector<std::string> args = Token();
    for (const char* path : {"/text", "/sum", "/text"}) {
        args.insert(args.end(), {"-o", "/dev/null", Url(port_, path)});
    }
    args.insert(args.begin(), {"-w", "%{http_code}:%{num_connects}\n"});
    kvtest::ProcessResult result = Curl(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "200:1\n200:0\n200:0\n");
}

TEST_F(ServerClients, AccessTokenChecked)
{
    kvtest::ProcessResult result = Curl({"-i", Url(port_, "/text")});
    EXPECT_EQ(result.out.substr(0, result.out.find("\r\n")), "HTTP/1.1 403 Access forbidden");
    result = Curl({"-i", "-H", "X-Korvel-Access-Token: wrong", Url(port_, "/text")});
    EXPECT_EQ(result.out.substr(0, result.out.find("\r\n")), "HTTP/1.1 403 Access forbidden");
    std::vector<std::string> args = Token();
    args.push_back(Url(port_, "/text"));
    EXPECT_EQ(Curl(args).out, "hello");
}

TEST_F(ServerClients, Http10ClientReadsJsonAndIsClosed)
{
    std::vector<std::string> args = Token();
    args.insert(args.end(), {"-0", "-i", Url(port_, "/big")});
    kvtest::ProcessResult result = Curl(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto [head, body] = servertest::SplitHead(result.out);
    EXPECT_EQ(head.substr(0, 17), "HTTP/1.0 200 OK\r\n");
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos);
    EXPECT_EQ(body, Compact(BigValue()));
}

TEST_F(ServerClients, OptionsPreflightAnsweredWithoutHandler)
{
    kvtest::ProcessResult result =
        Curl({"-i", "-X", "OPTIONS", "-H", "Origin: http://page.example", "-H", "Access-Control-Request-Method: POST",
              "-H", "Access-Control-Request-Headers: x-korvel-access-token, content-type", Url(port_, "/sum")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "HTTP/1.1 200 OK\r\n"
                          "Access-Control-Allow-Headers: x-korvel-access-token, content-type\r\n"
                          "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
                          "Access-Control-Allow-Origin: *\r\n"
                          "Access-Control-Max-Age: 86400\r\n"
                          "Keep-Alive: timeout=60\r\n"
                          "Server: Korvel HTTP server 1.0\r\n"
                          "Content-Length: 0\r\n"
                          "Cache-Control: no-cache, no-store\r\n"
                          "\r\n");
    EXPECT_EQ(calls_, 0);

    // Naming no headers to allow: three CORS headers.
    result = Curl({"-i", "-X", "OPTIONS", Url(port_, "/sum")});
    EXPECT_EQ(result.out.find("Access-Control-Allow-Headers"), std::string::npos);
    EXPECT_NE(result.out.find("Access-Control-Max-Age: 86400\r\n"), std::string::npos);

    result = Curl({"-i", "-X", "OPTIONS", Url(port_, "/unregistered")});
    EXPECT_EQ(result.out.substr(0, result.out.find("\r\n")), "HTTP/1.1 404 Not Found");
}

TEST_F(ServerClients, ChunkedUploadAndExpectContinue)
{
    kvtest::TempDir dir;
    std::string data;
    for (int i = 0; data.size() < 3 * 1024 * 1024; ++i)
        data += "line " + std::to_string(i) + " of the upload\n";
    kvtest::WriteFile(dir / "upload.bin", data);
    const std::string expected =
        "{\"length\":" + std::to_string(data.size()) + ",\"sum\":" + std::to_string(ByteSum(data)) + "}";

    std::vector<std::string> args = Token();
    args.insert(args.end(),
                {"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + (dir / "upload.bin"), Url(port_, "/sum")});
    kvtest::ProcessResult result = Curl(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expected);

    // The client waits for "100 Continue" before it sends the body.
    args = Token();
    args.insert(args.end(), {"-v", "-H", "Expect: 100-continue", "--expect100-timeout", "50", "--data-binary",
                             "@" + (dir / "upload.bin"), Url(port_, "/sum")});
    result = Curl(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("HTTP/1.1 100 Continue"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, expected);

    // On a route that does not exist the body is never asked for, and the
    // connection is closed after the answer.
    args = Token();
    args.insert(args.end(), {"-i", "-H", "Expect: 100-continue", "--expect100-timeout", "50", "--data-binary",
                             "@" + (dir / "upload.bin"), Url(port_, "/nowhere")});
    result = Curl(args);
    EXPECT_EQ(result.out.substr(0, result.out.find("\r\n")), "HTTP/1.1 404 Not Found");
    EXPECT_NE(result.out.find("Connection: close\r\n"), std::string::npos);
}

TEST_F(ServerClients, TwoMegabyteJson)
{
    std::vector<std::string> args = Token();
    args.insert(args.end(), {"--raw", "-i", Url(port_, "/big")});
    kvtest::ProcessResult result = Curl(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto [head, body] = servertest::SplitHead(result.out);
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    std::vector<size_t> sizes;
    bool complete = false;
    std::string json = servertest::Dechunk(body, &sizes, &complete);
    EXPECT_TRUE(complete);
    const std::string expected = Compact(BigValue());
    ASSERT_GT(expected.size(), 2000000u);
    EXPECT_EQ(json, expected);
    ASSERT_GT(sizes.size(), 2u);
    for (size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], 65529u);
}

// A HEAD answer is a head alone, so the next answer on the connection is
// read from its first byte.
TEST_F(ServerClients, HeadAnswersCarryNoBody)
{
    const std::string token = "X-Korvel-Access-Token: secret-token\r\n";
    const std::string answer = servertest::RawExchange(
        port_, "HEAD /text HTTP/1.1\r\nHost: a\r\n" + token + "\r\n" + "HEAD /sum HTTP/1.1\r\nHost: a\r\n" + token +
                   "\r\n" + "HEAD /none HTTP/1.1\r\nHost: a\r\n" + token + "\r\n" +
                   "GET /text HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" + token + "\r\n");
    std::vector<std::string> heads;
    std::string rest = answer;
    for (int i = 0; i < 4; ++i) {
        auto [head, after] = servertest::SplitHead(rest);
        heads.push_back(head);
        rest = after;
    }
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_EQ(heads[0].compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << answer;
    EXPECT_NE(heads[0].find("Content-Length: 5\r\n"), std::string::npos) << heads[0];
    EXPECT_EQ(heads[1].compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << answer;
    EXPECT_NE(heads[1].find("Transfer-Encoding: chunked\r\n"), std::string::npos) << heads[1];
    EXPECT_EQ(heads[2].compare(0, 24, "HTTP/1.1 404 Not Found\r\n"), 0) << answer;
    EXPECT_EQ(heads[3].compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << answer;
    EXPECT_EQ(rest, "hello");

    // python's client on one connection agrees.
    static const char* const script = R"PY(
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=60)
token = {"X-Korvel-Access-Token": "secret-token"}
for method, path in [("HEAD", "/sum"), ("GET", "/text")]:
    c.request(method, path, headers=token)
    r = c.getresponse()
    print(method, path, r.status, r.read())
)PY";
    kvtest::ProcessResult result = servertest::Python(script, {std::to_string(port_)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "HEAD /sum 200 b''\nGET /text 200 b'hello'\n");
}

TEST_F(ServerClients, IPv6Loopback)
{
    std::vector<std::string> args = Token();
    args.insert(args.end(), {"-g", "http://[::1]:" + std::to_string(port_) + "/text"});
    kvtest::ProcessResult result = Curl(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "hello");
}

} // namespace
