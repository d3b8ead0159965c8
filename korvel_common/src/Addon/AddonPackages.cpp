// Package processing and the IFC export entry of the add-on core.
#include "Addon/AddonBase.h"

#include "Addon/ElementHandlerBase.h"
#include "Addon/IfcExport.h"
#include "Addon/ProgressWindow.h"
#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/LocalizedStringCode.h"
#include "Ifc/IfcStepFile.h"
#include "Utils/CUtils.h"
#include "Zip/ZipFile.h"

#include <algorithm>
#include <cfloat>
#include <iterator>

bool AddonBase::ProcessFilesOfDirectory(const std::wstring& folder, std::wstring& result, void* listener)
{
    if (fileProcessingOnMainThread_ && !IsCurrentThreadMain()) {
        DirectoryRecord record{&folder, &result, listener};
        return SendMainThreadMessage(EProcessDirectory, 0, &record, false) == 1;
    }
    return DoProcessFilesOfDirectory(folder, result, listener);
}

bool AddonBase::ProcessFilesOfDirectoryDebug(const std::wstring& folder, std::wstring& result, void* listener)
{
    MTUtils::LockedSection lock(mutex_);
    pendingFolder_ = folder;
    pendingResult_ = result;
    pendingRecord_ = DirectoryRecord{&pendingFolder_, &pendingResult_, listener};
    PostUserMessage(EProcessDirectory, 0, &pendingRecord_);
    PostUserMessage(EHandleProcessCompeted, 0, nullptr);
    return false;
}

int AddonBase::HandlePackageMessage(int id, void* data)
{
    if (id == EHandleProcessCompeted) {
        ProcessCompleted();
        return 0;
    }
    if (!data)
        return kResultNotHandled;
    const DirectoryRecord& record = *static_cast<DirectoryRecord*>(data);
    return DoProcessFilesOfDirectory(*record.folder, *record.result, record.listener) ? 1 : 0;
}

void AddonBase::ProcessCompleted()
{
    if (!IsCurrentThreadMain()) {
        SendMainThreadMessage(EHandleProcessCompeted, 0, nullptr, false);
        return;
    }
    DoProcessCompleted();
    MTUtils::LockedSection lock(mutex_);
    processingResultFlags_ = 0;
    processedBounds_[0] = processedBounds_[1] = processedBounds_[2] = DBL_MAX;
    processedBounds_[3] = processedBounds_[4] = processedBounds_[5] = -DBL_MAX;
    processedExtra_ = 0;
}

void AddonBase::AddProcessingResult(uint32_t flags, const double (&bounds)[6])
{
    MTUtils::LockedSection lock(mutex_);
    processingResultFlags_ |= flags;
    if (std::all_of(std::begin(bounds), std::end(bounds), [](double b) { return b == 0; }))
        return;
    for (int i = 0; i < 3; ++i) {
        processedBounds_[i] = std::min(processedBounds_[i], bounds[i]);
        processedBounds_[i + 3] = std::max(processedBounds_[i + 3], bounds[i + 3]);
    }
}

uint32_t AddonBase::GetProcessingResultFlags()
{
    MTUtils::LockedSection lock(mutex_);
    return processingResultFlags_;
}

bool AddonBase::GetProcessedBounds(double (&bounds)[6])
{
    MTUtils::LockedSection lock(mutex_);
    std::copy(std::begin(processedBounds_), std::end(processedBounds_), std::begin(bounds));
    return processedBounds_[0] <= processedBounds_[3] && processedBounds_[1] <= processedBounds_[4] &&
           processedBounds_[2] <= processedBounds_[5];
}

namespace {

// A window that rejects the phase throws in the operation; -1 only says
// that the add-on shows no progress window, which stops nothing.
void NewPhase(ProgressOperation& progress, const std::wstring& text)
{
    const int rc = progress.NewProgressPhase(text);
    if (rc != 0 && rc != -1)
        throw KVException(rc, "Failed to set new progress phase");
}

// The archive's path: the exported path without its last 4 characters
// (when longer than 8), then ".zip".
std::wstring ArchivePath(const std::wstring& exported)
{
    return (exported.size() > 8 ? exported.substr(0, exported.size() - 4) : exported) + L".zip";
}

} // namespace

std::wstring AddonBase::DecorateIfcExport(const std::wstring& exportedPath, const std::wstring& title,
                                          bool deleteExported)
{
    const std::wstring archivePath = ArchivePath(exportedPath);
    // Written under a name of its own and moved into place once complete,
    // so a failure leaves no partial archive and no earlier one is lost.
    const std::wstring partPath = archivePath + L".part";
    try {
        if (archivePath == exportedPath)
            throw KVException("The archive would replace the exported file");
        ProgressOperation progress(*this, title, 3);
        NewPhase(progress, LocalizationManager::GetW(LocalizedStringCode::STR_PROCESSING_IN_PROGRESS_LONG));
        std::unique_ptr<IfcStepFile> model = std::make_unique<IfcStepFile>(exportedPath, &progress);
        if (model->GetFileSchema().rfind("IFC", 0) != 0)
            throw KVException("Not an IFC file: " + model->GetFileSchema());
        NewPhase(progress, LocalizationManager::GetW(LocalizedStringCode::extending_parameters));
        if (!elementHandler_ || !attributeHandler_)
            throw KVException("No element or attribute handler for the IFC export");
        std::unique_ptr<IfcExport> decoration = std::make_unique<IfcExport>(*elementHandler_, *attributeHandler_);
        decoration->DecorateStepFile(*model, &progress);
        NewPhase(progress, LocalizationManager::GetW(LocalizedStringCode::writing_data));
        CUtils::DeleteFileKV(partPath);
        {
            ZipFile archive(partPath, nullptr, true, false, false);
            {
                RefPtr<OutputStream> entry =
                    archive.AddFile(CUtils::GetFileNameFromPath(exportedPath), nullptr, nullptr);
                model->Write(*entry, &progress);
                entry->Close();
            }
            {
                RefPtr<OutputStream> entry = archive.AddFile(L"mat_report.csv", nullptr, nullptr);
                decoration->WriteQuantitiesReport(*entry);
                entry->Close();
            }
            if (const int rc = archive.Close())
                throw KVException(rc, "Failed to write the IFC archive");
        }
        decoration.reset();
        model.reset();
        if (!CUtils::RenameFileKV(partPath, archivePath, true))
            throw KVException("Failed to move the IFC archive into place");
        // The export is given up only once its archive is complete.
        if (deleteExported)
            CUtils::DeleteFileKV(exportedPath);
        progress.EndProgress();
    } catch (...) {
        // The exported file stays; nothing half written is left behind.
        CUtils::DeleteFileKV(partPath);
        throw;
    }
    ProcessCompleted();
    return CUtils::GetFileNameFromPath(archivePath);
}
