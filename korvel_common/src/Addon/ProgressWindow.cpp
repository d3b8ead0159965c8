#include "Addon/ProgressWindow.h"

#include "Addon/AddonBase.h"
#include "Foundation/KVException.h"
#include "Foundation/LogSite.h"

namespace {

constexpr LogSite kLog("ProgressWindow.cpp");

} // namespace

// ---------------------------------------------------------------------------
// CProgressWindowBase

CProgressWindowBase::CProgressWindowBase(void* parentWindow, ProgressWindowHandler* handler)
    : handler_(handler ? handler : this), parent_(parentWindow)
{}

CProgressWindowBase::~CProgressWindowBase() = default;

double CProgressWindowBase::GetCurrentProgressPercentage()
{
    const double x = (value_ - minimum_) / (maximum_ - minimum_);
    if (x < 0.0)
        return 0.0;
    if (x > 1.0)
        return 100.0;
    return 100.0 * x;
}

bool CProgressWindowBase::SetProgressValue(double value, double maximum, double minimum)
{
    const double old = GetCurrentProgressPercentage();
    if (minimum >= maximum)
        maximum = minimum + 1.0;
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = value;
    if (updatePending_)
        return true;
    const double now = GetCurrentProgressPercentage();
    // Only a change of the shown tenth of a percent is passed on.
    if (static_cast<long long>(now * 10.0) == static_cast<long long>(old * 10.0))
        return true;
    updatePending_ = true;
    if (handler_->HandleProgressWindowCommand(*this, ECommandSetValue))
        updatePending_ = false;
    return result_ == 0;
}

int CProgressWindowBase::NewProgressPhase(const std::wstring& text)
{
    phaseText_ = text;
    ++phaseIndex_;
    updatePending_ = false;
    handler_->HandleProgressWindowCommand(*this, ECommandNewPhase);
    if (result_ == 0)
        SetProgressValue(0.0, 100.0, 0.0);
    return result_;
}

int CProgressWindowBase::Show(const std::wstring& caption, int phaseCount)
{
    caption_ = caption;
    phaseCount_ = phaseCount;
    phaseIndex_ = 0;
    updatePending_ = false;
    handler_->HandleProgressWindowCommand(*this, ECommandShow);
    return result_;
}

int CProgressWindowBase::Hide()
{
    handler_->HandleProgressWindowCommand(*this, ECommandHide);
    return result_;
}

// ---------------------------------------------------------------------------
// ProgressOperation

ProgressOperation::ProgressOperation(AddonBase& addon, const std::wstring& caption, int phaseCount) : addon_(addon)
{
    {
        MTUtils::LockedSection lock(addon_.mutex_);
        if (addon_.currentProgress_)
            throw KVException(0, "Another progress operation is already pending");
        addon_.currentProgress_ = this;
    }
    if (CProgressWindowBase* window = addon_.progressWindow_)
        window->Show(caption, phaseCount);
}

ProgressOperation::~ProgressOperation()
{
    try {
        EndProgress();
    } catch (...) {
        kLog.Error(__LINE__, __func__, TFormatPackage("Progress close failed"));
    }
    // Every progress operation also closes the add-on's processing.
    try {
        addon_.ProcessCompleted();
    } catch (...) {
        kLog.Error(__LINE__, __func__, TFormatPackage("Process completion failed"));
    }
}

bool ProgressOperation::SetProgressValue(double value, double maximum, double minimum)
{
    CProgressWindowBase* window = addon_.progressWindow_;
    return window ? window->SetProgressValue(value, maximum, minimum) : true;
}

double ProgressOperation::GetCurrentProgressPercentage()
{
    CProgressWindowBase* window = addon_.progressWindow_;
    return window ? window->GetCurrentProgressPercentage() : 0.0;
}

int ProgressOperation::NewProgressPhase(const std::wstring& text)
{
    CProgressWindowBase* window = addon_.progressWindow_;
    if (!window)
        return -1;
    const int result = window->NewProgressPhase(text);
    if (result != 0)
        throw KVException(result, "Failed to set new progress phase");
    return 0;
}

void ProgressOperation::EndProgress()
{
    {
        MTUtils::LockedSection lock(addon_.mutex_);
        if (ended_)
            return;
        if (addon_.currentProgress_ != this) {
            kLog.Error(__LINE__, __func__, TFormatPackage("Terminating progress operation while not current"));
            return;
        }
    }
    if (CProgressWindowBase* window = addon_.progressWindow_) {
        window->GetHandler().HandleProgressWindowCommand(*window, ProgressWindowHandler::ECommandHide);
        if (window->GetResult() != 0)
            kLog.Error(__LINE__, __func__, TFormatPackage("Progress close returned error: {0}", window->GetResult()));
    }
    MTUtils::LockedSection lock(addon_.mutex_);
    addon_.currentProgress_ = nullptr;
    ended_ = true;
}

bool ProgressOperation::IsPending(AddonBase& addon)
{
    MTUtils::LockedSection lock(addon.mutex_);
    return addon.currentProgress_ != nullptr;
}
