#include "browser/CefBrowser.h"
#include "browser/CefTask.h"
#include "browser/Internal.h"
#include "browser/NetRoute.h"
#include "browser/Page.h"

#include "Network/Base64.h"
#include "Network/HTTPConnector.h"
#include "Network/HTTPHeaders.h"
#include "Network/URI.h"
#include "Streams/InputStream.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

// --- Requests ---

CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(const CefRequestContextSettings& settings,
                                                              CefRefPtr<CefRequestContextHandler> handler)
{
    CefRefPtr<CefRequestContext> context = new CefRequestContext();
    context->settings_ = settings;
    context->handler_ = handler;
    return context;
}

bool CefRequestContext::SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error)
{
    if (name.empty()) {
        error = "no preference name";
        return false;
    }
    std::lock_guard<std::mutex> lock(preferencesLock_);
    preferences_[name.ToString()] = value;
    return true;
}

CefRefPtr<CefValue> CefRequestContext::GetPreference(const CefString& name)
{
    std::lock_guard<std::mutex> lock(preferencesLock_);
    auto it = preferences_.find(name.ToString());
    return it == preferences_.end() ? nullptr : it->second;
}

CefRefPtr<CefPostDataElement> CefPostDataElement::Create()
{
    return new CefPostDataElement();
}

void CefPostDataElement::SetToBytes(size_t size, const void* bytes)
{
    bytes_.assign(static_cast<const char*>(bytes), size);
    file_ = CefString();
    type_ = PDE_TYPE_BYTES;
}

size_t CefPostDataElement::GetBytes(size_t size, void* bytes) const
{
    const size_t n = std::min(size, bytes_.size());
    std::copy_n(bytes_.data(), n, static_cast<char*>(bytes));
    return n;
}

CefRefPtr<CefPostData> CefPostData::Create()
{
    return new CefPostData();
}

bool CefPostData::AddElement(CefRefPtr<CefPostDataElement> element)
{
    if (!element)
        return false;
    elements_.push_back(element);
    return true;
}

CefRefPtr<CefRequest> CefRequest::Create()
{
    return new CefRequest();
}

void CefRequest::Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData,
                     const HeaderMap& headers)
{
    url_ = url;
    method_ = method;
    postData_ = postData;
    headers_ = headers;
}

CefString CefRequest::GetHeaderByName(const CefString& name) const
{
    const std::string wanted = [&] {
        std::string n = name.ToString();
        for (char& c : n)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return n;
    }();
    for (const auto& [key, value] : headers_) {
        std::string k = key.ToString();
        for (char& c : k)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (k == wanted)
            return value;
    }
    return CefString();
}

CefString CefBase64Encode(const void* data, size_t size)
{
    return Base64::Encode(std::string(static_cast<const char*>(data), size));
}

// --- Page events ---

namespace cefstand {
namespace detail {
namespace {

struct EventLog
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<PageEvent> events;
    std::function<void(const PageEvent&)> observer;
};

EventLog& Events()
{
    static auto* log = new EventLog;
    return *log;
}

} // namespace

void RecordEvent(const PageEvent& event)
{
    std::function<void(const PageEvent&)> observer;
    {
        std::lock_guard<std::mutex> lock(Events().mutex);
        Events().events.push_back(event);
        observer = Events().observer;
        Events().changed.notify_all();
    }
    if (observer)
        observer(event);
}

} // namespace detail

std::vector<PageEvent> PageEvents()
{
    std::lock_guard<std::mutex> lock(detail::Events().mutex);
    return detail::Events().events;
}

void ClearPageEvents()
{
    std::lock_guard<std::mutex> lock(detail::Events().mutex);
    detail::Events().events.clear();
}

bool WaitForPageEvent(const std::function<bool(const PageEvent&)>& test, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(detail::Events().mutex);
    return detail::Events().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(detail::Events().events.begin(), detail::Events().events.end(), test);
    });
}

void SetPageObserver(std::function<void(const PageEvent&)> observer)
{
    std::lock_guard<std::mutex> lock(detail::Events().mutex);
    detail::Events().observer = std::move(observer);
}

} // namespace cefstand

// --- Browsers and frames ---

namespace {

using cefstand::PageEvent;
using cefstand::detail::RecordEvent;

class BrowserImpl;

struct Fetched
{
    int status = 0;
    int error = 0;
    std::string errorText;
    std::string body;
    CefRefPtr<CefResponse> response;
    // Set when a resource handler sends the request elsewhere.
    std::string redirect;
    // Where the answer came from after redirects; empty: the address asked for.
    std::string url;
    // An attachment's answer whose body is still unread: its download reads
    // it as it arrives.
    std::shared_ptr<HTTPConnector> pendingBody;
};

// Downloads (below): hands an attachment's connector to the answer unread
// while a frame load runs on this thread; false otherwise.
bool LeaveBodyToDownload(std::unique_ptr<HTTPConnector>& connector, Fetched& answer);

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
                  const CefRequest::HeaderMap& headers, CefRefPtr<CefRequestContext> context = nullptr,
                  WebAuthenticator* asker = nullptr, int readTimeoutMs = 30000)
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

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string DecodeEntities(std::string s)
{
    static const std::pair<const char*, const char*> table[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& e : table)
        CUtils::ReplaceAllSubstrings(s, e.first, e.second);
    return s;
}

bool FindTitle(const std::string& html, std::string& title)
{
    const std::string lower = LowerAscii(html);
    const size_t open = lower.find("<title>");
    if (open == std::string::npos)
        return false;
    const size_t close = lower.find("</title>", open);
    if (close == std::string::npos)
        return false;
    title = DecodeEntities(html.substr(open + 7, close - open - 7));
    return true;
}

std::vector<std::string> FindFrameSources(const std::string& html)
{
    std::vector<std::string> sources;
    const std::string lower = LowerAscii(html);
    size_t at = 0;
    while ((at = lower.find("<iframe", at)) != std::string::npos) {
        // The tag ends at the first ">" outside a quoted value.
        size_t i = at + 7;
        char quote = 0;
        std::string src;
        bool haveSrc = false;
        while (i < html.size() && (quote || html[i] != '>')) {
            if (!quote && lower.compare(i, 4, "src=") == 0 && (html[i - 1] == ' ' || html[i - 1] == '\t' ||
                                                                html[i - 1] == '\n')) {
                size_t from = i + 4;
                const char q = from < html.size() ? html[from] : 0;
                size_t to;
                if (q == '"' || q == '\'') {
                    ++from;
                    to = html.find(q, from);
                } else
                    to = html.find_first_of(" \t\n>", from);
                if (to == std::string::npos)
                    break;
                src = html.substr(from, to - from);
                haveSrc = true;
                i = (q == '"' || q == '\'') ? to + 1 : to;
                continue;
            }
            if (quote && html[i] == quote)
                quote = 0;
            else if (!quote && (html[i] == '"' || html[i] == '\''))
                quote = html[i];
            ++i;
        }
        if (haveSrc)
            sources.push_back(DecodeEntities(src));
        at = i;
    }
    return sources;
}

// The href of every <link> whose rel names "icon", in page order.
std::vector<std::string> FindIconLinks(const std::string& html)
{
    std::vector<std::string> links;
    const std::string lower = LowerAscii(html);
    auto attribute = [&](size_t from, size_t to, const std::string& name) -> std::optional<std::string> {
        size_t at = from;
        while ((at = lower.find(name + "=", at)) != std::string::npos && at < to) {
            const char before = at > 0 ? lower[at - 1] : ' ';
            if (before != ' ' && before != '\t' && before != '\n') {
                at += name.size();
                continue;
            }
            size_t start = at + name.size() + 1;
            const char q = start < html.size() ? html[start] : 0;
            size_t end;
            if (q == '"' || q == '\'') {
                ++start;
                end = html.find(q, start);
            } else
                end = html.find_first_of(" \t\n>", start);
            if (end == std::string::npos || end > to)
                return std::nullopt;
            return DecodeEntities(html.substr(start, end - start));
        }
        return std::nullopt;
    };
    size_t at = 0;
    while ((at = lower.find("<link", at)) != std::string::npos) {
        const size_t end = lower.find('>', at);
        if (end == std::string::npos)
            break;
        const std::optional<std::string> rel = attribute(at, end, "rel");
        const std::optional<std::string> href = attribute(at, end, "href");
        if (rel && href && !href->empty()) {
            const std::string r = LowerAscii(*rel);
            if (r == "icon" || r.find("icon ") == 0 || r.find(" icon") != std::string::npos)
                links.push_back(*href);
        }
        at = end;
    }
    return links;
}

std::string Resolve(const std::string& base, const std::string& ref)
{
    if (ref.find("://") != std::string::npos || ref.rfind("data:", 0) == 0 || base.rfind("data:", 0) == 0)
        return ref;
    const size_t scheme = base.find("://");
    if (scheme == std::string::npos)
        return ref;
    const size_t pathStart = base.find('/', scheme + 3);
    const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    if (!ref.empty() && ref[0] == '/')
        return origin + ref;
    std::string dir = pathStart == std::string::npos ? origin + "/" : base.substr(0, base.rfind('/') + 1);
    const size_t query = dir.find('?');
    if (query != std::string::npos)
        dir = dir.substr(0, dir.rfind('/', query) + 1);
    return dir + ref;
}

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

// A Basic challenge of the answer: the client is asked for credentials and
// the request is sent again with them, a few times at most (IO thread). The
// proxy's challenge to a tunnel is asked the same way, with is-proxy set.
Fetched FetchWithAuth(CefRefPtr<CefRequestHandler> requests, CefRefPtr<CefBrowser> browser, const std::string& url,
                      const std::string& method, const std::string& body, CefRequest::HeaderMap headers,
                      int readTimeoutMs = 30000)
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

// --- Downloads ---

// Set while a frame load fetches on this thread: only a frame's answer can
// become a download, so only then is an attachment's body left unread.
thread_local bool frameLoadRunning = false;

class FrameLoadScope
{
public:
    FrameLoadScope() : previous_(frameLoadRunning) { frameLoadRunning = true; }
    ~FrameLoadScope() { frameLoadRunning = previous_; }
    FrameLoadScope(const FrameLoadScope&) = delete;
    FrameLoadScope& operator=(const FrameLoadScope&) = delete;

private:
    bool previous_;
};

bool IsAttachmentDisposition(const std::string& disposition)
{
    return LowerAscii(disposition).rfind("attachment", 0) == 0;
}

bool LeaveBodyToDownload(std::unique_ptr<HTTPConnector>& connector, Fetched& answer)
{
    if (!frameLoadRunning || !IsAttachmentDisposition(connector->GetReceivedHeaderValue("content-disposition")))
        return false;
    // Dropped unread (no download, a newer load, a cancel) the connection is
    // closed, never drained.
    answer.pendingBody = std::shared_ptr<HTTPConnector>(connector.release(), [](HTTPConnector* c) {
        c->Terminate();
        delete c;
    });
    return true;
}

class DownloadItemImpl : public CefDownloadItem
{
public:
    DownloadItemImpl(uint32_t id, std::string url, std::string name, std::string mime, int64_t total)
        : id_(id), url_(std::move(url)), name_(std::move(name)), mime_(std::move(mime)), total_(total)
    {
    }
    bool IsValid() override { return true; }
    bool IsInProgress() override { return !complete_ && !canceled_ && !interrupted_; }
    bool IsComplete() override { return complete_; }
    bool IsCanceled() override { return canceled_; }
    bool IsInterrupted() override { return interrupted_; }
    int64_t GetTotalBytes() override { return total_; }
    int64_t GetReceivedBytes() override { return received_; }
    int GetPercentComplete() override { return total_ > 0 ? static_cast<int>(received_ * 100 / total_) : -1; }
    CefString GetFullPath() override { return path_; }
    uint32_t GetId() override { return id_; }
    CefString GetURL() override { return url_; }
    CefString GetSuggestedFileName() override { return name_; }
    CefString GetMimeType() override { return mime_; }

    // Changed on the UI thread only, where the handler reads them.
    uint32_t id_;
    std::string url_, name_, mime_, path_;
    int64_t total_ = 0, received_ = 0;
    bool complete_ = false, canceled_ = false, interrupted_ = false;
    IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

class BeforeDownload : public CefBeforeDownloadCallback
{
public:
    void Continue(const CefString& downloadPath, bool showDialog) override
    {
        continued = true;
        path = downloadPath.ToString();
        dialog = showDialog;
    }
    bool continued = false, dialog = false;
    std::string path;
    IMPLEMENT_REFCOUNTING(BeforeDownload);
};

// One download whose body is being saved: the reading thread writes each
// piece as it arrives and asks the UI thread to report it.
struct DownloadRun
{
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefDownloadHandler> handler;
    CefRefPtr<DownloadItemImpl> item;
    CefRefPtr<CefDownloadItemCallback> control;
    PageEvent event;
    std::shared_ptr<HTTPConnector> connector; // the body still on the wire, or
    std::string body;                         // the body a resource handler gave
    std::string path, partial;
    std::FILE* file = nullptr; // the reading thread's
    CefRefPtr<CefThread> thread;
    std::atomic<int64_t> received{0};
    std::atomic<bool> canceled{false};
    std::atomic<bool> updatePosted{false};
    bool finished = false; // UI thread

    void Cancel()
    {
        canceled = true;
        if (connector)
            connector->Terminate(); // wakes a read that waits for the peer
    }
};

class ItemControl : public CefDownloadItemCallback
{
public:
    void Cancel() override
    {
        canceled = true;
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::shared_ptr<DownloadRun> run = run_.lock())
            run->Cancel();
    }
    void Pause() override {}
    void Resume() override {}
    void Attach(const std::shared_ptr<DownloadRun>& run)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run_ = run;
        if (canceled)
            run->Cancel();
    }
    std::atomic<bool> canceled{false};

private:
    std::mutex mutex_;
    std::weak_ptr<DownloadRun> run_;
    IMPLEMENT_REFCOUNTING(ItemControl);
};

class SaveDialog : public CefFileDialogCallback
{
public:
    void Continue(int, const std::vector<CefString>& filePaths) override
    {
        answered = true;
        if (!filePaths.empty())
            path = filePaths.front().ToString();
    }
    void Cancel() override { answered = true; }
    bool answered = false;
    std::string path;
    IMPLEMENT_REFCOUNTING(SaveDialog);
};

// The last piece of a name a server sent: its folders and a bare "." or
// ".." never make the suggestion a path.
std::string PlainName(std::string name)
{
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name = name.substr(cut + 1);
    return name == "." || name == ".." ? std::string() : name;
}

// The file name an attachment answer suggests: the header's, else the
// address's last piece.
std::string SuggestedName(const std::string& disposition, const std::string& url)
{
    const std::string lower = LowerAscii(disposition);
    const size_t at = lower.find("filename=");
    if (at != std::string::npos) {
        std::string name = disposition.substr(at + 9);
        if (!name.empty() && name[0] == '"') {
            const size_t end = name.find('"', 1);
            name = name.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        } else
            name = name.substr(0, name.find(';'));
        name = PlainName(name);
        if (!name.empty())
            return name;
    }
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    const std::string last = PlainName(URI::UrlDecode8(slash == std::string::npos ? path : path.substr(slash + 1)));
    return last.empty() ? std::string("download") : last;
}

bool IsAttachment(const CefRefPtr<CefResponse>& response)
{
    return response && IsAttachmentDisposition(response->GetHeaderByName("Content-Disposition").ToString());
}

// The body's length when the answer gives it, else 0 (unknown).
int64_t AnnouncedLength(const Fetched& result)
{
    if (!result.pendingBody)
        return static_cast<int64_t>(result.body.size());
    const std::string text = result.pendingBody->GetReceivedHeaderValue("content-length");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
        return 0;
    return std::stoll(text);
}

// Downloads still reading, so the engine's shutdown can stop them.
std::mutex& RunningDownloadsLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<std::shared_ptr<DownloadRun>>& RunningDownloads()
{
    static auto* runs = new std::vector<std::shared_ptr<DownloadRun>>;
    return *runs;
}

void ForgetDownload(const std::shared_ptr<DownloadRun>& run)
{
    std::lock_guard<std::mutex> lock(RunningDownloadsLock());
    auto& runs = RunningDownloads();
    runs.erase(std::remove(runs.begin(), runs.end(), run), runs.end());
}

// The partial file lies beside the target under a name of its own, so a file
// already at the target survives a cancelled or broken download.
std::FILE* OpenPartial(const std::string& path, std::string& partial)
{
    for (int n = 0; n < 100; ++n) {
        partial = path + (n ? "." + std::to_string(n) : std::string()) + ".part";
        if (std::FILE* file = std::fopen(partial.c_str(), "wbx"))
            return file;
        if (errno != EEXIST)
            break;
    }
    partial.clear();
    return nullptr;
}

// UI thread.
void EndDownload(const std::shared_ptr<DownloadRun>& run, bool readAll)
{
    if (run->finished)
        return;
    run->finished = true;
    ForgetDownload(run);
    run->thread = nullptr; // its task has ended: this posting was its last step
    DownloadItemImpl& item = *run->item;
    item.received_ = run->received;
    const bool whole = readAll && (item.total_ <= 0 || item.received_ == item.total_);
    if (run->canceled || !whole || std::rename(run->partial.c_str(), run->path.c_str()) != 0) {
        std::remove(run->partial.c_str());
        (run->canceled ? item.canceled_ : item.interrupted_) = true;
        run->event.text = run->canceled ? "canceled" : "interrupted";
    } else {
        item.total_ = item.received_;
        item.complete_ = true;
        run->event.text = run->path;
    }
    run->handler->OnDownloadUpdated(run->browser, run->item, run->control);
    RecordEvent(run->event);
}

// UI thread: one report for whatever arrived since the last one.
void ReportProgress(const std::shared_ptr<DownloadRun>& run)
{
    run->updatePosted = false;
    if (run->finished || run->canceled)
        return;
    run->item->received_ = run->received;
    run->handler->OnDownloadUpdated(run->browser, run->item, run->control);
}

// The download's own thread.
void ReadDownloadBody(const std::shared_ptr<DownloadRun>& run)
{
    constexpr size_t kPiece = 65536;
    std::vector<char> piece(kPiece);
    bool readAll = false;
    try {
        size_t offset = 0;
        while (!run->canceled) {
            int64_t got;
            if (run->connector) {
                got = run->connector->GetInputStream().Read(piece.data(), piece.size());
            } else {
                got = offset < run->body.size() ? static_cast<int64_t>(std::min(kPiece, run->body.size() - offset)) : -1;
                if (got > 0)
                    std::copy_n(run->body.data() + offset, got, piece.data());
                offset += got > 0 ? static_cast<size_t>(got) : 0;
            }
            if (got < 0) {
                readAll = true;
                break;
            }
            if (got == 0)
                continue;
            // On disk before it is reported.
            if (std::fwrite(piece.data(), 1, static_cast<size_t>(got), run->file) != static_cast<size_t>(got) ||
                std::fflush(run->file) != 0)
                break;
            run->received += got;
            if (!run->updatePosted.exchange(true))
                CefPostTask(TID_UI, CefCreateClosureTask([run] { ReportProgress(run); }));
        }
    } catch (...) {
        // A broken or stalled connection: the download is interrupted.
    }
    if (std::fclose(run->file) != 0)
        readAll = false;
    run->file = nullptr;
    if (!CefPostTask(TID_UI, CefCreateClosureTask([run, readAll] { EndDownload(run, readAll); })))
        std::remove(run->partial.c_str()); // the engine shuts down
}

// UI thread: the answer is saved where the client says; the body is read and
// written on a thread of the download's own, step by step as the engine
// reports a download.
void RunDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefClient> client, const std::string& url,
                 const Fetched& result)
{
    static uint32_t nextId = 1;
    CefRefPtr<CefDownloadHandler> handler = client ? client->GetDownloadHandler() : nullptr;
    if (!handler)
        return;
    const std::string name = SuggestedName(result.response->GetHeaderByName("Content-Disposition").ToString(), url);
    CefRefPtr<DownloadItemImpl> item =
        new DownloadItemImpl(nextId++, url, name, result.response->GetMimeType().ToString(), AnnouncedLength(result));
    CefRefPtr<BeforeDownload> before = new BeforeDownload();
    CefRefPtr<ItemControl> control = new ItemControl();
    PageEvent e;
    e.kind = "download";
    e.browser = browser->GetIdentifier();
    e.url = url;
    auto update = [&] { handler->OnDownloadUpdated(browser, item, control); };
    auto cancel = [&] {
        item->canceled_ = true;
        update();
        e.text = "canceled";
        RecordEvent(e);
    };
    handler->OnBeforeDownload(browser, item, name, before);
    if (!before->continued) {
        update();
        cancel();
        return;
    }
    std::string path = before->path;
    if (before->dialog) {
        CefRefPtr<CefDialogHandler> dialogs = client->GetDialogHandler();
        CefRefPtr<SaveDialog> dialog = new SaveDialog();
        // Without the client's dialog the engine takes the proposed path.
        if (dialogs && dialogs->OnFileDialog(browser, FILE_DIALOG_SAVE, CefString(), path, {}, 0, dialog)) {
            if (dialog->path.empty()) {
                cancel();
                return;
            }
            path = dialog->path;
        }
    }
    if (path.empty())
        path = name;
    item->path_ = path;
    update();
    if (control->canceled) {
        cancel();
        return;
    }
    auto run = std::make_shared<DownloadRun>();
    run->browser = browser;
    run->handler = handler;
    run->item = item;
    run->control = control;
    run->event = e;
    run->connector = result.pendingBody;
    if (!run->connector)
        run->body = result.body;
    run->path = path;
    run->file = OpenPartial(path, run->partial);
    run->thread = run->file ? CefThread::CreateThread("Download") : nullptr;
    if (!run->thread) {
        if (run->file) {
            std::fclose(run->file);
            std::remove(run->partial.c_str());
        }
        item->interrupted_ = true;
        update();
        e.text = "interrupted";
        RecordEvent(e);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(RunningDownloadsLock());
        RunningDownloads().push_back(run);
    }
    control->Attach(run);
    run->thread->GetTaskRunner()->PostTask(CefCreateClosureTask([run] { ReadDownloadBody(run); }));
}

// Engine shutdown: downloads still reading are stopped and their partial
// files removed.
void StopDownloads()
{
    std::vector<std::shared_ptr<DownloadRun>> runs;
    {
        std::lock_guard<std::mutex> lock(RunningDownloadsLock());
        runs.swap(RunningDownloads());
    }
    for (auto& run : runs) {
        run->Cancel();
        run->thread = nullptr; // joins the reading thread
        run->finished = true;
        std::remove(run->partial.c_str());
    }
}

// --- Page dialogs ---

class DialogAnswer : public CefJSDialogCallback
{
public:
    void Continue(bool success, const CefString& userInput) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        answered = true;
        ok = success;
        input = userInput;
    }
    std::mutex mutex;
    bool answered = false, ok = false;
    CefString input;
    IMPLEMENT_REFCOUNTING(DialogAnswer);
};

// alert, confirm and prompt of the page: asked of the client on the UI
// thread while the page's script waits.
class DialogHook : public CefV8Handler
{
public:
    DialogHook(CefRefPtr<CefBrowser> browser, CefRefPtr<CefClient> client, std::string url)
        : browser_(browser), client_(client), url_(std::move(url))
    {
    }
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString&) override
    {
        const std::string function = name.ToString();
        const cef_jsdialog_type_t type = function == "alert" ? JSDIALOGTYPE_ALERT
                                         : function == "confirm" ? JSDIALOGTYPE_CONFIRM
                                                                 : JSDIALOGTYPE_PROMPT;
        auto text = [&](size_t i) {
            return arguments.size() > i && arguments[i] && arguments[i]->IsString() ? arguments[i]->GetStringValue()
                                                                                     : CefString();
        };
        const CefString message = text(0), fallback = text(1);
        CefRefPtr<DialogAnswer> answer = new DialogAnswer();
        bool handled = false;
        CefRefPtr<CefBrowser> browser = browser_;
        CefRefPtr<CefClient> client = client_;
        const std::string url = url_;
        cefstand::RunOnUiAndWait(
            [&] {
                CefRefPtr<CefJSDialogHandler> dialogs = client ? client->GetJSDialogHandler() : nullptr;
                bool suppress = false;
                handled = dialogs && dialogs->OnJSDialog(browser, url, type, message, fallback, answer, suppress);
            },
            60000);
        bool ok = true;
        CefString input = fallback;
        {
            std::lock_guard<std::mutex> lock(answer->mutex);
            if (handled && answer->answered) {
                ok = answer->ok;
                input = answer->input;
            } else if (handled)
                ok = false;
        }
        if (type == JSDIALOGTYPE_ALERT)
            retval = CefV8Value::CreateUndefined();
        else if (type == JSDIALOGTYPE_CONFIRM)
            retval = CefV8Value::CreateBool(ok);
        else
            retval = ok ? CefV8Value::CreateString(input) : CefV8Value::CreateNull();
        return true;
    }

private:
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefClient> client_;
    std::string url_;
    IMPLEMENT_REFCOUNTING(DialogHook);
};

class FrameImpl : public CefFrame
{
public:
    FrameImpl(BrowserImpl* browser, int64_t id, FrameImpl* parent, const std::string& name)
        : browser_(browser), id_(id), parent_(parent), main_(parent == nullptr), name_(name)
    {
    }

    bool IsValid() override { return browser_ != nullptr; }
    bool IsMain() override { return main_; }
    int64_t GetIdentifier() override { return id_; }
    CefString GetName() override { return name_; }
    // Asked from the render and IO threads too; written on the UI thread only.
    CefString GetURL() override
    {
        std::lock_guard<std::mutex> lock(urlLock_);
        return url_;
    }
    CefRefPtr<CefFrame> GetParent() override { return parent_; }
    CefRefPtr<CefBrowser> GetBrowser() override;
    void LoadURL(const CefString& url) override
    {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL(url);
        LoadRequest(request);
    }
    void LoadRequest(CefRefPtr<CefRequest> request) override;
    void SendProcessMessage(cef_process_id_t target, CefRefPtr<CefProcessMessage> message) override;
    CefRefPtr<CefV8Context> GetV8Context() override
    {
        std::lock_guard<std::mutex> lock(contextLock_);
        return context_;
    }

    // UI thread.
    void Start(CefRefPtr<CefRequest> request);
    void Finish(uint64_t generation, const Fetched& result, const std::string& method);
    void Abort();
    void Detach()
    {
        browser_ = nullptr;
        parent_ = nullptr;
        DropDocument();
    }
    bool loading() const { return loading_; }
    // The loaded page gets a fresh script context on the render thread and
    // its scripts run there; the frame's earlier context goes invalid.
    void RunDocument(const std::string& html);
    // The context goes invalid and is let go (on the render thread while it runs).
    void DropDocument();
    // Asks before a shown page with a confirming beforeunload handler is left.
    void LeaveThenStart(CefRefPtr<CefRequest> request);

private:
    BrowserImpl* browser_;
    int64_t id_;
    FrameImpl* parent_;
    bool main_;
    std::string name_;
    std::string url_;
    bool loading_ = false;
    uint64_t generation_ = 0;
    std::mutex urlLock_;
    std::mutex contextLock_;
    CefRefPtr<CefV8Context> context_;
    std::atomic<uint64_t> document_{0};
    bool confirmsLeave_ = false;
    IMPLEMENT_REFCOUNTING(FrameImpl);
};

// The engine's own test hook: __engineTest.report(text) becomes a "report"
// page event of the frame.
class ReportHook : public CefV8Handler
{
public:
    ReportHook(int browser, bool mainFrame, std::string url)
        : browser_(browser), mainFrame_(mainFrame), url_(std::move(url))
    {
    }
    bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString&) override
    {
        PageEvent e;
        e.kind = "report";
        e.browser = browser_;
        e.mainFrame = mainFrame_;
        e.url = url_;
        if (!arguments.empty() && arguments[0]->IsString())
            e.text = arguments[0]->GetStringValue().ToString();
        RecordEvent(e);
        retval = CefV8Value::CreateUndefined();
        return true;
    }

private:
    int browser_;
    bool mainFrame_;
    std::string url_;
    IMPLEMENT_REFCOUNTING(ReportHook);
};

class HostImpl;

class BrowserImpl : public CefBrowser
{
public:
    BrowserImpl(int id, CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context, void* window);
    ~BrowserImpl() override;

    CefRefPtr<CefBrowserHost> GetHost() override;
    int GetIdentifier() override { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
    bool IsLoading() override
    {
        for (auto& f : frames_)
            if (f->loading())
                return true;
        return false;
    }
    CefRefPtr<CefFrame> GetMainFrame() override { return frames_.empty() ? nullptr : frames_.front(); }
    std::vector<CefRefPtr<CefFrame>> GetFrames() override
    {
        return std::vector<CefRefPtr<CefFrame>>(frames_.begin(), frames_.end());
    }

    void Reload() override;
    CefRefPtr<CefClient> client() { return client_; }
    CefRefPtr<CefRequestContext> context() { return context_; }
    void* window() { return window_; }
    bool closed() const { return closed_; }
    // UI thread.
    void ReplaceChildren(FrameImpl* parent, const std::vector<std::string>& sources);
    void Close(bool force);
    void Detach();

private:
    int id_;
    CefRefPtr<CefClient> client_;
    CefRefPtr<CefRequestContext> context_;
    void* window_;
    std::vector<CefRefPtr<FrameImpl>> frames_;
    int64_t nextFrame_ = 1;
    bool closed_ = false;
    bool closing_ = false;
    CefRefPtr<HostImpl> host_;
    IMPLEMENT_REFCOUNTING(BrowserImpl);
};

class HostImpl : public CefBrowserHost
{
public:
    explicit HostImpl(BrowserImpl* browser) : browser_(browser) {}
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
    void CloseBrowser(bool force) override
    {
        CefRefPtr<BrowserImpl> browser = browser_;
        if (!browser)
            return;
        auto work = [browser, force] { browser->Close(force); };
        if (CefCurrentlyOn(TID_UI))
            work();
        else
            CefPostTask(TID_UI, CefCreateClosureTask(work));
    }
    void* GetWindowHandle() override { return browser_ ? browser_->window() : nullptr; }
    CefRefPtr<CefClient> GetClient() override { return browser_ ? browser_->client() : nullptr; }
    CefRefPtr<CefRequestContext> GetRequestContext() override { return browser_ ? browser_->context() : nullptr; }
    void ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&,
                      const CefPoint& inspect) override
    {
        DevTools("show " + std::to_string(inspect.x) + " " + std::to_string(inspect.y));
    }
    void CloseDevTools() override { DevTools("close"); }
    void Detach() { browser_ = nullptr; }

private:
    void DevTools(const std::string& what);

    BrowserImpl* browser_;
    IMPLEMENT_REFCOUNTING(HostImpl);
};

struct BrowserRegistry
{
    std::vector<CefRefPtr<BrowserImpl>> open;
    // Clients of closed browsers stay referenced until shutdown, as the
    // engine keeps them: what the host program holds of them stays valid.
    std::vector<CefRefPtr<CefClient>> retained;
    int nextId = 1;
};

BrowserRegistry& Registry()
{
    static auto* registry = new BrowserRegistry;
    return *registry;
}

BrowserImpl::BrowserImpl(int id, CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context, void* window)
    : id_(id), client_(client), context_(context), window_(window)
{
    frames_.push_back(new FrameImpl(this, nextFrame_++, nullptr, std::string()));
    host_ = new HostImpl(this);
}

BrowserImpl::~BrowserImpl()
{
    Detach();
}

void BrowserImpl::Detach()
{
    for (auto& f : frames_)
        f->Detach();
    if (host_)
        host_->Detach();
}

void HostImpl::DevTools(const std::string& what)
{
    PageEvent e;
    e.kind = "devtools";
    e.browser = browser_ ? browser_->GetIdentifier() : 0;
    e.text = what;
    RecordEvent(e);
}

void BrowserImpl::Reload()
{
    CefRefPtr<CefFrame> main = GetMainFrame();
    if (main && !closed_)
        main->LoadURL(main->GetURL());
}

CefRefPtr<CefBrowserHost> BrowserImpl::GetHost()
{
    return host_;
}

void BrowserImpl::ReplaceChildren(FrameImpl* parent, const std::vector<std::string>& sources)
{
    // Frames below this one go away with its old document.
    std::vector<CefRefPtr<FrameImpl>> keep;
    for (auto& f : frames_) {
        CefRefPtr<CefFrame> up = f->GetParent();
        bool below = false;
        while (up) {
            if (up.get() == parent)
                below = true;
            up = up->GetParent();
        }
        if (below) {
            f->Abort();
            f->Detach();
        } else
            keep.push_back(f);
    }
    frames_ = keep;
    const std::string base = parent->GetURL().ToString();
    std::vector<CefRefPtr<FrameImpl>> created;
    for (size_t i = 0; i < sources.size(); ++i) {
        CefRefPtr<FrameImpl> child = new FrameImpl(this, nextFrame_++, parent, std::string());
        frames_.push_back(child);
        created.push_back(child);
    }
    for (size_t i = 0; i < created.size(); ++i)
        created[i]->LoadURL(Resolve(base, sources[i]));
}

void BrowserImpl::Close(bool force)
{
    if (closed_ || closing_)
        return;
    CefRefPtr<BrowserImpl> self = this;
    CefRefPtr<CefLifeSpanHandler> lifeSpan = client_ ? client_->GetLifeSpanHandler() : nullptr;
    closing_ = true;
    const bool keep = lifeSpan && lifeSpan->DoClose(self);
    closing_ = false;
    (void)force;
    if (keep)
        return;
    closed_ = true;
    for (auto& f : frames_) {
        f->Abort();
        f->DropDocument();
    }
    if (lifeSpan)
        lifeSpan->OnBeforeClose(self);
    kvos::win::DestroyWindow(window_);
    PageEvent e;
    e.kind = "closed";
    e.browser = id_;
    RecordEvent(e);
    auto& open = Registry().open;
    open.erase(std::remove(open.begin(), open.end(), self), open.end());
    Registry().retained.push_back(client_);
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser()
{
    return browser_;
}

void FrameImpl::LoadRequest(CefRefPtr<CefRequest> request)
{
    CefRefPtr<FrameImpl> self = this;
    // A copy: the caller may change its request afterwards.
    CefRefPtr<CefRequest> copy = CefRequest::Create();
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    copy->Set(request->GetURL(), request->GetMethod(), request->GetPostData(), headers);
    if (CefCurrentlyOn(TID_UI))
        LeaveThenStart(copy);
    else
        CefPostTask(TID_UI, CefCreateClosureTask([self, copy] { self->LeaveThenStart(copy); }));
}

class LeaveCallback : public CefJSDialogCallback
{
public:
    LeaveCallback(CefRefPtr<FrameImpl> frame, CefRefPtr<CefRequest> request) : frame_(frame), request_(request) {}
    void Continue(bool success, const CefString&) override
    {
        CefRefPtr<FrameImpl> frame = std::move(frame_);
        frame_ = nullptr;
        if (!frame)
            return; // answered once only
        PageEvent e;
        e.kind = success ? "leave" : "stay";
        e.url = request_->GetURL().ToString();
        RecordEvent(e);
        if (!success)
            return;
        CefRefPtr<CefRequest> request = request_;
        if (CefCurrentlyOn(TID_UI))
            frame->Start(request);
        else
            CefPostTask(TID_UI, CefCreateClosureTask([frame, request] { frame->Start(request); }));
    }
    bool answered() const { return !frame_; }

private:
    CefRefPtr<FrameImpl> frame_;
    CefRefPtr<CefRequest> request_;
    IMPLEMENT_REFCOUNTING(LeaveCallback);
};

void FrameImpl::LeaveThenStart(CefRefPtr<CefRequest> request)
{
    CefRefPtr<BrowserImpl> browser = browser_;
    CefRefPtr<CefClient> client = browser ? browser->client() : nullptr;
    CefRefPtr<CefJSDialogHandler> dialogs = client ? client->GetJSDialogHandler() : nullptr;
    if (!IsMain() || !confirmsLeave_ || loading_ || !dialogs || browser->closed()) {
        Start(request);
        return;
    }
    CefRefPtr<LeaveCallback> callback = new LeaveCallback(this, request);
    if (!dialogs->OnBeforeUnloadDialog(browser, CefString("Changes you made may not be saved."), false, callback) &&
        !callback->answered())
        callback->Continue(true, CefString());
}

void FrameImpl::SendProcessMessage(cef_process_id_t target, CefRefPtr<CefProcessMessage> message)
{
    if (!message || !browser_)
        return;
    CefRefPtr<CefProcessMessage> copy = message->Copy();
    CefRefPtr<FrameImpl> self = this;
    CefRefPtr<CefBrowser> browser = browser_;
    if (target == PID_BROWSER) {
        CefRefPtr<CefClient> client = browser_->client();
        CefPostTask(TID_UI, CefCreateClosureTask([client, browser, self, copy] {
                        if (client && self->IsValid())
                            client->OnProcessMessageReceived(browser, self, PID_RENDERER, copy);
                    }));
    } else {
        CefRefPtr<CefApp> app = cefstand::detail::Application();
        CefRefPtr<CefRenderProcessHandler> render = app ? app->GetRenderProcessHandler() : nullptr;
        CefPostTask(TID_RENDERER, CefCreateClosureTask([render, browser, self, copy] {
                        if (render && self->IsValid())
                            render->OnProcessMessageReceived(browser, self, PID_BROWSER, copy);
                    }));
    }
}

void FrameImpl::RunDocument(const std::string& html)
{
    std::vector<std::string> scripts = cefstand::PageScripts(html);
    uint64_t document;
    {
        std::lock_guard<std::mutex> lock(contextLock_);
        document = ++document_;
    }
    CefRefPtr<FrameImpl> self = this;
    CefRefPtr<CefBrowser> browser = browser_;
    const int browserId = browser_ ? browser_->GetIdentifier() : 0;
    const bool main = IsMain();
    const std::string url = url_;
    CefRefPtr<CefClient> client = browser_ ? browser_->client() : nullptr;
    auto run = [self, browser, client, browserId, main, url, scripts, document] {
        if (self->document_ != document || !self->IsValid())
            return;
        CefRefPtr<CefV8Context> fresh = CefV8Context::Create();
        fresh->Enter();
        CefRefPtr<CefV8Value> hook = CefV8Value::CreateObject();
        hook->SetValue("report", CefV8Value::CreateFunction("report", new ReportHook(browserId, main, url)),
                       V8_PROPERTY_ATTRIBUTE_NONE);
        fresh->GetGlobal()->SetValue("__engineTest", hook, V8_PROPERTY_ATTRIBUTE_READONLY);
        CefRefPtr<DialogHook> dialogs = new DialogHook(browser, client, url);
        for (const char* name : {"alert", "confirm", "prompt"})
            fresh->GetGlobal()->SetValue(name, CefV8Value::CreateFunction(name, dialogs.get()), V8_PROPERTY_ATTRIBUTE_NONE);
        cefstand::detail::InstallPageLoads(fresh, self, browser, client, url);
        fresh->Exit();
        CefRefPtr<CefV8Context> old;
        {
            // A frame that went away meanwhile keeps no context.
            std::lock_guard<std::mutex> lock(self->contextLock_);
            if (self->document_ != document) {
                fresh->Invalidate();
                return;
            }
            old = self->context_;
            self->context_ = fresh;
        }
        if (old)
            old->Invalidate();
        CefRefPtr<CefApp> app = cefstand::detail::Application();
        if (CefRefPtr<CefRenderProcessHandler> render = app ? app->GetRenderProcessHandler() : nullptr)
            render->OnContextCreated(browser, self, fresh);
        for (const std::string& code : scripts) {
            if (self->document_ != document || !fresh->IsValid())
                break;
            CefRefPtr<CefV8Value> result;
            CefRefPtr<CefV8Exception> exception;
            if (!fresh->Eval(CefString(code), CefString(url), 1, result, exception)) {
                PageEvent e;
                e.kind = "report";
                e.browser = browserId;
                e.mainFrame = main;
                e.url = url;
                e.text = "error: " + (exception ? exception->GetMessage().ToString() : std::string());
                RecordEvent(e);
            }
        }
    };
    if (!CefPostTask(TID_RENDERER, CefCreateClosureTask(run)))
        DropDocument();
}

void FrameImpl::DropDocument()
{
    CefRefPtr<CefV8Context> old;
    {
        std::lock_guard<std::mutex> lock(contextLock_);
        ++document_;
        old.swap(context_);
    }
    if (!old)
        return;
    // Invalid and let go on the render thread, where its scripts may run now.
    auto drop = [old]() mutable {
        old->Invalidate();
        old = nullptr;
    };
    if (!CefPostTask(TID_RENDERER, CefCreateClosureTask(drop))) {
        old->Invalidate();
        old = nullptr;
    }
}

void FrameImpl::Abort()
{
    if (!loading_)
        return;
    ++generation_;
    loading_ = false;
    if (!browser_)
        return;
    CefRefPtr<BrowserImpl> browser = browser_;
    CefRefPtr<CefClient> client = browser->client();
    CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
    PageEvent e;
    e.kind = "error";
    e.browser = browser->GetIdentifier();
    e.mainFrame = IsMain();
    e.url = url_;
    e.code = ERR_ABORTED;
    e.text = ErrorText(ERR_ABORTED);
    RecordEvent(e);
    if (load)
        load->OnLoadError(browser, this, ERR_ABORTED, e.text, url_);
}

void FrameImpl::Start(CefRefPtr<CefRequest> request)
{
    if (!browser_ || browser_->closed())
        return;
    {
        // The client may cancel the navigation before anything happens.
        CefRefPtr<CefBrowser> owner = browser_;
        CefRefPtr<CefClient> client = browser_->client();
        CefRefPtr<CefRequestHandler> requests = client ? client->GetRequestHandler() : nullptr;
        request->SetResourceType(IsMain() ? RT_MAIN_FRAME : RT_SUB_FRAME);
        if (requests && requests->OnBeforeBrowse(owner, this, request, false, false)) {
            PageEvent e;
            e.kind = "cancelled";
            e.browser = owner->GetIdentifier();
            e.mainFrame = IsMain();
            e.url = request->GetURL().ToString();
            RecordEvent(e);
            return;
        }
        if (!browser_ || browser_->closed())
            return;
    }
    Abort();
    confirmsLeave_ = false;
    CefRefPtr<BrowserImpl> browser = browser_;
    CefRefPtr<FrameImpl> self = this;
    {
        std::lock_guard<std::mutex> lock(urlLock_);
        url_ = request->GetURL().ToString();
    }
    loading_ = true;
    const uint64_t generation = ++generation_;
    std::string method = request->GetMethod().ToString();
    std::string body;
    if (CefRefPtr<CefPostData> post = request->GetPostData()) {
        CefPostData::ElementVector elements;
        post->GetElements(elements);
        for (auto& el : elements)
            body += el->Bytes();
    }
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);

    PageEvent e;
    e.kind = "start";
    e.browser = browser->GetIdentifier();
    e.mainFrame = IsMain();
    e.url = url_;
    e.method = method;
    RecordEvent(e);
    CefRefPtr<CefClient> client = browser->client();
    if (CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr)
        load->OnLoadStart(browser, this, 0);
    if (generation != generation_)
        return; // the handler started another load meanwhile

    const std::string url = url_;
    const std::string lower = LowerAscii(url.substr(0, url.find(':') == std::string::npos ? 0 : url.find(':') + 1));
    if (lower == "data:") {
        Fetched f = DecodeDataUrl(url);
        CefPostTask(TID_UI, CefCreateClosureTask([self, generation, f, method] { self->Finish(generation, f, method); }));
    } else {
        // The client may serve the request itself (IO thread); else http and
        // https go to the network.
        CefRefPtr<CefRequest> routed = CefRequest::Create();
        routed->Set(url, method, request->GetPostData(), headers);
        routed->SetFlags(request->GetFlags());
        routed->SetResourceType(IsMain() ? RT_MAIN_FRAME : RT_SUB_FRAME);
        CefRefPtr<CefFrame> frame = this;
        auto fetch = [self, frame, browser, client, routed, generation, url, lower, method, body, headers] {
            FrameLoadScope frameLoad;
            CefRefPtr<CefRequestHandler> requests = client ? client->GetRequestHandler() : nullptr;
            bool disable = false;
            CefRefPtr<CefResourceRequestHandler> resources =
                requests ? requests->GetResourceRequestHandler(browser, frame, routed, true, false, CefString(), disable)
                         : nullptr;
            Fetched f;
            CefRefPtr<CefResourceHandler> handler;
            if (resources && resources->OnBeforeResourceLoad(browser, frame, routed, nullptr) == RV_CANCEL)
                f = Failure(ERR_ABORTED);
            else {
                if (resources)
                    handler = resources->GetResourceHandler(browser, frame, routed);
                if (handler) {
                    f = RunResourceHandler(handler, routed);
                    // A handler's redirect passes the routing again.
                    for (int hops = 0; handler && !f.redirect.empty() && hops < 20; ++hops) {
                        routed->SetURL(Resolve(routed->GetURL().ToString(), f.redirect));
                        handler = resources->GetResourceHandler(browser, frame, routed);
                        f = handler ? RunResourceHandler(handler, routed)
                                    : FetchHttp(routed->GetURL().ToString(), method, body, headers, browser->context());
                    }
                    if (!f.redirect.empty())
                        f = Failure(ERR_FAILED);
                    else if (f.url.empty() && routed->GetURL().ToString() != url)
                        f.url = routed->GetURL().ToString();
                } else if (lower == "http:" || lower == "https:")
                    f = FetchWithAuth(requests, browser, url, method, body, headers);
                else
                    f = Failure(lower.empty() ? ERR_INVALID_URL : ERR_UNKNOWN_URL_SCHEME);
                if (resources && f.error == 0 && f.response)
                    resources->OnResourceResponse(browser, frame, routed, f.response);
            }
            CefPostTask(TID_UI,
                        CefCreateClosureTask([self, generation, f, method] { self->Finish(generation, f, method); }));
        };
        if (!CefPostTask(TID_IO, CefCreateClosureTask(fetch)))
            Finish(generation, Failure(ERR_FAILED), method);
    }
}

void FrameImpl::Finish(uint64_t generation, const Fetched& result, const std::string& method)
{
    if (generation != generation_ || !loading_ || !browser_ || browser_->closed())
        return;
    loading_ = false;
    CefRefPtr<BrowserImpl> browser = browser_;
    CefRefPtr<FrameImpl> self = this;
    CefRefPtr<CefClient> client = browser->client();
    CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
    PageEvent e;
    e.browser = browser->GetIdentifier();
    e.mainFrame = IsMain();
    e.url = url_;
    e.method = method;
    if (result.error != 0) {
        e.kind = "error";
        e.code = result.error;
        e.text = result.errorText;
        RecordEvent(e);
        if (load)
            load->OnLoadError(browser, self, result.error, result.errorText, url_);
        return;
    }
    const bool redirected = !result.url.empty() && result.url != url_;
    if (redirected) {
        // The navigation rules see where the load was sent, as for any navigation.
        CefRefPtr<CefRequestHandler> requests = client ? client->GetRequestHandler() : nullptr;
        CefRefPtr<CefRequest> next = CefRequest::Create();
        next->SetURL(result.url);
        next->SetMethod(method.empty() ? std::string("GET") : method);
        next->SetResourceType(IsMain() ? RT_MAIN_FRAME : RT_SUB_FRAME);
        if (requests && requests->OnBeforeBrowse(browser, self, next, false, true)) {
            PageEvent c = e;
            c.kind = "cancelled";
            c.url = result.url;
            RecordEvent(c);
            if (generation != generation_ || !browser_ || browser_->closed())
                return;
            e.kind = "error";
            e.code = ERR_ABORTED;
            e.text = ErrorText(ERR_ABORTED);
            RecordEvent(e);
            if (load)
                load->OnLoadError(browser, self, ERR_ABORTED, e.text, url_);
            return;
        }
        if (generation != generation_ || !browser_ || browser_->closed())
            return;
    }
    if (IsAttachment(result.response)) {
        // A navigation that became a download: the frame stays where it was.
        e.kind = "error";
        e.code = ERR_ABORTED;
        e.text = ErrorText(ERR_ABORTED);
        RecordEvent(e);
        if (load)
            load->OnLoadError(browser, self, ERR_ABORTED, e.text, url_);
        RunDownload(browser, client, redirected ? result.url : url_, result);
        return;
    }
    if (redirected) {
        // The frame commits the address the load ended at.
        std::lock_guard<std::mutex> lock(urlLock_);
        url_ = result.url;
        e.url = url_;
    }
    if (IsMain()) {
        std::string title;
        if (!FindTitle(result.body, title))
            title = url_;
        PageEvent t = e;
        t.kind = "title";
        t.text = title;
        RecordEvent(t);
        if (CefRefPtr<CefDisplayHandler> display = client ? client->GetDisplayHandler() : nullptr)
            display->OnTitleChange(browser, title);
        confirmsLeave_ = LowerAscii(result.body).find("beforeunload") != std::string::npos;
        const std::vector<std::string> icons = FindIconLinks(result.body);
        if (!icons.empty()) {
            std::vector<CefString> resolved;
            PageEvent f = e;
            f.kind = "favicon";
            for (const std::string& icon : icons) {
                resolved.push_back(Resolve(url_, icon));
                f.text += (f.text.empty() ? "" : " ") + Resolve(url_, icon);
            }
            RecordEvent(f);
            if (CefRefPtr<CefDisplayHandler> display = client ? client->GetDisplayHandler() : nullptr)
                display->OnFaviconURLChange(browser, resolved);
        }
    }
    RunDocument(result.body);
    e.kind = "end";
    e.code = result.status;
    e.content = result.body;
    RecordEvent(e);
    if (load)
        load->OnLoadEnd(browser, self, result.status);
    if (generation == generation_ && browser_ && !browser->closed())
        browser->ReplaceChildren(this, FindFrameSources(result.body));
}

} // namespace

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                                   const CefBrowserSettings&, void*, CefRefPtr<CefRequestContext> requestContext)
{
    const std::string start = url.ToString();
    auto create = [windowInfo, client, start, requestContext] {
        void* window = kvos::win::CreateWindow(windowInfo.window_name.ToString(), windowInfo.parent_window);
        kvos::win::SetPos(window, nullptr, windowInfo.x, windowInfo.y, windowInfo.width, windowInfo.height, 0);
        kvos::win::SetStyle(window, windowInfo.style);
        CefRefPtr<BrowserImpl> browser = new BrowserImpl(Registry().nextId++, client, requestContext, window);
        Registry().open.push_back(browser);
        CefRefPtr<CefBrowserHost> host = browser->GetHost();
        kvos::win::SetCloseHandler(window, [host](void*) { host->CloseBrowser(false); });
        PageEvent e;
        e.kind = "created";
        e.browser = browser->GetIdentifier();
        RecordEvent(e);
        if (CefRefPtr<CefLifeSpanHandler> lifeSpan = client ? client->GetLifeSpanHandler() : nullptr)
            lifeSpan->OnAfterCreated(browser);
        if (!browser->closed() && !start.empty())
            browser->GetMainFrame()->LoadURL(start);
    };
    return CefPostTask(TID_UI, CefCreateClosureTask(create));
}

namespace cefstand {
namespace detail {

void ReleaseAllBrowsers()
{
    StopDownloads();
    std::vector<CefRefPtr<BrowserImpl>> open;
    std::vector<CefRefPtr<CefClient>> retained;
    open.swap(Registry().open);
    retained.swap(Registry().retained);
    for (auto& b : open) {
        kvos::win::DestroyWindow(b->window());
        b->Detach();
    }
}

} // namespace detail

std::vector<CefRefPtr<CefBrowser>> OpenBrowsers()
{
    return std::vector<CefRefPtr<CefBrowser>>(Registry().open.begin(), Registry().open.end());
}

bool RunOnUiAndWait(const std::function<void()>& work, int timeoutMs)
{
    if (CefCurrentlyOn(TID_UI)) {
        work();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!CefPostTask(TID_UI, CefCreateClosureTask([work, done] {
            work();
            done->set_value();
        })))
        return false;
    return finished.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

} // namespace cefstand

// --- Sub-resource loads of pages (XMLHttpRequest, images) ---

namespace cefstand::detail {

std::string ResolveAddress(const std::string& base, const std::string& ref)
{
    return Resolve(base, ref);
}

Subresource FetchSubresource(CefRefPtr<CefRequestHandler> requests, CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefRequest> request, int timeoutMs)
{
    const std::string url = request->GetURL().ToString();
    const size_t colon = url.find(':');
    const std::string scheme = colon == std::string::npos ? std::string() : LowerAscii(url.substr(0, colon + 1));
    std::string body;
    if (CefRefPtr<CefPostData> post = request->GetPostData()) {
        CefPostData::ElementVector elements;
        post->GetElements(elements);
        for (auto& element : elements)
            body += element->Bytes();
    }
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    // The network sees the referrer as a header; handlers read it from the request.
    const CefString referrer = request->GetReferrerURL();
    if (!referrer.empty() && request->GetHeaderByName("Referer").empty())
        headers.emplace("Referer", referrer);
    Fetched f;
    if (scheme == "data:")
        f = DecodeDataUrl(url);
    else if (scheme == "http:" || scheme == "https:")
        f = FetchWithAuth(requests, browser, url, request->GetMethod().ToString(), body, headers,
                          timeoutMs > 0 ? std::min(timeoutMs, 30000) : 30000);
    else
        f = Failure(scheme.empty() ? ERR_INVALID_URL : ERR_UNKNOWN_URL_SCHEME);
    if (f.error != 0) {
        Subresource failed;
        failed.error = f.error;
        failed.errorText = f.errorText;
        failed.url = url;
        return failed;
    }
    return AnswerOf(f.response, f.status, std::move(f.body), url);
}

} // namespace cefstand::detail
