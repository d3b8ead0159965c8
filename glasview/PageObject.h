#pragma once

#include "glasview/GlasviewExport.h"

#include "browser/CefBrowser.h"
#include "browser/CefV8.h"
#include "browser/CefValues.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The page object "korvel" of every script context of the render process,
// its callbacks, and the conversion of the browser process's answers.
class GLASVIEW_API PageObject
{
public:
    // Puts a fresh "korvel" on the context's global object.
    static void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context);
    // "js_callback" and "js_callback_iteration"; false for any other message.
    static bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);
    // korvel.storage: read with one argument, write with two.
    static void HandleStorage(CefRefPtr<CefV8Context> context, const CefV8ValueList& arguments,
                              CefRefPtr<CefV8Value>& retval, CefString& exception);
    // korvel.credentials: list with no argument, read with one, write with two or three.
    static void HandleCredentials(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval);

    // The start address of the browser: only frames of its site (and
    // client://) reach storage and credentials.
    static void SetStartUrl(const std::string& url);
    static bool IsOwnSite(const std::string& frameUrl);
    // The frame's host is the start address's host, a subdomain of it or of
    // its parent domain (last two labels), or the frame is client://.
    static bool IsSameSite(const std::string& startUrl, const std::string& frameUrl);

    // One answer entry as a script value (the context must be entered).
    static CefRefPtr<CefV8Value> ListEntryToV8(CefRefPtr<CefListValue> list, size_t index,
                                               CefRefPtr<CefBrowser> browser);
    static CefRefPtr<CefV8Value> DictionaryToV8(CefRefPtr<CefDictionaryValue> dictionary,
                                                CefRefPtr<CefBrowser> browser);
};

// The handler of every function of one context's "korvel".
class GLASVIEW_API MyV8Handler : public CefV8Handler
{
public:
    MyV8Handler(CefRefPtr<CefBrowser> browser, std::string frameUrl);
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

private:
    // One call of a function as its handler sees it.
    struct Call
    {
        const std::string& function;
        const CefV8ValueList& arguments;
        CefRefPtr<CefV8Value>& retval;
        CefString& exception;
    };
    using Function = void (MyV8Handler::*)(const Call& call);
    static const std::map<std::string, Function>& Functions();
    void OnDisableCors(const Call& call);
    void OnShowAddonOrClose(const Call& call);
    void OnResizeWindow(const Call& call);
    void OnAlwaysOnTop(const Call& call);
    void OnCredentials(const Call& call);
    void OnStorage(const Call& call);
    void OnProxyOrConfig(const Call& call);
    void OnAddonApiConfig(const Call& call);
    void OnCallbackOnly(const Call& call);
    void OnListCertificates(const Call& call);
    void OnAnalyzeFileForSignature(const Call& call);
    void OnDragStart(const Call& call);
    void OnAsset(const Call& call);

    void Send(CefRefPtr<CefProcessMessage> message);

    CefRefPtr<CefBrowser> browser_;
    std::string frameUrl_;
    bool alwaysOnTop_ = false;
    IMPLEMENT_REFCOUNTING(MyV8Handler);
};

// The function an answer's {"function": name, ...} becomes; what it does is
// wired by the file access of the page.
class GLASVIEW_API CallbackV8Handler : public CefV8Handler
{
public:
    CallbackV8Handler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> data)
        : browser_(browser), data_(data)
    {}
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;
    CefRefPtr<CefDictionaryValue> GetData() const { return data_; }

private:
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefDictionaryValue> data_;
    IMPLEMENT_REFCOUNTING(CallbackV8Handler);
};

struct PageCallbackEntry
{
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> function;
    CefRefPtr<CefV8Value> keepAlive;
};

// Callbacks waiting for answers, for the life of the render process; render thread only.
class GLASVIEW_API PageCallbackRegistry
{
public:
    static PageCallbackRegistry& Get();
    int32_t Add(PageCallbackEntry entry);
    bool Find(int32_t id, PageCallbackEntry& entry) const;
    void Remove(int32_t id);
    // Forgets the callbacks of contexts that went invalid.
    void DropInvalid();
    size_t Size() const { return entries_.size(); }
    int32_t NextId() const { return next_; }

private:
    std::map<int32_t, PageCallbackEntry> entries_;
    int32_t next_ = 0;
};

// -1 for an empty callback; else the new id, with the focused frame's context.
GLASVIEW_API int32_t RegisterPageCallback(CefRefPtr<CefV8Value> callback, CefRefPtr<CefBrowser> browser,
                                          CefRefPtr<CefV8Value> keepAlive = nullptr);
