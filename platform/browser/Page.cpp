/*
 * Runs pages' inline scripts in script contexts, one context per frame, and collects what they
 * report. AddFrame registers a frame and hands it to Load, which replaces the context, installs
 * the report hook, tells the owner through its callback and then evaluates the scripts in order.
 * Reports and uncaught errors end up in one list in the browser, and Run evaluates further code in
 * a frame's current context. The browser owns its frames while they point back at it with a plain
 * pointer, so Close and the destructor clear that pointer for frames that others still hold.
 */
#include "browser/Page.h"

#include <regex>

namespace cefstand {
namespace {

// A frame whose fields PageBrowser sets directly. Every frame but the main one has the main frame
// as its parent, so there is no deeper nesting. LoadURL and LoadRequest do nothing; navigation
// goes through PageBrowser::Load.
class PageFrame : public CefFrame
{
public:
    PageFrame(PageBrowser* browser, int64_t identifier, bool main)
        : browser_(browser), identifier_(identifier), main_(main)
    {}

    bool IsValid() override { return browser_ != nullptr; }
    bool IsMain() override { return main_; }
    int64_t GetIdentifier() override { return identifier_; }
    CefString GetName() override { return CefString(); }
    CefString GetURL() override { return CefString(url_); }
    CefRefPtr<CefFrame> GetParent() override { return main_ || !browser_ ? nullptr : browser_->GetMainFrame(); }
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
    void LoadURL(const CefString&) override {}
    void LoadRequest(CefRefPtr<CefRequest>) override {}
    CefRefPtr<CefV8Context> GetV8Context() override { return context_; }
    // The message is dropped when the frame is detached from its browser or the browser was given
    // no sender.
    void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override
    {
        if (browser_ && browser_->GetSender())
            browser_->GetSender()(this, target, message);
    }

    // Not owning, since the browser already owns the frame. It is null once the browser has closed
    // or gone, which is what IsValid reports.
    PageBrowser* browser_;
    int64_t identifier_;
    bool main_;
    std::string url_;
    CefRefPtr<CefV8Context> context_;
    IMPLEMENT_REFCOUNTING(PageFrame);
};

// The function behind the page's report hook; a call without arguments adds an empty report.
class ReportHandler : public CefV8Handler
{
public:
    explicit ReportHandler(PageBrowser* browser) : browser_(browser) {}
    bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString&) override
    {
        browser_->AddReport(arguments.empty() ? std::string() : arguments[0]->GetStringValue().ToString());
        retval = CefV8Value::CreateUndefined();
        return true;
    }

private:
    PageBrowser* browser_;
    IMPLEMENT_REFCOUNTING(ReportHandler);
};

} // namespace

std::vector<std::string> PageScripts(const std::string& html)
{
    // [\s\S] also matches line breaks, and the lazy *? ends each script at the nearest closing tag
    // instead of the page's last one. A script element with nothing between its tags yields an
    // empty string.
    static const std::regex script("<script[^>]*>([\\s\\S]*?)</script>", std::regex::icase);
    std::vector<std::string> scripts;
    for (std::sregex_iterator it(html.begin(), html.end(), script), end; it != end; ++it)
        scripts.push_back((*it)[1].str());
    return scripts;
}

PageBrowser::PageBrowser(int identifier, ContextCreated onContextCreated, Sender sender)
    : identifier_(identifier), onContextCreated_(std::move(onContextCreated)), sender_(std::move(sender))
{}

PageBrowser::~PageBrowser()
{
    for (auto& frame : frames_) {
        auto* page = static_cast<PageFrame*>(frame.get());
        if (page->context_)
            page->context_->Invalidate();
        page->browser_ = nullptr;
    }
}

// Empties frames_ before any context is invalidated, so the browser already shows no frames while
// the old ones are taken apart.
void PageBrowser::Close()
{
    std::vector<CefRefPtr<CefFrame>> frames;
    frames.swap(frames_);
    focused_ = nullptr;
    std::vector<CefRefPtr<CefV8Context>> contexts;
    for (auto& frame : frames) {
        auto* page = static_cast<PageFrame*>(frame.get());
        if (page->context_) {
            page->context_->Invalidate();
            contexts.push_back(std::move(page->context_));
        }
        page->browser_ = nullptr;
    }
    // Comes last because letting go of the contexts can release the handlers' references to this
    // browser. No member is used after this point.
    contexts.clear();
}

CefRefPtr<CefFrame> PageBrowser::AddFrame(const std::string& url, const std::string& html)
{
    // Identifiers count from 1 by position, and the first frame becomes the main one. The frame is
    // listed before Load runs, so GetMainFrame already finds it in the context callback.
    CefRefPtr<CefFrame> frame = new PageFrame(this, static_cast<int64_t>(frames_.size()) + 1, frames_.empty());
    frames_.push_back(frame);
    Load(frame, url, html);
    return frame;
}

// Reports of the previous page are kept; ClearReports is the way to drop them.
void PageBrowser::Load(CefRefPtr<CefFrame> frame, const std::string& url, const std::string& html)
{
    auto* page = static_cast<PageFrame*>(frame.get());
    if (page->context_)
        page->context_->Invalidate();
    page->url_ = url;
    page->context_ = CefV8Context::Create();
    {
        // The hook's object and function are created with the new context entered, and Exit must
        // match this call.
        page->context_->Enter();
        auto hook = CefV8Value::CreateObject();
        hook->SetValue("report", CefV8Value::CreateFunction("report", new ReportHandler(this)),
                       V8_PROPERTY_ATTRIBUTE_NONE);
        page->context_->GetGlobal()->SetValue("__engineTest", hook, V8_PROPERTY_ATTRIBUTE_READONLY);
        page->context_->Exit();
    }
    // Runs after the hook is in place and before the first script, so whatever the callback adds
    // to the context is there for the page's own code.
    if (onContextCreated_)
        onContextCreated_(this, frame, page->context_);
    for (const auto& code : PageScripts(html)) {
        CefRefPtr<CefV8Value> result;
        CefRefPtr<CefV8Exception> exception;
        // A failing script adds its error and the loop goes on with the next one.
        if (!page->context_->Eval(CefString(code), CefString(url), 1, result, exception))
            reports_.push_back("error: " + exception->GetMessage().ToString());
    }
}

// The type is not part of the text: the string "true" and the boolean true both give "true". A
// frame without a context gives "threw no context".
std::string PageBrowser::Run(CefRefPtr<CefFrame> frame, const std::string& code)
{
    CefRefPtr<CefV8Context> context = frame->GetV8Context();
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    if (!context || !context->Eval(CefString(code), CefString(frame->GetURL()), 1, result, exception))
        return "threw " + (exception ? exception->GetMessage().ToString() : std::string("no context"));
    if (result->IsString())
        return result->GetStringValue().ToString();
    if (result->IsBool())
        return result->GetBoolValue() ? "true" : "false";
    if (result->IsUndefined())
        return "undefined";
    if (result->IsNull())
        return "null";
    if (result->IsDouble()) {
        std::string text = std::to_string(result->GetDoubleValue());
        // Whole numbers are written without a fraction: 3 gives "3", while 2.5 gives "2.500000",
        // the six decimals of std::to_string.
        return result->IsInt() ? std::to_string(result->GetIntValue()) : text;
    }
    return "object";
}

} // namespace cefstand
