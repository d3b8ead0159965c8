#pragma once

#include "browser/CefBrowser.h"
#include "browser/CefV8.h"
#include "browser/CefValues.h"

#include <functional>
#include <string>
#include <vector>

namespace cefstand {

// The render process's side of one browser: frames, each with its script
// context, that run a page's <script> elements in order when loaded. Pages
// report to the test through the engine's own hook __engineTest.report(text).
class KVCEF_API PageBrowser : public CefBrowser
{
public:
    using ContextCreated = std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>)>;
    using Sender = std::function<void(CefRefPtr<CefFrame>, CefProcessId, CefRefPtr<CefProcessMessage>)>;

    PageBrowser(int identifier, ContextCreated onContextCreated, Sender sender);
    ~PageBrowser() override;

    // A new frame (the first one is the main frame) with the page loaded.
    CefRefPtr<CefFrame> AddFrame(const std::string& url, const std::string& html);
    // Navigation: the frame's context goes invalid and a new one runs the page.
    void Load(CefRefPtr<CefFrame> frame, const std::string& url, const std::string& html);
    void Focus(CefRefPtr<CefFrame> frame) { focused_ = frame; }
    // The page goes away: every context goes invalid and is let go, and the
    // frames leave the browser (the contexts' handlers hold the browser).
    void Close();
    // Runs code in the frame's current context: its result as text, or "threw " and the error.
    std::string Run(CefRefPtr<CefFrame> frame, const std::string& code);
    // Reports in the order they came, and uncaught script errors as "error: " and the text.
    std::vector<std::string> Reports() const { return reports_; }
    void ClearReports() { reports_.clear(); }
    void AddReport(std::string text) { reports_.push_back(std::move(text)); }

    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    int GetIdentifier() override { return identifier_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == this; }
    bool IsLoading() override { return false; }
    CefRefPtr<CefFrame> GetMainFrame() override { return frames_.empty() ? nullptr : frames_.front(); }
    std::vector<CefRefPtr<CefFrame>> GetFrames() override { return frames_; }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return focused_ ? focused_ : GetMainFrame(); }

    const Sender& GetSender() const { return sender_; }

private:
    int identifier_;
    ContextCreated onContextCreated_;
    Sender sender_;
    std::vector<CefRefPtr<CefFrame>> frames_;
    CefRefPtr<CefFrame> focused_;
    std::vector<std::string> reports_;
    IMPLEMENT_REFCOUNTING(PageBrowser);
};

// The <script> elements of a page, in order.
KVCEF_API std::vector<std::string> PageScripts(const std::string& html);

} // namespace cefstand
