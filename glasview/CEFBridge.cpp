#include "glasview/CEFBridge.h"

#include "glasview/BrowserApp.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/LogScope.h"
#include "Foundation/TFormatPackage.h"

namespace Korvan {
namespace {

const char* const kSource = "glasview/dllbridge";
const char* const kFunction = "Korvan::CEFBridge::StartGlasview";

void Trace(int line, const TFormatPackage& package)
{
    CKVLogger::Log(false, kSource, line, kFunction, package);
    if (cef_get_min_log_level() <= 0)
        cef_log(kSource, line, LOGSEVERITY_INFO, package.ToString().c_str());
}

} // namespace

int CEFBridge::StartGlasview(CEFListener& listener, CefMainArgs& args)
{
    LogScope scope(kSource, __LINE__, kFunction, TFormatPackage("CEFBridge::StartGlasview"));
    listener.OnBridgeState(0);
    CefRefPtr<BrowserApp> app = new BrowserApp(listener);

    Trace(__LINE__, TFormatPackage("CEFBridge::StartGlasview - before CefExecuteProcess"));
    const int code = CefExecuteProcess(CefMainArgs(), app, nullptr);
    Trace(__LINE__, TFormatPackage("CEFBridge::StartGlasview - after CefExecuteProcess code: {0}", code));
    if (code != -1) {
        Trace(__LINE__, TFormatPackage("CEFBridge::StartGlasview - return"));
        return code;
    }

    CefSettings settings;
    if (listener.GetRemoteDebuggingPort() != 0)
        settings.remote_debugging_port = listener.GetRemoteDebuggingPort();
    settings.no_sandbox = 1;
    const char* locale = listener.GetLocale();
    std::string language = locale ? std::string(locale).substr(0, 2) : std::string();
    settings.locale = language;
    const char* cache = listener.GetCachePath();
    const std::string cachePath = cache ? cache : "";
    settings.cache_path = cachePath;
    settings.root_cache_path = cachePath;

    Trace(__LINE__, TFormatPackage("CEFBridge::StartGlasview - before CefInitialize"));
    CefInitialize(args, settings, app, nullptr);
    listener.OnBridgeState(1);

    Trace(__LINE__, TFormatPackage("CEFBridge::StartGlasview - before CefRunMessageLoop"));
    CefRunMessageLoop();
    Trace(__LINE__, TFormatPackage("CEFBridge::StartGlasview - after CefRunMessageLoop"));
    CefShutdown();
    listener.OnBridgeState(2);
    return 0;
}

} // namespace Korvan
