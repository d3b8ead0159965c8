// Proxy selection: configuration modes, the system record, bypass, the
// per-host cache and WPAD discovery with a DHCP responder on loopback.
#include "ClientTestSupport.h"

#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Network/PacInterpreter.h"
#include "Network/Proxy.h"
#include "Utils/CUtils.h"
#include "os/Session.h"
#include "os/SystemProxy.h"
#include "os/Wpad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using clienttest::ClientTest;
using clienttest::HttpPeer;
using clienttest::ScriptPeer;

namespace {

ProxySetting Entry(const std::string& address, const std::string& protocol = "", bool socks = false)
{
    ProxySetting setting;
    setting.address = address;
    setting.protocol = protocol;
    setting.isSocks = socks;
    return setting;
}

std::string Describe(const std::vector<ProxySetting>& list)
{
    std::string text;
    for (const ProxySetting& s : list)
        text += "[" + s.address + "|" + s.protocol + "|" + (s.isSocks ? "socks" : "http") + "]";
    return text;
}

// A fixed system whose record comes from the platform's proxy settings,
// counting how often it is asked.
class CountingSystem : public MockProxy
{
public:
    void* GetWindowsConfig() const override
    {
        ++asked;
        return real.GetWindowsConfig();
    }
    void FreeWindowsConfig(void* record) const override { real.FreeWindowsConfig(record); }
    Network::NetAddress DnsResolve(const std::string& host) const override { return real.DnsResolve(host); }

    Proxy real;
    mutable std::atomic<int> asked{0};
};

class ProxyTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        builtIn_ = ProxyAutoConfig::RegisterEvaluator(nullptr);
    }
    void TearDown() override
    {
        // The library's own interpreter serves the tests after this one.
        ProxyAutoConfig::RegisterEvaluator(builtIn_);
        kvos::wpad::ResetDhcpTarget();
        kvos::wpad::ResetCandidateResolver();
        kvos::ResetComputerName();
        ClientTest::TearDown();
    }
    void WriteConfig(const std::string& proxy, const std::string& bypass)
    {
        kvtest::UseConfig("[Vanteos]\nproxy=" + proxy + "\nproxyBypass=" + bypass + "\n");
    }
    ProxyAutoConfig::Evaluator builtIn_;
};

} // namespace

TEST_F(ProxyTest, ConfigurationModes)
{
    struct Case
    {
        std::string value;
        Proxy::TProxyMode mode;
        std::vector<ProxySetting> list;
    } cases[] = {
        {"auto", Proxy::Autodetect, {}},
        {"autodetect", Proxy::Autodetect, {}},
        {"direct", Proxy::Direct, {}},
        {"none", Proxy::Direct, {}},
        {"", Proxy::System, {}},
        {"system", Proxy::System, {}},
        {"Auto", Proxy::Custom, {Entry("auto")}},
        {"PROXY Cache.Example:8080; DIRECT", Proxy::Custom, {Entry("cache.example:8080"), Entry("")}},
        {"https://secure.example:443", Proxy::Custom, {Entry("secure.example:443", "https")}},
        {"SOCKS=socks.example:1080;;plain:3128",
         Proxy::Custom,
         {Entry("socks.example:1080", "", true), Entry("plain:3128")}},
    };
    for (const Case& c : cases) {
        WriteConfig(c.value, " 10.0.0.1 ; <local> ;");
        Proxy proxy;
        proxy.InitDefaultProxy();
        EXPECT_EQ(proxy.GetProxyMode(), c.mode) << c.value;
        EXPECT_EQ(Describe(proxy.GetProxySetting()), Describe(c.list)) << c.value;
        EXPECT_EQ(proxy.GetBypassList(), (std::vector<std::string>{"10.0.0.1", "<local>"})) << c.value;
    }
}

TEST_F(ProxyTest, HostAndUrlReduction)
{
    struct Case
    {
        std::string host, url, expectedHost, protocol;
    } cases[] = {
        {"https://user.example:8443/a/b?q=1", "", "user.example", "https"},
        {"", "http://h.example/path?x", "h.example", "http"},
        {"a/b/c", "", "a", ""},
        {"server:81", "server:81/path", "server", ""},
    };
    for (const Case& c : cases) {
        std::string host = c.host, url = c.url;
        EXPECT_EQ(ProxyUtils::RevaluateHostAndURLForProxyAndGetProtocol(host, url), c.protocol) << c.host << c.url;
        EXPECT_EQ(host, c.expectedHost) << c.host << c.url;
    }
    Proxy proxy;
    EXPECT_TRUE(proxy.GetProxyForHost("", "", proxy).empty());
}

TEST_F(ProxyTest, CustomListFollowsTheScheme)
{
    Proxy proxy;
    proxy.SetProxy(Entry("secure.example:443", "https"));
    EXPECT_EQ(Describe(proxy.GetProxyForHost("http://plain.example/", "", proxy)), Describe({Entry("")}));
    EXPECT_EQ(Describe(proxy.GetProxyForHost("https://secure-site.example/", "", proxy)),
              Describe({Entry("secure.example:443", "https")}));
    EXPECT_THROW(proxy.SetProxyMode(Proxy::Custom), KVException);
}

TEST_F(ProxyTest, SystemRecordBySchemeAndCache)
{
    kvos::SystemProxyRecord record;
    record.proxy = "http=web.example:80;https=tls.example:443;socks=socks.example:1080";
    kvos::SetSystemProxy(record);
    CountingSystem system;
    Proxy proxy;
    proxy.SetProxyMode(Proxy::System);
    EXPECT_EQ(Describe(proxy.GetProxyForHost("https://site.example/x", "", system)),
              Describe({Entry("tls.example:443", "https"), Entry("socks.example:1080", "", true)}));
    // Without a scheme only entries for every scheme apply.
    EXPECT_EQ(Describe(proxy.GetProxyForHost("bare.example", "bare.example/x", system)),
              Describe({Entry("socks.example:1080", "", true)}));
    EXPECT_EQ(system.asked.load(), 2);
    proxy.GetProxyForHost("https://site.example/other", "", system);
    EXPECT_EQ(system.asked.load(), 2) << "the second query for a host asked the system again";

    // A system without a record falls back to discovery, which finds nothing here.
    kvos::SetSystemProxyUnavailable();
    EXPECT_EQ(Describe(proxy.GetProxyForHost("https://new.example/", "", system)), Describe({Entry("")}));
}

TEST_F(ProxyTest, EnvironmentVariablesFormTheSystemRecord)
{
    kvos::ResetSystemProxy();
    setenv("http_proxy", "http://user:secret@env-proxy.example:3128/", 1);
    setenv("all_proxy", "socks5h://env-socks.example:1080", 1);
    setenv("no_proxy", "localhost,127.0.0.1", 1);
    unsetenv("https_proxy");
    unsetenv("HTTPS_PROXY");
    kvos::SystemProxyRecord record;
    ASSERT_TRUE(kvos::ReadSystemProxy(record));
    unsetenv("http_proxy");
    unsetenv("all_proxy");
    unsetenv("no_proxy");
    ASSERT_TRUE(record.proxy.has_value());
    EXPECT_EQ(*record.proxy, "http=env-proxy.example:3128;socks=env-socks.example:1080");
    EXPECT_EQ(record.proxyBypass.value_or(""), "localhost;127.0.0.1");
}

TEST_F(ProxyTest, LocalBypassGoesDirect)
{
    kvos::SystemProxyRecord record;
    record.proxy = "web.example:80";
    record.proxyBypass = "<local>";
    kvos::SetSystemProxy(record);
    Proxy proxy;
    proxy.SetProxyMode(Proxy::System);
    EXPECT_EQ(Describe(proxy.GetProxyForHost("http://127.0.0.1:8080/", "", proxy)), Describe({Entry("")}));

    record.proxyBypass = "192.0.2.7";
    kvos::SetSystemProxy(record);
    Proxy other;
    other.SetProxyMode(Proxy::System);
    EXPECT_EQ(Describe(other.GetProxyForHost("http://192.0.2.7/", "", other)), Describe({Entry("")}));
    EXPECT_EQ(Describe(other.GetProxyForHost("http://192.0.2.8/", "", other)), Describe({Entry("web.example:80")}));
}

TEST_F(ProxyTest, ScriptFailuresFallBackToTheCustomList)
{
    MockProxySimplePac system;
    Proxy proxy;
    proxy.SetProxyMode(Proxy::Autodetect);
    // No interpreter registered: the script cannot run.
    EXPECT_EQ(Describe(proxy.GetProxyForHost("http://a.example/", "", system)), Describe({Entry("")}));

    ProxyAutoConfig::RegisterEvaluator([](const std::wstring&, const std::wstring&, const std::wstring& host) {
        if (host == L"broken.example")
            throw KVException("script error");
        return std::wstring(L"PROXY pac-proxy.example:8080; DIRECT");
    });
    EXPECT_EQ(Describe(proxy.GetProxyForHost("http://b.example/", "", system)),
              Describe({Entry("pac-proxy.example:8080"), Entry("")}));
    EXPECT_EQ(Describe(proxy.GetProxyForHost("http://broken.example/", "", system)), Describe({Entry("")}));
    MockProxyNoPac empty;
    EXPECT_EQ(Describe(proxy.GetProxyForHost("http://c.example/", "", empty)), Describe({Entry("")}));
}

TEST_F(ProxyTest, WpadDnsCandidates)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> candidates;
    } cases[] = {
        {"pc.b.c.d", {"http://wpad.b.c.d/wpad.dat", "http://wpad.c.d/wpad.dat"}},
        {"pc.b.c.uk", {"http://wpad.b.c.uk/wpad.dat"}},
        {"pc.c.uk", {}},
        {"pc.local", {}},
        {"pc", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProxyUtils::GetWpadDnsCandidates(c.name), c.candidates) << c.name;
}

TEST_F(ProxyTest, DhcpOptionFromALoopbackResponder)
{
    ScriptPeer responder({"python3", clienttest::PeerScript("ProxyDhcpPeer.py"), "http://wpad.test/wpad.dat"});
    ASSERT_TRUE(responder.ready());
    kvos::wpad::DhcpTarget target;
    target.address = "127.0.0.1";
    target.port = responder.port();
    target.clientPort = 0;
    target.broadcast = false;
    kvos::wpad::SetDhcpTarget(target);
    EXPECT_EQ(QueryWpadByDhcp(252), "http://wpad.test/wpad.dat");
    ASSERT_TRUE(responder.peer().ReadUntil("REQUEST "));
    responder.peer().ReadUntil("\n");
    EXPECT_NE(responder.peer().Output().find("REQUEST OK"), std::string::npos) << responder.peer().Output();
}

TEST_F(ProxyTest, AutodetectFetchesTheScriptOnce)
{
    HttpPeer server;
    ASSERT_TRUE(server.ready());
    kvtest::WriteFile(root_ / "empty.pac", "");
    kvos::SetComputerName("pc.office.test");
    std::vector<std::string> looked;
    kvos::wpad::SetCandidateResolver([&](const std::string& host) -> std::optional<std::string> {
        looked.push_back(host);
        if (host == "wpad.office.test")
            return "127.0.0.1:" + std::to_string(server.port());
        return std::nullopt;
    });
    Proxy proxy;
    std::vector<std::string> urls = {"file://" + (root_ / "missing.pac"), "file://" + (root_ / "empty.pac")};
    const std::wstring& script = proxy.GetProxyAutoconfigScript(urls, true);
    EXPECT_NE(script.find(L"FindProxyForURL"), std::wstring::npos);
    EXPECT_EQ(looked, std::vector<std::string>{"wpad.office.test"});
    std::vector<std::string> none;
    EXPECT_EQ(&proxy.GetProxyAutoconfigScript(none, true), &script);
    EXPECT_EQ(looked.size(), 1u);
}

// The system's auto-config address is fetched as given: only the WPAD names
// made from the computer's name go through the candidate resolver.
TEST_F(ProxyTest, SystemAutoConfigAddressIsFetchedAsGiven)
{
    HttpPeer server;
    ASSERT_TRUE(server.ready());
    bool resolverAsked = false;
    kvos::wpad::SetCandidateResolver([&](const std::string&) -> std::optional<std::string> {
        resolverAsked = true;
        return std::nullopt;
    });
    Proxy proxy;
    std::vector<std::string> urls = {server.url("/wpad.dat")};
    EXPECT_NE(proxy.GetProxyAutoconfigScript(urls, false).find(L"FindProxyForURL"), std::wstring::npos);
    EXPECT_FALSE(resolverAsked);
}

TEST_F(ProxyTest, LocalScriptFile)
{
    kvtest::WriteFile(root_ / "proxy.pac", "function FindProxyForURL(u, h) { return \"DIRECT\"; }\n");
    Proxy proxy;
    std::vector<std::string> urls = {"file://" + (root_ / "proxy.pac")};
    EXPECT_NE(proxy.GetProxyAutoconfigScript(urls, false).find(L"DIRECT"), std::wstring::npos);
}

// The fixed scripts through whatever interpreter the library registered.
TEST_F(ClientTest, ProxyScriptsRunThroughTheRegisteredInterpreter)
{
    if (!ProxyAutoConfig::HasEvaluator())
        GTEST_SKIP() << "no proxy auto-config interpreter in this build";
    Proxy proxy;
    proxy.SetProxyMode(Proxy::Autodetect);
    MockProxySimplePac simple;
    EXPECT_EQ(Describe(proxy.GetProxyForHost("http://any.example/", "", simple)),
              Describe({Entry("proxy.example.com:8080"), Entry("")}));
    MockProxyPacFile rules;
    EXPECT_EQ(Describe(proxy.GetProxyForHost("http://www.example.org/", "", rules)), Describe({Entry("")}));
}
