// The user's proxy record (set, registry, environment) and the WPAD
// network stand-ins under the scripted back-end.
#include "os/SystemProxy.h"
#include "os/Registry.h"
#include "os/Wpad.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const char* const kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Gives each test a proxy state that does not depend on the machine or on the test before it. The
// registry values written by the tests rely on the base fixture's set-up, so that runs first on
// the way in and last on the way out.
class SystemProxyTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::ResetSystemProxy();
        // Both spellings are removed because a proxy configured on the developer's machine would
        // otherwise appear in the records.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }
    void TearDown() override
    {
        kvos::ResetSystemProxy();
        kvos::wpad::ResetDhcpTarget();
        kvos::wpad::ResetCandidateResolver();
        kvtest::RootedTest::TearDown();
    }
};

} // namespace

TEST_F(SystemProxyTest, RegistryValuesWinOverTheEnvironment)
{
    using kvos::registry::Root;
    // Names a different host from the registry's, so the value in the record shows which source
    // was used.
    setenv("http_proxy", "http://env.example:1", 1);
    ASSERT_TRUE(kvos::registry::WriteString(Root::CurrentUser, kKey, "ProxyEnable", "1"));
    ASSERT_TRUE(kvos::registry::WriteString(Root::CurrentUser, kKey, "ProxyServer", "http=reg.example:8080"));
    ASSERT_TRUE(kvos::registry::WriteString(Root::CurrentUser, kKey, "ProxyOverride", "<local>;10.*"));
    ASSERT_TRUE(kvos::registry::WriteString(Root::CurrentUser, kKey, "AutoConfigURL", "http://pac.example/p.pac"));
    ASSERT_TRUE(kvos::registry::WriteString(Root::CurrentUser, kKey, "AutoDetect", "1"));
    kvos::SystemProxyRecord record;
    ASSERT_TRUE(kvos::ReadSystemProxy(record));
    // The "-" makes an absent value fail as an ordinary mismatch, where reading an empty optional
    // directly would not be valid.
    EXPECT_EQ(record.proxy.value_or("-"), "http=reg.example:8080");
    EXPECT_EQ(record.proxyBypass.value_or("-"), "<local>;10.*");
    EXPECT_EQ(record.autoConfigUrl.value_or("-"), "http://pac.example/p.pac");
    EXPECT_TRUE(record.autoDetect);

    // A disabled proxy keeps its texts out of the record.
    ASSERT_TRUE(kvos::registry::WriteString(Root::CurrentUser, kKey, "ProxyEnable", "0"));
    // The record still holds the values of the first read, so this also shows that a read replaces
    // them. The http_proxy variable is still set too: a proxy disabled in the registry does not
    // fall back to the environment.
    ASSERT_TRUE(kvos::ReadSystemProxy(record));
    EXPECT_FALSE(record.proxy.has_value());
    EXPECT_FALSE(record.proxyBypass.has_value());
    unsetenv("http_proxy");
}

TEST_F(SystemProxyTest, EnvironmentAndOverrides)
{
    kvos::SystemProxyRecord record;
    // With no source set, the read still succeeds and gives an empty record. That differs from the
    // unavailable state at the end of this test, where the read itself fails.
    ASSERT_TRUE(kvos::ReadSystemProxy(record));
    EXPECT_FALSE(record.proxy.has_value());
    EXPECT_FALSE(record.autoDetect);

    setenv("HTTPS_PROXY", "tls.example:443", 1);
    setenv("ALL_PROXY", "http://all.example:3128", 1);
    ASSERT_TRUE(kvos::ReadSystemProxy(record));
    EXPECT_EQ(record.proxy.value_or("-"), "https=tls.example:443;all.example:3128");
    unsetenv("HTTPS_PROXY");
    unsetenv("ALL_PROXY");

    kvos::SystemProxyRecord set;
    set.proxy = "fixed:1";
    // A record set by the program is returned in place of what the registry and the environment
    // would give, until it is replaced or reset.
    kvos::SetSystemProxy(set);
    ASSERT_TRUE(kvos::ReadSystemProxy(record));
    EXPECT_EQ(record.proxy.value_or("-"), "fixed:1");
    kvos::SetSystemProxyUnavailable();
    EXPECT_FALSE(kvos::ReadSystemProxy(record));
}

TEST_F(SystemProxyTest, HostPortFromProxyUrls)
{
    // The credentials end at the last @, so the one inside pa@ss does not cut the host short. The
    // brackets of an IPv6 address stay, since they separate its colons from the port's. A value
    // without a scheme passes through unchanged, and a scheme with nothing behind it gives an
    // empty string.
    struct Case
    {
        const char* url;
        const char* hostPort;
    } cases[] = {
        {"http://user:pa@ss@proxy.example:3128/", "proxy.example:3128"},
        {"socks5://[::1]:1080", "[::1]:1080"},
        {"proxy.example:8080", "proxy.example:8080"},
        {"http://", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvos::ProxyHostPortFromUrl(c.url), c.hostPort) << c.url;
}

// Tests never reach the network by default: no DHCP query, no candidate lookup.
TEST_F(SystemProxyTest, ScriptedBackEndKeepsDiscoveryOnTheMachine)
{
    EXPECT_FALSE(kvos::wpad::GetDhcpTarget().enabled);
    EXPECT_FALSE(kvos::wpad::ResolveCandidate("wpad.example.com").has_value());

    // Just the address and the port are filled in here, yet the target reads back as enabled.
    kvos::wpad::DhcpTarget target;
    target.address = "127.0.0.1";
    target.port = 6767;
    kvos::wpad::SetDhcpTarget(target);
    EXPECT_TRUE(kvos::wpad::GetDhcpTarget().enabled);
    EXPECT_EQ(kvos::wpad::GetDhcpTarget().port, 6767);

    // The resolver answers for one host and gives nullopt for others, so the two checks below
    // cover both a found and a missing candidate.
    kvos::wpad::SetCandidateResolver([](const std::string& host) -> std::optional<std::string> {
        return host == "wpad.test" ? std::optional<std::string>("127.0.0.1:8080") : std::nullopt;
    });
    EXPECT_EQ(kvos::wpad::ResolveCandidate("wpad.test").value_or("-"), "127.0.0.1:8080");
    EXPECT_FALSE(kvos::wpad::ResolveCandidate("other").has_value());
}
