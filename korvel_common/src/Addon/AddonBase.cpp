#include "Addon/AddonBase.h"
#include "Addon/PluginManager.h"

#include "Addon/AttributeHandlerBase.h"
#include "Addon/CAddOnLogic.h"
#include "Addon/CKorvelUpdater.h"
#include "Addon/CustomDataHandler.h"
#include "Addon/FileHandler.h"
#include "Addon/NativeInputWindow.h"
#include "Addon/PeriodicDataChecker.h"
#include "Addon/StatusHandlerBase.h"
#include "Addon/VersionedItemsHandler.h"
#include "Crypto/PCUIDGenerator.h"
#include "Documents/Cadastre/FilePreprocessor.h"
#include "Foundation/Config.h"
#include "Foundation/MTUtilsThread.h"
#include "Network/Socket.h"
#include "Network/SocketFactory.h"
#include "Streams/MD5.h"

#include "Addon/ElementHandlerBase.h"
#include "Foundation/CrashFilter.h"
#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/LogScope.h"
#include "Foundation/LogSite.h"
#include "Utils/CUtils.h"
#include "Utils/posix/ProcessFolder.h"

#include "os/ForegroundHook.h"
#include "os/MessageWindows.h"
#include "os/Windows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

std::atomic<AddonBase*> currentAddon{nullptr};
std::atomic<void*> messageWindow{nullptr};

constexpr const char* kCoreFile = "AddonBase.cpp";
constexpr LogSite kLog(kCoreFile);

// Seconds since 1970 at which this process started; 0 when unknown.
int64_t ProcessStartTime()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    // Fields from the state (field 3) on; the start time is field 22.
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            startTicks = std::strtoull(field.c_str(), nullptr, 10);
    std::ifstream boot("/proc/stat");
    std::string line;
    long long bootTime = 0;
    while (std::getline(boot, line))
        if (line.rfind("btime ", 0) == 0)
            bootTime = std::atoll(line.c_str() + 6);
    const long ticks = sysconf(_SC_CLK_TCK);
    if (!bootTime || ticks <= 0)
        return 0;
    return bootTime + static_cast<int64_t>(startTicks / static_cast<unsigned long long>(ticks));
}

// Constant-time comparison of two tokens of the same length.
bool SameToken(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

UndoableOperation::~UndoableOperation() = default;

// ---------------------------------------------------------------------------
// Construction and teardown

AddonBase::AddonBase(bool webRequestsOnMainThread, bool fileProcessingOnMainThread, int pollingPeriodSeconds,
                     const KVVersion& version)
    : HTTPServer("Korvel Tools Addon Web API"), webRequestsOnMainThread_(webRequestsOnMainThread),
      fileProcessingOnMainThread_(fileProcessingOnMainThread), pollingPeriod_(pollingPeriodSeconds), version_(version)
{
    mainThreadId_ = CUtils::GetCurrentThreadId();
    processedBounds_[0] = processedBounds_[1] = processedBounds_[2] = DBL_MAX;
    processedBounds_[3] = processedBounds_[4] = processedBounds_[5] = -DBL_MAX;
    ArchiveOldLogFiles();
    kLog.Info(__LINE__, __func__, TFormatPackage("AddonBase::AddonBase"));
}

void AddonBase::ArchiveOldLogFiles()
{
    const std::wstring folder = CUtils::GetModuleDirPath();
    std::vector<std::wstring> files;
    CUtils::GetFilesInDirectory(files, folder);
    // A log written since this process started belongs to a running program
    // (this one's own logger among them): it stays where it is.
    const int64_t started = ProcessStartTime();
    const std::wstring archive = folder + L"/log_archive";
    for (const std::wstring& path : files) {
        if (path.find(L".log") == std::wstring::npos)
            continue;
        struct stat info;
        const std::string narrow = CUtils::WstringToStringUTF8(path);
        if (stat(narrow.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (started == 0 || static_cast<int64_t>(info.st_mtime) >= started)
            continue;
        if (CUtils::CopyFileToPath(path, archive))
            CUtils::DeleteFileKV(path);
    }
}

std::wstring AddonBase::GetProcessTempPath()
{
    return CUtils::GetTempPathKV() + L"process-" + std::to_wstring(getpid()) + L"/";
}

namespace {
const char* const kProcessPartPrefix = "process-";
}

// Everything goes, hidden entries too: an unpacked package may hold them.
void AddonBase::ClearOwnTempFolder()
{
    std::string folder = CUtils::WstringToStringUTF8(GetProcessTempPath());
    folder.pop_back();
    kvposix::RemoveTree(folder);
}

void AddonBase::HoldOwnTempFolder()
{
    const std::string temp = CUtils::WstringToStringUTF8(CUtils::GetTempPathKV());
    if (tempFolderLock_ < 0)
        tempFolderLock_ = kvposix::HoldProcessFolder(temp, kProcessPartPrefix);
    ClearOwnTempFolder();
    kvposix::RemoveAbandonedProcessFolders(temp, kProcessPartPrefix);
}

AddonBase::~AddonBase()
{
    if (foregroundHook_)
        kvos::hooks::UnhookForeground(foregroundHook_);
    hashThread_.reset(); // the hash thread writes into this add-on
    if (messageWindow_) {
        kvos::msg::DestroyMessageWindow(messageWindow_);
        void* expected = messageWindow_;
        messageWindow.compare_exchange_strong(expected, nullptr);
        messageWindow_ = nullptr;
    }
    if (!windowClassName_.empty())
        kvos::msg::UnregisterWindowClass(windowClassName_);
    StopConcurrentServices();
    // The checker's thread asks the bridge and the queue: it goes first.
    delete checker_;
    checker_ = nullptr;
    itemsListener_ = nullptr;
    delete itemsHandler_;
    itemsHandler_ = nullptr;
    // The server must be stopped before the handlers go.
    StopServer();
    delete pluginManager_;
    pluginManager_ = nullptr;
    delete bridge_;
    bridge_ = nullptr;
    delete progressWindow_;
    progressWindow_ = nullptr;
    delete statusHandler_;
    delete fileHandler_;
    delete attributeHandler_;
    delete elementHandler_;
    delete customDataHandler_;
    for (MHTTPRequestHandler* handler : additionalHandlers_)
        delete handler;
    additionalHandlers_.clear();
    ClearOwnTempFolder();
    if (tempFolderLock_ >= 0)
        kvposix::ReleaseProcessFolder(tempFolderLock_, CUtils::WstringToStringUTF8(CUtils::GetTempPathKV()),
                                      kProcessPartPrefix);
}

void AddonBase::InitAddon(void* hostWindow, const char* software, const char* brand, const char* serverAddress,
                          bool hideOnClose)
{
    mainThreadId_ = CUtils::GetCurrentThreadId();
    hostWindow_ = hostWindow;
    currentAddon = this;
    windowClassName_ = brand ? brand : "";
    if (windowClassName_.empty())
        windowClassName_ = "Korvel CEF";
    // A class left by an earlier add-on of the same brand is reused.
    kvos::msg::RegisterWindowClass(windowClassName_, &AddonBase::korvelNewWndProc);
    messageWindow_ = kvos::msg::CreateMessageWindow(windowClassName_, windowClassName_);
    if (!messageWindow_)
        throw KVException(static_cast<int>(kvos::msg::LastError()), "Failed to initialize handler window");
    messageWindow = messageWindow_;
    statusHandler_ = InitStatusHandler();
    bridge_ = new CAddOnLogic(*this, hostWindow, software, brand, serverAddress, hideOnClose);
    {
        bool downloadUntested = false;
        try {
            Config config;
            downloadUntested = config().GetBoolProperty("download_untested_plugins", false);
        } catch (const std::exception&) {}
        pluginManager_ = new PluginManager(*this, downloadUntested);
    }
    StartUIDHashThread();
    InstallForegroundHook();
    bridge_->ObtainStoragePassword();
    customDataName_ = CUtils::WstringToStringUTF8(GetAddonName());
    if (brand && *brand)
        customDataName_ += std::string("_") + brand;
    progressWindow_ = CreateProgressWindow(hostWindow);
    HoldOwnTempFolder();
}

void AddonBase::InitServer(int firstPort, int portCount, const void* certificate, int certificateLength,
                           const void* key, int keyLength)
{
    StartServer(true, firstPort, portCount, certificate, certificateLength, key, keyLength);
    serverStarted_ = true;
    fileHandler_ = new FileHandler(*this);
    attributeHandler_ = InitAttributeHandler();
    if (attributeHandler_)
        attributeHandler_->Init(*this);
    elementHandler_ = InitElementHandler();
    if (elementHandler_)
        elementHandler_->Init(*this);
    customDataHandler_ = InitCustomDataHandler(customDataName_);
    InitAdditionalHandlers(additionalHandlers_);
    InitServerInfo();
}

void AddonBase::DropQueue()
{
    for (MainThreadMessage& m : queue_) {
        if (m.waiter)
            Finish(m, kResultStopping);
        else if (m.id == EUndoableOperation)
            delete static_cast<UndoableOperation*>(m.data); // a posted operation is the core's
    }
    queue_.clear();
}

void AddonBase::StopConcurrentServices()
{
    MTUtils::LockedSection lock(mutex_);
    AddonBase* self = this;
    currentAddon.compare_exchange_strong(self, nullptr);
    DropQueue();
    stopping_ = true;
    condition_.Broadcast();
    MTUtils::UnlockedSection unlocked(mutex_);
    if (pluginManager_)
        pluginManager_->Stop();
    if (bridge_)
        bridge_->Stop();
    if (StatusHandlerBase* status = GetStatusHandler())
        status->Shutdown();
    if (checker_)
        checker_->Stop();
}

bool AddonBase::IsStopping()
{
    MTUtils::LockedSection lock(mutex_);
    return stopping_;
}

AddonBase* AddonBase::GetCurrentAddon() { return currentAddon; }

void* AddonBase::GetMessageWindow() { return messageWindow; }

// ---------------------------------------------------------------------------
// Dialogs and the slots later parts fill

void AddonBase::AddonFinished() { HandOverUpdate(CUtils::GetModuleId(false)); }

bool AddonBase::HandOverUpdate(const std::wstring& hostName)
{
    // The browser's end, the bridge's end and the host add-on's shutdown all
    // ask: a waiting update gets one updater.
    std::lock_guard<std::mutex> hold(updateLock_);
    const std::wstring update = CKorvelUpdater::GetUpdateFile();
    if (!update.empty() && update == updateHandedOver_) {
        kLog.Info(__LINE__, __func__, TFormatPackage("The updater was started for this update already"));
        return true;
    }
    const bool started = CKorvelUpdater::RunUpdaterExecutable(hostName);
    if (started)
        updateHandedOver_ = update;
    return started;
}

bool AddonBase::ShowApproval(const std::wstring& message, const std::wstring& caption)
{
    return CUtils::ShowYesNoAskMessageBox(hostWindow_, caption, message,
                                          LocalizationManager::GetW(LocalizedStringCode::STR_YES),
                                          LocalizationManager::GetW(LocalizedStringCode::STR_NO)) == 1;
}

void AddonBase::ShowAlert(const std::wstring& message, const std::wstring& caption)
{
    CUtils::ShowMessageBox(hostWindow_, caption, message, 1);
}

void AddonBase::ShowWarning(const std::wstring& message)
{
    CUtils::ShowMessageBox(hostWindow_, LocalizationManager::GetW(LocalizedStringCode::STR_WARNING), message, 8);
}

bool AddonBase::PreprocessDirectory(const std::wstring& folder)
{
    kLog.Info(__LINE__, __func__,
              TFormatPackage("AddonBase::PreprocessFilesOfDirectory path: {0}", CUtils::WstringToStringUTF8(folder)));
    FilePreprocessor preprocessor;
    return preprocessor.PreprocessFilesOfDirectory(folder);
}

bool AddonBase::DoGetCredentialsForRealm(const std::wstring& prompt, TLastError, std::wstring& userName,
                                         std::wstring& password)
{
    NativeInputWindow window(hostWindow_, LocalizationManager::GetW(LocalizedStringCode::STR_LOGIN_TITLE));
    return window.ShowUserAndPassword(prompt, userName, password);
}

MHTTPRequestHandler* AddonBase::InitStatusHandler() { return new StatusHandlerBase(*this); }
AttributeHandlerBase* AddonBase::InitAttributeHandler() { return nullptr; }
ElementHandlerBase* AddonBase::InitElementHandler() { return nullptr; }

MHTTPRequestHandler* AddonBase::InitCustomDataHandler(const std::string& storageName)
{
    try {
        return new CustomDataHandler(*this, storageName);
    } catch (const std::exception& e) {
        // A name that is no folder name leaves the add-on without data routes.
        kLog.Error(__LINE__, __func__,
                   TFormatPackage("No custom data handler for \"{0}\": {1}", storageName, std::string(e.what())));
        return nullptr;
    }
}

int AddonBase::HandleCustomUserMessage(int, int, void*) { return kResultNotHandled; }

// ---------------------------------------------------------------------------
// The main-thread queue

// The thread's own id as kept by the thread (no system call each time).
bool AddonBase::IsCurrentThreadMain() { return static_cast<int64_t>(MTUtils::CurrentThreadKey()) == mainThreadId_; }

bool AddonBase::IsProjectFocused() { return hostWindow_ && kvos::win::Active() == hostWindow_; }

namespace {

// A thread's own pipe for the answers to the messages it sends: the main
// thread writes a byte, the sender sleeps in a read of it. A write to a pipe
// is a wake-up the kernel may run on the writer's processor (the main thread
// goes back to its wait right after), where a futex wake-up always looks for
// another one.
struct AnswerPipe
{
    int read = -1;
    int write = -1;
    AnswerPipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~AnswerPipe()
    {
        if (read >= 0) {
            close(read);
            close(write);
        }
    }
    AnswerPipe(const AnswerPipe&) = delete;
    AnswerPipe& operator=(const AnswerPipe&) = delete;
};

AnswerPipe& OwnAnswerPipe()
{
    thread_local AnswerPipe own;
    return own;
}

} // namespace

void AddonBase::Finish(MainThreadMessage& m, int result)
{
    Waiter& waiter = *m.waiter;
    const int wake = waiter.wake;
    waiter.result = result;
    if (wake >= 0) {
        // The sender reads this byte before it leaves: its pipe is still open.
        const char byte = 1;
        while (::write(wake, &byte, 1) < 0 && errno == EINTR) {}
        return;
    }
    waiter.finished.store(1, std::memory_order_release);
    // Wakes by the address alone (reads nothing of a waiter that has left).
    waiter.finished.notify_one();
}

int AddonBase::SendAndWait(int id, int value, void* data, bool pause)
{
    // This sender's own wake-up: the main thread signals it alone when its
    // message is done, so other waiters sleep on.
    Waiter waiter;
    const AnswerPipe& answers = OwnAnswerPipe();
    waiter.wake = answers.write;
    {
        MTUtils::LockedSection lock(mutex_);
        if (stopping_)
            return kResultStopping;
        queue_.push_back(MainThreadMessage{id, data, value, &waiter});
    }
    kLog.Info(__LINE__, __func__,
              TFormatPackage("AddonBase::SendMainThreadMessage - Issue WM_USER, 74561 Message {0}", id));
    // Posted without the mutex: the main thread, woken by it, takes the mutex
    // at once.
    if (!kvos::msg::PostMessage(messageWindow_, kWakeMessage, kWakeParam, 0)) {
        // No window (InitAddon has not run): nobody would answer, unless the
        // message was taken meanwhile (then its result comes as always).
        MTUtils::LockedSection lock(mutex_);
        auto own = std::find_if(queue_.begin(), queue_.end(),
                                [&waiter](const MainThreadMessage& m) { return m.waiter == &waiter; });
        if (own != queue_.end()) {
            kLog.Error(__LINE__, __func__,
                       TFormatPackage("AddonBase::SendMainThreadMessage - no message window for {0}", id));
            queue_.erase(own);
            return kResultStopping;
        }
    }
    // A message the main thread has taken runs to its end even when the
    // add-on stops meanwhile: its data (a request, an operation) belongs to
    // this sender and must outlive it. The stop answers the queued ones.
    if (waiter.wake >= 0) {
        char byte = 0;
        while (::read(answers.read, &byte, 1) != 1) {}
    } else {
        while (waiter.finished.load(std::memory_order_acquire) == 0)
            waiter.finished.wait(0, std::memory_order_acquire);
    }
    if (pause) {
        MTUtils::LockedSection lock(mutex_);
        if (!stopping_) {
            MTUtils::UnlockedSection unlocked(mutex_);
            CUtils::SleepMs(500);
        }
    }
    return waiter.result;
}

int AddonBase::SendMainThreadMessage(int id, int value, void* data, bool pause)
{
    const int result = SendAndWait(id, value, data, pause);
    MTUtils::LockedSection lock(mutex_);
    return stopping_ ? kResultStopping : result;
}

void AddonBase::PostUserMessage(int id, int value, void* data)
{
    MTUtils::LockedSection lock(mutex_);
    if (stopping_) {
        if (id == EUndoableOperation)
            delete static_cast<UndoableOperation*>(data);
        return;
    }
    queue_.push_back(MainThreadMessage{id, data, value, nullptr});
    kLog.Info(__LINE__, __func__,
              TFormatPackage("AddonBase::SendMainThreadMessage - Issue WM_USER, 74561 Message {0}", id));
    if (!kvos::msg::PostMessage(messageWindow_, kWakeMessage, kWakeParam, 0)) {
        kLog.Error(__LINE__, __func__, TFormatPackage("AddonBase::PostUserMessage - no message window for {0}", id));
        queue_.pop_back();
        if (id == EUndoableOperation)
            delete static_cast<UndoableOperation*>(data);
    }
}

bool AddonBase::HandleMessageQueue(AddonBase* addon)
{
    LogScope scope(kCoreFile, __LINE__, "HandleMessageQueue", TFormatPackage("HandleMessageQueue"));
    if (!addon)
        return false;
    MainThreadMessage m;
    {
        MTUtils::LockedSection lock(addon->mutex_);
        if (addon->queue_.empty())
            return false;
        m = addon->queue_.front();
        addon->queue_.pop_front();
    }
    int result = kResultException;
    kLog.Info(__LINE__, __func__, TFormatPackage("HandleMessageQueue {0}", m.id));
    try {
        result = addon->HandleUserMessage(m.id, m.value, m.data, m.waiter != nullptr);
        kLog.Info(__LINE__, __func__, TFormatPackage("HandleUserMessage command: {0} res: {1}", m.id, result));
    } catch (const KVException& e) {
        e.Print();
        kLog.Error(__LINE__, __func__, TFormatPackage("HandleMessageQueue KVException"));
        kLog.Error(__LINE__, __func__, TFormatPackage("HandleMessageQueue KVException {0}", e.ToString(0, true)));
        addon->ShowAlert(L"Error in HandleMessageQueue - request " + std::to_wstring(m.id) + L" exc:" +
                             e.ToWstring(0, false),
                         LocalizationManager::GetW(LocalizedStringCode::STR_OPERATION_RESULT));
    } catch (const std::exception& e) {
        kLog.Error(__LINE__, __func__, TFormatPackage("HandleMessageQueue std::exception"));
        kLog.Error(__LINE__, __func__, TFormatPackage("HandleMessageQueue std::exception {0}", e.what()));
        addon->ShowAlert(L"Error in HandleMessageQueue - exc: " + CUtils::StringUTF8ToWstring(e.what()),
                         LocalizationManager::GetW(LocalizedStringCode::STR_OPERATION_RESULT));
    } catch (...) {
        kLog.Error(__LINE__, __func__, TFormatPackage("HandleMessageQueue Exception (...)"));
        addon->ShowAlert(L"Error in HandleMessageQueue - exc (...) ",
                         LocalizationManager::GetW(LocalizedStringCode::STR_OPERATION_RESULT));
    }
    // Taken from the queue, the message is this thread's alone.
    if (m.waiter)
        Finish(m, result);
    return true;
}

int AddonBase::HandleUserMessage(int id, int value, void* data, bool sent)
{
    switch (id) {
    case EBrindServerWindowToForeground: return 0;
    case EHandleRequestInUIThread: {
        auto* record = static_cast<RequestRecord*>(data);
        record->handler->HandleRequest(*record->request);
        return 0;
    }
    case EUndoableOperation: {
        auto* operation = static_cast<UndoableOperation*>(data);
        // On the main thread now: the add-on's own override wraps it in its undo step.
        struct Release
        {
            UndoableOperation* op;
            bool owned;
            ~Release()
            {
                if (owned)
                    delete op;
            }
        } release{operation, !sent};
        ExecuteUndoableOperation(operation);
        return 0;
    }
    case 2: {
        auto* r = static_cast<CredentialsRecord*>(data);
        return AskCredentials(*r) ? 0 : 76;
    }
    case EHandleProgressWindowCommand:
        if (!data)
            return kResultNotHandled;
        HandleProgressWindowCommand(*static_cast<CProgressWindowBase*>(data),
                                    static_cast<ProgressWindowHandler::Command>(value));
        return 0;
    case EShowCef:
        if (bridge_)
            CUtils::BringApplicationToForeground(bridge_->GetWindowHandle());
        return 0;
    case kGuidFailureMessage: ShowWarning(L"Error: GUID failure"); return 0;
    case kRunFunctionMessage: return (*static_cast<const std::function<int()>*>(data))();
    case EProcessDirectory:
    case EHandleProcessCompeted: return HandlePackageMessage(id, data);
    case EGatherVersionedItems:
    case EGatherOutdatedItemsDetails:
    case EOutdatedVersionedItems: return HandleItemsVersionMessage(id, data);
    default: return HandleCustomUserMessage(id, value, data);
    }
}

intptr_t AddonBase::korvelNewWndProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    kLog.Info(__LINE__, "korvelNewWndProc",
              TFormatPackage("SCOPE STARTED korvelNewWndProc {0} wPARAM {1} lParam {2}", message,
                             static_cast<unsigned long long>(wParam), static_cast<long long>(lParam)));
    bool handled = false;
    if (message == kWakeMessage && wParam == kWakeParam) {
        // Nothing may leave a window procedure: faults go through the crash
        // filter, exceptions are caught here.
        KVCrashFilter::Guard guard;
        try {
            handled = HandleMessageQueue(currentAddon);
        } catch (...) {
            kLog.Error(__LINE__, "korvelNewWndProc", TFormatPackage("korvelNewWndProc Exception (...)"));
        }
    }
    kLog.Info(__LINE__, "korvelNewWndProc",
              TFormatPackage("SCOPE FINISHED ExecuteAddonCommand korvelNewWndProc {0}", message));
    return handled ? 0 : kvos::msg::DefWindowProc(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Undoable operations

void AddonBase::ExecuteUndoableOperation(UndoableOperation* operation)
{
    if (!operation)
        return;
    if (IsCurrentThreadMain()) {
        operation->Execute();
        return;
    }
    // The caller (and its request) waits until the operation has run.
    SendAndWait(EUndoableOperation, 0, operation, false);
}

// ---------------------------------------------------------------------------
// Requests and tokens

std::string AddonBase::GenerateCEFAccessToken()
{
    MTUtils::LockedSection lock(mutex_);
    for (AccessTokenRecord& r : tokens_)
        if (r.learned == 0)
            r.active = false;
    AccessTokenRecord record;
    record.token = CUtils::GetRandomASCIIString(48, 62);
    record.mode = AccessTokenRecord::kIssued;
    record.learned = 0;
    tokens_.push_back(record);
    return record.token;
}

std::vector<AccessTokenRecord> AddonBase::GetAccessTokenRecords()
{
    MTUtils::LockedSection lock(mutex_);
    return tokens_;
}

void AddonBase::SetTestMode(bool on)
{
    MTUtils::LockedSection lock(mutex_);
    testMode_ = on;
}

bool AddonBase::IsTestMode()
{
    MTUtils::LockedSection lock(mutex_);
    return testMode_;
}

void AddonBase::ReceivedRequest(HTTPRequest& request)
{
    if (request.GetMethod() == "OPTIONS") {
        HTTPServer::ReceivedRequest(request);
        return;
    }
    const bool browserRoute = request.GetURI().GetLocalPart() == L"cef";
    const std::string token = request.GetHeaders().GetHeader(kAccessTokenHeader);
    const Network::NetAddress remote = request.GetRemoteAddress();
    bool accepted = false;
    {
        MTUtils::LockedSection lock(mutex_);
        auto found = std::find_if(tokens_.begin(), tokens_.end(),
                                  [&](const AccessTokenRecord& r) { return r.active && SameToken(r.token, token); });
        if (found != tokens_.end()) {
            accepted = found->mode == AccessTokenRecord::kIssued && (!browserRoute || found->learned == 0);
            ++(accepted ? found->accepted : found->refused);
        } else {
            // Learned records are bounded: the oldest learned go first.
            size_t learned = 0;
            for (const AccessTokenRecord& r : tokens_)
                learned += r.learned ? 1 : 0;
            if (learned >= kMaxLearnedTokens) {
                auto oldest = std::find_if(tokens_.begin(), tokens_.end(),
                                           [](const AccessTokenRecord& r) { return r.learned != 0; });
                if (oldest != tokens_.end())
                    tokens_.erase(oldest);
            }
            AccessTokenRecord record;
            record.token = token;
            record.remoteAddress = remote;
            record.mode = token.empty() ? AccessTokenRecord::kLearnedMissing : AccessTokenRecord::kLearnedUnknown;
            record.learned = 1;
            record.refused = 1;
            tokens_.push_back(record);
        }
    }
    if (accepted)
        HTTPServer::ReceivedRequest(request);
    else
        request.Respond(403, "Access forbidden");
}

bool AddonBase::FilterRequest(MHTTPRequestHandler& handler, const URI&, HTTPRequest& request)
{
    return !HandleRequestInMainThread(handler, request, false);
}

bool AddonBase::HandleRequestInMainThread(MHTTPRequestHandler& handler, HTTPRequest& request, bool forced)
{
    if (!webRequestsOnMainThread_ && !forced)
        return false;
    if (IsCurrentThreadMain()) {
        if (forced)
            return false;
        throw KVException("Already in main thread. This should not be called from main thread, otherwise there will be "
                          "an infinite loop");
    }
    RequestRecord record{&handler, &request};
    SendAndWait(EHandleRequestInUIThread, 0, &record, false);
    return true;
}

// ---------------------------------------------------------------------------
// Identity

namespace {

std::mutex hostVersionLock;
std::wstring hostVersion = L"unknown";

std::string TextOf(const Json::Value& v)
{
    if (v.isString())
        return v.asString();
    if (v.isNull())
        return std::string();
    std::string text = v.toStyledString();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool focusedProcess = false;

} // namespace

StatusHandlerBase* AddonBase::GetStatusHandler() { return dynamic_cast<StatusHandlerBase*>(statusHandler_); }

std::wstring AddonBase::GetAddonName()
{
    if (StatusHandlerBase* status = GetStatusHandler()) {
        Json::Value info;
        if (status->GetAddonInfo(info) && info["NAME"].isString() && !info["NAME"].asString().empty())
            return CUtils::StringUTF8ToWstring(info["NAME"].asString());
    }
    return L"Korvel Tools";
}

std::string AddonBase::GetPluginServerUrl() { return GetServerUrl() + "plugin/"; }

std::string AddonBase::GetBrandGuid() { return bridge_ ? bridge_->GetBrand() : std::string(); }

std::wstring AddonBase::GetSoftware()
{
    return bridge_ ? CUtils::StringUTF8ToWstring(bridge_->GetSoftware()) : std::wstring(L"archicad");
}

std::wstring AddonBase::GetBuildType()
{
    std::wstring type;
    try {
        Config config;
        type = config().GetProperty("build_type");
    } catch (const std::exception&) {}
    return type.empty() ? std::wstring(L"release") : type;
}

std::string AddonBase::GetServerUrl()
{
    std::string url = bridge_ ? bridge_->GetServerUrl() : std::string(CAddOnLogic::kDefaultPortal);
    if (url.empty() || url.back() != '/')
        url += "/";
    return url;
}

std::wstring AddonBase::GetApplicationVersion()
{
    std::lock_guard<std::mutex> hold(hostVersionLock);
    if (hostVersion == L"unknown" || hostVersion.empty()) {
        if (StatusHandlerBase* status = GetStatusHandler()) {
            Json::Value info;
            if (status->GetAddonInfo(info))
                hostVersion = CUtils::StringUTF8ToWstring(TextOf(info["SERVER_VERSION"]));
        }
    }
    return hostVersion;
}

void AddonBase::ResetApplicationVersion()
{
    std::lock_guard<std::mutex> hold(hostVersionLock);
    hostVersion = L"unknown";
}

std::wstring AddonBase::GetAddOnVersion()
{
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d", version_.major, version_.minor, version_.build);
    return CUtils::StringUTF8ToWstring(text);
}

std::string AddonBase::GetAddonAssembmlyDate()
{
    return std::string(version_.assembly_date, strnlen(version_.assembly_date, sizeof version_.assembly_date));
}

void AddonBase::StartUIDHashThread()
{
    MTUtils::LockedSection lock(mutex_);
    if (!hash_.empty() || hashThread_)
        return;
    hashThread_ = std::make_unique<MTUtils::Thread>(&AddonBase::ComputeUIDHash, this, true);
}

void AddonBase::ComputeUIDHash(void* argument)
{
    auto* addon = static_cast<AddonBase*>(argument);
    const std::string uid = PCUIDGenerator::GetUID();
    MD5 md5;
    md5.Init();
    md5.Update(reinterpret_cast<const uint8_t*>(uid.data()), static_cast<uint32_t>(uid.size()));
    md5.Finalize();
    const std::string digest = md5.digestText;
    // The box belongs to the main thread, never to this one.
    if (digest == "d41d8cd98f00b204e9800998ecf8427e")
        addon->PostUserMessage(kGuidFailureMessage, 0, nullptr);
    MTUtils::LockedSection lock(addon->mutex_);
    addon->hash_ += digest;
    addon->condition_.Broadcast();
}

std::wstring AddonBase::GetUIDHash()
{
    MTUtils::LockedSection lock(mutex_);
    if (hash_.empty()) {
        StartUIDHashThread();
        int budget = 35000;
        while (hash_.empty() && budget > 0)
            if (!condition_.Wait(mutex_, 1000))
                budget -= 1000;
    }
    return CUtils::StringUTF8ToWstring(hash_);
}

void AddonBase::SetSoftwareVersion(const std::wstring& version)
{
    if (StatusHandlerBase* status = GetStatusHandler())
        status->SetSoftwareVersion(version);
    InitServerInfo();
}

void AddonBase::InitServerInfo()
{
    StatusHandlerBase* status = GetStatusHandler();
    Json::Value info;
    if (!status || !status->GetAddonInfo(info))
        return;
    std::string name = TextOf(info["NAME"]) + " " + TextOf(info["VERSION"]) + " - " + TextOf(info["SERVER"]);
    if (info.isMember("SERVER_VERSION"))
        name += " " + TextOf(info["SERVER_VERSION"]);
    if (info.isMember("SERVER_LANGUAGE"))
        name += " " + TextOf(info["SERVER_LANGUAGE"]);
    SetServerName(name);
}

// ---------------------------------------------------------------------------
// Commands

const char* Korvan::RouteOfCommand(int command)
{
    switch (command) {
    case kDetail: return "detail";
    case kDataVerification: return "tools/data-verification";
    case kReports: return "tools/reports";
    case kPelluraSettings: return "pellura/settings";
    case kPelluraInstanceAssignment: return "pellura/instance-assignment";
    case kPelluraTypeAssignment: return "pellura/type-assignment";
    case kPelluraEstimations: return "pellura/estimations";
    case kPalette: return "palette";
    case kMaterial: return "material";
    case kSandwich: return "sandwich";
    case kSetting: return "setting";
    case kSettingOffline: return "client://setting/offline";
    case kSigning: return "tools/signing";
    case kCadastre: return "cadastre";
    case kIfcTranslatorHelp: return "help/ifc-translator";
    case kHelp: return "help";
    case kObject: return "object";
    case kWindLoad: return "tools/wind-load";
    default: return "";
    }
}

int AddonBase::ExecuteAddonCommand(int command)
{
    kLog.Info(__LINE__, __func__, TFormatPackage("SCOPE Started ExecuteAddonCommand {0}", command));
    if (command == Korvan::kNoCommand)
        return -1;
    int result = 0;
    if (command == Korvan::kReloadConfiguration) {
        if (bridge_)
            bridge_->QueueBrowserCommand(L"config", "reload");
    } else if (command == Korvan::kRescanPlugins) {
        result = pluginManager_ ? pluginManager_->Rescan() : 0;
    } else {
        result = bridge_ ? bridge_->RunCEFCommand(Korvan::RouteOfCommand(command)) : 12;
    }
    kLog.Info(__LINE__, __func__, TFormatPackage("SCOPE FINISHED ExecuteAddonCommand {0}", command));
    return result;
}

int AddonBase::ExecuteAddonCustomCommand(const std::string& route)
{
    kLog.Info(__LINE__, __func__, TFormatPackage("SCOPE Started ExecuteAddonCommand {0}", route));
    const int result = bridge_ ? bridge_->RunCEFCommand(route) : 12;
    kLog.Info(__LINE__, __func__, TFormatPackage("SCOPE FINISHED ExecuteAddonCommand {0}", route));
    return result;
}

bool AddonBase::PelluraExportRRFFile()
{
    if (fileProcessingOnMainThread_ && !IsCurrentThreadMain())
        return SendMainThreadMessage(EPelluraExportRRFFile, 0, nullptr, false) == 1;
    return DoPelluraExportRRFFile();
}

void AddonBase::TestNetworkConnectivity(const std::string& address)
{
    SocketFactory& factory = SocketFactory::GetDefault();
    Network::Socket* socket = factory.CreateSocket(address, nullptr, this);
    factory.ReleaseSocket(socket, 10);
}

void AddonBase::ShowCefWindow() { PostUserMessage(EShowCef, 0, nullptr); }

void AddonBase::CloseCefWindow()
{
    if (bridge_)
        bridge_->CloseCefWindow();
}

bool AddonBase::IsAddonRunning() { return bridge_ && bridge_->IsAddonRunning(); }

// ---------------------------------------------------------------------------
// Dialogs

void AddonBase::ShowAlert(const std::wstring& message, LocalizedStringCode caption)
{
    ShowAlert(message, LocalizationManager::GetW(caption));
}

bool AddonBase::ShowApproval(const std::wstring& message, LocalizedStringCode caption)
{
    return ShowApproval(message, LocalizationManager::GetW(caption));
}

std::wstring AddonBase::CredentialPrompt(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                         TLastError lastError)
{
    std::wstring prompt = LocalizationManager::GetW(proxy ? LocalizedStringCode::PROXY_AUTHENTIZATION_REQUIRED
                                                          : LocalizedStringCode::SERVER_AUTHENTICATION_REQUIRED);
    CUtils::ReplaceAllSubstrings(prompt, L"{0}", resource);
    if (!realm.empty()) {
        prompt += L"\n" + LocalizationManager::GetW(LocalizedStringCode::STR_REALM);
        CUtils::ReplaceAllSubstrings(prompt, L"{0}", realm);
    }
    prompt += L"\n\n";
    switch (lastError) {
    case Refused: prompt += LocalizationManager::GetW(LocalizedStringCode::INVALID_CREDENTIALS); break;
    case InvalidUserName: prompt += LocalizationManager::GetW(LocalizedStringCode::ILLEGAL_USERNAME); break;
    case InvalidPassword: prompt += LocalizationManager::GetW(LocalizedStringCode::ILLEGAL_PASSWORD); break;
    default: break;
    }
    return prompt;
}

bool AddonBase::AskCredentials(CredentialsRecord& r)
{
    return DoGetCredentialsForRealm(CredentialPrompt(r.resource, r.proxy, r.realm, r.lastError), r.lastError,
                                    *r.userName, *r.password);
}

bool AddonBase::GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                       TLastError lastError, std::wstring& userName, std::wstring& password)
{
    CredentialsRecord record{resource, proxy, realm, lastError, &userName, &password};
    if (!IsCurrentThreadMain())
        return SendMainThreadMessage(2, 0, &record, false) == 0;
    return AskCredentials(record);
}

bool AddonBase::HandleProgressWindowCommand(CProgressWindowBase& window, Command command)
{
    if (!IsCurrentThreadMain()) {
        PostUserMessage(EHandleProgressWindowCommand, command, &window);
        return false;
    }
    window.HandleProgressWindowCommand(window, command);
    kvos::msg::PumpMessages();
    return true;
}

void AddonBase::HideProgressWindow()
{
    if (progressWindow_)
        HandleProgressWindowCommand(*progressWindow_, ECommandHide);
}

// ---------------------------------------------------------------------------
// Host notifications

void AddonBase::ProjectOpened()
{
    if (!itemsHandler_ && attributeHandler_)
        itemsHandler_ = new VersionedItemsHandler(*attributeHandler_, *this);
    if (itemsHandler_)
        CheckForNewItemsVersion(itemsHandler_);
    if (StatusHandlerBase* status = GetStatusHandler())
        status->Changed({"properties", "pens"});
}

void AddonBase::ProjectClosed()
{
    if (checker_)
        checker_->CancelCheckNow();
    if (StatusHandlerBase* status = GetStatusHandler())
        status->Changed({"properties", "pens"});
}

void AddonBase::ProjectGainedFocus()
{
    kLog.Info(__LINE__, __func__, TFormatPackage("AddonBase::ProjectGainedFocus"));
    CheckForNewItemsVersion(GetItemsVersionListener());
}

void AddonBase::ProjectLostFocus()
{
    kLog.Info(__LINE__, __func__, TFormatPackage("AddonBase::ProjectLostFocus"));
    if (checker_)
        checker_->CancelCheckNow();
}

void AddonBase::ProjectSettingsChanged(bool)
{
    if (StatusHandlerBase* status = GetStatusHandler())
        status->Changed({"properties", "pens"});
}

void AddonBase::SelectionChanged(void*)
{
    if (StatusHandlerBase* status = GetStatusHandler())
        status->Changed({"selection"});
}

void AddonBase::InstallForegroundHook()
{
    if (foregroundHook_)
        return;
    foregroundHook_ = kvos::hooks::SetForegroundHook([](void* window, uint32_t processId) {
        if (AddonBase* addon = GetCurrentAddon())
            addon->OnForeground(window, processId);
    });
}

void AddonBase::OnForeground(void* window, uint32_t processId)
{
    const bool own = processId == static_cast<uint32_t>(getpid());
    if (focusedProcess && !own) {
        focusedProcess = false;
        ProjectLostFocus();
    } else if (!focusedProcess && own && window == hostWindow_) {
        ProjectGainedFocus();
        focusedProcess = true;
    }
}

// ---------------------------------------------------------------------------
// Plug-ins

std::string AddonBase::ExecutePlugin(const std::wstring& name, const std::string& request)
{
    if (!pluginManager_)
        return "{\"error\":\"Exception thrown: plugin manager not initialized\"}";
    return pluginManager_->ExecutePlugin(name, request, true);
}

void AddonBase::ExecutePlugin(const std::wstring& name, const Json::Value& request, Json::Value& reply)
{
    if (!pluginManager_) {
        reply = Json::Value(Json::objectValue);
        reply["error"] = "Exception thrown: plugin manager not initialized";
        return;
    }
    pluginManager_->ExecutePlugin(name, request, reply);
}
