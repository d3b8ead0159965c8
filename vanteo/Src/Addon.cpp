#include "Addon.h"
#include "Import/ACProgressWindow.h"

#include "ACUtils.h"
#include "Handlers/AddonCustomDataHandler.h"
#include "Handlers/AttributeHandler.h"
#include "Handlers/ElementHandler.h"
#include "Handlers/FavoritesHandler.h"
#include "Handlers/StatusHandler.h"

#include "Addon/ProgressWindow.h"
#include "Addon/StatusHandlerBase.h"
#include "ApiErrorTexts.h"
#include "Companion.h"
#include "Documents/CACDocument.h"
#include "Editions.h"
#include "FileProcessor.h"
#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/LogSite.h"
#include "Foundation/Version.h"
#include "QuestionDialog.h"
#include "TempHandler.h"
#include "ToolsHandler.h"
#include "UndoableSession.h"
#include "Utils/CUtils.h"
#include "host/api/HostApi.h"

#include <filesystem>

namespace vanteo {
namespace {

constexpr const char* kSite = "Addon.cpp";
constexpr LogSite kLog(kSite);

std::string N(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

} // namespace

int32_t RunUndoableSession(const std::wstring& name, const std::function<int32_t()>& body, const char* function,
                           bool joinRunning)
{
    return ::RunUndoableSession(kSite, function, kvhost::ToHostString(N(name)), body, joinRunning);
}

Addon::Addon() : AddonBase(true, false, 0, Version::GetVersion())
{
    const KVVersion v = Version::GetVersion();
    kLog.Info(__LINE__, "Addon::Addon", TFormatPackage("VERSION: {0}.{1}.{2}", v.major, v.minor, v.build));
}

Addon::~Addon()
{
    favorites_.reset();
    tempHandler_.reset();
    StopConcurrentServices();
    StopServer();
    fileProcessor_.reset();
    for (CACDocument* document : heldPlacements_)
        delete document;
    CheckForNewItemsVersion(nullptr);
}

std::wstring Addon::MessageName(int id)
{
    switch (id) {
    case 1: return L"EProcessDirectory";
    case 5: return L"EHandleProcessCompeted";
    case 7: return L"EBrindServerWindowToForeground";
    case 10: return L"EHandleProgressWindowCommand";
    case 11: return L"EPlaceDocument";
    case 12: return L"EHandleRequestInUIThread";
    case 13: return L"EShowCef";
    case 14: return L"EGatherVersionedItems";
    case 15: return L"EGatherOutdatedItemsDetails";
    case 16: return L"EOutdatedVersionedItems";
    case 17: return L"ECreateParsedDocuments";
    case 18: return L"ECreateMesh";
    case 19: return L"ECreateAttributes";
    case 20: return L"EPelluraExportRRFFile";
    case 21: return L"EUndoableOperation";
    case 22: return L"ETest";
    case 23: return L"ECreateWorksheet";
    default: return L"UnknownCommand";
    }
}

void Addon::CheckPrerequisites() { CheckCompanionAvailable(); }

void Addon::ShowAlert(const std::wstring& message, const std::wstring& caption)
{
    AddonBase::ShowAlert(message, caption);
}

void Addon::ExecuteUndoableOperation(UndoableOperation* operation)
{
    if (!operation)
        return;
    if (!IsCurrentThreadMain()) {
        AddonBase::ExecuteUndoableOperation(operation);
        return;
    }
    RunUndoableSession(
        operation->GetName(),
        [operation]() -> int32_t {
            operation->Execute();
            return 0;
        },
        "ExecOperation");
}

void Addon::DoProcessCompleted()
{
    ReleasePlacements();
    const uint32_t flags = GetProcessingResultFlags();
    if (flags & (0x1 | 0x40))
        CACUtils::ConnectTextureFolder();
    if (flags & 0x2)
        CACUtils::ConnectObjectFolder();
    double bounds[6];
    Box3D box;
    // Nothing made (textures, library parts, a catalogue only): nothing to zoom to.
    box.empty = !GetProcessedBounds(bounds);
    box.xMin = bounds[0];
    box.yMin = bounds[1];
    box.zMin = bounds[2];
    box.xMax = bounds[3];
    box.yMax = bounds[4];
    box.zMax = bounds[5];
    CACUtils::ZoomToBox(box);
}

bool Addon::DoProcessFilesOfDirectory(const std::wstring& folder, std::wstring& result, void* progress)
{
    CKVDummyProgressListener dummy;
    MKVProgressListener* listener = progress ? static_cast<MKVProgressListener*>(progress) : &dummy;
    ProcessResult processed;
    if (fileProcessor_)
        fileProcessor_->ProcessFilesOfDirectory(processed, folder, 0, listener);
    double bounds[6];
    FileProcessor::ToBounds(processed.bounds, bounds);
    AddProcessingResult(processed.components, bounds);
    if (processed.message.empty() && processed.components == 0) {
        WriteReportMessage("Error: DoProcessDirectory did not completed successfully");
        processed.message = L"No result set";
    }
    result = processed.message;
    return processed.placementPending;
}

bool Addon::DoPelluraExportRRFFile()
{
    // The core's box is owned by the host's main window.
    auto nothing = [this] {
        AddonBase::ShowAlert(LocalizationManager::GetW(LocalizedStringCode::STR_NOTHING_TO_EXPORT),
                             LocalizationManager::GetW(LocalizedStringCode::STR_WARNING));
    };
    kvhost::ProjectInfo info;
    if (kvhost::GetProjectInfo(info) != 0 || info.untitled || info.location.empty()) {
        nothing();
        return false;
    }
    std::string source = kvhost::ToUtf8(info.location);
    const size_t dot = source.find_last_of('.');
    const size_t slash = source.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        source = source.substr(0, dot + 1) + "rrf";
    else
        source += ".rrf";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec)) {
        nothing();
        return true;
    }
    kvhost::FileDialogDesc dialog;
    dialog.kind = kvhost::FileDialog_Save;
    kvhost::FileType type;
    type.manager = u"RRFFileManager";
    type.group = u"";
    type.description = u"RRF file";
    type.extension = u"rrf";
    dialog.types.push_back(type);
    std::u16string chosen;
    bool picked = false;
    if (kvhost::RunFileDialog(dialog, chosen, picked) != 0 || !picked)
        return false;
    return CUtils::CopyFileKV(CUtils::StringUTF8ToWstring(source), CUtils::StringUTF8ToWstring(kvhost::ToUtf8(chosen)),
                              false);
}

void Addon::InitAdditionalHandlers(std::vector<MHTTPRequestHandler*>& handlers)
{
    try {
        handlers.push_back(new ToolsHandler(*this));
    } catch (const std::bad_alloc&) {
        // the core works without it
    }
}

void Addon::SetTempHandler(std::unique_ptr<TempHandler> handler) { tempHandler_ = std::move(handler); }

bool Addon::DoGetCredentialsForRealm(const std::wstring& prompt, TLastError, std::wstring& userName,
                                     std::wstring& password)
{
    userName.clear();
    password.clear();
    while (true) {
        InputDialog dialog(true);
        dialog.SetTitle(GetLocalizedText(LocalizedStringCode::STR_LOGIN_TITLE));
        dialog.SetMessage(ToUniString(prompt));
        dialog.SetIcon(L"korvel_icon.png");
        if (dialog.Run() != 0)
            return false;
        userName = ToWString(dialog.GetUserName());
        password = ToWString(dialog.GetPassword());
        if (!userName.empty())
            return true;
    }
}

MHTTPRequestHandler* Addon::InitStatusHandler() { return new StatusHandler(*this); }

MHTTPRequestHandler* Addon::InitCustomDataHandler(const std::string& storageName)
{
    try {
        return new AddonCustomDataHandler(*this, storageName);
    } catch (const std::exception& e) {
        kLog.Error(__LINE__, "Addon::InitCustomDataHandler",
                   TFormatPackage("No custom data handler: {0}", std::string(e.what())));
        return nullptr;
    }
}

AttributeHandlerBase* Addon::InitAttributeHandler() { return new AttributeHandler(); }

ElementHandlerBase* Addon::InitElementHandler()
{
    auto* elements = new ElementHandler();
    favorites_ = std::make_unique<FavoritesHandler>(*this, *elements);
    return elements;
}

CProgressWindowBase* Addon::CreateProgressWindow(void* hostWindow) { return new ACProgressWindow(this, hostWindow); }

void Addon::SetFileProcessor(std::unique_ptr<FileProcessor> processor) { fileProcessor_ = std::move(processor); }

int Addon::RunCustomMessage(int id, void* data)
{
    switch (id) {
    case EPlaceDocument: {
        auto* document = static_cast<CACDocument*>(data);
        if (HoldPlacement(document))
            return 0;
        std::unique_ptr<CACDocument> owned(document);
        CACUtils::ChangeCurrentTool(0, 0);
        int answer = fileProcessor_ ? fileProcessor_->PlaceDocument(document) : -1;
        owned.reset();
        if (fileProcessor_) {
            double bounds[6];
            fileProcessor_->GetCreatedBounds(bounds);
            AddProcessingResult(0, bounds);
        }
        ProcessCompleted();
        return answer;
    }
    case ECreateParsedDocuments: {
        auto* r = static_cast<ParsedDocumentsRecord*>(data);
        return fileProcessor_ && r && fileProcessor_->CreateParsedDocuments(r->parser, r->report, r->context) ? 0 : -5;
    }
    case ECreateMesh: {
        auto* r = static_cast<MeshRecord*>(data);
        return fileProcessor_ && r && fileProcessor_->CreateMesh(r->mesh, r->report, r->listener) ? 0 : -5;
    }
    case ECreateAttributes: {
        auto* r = static_cast<AttributesRecord*>(data);
        return fileProcessor_ && r && fileProcessor_->CreateAttributes(r->parser, r->report, r->context) ? 0 : -5;
    }
    case ECreateWorksheet: {
        auto* r = static_cast<WorksheetRecord*>(data);
        return fileProcessor_ && r && fileProcessor_->CreateWorksheet(r->name, r->text, r->flag) ? 0 : -5;
    }
    default: return 0;
    }
}

int Addon::HandleCustomUserMessage(int id, int, void* data)
{
    switch (id) {
    case EPlaceDocument:
    case ECreateParsedDocuments:
    case ECreateMesh:
    case ECreateAttributes:
    case ECreateWorksheet:
    case ETest: break;
    default: return kResultNotHandled;
    }
    const std::wstring name = MessageName(id);
    int answer = 0;
    try {
        answer = RunCustomMessage(id, data);
        if (answer != 0) {
            kLog.Error(
                __LINE__, "Addon::HandleCustomUserMessage",
                TFormatPackage("HandleCustomUserMessage Error command: {0} err: {1}", N(name), std::to_string(answer)));
            const std::wstring text =
                answer == -5 && id == ECreateMesh
                    ? LocalizationManager::GetW(LocalizedStringCode::STR_GEOMESH_ERROR)
                    : L"Error while processing HandleCustomUserMessage " + name + L" err: " + std::to_wstring(answer);
            ShowAlert(text, std::wstring(L"Error"));
        }
        return answer;
    } catch (const KVException& e) {
        e.Print();
        kLog.Error(__LINE__, "Addon::HandleCustomUserMessage", TFormatPackage("HandleCustomUserMessage KVException"));
        kLog.Error(__LINE__, "Addon::HandleCustomUserMessage",
                   TFormatPackage("HandleCustomUserMessage KVException {0}", e.ToString(0, false)));
        AddonBase::ShowAlert(L"Error in HandleCustomMessageQueue - request " + name + L" exc:" + e.FormatMsg(),
                             LocalizedStringCode::STR_OPERATION_RESULT);
    } catch (const std::exception& e) {
        kLog.Error(__LINE__, "Addon::HandleCustomUserMessage",
                   TFormatPackage("HandleCustomUserMessage std::exception"));
        kLog.Error(__LINE__, "Addon::HandleCustomUserMessage",
                   TFormatPackage("HandleCustomUserMessage std::exception {0}", std::string(e.what())));
        AddonBase::ShowAlert(L"Error in CreateDocumentStatic - exc: " + CUtils::StringUTF8ToWstring(e.what()),
                             LocalizedStringCode::STR_OPERATION_RESULT);
    } catch (...) {
        kLog.Error(__LINE__, "Addon::HandleCustomUserMessage",
                   TFormatPackage("HandleCustomUserMessage Exception (...)"));
        ShowAlert(L"Error while processing HandleCustomUserMessage " + name + L" err: " + std::to_wstring(answer),
                  std::wstring(L"Error"));
    }
    // A failure must reach the waiting sender.
    return -5;
}

void Addon::PostPlaceDocument(Addon& addon, CACDocument* document)
{
    // The package walk posts from its worker: the tool then changes on the
    // main thread, when the message arrives.
    if (addon.IsCurrentThreadMain())
        CACUtils::ChangeCurrentTool(0, 0);
    addon.PostUserMessage(EPlaceDocument, 0, document);
}

// Main thread only: the held list needs no lock.
bool Addon::HoldPlacement(CACDocument* document)
{
    if (!ProgressOperation::IsPending(*this))
        return false;
    kLog.Info(__LINE__, "Addon::HoldPlacement", TFormatPackage("Placement waits for the open progress to end"));
    heldPlacements_.push_back(document);
    return true;
}

void Addon::ReleasePlacements()
{
    std::vector<CACDocument*> documents;
    documents.swap(heldPlacements_);
    for (CACDocument* document : documents)
        PostUserMessage(EPlaceDocument, 0, document);
}

bool Addon::SendCreateParsedDocuments(Addon& addon, CDocumentXMLParser* parser, std::wstring* report, void* context)
{
    ParsedDocumentsRecord r{parser, report, context};
    return addon.Send(ECreateParsedDocuments, 0, &r) == 0;
}

bool Addon::SendCreateMesh(Addon& addon, GeoMesh* mesh, std::wstring* report, MKVProgressListener* listener)
{
    MeshRecord r{mesh, report, listener};
    return addon.Send(ECreateMesh, 0, &r) == 0;
}

bool Addon::SendCreateAttributes(Addon& addon, CMaterialXMLParser* parser, std::wstring* report, void* context)
{
    AttributesRecord r{parser, report, context};
    return addon.Send(ECreateAttributes, 0, &r) == 0;
}

bool Addon::SendCreateWorksheet(Addon& addon, const std::wstring& name, const std::wstring& text, bool flag)
{
    WorksheetRecord r{name, text, flag};
    return addon.Send(ECreateWorksheet, 0, &r) == 0;
}

} // namespace vanteo
