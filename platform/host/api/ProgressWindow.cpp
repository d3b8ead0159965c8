// The host's process window and its transcript lines.
#include "host/api/ProgressWindow.h"
#include "host/api/HostControl.h"
#include "host/api/HostState.h"
#include "host/api/HostTypes.h"

#include <mutex>

namespace kvhost {

namespace {

// Keeps one process-window record and writes a transcript line through control::Say for each
// request that takes effect. The request functions change the shared record under the mutex and
// let go of it before they call Say, so no transcript work runs with the lock held. Phases and
// values are accepted only between an open and a close, while a copy of the record can be taken at
// any time.
std::mutex windowLock;
ProcessWindowState window;

} // namespace

int32_t OpenProcessWindow(const std::u16string& title, int32_t phaseCount)
{
    KVH_MAIN_ONLY("OpenProcessWindow");
    {
        std::lock_guard<std::mutex> hold(windowLock);
        // The two counters are carried over the reset below. Everything else of the previous
        // window goes, even if it was still open, so phases number from 1 again.
        const int32_t opened = window.opened + 1, closed = window.closed;
        window = ProcessWindowState{};
        window.open = true;
        window.title = title;
        window.phaseCount = phaseCount;
        window.opened = opened;
        window.closed = closed;
    }
    control::Say("process window opened: \"" + ToUtf8(title) + "\", " + std::to_string(phaseCount) + " phases");
    return NoError;
}

int32_t SetNextProcessPhase(const std::u16string& text, int32_t maxValue, bool showPercent, bool showValue)
{
    KVH_MAIN_ONLY("SetNextProcessPhase");
    int32_t phase = 0;
    {
        std::lock_guard<std::mutex> hold(windowLock);
        if (!window.open)
            return APIERR_GENERAL;
        // The number is copied while the lock is held, so the transcript line names this very
        // phase. It is not checked against phaseCount.
        phase = ++window.phase;
        window.phaseText = text;
        window.maxValue = maxValue;
        window.value = 0;
    }
    control::Say("process window phase " + std::to_string(phase) + ": \"" + ToUtf8(text) + "\", max " +
                 std::to_string(maxValue) + (showPercent ? ", percent" : "") + (showValue ? ", value" : ""));
    return NoError;
}

int32_t SetProcessValue(int32_t value)
{
    KVH_MAIN_ONLY("SetProcessValue");
    {
        std::lock_guard<std::mutex> hold(windowLock);
        if (!window.open)
            return APIERR_GENERAL;
        window.value = value;
    }
    control::Say("process window value " + std::to_string(value));
    return NoError;
}

int32_t CloseProcessWindow()
{
    KVH_MAIN_ONLY("CloseProcessWindow");
    {
        std::lock_guard<std::mutex> hold(windowLock);
        if (!window.open)
            return NoError;
        // Title, phase and value stay as they were, so a later GetProcessWindow still shows how
        // far the window got.
        window.open = false;
        ++window.closed;
    }
    control::Say("process window closed");
    return NoError;
}

namespace control {
ProcessWindowState GetProcessWindow()
{
    std::lock_guard<std::mutex> hold(windowLock);
    return window;
}
} // namespace control

namespace detail {
void ResetProcessWindow()
{
    std::lock_guard<std::mutex> hold(windowLock);
    window = ProcessWindowState{};
}
} // namespace detail

} // namespace kvhost
