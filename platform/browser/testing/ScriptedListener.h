#pragma once

#include "glasview/BrowserControl.h"
#include "glasview/CEFListener.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace cefstand {

// One call the library made: the operation, the engine's name of the thread
// it came on, and its arguments as text (UTF-8; byte strings as given).
struct ListenerCall
{
    std::string operation;
    std::string thread;
    std::vector<std::string> args;
};

// A host program for tests: every one of the 37 operations is recorded, and
// answers come from a queue per operation, else from the operation's default.
// GetMainWindow answers the first window reported, unless told otherwise.
class ScriptedListener : public Korvan::CEFListener
{
public:
    struct Answer
    {
        bool flag = false;
        int64_t number = 0;
        std::string text; // UTF-8, or the bytes of a byte string
        void* window = nullptr;
        std::u16string text2; // second output (password)
    };

    ScriptedListener();

    void Queue(const std::string& operation, const Answer& answer);
    void QueueBool(const std::string& operation, bool value) { Queue(operation, Answer{value, 0, {}, nullptr, {}}); }
    void QueueInt(const std::string& operation, int64_t value)
    {
        Queue(operation, Answer{false, value, {}, nullptr, {}});
    }
    void QueueText(const std::string& operation, const std::string& value)
    {
        Queue(operation, Answer{false, 0, value, nullptr, {}});
    }
    void SetDefault(const std::string& operation, const Answer& answer);
    void SetDefaultBool(const std::string& operation, bool value)
    {
        SetDefault(operation, Answer{value, 0, {}, nullptr, {}});
    }
    void SetDefaultInt(const std::string& operation, int64_t value)
    {
        SetDefault(operation, Answer{false, value, {}, nullptr, {}});
    }
    void SetDefaultText(const std::string& operation, const std::string& value)
    {
        SetDefault(operation, Answer{false, 0, value, nullptr, {}});
    }
    // Runs after the operation was recorded, on the calling thread.
    void OnCall(const std::string& operation, std::function<void(const ListenerCall&)> reaction);

    std::vector<ListenerCall> Calls() const;
    std::vector<ListenerCall> CallsOf(const std::string& operation) const;
    std::vector<std::string> Operations() const;
    size_t Count(const std::string& operation) const;
    bool WaitForCount(const std::string& operation, size_t count, int timeoutMs) const;
    BrowserControl* Control() const;

    // --- The interface ---
    void RequestDownload(Korvan::CEFDownloadResult& result, const std::u16string& url, const std::u16string& method,
                         const std::u16string& contentType, const std::string& body) override;
    int32_t Request(const std::u16string& url, std::string& output, int32_t timeout) override;
    void InstallPluginDownload(const std::u16string& path) override;
    void OnFileDownloaded(Korvan::CEFDownloadResult& result, const std::u16string& path) override;
    void OnBridgeState(int32_t state) override;
    const char* GetStartUrl() override;
    const char* GetDownloadFolder() override;
    const char* GetCachePath() override;
    void ReservedOperation1() override;
    void OnResponseCookies(const std::u16string& url, const char* cookies) override;
    std::u16string GetWindowTitle() override;
    const char* GetLocale() override;
    void ReservedOperation2() override;
    void* GetMainWindow() override;
    void OnBrowserWindow(void* window, const std::string& cookieKey) override;
    void OnDownloadProgress(int32_t received, int32_t total) override;
    bool IsTestVersion() override;
    bool IsClientDownloadEnabled() override;
    void ReservedOperation3() override;
    bool OnFaviconUrls(CefRefPtr<CefBrowser> browser, const std::vector<std::u16string>& urls) override;
    bool HandleWindowClose() override;
    void SetBrowserControl(BrowserControl* control) override;
    bool IsInteractiveDownload() override;
    const char* GetAddonServer() override;
    const char* GetAccessToken() override;
    const char* GetSoftware() override;
    bool GetAuthCredentials(const std::u16string& server, bool isProxy, const std::u16string& realm,
                            std::u16string& user, std::u16string& password) override;
    bool GetProxyForUrl(const std::u16string& url, std::u16string& proxy) override;
    void OnControlNotify() override;
    void ShowAddon() override;
    void ShowMessage(const std::u16string& text, bool isError) override;
    void ShowAlert(const std::u16string& message) override;
    bool ShowConfirm(const std::u16string& message) override;
    bool ReloadConfig() override;
    bool GetConfig(Json::Value& config) override;
    bool SetConfig(const Json::Value& config) override;
    int32_t GetRemoteDebuggingPort() override;

    virtual ~ScriptedListener() = default;

private:
    Answer Record(const std::string& operation, std::vector<std::string> args);
    const char* Keep(const std::string& text);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ListenerCall> calls_;
    std::map<std::string, std::deque<Answer>> queued_;
    std::map<std::string, Answer> defaults_;
    std::map<std::string, std::function<void(const ListenerCall&)>> reactions_;
    std::list<std::string> kept_;
    BrowserControl* control_ = nullptr;
    void* firstWindow_ = nullptr;
};

std::string Utf8(const std::u16string& text);

} // namespace cefstand
