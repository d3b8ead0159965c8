// The CORS proxy against a real HTTP peer on loopback: the page's answer
// carries our access-control values, requests keep what the page sent,
// redirects go back to the browser, bodies stream whole and in order.
#include "StaticServer.h"
#include "browser/CefURLRequest.h"
#include "browser/Page.h"
#include "browser/testing/ScriptedListener.h"
#include "glasview/BrowserHandler.h"
#include "glasview/CorsProxyResourceHandler.h"
#include "glasview/PageCommands.h"
#include "glasview/PageObject.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

using kvtest::CorsPeer;

namespace {

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The engine's side of a resource handler: continued callbacks wake it.
class Waiter : public CefCallback
{
public:
    void Continue() override { Done(true); }
    void Cancel() override { Done(false); }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; }))
            return false;
        done_ = false;
        return ok_;
    }

private:
    void Done(bool ok)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ok_ = ok;
        done_ = true;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false, ok_ = false;
    IMPLEMENT_REFCOUNTING(Waiter);
};

struct Answer
{
    bool started = false;
    CefRefPtr<CefResponse> response;
    std::string redirect;
    std::string body;
    int reads = 0;
    std::chrono::steady_clock::time_point firstData, lastData;
};

// Runs the proxy as the engine does: headers, then reads until the end.
Answer Drive(CefRefPtr<CorsProxyResourceHandler> proxy, CefRefPtr<CefRequest> request, int readSize = 65536,
             int pauseMs = 0)
{
    Answer a;
    CefRefPtr<Waiter> waiter = new Waiter();
    bool handle = true;
    EXPECT_FALSE(proxy->Open(request, handle, waiter.get()));
    EXPECT_FALSE(handle);
    a.started = proxy->ProcessRequest(request, waiter.get());
    if (!a.started || !waiter->Wait())
        return a;
    a.response = CefResponse::Create();
    int64_t length = 0;
    CefString redirect;
    proxy->GetResponseHeaders(a.response, length, redirect);
    a.redirect = redirect.ToString();
    if (!a.redirect.empty())
        return a;
    if (a.response->GetStatus() != 0) {
        EXPECT_EQ(length, -1) << "read to the end of data";
    }
    std::string buffer(static_cast<size_t>(readSize), '\0');
    for (;;) {
        int got = -1;
        const bool more = proxy->ReadResponse(buffer.data(), readSize, got, waiter.get());
        ++a.reads;
        if (!more)
            break;
        if (got == 0) {
            if (!waiter->Wait())
                break;
            continue;
        }
        if (a.body.empty())
            a.firstData = std::chrono::steady_clock::now();
        a.lastData = std::chrono::steady_clock::now();
        a.body.append(buffer.data(), static_cast<size_t>(got));
        if (pauseMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return a;
}

CefRefPtr<CefRequest> Request(const std::string& url, const std::string& method = "GET",
                              const CefRequest::HeaderMap& headers = {}, const std::string& body = "")
{
    CefRefPtr<CefRequest> request = CefRequest::Create();
    CefRefPtr<CefPostData> post;
    if (!body.empty()) {
        post = CefPostData::Create();
        CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
        element->SetToBytes(body.size(), body.data());
        post->AddElement(element);
    }
    request->Set(url, method, post, headers);
    request->SetResourceType(RT_XHR);
    return request;
}

std::string Header(CefRefPtr<CefResponse> response, const std::string& name, int* count = nullptr)
{
    CefResponse::HeaderMap headers;
    response->GetHeaderMap(headers);
    std::string value;
    int n = 0;
    for (const auto& [key, v] : headers) {
        std::string lower = key.ToString();
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == name) {
            value = v.ToString();
            ++n;
        }
    }
    if (count)
        *count = n;
    return value;
}

class CorsProxyTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        ASSERT_TRUE(peer_.running());
        listener_.SetDefaultText("GetStartUrl", "https://app.korvel.test/start");
        PageObject::SetStartUrl("https://app.korvel.test/start");
        handler_ = new BrowserHandler(listener_);
        browser_ = new cefstand::PageBrowser(
            3, [](auto, auto, auto) {}, [](CefRefPtr<CefFrame>, CefProcessId, CefRefPtr<CefProcessMessage>) {});
        main_ = browser_->AddFrame("https://app.korvel.test:8443/index.html?x=1", "");
    }
    void TearDown() override
    {
        main_ = nullptr;
        browser_->Close();
        browser_ = nullptr;
        PageCallbackRegistry::Get().DropInvalid();
        handler_ = nullptr;
        kvtest::RootedTest::TearDown();
    }
    CefRefPtr<CorsProxyResourceHandler> Proxy() { return new CorsProxyResourceHandler(handler_.get(), main_); }

    CorsPeer peer_;
    cefstand::ScriptedListener listener_;
    CefRefPtr<BrowserHandler> handler_;
    CefRefPtr<cefstand::PageBrowser> browser_;
    CefRefPtr<CefFrame> main_;
};

TEST(CorsProxyOrigin, SchemeHostAndPortOfTheFrameAddress)
{
    const struct
    {
        const char* frame;
        const char* origin;
    } cases[] = {
        {"https://app.korvel.test/index.html", "https://app.korvel.test"},
        {"https://app.korvel.test:8443/a/b?c=/d", "https://app.korvel.test:8443"},
        {"https://a/path/more", "https://a"},
        {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
        {"client://setting/offline", "client://setting"},
        {"https://app.korvel.test?q=/x", "https://app.korvel.test"},
        {"https://app.korvel.test", "https://app.korvel.test"},
        {"about:blank", "about:blank"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorsProxyResourceHandler::OriginOf(c.frame), c.origin) << c.frame;
}

TEST_F(CorsProxyTest, ImageGetsOurAccessControlValuesWhateverTheServerSent)
{
    Answer a = Drive(Proxy(), Request(peer_.Url("/image")));
    ASSERT_TRUE(a.started);
    ASSERT_TRUE(a.response);
    EXPECT_EQ(a.response->GetStatus(), 200);
    EXPECT_EQ(a.response->GetMimeType().ToString(), "image/png");
    EXPECT_EQ(a.body.size(), 1024u);
    EXPECT_EQ(a.body.substr(0, 4), std::string("\x00\x01\x02\x03", 4));
    const struct
    {
        const char* name;
        const char* value;
    } owned[] = {
        {"access-control-allow-origin", "https://app.korvel.test:8443"},
        {"access-control-allow-credentials", "true"},
        {"access-control-allow-methods", "GET,PUT,POST,OPTIONS"},
        {"access-control-allow-headers",
         "Keep-Alive,User-Agent,X-Requested-With,Cache-Control,Content-Type,Authorization"},
    };
    for (const auto& h : owned) {
        int count = 0;
        EXPECT_EQ(Header(a.response, h.name, &count), h.value) << h.name;
        EXPECT_EQ(count, 1) << h.name;
    }
    EXPECT_EQ(Header(a.response, "x-other"), "kept");
    EXPECT_EQ(a.response->GetURL().ToString(), peer_.Url("/image"));
}

TEST_F(CorsProxyTest, PostJsonKeepsMethodBodyHeadersReferrerAndFirstParty)
{
    const std::string json = "{\"name\":\"\xC5\x81\xC3\xB3"
                             "d\\u017a\",\"n\":[1,2,3]}";
    CefRefPtr<CefRequest> request =
        Request(peer_.Url("/echo?k=v"), "POST",
                {{"Content-Type", "application/json"}, {"X-Requested-With", "XMLHttpRequest"}}, json);
    request->SetReferrer("https://app.korvel.test:8443/index.html", 1);
    request->SetFirstPartyForCookies("https://app.korvel.test:8443/");
    CefRefPtr<CorsProxyResourceHandler> proxy = Proxy();
    Answer a = Drive(proxy, request);
    ASSERT_TRUE(a.response);
    EXPECT_EQ(a.response->GetStatus(), 200);
    EXPECT_EQ(a.response->GetCharset().ToString(), "utf-8");
    Json::Value seen;
    std::istringstream in(a.body);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &seen, nullptr)) << a.body;
    EXPECT_EQ(seen["method"].asString(), "POST");
    EXPECT_EQ(seen["path"].asString(), "/echo?k=v");
    EXPECT_EQ(seen["body"].asString(), json);
    EXPECT_EQ(seen["headers"]["content-type"].asString(), "application/json");
    EXPECT_EQ(seen["headers"]["x-requested-with"].asString(), "XMLHttpRequest");
    EXPECT_EQ(seen["headers"]["referer"].asString(), "https://app.korvel.test:8443/index.html");
}

TEST_F(CorsProxyTest, RedirectGoesBackToTheBrowser)
{
    Answer a = Drive(Proxy(), Request(peer_.Url("/moved")));
    EXPECT_EQ(a.redirect, "/image");
    EXPECT_EQ(a.response->GetStatus(), 0) << "the page's response stays untouched";

    Answer none = Drive(Proxy(), Request(peer_.Url("/moved-nowhere")));
    ASSERT_TRUE(none.response);
    EXPECT_EQ(none.redirect, "");
    EXPECT_EQ(none.response->GetStatus(), 0);
    CefResponse::HeaderMap headers;
    none.response->GetHeaderMap(headers);
    EXPECT_TRUE(headers.empty());
}

TEST_F(CorsProxyTest, OctetStreamRequestsKeepTheirOwnFlags)
{
    // Not stopped on the redirect: the request follows it itself.
    CefRefPtr<CefRequest> request = Request(peer_.Url("/moved"), "GET", {{"Content-Type", "application/octet-stream"}});
    Answer a = Drive(Proxy(), request);
    EXPECT_EQ(a.redirect, "");
    ASSERT_TRUE(a.response);
    EXPECT_EQ(a.response->GetStatus(), 200);
    EXPECT_EQ(a.body.size(), 1024u);
}

TEST_F(CorsProxyTest, EmptyAnswerAndRefusingUpstream)
{
    Answer empty = Drive(Proxy(), Request(peer_.Url("/empty")));
    ASSERT_TRUE(empty.response);
    EXPECT_EQ(empty.response->GetStatus(), 204);
    EXPECT_EQ(empty.body, "");
    EXPECT_EQ(empty.reads, 1) << "the first read ends the response";
    EXPECT_EQ(Header(empty.response, "access-control-allow-origin"), "https://app.korvel.test:8443");

    Answer refused = Drive(Proxy(), Request(peer_.Url("/refused")));
    ASSERT_TRUE(refused.response);
    EXPECT_EQ(refused.response->GetStatus(), 403);
    EXPECT_EQ(refused.body, "no entry");

    // Nobody listens: the page's response carries the error.
    const kvtest::RefusingPort refusing;
    const std::string closed = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x";
    Answer gone = Drive(Proxy(), Request(closed));
    ASSERT_TRUE(gone.response);
    EXPECT_EQ(gone.response->GetError(), ERR_CONNECTION_REFUSED);
}

TEST_F(CorsProxyTest, SlowChunksWithASlowReaderArriveOnceInOrder)
{
    std::string expected;
    for (int k = 0; k < 400; ++k) {
        char line[16];
        std::snprintf(line, sizeof line, "%05d\n", k);
        expected += line;
    }
    Answer a = Drive(Proxy(), Request(peer_.Url("/slow?lines=400")), 7, 1);
    ASSERT_TRUE(a.response);
    EXPECT_EQ(a.response->GetStatus(), 200);
    EXPECT_EQ(a.body, expected);
}

TEST_F(CorsProxyTest, LargeBodyEqualsCurlsDirectFetch)
{
    const std::string url = peer_.Url("/big?bytes=" + std::to_string(24 * 1024 * 1024 + 17));
    Answer a = Drive(Proxy(), Request(url));
    ASSERT_TRUE(a.response);
    const std::string path = root_ / "proxied.bin";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(a.body.data(), 1, a.body.size(), f);
        std::fclose(f);
    }
    const std::string direct = Shell("curl -s '" + url + "' | sha256sum | cut -d' ' -f1");
    const std::string ours = Shell("sha256sum '" + path + "' | cut -d' ' -f1");
    EXPECT_EQ(a.body.size(), 24u * 1024 * 1024 + 17);
    EXPECT_EQ(ours, direct);
    EXPECT_EQ(direct.size(), 65u);
}

// The peer's body bytes: (i * 7 + 3) % 251, its 64 KiB block repeated.
std::string PeerBytes(size_t size, size_t period)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(((i % period) * 7 + 3) % 251);
    return out;
}

TEST_F(CorsProxyTest, BodyReachesThePageAsItArrives)
{
    // The first 9 bytes of a Content-Length body are read before the rest is sent.
    Answer a = Drive(Proxy(), Request(peer_.Url("/paused?first=9&total=300000&pause=1500")));
    ASSERT_TRUE(a.response);
    EXPECT_EQ(a.response->GetStatus(), 200);
    EXPECT_TRUE(a.body == PeerBytes(300000, 300000));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(a.lastData - a.firstData).count(), 1000);
}

TEST_F(CorsProxyTest, ReadsOfAnySizeGetTheBodyWhole)
{
    // Reads smaller than one received piece and larger than several, and a
    // page that pauses between reads longer than the request waits for it.
    const size_t size = 3 * 1024 * 1024 + 17;
    const std::string expected = PeerBytes(size, 65536);
    const struct
    {
        int readSize, pauseMs;
    } cases[] = {{1000, 0}, {600000, 0}, {400000, 250}};
    for (const auto& c : cases) {
        Answer a = Drive(Proxy(), Request(peer_.Url("/big?bytes=" + std::to_string(size))), c.readSize, c.pauseMs);
        ASSERT_TRUE(a.response);
        EXPECT_EQ(a.body.size(), size) << c.readSize;
        EXPECT_TRUE(a.body == expected) << c.readSize;
    }
}

TEST_F(CorsProxyTest, CancelEndsTheForwardedRequest)
{
    // Small chunks, and a large body whose first piece waits for a read.
    for (const char* path : {"/slow?lines=5000", "/big?bytes=104857600"}) {
        CefRefPtr<CorsProxyResourceHandler> proxy = Proxy();
        CefRefPtr<Waiter> waiter = new Waiter();
        ASSERT_TRUE(proxy->ProcessRequest(Request(peer_.Url(path)), waiter.get()));
        ASSERT_TRUE(waiter->Wait());
        proxy->Cancel();
        // Reads end: what was buffered, then the end of data once the request stopped.
        std::string buffer(65536, '\0');
        int got = 0;
        size_t total = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool ended = false;
        while (std::chrono::steady_clock::now() < until) {
            if (!proxy->ReadResponse(buffer.data(), 65536, got, waiter.get())) {
                ended = true;
                break;
            }
            total += static_cast<size_t>(got);
            if (got == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(ended) << path;
        EXPECT_LT(total, 104857600u) << path;
    }
}

TEST_F(CorsProxyTest, RoutingGivesTheProxyToRegisteredHostsOnly)
{
    auto message = CefProcessMessage::Create("enable_cors");
    message->GetArgumentList()->SetString(0, "https://app.korvel.test:8443");
    message->GetArgumentList()->SetString(1, peer_.Url("/"));
    handler_->GetPageCommands().OnProcessMessageReceived(browser_.get(), main_, PID_RENDERER, message);
    ASSERT_TRUE(handler_->GetPageCommands().IsCorsHost(CefString(peer_.Host()).ToString16()));

    const struct
    {
        std::string url;
        cef_resource_type_t type;
        std::string token;
        bool proxied;
    } cases[] = {
        {peer_.Url("/image"), RT_IMAGE, "", true},
        {peer_.Url("/echo"), RT_XHR, "", true},
        {peer_.Url("/echo?x"), RT_SUB_RESOURCE, "", true},
        {peer_.Url("/echo"), RT_SCRIPT, "", false},
        {peer_.Url("/echo"), RT_SUB_FRAME, "", false},
        {peer_.Url("/echo"), RT_XHR, "tok", false},
        {peer_.Url("/echo"), RT_XHR, "", true},
        {"http://127.0.0.2:9/echo", RT_XHR, "", false},
        {"nohost", RT_XHR, "", false},
    };
    for (const auto& c : cases) {
        CefRequest::HeaderMap headers;
        if (!c.token.empty())
            headers.emplace("X-Korvel-Access-Token", c.token);
        CefRefPtr<CefRequest> request = Request(c.url, "GET", headers);
        request->SetResourceType(c.type);
        CefRefPtr<CefResourceHandler> got = handler_->GetResourceHandler(browser_.get(), main_, request);
        EXPECT_EQ(dynamic_cast<CorsProxyResourceHandler*>(got.get()) != nullptr, c.proxied)
            << c.url << " type " << c.type;
    }
}

} // namespace
