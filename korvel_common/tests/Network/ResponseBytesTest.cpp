// The exact bytes of the server's answers, read from a raw socket.
#include "ServerTestSupport.h"

#include "Foundation/KVException.h"
#include "Utils/CUtils.h"

#include <json/value.h>

#include <gtest/gtest.h>

#include <memory>

using servertest::FunctionHandler;
using servertest::RawExchange;
using servertest::SplitHead;
using servertest::TestServer;

namespace {

class ResponseBytes : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        server_ = std::make_unique<TestServer>();
        server_->RegisterRequestHandler(
            new FunctionHandler([](HTTPRequest& r) {
                int size = 0;
                r.GetURI().GetParameter(L"size", size);
                r.RespondJson(Json::Value(std::string(static_cast<size_t>(size > 2 ? size - 2 : 0), 'a')), 200, "");
            }),
            L"json/(size)", 0);
        server_->RegisterRequestHandler(
            new FunctionHandler([](HTTPRequest& r) {
                int size = 0;
                r.GetURI().GetParameter(L"size", size);
                const std::string text = "\"" + std::string(static_cast<size_t>(size > 2 ? size - 2 : 0), 'a') + "\"";
                r.RespondJsonText(std::make_shared<const std::string>(text), 200, "");
            }),
            L"jsontext/(size)", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
                                            int code = 0;
                                            std::wstring message;
                                            r.GetURI().GetParameter(L"code", code);
                                            r.GetURI().GetParameter(L"message", message);
                                            r.Respond(code, CUtils::WstringToStringUTF8(message));
                                        }),
                                        L"status/(code)", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
                                            std::unique_ptr<OutputStream> out(r.RespondDelayed(200, ""));
                                            out->Write("abc", 3);
                                            out->Write("", 0);
                                            out->Write("defgh", 5);
                                            out->Close();
                                        }),
                                        L"delayed", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
                                            std::wstring text;
                                            r.GetURI().GetParameter(L"text", text);
                                            r.Progress(1, 10, text);
                                            r.Progress(2, 0 + 10, L"");
                                            r.RespondHttp("done", 200, "text/plain", "");
                                        }),
                                        L"progress", 0);
        server_->RegisterRequestHandler(
            new FunctionHandler([](HTTPRequest& r) { r.RespondHttp("hello", 200, "text/plain", ""); }), L"text", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
                                            r.SetAllowCrossRequest(false);
                                            r.Respond(204, "");
                                        }),
                                        L"nocross", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
                                            r.AddResponseHeader("X-Test", "a\r\nInjected: 1");
                                            r.Respond(200, "");
                                        }),
                                        L"badheader", 0);
        port_ = servertest::StartLocal(*server_);
        ASSERT_GT(port_, 0);
    }

    void TearDown() override
    {
        server_.reset();
        kvtest::RootedTest::TearDown();
    }

    std::string Get(const std::string& target, const std::string& version = "HTTP/1.1")
    {
        std::string head = "GET " + target + " " + version + "\r\n";
        if (version == "HTTP/1.1")
            head += "Host: 127.0.0.1\r\n";
        return RawExchange(port_, head + "\r\n");
    }

    std::unique_ptr<TestServer> server_;
    int port_ = -1;
};

const char* const kJsonHead = "HTTP/1.1 200 OK\r\n"
                              "Access-Control-Allow-Origin: *\r\n"
                              "Content-Type: application/json\r\n"
                              "Keep-Alive: timeout=60\r\n"
                              "Server: Korvel HTTP server 1.0\r\n"
                              "Transfer-Encoding: chunked\r\n"
                              "Cache-Control: no-cache, no-store\r\n"
                              "\r\n";

TEST_F(ResponseBytes, JsonAnswerHeadAndChunksAreExact)
{
    std::string answer = Get("/json/5");
    EXPECT_EQ(answer, std::string(kJsonHead) + "5\r\n\"aaa\"\r\n0\r\n\r\n");

    // Sizes are lower-case hexadecimal without leading zeros.
    answer = Get("/json/26");
    EXPECT_EQ(SplitHead(answer).second, "1a\r\n\"" + std::string(24, 'a') + "\"\r\n0\r\n\r\n");
}

TEST_F(ResponseBytes, LargeJsonGoesOutInBufferSizedChunks)
{
    std::string answer = Get("/json/150000");
    auto [head, body] = SplitHead(answer);
    EXPECT_EQ(head, kJsonHead);
    std::vector<size_t> sizes;
    bool complete = false;
    std::string json = servertest::Dechunk(body, &sizes, &complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(sizes, (std::vector<size_t>{65529, 65529, 18942}));
    EXPECT_EQ(json.size(), 150000u);
    EXPECT_EQ(body.compare(0, 6, "fff9\r\n"), 0);
}

// JSON text made before is sent as the JSON answer of the same value is:
// the same head and chunks of 65529 bytes; HTTP/1.0 clients get its length.
TEST_F(ResponseBytes, JsonTextAnswersAreTheBytesOfTheJsonAnswer)
{
    for (int size : {2, 5, 26, 65528, 65529, 65530, 131058, 150000}) {
        const std::string target = "/" + std::to_string(size);
        const std::string answer = Get("/jsontext" + target);
        EXPECT_EQ(answer, Get("/json" + target)) << size;
        auto [head, body] = SplitHead(answer);
        std::vector<size_t> sizes;
        bool complete = false;
        EXPECT_EQ(servertest::Dechunk(body, &sizes, &complete).size(), static_cast<size_t>(size));
        EXPECT_TRUE(complete) << size;
        for (size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], 65529u) << size;

        std::tie(head, body) = SplitHead(Get("/jsontext" + target, "HTTP/1.0"));
        EXPECT_EQ(head.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0) << head;
        EXPECT_NE(head.find("Content-Length: " + std::to_string(size) + "\r\n"), std::string::npos) << head;
        EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos);
        EXPECT_EQ(body, "\"" + std::string(static_cast<size_t>(size - 2), 'a') + "\"");
    }
    const std::string head = RawExchange(port_, "HEAD /jsontext/65530 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(head, kJsonHead);
}

TEST_F(ResponseBytes, NotFoundHeadIsExact)
{
    EXPECT_EQ(Get("/no/such/route"), "HTTP/1.1 404 Not Found\r\n"
                                     "Access-Control-Allow-Origin: *\r\n"
                                     "Keep-Alive: timeout=60\r\n"
                                     "Server: Korvel HTTP server 1.0\r\n"
                                     "Content-Length: 0\r\n"
                                     "Cache-Control: no-cache, no-store\r\n"
                                     "\r\n");
}

TEST_F(ResponseBytes, StatusLines)
{
    struct Case
    {
        const char* target;
        const char* statusLine;
    } cases[] = {
        {"/status/404", "HTTP/1.1 404 Not Found\r\n"},
        {"/status/299", "HTTP/1.1 299 Unknown\r\n"},
        {"/status/417", "HTTP/1.1 417 Unknown\r\n"},
        {"/status/408", "HTTP/1.1 408 Request Timed Out\r\n"},
        // Spaces stay; everything else outside the unreserved set is escaped,
        // so a CR LF in a message can never split the head.
        {"/status/200?message=all%20is%20w%C3%A9ll", "HTTP/1.1 200 all is w%C3%A9ll\r\n"},
        {"/status/500?message=a%0D%0AX-Injected:%201", "HTTP/1.1 500 a%0D%0AX-Injected%3A 1\r\n"},
    };
    for (const Case& c : cases) {
        std::string answer = Get(c.target);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n") + 2), c.statusLine) << c.target;
        EXPECT_NE(answer.find("Content-Length: 0\r\n"), std::string::npos) << c.target;
    }
    // A very long message is shortened so the status line keeps its limit.
    std::string answer = Get("/status/200?message=" + std::string(3000, 'x'));
    std::string line = answer.substr(0, answer.find("\r\n") + 2);
    EXPECT_LE(line.size(), 1023u);
    EXPECT_EQ(line.compare(0, 13, "HTTP/1.1 200 "), 0);
}

TEST_F(ResponseBytes, DelayedAnswerFramesEveryWrite)
{
    auto [head, body] = SplitHead(Get("/delayed"));
    EXPECT_NE(head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    EXPECT_EQ(head.find("Content-Length"), std::string::npos);
    EXPECT_EQ(body, "3\r\nabc\r\n5\r\ndefgh\r\n0\r\n\r\n");
}

TEST_F(ResponseBytes, ProgressMessagesUseSingleLineFeeds)
{
    std::string answer = Get("/progress?text=Working");
    const std::string first = "HTTP/1.1 102 Processing\nProgress: 1/10 \"Working\"\n\n"
                              "HTTP/1.1 102 Processing\nProgress: 2/10\n\n";
    ASSERT_EQ(answer.compare(0, first.size(), first), 0) << answer;
    EXPECT_EQ(answer.compare(first.size(), 17, "HTTP/1.1 200 OK\r\n"), 0);
    EXPECT_EQ(SplitHead(answer.substr(first.size())).second, "done");

    // A quote or a non-ASCII letter: the UTF-8 bytes, each escaped.
    answer = Get("/progress?text=a%22%C3%A9");
    const std::string escaped = "HTTP/1.1 102 Processing\nProgress: 1/10 UTF-8'cz-CZ'%61%22%c3%a9\n\n";
    EXPECT_EQ(answer.compare(0, escaped.size(), escaped), 0) << answer;
}

TEST_F(ResponseBytes, Http10ClientGetsPlainBodyAndClose)
{
    // A delayed (JSON) answer: no chunked coding, the end of the body is the
    // end of the connection.
    auto [head, body] = SplitHead(Get("/json/5", "HTTP/1.0"));
    EXPECT_EQ(head.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0) << head;
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos);
    EXPECT_EQ(head.find("Keep-Alive"), std::string::npos);
    EXPECT_EQ(body, "\"aaa\"");

    // No interim answers for HTTP/1.0 either.
    std::string answer = Get("/progress?text=x", "HTTP/1.0");
    EXPECT_EQ(answer.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0) << answer;

    std::tie(head, body) = SplitHead(Get("/text", "HTTP/1.0"));
    EXPECT_NE(head.find("Content-Length: 5\r\n"), std::string::npos);
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(body, "hello");
}

TEST_F(ResponseBytes, CrossOriginHeaderOnlyWhenAllowed)
{
    std::string answer = Get("/nocross");
    EXPECT_EQ(answer.compare(0, 25, "HTTP/1.1 204 No Content\r\n"), 0);
    EXPECT_EQ(answer.find("Access-Control-Allow-Origin"), std::string::npos);
    EXPECT_NE(Get("/text").find("Access-Control-Allow-Origin: *\r\n"), std::string::npos);
}

TEST_F(ResponseBytes, HeaderValueWithLineBreakIsRefused)
{
    std::string answer = Get("/badheader");
    EXPECT_EQ(answer.compare(0, 36, "HTTP/1.1 500 Internal Server Error\r\n"), 0) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(answer.find("Injected"), std::string::npos);
    EXPECT_EQ(answer.find("X-Test"), std::string::npos);
}

TEST_F(ResponseBytes, PipelinedRequestsAreAllAnswered)
{
    // Two requests in one write, then an unknown route with a body the
    // server never reads, then one more: the read-ahead and the dropped body
    // must not corrupt the next request.
    std::string requests = "GET /text HTTP/1.1\r\nHost: a\r\n\r\n"
                           "GET /json/5 HTTP/1.1\r\nHost: a\r\n\r\n"
                           "POST /nowhere HTTP/1.1\r\nHost: a\r\nContent-Length: 11\r\n\r\nGET /x HTTP"
                           "GET /text HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    std::string answer = RawExchange(port_, requests);
    size_t first = answer.find("HTTP/1.1 200 OK\r\n");
    size_t json = answer.find(kJsonHead);
    size_t missing = answer.find("HTTP/1.1 404 Not Found\r\n");
    size_t last = answer.rfind("HTTP/1.1 200 OK\r\n");
    ASSERT_NE(first, std::string::npos) << answer;
    ASSERT_NE(json, std::string::npos) << answer;
    ASSERT_NE(missing, std::string::npos) << answer;
    EXPECT_LT(first, json);
    EXPECT_LT(json, missing);
    EXPECT_LT(missing, last);
    EXPECT_NE(answer.substr(last).find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.size() - 5), "hello");
}

} // namespace
