#pragma once

#include "browser/CefBase.h"
#include "browser/CefDownload.h"
#include "browser/CefInput.h"
#include "browser/CefProcessMessage.h"
#include "browser/CefResource.h"
#include "browser/CefV8.h"
#include "browser/CefValues.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CefBrowser;
class CefClient;

struct CefWindowInfo
{
    CefString window_name;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    void* parent_window = nullptr;
    void* menu = nullptr;
};

struct CefBrowserSettings
{
    int default_font_size = 0;
    int default_fixed_font_size = 0;
    CefString default_encoding;
};

struct CefRequestContextSettings
{
    CefString cache_path;
    int persist_session_cookies = 0;
};

class CefRequestContextHandler : public CefBaseRefCounted
{};

class KVCEF_API CefRequestContext : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefRequestContext> CreateContext(const CefRequestContextSettings& settings,
                                                      CefRefPtr<CefRequestContextHandler> handler);
    const CefRequestContextSettings& GetSettings() const { return settings_; }
    // Any thread. False with a reason for an empty name.
    bool SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error);
    CefRefPtr<CefValue> GetPreference(const CefString& name);

private:
    CefRequestContextSettings settings_;
    CefRefPtr<CefRequestContextHandler> handler_;
    std::mutex preferencesLock_;
    std::map<std::string, CefRefPtr<CefValue>> preferences_;
    IMPLEMENT_REFCOUNTING(CefRequestContext);
};

enum cef_postdataelement_type_t
{
    PDE_TYPE_EMPTY = 0,
    PDE_TYPE_BYTES = 1,
    PDE_TYPE_FILE = 2
};

class KVCEF_API CefPostDataElement : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefPostDataElement> Create();
    void SetToBytes(size_t size, const void* bytes);
    void SetToFile(const CefString& fileName)
    {
        bytes_.clear();
        file_ = fileName;
        type_ = PDE_TYPE_FILE;
    }
    cef_postdataelement_type_t GetType() const { return type_; }
    CefString GetFile() const { return file_; }
    size_t GetBytesCount() const { return bytes_.size(); }
    size_t GetBytes(size_t size, void* bytes) const;
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    CefString file_;
    cef_postdataelement_type_t type_ = PDE_TYPE_EMPTY;
    IMPLEMENT_REFCOUNTING(CefPostDataElement);
};

class KVCEF_API CefPostData : public CefBaseRefCounted
{
public:
    using ElementVector = std::vector<CefRefPtr<CefPostDataElement>>;
    static CefRefPtr<CefPostData> Create();
    bool AddElement(CefRefPtr<CefPostDataElement> element);
    size_t GetElementCount() const { return elements_.size(); }
    void GetElements(ElementVector& elements) const { elements = elements_; }

private:
    ElementVector elements_;
    IMPLEMENT_REFCOUNTING(CefPostData);
};

class KVCEF_API CefRequest : public CefBaseRefCounted
{
public:
    using HeaderMap = std::multimap<CefString, CefString>;
    static CefRefPtr<CefRequest> Create();
    void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData, const HeaderMap& headers);
    CefString GetURL() const { return url_; }
    void SetURL(const CefString& url) { url_ = url; }
    CefString GetMethod() const { return method_; }
    void SetMethod(const CefString& method) { method_ = method; }
    CefRefPtr<CefPostData> GetPostData() const { return postData_; }
    void SetPostData(CefRefPtr<CefPostData> postData) { postData_ = postData; }
    void GetHeaderMap(HeaderMap& headers) const { headers = headers_; }
    void SetHeaderMap(const HeaderMap& headers) { headers_ = headers; }
    int GetFlags() const { return flags_; }
    void SetFlags(int flags) { flags_ = flags; }
    cef_resource_type_t GetResourceType() const { return resourceType_; }
    void SetResourceType(cef_resource_type_t type) { resourceType_ = type; }
    // The first value of the name, compared without regard to case.
    CefString GetHeaderByName(const CefString& name) const;
    // Referrer and first-party address (the URL requests carry them on).
    void SetReferrer(const CefString& url, int policy)
    {
        referrerUrl_ = url;
        referrerPolicy_ = policy;
    }
    CefString GetReferrerURL() const { return referrerUrl_; }
    int GetReferrerPolicy() const { return referrerPolicy_; }
    CefString GetFirstPartyForCookies() const { return firstParty_; }
    void SetFirstPartyForCookies(const CefString& url) { firstParty_ = url; }

private:
    CefString referrerUrl_;
    int referrerPolicy_ = 0;
    CefString firstParty_;
    CefString url_;
    CefString method_ = "GET";
    CefRefPtr<CefPostData> postData_;
    HeaderMap headers_;
    int flags_ = 0;
    cef_resource_type_t resourceType_ = RT_MAIN_FRAME;
    IMPLEMENT_REFCOUNTING(CefRequest);
};

class CefFrame : public CefBaseRefCounted
{
public:
    virtual bool IsValid() = 0;
    virtual bool IsMain() = 0;
    virtual int64_t GetIdentifier() = 0;
    virtual CefString GetName() = 0;
    virtual CefString GetURL() = 0;
    virtual CefRefPtr<CefFrame> GetParent() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // Loads asynchronously; a load still running in the frame is aborted.
    virtual void LoadURL(const CefString& url) = 0;
    virtual void LoadRequest(CefRefPtr<CefRequest> request) = 0;
    // A copy of the message reaches the other side on its thread: the
    // client on UI (PID_BROWSER), the render-process handler on RENDERER.
    virtual void SendProcessMessage(cef_process_id_t target, CefRefPtr<CefProcessMessage> message) = 0;
    // The frame's page script context (frames that run none have none).
    virtual CefRefPtr<CefV8Context> GetV8Context() { return nullptr; }
};

class CefBrowserHost : public CefBaseRefCounted
{
public:
    // Asynchronous: the life-span handler hears of the browser on the UI thread.
    KVCEF_API static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                        const CefString& url, const CefBrowserSettings& settings, void* extraInfo,
                                        CefRefPtr<CefRequestContext> requestContext);
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // Asks the life-span handler (DoClose) and closes when it lets go.
    virtual void CloseBrowser(bool forceClose) = 0;
    virtual void* GetWindowHandle() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;
    virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
    // Developer tools (the stand-in records them as page events).
    virtual void ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&, const CefPoint&) {}
    virtual void CloseDevTools() {}
};

class CefBrowser : public CefBaseRefCounted
{
public:
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual int GetIdentifier() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
    virtual bool IsLoading() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    // Every frame of the browser, the main frame first, then in creation order.
    virtual std::vector<CefRefPtr<CefFrame>> GetFrames() = 0;
    virtual CefRefPtr<CefFrame> GetFocusedFrame() { return GetMainFrame(); }
    // Loads the main frame's address again.
    virtual void Reload() {}
};

// Network error numbers the loads report.
enum cef_errorcode_t
{
    ERR_NONE = 0,
    ERR_FAILED = -2,
    ERR_ABORTED = -3,
    ERR_TIMED_OUT = -7,
    ERR_CONNECTION_REFUSED = -102,
    ERR_TUNNEL_CONNECTION_FAILED = -111,
    ERR_PROXY_CONNECTION_FAILED = -130,
    ERR_NAME_NOT_RESOLVED = -105,
    ERR_INVALID_URL = -300,
    ERR_UNKNOWN_URL_SCHEME = -302,
};

class CefLifeSpanHandler : public CefBaseRefCounted
{
public:
    virtual void OnAfterCreated(CefRefPtr<CefBrowser>) {}
    // True keeps the browser (and its window) open.
    virtual bool DoClose(CefRefPtr<CefBrowser>) { return false; }
    virtual void OnBeforeClose(CefRefPtr<CefBrowser>) {}
    // True cancels the pop-up (UI thread).
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& /*targetUrl*/,
                               const CefString& /*targetFrameName*/, int /*targetDisposition*/, bool /*userGesture*/)
    {
        return false;
    }
};

// Window-open dispositions of a pop-up.
enum cef_window_open_disposition_t
{
    WOD_UNKNOWN = 0,
    WOD_CURRENT_TAB = 1,
    WOD_SINGLETON_TAB = 2,
    WOD_NEW_FOREGROUND_TAB = 3,
    WOD_NEW_BACKGROUND_TAB = 4,
    WOD_NEW_POPUP = 5,
    WOD_NEW_WINDOW = 6,
};

class CefLoadHandler : public CefBaseRefCounted
{
public:
    using ErrorCode = int;
    using TransitionType = int;
    virtual void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, TransitionType) {}
    virtual void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int /*httpStatusCode*/) {}
    virtual void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode, const CefString& /*errorText*/,
                             const CefString& /*failedUrl*/)
    {}
};

class CefDisplayHandler : public CefBaseRefCounted
{
public:
    virtual void OnTitleChange(CefRefPtr<CefBrowser>, const CefString&) {}
    // The main frame's <link rel="icon"> addresses, resolved, in page order.
    virtual void OnFaviconURLChange(CefRefPtr<CefBrowser>, const std::vector<CefString>& /*iconUrls*/) {}
};

enum cef_jsdialog_type_t
{
    JSDIALOGTYPE_ALERT = 0,
    JSDIALOGTYPE_CONFIRM = 1,
    JSDIALOGTYPE_PROMPT = 2
};

class CefJSDialogCallback : public CefBaseRefCounted
{
public:
    virtual void Continue(bool success, const CefString& userInput) = 0;
};

// Asked when a page whose beforeunload handler confirms (the stand-in: a main
// frame whose text names "beforeunload") is left by a new load. True: the
// handler runs the callback (now or later); false: the engine's own dialog,
// which the stand-in answers with "leave".
class CefJSDialogHandler : public CefBaseRefCounted
{
public:
    virtual bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString& /*messageText*/, bool /*isReload*/,
                                      CefRefPtr<CefJSDialogCallback>)
    {
        return false;
    }
    // The page's alert, confirm and prompt (UI thread). False: the engine's
    // own dialog, which in this stand-in answers at once (OK, the default text).
    virtual bool OnJSDialog(CefRefPtr<CefBrowser>, const CefString& /*originUrl*/, cef_jsdialog_type_t,
                            const CefString& /*messageText*/, const CefString& /*defaultPromptText*/,
                            CefRefPtr<CefJSDialogCallback>, bool& /*suppressMessage*/)
    {
        return false;
    }
};

class CefClient : public CefBaseRefCounted
{
public:
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
    virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
    virtual CefRefPtr<CefDialogHandler> GetDialogHandler() { return nullptr; }
    virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
    virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
    virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_process_id_t,
                                          CefRefPtr<CefProcessMessage>)
    {
        return false;
    }
};

KVCEF_API CefString CefBase64Encode(const void* data, size_t size);
