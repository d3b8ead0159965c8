// Browsers and their frames: creation, navigation, the documents they run,
// closing.
#include "browser/BrowserInternal.h"
#include "browser/CefBrowser.h"
#include "browser/CefTask.h"
#include "browser/Page.h"

#include "os/Windows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace {

using cefstand::PageEvent;
using cefstand::detail::DecodeDataUrl;
using cefstand::detail::ErrorText;
using cefstand::detail::Failure;
using cefstand::detail::Fetched;
using cefstand::detail::FetchHttp;
using cefstand::detail::FetchWithAuth;
using cefstand::detail::FindFrameSources;
using cefstand::detail::FindIconLinks;
using cefstand::detail::FindTitle;
using cefstand::detail::FrameLoadScope;
using cefstand::detail::IsAttachment;
using cefstand::detail::LowerAscii;
using cefstand::detail::RecordEvent;
using cefstand::detail::Resolve;
using cefstand::detail::RunDownload;
using cefstand::detail::RunResourceHandler;
using cefstand::detail::StopDownloads;

// Runs browsers as trees of frames on the UI thread, with network fetches on the IO thread and
// page scripts on the render thread. A load enters through LoadRequest, passes LeaveThenStart and
// Start, is fetched by FetchForFrame unless it is a data: address, and returns to Finish, which
// commits the address, runs the document and creates child frames that load the same way. Two
// counters tie these hops together: generation_ discards answers of superseded loads, document_
// discards scripts of replaced documents. Client handlers run synchronously in between and may
// navigate or close the browser, so state is tested again after several of those calls.
class BrowserImpl;

// The browser holds its frames by counted reference, so a frame points back with raw pointers;
// counted ones would form a cycle. Detach clears them, and a frame still held by a task or the
// client then answers IsValid() with false.
class FrameImpl : public CefFrame
{
public:
    FrameImpl(BrowserImpl* browser, int64_t id, FrameImpl* parent, const std::string& name)
        : browser_(browser), id_(id), parent_(parent), main_(parent == nullptr), name_(name)
    {}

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
    // After this GetBrowser() gives null, Start does nothing and queued messages to the frame are
    // discarded on arrival.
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
    // Fixed at construction instead of being read from parent_, because Detach clears parent_ and
    // a detached child would then pass for a main frame.
    bool main_;
    std::string name_;
    // Written under urlLock_ on the UI thread. Code on that thread reads it without the lock,
    // since no other thread writes it; other threads must go through GetURL.
    std::string url_;
    bool loading_ = false;
    // Number of the current load, used on the UI thread. Start raises it, and so does Abort when a
    // load is running: with load 5 under way, a new Start makes it 6 in Abort and takes 7 itself,
    // so the answer carrying 5 is ignored by Finish.
    uint64_t generation_ = 0;
    std::mutex urlLock_;
    std::mutex contextLock_;
    CefRefPtr<CefV8Context> context_;
    // Number of the current document. It is raised under contextLock_, together with the decision
    // about context_, and is atomic because the render thread also reads it without the lock
    // between scripts.
    std::atomic<uint64_t> document_{0};
    // Describes the page shown now: set by Finish for a main frame, cleared by Start once the page
    // is being left.
    bool confirmsLeave_ = false;
    IMPLEMENT_REFCOUNTING(FrameImpl);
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
    // True while a frame anywhere in the tree is loading, so a slow child keeps the browser
    // loading after the main frame has finished.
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
    // The main frame is first: the constructor puts it there, and ReplaceChildren keeps the order
    // and adds new frames at the end. GetMainFrame relies on this.
    std::vector<CefRefPtr<FrameImpl>> frames_;
    int64_t nextFrame_ = 1;
    bool closed_ = false;
    // Set only while DoClose runs, so a client that calls CloseBrowser from inside DoClose does
    // not start a second close.
    bool closing_ = false;
    CefRefPtr<HostImpl> host_;
    IMPLEMENT_REFCOUNTING(BrowserImpl);
};

// Owned by its browser and pointing back with a raw pointer that Detach clears. A client may keep
// the host longer than the browser; its getters then give null and CloseBrowser does nothing.
class HostImpl : public CefBrowserHost
{
public:
    explicit HostImpl(BrowserImpl* browser) : browser_(browser) {}
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
    void CloseBrowser(bool force) override
    {
        // The counted copy travels in the task, so the browser stays alive until the UI thread has
        // run Close.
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
    // Starts at 1, which leaves 0 for events recorded when there is no browser to name.
    int nextId = 1;
};

BrowserRegistry& Registry()
{
    // Allocated once and never deleted, so no browser or client destructor runs from here during
    // static destruction. ReleaseAllBrowsers empties it instead.
    static auto* registry = new BrowserRegistry;
    return *registry;
}

BrowserImpl::BrowserImpl(int id, CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context, void* window)
    : id_(id), client_(client), context_(context), window_(window)
{
    frames_.push_back(new FrameImpl(this, nextFrame_++, nullptr, std::string()));
    host_ = new HostImpl(this);
}

// Frames and the host can outlive the browser through references held elsewhere, so their raw back
// pointers have to be cleared before it goes.
BrowserImpl::~BrowserImpl() { Detach(); }

void BrowserImpl::Detach()
{
    for (auto& f : frames_)
        f->Detach();
    if (host_)
        host_->Detach();
}

// No tool window is opened: the call is only recorded as a "devtools" event. ShowDevTools at point
// (10, 20) gives the text "show 10 20".
void HostImpl::DevTools(const std::string& what)
{
    PageEvent e;
    e.kind = "devtools";
    e.browser = browser_ ? browser_->GetIdentifier() : 0;
    e.text = what;
    RecordEvent(e);
}

// Loads the current address as a new request along the usual path, including the question before
// leaving. Headers and post data of the earlier load are not repeated.
void BrowserImpl::Reload()
{
    CefRefPtr<CefFrame> main = GetMainFrame();
    if (main && !closed_)
        main->LoadURL(main->GetURL());
}

CefRefPtr<CefBrowserHost> BrowserImpl::GetHost() { return host_; }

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
            // Abort has to come before Detach: it needs browser_ to record the error and tell the
            // client's load handler, and returns silently once that pointer is null.
            f->Abort();
            f->Detach();
        } else
            keep.push_back(f);
    }
    frames_ = keep;
    const std::string base = parent->GetURL().ToString();
    // All children are added before the first one loads. LoadURL calls client handlers
    // synchronously on this thread, so they already find the whole set in GetFrames(), and looping
    // over this separate list keeps the loop independent of changes to frames_.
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
    // Holds the browser through the rest of the method, since erasing it from the registry below
    // may drop the last other reference.
    CefRefPtr<BrowserImpl> self = this;
    CefRefPtr<CefLifeSpanHandler> lifeSpan = client_ ? client_->GetLifeSpanHandler() : nullptr;
    closing_ = true;
    // A true answer means the client keeps the browser open for now. Nothing has changed at this
    // point, so a later Close asks again.
    const bool keep = lifeSpan && lifeSpan->DoClose(self);
    closing_ = false;
    (void)force;
    if (keep)
        return;
    // Set before the frames are aborted: Abort calls OnLoadError, and a load the client starts
    // from there is then refused by Start.
    closed_ = true;
    for (auto& f : frames_) {
        f->Abort();
        // The context is dropped but the frame is not detached, so the client can still reach the
        // browser through its frames in OnBeforeClose. The window also still exists during that
        // call.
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

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return browser_; }

void FrameImpl::LoadRequest(CefRefPtr<CefRequest> request)
{
    CefRefPtr<FrameImpl> self = this;
    // A copy: the caller may change its request afterwards.
    CefRefPtr<CefRequest> copy = CefRequest::Create();
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    copy->Set(request->GetURL(), request->GetMethod(), request->GetPostData(), headers);
    // On the UI thread the load begins before this call returns, client callbacks included. From
    // other threads it is queued, and `self` keeps the frame alive until then.
    if (CefCurrentlyOn(TID_UI))
        LeaveThenStart(copy);
    else
        CefPostTask(TID_UI, CefCreateClosureTask([self, copy] { self->LeaveThenStart(copy); }));
}

// Holds a navigation back while the client decides. Continue may be called inside
// OnBeforeUnloadDialog or later, and from another thread, since the start is then posted to the UI
// thread.
class LeaveCallback : public CefJSDialogCallback
{
public:
    LeaveCallback(CefRefPtr<FrameImpl> frame, CefRefPtr<CefRequest> request) : frame_(frame), request_(request) {}
    void Continue(bool success, const CefString&) override
    {
        // Taking the frame out is what marks the callback as answered, so a second Continue finds
        // null and returns. It also ends the callback's own hold on the frame.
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
        // Calls Start and not LeaveThenStart, which would put the same question again.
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
    // The question is put only for a main frame that has finished loading a page with the flag
    // set. The order matters: `dialogs` is non-null only if `browser` is, so browser->closed() is
    // not reached with a null browser.
    if (!IsMain() || !confirmsLeave_ || loading_ || !dialogs || browser->closed()) {
        Start(request);
        return;
    }
    CefRefPtr<LeaveCallback> callback = new LeaveCallback(this, request);
    // Three outcomes: true means the client answers later through the callback; false with an
    // answer already given lets that answer stand; false without an answer counts as consent, and
    // the navigation goes on.
    if (!dialogs->OnBeforeUnloadDialog(browser, CefString("Changes you made may not be saved."), false, callback) &&
        !callback->answered())
        callback->Continue(true, CefString());
}

// Both directions stay within this process: a message for PID_BROWSER goes to the client on the UI
// thread, another target to the application's render process handler on the render thread. The
// message is copied so that the sender can go on changing its own.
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
                        // Tested on arrival, not on sending, because the frame may have been
                        // detached while the message was queued.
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
        // Raised before the task is posted, so scripts of the previous document stop at their next
        // check instead of running until the new task gets its turn.
        document = ++document_;
    }
    CefRefPtr<FrameImpl> self = this;
    CefRefPtr<CefBrowser> browser = browser_;
    const int browserId = browser_ ? browser_->GetIdentifier() : 0;
    const bool main = IsMain();
    // A copy, because a later navigation may change url_ while this document's scripts still run;
    // their errors and events must name their own page.
    const std::string url = url_;
    CefRefPtr<CefClient> client = browser_ ? browser_->client() : nullptr;
    auto run = [self, browser, client, browserId, main, url, scripts, document] {
        // A newer document or a drop has overtaken this task while it was queued, so no context is
        // created.
        if (self->document_ != document || !self->IsValid())
            return;
        CefRefPtr<CefV8Context> fresh = CefV8Context::Create();
        fresh->Enter();
        cefstand::detail::InstallTestHook(fresh->GetGlobal(), browserId, main, url);
        cefstand::detail::InstallPageDialogs(fresh->GetGlobal(), browser, client, url);
        cefstand::detail::InstallPageLoads(fresh, self, browser, client, url);
        fresh->Exit();
        CefRefPtr<CefV8Context> old;
        {
            // A frame that went away meanwhile keeps no context.
            std::lock_guard<std::mutex> lock(self->contextLock_);
            // The second check shares the lock with DropDocument, which raises the number and
            // takes context_ in one step. Without it, a drop that happened during the set-up above
            // would find no fresh context, and the one stored here would outlive its document.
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
        // The application is told before the first page script runs, so whatever it adds to the
        // context is there for those scripts.
        if (CefRefPtr<CefRenderProcessHandler> render = app ? app->GetRenderProcessHandler() : nullptr)
            render->OnContextCreated(browser, self, fresh);
        for (const std::string& code : scripts) {
            // Tested before every script: an earlier one, or the UI thread meanwhile, may have
            // replaced the document, and the remaining scripts must then not run.
            if (self->document_ != document || !fresh->IsValid())
                break;
            CefRefPtr<CefV8Value> result;
            CefRefPtr<CefV8Exception> exception;
            // A script that throws is recorded as a "report" event whose text starts with "error:
            // ", and the loop goes on with the next script.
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
    // When the render thread takes no tasks, the new page cannot run; dropping also retires the
    // previous page's context, which no longer matches the frame.
    if (!CefPostTask(TID_RENDERER, CefCreateClosureTask(run)))
        DropDocument();
}

void FrameImpl::DropDocument()
{
    CefRefPtr<CefV8Context> old;
    {
        std::lock_guard<std::mutex> lock(contextLock_);
        // Raised even when there is no context yet: a RunDocument task still queued would
        // otherwise create one for a document that is gone.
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
    // Without a render thread to run the task, the context is invalidated here on the calling
    // thread.
    if (!CefPostTask(TID_RENDERER, CefCreateClosureTask(drop))) {
        old->Invalidate();
        old = nullptr;
    }
}

void FrameImpl::Abort()
{
    if (!loading_)
        return;
    // Both fields change before the client hears of it. OnLoadError may start another load, which
    // calls Abort again; with loading_ already false that call returns at once and reports no
    // second error.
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

// IO thread: the client may serve a frame's request itself; else http and
// https go to the network. `lower` is the address's scheme with its colon.
Fetched FetchForFrame(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
                      CefRefPtr<CefRequest> routed, const std::string& url, const std::string& lower,
                      const std::string& method, const std::string& body, const CefRequest::HeaderMap& headers)
{
    CefRefPtr<CefRequestHandler> requests = client ? client->GetRequestHandler() : nullptr;
    bool disable = false;
    CefRefPtr<CefResourceRequestHandler> resources =
        requests ? requests->GetResourceRequestHandler(browser, frame, routed, true, false, CefString(), disable)
                 : nullptr;
    Fetched f;
    CefRefPtr<CefResourceHandler> handler;
    // RV_CANCEL ends the load as aborted before a resource handler is asked for or the network is
    // touched.
    if (resources && resources->OnBeforeResourceLoad(browser, frame, routed, nullptr) == RV_CANCEL)
        f = Failure(ERR_ABORTED);
    else {
        // Asked before the scheme is looked at, so a client can serve addresses of its own
        // schemes; without a handler, only http and https can be fetched below.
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
    return f;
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
        // OnBeforeBrowse may have closed the browser or detached this frame even though it allowed
        // the navigation.
        if (!browser_ || browser_->closed())
            return;
    }
    // Comes after the client's consent, so a cancelled navigation leaves a load already in
    // progress untouched.
    Abort();
    confirmsLeave_ = false;
    CefRefPtr<BrowserImpl> browser = browser_;
    CefRefPtr<FrameImpl> self = this;
    {
        std::lock_guard<std::mutex> lock(urlLock_);
        url_ = request->GetURL().ToString();
    }
    loading_ = true;
    // Taken before OnLoadStart, so the check after that call can notice a handler that navigated.
    // Closing the browser there is noticed too, because Abort raises the number while loading_ is
    // true.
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
        // Decoding needs no other thread, but the answer is still posted, so the caller returns
        // from Start before Finish runs, as with a fetched page.
        CefPostTask(TID_UI,
                    CefCreateClosureTask([self, generation, f, method] { self->Finish(generation, f, method); }));
    } else {
        // A separate request for the IO thread, since FetchForFrame rewrites its address on
        // redirects while the values captured beside it keep the original.
        CefRefPtr<CefRequest> routed = CefRequest::Create();
        routed->Set(url, method, request->GetPostData(), headers);
        routed->SetFlags(request->GetFlags());
        routed->SetResourceType(IsMain() ? RT_MAIN_FRAME : RT_SUB_FRAME);
        CefRefPtr<CefFrame> frame = this;
        auto fetch = [self, frame, browser, client, routed, generation, url, lower, method, body, headers] {
            // Must enclose the fetch on this thread, because it is what lets an attachment's body
            // stay unread for RunDownload.
            FrameLoadScope frameLoad;
            Fetched f = FetchForFrame(browser, frame, client, routed, url, lower, method, body, headers);
            CefPostTask(TID_UI,
                        CefCreateClosureTask([self, generation, f, method] { self->Finish(generation, f, method); }));
        };
        // If the IO thread takes no tasks, the load fails right here; otherwise the frame would
        // stay loading with no answer to come.
        if (!CefPostTask(TID_IO, CefCreateClosureTask(fetch)))
            Finish(generation, Failure(ERR_FAILED), method);
    }
}

void FrameImpl::Finish(uint64_t generation, const Fetched& result, const std::string& method)
{
    // Drops the answer of a load that was aborted or replaced, or whose frame or browser went away
    // during the fetch.
    if (generation != generation_ || !loading_ || !browser_ || browser_->closed())
        return;
    // Cleared before the handlers below are called, so a navigation they start does not report
    // this finished load as aborted.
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
            // A handler that started another load has taken over the frame, so this one reports
            // nothing more. closed() needs its own test: with loading_ already false, closing no
            // longer raises the generation.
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
        // Gets the address the answer came from, since a redirected attachment is not committed to
        // url_.
        RunDownload(browser, client, redirected ? result.url : url_, result);
        return;
    }
    if (redirected) {
        // The frame commits the address the load ended at.
        std::lock_guard<std::mutex> lock(urlLock_);
        url_ = result.url;
        // Later events of this load are copied from `e` or are `e` itself, so title, favicon and
        // end all carry the final address.
        e.url = url_;
    }
    if (IsMain()) {
        std::string title;
        // A page without a title is shown under its address.
        if (!FindTitle(result.body, title))
            title = url_;
        PageEvent t = e;
        t.kind = "title";
        t.text = title;
        RecordEvent(t);
        if (CefRefPtr<CefDisplayHandler> display = client ? client->GetDisplayHandler() : nullptr)
            display->OnTitleChange(browser, title);
        // Decided from the page text, not by running it: the word anywhere in the body, in upper
        // or lower case, sets the flag that LeaveThenStart reads.
        confirmsLeave_ = LowerAscii(result.body).find("beforeunload") != std::string::npos;
        const std::vector<std::string> icons = FindIconLinks(result.body);
        if (!icons.empty()) {
            std::vector<CefString> resolved;
            PageEvent f = e;
            f.kind = "favicon";
            for (const std::string& icon : icons) {
                resolved.push_back(Resolve(url_, icon));
                // All icons go into one event, their resolved addresses separated by single
                // spaces; the client gets the same list as a vector.
                f.text += (f.text.empty() ? "" : " ") + Resolve(url_, icon);
            }
            RecordEvent(f);
            if (CefRefPtr<CefDisplayHandler> display = client ? client->GetDisplayHandler() : nullptr)
                display->OnFaviconURLChange(browser, resolved);
        }
    }
    // Only queues the scripts on the render thread, so the "end" event and OnLoadEnd below do not
    // mean that they have run.
    RunDocument(result.body);
    e.kind = "end";
    // For "end" events the code is the answer's status, whereas "error" events carry a load error
    // code.
    e.code = result.status;
    e.content = result.body;
    RecordEvent(e);
    if (load)
        load->OnLoadEnd(browser, self, result.status);
    // OnLoadEnd may have navigated or closed the browser; child frames of this page would then
    // belong to a document already left.
    if (generation == generation_ && browser_ && !browser->closed())
        browser->ReplaceChildren(this, FindFrameSources(result.body));
}

} // namespace

// The result says only that the UI thread accepted the task. The browser itself reaches the client
// later through OnAfterCreated, or before this returns if the task has already run.
bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                                   const CefBrowserSettings&, void*, CefRefPtr<CefRequestContext> requestContext)
{
    const std::string start = url.ToString();
    auto create = [windowInfo, client, start, requestContext] {
        void* window = kvos::win::CreateWindow(windowInfo.window_name.ToString(), windowInfo.parent_window);
        kvos::win::SetPos(window, nullptr, windowInfo.x, windowInfo.y, windowInfo.width, windowInfo.height, 0);
        kvos::win::SetStyle(window, windowInfo.style);
        CefRefPtr<BrowserImpl> browser = new BrowserImpl(Registry().nextId++, client, requestContext, window);
        // Registered before the client is told, so OpenBrowsers() already lists it during
        // OnAfterCreated.
        Registry().open.push_back(browser);
        CefRefPtr<CefBrowserHost> host = browser->GetHost();
        // Closing the window takes the same path as CloseBrowser, so DoClose can refuse it. The
        // handler holds the host and not the browser, and does nothing once the host is detached.
        kvos::win::SetCloseHandler(window, [host](void*) { host->CloseBrowser(false); });
        PageEvent e;
        e.kind = "created";
        e.browser = browser->GetIdentifier();
        RecordEvent(e);
        if (CefRefPtr<CefLifeSpanHandler> lifeSpan = client ? client->GetLifeSpanHandler() : nullptr)
            lifeSpan->OnAfterCreated(browser);
        // The client may have closed the browser in OnAfterCreated. An empty address leaves a
        // browser with a main frame that has loaded nothing.
        if (!browser->closed() && !start.empty())
            browser->GetMainFrame()->LoadURL(start);
    };
    return CefPostTask(TID_UI, CefCreateClosureTask(create));
}

namespace cefstand {
namespace detail {

// Shutdown path without the client's consent: unlike Close, it calls neither DoClose nor
// OnBeforeClose and records no "closed" event.
void ReleaseAllBrowsers()
{
    StopDownloads();
    std::vector<CefRefPtr<BrowserImpl>> open;
    std::vector<CefRefPtr<CefClient>> retained;
    // The lists are swapped out first, so the registry is already empty while windows are
    // destroyed. The browsers and retained clients are let go when the locals end, after the
    // detaching below.
    open.swap(Registry().open);
    retained.swap(Registry().retained);
    for (auto& b : open) {
        kvos::win::DestroyWindow(b->window());
        b->Detach();
    }
}

} // namespace detail

// Returns a copy that stays valid when browsers close later. The registry has no lock, and
// CreateBrowser's task and Close change it on the UI thread, so call this there, for instance
// through RunOnUiAndWait.
std::vector<CefRefPtr<CefBrowser>> OpenBrowsers()
{
    return std::vector<CefRefPtr<CefBrowser>>(Registry().open.begin(), Registry().open.end());
}

bool RunOnUiAndWait(const std::function<void()>& work, int timeoutMs)
{
    // Waiting on the UI thread for a task queued to that same thread would block until the
    // time-out, so the work runs directly.
    if (CefCurrentlyOn(TID_UI)) {
        work();
        return true;
    }
    // Shared with the task because the caller may give up first: with a time-out of 500 ms and
    // work taking 800 ms, this function returns false at 500 and the promise is still set at 800.
    // For the same reason, whatever `work` refers to must outlive a timed-out call.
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
