#pragma once

// The add-on of a foreign host integration: an AddonBase whose host-side
// operations are the foreign side's function pointers.
#include "Addon/AddonBase.h"
#include "FlatC/FlatCommon.h"

namespace FlatC {

using AddonCallback = void (*)(void* addon);
using CredentialsCallback = void (*)(const char16_t* resource, bool proxy, const char16_t* realm, int lastError,
                                     int id);
using ProcessFolderCallback = void (*)(const char16_t* folder, int id, void* listener);
using CustomMessageCallback = int (*)(int id, int value, void* data);
using AddonFinishedCallback = bool (*)(void* addon);
using CreateProgressCallback = void* (*)(void* hostWindow);
using ApprovalCallback = int (*)(const char16_t* message, const char16_t* caption);
using AlertCallback = bool (*)(const char16_t* message, const char16_t* caption);
using WarningCallback = bool (*)(const char16_t* message);
using PumpCallback = bool (*)();
using UndoableCallback = bool (*)(void* operation);

struct HostCallbacks
{
    AddonCallback processCompleted = nullptr;
    CredentialsCallback credentials = nullptr;
    ProcessFolderCallback processFolder = nullptr;
    CustomMessageCallback customMessage = nullptr;
    AddonFinishedCallback addonFinished = nullptr;
    CreateProgressCallback createProgressWindow = nullptr;
    ApprovalCallback approval = nullptr;
    AlertCallback alert = nullptr;
    WarningCallback warning = nullptr;
    UndoableCallback undoable = nullptr;
};

class KORVEL_API AddonCS : public AddonBase
{
public:
    AddonCS(bool webRequestsOnMainThread, bool fileProcessingOnMainThread, int pollingPeriodSeconds,
            const KVVersion& version, const HostCallbacks& callbacks);
    ~AddonCS() override;

    void CheckPrerequisites() override {}
    void AddonFinished() override;
    bool ShowApproval(const std::wstring& message, const std::wstring& caption) override;
    void ShowAlert(const std::wstring& message, const std::wstring& caption) override;
    void ShowWarning(const std::wstring& message) override;
    void ExecuteUndoableOperation(UndoableOperation* operation) override;
    void DoProcessCompleted() override;
    bool DoProcessFilesOfDirectory(const std::wstring& folder, std::wstring& result, void* progress) override;
    bool DoPelluraExportRRFFile() override { return true; }
    void InitAdditionalHandlers(std::vector<MHTTPRequestHandler*>&) override {}
    CProgressWindowBase* CreateProgressWindow(void* hostWindow) override;
    int HandleCustomUserMessage(int id, int value, void* data) override;
    bool GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                TLastError lastError, std::wstring& userName, std::wstring& password) override;
    MHTTPRequestHandler* InitStatusHandler() override;
    AttributeHandlerBase* InitAttributeHandler() override;
    ElementHandlerBase* InitElementHandler() override;
    MHTTPRequestHandler* InitCustomDataHandler(const std::string& storageName) override;

    void* statusCallbacks[6] = {};
    void* attributeCallbacks[6] = {};
    void* elementCallbacks[16] = {};
    void* customDataCallbacks[2] = {};

private:
    HostCallbacks callbacks_;
};

} // namespace FlatC
