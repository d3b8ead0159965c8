#pragma once

// The add-on's progress window: the framework's phases and values shown in
// the host's own process window.
#include "Addon/ProgressWindow.h"

#include <cstdint>

namespace vanteo {

class ACProgressWindow : public CProgressWindowBase
{
public:
    ACProgressWindow(ProgressWindowHandler* handler, void* parentWindow);

    // Commands of another window are not handled here (false); every other
    // command counts as handled, whatever the host answered.
    bool HandleProgressWindowCommand(CProgressWindowBase& window, Command command) override;

    int32_t GetHostResult() const { return hostResult_; }

private:
    int32_t hostResult_ = 0;
    bool showPercent_ = false;
    bool showValue_ = false;
};

} // namespace vanteo
