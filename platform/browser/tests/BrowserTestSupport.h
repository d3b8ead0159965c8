#pragma once

#include "browser/Testing.h"
#include "browser/testing/ScriptedListener.h"
#include "glasview/CEFBridge.h"
#include "support/TestSupport.h"

#include "Foundation/Config.h"
#include "Network/CookiesManager.h"
#include "os/Windows.h"

#include <json/json.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvtest {

// python3 serving a folder of pages and a "/cef" stand-in (peer_server.py).
class PeerServer
{
public:
    explicit PeerServer(const std::string& pages);
    ~PeerServer();
    int port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Every request it received, oldest first.
    std::vector<Json::Value> Requests() const;
    std::vector<Json::Value> RequestsTo(const std::string& pathPrefix) const;
    // The next IPC_LISTEN answer: "event" or "event|tool".
    void Command(const std::string& line);

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The bridge entry run as the main routine of a browser process, on a thread
// of its own that becomes the engine's UI thread.
class BrowserRun
{
public:
    explicit BrowserRun(cefstand::ScriptedListener& listener,
                        std::vector<std::string> commandLine = {"korvel-browser"});
    ~BrowserRun();
    // Waits for the entry to return; false after the time-out.
    bool Wait(int timeoutMs = 20000);
    int code() const { return code_; }

private:
    cefstand::ScriptedListener& listener_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> code_{-100};
};

// A test that runs the bridge with a scripted host program: a run still
// going at the end is closed and must end.
class BrowserTest : public RootedTest
{
protected:
    void TearDown() override
    {
        if (run_) {
            listener_.Control()->Close();
            EXPECT_TRUE(run_->Wait());
        }
        run_.reset();
        RootedTest::TearDown();
    }
    // Starts the run and waits for the page event (within 15 s).
    void StartUntil(const std::function<bool(const cefstand::PageEvent&)>& test)
    {
        run_ = std::make_unique<BrowserRun>(listener_);
        ASSERT_TRUE(cefstand::WaitForPageEvent(test, 15000));
    }
    void Navigate(const std::string& url)
    {
        listener_.Control()->Navigate(CefString(url).ToString16(), std::string(), std::u16string());
    }

    cefstand::ScriptedListener listener_;
    std::unique_ptr<BrowserRun> run_;
};

// A browser test over a folder of pages that a PeerServer serves: the
// listener gives the usual cache path, add-on server and the test's access
// token; Start opens a page of the folder. A run still going at the end is
// closed and must end.
class ServedPagesTest : public RootedTest
{
protected:
    explicit ServedPagesTest(std::string token) : token_(std::move(token)) {}
    void SetUp() override
    {
        RootedTest::SetUp();
        Config_Default::Initialize(std::wstring());
        kvos::win::ResetWindows();
        cefstand::ClearPageEvents();
        server_ = std::make_unique<PeerServer>(pages_.path());
        listener_.SetDefaultText("GetCachePath", CookiesManager::GetCookiesPath());
        listener_.SetDefaultText("GetAddonServer", "http://127.0.0.1:41234");
        listener_.SetDefaultText("GetAccessToken", token_);
    }
    void TearDown() override
    {
        if (run_ && !finished_)
            Close();
        run_.reset();
        RootedTest::TearDown();
    }
    void Start(const std::string& page)
    {
        listener_.SetDefaultText("GetStartUrl", server_->Url("/" + page));
        finished_ = false;
        run_ = std::make_unique<BrowserRun>(listener_);
    }
    void Close()
    {
        listener_.Control()->Close();
        EXPECT_TRUE(run_->Wait());
        finished_ = true;
    }

    TempDir pages_;
    std::unique_ptr<PeerServer> server_;
    cefstand::ScriptedListener listener_;
    std::unique_ptr<BrowserRun> run_;
    bool finished_ = false;

private:
    std::string token_;
};

// A page event test for WaitForPageEvent.
inline auto Event(const std::string& kind, const std::string& urlPrefix, bool mainFrame = true)
{
    return [=](const cefstand::PageEvent& e) {
        return e.kind == kind && e.mainFrame == mainFrame && e.url.rfind(urlPrefix, 0) == 0;
    };
}

} // namespace kvtest
