// The package-processing steps of the add-on core.
#include "Addon/AddonBase.h"

#include "Foundation/LocalizationManager.h"

#include <cfloat>

bool AddonBase::ProcessFilesOfDirectory(const std::wstring& folder, std::wstring& result, void* progress)
{
    if (fileProcessingOnMainThread_ && !IsCurrentThreadMain()) {
        ProcessDirectoryRecord record{&folder, &result, progress};
        return SendMainThreadMessage(EProcessDirectory, 0, &record, false) == 1;
    }
    return DoProcessFilesOfDirectory(folder, result, progress);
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

int AddonBase::RunInMainThread(const std::function<int()>& f)
{
    if (IsCurrentThreadMain())
        return f();
    return SendMainThreadMessage(kRunFunctionMessage, 0, const_cast<std::function<int()>*>(&f), false);
}

void AddonBase::ShowAlertInMainThread(const std::wstring& message, LocalizedStringCode caption)
{
    RunInMainThread([&] {
        ShowAlert(message, caption);
        return 0;
    });
}
