/*
 * Turns the base window's commands into calls on the host's process window. Each forwarded command
 * overwrites hostResult_ with that call's code, so only the latest answer can be read.
 */
#include "Import/ACProgressWindow.h"

#include "host/api/ProgressWindow.h"

#include <string>

namespace vanteo {

namespace {

// Each phase runs to 1000 because the percentage is sent in tenths: 45.5 becomes 455.
constexpr int32_t kPhaseMaximum = 1000;

// Copies unit by unit, which keeps UTF-16 text intact where wchar_t has 16 bits.
std::u16string HostText(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

} // namespace

ACProgressWindow::ACProgressWindow(ProgressWindowHandler* handler, void* parentWindow)
    : CProgressWindowBase(parentWindow, handler)
{
    hostResult_ = 0;
}

bool ACProgressWindow::HandleProgressWindowCommand(CProgressWindowBase& window, Command command)
{
    if (&window != this)
        return false;
    switch (command) {
    case ECommandShow:
        showPercent_ = showValue_ = false;
        hostResult_ = kvhost::OpenProcessWindow(HostText(GetCaption()), GetPhaseCount());
        break;
    case ECommandNewPhase:
        hostResult_ = kvhost::SetNextProcessPhase(HostText(GetPhaseText()), kPhaseMaximum, true, true);
        break;
    case ECommandSetValue:
        hostResult_ = kvhost::SetProcessValue(static_cast<int32_t>(GetCurrentProgressPercentage() * 10.0));
        showPercent_ = showValue_ = false;
        break;
    case ECommandHide: hostResult_ = kvhost::CloseProcessWindow(); break;
    default: break;
    }
    return true;
}

} // namespace vanteo
