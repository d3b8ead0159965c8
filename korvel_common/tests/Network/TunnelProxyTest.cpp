// Tunnels through real proxies on loopback: tinyproxy with Basic
// authentication for CONNECT, microsocks with user-name authentication for
// SOCKS5, and a python3 SOCKS5 peer for the error replies.
#include "ClientTestSupport.h"

#include "Foundation/Config.h"
#include "Network/HTTPConnector.h"
#include "Network/Proxy.h"
#include "Network/Socket.h"
#include "Network/SocketFactory.h"
#include "Network/WebAuthenticator.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using clienttest::ClientTest;
using clienttest::HttpPeer;
using clienttest::ScriptPeer;

namespace {

class FixedAnswer : public WebAuthenticator
{
public:
    FixedAnswer(std::wstring user, std::wstring password) : user_(std::move(user)), password_(std::move(password)) {}
    bool GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                TLastError lastError, std::wstring& userName, std::wstring& password) override
    {
        resources.push_back(resource);
        realms.push_back(realm);
        errors.push_back(lastError);
        EXPECT_TRUE(proxy);
        userName = user_;
        password = password_;
        return true;
    }
    std::vector<std::wstring> resources;
    std::vector<std::wstring> realms;
    std::vector<TLastError> errors;

private:
    std::wstring user_;
    std::wstring password_;
};

void UseProxyAt(Proxy& proxy, int port, bool socks)
{
    proxy.SetProxy(ProxySetting{"127.0.0.1:" + std::to_string(port), "", socks});
}

// The error code and message of the E that call throws; nothing when it throws none.
template <typename E, typename F>
std::optional<std::pair<int, std::string>> Thrown(F&& call)
{
    try {
        call();
    } catch (const E& e) {
        return std::make_pair(e.GetErrorCode(), std::string(e.what()));
    }
    return std::nullopt;
}

std::optional<std::pair<int, std::string>> Failure(int code, const char* message)
{
    return std::make_pair(code, std::string(message));
}

class TunnelTest : public ClientTest
{
protected:
    // tinyproxy on a free port, requiring user / secret.
    std::unique_ptr<kvtest::Peer> StartTinyproxy(int& port)
    {
        if (!kvtest::HaveProgram("tinyproxy"))
            return nullptr;
        return StartOnFreePort(port, [&] {
            const std::string config = root_ / "tinyproxy.conf";
            kvtest::WriteFile(config, "Port " + std::to_string(port) +
                                          "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Critical\n"
                                          "BasicAuth user secret\n");
            return std::make_unique<kvtest::Peer>(std::vector<std::string>{"tinyproxy", "-d", "-c", config});
        });
    }

    // A free port can be taken by another process before the proxy binds it;
    // then the proxy exits and the port answers for someone else, so check
    // the proxy still runs once the port answers, and try another port if not.
    template <typename Start>
    static std::unique_ptr<kvtest::Peer> StartOnFreePort(int& port, Start start)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = kvtest::FreePort();
            auto peer = start();
            if (clienttest::WaitForPort(port) && peer->Running())
                return peer;
        }
        return nullptr;
    }

    std::unique_ptr<kvtest::Peer> StartMicrosocks(int& port)
    {
        if (!kvtest::HaveProgram("microsocks"))
            return nullptr;
        return StartOnFreePort(port, [&] {
            return std::make_unique<kvtest::Peer>(std::vector<std::string>{
                "microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "sockuser", "-P", "sockpass"});
        });
    }

    // An HTTP server with tinyproxy in front of it, and a proxy list naming
    // tinyproxy. tinyproxy stays empty when the server did not start or the
    // program is not installed.
    struct TinyproxyTunnel
    {
        explicit TinyproxyTunnel(TunnelTest& test)
        {
            if (server.ready() && (tinyproxy = test.StartTinyproxy(proxyPort)))
                UseProxyAt(proxy, proxyPort, false);
        }
        HttpPeer server;
        int proxyPort = 0;
        std::unique_ptr<kvtest::Peer> tinyproxy;
        Proxy proxy;
    };
};

std::string Get(const std::string& url, Proxy& proxy, SocketFactory& factory, WebAuthenticator* asker)
{
    HTTPConnector connector(URI(url), asker);
    connector.SetProxy(proxy);
    connector.SetSocketFactory(factory);
    return connector.GetReceivedBody();
}

} // namespace

TEST_F(TunnelTest, ConnectTunnelWithBasicAuthentication)
{
    TinyproxyTunnel tunnel(*this);
    ASSERT_TRUE(tunnel.server.ready());
    if (!tunnel.tinyproxy)
        GTEST_SKIP() << "tinyproxy is not available";

    DefaultSocketFactory factory;
    FixedAnswer asker(L"user", L"secret");
    EXPECT_EQ(Get(tunnel.server.url("/status?code=200"), tunnel.proxy, factory, &asker), "status body");
    ASSERT_EQ(asker.errors.size(), 1u);
    EXPECT_EQ(asker.errors[0], WebAuthenticator::NoError);
    EXPECT_EQ(asker.realms[0], L"Tinyproxy");
    EXPECT_EQ(asker.resources[0], CUtils::StringUTF8ToWstring("127.0.0.1:" + std::to_string(tunnel.proxyPort)));

    // The stored credentials go out at once on the next tunnel.
    EXPECT_EQ(Get(tunnel.server.url("/status?code=204"), tunnel.proxy, factory, &asker), "");
    EXPECT_EQ(asker.errors.size(), 1u);
}

// tinyproxy answers credentials it does not accept with 401, which is not a
// challenge to answer again: the tunnel fails at once with that status.
TEST_F(TunnelTest, WrongCredentialsFailTheTunnel)
{
    TinyproxyTunnel tunnel(*this);
    ASSERT_TRUE(tunnel.server.ready());
    if (!tunnel.tinyproxy)
        GTEST_SKIP() << "tinyproxy is not available";
    DefaultSocketFactory factory;
    FixedAnswer asker(L"user", L"wrong");
    EXPECT_EQ(Thrown<Network::KVHTTPException>(
                  [&] { Get(tunnel.server.url("/status?code=200"), tunnel.proxy, factory, &asker); }),
              Failure(401, "Failed to establish CONNECT tunel connection"))
        << "wrong credentials passed";
    EXPECT_EQ(asker.errors.size(), 1u);
}

TEST_F(TunnelTest, WithoutCredentialsTheChallengeFails)
{
    TinyproxyTunnel tunnel(*this);
    ASSERT_TRUE(tunnel.server.ready());
    if (!tunnel.tinyproxy)
        GTEST_SKIP() << "tinyproxy is not available";
    DefaultSocketFactory factory;
    EXPECT_EQ(Thrown<Network::KVHTTPException>(
                  [&] { Get(tunnel.server.url("/status?code=200"), tunnel.proxy, factory, nullptr); }),
              Failure(407, "Proxy authentication is required. Valid credentials not provided."));
}

// A proxy that answers 407 to every attempt: each of the entry's four
// attempts asks for new credentials and sends them, then the entry is given up.
TEST_F(TunnelTest, ProxyThatAlwaysChallengesIsGivenUp)
{
    ScriptPeer proxyPeer({"python3", clienttest::PeerScript("TunnelAuthPeer.py")});
    ASSERT_TRUE(proxyPeer.ready());
    Proxy proxy;
    UseProxyAt(proxy, proxyPeer.port(), false);
    DefaultSocketFactory factory;
    FixedAnswer asker(L"user", L"pw");
    EXPECT_EQ(Thrown<KVIOException>([&] { factory.CreateSocket("http://target.example:8081/x", &proxy, &asker); }),
              Failure(407, "Proxy authentization failed"))
        << "a refused tunnel stood";
    EXPECT_EQ(asker.errors,
              (std::vector<WebAuthenticator::TLastError>{WebAuthenticator::NoError, WebAuthenticator::Refused,
                                                         WebAuthenticator::Refused, WebAuthenticator::Refused}));
    EXPECT_EQ(asker.realms.front(), L"peer");
    EXPECT_EQ(factory.GetPoolSize(), 0u);

    ASSERT_TRUE(proxyPeer.peer().ReadUntil("END#4"));
    const std::string& out = proxyPeer.peer().Output();
    EXPECT_NE(out.find("CONNECT#1 target.example:8081 - END#1"), std::string::npos) << out;
    EXPECT_EQ(out.find("CONNECT#5 "), std::string::npos) << out;
    size_t withCredentials = 0;
    for (size_t at = out.find("Basic dXNlcjpwdw=="); at != std::string::npos;
         at = out.find("Basic dXNlcjpwdw==", at + 1))
        ++withCredentials;
    EXPECT_EQ(withCredentials, 3u) << out;
}

// A proxy that takes the connection and never answers: the tunnel fails
// after the factory's answer time-out instead of waiting for ever.
TEST_F(TunnelTest, SilentProxyTimesOut)
{
    const char* silent = "import socket,sys\n"
                         "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(4)\n"
                         "print('READY %d' % s.getsockname()[1], flush=True)\n"
                         "c,_=s.accept(); c.recv(4096)\n"
                         "print('ASKED', flush=True)\n"
                         "sys.stdin.read()\n";
    for (bool socks : {false, true}) {
        ScriptPeer proxyPeer({"python3", "-c", silent});
        ASSERT_TRUE(proxyPeer.ready());
        Proxy proxy;
        UseProxyAt(proxy, proxyPeer.port(), socks);
        DefaultSocketFactory factory;
        factory.SetProxyAnswerTimeoutMs(1000);
        EXPECT_THROW(factory.CreateSocket("http://target.example:8081/x", &proxy, nullptr), KVException)
            << (socks ? "SOCKS5" : "CONNECT");
        EXPECT_TRUE(proxyPeer.peer().ReadUntil("ASKED"));
        EXPECT_EQ(factory.GetPoolSize(), 0u);
    }
}

// A proxy nobody listens on, then the direct way: the second is used.
TEST_F(TunnelTest, FailingProxyFallsBackToTheNextEntry)
{
    HttpPeer server;
    ASSERT_TRUE(server.ready());
    DefaultSocketFactory factory;
    kvtest::UseConfig("[Vanteos]\nproxy=PROXY 127.0.0.1:" + std::to_string(kvtest::FreePort()) + "; DIRECT\n");
    Proxy configured;
    configured.InitDefaultProxy();
    ASSERT_EQ(configured.GetProxySetting().size(), 2u);
    EXPECT_EQ(Get(server.url("/status?code=200"), configured, factory, nullptr), "status body");
}

TEST_F(TunnelTest, SocksWithUserNameAuthentication)
{
    HttpPeer server;
    ASSERT_TRUE(server.ready());
    int socksPort = 0;
    auto microsocks = StartMicrosocks(socksPort);
    if (!microsocks)
        GTEST_SKIP() << "microsocks is not available";
    Proxy proxy;
    UseProxyAt(proxy, socksPort, true);
    DefaultSocketFactory factory;
    FixedAnswer asker(L"sockuser", L"sockpass");
    EXPECT_EQ(Get(server.url("/status?code=200"), proxy, factory, &asker), "status body");
    EXPECT_EQ(asker.errors.size(), 1u);

    // Refused credentials are asked again on each of the entry's four
    // attempts but the first (which learns that the proxy wants them).
    FixedAnswer wrong(L"sockuser", L"nope");
    DefaultSocketFactory other;
    EXPECT_EQ(Thrown<KVIOException>([&] { Get(server.url("/status?code=200"), proxy, other, &wrong); }),
              Failure(407, "Proxy authentization failed"))
        << "wrong credentials passed";
    ASSERT_EQ(wrong.errors.size(), 3u);
    EXPECT_EQ(wrong.errors[0], WebAuthenticator::NoError);
    EXPECT_EQ(wrong.errors[2], WebAuthenticator::Refused);
}

TEST_F(TunnelTest, SocksErrorReplies)
{
    struct Case
    {
        int reply;
        const char* message;
    } cases[] = {
        {4, "Host unreachable"}, {5, "Connection refused by destination host"}, {9, "Unknown response statuts"}};
    for (const Case& c : cases) {
        ScriptPeer socks({"python3", clienttest::PeerScript("TunnelSocksPeer.py"), std::to_string(c.reply)});
        ASSERT_TRUE(socks.ready());
        Proxy proxy;
        UseProxyAt(proxy, socks.port(), true);
        DefaultSocketFactory factory;
        try {
            factory.CreateSocket("http://target.example:8081/x", &proxy, nullptr);
            ADD_FAILURE() << c.reply;
        } catch (const KVIOException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        ASSERT_TRUE(socks.peer().ReadUntil("CONNECT "));
        socks.peer().ReadUntil("\n");
        EXPECT_NE(socks.peer().Output().find("GREETING 050100"), std::string::npos) << socks.peer().Output();
        EXPECT_NE(socks.peer().Output().find("CONNECT target.example 8081"), std::string::npos)
            << socks.peer().Output();
        EXPECT_EQ(factory.GetPoolSize(), 0u);
    }
}
