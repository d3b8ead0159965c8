/*
 * Starts the embedded Chromium browser and ties it to the host's listener, which supplies the
 * title, cache path and start address. CEF drives it through callbacks: command line switches and
 * custom schemes come first, and once the context is ready the window is placed and the browser
 * created. The window opens on a loading page, and the start address follows through the handler's
 * control. Script contexts and process messages are passed on to PageObject.
 */
#include "glasview/BrowserApp.h"

#include "glasview/BrowserHandler.h"
#include "glasview/PageObject.h"

#include "Foundation/Config.h"
#include "Foundation/LogScope.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <atomic>

namespace {

const char* const kSource = "glasview/browser_app";
// One flag for the whole process, shared by all instances; it goes from false to true and is not
// reset here. Being atomic, it can be set and read from different threads.
std::atomic<bool> loadFlag{false};

} // namespace

BrowserApp::BrowserApp(Korvan::CEFListener& listener) : listener_(listener)
{
    LogScope scope(kSource, __LINE__, "BrowserApp::BrowserApp", TFormatPackage("BrowserApp::BrowserApp"));
}

bool BrowserApp::LoadFlag() { return loadFlag; }

void BrowserApp::SetLoadFlag() { loadFlag = true; }

void BrowserApp::OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine> commandLine)
{
    bool software = false;
    try {
        // Reading the setting may throw; that counts as "not set", so a bad configuration does not
        // stop the browser from starting.
        Config config;
        software = config().GetBoolProperty("software_renderer", false);
    } catch (...) {
        software = false;
    }
    if (software) {
        commandLine->AppendSwitch("disable-gpu");
        commandLine->AppendSwitch("disable-gpu-compositing");
        commandLine->AppendSwitch("enable-begin-frame-scheduling");
    }
    commandLine->AppendSwitch("enable-html-drag-drop");
}

void BrowserApp::OnRegisterCustomSchemes(CefSchemeRegistrar* registrar)
{
    // CEF needs the same schemes with the same options in every process, so this list must not
    // depend on state that only one process has.
    registrar->AddCustomScheme("client",
                               CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_SECURE | CEF_SCHEME_OPTION_CORS_ENABLED);
    registrar->AddCustomScheme("filedata", CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_LOCAL |
                                               CEF_SCHEME_OPTION_SECURE | CEF_SCHEME_OPTION_CORS_ENABLED);
    registrar->AddCustomScheme("signing", CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_LOCAL |
                                              CEF_SCHEME_OPTION_SECURE | CEF_SCHEME_OPTION_CORS_ENABLED);
}

// Without a stored placement the size comes from the screen: 1920 x 1080 at 96 dpi gives a width
// of min(1450, 1632) = 1450, a height of 918, x = 235 and y = 54. At 144 dpi the first width would
// be 2175, so 1632 wins. Stored and computed bounds both pass the limits below.
BrowserApp::Bounds BrowserApp::WindowBounds(bool found, Bounds stored)
{
    Bounds b = stored;
    if (!found) {
        const kvos::win::Screen screen = kvos::win::GetScreen();
        const double byDpi = static_cast<int>(screen.dpi / 96.0 * 1450);
        b.width = static_cast<int>(std::min(byDpi, screen.width * 0.85));
        b.height = static_cast<int>(screen.height * 0.85);
        b.x = static_cast<int>((screen.width - b.width) * 0.5);
        b.y = static_cast<int>((screen.height - b.height) / 3);
    }
    const kvos::win::Screen screen = kvos::win::GetScreen();
    if (b.x < 0)
        b.x = 0;
    if (b.y < 0)
        b.y = 0;
    // Keeps the window's left edge at least 100 inside the right border, so a placement saved on a
    // larger screen stays reachable: x = 2500 on a width of 1920 becomes 1820.
    if (b.x > screen.width - 100)
        b.x = screen.width - 100;
    if (b.y > screen.height - 100)
        b.y = screen.height - 100;
    // Too small a size is replaced by a default, not raised to the limit: a width of 299 becomes
    // 500, while 300 stays.
    if (b.width < 300)
        b.width = 500;
    if (b.height < 300)
        b.height = 600;
    return b;
}

void BrowserApp::OnContextInitialized()
{
    LogScope scope(kSource, __LINE__, "BrowserApp::OnContextInitialized",
                   TFormatPackage("BrowserApp::OnContextInitialized"));
    CefWindowInfo info;
    info.window_name = CefString(listener_.GetWindowTitle());
    info.style = 0x16CF0000;

    int x = 0, y = 0, width = 0, height = 0;
    const bool found = BrowserHandler::LoadWindowPlacement(x, y, width, height);
    const Bounds b = WindowBounds(found, Bounds{x, y, width, height});
    info.x = b.x;
    info.y = b.y;
    info.width = b.width;
    info.height = b.height;

    CefRequestContextSettings contextSettings;
    const char* cache = listener_.GetCachePath();
    contextSettings.cache_path = CefString(cache ? cache : "");
    contextSettings.persist_session_cookies = 1;
    CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(contextSettings, nullptr);

    CefBrowserSettings browserSettings;
    browserSettings.default_font_size = 16;
    browserSettings.default_fixed_font_size = 16;
    browserSettings.default_encoding = "utf-8";

    CefRefPtr<BrowserHandler> handler = new BrowserHandler(listener_);
    listener_.SetBrowserControl(handler->Control());
    const char* start = listener_.GetStartUrl();
    // Building a std::string from a null pointer is undefined, so a missing address becomes an
    // empty one.
    const std::string startUrl = start ? start : "";
    // The render side learns the site whose frames reach storage and commands.
    PageObject::SetStartUrl(startUrl);

    const std::u16string title = listener_.GetWindowTitle();
    const std::string loading = LoadingPageAddress(std::wstring(title.begin(), title.end()));
    CefBrowserHost::CreateBrowser(info, handler, loading, browserSettings, nullptr, context);

    // Each byte of the address becomes one character.
    std::u16string address;
    // The unsigned type matters where char is signed: byte 0xE9 must become 0x00E9, not the
    // sign-extended 0xFFE9.
    for (unsigned char c : startUrl)
        address.push_back(static_cast<char16_t>(c));
    handler->Control()->Navigate(address, std::string(), std::u16string());
}

void BrowserApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context)
{
    PageObject::OnContextCreated(browser, frame, context);
}

bool BrowserApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message)
{
    // The result tells CEF whether the message was handled, so PageObject's answer goes back
    // unchanged.
    return PageObject::OnProcessMessageReceived(browser, frame, sourceProcess, message);
}
