#pragma once

#include "browser/CefBrowser.h"

#include "Network/WebAuthenticator.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

class HTTPConnector;
class Proxy;
class SocketFactory;

namespace cefstand::detail {

// The way a request of a request context takes to its server, from the
// context's "proxy" preference: the proxy of "fixed_servers" that fits the
// address's scheme, else a direct connection ("direct", none, or a mode the
// stand-in does not run). Each way has sockets of its own, so a connection
// made through a proxy is never reused for a direct load, nor the reverse.
struct NetRoute
{
    Proxy* proxy = nullptr;
    SocketFactory* factory = nullptr;
    // "host:port" of the proxy; empty when direct.
    std::string through;
    bool Proxied() const { return !through.empty(); }
};

KVCEF_API NetRoute RouteFor(CefRefPtr<CefRequestContext> context, const std::string& url);
// Sends the connector's request along the route.
KVCEF_API void Apply(const NetRoute& route, HTTPConnector& connector);

// The proxy's challenge to a tunnel: asks the engine's client (is proxy,
// host, port, realm; user name and password out). False: no credentials.
class KVCEF_API ProxyAsker : public WebAuthenticator
{
public:
    using Ask = std::function<bool(const std::string& host, int port, const std::string& realm, std::string& user,
                                   std::string& password)>;
    explicit ProxyAsker(Ask ask) : ask_(std::move(ask)) {}
    virtual ~ProxyAsker() = default;
    bool GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                TLastError lastError, std::wstring& userName, std::wstring& password) override;

private:
    Ask ask_;
};

// Waits for an answer the client may give later; a callback the client let
// go of without answering counts as a cancel, as does the request's own end.
class KVCEF_API AuthWait : public CefAuthCallback
{
public:
    void Continue(const CefString& username, const CefString& password) override;
    void Cancel() override;
    // True with the credentials once continued; false when cancelled, let
    // go of, or when stop() turns true.
    bool Wait(const std::function<bool()>& stop, std::string& user, std::string& password);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false, ok_ = false;
    std::string user_, password_;
    IMPLEMENT_REFCOUNTING(AuthWait);
};

// "Basic" challenges only: the realm of a WWW-Authenticate or
// Proxy-Authenticate value; false for other schemes.
KVCEF_API bool BasicRealm(const std::string& challenge, std::string& realm);

} // namespace cefstand::detail
