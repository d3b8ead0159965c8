#pragma once

// Small pieces that drive the engine stand-in from a test or a benchmark:
// an application that opens one browser, and a callback to wait on.
#include "browser/CefApp.h"
#include "browser/CefBrowser.h"
#include "browser/CefResource.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace engineharness {

// Opens one browser window on the address, with the client, once the
// engine's context is ready.
class OneBrowserApp : public CefApp, public CefBrowserProcessHandler
{
public:
    OneBrowserApp(CefRefPtr<CefClient> client, std::string url) : client_(client), url_(std::move(url)) {}
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    void OnContextInitialized() override
    {
        CefWindowInfo info;
        info.width = info.height = 400;
        CefBrowserHost::CreateBrowser(info, client_, url_, CefBrowserSettings(), nullptr, nullptr);
    }

private:
    CefRefPtr<CefClient> client_;
    std::string url_;
    IMPLEMENT_REFCOUNTING(OneBrowserApp);
};

// A callback that a resource handler continues or cancels, and that the
// driving thread waits for.
class CallbackWait : public CefCallback
{
public:
    void Continue() override { Done(); }
    void Cancel() override { Done(); }
    // True when continued or cancelled within the time.
    bool Wait(std::chrono::milliseconds limit = std::chrono::milliseconds::max())
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool done = limit == std::chrono::milliseconds::max()
                              ? (changed_.wait(lock, [this] { return done_; }), true)
                              : changed_.wait_for(lock, limit, [this] { return done_; });
        done_ = false;
        return done;
    }

private:
    void Done()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    IMPLEMENT_REFCOUNTING(CallbackWait);
};

} // namespace engineharness
