#pragma once

#include "Addon/AccessTokenRecord.h"
#include "Addon/AddonCommand.h"
#include "Addon/AddonIdentification.h"
#include "Addon/ProgressWindow.h"
#include "Addon/UndoableOperation.h"
#include "Foundation/KorvelExport.h"
#include "Foundation/LocalizedStringCode.h"
#include "Foundation/MTUtils.h"
#include "Foundation/Version.h"
#include "Network/HTTPServer.h"
#include "Network/WebAuthenticator.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AttributeHandlerBase;
class VersionedItemsHandler;
class ElementHandlerBase;
class CProgressWindowBase;
class AddonBaseTestAccess;
class CAddOnLogic;
class PluginManager;
namespace Json {
class Value;
}
class StatusHandlerBase;
class ProgressOperation;
class FileHandler;
class PeriodicDataChecker;
class VersionedItemsHandler;
class MProjectItemsVersionListener;
struct VersionedItem;
struct VersionedItemDetails;
namespace MTUtils {
class Thread;
}

// The core of a host add-on: its local web server with the access-token
// check, the queue of work for the host's main thread and its message-only
// window, and the request handlers of the local web API. A host add-on
// derives it, fills in the pure operations, calls InitAddon and InitServer on
// the host's main thread, StopConcurrentServices and StopServer at shutdown,
// and then destroys it.
class KORVEL_API AddonBase : public HTTPServer,
                             public WebAuthenticator,
                             public AddonIdentification,
                             public ProgressWindowHandler
{
public:
    // What a queued message asks of the main thread.
    enum UserMessage : int
    {
        EProcessDirectory = 1,
        EHandleProcessCompeted = 5,
        EBrindServerWindowToForeground = 7,
        EHandleProgressWindowCommand = 10,
        EPlaceDocument = 11,
        EHandleRequestInUIThread = 12,
        EShowCef = 13,
        EGatherVersionedItems = 14,
        EGatherOutdatedItemsDetails = 15,
        EOutdatedVersionedItems = 16,
        ECreateParsedDocuments = 17,
        ECreateMesh = 18,
        ECreateAttributes = 19,
        EPelluraExportRRFFile = 20,
        EUndoableOperation = 21,
        ETest = 22,
        ECreateWorksheet = 23,
    };

    // Results with a fixed meaning.
    static constexpr int kResultPending = -741561;
    static constexpr int kResultStopping = -741562;
    static constexpr int kResultException = -10;
    static constexpr int kResultNotHandled = -100000;

    // The wake-up of the message window: WM_USER with this wParam.
    static constexpr uint32_t kWakeMessage = 0x0400;
    static constexpr uintptr_t kWakeParam = 74561;

    static constexpr const char* kAccessTokenHeader = "X-Korvel-Access-Token";
    static constexpr size_t kMaxLearnedTokens = 1000;

    AddonBase(bool webRequestsOnMainThread, bool fileProcessingOnMainThread, int pollingPeriodSeconds,
              const KVVersion& version);
    ~AddonBase() override;

    AddonBase(const AddonBase&) = delete;
    AddonBase& operator=(const AddonBase&) = delete;

    // Starts the core inside the host; main thread, once, before InitServer.
    void InitAddon(void* hostWindow, const char* software, const char* brand, const char* serverAddress,
                   bool hideOnClose);
    // Starts the local-only server and registers the core handlers.
    void InitServer(int firstPort, int portCount, const void* certificate, int certificateLength, const void* key,
                    int keyLength);
    // Stops background work and frees every waiting sender; may run twice.
    void StopConcurrentServices();

    // --- The virtual interface a host add-on fills ---
    virtual void CheckPrerequisites() = 0;
    // Starts the updater for a waiting update, with the host's module name.
    virtual void AddonFinished();
    virtual bool ShowApproval(const std::wstring& message, const std::wstring& caption);
    virtual void ShowAlert(const std::wstring& message, const std::wstring& caption);
    virtual void ShowWarning(const std::wstring& message);
    // Runs the operation on the main thread: at once there, else through the
    // queue, waiting until it has run. The caller keeps the operation.
    virtual void ExecuteUndoableOperation(UndoableOperation* operation);
    virtual bool PreprocessDirectory(const std::wstring& folder);
    virtual void DoProcessCompleted() = 0;
    virtual bool DoProcessFilesOfDirectory(const std::wstring& folder, std::wstring& result, void* progress) = 0;
    virtual bool DoPelluraExportRRFFile() = 0;
    virtual void InitAdditionalHandlers(std::vector<MHTTPRequestHandler*>& handlers) = 0;
    virtual bool DoGetCredentialsForRealm(const std::wstring& prompt, TLastError lastError, std::wstring& userName,
                                          std::wstring& password);
    virtual MHTTPRequestHandler* InitStatusHandler();
    virtual AttributeHandlerBase* InitAttributeHandler();
    virtual ElementHandlerBase* InitElementHandler();
    virtual MHTTPRequestHandler* InitCustomDataHandler(const std::string& storageName);
    virtual CProgressWindowBase* CreateProgressWindow(void* hostWindow) = 0;
    // Ids the core does not run itself; the core answers kResultNotHandled.
    virtual int HandleCustomUserMessage(int id, int value, void* data);

    bool GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                TLastError lastError, std::wstring& userName, std::wstring& password) override;

    // --- Access tokens ---
    // Issues a new token for the browser host program; earlier issued ones
    // stop being accepted.
    std::string GenerateCEFAccessToken();
    std::vector<AccessTokenRecord> GetAccessTokenRecords();
    void SetTestMode(bool on);
    bool IsTestMode();

    // Runs the handler on the main thread from another thread; true when it ran there.
    bool HandleRequestInMainThread(MHTTPRequestHandler& handler, HTTPRequest& request, bool forced);

    // --- The main thread ---
    bool IsCurrentThreadMain();
    bool IsProjectFocused();
    void* GetMainWindowHandle() { return hostWindow_; }
    bool IsStopping();
    // Runs the oldest queued message; false when the queue was empty.
    static bool HandleMessageQueue(AddonBase* addon);
    // The add-on between InitAddon and StopConcurrentServices, if any.
    static AddonBase* GetCurrentAddon();
    // The process's message-only window (the last one made).
    static void* GetMessageWindow();
    // The window procedure of the message-only window.
    static intptr_t korvelNewWndProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    const std::string& GetWindowClassName() const { return windowClassName_; }

    // --- Identity ---
    std::wstring GetAddonName() override;
    std::string GetPluginServerUrl() override;
    std::string GetBrandGuid() override;
    std::wstring GetSoftware() override;
    std::wstring GetBuildType() override;
    // The web application's base address, ending with "/".
    std::string GetServerUrl();
    std::wstring GetApplicationVersion();
    std::wstring GetAddOnVersion();
    std::string GetAddonAssembmlyDate();
    // The machine hash; waits for its thread (at most 35 s).
    std::wstring GetUIDHash();
    void SetSoftwareVersion(const std::wstring& version);
    void StartUIDHashThread();
    // Forgets the host version learnt by this process (tests).
    static void ResetApplicationVersion();

    // --- Commands ---
    int ExecuteAddonCommand(int command);
    int ExecuteAddonCustomCommand(const std::string& route);
    bool PelluraExportRRFFile();
    // Connects to the address once; failures leave as exceptions.
    void TestNetworkConnectivity(const std::string& address);
    void ShowCefWindow();
    void CloseCefWindow();
    bool IsAddonRunning();
    CAddOnLogic* GetBridge() { return bridge_; }
    StatusHandlerBase* GetStatusHandler();

    // --- Plug-ins ---
    // Runs a plug-in through the add-on's plug-in manager (web-service
    // fallback allowed); every failure comes back as a JSON reply.
    std::string ExecutePlugin(const std::wstring& name, const std::string& request);
    void ExecutePlugin(const std::wstring& name, const Json::Value& request, Json::Value& reply);
    // Made by InitAddon; null before.
    PluginManager* GetPluginManager() { return pluginManager_; }

    // --- Dialogs ---
    using WebAuthenticator::TLastError;
    void ShowAlert(const std::wstring& message, LocalizedStringCode caption);
    bool ShowApproval(const std::wstring& message, LocalizedStringCode caption);
    // Builds the prompt the credential dialog shows.
    static std::wstring CredentialPrompt(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                         TLastError lastError);
    bool HandleProgressWindowCommand(CProgressWindowBase& window, Command command) override;
    void HideProgressWindow();
    CProgressWindowBase* GetProgressWindow() { return progressWindow_; }

    // --- Host notifications ---
    void ProjectOpened();
    void ProjectClosed();
    void ProjectGainedFocus();
    void ProjectLostFocus();
    void ProjectSettingsChanged(bool);
    void SelectionChanged(void*);
    // This process's part of the library's temporary folder: emptied at the
    // start and removed at the end of the add-on, while other processes'
    // parts stay as long as their process uses them.
    static std::wstring GetProcessTempPath();
    ElementHandlerBase* GetElementHandler() { return elementHandler_; }
    AttributeHandlerBase* GetAttributeHandler() { return attributeHandler_; }

    // --- Packages and the IFC export ---
    // Runs DoProcessFilesOfDirectory, on the main thread when file processing
    // is marshalled there.
    bool ProcessFilesOfDirectory(const std::wstring& folder, std::wstring& result, void* listener);
    // Queues the processing and its completion for the main thread; false at once.
    bool ProcessFilesOfDirectoryDebug(const std::wstring& folder, std::wstring& result, void* listener);
    // Decorates the exported IFC file and packs it with the materials report
    // into a ZIP archive beside it; the archive's file name.
    std::wstring DecorateIfcExport(const std::wstring& exportedPath, const std::wstring& title, bool deleteExported);

    // Ends a processing: the add-on's step, then flags and bounds reset; on
    // the main thread (sent there from others).
    void ProcessCompleted();
    // Adds what one processing made to what the running one has gathered:
    // its result flags, and the box of the created elements (all six 0 when
    // it made none).
    void AddProcessingResult(uint32_t flags, const double (&bounds)[6]);
    uint32_t GetProcessingResultFlags();
    // The gathered box: minimum x, y, z, then maximum; false when no element was made.
    bool GetProcessedBounds(double (&bounds)[6]);
    // Starts the updater program once per waiting update, whoever asks (the
    // browser's end, the bridge's end, the host add-on's shutdown); true when
    // one runs or was started.
    bool HandOverUpdate(const std::wstring& hostName);
    // Runs f on the main thread and waits for it (at once when already
    // there); kResultStopping when the add-on stops first.
    int RunInMainThread(const std::function<int()>& f);
    // Boxes of the file operations always show on the main thread.
    void ShowAlertInMainThread(const std::wstring& message, LocalizedStringCode caption);
    // --- The item-version check ---
    // A listener starts the checker (once) and asks for a check when the
    // last one is 900 s old; none cancels an asked check.
    void CheckForNewItemsVersion(MProjectItemsVersionListener* listener);
    // The check address, built from the bridge's web-application address.
    std::string GetItemsVersionCheckUrl();
    void GatherVersionedItems(std::vector<VersionedItem>& items);
    void GatherOutdatedItemsDetails(std::vector<VersionedItemDetails>& items);
    void ReportOutdatedVersionedItems(std::vector<VersionedItemDetails>& items);
    PeriodicDataChecker* GetPeriodicDataChecker() { return checker_; }
    MProjectItemsVersionListener* GetItemsVersionListener() { return itemsListener_; }
    bool IsWebRequestsOnMainThread() const { return webRequestsOnMainThread_; }

protected:
    // Names the web server after the "addon" section.
    void InitServerInfo();
    void ReceivedRequest(HTTPRequest& request) override;
    bool FilterRequest(MHTTPRequestHandler& handler, const URI& uri, HTTPRequest& request) override;

    // Queues a message with a result slot and waits for the result (never
    // on the main thread).
    int SendMainThreadMessage(int id, int value, void* data, bool pause);
    // Queues a message without a result slot.
    void PostUserMessage(int id, int value, void* data);

    // The core's dispatch on the main thread; `sent` tells whether a sender
    // waits (and so keeps the data).
    virtual int HandleUserMessage(int id, int value, void* data, bool sent);
    int HandleItemsVersionMessage(int id, void* data);

private:
    friend class AddonBaseTestAccess;
    friend class ProgressOperation;

    // Shows the machine-hash failure on the main thread.
    static constexpr int kGuidFailureMessage = 0x4b5601;
    static constexpr int kRunFunctionMessage = 0x4b5602;
    static void ComputeUIDHash(void* addon);
    void InstallForegroundHook();
    void OnForeground(void* window, uint32_t processId);

    // A sender waiting for its message's result, on the sender's stack.
    struct Waiter
    {
        int result = kResultPending;
        // The write end of the sender thread's own wake-up pipe: one byte
        // once the result is stored. -1: the sender sleeps on finished.
        int wake = -1;
        std::atomic<int> finished{0};
    };

    struct MainThreadMessage
    {
        int id = 0;
        void* data = nullptr;
        int value = 0;
        Waiter* waiter = nullptr; // null for a posted message
    };
    // Hands the result to the message's sender: the last touch of its waiter.
    static void Finish(MainThreadMessage& m, int result);

    struct CredentialsRecord
    {
        std::wstring resource;
        bool proxy;
        std::wstring realm;
        TLastError lastError;
        std::wstring* userName;
        std::wstring* password;
    };
    bool AskCredentials(CredentialsRecord& record);

    struct RequestRecord
    {
        MHTTPRequestHandler* handler;
        HTTPRequest* request;
    };

    // The raw result of a sent message: what the main thread stored, or
    // kResultStopping when the stop dropped it before it ran.
    int SendAndWait(int id, int value, void* data, bool pause);
    void ArchiveOldLogFiles();
    void ClearOwnTempFolder();
    // Marks this process's part of the temporary folder as in use, empties
    // it and removes the parts that other processes abandoned.
    void HoldOwnTempFolder();
    void DropQueue();

    std::string windowClassName_;
    std::atomic<int64_t> mainThreadId_{0};
    void* hostWindow_ = nullptr;
    void* messageWindow_ = nullptr;
    bool testMode_ = false;
    std::string customDataName_;
    std::vector<AccessTokenRecord> tokens_;
    MHTTPRequestHandler* statusHandler_ = nullptr;
    AttributeHandlerBase* attributeHandler_ = nullptr;
    ElementHandlerBase* elementHandler_ = nullptr;
    MHTTPRequestHandler* customDataHandler_ = nullptr;
    FileHandler* fileHandler_ = nullptr;
    PeriodicDataChecker* checker_ = nullptr;
    MProjectItemsVersionListener* itemsListener_ = nullptr;
    // Made by the first project opening when an attribute handler exists.
    VersionedItemsHandler* itemsHandler_ = nullptr;
    std::vector<MHTTPRequestHandler*> additionalHandlers_;
    bool webRequestsOnMainThread_;
    bool fileProcessingOnMainThread_;
    int pollingPeriod_;
    CProgressWindowBase* progressWindow_ = nullptr;
    std::deque<MainThreadMessage> queue_;
    bool stopping_ = false;
    MTUtils::Mutex mutex_;
    MTUtils::CondVar condition_;
    uint32_t processingResultFlags_ = 0;
    KVVersion version_;
    double processedBounds_[6];
    int64_t processedExtra_ = 0;
    bool serverStarted_ = false;
    CAddOnLogic* bridge_ = nullptr;
    PluginManager* pluginManager_ = nullptr;
    std::string hash_;
    std::unique_ptr<MTUtils::Thread> hashThread_;
    ProgressOperation* currentProgress_ = nullptr;

    // The folder, result and listener a processing message carries.
    struct DirectoryRecord
    {
        const std::wstring* folder = nullptr;
        std::wstring* result = nullptr;
        void* listener = nullptr;
    };
    int HandlePackageMessage(int id, void* data);
    std::wstring pendingFolder_;
    std::wstring pendingResult_;
    DirectoryRecord pendingRecord_;
    int foregroundHook_ = 0;
    int tempFolderLock_ = -1; // held while the process's temporary part is in use
    std::mutex updateLock_;
    // The update file the updater was started for.
    std::wstring updateHandedOver_;
};
