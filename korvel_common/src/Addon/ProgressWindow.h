#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/MKVProgressListener.h"

#include <string>

class CProgressWindowBase;

// Carries out a progress window's commands: true when done before the call
// returned, false when queued for another thread.
class KORVEL_API ProgressWindowHandler
{
public:
    enum Command : int
    {
        ECommandShow = 10,
        ECommandNewPhase = 11,
        ECommandSetValue = 12,
        ECommandHide = 13
    };

    virtual bool HandleProgressWindowCommand(CProgressWindowBase& window, Command command) = 0;

protected:
    ~ProgressWindowHandler() = default;
};

// The state of a progress window; every change is sent as a command to the
// handler, which may carry it out on another thread.
class KORVEL_API CProgressWindowBase : public MKVPhasedProgressListener, public ProgressWindowHandler
{
public:
    CProgressWindowBase(void* parentWindow, ProgressWindowHandler* handler);
    CProgressWindowBase(const CProgressWindowBase&) = delete;
    CProgressWindowBase& operator=(const CProgressWindowBase&) = delete;

    bool SetProgressValue(double value, double maximum, double minimum) override;
    double GetCurrentProgressPercentage() override;
    int NewProgressPhase(const std::wstring& text) override;
    virtual ~CProgressWindowBase();

    int Show(const std::wstring& caption, int phaseCount);
    int Hide();
    double GetTotalPercentage() { return 100.0; }

    ProgressWindowHandler& GetHandler() { return *handler_; }
    void* GetParentWindow() const { return parent_; }
    const std::wstring& GetCaption() const { return caption_; }
    const std::wstring& GetPhaseText() const { return phaseText_; }
    int GetPhaseCount() const { return phaseCount_; }
    int GetPhaseIndex() const { return phaseIndex_; }
    double GetMinimum() const { return minimum_; }
    double GetMaximum() const { return maximum_; }
    double GetValue() const { return value_; }
    int GetResult() const { return result_; }
    bool IsUpdatePending() const { return updatePending_; }

protected:
    ProgressWindowHandler* handler_;
    void* parent_;
    std::wstring caption_;
    std::wstring phaseText_;
    int phaseCount_ = 0;
    int phaseIndex_ = 0;
    double minimum_ = 0.0;
    double maximum_ = 100.0;
    double value_ = 0.0;
    int result_ = 0;
    bool updatePending_ = false;
};

class AddonBase;

// The one progress of an add-on at a time, shown in the add-on's progress
// window while it lives.
class KORVEL_API ProgressOperation : public MKVPhasedProgressListener
{
public:
    // Throws KVException when another operation is current.
    ProgressOperation(AddonBase& addon, const std::wstring& caption, int phaseCount);
    ProgressOperation(const ProgressOperation&) = delete;
    ProgressOperation& operator=(const ProgressOperation&) = delete;
    virtual ~ProgressOperation();

    bool SetProgressValue(double value, double maximum, double minimum) override;
    double GetCurrentProgressPercentage() override;
    int NewProgressPhase(const std::wstring& text) override;
    void EndProgress();

    // Whether an operation of the add-on is current.
    static bool IsPending(AddonBase& addon);

private:
    AddonBase& addon_;
    bool ended_ = false;
};
