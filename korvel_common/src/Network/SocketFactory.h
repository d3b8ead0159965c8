#pragma once

#include "Foundation/KorvelExport.h"
#include "Network/Proxy.h"
#include "Network/URI.h"
#include "Network/WebAuthenticator.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Network {
class Socket;
}

// The source of connected client sockets. A socket it hands out stays the
// factory's; the borrower gives it back with ReleaseSocket.
class KORVEL_API SocketFactory
{
public:
    virtual Network::Socket* CreateSocket(const std::string& url, int port, MProxyConfigProfider* provider,
                                          WebAuthenticator* authenticator) = 0;
    virtual Network::Socket* CreateSocket(const std::string& url, MProxyConfigProfider* provider,
                                          WebAuthenticator* authenticator) = 0;
    virtual void ReleaseSocket(Network::Socket* socket, int keepAliveSeconds) = 0;
    virtual Proxy& GetProxy() = 0;

    // The process-wide DefaultSocketFactory; its Proxy is read from the
    // configuration on the first call.
    static SocketFactory& GetDefault();

protected:
    ~SocketFactory() = default;
};

struct PooledConnection
{
    Network::Socket* socket = nullptr;
    URI uri;
    bool inUse = false;
    int64_t expiry = 0; // CUtils::GetCurrentTimeMicro clock; 0 = none
    uint64_t reuseCount = 0;
};

// Pools finished connections per address, reaches servers directly or
// through HTTP CONNECT and SOCKS5 proxies with the stored proxy credentials,
// and starts TLS for "https". The pool is bounded: idle connections beyond
// the limit, expired ones and closed ones are dropped when met.
class KORVEL_API DefaultSocketFactory : public SocketFactory, public WebAuthenticator
{
public:
    DefaultSocketFactory();
    ~DefaultSocketFactory();
    DefaultSocketFactory(const DefaultSocketFactory&) = delete;
    DefaultSocketFactory& operator=(const DefaultSocketFactory&) = delete;

    Network::Socket* CreateSocket(const std::string& url, int port, MProxyConfigProfider* provider,
                                  WebAuthenticator* authenticator) override;
    Network::Socket* CreateSocket(const std::string& url, MProxyConfigProfider* provider,
                                  WebAuthenticator* authenticator) override;
    void ReleaseSocket(Network::Socket* socket, int keepAliveSeconds) override;
    Proxy& GetProxy() override;

    bool GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                TLastError lastError, std::wstring& userName, std::wstring& password) override;

    // Where the factory's own GetCredentialsForRealm goes; not owned.
    void SetDelegate(WebAuthenticator* delegate);
    ProxyCredentialCache& GetCredentialCache() { return credentials_; }

    // Time-outs of new connections (milliseconds): the TCP connect, and each
    // read of a proxy's answer to CONNECT or SOCKS5.
    void SetConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }
    void SetProxyAnswerTimeoutMs(int ms) { proxyAnswerTimeoutMs_ = ms; }
    // The most idle connections kept; the oldest idle one goes first.
    void SetMaxIdleConnections(size_t count) { maxIdle_ = count; }

    // Sockets in the pool (in use and idle); for diagnostics and tests.
    size_t GetPoolSize() const;
    size_t GetIdleCount() const;

private:
    Network::Socket* OpenConnection(const URI& uri, MProxyConfigProfider* provider, WebAuthenticator* authenticator);
    bool OpenConnectTunnel(Network::Socket& socket, const ProxySetting& proxy, const std::string& host, int port,
                           WebAuthenticator* authenticator);
    bool OpenSocksTunnel(Network::Socket& socket, const ProxySetting& proxy, const std::string& host, int port,
                         WebAuthenticator* authenticator);
    std::string ReceiveSocks(Network::Socket& socket, size_t minimum);

    mutable std::mutex lock_;
    std::vector<PooledConnection> pool_;
    Proxy proxy_;
    ProxyCredentialCache credentials_;
    WebAuthenticator* delegate_ = nullptr;
    int connectTimeoutMs_ = 30000;
    int proxyAnswerTimeoutMs_ = 30000;
    size_t maxIdle_ = 32;
};
