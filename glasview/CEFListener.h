#pragma once

#include "browser/CefApp.h"
#include "browser/CefBrowser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

class BrowserControl;

namespace Korvan {

// What the download operations fill: a text of at most 512 UTF-16 units
// (with its terminating NUL) and a status in HTTP numbering.
struct CEFDownloadResult
{
    char16_t text[512] = {};
    int32_t status = 0;

    // The text up to its NUL (at most 511 units when the filler left none).
    std::u16string Text() const
    {
        size_t length = 0;
        while (length < 511 && text[length])
            ++length;
        return std::u16string(text, length);
    }
};

// The browser host program's side. The order of the operations is part of the
// contract with the host program: never add, remove or move one.
class CEFListener
{
public:
    virtual void RequestDownload(CEFDownloadResult& result, const std::u16string& url, const std::u16string& method,
                                 const std::u16string& contentType, const std::string& body) = 0;
    virtual int32_t Request(const std::u16string& url, std::string& output, int32_t timeout) = 0;
    virtual void InstallPluginDownload(const std::u16string& path) = 0;
    virtual void OnFileDownloaded(CEFDownloadResult& result, const std::u16string& path) = 0;
    virtual void OnBridgeState(int32_t state) = 0;
    virtual const char* GetStartUrl() = 0;
    virtual const char* GetDownloadFolder() = 0;
    virtual const char* GetCachePath() = 0;
    virtual void ReservedOperation1() = 0;
    virtual void OnResponseCookies(const std::u16string& url, const char* cookies) = 0;
    virtual std::u16string GetWindowTitle() = 0;
    virtual const char* GetLocale() = 0;
    virtual void ReservedOperation2() = 0;
    virtual void* GetMainWindow() = 0;
    virtual void OnBrowserWindow(void* window, const std::string& cookieKey) = 0;
    virtual void OnDownloadProgress(int32_t received, int32_t total) = 0;
    virtual bool IsTestVersion() = 0;
    virtual bool IsClientDownloadEnabled() = 0;
    virtual void ReservedOperation3() = 0;
    virtual bool OnFaviconUrls(CefRefPtr<CefBrowser> browser, const std::vector<std::u16string>& urls) = 0;
    virtual bool HandleWindowClose() = 0;
    virtual void SetBrowserControl(BrowserControl* control) = 0;
    virtual bool IsInteractiveDownload() = 0;
    virtual const char* GetAddonServer() = 0;
    virtual const char* GetAccessToken() = 0;
    virtual const char* GetSoftware() = 0;
    virtual bool GetAuthCredentials(const std::u16string& server, bool isProxy, const std::u16string& realm,
                                    std::u16string& user, std::u16string& password) = 0;
    virtual bool GetProxyForUrl(const std::u16string& url, std::u16string& proxy) = 0;
    virtual void OnControlNotify() = 0;
    virtual void ShowAddon() = 0;
    virtual void ShowMessage(const std::u16string& text, bool isError) = 0;
    virtual void ShowAlert(const std::u16string& message) = 0;
    virtual bool ShowConfirm(const std::u16string& message) = 0;
    virtual bool ReloadConfig() = 0;
    virtual bool GetConfig(Json::Value& config) = 0;
    virtual bool SetConfig(const Json::Value& config) = 0;
    virtual int32_t GetRemoteDebuggingPort() = 0;

protected:
    ~CEFListener() = default; // owned by the host program, never deleted through this
};

} // namespace Korvan
