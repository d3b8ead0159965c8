#pragma once

namespace vanteo {

// Brings the host's main window to the foreground, then sends Ctrl and the
// key as four key events (Ctrl down, key down, key up, Ctrl up), each on its
// own. False, with nothing sent, when the host window cannot be brought to
// the front: the keys would reach another program.
bool SendShortcutToHost(int virtualKey);

} // namespace vanteo
