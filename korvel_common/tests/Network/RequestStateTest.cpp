// The request's state rules: one status per request, progress values that
// only grow, and the failures of reading a head, with their exact texts.
#include "ServerTestSupport.h"
#include "support/Thrown.h"

#include "Foundation/KVException.h"
#include "Network/Socket.h"

#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <memory>
#include <mutex>

using servertest::FunctionHandler;
using servertest::RawExchange;
using servertest::TestServer;

namespace {

using kvtest::ThrownText;

class RequestState : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        server_ = std::make_unique<TestServer>();
        Add("progress", [](HTTPRequest& r, Texts& t) {
            t["smaller total"] = ThrownText([&] { r.Progress(2, 1, L""); });
            t["first"] = ThrownText([&] { r.Progress(5, 10, L""); });
            t["done decreases"] = ThrownText([&] { r.Progress(4, 10, L""); });
            t["total decreases"] = ThrownText([&] { r.Progress(6, 8, L""); });
            t["code 0"] = ThrownText([&] { r.Respond(0, ""); });
            t["408"] = ThrownText([&] { r.Respond(408, ""); });
            t["after 408"] = ThrownText([&] { r.Respond(200, ""); });
            t["uri after 408"] = ThrownText([&] { r.GetURI(); });
        });
        Add("served", [](HTTPRequest& r, Texts& t) {
            r.Respond(202, "");
            t["second status"] = ThrownText([&] { r.RespondHttp("x", 200, "text/plain", ""); });
            t["uri"] = ThrownText([&] { r.GetURI(); });
            t["headers"] = ThrownText([&] { r.GetHeaders(); });
            t["progress"] = ThrownText([&] { r.Progress(1, 2, L""); });
            t["method"] = r.GetMethod();
            t["responded"] = r.IsResponded() ? "yes" : "no";
        });
        Add("delayed", [](HTTPRequest& r, Texts& t) {
            std::unique_ptr<OutputStream> out(r.RespondDelayed(200, ""));
            t["progress"] = ThrownText([&] { r.Progress(1, 2, L""); });
            t["delayed"] = r.IsDelayedResponse() ? "yes" : "no";
            out->Write("ok", 2);
            out->Close();
            t["closed write"] = ThrownText([&] { out->Write("x", 1); });
        });
        port_ = servertest::StartLocal(*server_);
        ASSERT_GT(port_, 0);
    }

    void TearDown() override
    {
        server_.reset();
        kvtest::RootedTest::TearDown();
    }

    using Texts = std::map<std::string, std::string>;

    void Add(const std::string& route, std::function<void(HTTPRequest&, Texts&)> body)
    {
        server_->RegisterRequestHandler(new FunctionHandler([this, route, body](HTTPRequest& r) {
                                            Texts texts;
                                            body(r, texts);
                                            std::lock_guard<std::mutex> lock(mutex_);
                                            results_[route] = texts;
                                        }),
                                        std::wstring(route.begin(), route.end()), 0);
    }

    Texts Results(const std::string& route)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_[route];
    }

    std::string Get(const std::string& path)
    {
        return RawExchange(port_, "GET " + path + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    }

    std::unique_ptr<TestServer> server_;
    std::mutex mutex_;
    std::map<std::string, Texts> results_;
    int port_ = -1;
};

TEST_F(RequestState, ProgressValuesOnlyGrowAndAStatusIsSetOnce)
{
    const std::string answer = Get("/progress");
    // The refused progress calls sent nothing: one interim message, then the 408.
    const std::string expected = "HTTP/1.1 102 Processing\nProgress: 5/10\n\nHTTP/1.1 408 Request Timed Out\r\n";
    EXPECT_EQ(answer.compare(0, expected.size(), expected), 0) << answer;
    const Texts t = Results("progress");
    const Texts want = {
        {"smaller total", "Denominator MUST NOT be smaller than nominator"},
        {"first", "(nothing thrown)"},
        {"done decreases", "Nominator MUST not decrease"},
        {"total decreases", "Denominator MUST NOT decrease"},
        {"code 0", "Invalid response code"},
        {"408", "(nothing thrown)"},
        {"after 408", "Request timed out"},
        {"uri after 408", "Request timed out"},
    };
    EXPECT_EQ(t, want);
}

TEST_F(RequestState, NothingNeedingTheHeadAfterAStatus)
{
    const std::string answer = Get("/served");
    EXPECT_EQ(answer.compare(0, 23, "HTTP/1.1 202 Accepted\r\n"), 0) << answer;
    EXPECT_EQ(answer.find("\r\n\r\nx"), std::string::npos); // the refused second answer left no body
    const Texts want = {
        {"second status", "Request is already served"},
        {"uri", "Request is already served"},
        {"headers", "Request is already served"},
        {"progress", "Request is already served"},
        {"method", "GET"},
        {"responded", "yes"},
    };
    EXPECT_EQ(Results("served"), want);
}

TEST_F(RequestState, NoProgressOnADelayedAnswer)
{
    const auto [head, body] = servertest::SplitHead(Get("/delayed"));
    EXPECT_EQ(head.compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << head;
    EXPECT_EQ(body, "2\r\nok\r\n0\r\n\r\n");
    const Texts want = {
        {"progress", "Progress can't be sent on delayed response"},
        {"delayed", "yes"},
        {"closed write", "Chunked output stream is already closed"},
    };
    EXPECT_EQ(Results("delayed"), want);
}

// A request read straight from an accepted socket: what each failure to read
// a head raises, and that an answer needs a connected socket.
TEST(RequestHead, FailuresToReadAHead)
{
    Network::Socket listener;
    listener.CreateServer(0, true);
    const int port = listener.GetLocalAddress().GetPort();

    {
        Network::Socket client;
        client.Connect("127.0.0.1", port);
        std::unique_ptr<Network::Socket> accepted(listener.Accept());
        const std::string response = "HTTP/1.1 200 OK\r\nHost: a\r\n\r\n";
        client.Send(response.data(), response.size());
        HTTPRequest request(*accepted, 30000);
        EXPECT_EQ(ThrownText([&] { request.GetHeaders(); }), "Unexpected headers type");
        EXPECT_FALSE(request.IsResponded());
    }
    {
        Network::Socket client;
        client.Connect("127.0.0.1", port);
        std::unique_ptr<Network::Socket> accepted(listener.Accept());
        client.Close();
        HTTPRequest request(*accepted, 30000);
        try {
            request.GetURI();
            ADD_FAILURE() << "a head was read from a closed connection";
        } catch (const KVIOException& e) {
            EXPECT_STREQ(e.what(), "Connection closed before headers was received.");
            EXPECT_EQ(static_cast<unsigned int>(e.GetErrorCode()), 0xFB537901u);
        }
        EXPECT_FALSE(request.CheckValid(false));
        EXPECT_EQ(ThrownText([&] { request.Respond(200, ""); }), "Socket is terminated");
    }
    {
        Network::Socket client;
        client.Connect("127.0.0.1", port);
        std::unique_ptr<Network::Socket> accepted(listener.Accept());
        HTTPRequest request(*accepted, 50);
        try {
            request.GetHeaders();
            ADD_FAILURE() << "a head was read where none was sent";
        } catch (const KVIOException& e) {
            EXPECT_STREQ(e.what(), "Receiving headers timedout.");
            EXPECT_EQ(e.GetErrorCode(), -2);
        }
        // A time-out leaves the connection open.
        EXPECT_TRUE(request.CheckValid(false));
    }
}

} // namespace
