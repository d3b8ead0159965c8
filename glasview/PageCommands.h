#pragma once

#include "glasview/CEFListener.h"
#include "glasview/GlasviewExport.h"

#include "browser/CefBrowser.h"
#include "browser/CefValues.h"

#include "Network/ProxySetting.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class BrowserHandler;

// The browser process's side of the page object: the messages the page's
// "korvel" functions send, carried out on the UI thread and answered with
// "js_callback" to the frame that asked.
class GLASVIEW_API PageCommands
{
public:
    PageCommands(BrowserHandler& handler, Korvan::CEFListener& listener);

    // True for every known message name; false for others, for a
    // "resize_window" without both sizes, and for the messages of frames of
    // another site, which are logged and not carried out.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId sourceProcess,
                                  CefRefPtr<CefProcessMessage> message);

    // Hosts (with their port) that "enable_cors" registered.
    std::map<std::u16string, bool> CorsHosts() const;
    bool IsCorsHost(const std::u16string& host) const;

    // The assets folder: the product data folder, "Assets" and a separator.
    static std::wstring AssetsFolder();
    // Whether readFileData may read the path: inside a folder the picker
    // answered in this process or the assets folder, links resolved.
    static bool IsReadable(const std::wstring& path);
    // Whether enumerateDir may list the folder: a picked folder, the assets
    // folder, or a folder inside one of them.
    static bool IsListable(const std::wstring& folder);

    // The text of a proxy list, one line per choice.
    static std::u16string ProxyText(const std::vector<ProxySetting>& choices);

private:
    // One message as its command sees it.
    struct Message
    {
        CefRefPtr<CefBrowser> browser;
        CefRefPtr<CefFrame> frame;
        CefRefPtr<CefListValue> arguments;
        int id;               // the page's callback, -1 for none
        void* window;         // the main window
        const char* startUrl; // the page's start address, may be null
    };
    // A command: false when the message was not carried out.
    using Command = bool (PageCommands::*)(const Message& message);
    static const std::map<std::string, Command>& Commands();
    bool OnEnableCors(const Message& message);
    bool OnAlwaysOnTop(const Message& message);
    bool OnProxy(const Message& message);
    bool OnConfig(const Message& message);
    bool OnAddonApiConfig(const Message& message);
    bool OnShowAddon(const Message& message);
    bool OnCloseWindow(const Message& message);
    bool OnResizeWindow(const Message& message);
    bool OnShowDirectoryPicker(const Message& message);
    bool OnReadFileData(const Message& message);
    bool OnEnumerateDir(const Message& message);
    bool OnAsset(const Message& message);
    bool OnListCertificates(const Message& message);
    bool OnSignFiles(const Message& message);
    bool OnAnalyzeFileForSignature(const Message& message);
    bool OnIsJavaInstalled(const Message& message);
    bool OnDragStart(const Message& message);

    void Answer(CefRefPtr<CefFrame> frame, int id, const std::function<void(CefRefPtr<CefListValue>)>& fill);
    void EnableCors(CefRefPtr<CefListValue> arguments);
    void Asset(CefRefPtr<CefFrame> frame, CefRefPtr<CefListValue> arguments, int id);

    BrowserHandler& handler_;
    Korvan::CEFListener& listener_;
    mutable std::mutex corsLock_;
    std::map<std::u16string, bool> corsHosts_;
};
