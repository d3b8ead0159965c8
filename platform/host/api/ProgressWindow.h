#pragma once

// The host's process window: opened with a title and a phase count, one
// phase after another with a maximum value, a value, closed. Every request
// is written to the transcript. Main thread only.
#include "host/api/HostApi.h"

#include <string>

namespace kvhost {

// 'IPWD'
KVHOST_API int32_t OpenProcessWindow(const std::u16string& title, int32_t phaseCount);
// 'SPRP': APIERR_GENERAL when no window is open.
KVHOST_API int32_t SetNextProcessPhase(const std::u16string& text, int32_t maxValue, bool showPercent, bool showValue);
// 'SPRV': APIERR_GENERAL when no window is open.
KVHOST_API int32_t SetProcessValue(int32_t value);
// 'CPWD': closing a closed window does nothing.
KVHOST_API int32_t CloseProcessWindow();

struct ProcessWindowState
{
    bool open = false;
    std::u16string title;
    int32_t phaseCount = 0;
    int32_t phase = 0;
    std::u16string phaseText;
    int32_t maxValue = 0;
    int32_t value = 0;
    int32_t opened = 0; // times opened since the reset
    int32_t closed = 0;
};

namespace control {
KVHOST_API ProcessWindowState GetProcessWindow();
} // namespace control

namespace detail {
void ResetProcessWindow();
} // namespace detail

} // namespace kvhost
