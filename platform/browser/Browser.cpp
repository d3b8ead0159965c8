#include "browser/CefBrowser.h"
#include "browser/CefTask.h"
#include "browser/Internal.h"
#include "browser/Page.h"

#include "Network/Base64.h"
#include "Network/HTTPConnector.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <mutex>

// --- Requests ---

CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(const CefRequestContextSettings& settings,
                                                              CefRefPtr<CefRequestContextHandler> handler)
{
    CefRefPtr<CefRequestContext> context = new CefRequestContext();
    context->settings_ = settings;
    context->handler_ = handler;
    return context;
}

CefRefPtr<CefPostDataElement> CefPostDataElement::Create()
{
    return new CefPostDataElement();
}

void CefPostDataElement::SetToBytes(size_t size, const void* bytes)
{
    bytes_.assign(static_cast<const char*>(bytes), size);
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
};

const char* ErrorText(int code)
{
    switch (code) {
    case ERR_ABORTED: return "net::ERR_ABORTED";
    case ERR_CONNECTION_REFUSED: return "net::ERR_CONNECTION_REFUSED";
    case ERR_NAME_NOT_RESOLVED: return "net::ERR_NAME_NOT_RESOLVED";
    case ERR_INVALID_URL: return "net::ERR_INVALID_URL";
    case ERR_UNKNOWN_URL_SCHEME: return "net::ERR_UNKNOWN_URL_SCHEME";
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

// Runs on the IO thread: the name first, so the error numbers tell a name
// that does not resolve from a server that does not answer.
Fetched FetchHttp(const std::string& url, const std::string& method, const std::string& body,
                  const CefRequest::HeaderMap& headers)
{
    URI target(url);
    const std::string host = CUtils::WstringToStringUTF8(target.GetServer());
    if (host.empty())
        return Failure(ERR_INVALID_URL);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return Failure(ERR_NAME_NOT_RESOLVED);
    freeaddrinfo(found);
    try {
        HTTPConnector connector(target, nullptr);
        connector.SetNoProxy();
        connector.SetRequestTimeoutMs(30000);
        connector.SetRequestMethod(method.empty() ? std::string("GET") : method);
        for (const auto& h : headers)
            connector.AddHeader(h.first.ToString(), h.second.ToString());
        if (!body.empty())
            connector.AddData(body.data(), body.size());
        Fetched f;
        f.status = connector.GetResponseCode();
        f.body = connector.GetReceivedBody();
        return f;
    } catch (...) {
        return Failure(ERR_CONNECTION_REFUSED);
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
    // Asks before a shown page with a confirming beforeunload handler is left.
    void LeaveThenStart(CefRefPtr<CefRequest> request);
    // The loaded page gets a fresh script context on the render thread and
    // its scripts run there; the frame's earlier context goes invalid.
    void RunDocument(const std::string& html);
    // The context goes invalid and is let go (on the render thread while it runs).
    void DropDocument();

private:
    BrowserImpl* browser_;
    int64_t id_;
    FrameImpl* parent_;
    bool main_;
    std::string name_;
    std::string url_;
    bool loading_ = false;
    uint64_t generation_ = 0;
    bool confirmsLeave_ = false;
    std::mutex urlLock_;
    std::mutex contextLock_;
    CefRefPtr<CefV8Context> context_;
    std::atomic<uint64_t> document_{0};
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
    void Detach() { browser_ = nullptr; }

private:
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
    auto run = [self, browser, browserId, main, url, scripts, document] {
        if (self->document_ != document || !self->IsValid())
            return;
        CefRefPtr<CefV8Context> fresh = CefV8Context::Create();
        fresh->Enter();
        CefRefPtr<CefV8Value> hook = CefV8Value::CreateObject();
        hook->SetValue("report", CefV8Value::CreateFunction("report", new ReportHook(browserId, main, url)),
                       V8_PROPERTY_ATTRIBUTE_NONE);
        fresh->GetGlobal()->SetValue("__engineTest", hook, V8_PROPERTY_ATTRIBUTE_READONLY);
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
    } else if (lower == "http:" || lower == "https:") {
        auto fetch = [self, generation, url, method, body, headers] {
            Fetched f = FetchHttp(url, method, body, headers);
            CefPostTask(TID_UI,
                        CefCreateClosureTask([self, generation, f, method] { self->Finish(generation, f, method); }));
        };
        if (!CefPostTask(TID_IO, CefCreateClosureTask(fetch)))
            Finish(generation, Failure(ERR_FAILED), method);
    } else {
        Fetched f = Failure(lower.empty() ? ERR_INVALID_URL : ERR_UNKNOWN_URL_SCHEME);
        CefPostTask(TID_UI, CefCreateClosureTask([self, generation, f, method] { self->Finish(generation, f, method); }));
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
