#pragma once

#include "browser/CefBase.h"
#include "browser/CefProcessMessage.h"
#include "browser/CefV8.h"

#include <string>
#include <utility>
#include <vector>

class CefBrowser;
class CefFrame;

// The process's arguments as main received them.
struct CefMainArgs
{
    CefMainArgs() = default;
    CefMainArgs(int count, char** values) : argc(count), argv(values) {}
    int argc = 0;
    char** argv = nullptr;
};

// Global settings of the browser process; zero or empty means the engine's default.
struct CefSettings
{
    int no_sandbox = 0;
    int multi_threaded_message_loop = 0;
    int remote_debugging_port = 0;
    CefString locale;
    CefString cache_path;
    CefString root_cache_path;
};

// Severities of the engine's own log; the minimum level uses the lower
// numbering where 0 is information and negative numbers are verbose.
enum
{
    LOGSEVERITY_INFO = 0,
    LOGSEVERITY_WARNING = 1,
    LOGSEVERITY_ERROR = 2,
    LOGSEVERITY_FATAL = 3
};
KVCEF_API int cef_get_min_log_level();
KVCEF_API void cef_log(const char* file, int line, int severity, const char* message);

class KVCEF_API CefCommandLine : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefCommandLine> CreateCommandLine();
    void InitFromArgv(int argc, const char* const* argv);
    void AppendSwitch(const CefString& name);
    void AppendSwitchWithValue(const CefString& name, const CefString& value);
    bool HasSwitch(const CefString& name) const;
    CefString GetSwitchValue(const CefString& name) const;
    // Switches in the order they were given or added, name and value.
    const std::vector<std::pair<std::string, std::string>>& GetSwitchList() const { return switches_; }
    const std::vector<std::string>& GetArguments() const { return arguments_; }

private:
    std::vector<std::pair<std::string, std::string>> switches_;
    std::vector<std::string> arguments_;
    IMPLEMENT_REFCOUNTING(CefCommandLine);
};

enum cef_scheme_options_t
{
    CEF_SCHEME_OPTION_NONE = 0,
    CEF_SCHEME_OPTION_STANDARD = 1,
    CEF_SCHEME_OPTION_LOCAL = 2,
    CEF_SCHEME_OPTION_DISPLAY_ISOLATED = 4,
    CEF_SCHEME_OPTION_SECURE = 8,
    CEF_SCHEME_OPTION_CORS_ENABLED = 16,
    CEF_SCHEME_OPTION_CSP_BYPASSING = 32,
    CEF_SCHEME_OPTION_FETCH_ENABLED = 64,
};

class KVCEF_API CefSchemeRegistrar
{
public:
    // False for a name registered before or an empty one.
    bool AddCustomScheme(const CefString& name, int options);
    const std::vector<std::pair<std::string, int>>& Schemes() const { return schemes_; }

private:
    std::vector<std::pair<std::string, int>> schemes_;
};

class CefBrowserProcessHandler : public CefBaseRefCounted
{
public:
    // On the UI thread, once the engine's context is ready.
    virtual void OnContextInitialized() {}
};

class CefRenderProcessHandler : public CefBaseRefCounted
{
public:
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser>) {}
    // On the render thread, before the frame's page scripts run.
    virtual void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) {}
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_process_id_t,
                                          CefRefPtr<CefProcessMessage>)
    {
        return false;
    }
};

class CefApp : public CefBaseRefCounted
{
public:
    // process type: empty in the browser process, else the --type= value.
    virtual void OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine>) {}
    virtual void OnRegisterCustomSchemes(CefSchemeRegistrar*) {}
    virtual void* GetResourceBundleHandler() { return nullptr; }
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// -1 in the browser process; in a sub-process (a --type= switch on the
// process's own command line) the process's exit code once its work is done.
KVCEF_API int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* sandboxInfo);
KVCEF_API bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                             void* sandboxInfo);
// Runs the UI thread's tasks on the calling thread until CefQuitMessageLoop.
KVCEF_API void CefRunMessageLoop();
KVCEF_API void CefQuitMessageLoop();
KVCEF_API void CefShutdown();
