#include "FlatC/AddonCS.h"

#include "Addon/NativeProgressWindow.h"
#include "Addon/StatusHandlerBase.h"
#include "FlatC/Completable.h"
#include "FlatC/HandedOperation.h"
#include "FlatC/HandlersCS.h"
#include "FlatC/SettingsProgressCS.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/CrashFilter.h"
#include "Foundation/KVException.h"
#include "Foundation/TFormatPackage.h"
#include "Network/SocketFactory.h"
#include "Utils/CUtils.h"

#include <atomic>

namespace FlatC {

namespace {

std::atomic<int> g_addons{0};

void Debug(const std::string& text) { CKVLogger::Log(false, __FILE__, __LINE__, "AddonCS", TFormatPackage(text)); }

} // namespace

AddonCS::AddonCS(bool webRequestsOnMainThread, bool fileProcessingOnMainThread, int pollingPeriodSeconds,
                 const KVVersion& version, const HostCallbacks& callbacks)
    : AddonBase(webRequestsOnMainThread, fileProcessingOnMainThread, pollingPeriodSeconds, version),
      callbacks_(callbacks)
{
    ++g_addons;
}

AddonCS::~AddonCS()
{
    // This add-on's waiters wake with -3; the process-wide ones go with the
    // last add-on.
    const bool last = --g_addons == 0;
    CompletableBase::CancelAll(last ? nullptr : this);
    StopConcurrentServices();
    StopServer();
}

void AddonCS::AddonFinished()
{
    if (!callbacks_.addonFinished || callbacks_.addonFinished(this))
        AddonBase::AddonFinished();
}

bool AddonCS::ShowApproval(const std::wstring& message, const std::wstring& caption)
{
    if (callbacks_.approval) {
        const int answer = callbacks_.approval(ToU16(message).c_str(), ToU16(caption).c_str());
        if (answer != 0)
            return answer == 1;
    }
    return AddonBase::ShowApproval(message, caption);
}

void AddonCS::ShowAlert(const std::wstring& message, const std::wstring& caption)
{
    if (!callbacks_.alert || !callbacks_.alert(ToU16(message).c_str(), ToU16(caption).c_str()))
        AddonBase::ShowAlert(message, caption);
}

void AddonCS::ShowWarning(const std::wstring& message)
{
    if (!callbacks_.warning || !callbacks_.warning(ToU16(message).c_str()))
        AddonBase::ShowWarning(message);
}

HandedOperation::~HandedOperation()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->deleted = true;
}

void HandedOperation::Execute()
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->performed || !state_->operation)
        return;
    state_->performed = true;
    const int id = state_->id;
    try {
        state_->operation->Execute();
    } catch (const KVException& e) {
        lock.unlock();
        CompleteCallback_Int(id, e.GetErrorCode() ? e.GetErrorCode() : -10);
        throw;
    } catch (...) {
        lock.unlock();
        CompleteCallback_Int(id, -10);
        throw;
    }
    lock.unlock();
    CompleteCallback_Int(id, 0);
}

std::wstring HandedOperation::GetName()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->operation ? state_->operation->GetName() : std::wstring();
}

void AddonCS::ExecuteUndoableOperation(UndoableOperation* operation)
{
    // The callback runs on the main thread; the core moves the operation there.
    if (!operation || !callbacks_.undoable || !IsCurrentThreadMain()) {
        AddonBase::ExecuteUndoableOperation(operation);
        return;
    }
    // The operation stays its owner's, who frees it when this returns: the
    // foreign side gets a stand-in that it runs and deletes with
    // UndoableOperation_PeformAndDelete, and this waits until it has run.
    auto state = std::make_shared<HandedState>();
    state->operation = operation;
    auto* pending = Make<IntCallback>();
    pending->SetOwner(this);
    state->id = pending->GetId();
    auto* handed = new HandedOperation(state);
    auto settle = [&] {
        bool deleted;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->operation = nullptr;
            deleted = state->deleted;
        }
        if (!deleted)
            delete handed;
        CompletableBase::Abandon(pending);
    };
    bool taken = false;
    try {
        taken = callbacks_.undoable(handed);
    } catch (...) {
        settle();
        throw;
    }
    if (taken) {
        // Bounded like a request's callback: a foreign side that keeps the
        // operation and never runs it must not hold the main thread for ever.
        int code = -9;
        const bool completed = pending->Wait(CompletableBase::GetHttpLimitMicro(), &code);
        bool performed;
        {
            // Waits for a run in progress; a later run of the stand-in does nothing.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->operation = nullptr;
            performed = state->performed;
        }
        if (!completed && !performed) {
            CompleteCallback_Int(state->id, -9); // frees the pending id
            CKVLogger::Log(true, __FILE__, __LINE__, "AddonCS::ExecuteUndoableOperation",
                           TFormatPackage("The foreign side took the operation and did not run it in time"));
            throw KVException(-9, "Processing of the request timed out");
        }
        return;
    }
    bool performed;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        performed = state->performed;
    }
    settle();
    if (!performed)
        AddonBase::ExecuteUndoableOperation(operation);
}

void AddonCS::DoProcessCompleted()
{
    if (callbacks_.processCompleted)
        callbacks_.processCompleted(this);
}

bool AddonCS::DoProcessFilesOfDirectory(const std::wstring& folder, std::wstring& result, void* progress)
{
    Debug("AddonCS::DoProcessFilesOfDirectory");
    if (!callbacks_.processFolder) {
        Debug("AddonCS::DoProcessFilesOfDirectory false");
        return false;
    }
    Debug("AddonCS::DoProcessFilesOfDirectory 1");
    auto* pending = Make<StringCallback>();
    pending->SetOwner(this);
    try {
        callbacks_.processFolder(ToU16(folder).c_str(), pending->GetId(), progress);
    } catch (...) {
        CompletableBase::Abandon(pending);
        throw;
    }
    Debug("AddonCS::DoProcessFilesOfDirectory 2");
    int code = -9;
    std::wstring first;
    if (pending->Wait(0, &code, &first))
        result = first;
    Debug("AddonCS::DoProcessFilesOfDirectory res " + std::to_string(code));
    return code == 0;
}

CProgressWindowBase* AddonCS::CreateProgressWindow(void* hostWindow)
{
    if (callbacks_.createProgressWindow) {
        if (auto progress = reinterpret_cast<ProgressCallback>(callbacks_.createProgressWindow(hostWindow)))
            return new CProgressWindowCS(hostWindow, this, progress);
    }
    return new NativeProgressWindow(*this, hostWindow, GetAddonName());
}

MHTTPRequestHandler* AddonCS::InitStatusHandler() { return new StatusHandlerCS(*this); }

AttributeHandlerBase* AddonCS::InitAttributeHandler()
{
    if (!attributeCallbacks[3])
        return nullptr;
    return new AttributeHandlerCS(attributeCallbacks);
}

ElementHandlerBase* AddonCS::InitElementHandler()
{
    if (!ElementHandlerCS::Wanted(elementCallbacks))
        return nullptr;
    return new ElementHandlerCS(elementCallbacks);
}

MHTTPRequestHandler* AddonCS::InitCustomDataHandler(const std::string& storageName)
{
    if (!customDataCallbacks[1])
        return AddonBase::InitCustomDataHandler(storageName);
    // A name that is no folder name leaves the add-on without data routes.
    if (!CustomDataHandler::IsValidModuleName(CUtils::StringUTF8ToWstring(storageName))) {
        Debug("AddonCS: no custom data handler for the storage name \"" + storageName + "\"");
        return nullptr;
    }
    return new CustomDataHandlerCS(*this, storageName, customDataCallbacks);
}

int AddonCS::HandleCustomUserMessage(int id, int value, void* data)
{
    return callbacks_.customMessage ? callbacks_.customMessage(id, value, data) : kResultNotHandled;
}

bool AddonCS::GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                     TLastError lastError, std::wstring& userName, std::wstring& password)
{
    if (!callbacks_.credentials)
        return false;
    auto* pending = Make<StringsCallback>();
    pending->SetOwner(this);
    try {
        callbacks_.credentials(ToU16(resource).c_str(), proxy, ToU16(realm).c_str(), int(lastError), pending->GetId());
    } catch (...) {
        CompletableBase::Abandon(pending);
        throw;
    }
    int code = -9;
    std::wstring first, second;
    if (pending->Wait(0, &code, &first, &second)) {
        userName = first;
        password = second;
    }
    return code == 0;
}

} // namespace FlatC

using FlatC::AddonCS;

namespace {

AddonCS& Addon(void* handle) { return *static_cast<AddonCS*>(handle); }

// The crash reporter's video and the crash filter's guard around the work,
// when the host supports them.
template <class Work>
auto Guarded(Work&& work) -> decltype(work())
{
    if (CUtils::SupportCrashHandling()) {
        CUtils::CrashHandlerAddVideo();
        KVCrashFilter::Guard guard;
        return FlatC::Reported(work);
    }
    return FlatC::Reported(work);
}

void CopyCallbacks(void** to, void* const* from, int count)
{
    for (int i = 0; i < count; ++i)
        to[i] = from[i];
}

} // namespace

extern "C" {

KORVEL_API void* AddonBase_Create(bool webRequestsOnMainThread, bool fileProcessingOnMainThread, int pollingPeriod,
                                  KVVersion version, FlatC::AddonCallback processCompleted,
                                  FlatC::CredentialsCallback credentials, FlatC::ProcessFolderCallback processFolder,
                                  FlatC::CustomMessageCallback customMessage,
                                  FlatC::AddonFinishedCallback addonFinished,
                                  FlatC::CreateProgressCallback createProgressWindow, FlatC::ApprovalCallback approval,
                                  FlatC::AlertCallback alert, FlatC::WarningCallback warning, FlatC::PumpCallback pump,
                                  FlatC::UndoableCallback undoable)
{
    if (pump)
        FlatC::g_messagePump = pump;
    FlatC::HostCallbacks callbacks{processCompleted,     credentials, processFolder, customMessage, addonFinished,
                                   createProgressWindow, approval,    alert,         warning,       undoable};
    try {
        return FlatC::Make<AddonCS>(webRequestsOnMainThread, fileProcessingOnMainThread, pollingPeriod, version,
                                    callbacks);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KORVEL_API void AddonBase_Delete(void* addon) { FlatC::Release(static_cast<AddonCS*>(addon)); }

KORVEL_API void AddonBase_InitAddon(void* addon, void* hostWindow, const char* software, const char* brand,
                                    const char* serverAddress, bool hideOnClose)
{
    Guarded([&] { Addon(addon).InitAddon(hostWindow, software, brand, serverAddress, hideOnClose); });
}

KORVEL_API void AddonBase_InitServer(void* addon, int firstPort, int portCount)
{
    Guarded([&] { Addon(addon).InitServer(firstPort, portCount, nullptr, 0, nullptr, 0); });
}

KORVEL_API void AddonBase_RegisterStatusHandler(void* addon, void* c1, void* c2, void* c3, void* c4, void* c5, void* c6)
{
    void* const from[] = {c1, c2, c3, c4, c5, c6};
    FlatC::Reported([&] { CopyCallbacks(Addon(addon).statusCallbacks, from, 6); });
}

KORVEL_API void AddonBase_RegisterAttributeHandler(void* addon, void* c1, void* c2, void* c3, void* c4, void* c5,
                                                   void* c6)
{
    void* const from[] = {c1, c2, c3, c4, c5, c6};
    FlatC::Reported([&] { CopyCallbacks(Addon(addon).attributeCallbacks, from, 6); });
}

KORVEL_API void AddonBase_RegisterElementHandler(void* addon, void* c1, void* c2, void* c3, void* c4, void* c5,
                                                 void* c6, void* c7, void* c8, void* c9, void* c10, void* c11,
                                                 void* c12, void* c13, void* c14, void* c15, void* c16)
{
    void* const from[] = {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16};
    FlatC::Reported([&] { CopyCallbacks(Addon(addon).elementCallbacks, from, 16); });
}

KORVEL_API void AddonBase_RegisterCustomDataHandler(void* addon, void* project, void* addonData)
{
    void* const from[] = {project, addonData};
    FlatC::Reported([&] { CopyCallbacks(Addon(addon).customDataCallbacks, from, 2); });
}

KORVEL_API int AddonBase_ExecuteAddonCommand(void* addon, int command)
{
    return Guarded([&] { return Addon(addon).ExecuteAddonCommand(command); });
}

KORVEL_API int AddonBase_ExecuteAddonCustomCommand(void* addon, const char16_t* route)
{
    return Guarded([&] { return Addon(addon).ExecuteAddonCustomCommand(FlatC::ToUtf8(route)); });
}

KORVEL_API KVBSTR AddonBase_ExecutePlugin(void* addon, const char16_t* name, const char16_t* request)
{
    return MakeAutomationString(Addon(addon).ExecutePlugin(FlatC::ToWide(name), FlatC::ToUtf8(request)));
}

KORVEL_API KVBSTR AddonBase_GetUID(void* addon)
{
    return FlatC::Reported([&] { return FlatC::WideToBstr(Addon(addon).GetUIDHash()); });
}

KORVEL_API KVBSTR AddonBase_DecorateIfcExport(void* addon, const char16_t* path, const char16_t* caption, bool zip)
{
    return FlatC::Reported([&] {
        return FlatC::WideToBstr(Addon(addon).DecorateIfcExport(FlatC::ToWide(path), FlatC::ToWide(caption), zip));
    });
}

KORVEL_API bool AddonBase_PreprocessDirectory(void* addon, const char16_t* folder)
{
    if (!folder)
        return false;
    return Addon(addon).PreprocessDirectory(FlatC::ToWide(folder));
}

KORVEL_API void AddonBase_ProjectOpened(void* addon)
{
    FlatC::Reported([&] { Addon(addon).ProjectOpened(); });
}

KORVEL_API void AddonBase_ProjectClosed(void* addon)
{
    FlatC::Reported([&] { Addon(addon).ProjectClosed(); });
}

KORVEL_API void AddonBase_ProjectSettingsChanged(void* addon)
{
    FlatC::Reported([&] {
        if (StatusHandlerBase* status = Addon(addon).GetStatusHandler())
            status->Changed({"properties", "pens"});
    });
}

KORVEL_API void AddonBase_SelectionChanged(void* addon)
{
    FlatC::Reported([&] {
        if (StatusHandlerBase* status = Addon(addon).GetStatusHandler())
            status->Changed({"selection"});
    });
}

KORVEL_API void AddonBase_ShowAlert(void* addon, const char16_t* caption, const char16_t* message)
{
    FlatC::Reported([&] { Addon(addon).ShowAlert(FlatC::ToWide(message), FlatC::ToWide(caption)); });
}

KORVEL_API bool AddonBase_ShowApproval(void* addon, const char16_t* caption, const char16_t* message)
{
    return FlatC::Reported([&] { return Addon(addon).ShowApproval(FlatC::ToWide(message), FlatC::ToWide(caption)); });
}

KORVEL_API void AddonBase_ShowWarning(void* addon, const char16_t* message)
{
    FlatC::Reported([&] { Addon(addon).ShowWarning(FlatC::ToWide(message)); });
}

KORVEL_API void AddonBase_ShowCefWindow(void* addon)
{
    FlatC::Reported([&] { Addon(addon).ShowCefWindow(); });
}

KORVEL_API void AddonBase_CloseCefWindow(void* addon)
{
    FlatC::Reported([&] { Addon(addon).CloseCefWindow(); });
}

KORVEL_API void AddonBase_TestNetworkConnectivity(void* addon, const char* address)
{
    FlatC::Reported([&] {
        if (addon) {
            Addon(addon).TestNetworkConnectivity(address);
            return;
        }
        SocketFactory& factory = SocketFactory::GetDefault();
        Network::Socket* socket = factory.CreateSocket(address, nullptr, nullptr);
        factory.ReleaseSocket(socket, 10);
    });
}

} // extern "C"
