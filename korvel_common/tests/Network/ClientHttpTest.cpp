// The HTTP client against a real python3 HTTP server on loopback.
#include "ClientTestSupport.h"

#include "Foundation/MKVProgressListener.h"
#include "Network/CookiesManager.h"
#include "Network/HTTPConnector.h"
#include "Network/MultipartBody.h"
#include "Network/Socket.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <csignal>

#include <string>
#include <vector>

using clienttest::ClientTest;
using clienttest::HttpPeer;

namespace {

// Each call has its own connector, which is gone when the body is returned. The keep-alive test
// counts on that: two calls can then share a connection only through the pool.
std::string Body(const std::string& url)
{
    HTTPConnector connector(URI(url), nullptr);
    return connector.GetReceivedBody();
}

// A folder that cannot be opened gives the same empty list as an empty one. The order is whatever
// readdir gives, so callers look at the number of names only.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Refuses at the given report itself: with 2 the first answer is true, since 2 drops to 1, and the
// second is false, since 1 drops to 0.
class StopAfter : public MKVProgressListener
{
public:
    explicit StopAfter(int calls) : left_(calls) {}
    bool SetProgressValue(double value, double maximum, double) override
    {
        last = value;
        total = maximum;
        return --left_ > 0;
    }
    double GetCurrentProgressPercentage() override { return total > 0 ? 100 * last / total : 0; }
    double last = 0;
    double total = 0;

private:
    int left_;
};

} // namespace

TEST_F(ClientTest, ComposesTheRequestText)
{
    // The cookie goes into the manager that connectors share, under host and port, and must show
    // up in the text of a connector made later.
    HTTPConnector::GetGlobalCookiesManager().SetCookie("server:8080", "sid=abc");
    HTTPConnector connector(URI("http://server:8080/a/b?x=1"), nullptr);
    std::string text = connector.AssembleDataRequest("server:8080", "/a/b?x=1");
    // Searching backwards from position 0 can match only at the very start, so the request line
    // and Host have to come first and in this order.
    EXPECT_EQ(text.rfind("GET /a/b?x=1 HTTP/1.1\r\nHost: server:8080\r\n", 0), 0u) << text;
    for (const char* line :
         {"User-Agent: KorvelConnector1.2\r\n", "Connection: keep-alive\r\n", "Accept: text/html;q=0.9,*/*;q=0.8\r\n",
          "Upgrade-Insecure-Requests: 1\r\n", "Content-Length: 0\r\n", "Cookie: sid=abc\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

TEST_F(ClientTest, ComposingRules)
{
    HTTPConnector connector(URI("http://127.0.0.1:1/"), nullptr);
    EXPECT_FALSE(connector.SetRequestMethod(std::string("get")));
    EXPECT_EQ(connector.GetMethod(), "GET");
    EXPECT_TRUE(connector.SetRequestMethod(std::wstring(L"PATCH")));
    EXPECT_EQ(connector.GetMethod(), "PATCH");
    // Positive timeouts below 5000 are raised to it and larger ones kept; zero and negative values
    // become 0. So 4999 gives 5000, 5001 stays, -5 gives 0.
    struct
    {
        int in, out;
    } timeouts[] = {{1, 5000}, {-5, 0}, {0, 0}, {4999, 5000}, {5001, 5001}};
    for (auto t : timeouts) {
        connector.SetRequestTimeoutMs(t.in);
        EXPECT_EQ(connector.GetRequestTimeoutMs(), t.out) << t.in;
    }
    EXPECT_THROW(connector.AddStringData(L"x", "UTF-8"), KVException);
    connector.AddStringData(L"x", "utf8");
    MultipartBody form;
    form.AddPart(L"a", L"b");
    // The connector already holds string data, and a multipart body cannot be put on top of it.
    EXPECT_THROW(connector.AddMultipartData(form), KVIOException);
}

// The closing delimiter of a multipart body goes out once, also when the
// request is sent again after redirects.
TEST_F(ClientTest, MultipartBodyEndsOnceAcrossRedirects)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    HTTPConnector connector(URI(peer.url("/redirect/2")), nullptr);
    MultipartBody form;
    HTTPHeaders partHeaders;
    partHeaders.AddHeader("Content-Type", "text/plain");
    form.AddPart(L"file", partHeaders, std::string("content"));
    connector.AddMultipartData(form);
    std::string boundary;
    ASSERT_TRUE(connector.GetRequestHeaders().GetHeaderPart("Content-Type", "boundary", boundary));
    ASSERT_EQ(connector.GetResponseCode(), 200);
    std::string body = connector.GetReceivedBody();
    // Only the closing delimiter has dashes on both sides, so the ones between parts are not
    // counted.
    const std::string closing = "--" + boundary + "--";
    size_t first = body.find(closing);
    ASSERT_NE(first, std::string::npos) << body;
    EXPECT_EQ(body.find(closing, first + 1), std::string::npos) << body;
}

TEST_F(ClientTest, RedirectLimits)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    // 29 redirects are still followed and the 30th is refused.
    EXPECT_EQ(Body(peer.url("/redirect/29")), "arrived:");
    try {
        Body(peer.url("/redirect/30"));
        ADD_FAILURE() << "30 redirects followed";
    } catch (const KVIOException& e) {
        EXPECT_STREQ(e.what(), "Too many redirects");
    }

    HTTPConnector two(URI(peer.url("/redirect/2")), nullptr);
    // Turning this off lowers the limit, it does not stop all redirects: two are still followed
    // and a third throws.
    two.SetFollowRedirects(false);
    EXPECT_EQ(two.GetResponseCode(), 200);
    HTTPConnector three(URI(peer.url("/redirect/3")), nullptr);
    three.SetFollowRedirects(false);
    EXPECT_THROW(three.GetResponseCode(), KVIOException);
    // The setting can no longer be changed once the request has been made, even though it failed.
    EXPECT_THROW(three.SetFollowRedirects(true), KVIOException);
}

TEST_F(ClientTest, RedirectTargets)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    // Among these cases a 302 to an absolute path or a full address is followed. A relative name,
    // a 303 and a 307 are not: the caller gets that answer itself, with its status and body, and
    // the redirected address stays empty.
    struct Case
    {
        std::string query;
        int status;
        std::string body;
        std::string endsAt; // where the answer came from when a redirect was followed
    } cases[] = {
        {"/loc?to=/redirect/0", 200, "arrived:", peer.url("/redirect/0")},
        {"/loc?to=page.html", 302, "see elsewhere", ""},
        {"/loc?status=303&to=/redirect/0", 303, "see elsewhere", ""},
        {"/loc?status=307&to=/redirect/0", 307, "see elsewhere", ""},
        {"/loc?to=http://127.0.0.1:" + std::to_string(peer.port()) + "/redirect/0", 200,
         "arrived:", peer.url("/redirect/0")},
        {"/loc?to=http://localhost:" + std::to_string(peer.port()) + "/redirect/0", 200,
         "arrived:", "http://localhost:" + std::to_string(peer.port()) + "/redirect/0"},
    };
    for (const Case& c : cases) {
        HTTPConnector connector(URI(peer.url(c.query)), nullptr);
        EXPECT_EQ(connector.GetResponseCode(), c.status) << c.query;
        EXPECT_EQ(connector.GetReceivedBody(), c.body) << c.query;
        EXPECT_EQ(connector.GetRedirectedAddress(), c.endsAt) << c.query;
    }
}

// Credentials and cookies the caller set stay with the first origin.
TEST_F(ClientTest, RedirectToAnotherOriginDropsCredentials)
{
    HttpPeer first;
    // Two servers running at once on one host differ in their port, and that alone makes the
    // second another origin.
    HttpPeer second;
    ASSERT_TRUE(first.ready() && second.ready());
    const std::string sameOrigin = first.url("/loc?to=/echo");
    const std::string otherOrigin = first.url("/loc?to=" + second.url("/echo"));
    for (const std::string& url : {sameOrigin, otherOrigin}) {
        HTTPConnector connector(URI(url), nullptr);
        connector.AddHeader("Authorization", "Basic c2VjcmV0");
        connector.AddHeader("Cookie", "session=secret");
        ASSERT_EQ(connector.GetResponseCode(), 200);
        std::string echoed = connector.GetReceivedBody();
        // Both directions count: the headers must survive a redirect within the origin and be gone
        // after one that leaves it.
        bool kept = url == sameOrigin;
        EXPECT_EQ(echoed.find("Authorization: Basic c2VjcmV0") != std::string::npos, kept) << echoed;
        EXPECT_EQ(echoed.find("session=secret") != std::string::npos, kept) << echoed;
    }
}

TEST_F(ClientTest, CookiesTravelBetweenRequests)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    // Unescaped, c1 is "sid=42; Path=/" and c4 is "gone=1; Max-Age=0". The next request comes from
    // a new connector, so it can send only what was stored outside this one.
    HTTPConnector set(URI(peer.url("/setcookie?c1=sid%3D42%3B%20Path%3D%2F&c2=pref%3Ddark%3B%20Max-Age%3D3600"
                                   "&c3=tls%3D1%3B%20Secure&c4=gone%3D1%3B%20Max-Age%3D0")),
                      nullptr);
    ASSERT_EQ(set.GetResponseCode(), 200);
    std::string echoed = Body(peer.url("/echo"));
    EXPECT_NE(echoed.find("sid=42"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("pref=dark"), std::string::npos) << echoed;
    EXPECT_EQ(echoed.find("tls=1"), std::string::npos) << "a secure cookie over plain HTTP:\n" << echoed;
    EXPECT_EQ(echoed.find("gone=1"), std::string::npos) << "an expired cookie:\n" << echoed;
}

TEST_F(ClientTest, ChunkedAndSlowAnswers)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    EXPECT_EQ(Body(peer.url("/chunked")), "first,second,third");
    std::string slow = Body(peer.url("/slow"));
    EXPECT_EQ(slow.size(), 100u);
    EXPECT_EQ(slow.substr(0, 10), "0123456789");
}

TEST_F(ClientTest, TruncatedAnswerFails)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    EXPECT_THROW(Body(peer.url("/truncated")), KVIOException);

    kvtest::TempDir folder;
    EXPECT_THROW(HTTPConnector::DownloadUrl(CUtils::StringUTF8ToWstring(peer.url("/truncated/file.bin")),
                                            CUtils::StringUTF8ToWstring(folder.path()), nullptr),
                 KVIOException);
    EXPECT_TRUE(FilesIn(folder.path()).empty()) << "a partial download was left behind";
}

TEST_F(ClientTest, SilentServerTimesOut)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    HTTPConnector connector(URI(peer.url("/silent?seconds=30")), nullptr);
    // 5000 is the smallest limit that is kept, since lower positive ones are raised to it. It ends
    // well before the 30 seconds of silence.
    connector.SetRequestTimeoutMs(5000);
    EXPECT_THROW(connector.GetResponseCode(), KVIOException);
}

TEST_F(ClientTest, KeepAliveReusesTheConnection)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    std::string first = Body(peer.url("/keepalive"));
    std::string second = Body(peer.url("/keepalive"));
    // The peer's answer differs per connection, so equal bodies mean that one connection served
    // both calls.
    EXPECT_EQ(first, second) << "a new connection for a pooled address";
    // The local part is part of the pool key.
    std::string other = Body(peer.url("/keepalive?timeout=5"));
    (void)other;

    // A pooled connection the server closed is not used again.
    std::string before = Body(peer.url("/closeafter"));
    std::string after = Body(peer.url("/closeafter"));
    EXPECT_NE(before, after);
}

// A connection lost before the answer's head is tried again on a new one,
// but only for a request that may safely be sent twice.
TEST_F(ClientTest, LostConnectionRepeatsOnlySafeRequests)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    // The body is the number of attempts for this key: the first was dropped and the repeated GET
    // got the answer.
    EXPECT_EQ(Body(peer.url("/dropfirst?key=get")), "2");

    for (const char* method : {"POST", "PATCH"}) {
        const std::string key = std::string("once-") + method;
        HTTPConnector connector(URI(peer.url("/dropfirst?key=" + key)), nullptr);
        ASSERT_TRUE(connector.SetRequestMethod(std::string(method)));
        connector.AddStringData("order=1");
        try {
            connector.GetResponseCode();
            ADD_FAILURE() << method << " was sent again on its own";
        } catch (const KVIOException& e) {
            EXPECT_EQ(e.GetErrorCode(), static_cast<int>(0xFB537901u)) << method;
        }
        // The peer is asked too, as the exception alone would not show whether the data went out
        // twice.
        EXPECT_EQ(Body(peer.url("/attempts?key=" + key)), "1") << method;
    }
}

TEST_F(ClientTest, AnswerWithConnectionCloseIsNotPooled)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    // A factory of its own starts with an empty pool, so the counts below come from this test
    // alone. It is declared before the connectors that use it and outlives them.
    DefaultSocketFactory factory;
    factory.GetProxy().SetProxyMode(Proxy::Direct);
    {
        HTTPConnector connector(URI(peer.url("/status?code=200")), nullptr);
        connector.SetSocketFactory(factory);
        connector.AddHeader("Connection", "close");
        EXPECT_EQ(connector.GetReceivedBody(), "status body");
    }
    EXPECT_EQ(factory.GetPoolSize(), 0u);
    {
        HTTPConnector connector(URI(peer.url("/keepalive")), nullptr);
        connector.SetSocketFactory(factory);
        connector.GetReceivedBody();
    }
    EXPECT_EQ(factory.GetIdleCount(), 1u);
}

// Idle connections beyond the limit are closed, the oldest first.
TEST_F(ClientTest, IdleConnectionsAreBounded)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    DefaultSocketFactory factory;
    factory.GetProxy().SetProxyMode(Proxy::Direct);
    factory.SetMaxIdleConnections(1);
    Network::Socket* older = factory.CreateSocket(peer.url("/a"), nullptr, nullptr);
    Network::Socket* newer = factory.CreateSocket(peer.url("/b"), nullptr, nullptr);
    ASSERT_NE(older, newer);
    // Neither socket has been released yet, and the pool size is already 2: it counts those in use
    // as well as idle ones.
    EXPECT_EQ(factory.GetPoolSize(), 2u);
    // 30 keeps a released socket as idle, 0 further down drops it. The older one is released
    // first, so the second release exceeds the limit of 1 and closes it.
    factory.ReleaseSocket(older, 30);
    factory.ReleaseSocket(newer, 30);
    EXPECT_EQ(factory.GetPoolSize(), 1u);
    EXPECT_EQ(factory.GetIdleCount(), 1u);

    // The kept one is the newer: asking for /b again reuses it, /a is new.
    Network::Socket* again = factory.CreateSocket(peer.url("/b"), nullptr, nullptr);
    EXPECT_EQ(factory.GetPoolSize(), 1u);
    Network::Socket* fresh = factory.CreateSocket(peer.url("/a"), nullptr, nullptr);
    EXPECT_EQ(factory.GetPoolSize(), 2u);
    factory.ReleaseSocket(again, 0);
    factory.ReleaseSocket(fresh, 0);
    EXPECT_EQ(factory.GetPoolSize(), 0u);
}

TEST_F(ClientTest, DownloadNames)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    // The first case is escaped twice: %25C3%25AF in the query becomes %C3%AF in the header, which
    // is the UTF-8 form of the character EF.
    const std::wstring naive = std::wstring(L"na") + wchar_t(0xEF) + L"ve.txt";
    // Folders in a suggested name are dropped, with either kind of slash, so ..\..\win.txt is
    // stored as win.txt. Without a suggestion the last part of the path can be the name, and abcd
    // passes with no extension because it has no more than four characters.
    struct Case
    {
        std::string path;
        std::wstring expected; // empty: a random name with the extension below
        std::wstring extension;
    } cases[] = {
        {"/download?cd=attachment%3B%20filename*%3DUTF-8%27%27na%25C3%25AFve.txt", naive, L""},
        {"/download?cd=attachment%3B%20filename%3D%22..%2F..%2Fescape.txt%22", L"escape.txt", L""},
        {"/download?cd=attachment%3B%20filename%3D%22..%5C..%5Cwin.txt%22", L"win.txt", L""},
        {"/zip", L"", L".zip"},
        {"/download/report.pdf", L"report.pdf", L""},
        {"/download/abcd", L"abcd", L""},
        {"/download/page.html", L"page.html", L""},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that the count of one file below also shows that no
        // temporary file was left.
        kvtest::TempDir folder;
        std::wstring path = HTTPConnector::DownloadUrl(CUtils::StringUTF8ToWstring(peer.url(c.path)),
                                                       CUtils::StringUTF8ToWstring(folder.path()), nullptr);
        std::wstring name = CUtils::GetFileNameFromPath(path);
        EXPECT_EQ(CUtils::GetBasePath(path) + L"", CUtils::StringUTF8ToWstring(folder.path()) + L"/")
            << CUtils::WstringToStringUTF8(path);
        if (!c.expected.empty()) {
            EXPECT_EQ(name, c.expected) << c.path;
        } else {
            // A random name has 16 characters before the extension, so .zip makes 20.
            EXPECT_EQ(name.size(), 16 + c.extension.size()) << c.path;
            EXPECT_EQ(name.substr(16), c.extension) << c.path;
        }
        EXPECT_EQ(FilesIn(folder.path()).size(), 1u) << c.path;
    }

    kvtest::TempDir folder;
    // Names the format cannot be told from: no extension and more than four
    // characters, or an extension longer than four.
    for (const char* unknown : {"/download/noextension", "/download/abcde", "/download/archive.tar_gz"}) {
        try {
            HTTPConnector::DownloadUrl(CUtils::StringUTF8ToWstring(peer.url(unknown)),
                                       CUtils::StringUTF8ToWstring(folder.path()), nullptr);
            ADD_FAILURE() << unknown << " was stored";
        } catch (const KVException& e) {
            EXPECT_EQ(e.GetErrorCode(), 11) << unknown;
            EXPECT_STREQ(e.what(), "Unable to recognize file format for download") << unknown;
        }
    }
    EXPECT_TRUE(FilesIn(folder.path()).empty());
    try {
        // The .zip ending is a known format, so this fails on the status and not on the name. The
        // status becomes the error code.
        HTTPConnector::DownloadUrl(CUtils::StringUTF8ToWstring(peer.url("/nothing.zip")),
                                   CUtils::StringUTF8ToWstring(folder.path()), nullptr);
        ADD_FAILURE() << "a 404 was stored";
    } catch (const Network::KVHTTPException& e) {
        EXPECT_EQ(e.GetErrorCode(), 404);
        EXPECT_STREQ(e.what(), "Failed to download requested file");
    }
}

TEST_F(ClientTest, DownloadKeepsExistingFilesAndStopsOnRequest)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    kvtest::TempDir folder;
    const std::wstring target = CUtils::StringUTF8ToWstring(folder.path());
    // Takes the name the download would get. The download has to pick another, so its content is
    // read through the returned path.
    kvtest::WriteFile(folder / "data.bin", "mine");
    std::wstring path =
        HTTPConnector::DownloadUrl(CUtils::StringUTF8ToWstring(peer.url("/big/data.bin?size=300000")), target, nullptr);
    EXPECT_EQ(kvtest::ReadFile(folder / "data.bin"), "mine");
    EXPECT_EQ(kvtest::ReadFile(CUtils::WstringToStringUTF8(path)).size(), 300000u);

    // Lets the first report pass and stops at the second; a stop is reported as error 500.
    StopAfter listener(2);
    try {
        HTTPConnector::DownloadUrl(CUtils::StringUTF8ToWstring(peer.url("/big/stop.bin?size=1000000")), target,
                                   &listener);
        ADD_FAILURE() << "the download did not stop";
    } catch (const Network::KVHTTPException& e) {
        EXPECT_EQ(e.GetErrorCode(), 500);
    }
    EXPECT_EQ(listener.total, 1000000.0);
    // The user stopped it: the partial file stays.
    EXPECT_TRUE(kvtest::FileExists(folder / "stop.bin"));
}

// A write the file system refuses part-way (here a file size limit, as a
// full disk would) fails the download and leaves no partial file.
TEST_F(ClientTest, RefusedWriteFailsTheDownload)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    kvtest::TempDir folder;
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error instead, so this has to come before the limit is set.
    void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays, which lets the process raise the soft
    // limit again afterwards without privileges.
    rlimit limited = previous;
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is only noted here and checked after the limit is restored, since the limit holds
    // for all files the process writes, and a failed ASSERT would return without restoring it.
    bool threw = false;
    try {
        HTTPConnector::DownloadUrl(CUtils::StringUTF8ToWstring(peer.url("/big/large.bin?size=400000")),
                                   CUtils::StringUTF8ToWstring(folder.path()), nullptr);
    } catch (const KVException&) {
        threw = true;
    }
    // The limit goes first; with the handler back earlier, a large write in between could end the
    // process.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(threw);
    EXPECT_TRUE(FilesIn(folder.path()).empty());
}

TEST_F(ClientTest, ChunkedUpload)
{
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    HTTPConnector connector(URI(peer.url("/echo")), nullptr);
    connector.SetRequestMethod(std::string("POST"));
    // Text added before the stream is opened goes out ahead of what the stream writes.
    connector.AddStringData("head-");
    OutputStream& out = connector.GetOutputStream();
    out.WriteString("middle-");
    out.WriteString("tail");
    // While the stream is open the body is not finished, so asking for the answer throws. The
    // connector survives this and answers after Close.
    EXPECT_THROW(connector.GetResponseCode(), KVIOException);
    out.Close();
    EXPECT_EQ(connector.GetResponseCode(), 200);
    std::string echoed = connector.GetReceivedBody();
    EXPECT_NE(echoed.find("head-middle-tail"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("Transfer-Encoding: chunked"), std::string::npos) << echoed;
}

TEST_F(ClientTest, IPv6Loopback)
{
    HttpPeer peer(true);
    if (!peer.ready())
        GTEST_SKIP() << "no IPv6 loopback";
    // The brackets separate the colons of the address from the one before the port.
    HTTPConnector connector(URI("http://[::1]:" + std::to_string(peer.port()) + "/status?code=201"), nullptr);
    EXPECT_EQ(connector.GetResponseCode(), 201);
}

TEST_F(ClientTest, UnknownProtocolNeedsAPort)
{
    DefaultSocketFactory factory;
    factory.GetProxy().SetProxyMode(Proxy::Direct);
    try {
        // The factory has no default port for ftp. With a port given, as below, the same address
        // gets a plain connection.
        factory.CreateSocket("ftp://127.0.0.1/x", nullptr, nullptr);
        ADD_FAILURE();
    } catch (const KVException& e) {
        EXPECT_STREQ(e.what(), "Unknown protocol: 'ftp'. And no port specified");
    }
    HttpPeer peer;
    ASSERT_TRUE(peer.ready());
    Network::Socket* socket = factory.CreateSocket("ftp://127.0.0.1/x", peer.port(), nullptr, nullptr);
    ASSERT_NE(socket, nullptr);
    EXPECT_TRUE(socket->IsConnected());
    EXPECT_FALSE(socket->IsSecure());
    factory.ReleaseSocket(socket, 0);
    EXPECT_EQ(factory.GetPoolSize(), 0u);
}
