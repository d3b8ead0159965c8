// The engine's loads along the request context's "proxy" preference, with
// tinyproxy on loopback as the proxy, and Basic challenges on URL requests
// and on the CORS proxy against the python3 peer's protected pages.
#include "BrowserTestSupport.h"
#include "harness/EngineHarness.h"

#include "browser/CefURLRequest.h"
#include "glasview/BrowserHandler.h"
#include "glasview/CorsProxyResourceHandler.h"

#include "Foundation/Config.h"
#include "Network/Base64.h"
#include "Network/CookiesManager.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

bool PortAnswers(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return up;
}

// tinyproxy in the foreground on a free port, logging every request.
class Tinyproxy
{
public:
    Tinyproxy(const std::string& folder, const std::string& basicAuth = "")
    {
        log_ = folder + "/tinyproxy.log";
        for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
            port_ = kvtest::FreePort();
            const std::string config = folder + "/tinyproxy.conf";
            kvtest::WriteFile(log_, "");
            kvtest::WriteFile(config, "Port " + std::to_string(port_) +
                                          "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\nLogFile \"" +
                                          log_ + "\"\n" + (basicAuth.empty() ? "" : "BasicAuth " + basicAuth + "\n"));
            std::vector<std::string> argv = {"tinyproxy", "-d", "-c", config};
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            pid_t pid = -1;
            if (posix_spawnp(&pid, "tinyproxy", nullptr, nullptr, args.data(), environ) != 0)
                continue;
            bool up = false;
            for (int i = 0; i < 250 && !up; ++i) {
                if (waitpid(pid, nullptr, WNOHANG) == pid)
                    break;
                up = PortAnswers(port_) && waitpid(pid, nullptr, WNOHANG) == 0;
                if (!up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (up)
                pid_ = pid;
            else
                kvtest::KillChild(pid);
        }
    }
    ~Tinyproxy()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The tunnels tinyproxy opened to that port.
    int TunnelsTo(int port) const
    {
        const std::string text = kvtest::ReadFile(log_);
        const std::string needle = "CONNECT 127.0.0.1:" + std::to_string(port) + " ";
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }
    std::string Log() const { return kvtest::ReadFile(log_); }

private:
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A URL-request client that collects the answer and answers challenges
// through a function of the test.
class Collector : public CefURLRequestClient
{
public:
    using Challenge =
        std::function<bool(bool, const std::string&, int, const std::string&, CefRefPtr<CefAuthCallback>)>;
    explicit Collector(Challenge challenge = nullptr) : challenge_(std::move(challenge)) {}

    void OnRequestComplete(CefRefPtr<CefURLRequest>) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    void OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        body_.append(static_cast<const char*>(data), length);
    }
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                            const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            asked_.push_back((isProxy ? "proxy " : "server ") + host.ToString() + ":" + std::to_string(port) + " " +
                             realm.ToString() + " " + scheme.ToString());
        }
        return challenge_ && challenge_(isProxy, host.ToString(), port, realm.ToString(), callback);
    }
    bool Wait(int ms = 20000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
    }
    std::string body()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return body_;
    }
    std::vector<std::string> asked()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

private:
    Challenge challenge_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::string body_;
    std::vector<std::string> asked_;
    IMPLEMENT_REFCOUNTING(Collector);
};

CefRefPtr<CefRequestContext> ContextWith(const std::string& mode, const std::string& server = "")
{
    CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
    if (mode.empty())
        return context;
    CefRefPtr<CefDictionaryValue> setting = CefDictionaryValue::Create();
    setting->SetString("mode", mode);
    if (!server.empty())
        setting->SetString("server", server);
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetDictionary(setting);
    CefString error;
    context->SetPreference("proxy", value, error);
    return context;
}

struct Outcome
{
    cef_urlrequest_status_t status = UR_UNKNOWN;
    int error = 0;
    int code = 0;
    std::string body;
    std::vector<std::string> asked;
};

Outcome Load(const std::string& url, CefRefPtr<CefRequestContext> context, int flags = 0,
             Collector::Challenge challenge = nullptr)
{
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->Set(url, "GET", nullptr, {});
    request->SetFlags(flags);
    CefRefPtr<Collector> client = new Collector(std::move(challenge));
    CefRefPtr<CefURLRequest> made = CefURLRequest::Create(request, client.get(), context);
    Outcome o;
    EXPECT_TRUE(client->Wait()) << url;
    o.status = made->GetRequestStatus();
    o.error = made->GetRequestError();
    if (CefRefPtr<CefResponse> response = made->GetResponse())
        o.code = response->GetStatus();
    o.body = client->body();
    o.asked = client->asked();
    return o;
}

class ProxyPreference : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        if (!kvtest::HaveProgram("tinyproxy"))
            GTEST_SKIP() << "tinyproxy is not installed";
        kvtest::WriteFile(pages_ / "page.html", "<html><head><title>Page</title></head><body>page</body></html>");
        server_ = std::make_unique<kvtest::PeerServer>(pages_.path());
    }

    kvtest::TempDir pages_;
    kvtest::TempDir proxyFolder_;
    std::unique_ptr<kvtest::PeerServer> server_;
};

} // namespace

TEST_F(ProxyPreference, UrlRequestsGoThroughTheFixedServerOnlyWhenTheContextSaysSo)
{
    Tinyproxy proxy(proxyFolder_.path());
    ASSERT_TRUE(proxy.running());
    const int target = server_->port();

    // Stop-on-redirect requests take their connection along the same way.
    Outcome first =
        Load(server_->Url("/page.html"), ContextWith("fixed_servers", proxy.Address()), UR_FLAG_STOP_ON_REDIRECT);
    EXPECT_EQ(first.status, UR_SUCCESS);
    EXPECT_EQ(first.code, 200);
    EXPECT_NE(first.body.find("page"), std::string::npos);
    EXPECT_EQ(proxy.TunnelsTo(target), 1) << proxy.Log();

    const int before = proxy.TunnelsTo(target);
    for (const char* mode : {"direct", ""}) {
        Outcome direct = Load(server_->Url("/page.html"), ContextWith(mode));
        EXPECT_EQ(direct.code, 200) << mode;
        EXPECT_NE(direct.body.find("page"), std::string::npos) << mode;
    }
    EXPECT_EQ(Load(server_->Url("/page.html"), nullptr).code, 200);
    EXPECT_EQ(proxy.TunnelsTo(target), before) << "direct loads never reach the proxy";

    // The server text as the engine reads it: a proxy per scheme, one for all,
    // or none fitting the address (then direct).
    const std::string dead = "127.0.0.1:" + std::to_string(kvtest::FreePort());
    const struct
    {
        std::string server;
        bool proxied;
    } texts[] = {
        {"http://" + proxy.Address(), true},
        {"https=" + dead + ";http=" + proxy.Address(), true},
        {"ftp=" + dead + "; " + proxy.Address(), true},
        {"https=" + dead, false},
        {"http=direct://;" + dead, false},
    };
    for (const auto& t : texts) {
        const int was = proxy.TunnelsTo(target);
        Outcome o = Load(server_->Url("/page.html"), ContextWith("fixed_servers", t.server));
        EXPECT_EQ(o.code, 200) << t.server;
        EXPECT_EQ(proxy.TunnelsTo(target) > was, t.proxied) << t.server;
    }
}

TEST_F(ProxyPreference, AProxyThatIsNotThereFailsTheLoadInsteadOfGoingDirect)
{
    const std::string dead = "127.0.0.1:" + std::to_string(kvtest::FreePort());
    for (int flags : {0, static_cast<int>(UR_FLAG_STOP_ON_REDIRECT)}) {
        Outcome o = Load(server_->Url("/page.html"), ContextWith("fixed_servers", dead), flags);
        EXPECT_EQ(o.status, UR_FAILED) << flags;
        EXPECT_EQ(o.error, ERR_PROXY_CONNECTION_FAILED) << flags;
        EXPECT_EQ(o.body, "") << flags;
    }
    // A name only the proxy could resolve is not looked up here.
    Tinyproxy proxy(proxyFolder_.path());
    ASSERT_TRUE(proxy.running());
    Outcome unknown = Load("http://no-such-host.invalid/x", ContextWith("fixed_servers", proxy.Address()));
    EXPECT_NE(unknown.error, ERR_NAME_NOT_RESOLVED);
    EXPECT_NE(proxy.Log().find("no-such-host.invalid"), std::string::npos) << proxy.Log();
}

TEST_F(ProxyPreference, BasicChallengeOnAUrlRequestAsksTheClient)
{
    auto answerNow = [](bool, const std::string&, int, const std::string&, CefRefPtr<CefAuthCallback> callback) {
        callback->Continue("user", "pw");
        return true;
    };
    Outcome accepted = Load(server_->Url("/auth/x.html"), ContextWith("direct"), UR_FLAG_STOP_ON_REDIRECT, answerNow);
    EXPECT_EQ(accepted.status, UR_SUCCESS);
    EXPECT_EQ(accepted.code, 200);
    EXPECT_NE(accepted.body.find("secret"), std::string::npos);
    EXPECT_EQ(accepted.asked,
              (std::vector<std::string>{"server 127.0.0.1:" + std::to_string(server_->port()) + " Korvel basic"}));

    // Answered later from another thread, on the following kind of request.
    std::thread later;
    auto answerLater = [&later](bool, const std::string&, int, const std::string&,
                                CefRefPtr<CefAuthCallback> callback) {
        later = std::thread([callback] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            callback->Continue("user", "pw");
        });
        return true;
    };
    Outcome delayed = Load(server_->Url("/auth/y.html"), nullptr, 0, answerLater);
    if (later.joinable())
        later.join();
    EXPECT_EQ(delayed.code, 200);
    EXPECT_NE(delayed.body.find("secret"), std::string::npos);

    // Declined, cancelled, let go of, or wrong every time: the request ends
    // without the page.
    const struct
    {
        const char* name;
        Collector::Challenge challenge;
        cef_urlrequest_status_t status;
        size_t asks;
    } refusals[] = {
        {"declined",
         [](bool, const std::string&, int, const std::string&, CefRefPtr<CefAuthCallback>) { return false; },
         UR_CANCELED, 1},
        {"cancelled",
         [](bool, const std::string&, int, const std::string&, CefRefPtr<CefAuthCallback> callback) {
             callback->Cancel();
             return true;
         },
         UR_CANCELED, 1},
        {"let go", [](bool, const std::string&, int, const std::string&, CefRefPtr<CefAuthCallback>) { return true; },
         UR_CANCELED, 1},
        {"wrong",
         [](bool, const std::string&, int, const std::string&, CefRefPtr<CefAuthCallback> callback) {
             callback->Continue("user", "nope");
             return true;
         },
         UR_SUCCESS, 3},
    };
    for (const auto& r : refusals) {
        Outcome o = Load(server_->Url("/auth/z.html"), nullptr, 0, r.challenge);
        EXPECT_EQ(o.status, r.status) << r.name;
        EXPECT_EQ(o.code, 401) << r.name;
        EXPECT_EQ(o.body.find("secret"), std::string::npos) << r.name;
        EXPECT_EQ(o.asked.size(), r.asks) << r.name;
        if (r.status == UR_CANCELED) {
            EXPECT_EQ(o.error, ERR_ABORTED) << r.name;
        }
    }
}

TEST_F(ProxyPreference, TheProxysOwnChallengeIsAskedAsAProxyChallenge)
{
    Tinyproxy proxy(proxyFolder_.path(), "puser psecret");
    ASSERT_TRUE(proxy.running());
    auto answer = [](bool isProxy, const std::string&, int, const std::string&, CefRefPtr<CefAuthCallback> callback) {
        if (!isProxy)
            return false;
        callback->Continue("puser", "psecret");
        return true;
    };
    Outcome o = Load(server_->Url("/page.html"), ContextWith("fixed_servers", proxy.Address()), 0, answer);
    EXPECT_EQ(o.code, 200);
    EXPECT_NE(o.body.find("page"), std::string::npos);
    ASSERT_EQ(o.asked.size(), 1u);
    EXPECT_EQ(o.asked[0], "proxy 127.0.0.1:" + std::to_string(proxy.port()) + " Tinyproxy basic");
    EXPECT_GE(proxy.TunnelsTo(server_->port()), 1) << proxy.Log();

    // The proxy's credentials are kept for its later tunnels, as the engine keeps them.
    Outcome again =
        Load(server_->Url("/page.html?again"), ContextWith("fixed_servers", "http://" + proxy.Address()), 0, answer);
    EXPECT_EQ(again.code, 200);
    EXPECT_TRUE(again.asked.empty());

    kvtest::TempDir otherFolder;
    Tinyproxy other(otherFolder.path(), "puser psecret");
    ASSERT_TRUE(other.running());
    Outcome refused =
        Load(server_->Url("/page.html"), ContextWith("fixed_servers", other.Address()), 0,
             [](bool, const std::string&, int, const std::string&, CefRefPtr<CefAuthCallback>) { return false; });
    EXPECT_EQ(refused.status, UR_CANCELED);
    EXPECT_EQ(refused.error, ERR_ABORTED);
    EXPECT_EQ(refused.body, "");
    EXPECT_EQ(refused.asked.size(), 1u);
}

// The running engine with the library's handler: navigations and the CORS
// proxy's forwarded requests follow the listener's proxy, and challenges go
// to the listener.
class EngineProxy : public ProxyPreference
{
protected:
    void SetUp() override
    {
        ProxyPreference::SetUp();
        if (IsSkipped())
            return;
        Config_Default::Initialize(std::wstring());
        kvos::win::ResetWindows();
        cefstand::ClearPageEvents();
        listener_.SetDefaultText("GetCachePath", CookiesManager::GetCookiesPath());
        listener_.SetDefaultText("GetStartUrl", server_->Url("/page.html"));
    }
    void TearDown() override
    {
        if (run_) {
            listener_.Control()->Close();
            EXPECT_TRUE(run_->Wait());
        }
        run_.reset();
        ProxyPreference::TearDown();
    }
    void Start()
    {
        run_ = std::make_unique<kvtest::BrowserRun>(listener_);
        ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("end", server_->Url("/page.html")), 15000));
    }
    void UseProxy(const std::string& address)
    {
        listener_.SetDefault("GetProxyForUrl", cefstand::ScriptedListener::Answer{true, 0, address, nullptr, {}});
    }
    // A CORS proxy for the main frame, made by the browser's own handler.
    CefRefPtr<CorsProxyResourceHandler> CorsProxy()
    {
        CefRefPtr<CorsProxyResourceHandler> made;
        cefstand::RunOnUiAndWait([&] {
            auto browsers = cefstand::OpenBrowsers();
            if (browsers.empty())
                return;
            CefRefPtr<CefClient> client = browsers.front()->GetHost()->GetClient();
            auto* handler = dynamic_cast<BrowserHandler*>(client.get());
            if (handler)
                made = new CorsProxyResourceHandler(handler, browsers.front()->GetMainFrame());
        });
        return made;
    }

    cefstand::ScriptedListener listener_;
    std::unique_ptr<kvtest::BrowserRun> run_;
};

namespace {

// The CORS proxy run as the engine runs a resource handler.
std::pair<CefRefPtr<CefResponse>, std::string> Drive(CefRefPtr<CorsProxyResourceHandler> proxy, const std::string& url)
{
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->Set(url, "GET", nullptr, {});
    request->SetResourceType(RT_XHR);
    CefRefPtr<engineharness::CallbackWait> wait = new engineharness::CallbackWait();
    CefRefPtr<CefResponse> response = CefResponse::Create();
    std::string body;
    if (!proxy->ProcessRequest(request, wait.get()) || !wait->Wait(std::chrono::seconds(20)))
        return {nullptr, body};
    int64_t length = 0;
    CefString redirect;
    proxy->GetResponseHeaders(response, length, redirect);
    std::string buffer(65536, '\0');
    for (;;) {
        int got = 0;
        if (!proxy->ReadResponse(buffer.data(), static_cast<int>(buffer.size()), got, wait.get()))
            break;
        if (got == 0) {
            if (!wait->Wait(std::chrono::seconds(20)))
                break;
            continue;
        }
        body.append(buffer.data(), static_cast<size_t>(got));
    }
    return {response, body};
}

} // namespace

TEST_F(EngineProxy, NavigationsFollowTheListenersProxyAndDirectStaysDirect)
{
    Tinyproxy proxy(proxyFolder_.path());
    ASSERT_TRUE(proxy.running());
    listener_.SetDefaultBool("GetProxyForUrl", false);
    Start();
    EXPECT_EQ(proxy.TunnelsTo(server_->port()), 0) << "no proxy: the start page came direct";

    UseProxy(proxy.Address());
    listener_.Control()->Navigate(CefString(server_->Url("/page.html?via")).ToString16(), std::string(),
                                  std::u16string());
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("end", server_->Url("/page.html?via")), 15000));
    EXPECT_GE(proxy.TunnelsTo(server_->port()), 1) << proxy.Log();

    // The CORS proxy's forwarded request runs in the browser's request context.
    const int was = proxy.TunnelsTo(server_->port());
    CefRefPtr<CorsProxyResourceHandler> cors = CorsProxy();
    ASSERT_TRUE(cors);
    auto [response, body] = Drive(cors, server_->Url("/page.html?cors"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetStatus(), 200);
    EXPECT_NE(body.find("page"), std::string::npos);
    EXPECT_GT(proxy.TunnelsTo(server_->port()), was) << proxy.Log();
}

TEST_F(EngineProxy, CorsProxyChallengesGoToTheListenerAndARefusalClosesTheBrowser)
{
    listener_.SetDefaultBool("GetProxyForUrl", false);
    Start();
    listener_.Queue("GetAuthCredentials", cefstand::ScriptedListener::Answer{true, 0, "user", nullptr, u"pw"});
    CefRefPtr<CorsProxyResourceHandler> cors = CorsProxy();
    ASSERT_TRUE(cors);
    auto [response, body] = Drive(cors, server_->Url("/auth/data.html"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetStatus(), 200);
    EXPECT_NE(body.find("secret"), std::string::npos);
    ASSERT_EQ(listener_.Count("GetAuthCredentials"), 1u);
    EXPECT_EQ(listener_.CallsOf("GetAuthCredentials")[0].args,
              (std::vector<std::string>{"127.0.0.1:" + std::to_string(server_->port()), "0", "Korvel"}));

    listener_.Queue("GetAuthCredentials", cefstand::ScriptedListener::Answer{false, 0, "", nullptr, {}});
    auto [refused, nothing] = Drive(CorsProxy(), server_->Url("/auth/other.html"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetError(), ERR_ABORTED);
    EXPECT_EQ(nothing.find("secret"), std::string::npos);
    ASSERT_TRUE(run_->Wait()) << "a refused challenge closes the browser";
    run_.reset();
}

TEST_F(EngineProxy, NavigationThroughAnAuthenticatingProxyAsksTheListener)
{
    Tinyproxy proxy(proxyFolder_.path(), "puser psecret");
    ASSERT_TRUE(proxy.running());
    UseProxy(proxy.Address());
    listener_.Queue("GetAuthCredentials", cefstand::ScriptedListener::Answer{true, 0, "puser", nullptr, u"psecret"});
    Start();
    const auto asked = listener_.CallsOf("GetAuthCredentials");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args, (std::vector<std::string>{proxy.Address(), "1", "Tinyproxy"}));
    EXPECT_EQ(asked[0].thread, "IO");
}

// The stand-in browser host program: the proxy of the add-on's settings for
// every navigation, and credentials through the add-on's route.
TEST_F(ProxyPreference, TheBrowserProgramUsesTheAddonsProxyAndAsksTheAddonForCredentials)
{
    Tinyproxy proxy(proxyFolder_.path());
    ASSERT_TRUE(proxy.running());
    const std::string ini = root_ / "settings.ini";
    kvtest::WriteFile(ini, "[Vanteos]\nproxy=" + proxy.Address() + "\n");
    const std::string start = server_->Url("/auth/page.html");
    server_->Command("after:/accepted/auth/page.html|exit");
    const std::string text =
        "serverurl=[" + server_->Url("") + "] tool=[" + start +
        "] software=[archicad] brand=[] plugin=[2.6.1] "
        "version=[28] key=[abc] platform=[win] caption=[Korvel Tools] server=[127.0.0.1] config=[" +
        ini + "] port=[" + std::to_string(server_->port()) + "] token=[tok123] language=[cs] pid=[" +
        std::to_string(getpid()) +
        "] close=[close] window=[1a2b] "
        "remote_debugging_port=[0]";
    std::vector<std::string> words = {"timeout", "60", kvtest::BinPath("korvel-browser")};
    for (const auto& w : CUtils::Split(text, ' ', true, false))
        words.push_back(w);
    const kvtest::ProcessResult r = kvtest::Run(words);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The page was sent again with the add-on's answer (the exit follows it,
    // so the load may not finish), through tinyproxy.
    bool authorized = false;
    for (auto& q : server_->RequestsTo("/auth/page.html"))
        authorized = authorized || q["headers"]["authorization"].asString() == "Basic dXNlcjpwdw==";
    EXPECT_TRUE(authorized) << r.err;
    EXPECT_GE(proxy.TunnelsTo(server_->port()), 1) << proxy.Log();

    std::vector<std::string> asked;
    for (auto& q : server_->RequestsTo("/cef"))
        if (q["headers"]["x-korvel-cef-command"].asString() == "IPC_AUTHENTICATE")
            asked.push_back(Base64::Decode(q["body"].asString()));
    ASSERT_EQ(asked.size(), 1u) << r.err;
    // The framework's form body of the three texts.
    EXPECT_EQ(asked[0], "proxy=0&realm=Korvel&resource=127.0.0.1%3A" + std::to_string(server_->port()));
    EXPECT_EQ(r.err.find("dXNlcjpwdw=="), std::string::npos) << "credentials are never printed";
}
