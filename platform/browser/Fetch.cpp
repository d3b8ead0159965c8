// A frame's load: from the network, a data: address or a resource handler.
#include "browser/BrowserInternal.h"
#include "browser/NetRoute.h"

#include "Network/Base64.h"
#include "Network/HTTPConnector.h"
#include "Network/HTTPHeaders.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cefstand::detail {

const char* ErrorText(int code)
{
    switch (code) {
    case ERR_ABORTED: return "net::ERR_ABORTED";
    case ERR_CONNECTION_REFUSED: return "net::ERR_CONNECTION_REFUSED";
    case ERR_NAME_NOT_RESOLVED: return "net::ERR_NAME_NOT_RESOLVED";
    case ERR_INVALID_URL: return "net::ERR_INVALID_URL";
    case ERR_UNKNOWN_URL_SCHEME: return "net::ERR_UNKNOWN_URL_SCHEME";
    case ERR_FILE_NOT_FOUND: return "net::ERR_FILE_NOT_FOUND";
    case ERR_UNEXPECTED: return "net::ERR_UNEXPECTED";
    case ERR_BLOCKED_BY_CLIENT: return "net::ERR_BLOCKED_BY_CLIENT";
    case ERR_TUNNEL_CONNECTION_FAILED: return "net::ERR_TUNNEL_CONNECTION_FAILED";
    case ERR_PROXY_CONNECTION_FAILED: return "net::ERR_PROXY_CONNECTION_FAILED";
    default: return "net::ERR_FAILED";
    }
}

Fetched Failure(int code)
{
    Fetched f;
    f.error = code;
    f.errorText = ErrorText(code);
    return f;
}

// "data:[<type>][;base64],<data>"
Fetched DecodeDataUrl(const std::string& url)
{
    const size_t comma = url.find(',');
    if (comma == std::string::npos)
        return Failure(ERR_INVALID_URL);
    const std::string head = url.substr(5, comma - 5);
    const std::string data = url.substr(comma + 1);
    Fetched f;
    f.status = 200;
    if (head.size() >= 7 && head.compare(head.size() - 7, 7, ";base64") == 0)
        f.body = Base64::Decode(data);
    else
        f.body = URI::UrlDecode8(data);
    return f;
}

// Runs on the IO thread, along the way the context's proxy preference
// names. A direct load looks the name up first, so the error numbers tell a
// name that does not resolve from a server that does not answer; through a
// proxy the name is the proxy's to resolve.
// A read that waits longer than the time-out fails the load.
Fetched FetchHttp(const std::string& url, const std::string& method, const std::string& body,
                  const CefRequest::HeaderMap& headers, CefRefPtr<CefRequestContext> context, WebAuthenticator* asker,
                  int readTimeoutMs)
{
    URI target(url);
    const std::string host = CUtils::WstringToStringUTF8(target.GetServer());
    if (host.empty())
        return Failure(ERR_INVALID_URL);
    const cefstand::detail::NetRoute route = cefstand::detail::RouteFor(context, url);
    if (!route.Proxied()) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        std::string name = host;
        if (name.size() > 2 && name.front() == '[' && name.back() == ']')
            name = name.substr(1, name.size() - 2);
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
            return Failure(ERR_NAME_NOT_RESOLVED);
        freeaddrinfo(found);
    }
    try {
        std::unique_ptr<HTTPConnector> owned = std::make_unique<HTTPConnector>(target, asker);
        HTTPConnector& connector = *owned;
        cefstand::detail::Apply(route, connector);
        connector.SetRequestTimeoutMs(readTimeoutMs);
        connector.SetRequestMethod(method.empty() ? std::string("GET") : method);
        for (const auto& h : headers)
            connector.AddHeader(h.first.ToString(), h.second.ToString());
        if (!body.empty())
            connector.AddData(body.data(), body.size());
        Fetched f;
        f.status = connector.GetResponseCode();
        f.url = connector.GetRedirectedAddress();
        if (!LeaveBodyToDownload(owned, f))
            f.body = connector.GetReceivedBody();
        f.response = CefResponse::Create();
        f.response->SetStatus(f.status);
        f.response->SetStatusText(connector.GetResponseMessage());
        f.response->SetURL(f.url.empty() ? url : f.url);
        // The engine hands header names on as the server sent them.
        const HTTPHeaders& received = connector.GetReceivedHeaders();
        CefResponse::HeaderMap map;
        std::string name, value, sent;
        for (size_t i = 0; received.GetHeaderAt(i, name, value, sent); ++i)
            map.emplace(sent, value);
        f.response->SetHeaderMap(map);
        std::string type = received.GetHeader("content-type");
        type = type.substr(0, type.find(';'));
        f.response->SetMimeType(type);
        return f;
    } catch (const Network::KVHTTPException&) {
        // The proxy answered the tunnel with an error of its own.
        return Failure(route.Proxied() ? ERR_TUNNEL_CONNECTION_FAILED : ERR_CONNECTION_REFUSED);
    } catch (...) {
        return Failure(route.Proxied() ? ERR_PROXY_CONNECTION_FAILED : ERR_CONNECTION_REFUSED);
    }
}

namespace {

// Waits for a resource handler that answers later.
class Waiter : public CefCallback, public CefResourceReadCallback
{
public:
    void Continue() override { Done(true, 0); }
    void Cancel() override { Done(false, 0); }
    void Continue(int bytesRead) override { Done(true, bytesRead); }
    // False when cancelled or not answered in time.
    bool Wait(int& bytes)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; }))
            return false;
        done_ = false;
        bytes = bytes_;
        return ok_;
    }

private:
    void Done(bool ok, int bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ok_ = ok;
        bytes_ = bytes;
        done_ = true;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false, ok_ = false;
    int bytes_ = 0;
    IMPLEMENT_REFCOUNTING(Waiter);
};

} // namespace

// A Basic challenge of the answer: the client is asked for credentials and
// the request is sent again with them, a few times at most (IO thread). The
// proxy's challenge to a tunnel is asked the same way, with is-proxy set.
Fetched FetchWithAuth(CefRefPtr<CefRequestHandler> requests, CefRefPtr<CefBrowser> browser, const std::string& url,
                      const std::string& method, const std::string& body, CefRequest::HeaderMap headers,
                      int readTimeoutMs)
{
    CefRefPtr<CefBrowserHost> owner = browser ? browser->GetHost() : nullptr;
    CefRefPtr<CefRequestContext> context = owner ? owner->GetRequestContext() : nullptr;
    auto ask = [requests, browser](bool proxy, const std::string& host, int port, const std::string& realm,
                                   std::string& user, std::string& password) {
        CefRefPtr<cefstand::detail::AuthWait> answer = new cefstand::detail::AuthWait();
        if (!requests ||
            !requests->GetAuthCredentials(browser, CefString(), proxy, host, port, realm, "basic", answer.get()))
            return false;
        return answer->Wait(nullptr, user, password);
    };
    cefstand::detail::ProxyAsker tunnel(
        [&ask](const std::string& host, int port, const std::string& realm, std::string& user, std::string& password) {
            return ask(true, host, port, realm, user, password);
        });
    Fetched f = FetchHttp(url, method, body, headers, context, &tunnel, readTimeoutMs);
    for (int round = 0; round < 3; ++round) {
        if (!requests || f.error != 0 || (f.status != 401 && f.status != 407) || !f.response)
            return f;
        const bool proxy = f.status == 407;
        std::string realm;
        if (!cefstand::detail::BasicRealm(
                f.response->GetHeaderByName(proxy ? "Proxy-Authenticate" : "WWW-Authenticate").ToString(), realm))
            return f;
        URI target(url);
        const std::string host = CUtils::WstringToStringUTF8(target.GetServer());
        int port = target.GetPort();
        if (port <= 0)
            port = LowerAscii(url).rfind("https:", 0) == 0 ? 443 : 80;
        std::string user, password;
        if (!ask(proxy, host, port, realm, user, password))
            return f;
        const std::string field = proxy ? "Proxy-Authorization" : "Authorization";
        for (auto it = headers.begin(); it != headers.end();)
            it = LowerAscii(it->first.ToString()) == LowerAscii(field) ? headers.erase(it) : std::next(it);
        headers.emplace(field, "Basic " + Base64::Encode(user + ":" + password));
        f = FetchHttp(url, method, body, headers, context, &tunnel, readTimeoutMs);
    }
    return f;
}

// Runs a resource handler to its end (IO thread).
Fetched RunResourceHandler(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request)
{
    CefRefPtr<Waiter> waiter = new Waiter();
    int ignored = 0;
    bool handle = false;
    if (handler->Open(request, handle, waiter.get())) {
        if (!handle && !waiter->Wait(ignored)) {
            handler->Cancel();
            return Failure(ERR_ABORTED);
        }
    } else if (!handle) {
        if (!handler->ProcessRequest(request, waiter.get()) || !waiter->Wait(ignored)) {
            handler->Cancel();
            return Failure(ERR_ABORTED);
        }
    } else {
        return Failure(ERR_ABORTED);
    }
    CefRefPtr<CefResponse> response = CefResponse::Create();
    response->SetURL(request->GetURL());
    int64_t length = -1;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    if (!redirect.empty()) {
        Fetched f;
        f.redirect = redirect.ToString();
        return f;
    }
    if (response->GetError() != 0) {
        Fetched f = Failure(response->GetError());
        f.response = response;
        return f;
    }
    Fetched f;
    f.status = response->GetStatus() ? response->GetStatus() : 200;
    f.response = response;
    std::vector<char> buffer(65536);
    for (;;) {
        int got = 0;
        bool more = handler->Read(buffer.data(), static_cast<int>(buffer.size()), got, waiter.get());
        if (!more && got == -2) {
            // The handler reads with ReadResponse: a wait ends with a call again.
            got = 0;
            more = handler->ReadResponse(buffer.data(), static_cast<int>(buffer.size()), got, waiter.get());
            if (more && got == 0) {
                int ignoredBytes = 0;
                if (!waiter->Wait(ignoredBytes)) {
                    handler->Cancel();
                    break;
                }
                continue;
            }
            if (!more)
                break;
        }
        if (more && got == 0 && !waiter->Wait(got)) {
            handler->Cancel();
            break;
        }
        if (got <= 0)
            break;
        f.body.append(buffer.data(), static_cast<size_t>(got));
        if (!more)
            break;
        if (length >= 0 && static_cast<int64_t>(f.body.size()) >= length)
            break;
    }
    return f;
}

} // namespace cefstand::detail
