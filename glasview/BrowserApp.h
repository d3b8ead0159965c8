#pragma once

#include "glasview/CEFListener.h"
#include "glasview/GlasviewExport.h"

#include <string>

// The engine application of every process: switches, schemes, and in the
// browser process the browser window once the engine's context is ready.
class GLASVIEW_API BrowserApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler
{
public:
    explicit BrowserApp(Korvan::CEFListener& listener);

    void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) override;
    void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) override;
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    void OnContextInitialized() override;

    // Render process: the page object of every context and its answers.
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  cef_process_id_t sourceProcess, CefRefPtr<CefProcessMessage> message) override;

    // The built-in loading page (UTF-16 HTML).
    static const std::wstring& LoadingPage();
    // The loading page as a data: address, its title led by the window title.
    static std::string LoadingPageAddress(const std::wstring& windowTitle);

    struct Bounds
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The window's rectangle from a stored placement (found) or the screen.
    static Bounds WindowBounds(bool found, Bounds stored);

    // Set when any load has ended or failed in this process; never cleared.
    static bool LoadFlag();
    static void SetLoadFlag();

private:
    Korvan::CEFListener& listener_;
    IMPLEMENT_REFCOUNTING(BrowserApp);
};
