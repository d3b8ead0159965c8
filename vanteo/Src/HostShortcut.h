#pragma once

#include <cstdint>

namespace vanteo {

// Brings the host's main window to the foreground, then sends Ctrl and the
// key as four key events (Ctrl down, key down, key up, Ctrl up), each on its
// own. 0 when sent. Otherwise nothing is sent, since the keys would reach
// another program, and the answer is the host's error: that of asking for its
// main window, or APIERR_BADWINDOW when the window cannot come to the front.
int32_t SendShortcutToHost(int virtualKey);

} // namespace vanteo
