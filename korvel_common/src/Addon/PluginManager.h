#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/MTUtils.h"
#include "Foundation/Version.h"
#include "Network/MHTTPRequestHandler.h"

#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AddonBase;
class AddonIdentification;
class HTTPServer;
class HTTPRequest;

namespace kvos {
class NamedMutex;
}

// The plug-ins of one add-on: found in the add-on folder and the shared
// plug-in folder, kept up to date from the web service, and run each in a
// launcher process of its own (Runvane beside the framework library), fed
// through pipes. Serves "plugin/(PluginName)" and "plugin/<name>".
class KORVEL_API PluginManager : public MHTTPRequestHandler
{
public:
    static constexpr const char* kUpdateMutexName = "Global_Korvel.Plugin.Update";
    static constexpr const char* kSeparator = "--###--###--";
    static constexpr int kStillActive = 259;

    // One plug-in and its launcher.
    class KORVEL_API PluginModule
    {
    public:
        int process = 0;      // launcher pid; 0 while not started
        int thread = 0;       // the launcher's main thread: its pid
        int replyPipe = -1;   // read end of the launcher's output
        int requestPipe = -1; // write end of the launcher's input
        Json::Value hello;    // the launcher's first status; null before the first start
        std::wstring name;
        std::wstring file; // full path; the bare name for one never found
        KVVersion fileVersion;
        KVVersion productVersion;
        std::string revision;
        MTUtils::Mutex mutex; // one execution at a time
        bool upToDate = false;
        bool downloadFailed = false;
        int exitCode = kStillActive; // the launcher's exit code once it is reaped
        std::string received;        // what a request's reply is read into

        PluginModule() = default;
        // Copies everything but the mutex (and the launcher, which stays
        // with its record).
        PluginModule(const PluginModule& other);
        PluginModule& operator=(const PluginModule& other);
        ~PluginModule();

        void ToJson(Json::Value& out) const;

        // Starts the launcher and reads its first status; throws
        // std::runtime_error with the reason when it does not start.
        void Launch(AddonIdentification& identification, bool downloadUntested);
        // One request: 0 and the reply, or an error or exit code and an error reply.
        int Execute(const std::string& request, std::string& reply);
        // Moves what the plug-in printed before the marker into "console".
        void AttachConsoleOutput(std::string& reply);
        // The same from the text read to the reply, which it replaces.
        static void AttachConsoleOutput(const std::string& text, std::string& reply);
        // Closes the pipes and ends the launcher; the launcher also ends by
        // itself once its input closes.
        void CloseHandles();
        // 259 while the launcher runs, else its exit code.
        int ReadExitCode();

        bool DownloadPlugin(AddonIdentification& identification, bool downloadUntested, bool revert);
        std::wstring BuildDownloadUrl(AddonIdentification& identification, bool downloadUntested);

        // The longest wait for one reply (setting "plugin_reply_timeout_seconds", default 300).
        static int ReplyTimeoutMs();
    };

    // Registers the routes on the server and starts the initialisation thread.
    PluginManager(HTTPServer& server, AddonIdentification& identification, bool downloadUntested);
    PluginManager(AddonBase& owner, bool downloadUntested);
    ~PluginManager() override;

    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    void HandleRequest(HTTPRequest& request) override;

    void Init();
    void ScanPlugins();
    static bool CheckPlugin(const std::wstring& path, PluginModule& module);
    static bool CheckPluginInternal(const std::wstring& path, PluginModule& module);
    static void TryGetVersion(void (*function)(int*, int*, int*), PluginModule& module);
    static bool ReadFileVersion(PluginModule& module, const std::wstring& path);
    // Decodes the four version words (file high, file low, product high, product low).
    static void DecodeVersionWords(const uint32_t words[4], PluginModule& module);
    static std::wstring GetSharedPluginDir();

    void StartInitThread();
    int Rescan();
    void DoCheckForPluginUpdates();

    std::string ExecutePlugin(const std::wstring& name, const std::string& request, bool fallbackAllowed);
    void ExecutePlugin(const std::wstring& name, const Json::Value& request, Json::Value& reply);
    static std::string ExecutePluginStandalone(AddonIdentification& identification, const std::wstring& name,
                                               const std::string& request);
    static void ExecutePluginStandalone(AddonIdentification& identification, const std::wstring& name,
                                        const Json::Value& request, Json::Value& reply);

    // Letters, digits and "_" only: what may reach a route, a path or the launcher.
    static bool IsValidPluginName(const std::wstring& name);
    // The plug-in name of a library path ("Plugin_" and the extension dropped).
    static std::wstring PluginNameOfFile(const std::wstring& path);
    // The library file name of a plug-in: "Plugin_" + name + ".so".
    static std::wstring LibraryFileName(const std::wstring& name);
    // The launcher program beside the framework library.
    static std::wstring LauncherPath();

    // At the add-on's end: executions waiting for a launcher end at once, and
    // no launcher is started or run any more.
    void Stop();
    bool IsStopping() const { return stopping_; }

    // Waits until the initialisation has run (tests and callers that need the registry).
    void WaitForInit();
    bool UpdatesChecked();
    // The record of a name, shared; null when not registered.
    std::shared_ptr<PluginModule> Find(const std::wstring& name);

private:
    struct InitRun;
    static void InitThreadBody(PluginManager* self, std::shared_ptr<InitRun> run);
    void RegisterRoute(const std::wstring& name);
    std::string RunFallback(const std::wstring& name, const std::string& request, bool& taken);

    std::map<std::wstring, std::shared_ptr<PluginModule>> registry_;
    HTTPServer& server_;
    AddonIdentification& identification_;
    MTUtils::Mutex mutex_;
    bool updatesChecked_ = false;
    const bool downloadUntested_;
    std::unique_ptr<kvos::NamedMutex> updateLock_;
    std::shared_ptr<InitRun> initRun_;     // the current initialisation (initStateLock_)
    std::vector<std::thread> initThreads_; // every one started, joined at the end (initStateLock_)
    std::vector<std::wstring> routes_;
    std::atomic<bool> stopping_{false};
    std::mutex executingLock_;
    std::vector<int> executing_; // launcher pids with a request in progress (executingLock_)
    std::mutex initStateLock_;
    std::condition_variable initDone_;
    int pendingInits_ = 0;
};

// Ends every launcher that has the library (file name) loaded, with exit code 37.
KORVEL_API void KVKillAnyRunvane(const std::wstring& libraryFileName);

// The platform side of the plug-in manager.
namespace kvplugin {
// True while some process has the file mapped (a loaded library is locked
// against replacement, as on the system the plug-ins come from).
KORVEL_API bool IsFileMapped(const std::string& path);
// Moves a file onto another, replacing it, unless the target is mapped.
KORVEL_API bool MoveReplacing(const std::wstring& source, const std::wstring& target);
// The owner and permission check before a library is loaded into this process.
KORVEL_API bool IsSafeToLoad(const std::string& path, std::string& why);
// Reads the version note of a shared object without loading it.
KORVEL_API bool ReadVersionNote(const std::string& path, uint32_t words[4]);
} // namespace kvplugin
