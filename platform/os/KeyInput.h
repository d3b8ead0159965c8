#pragma once

#include "os/Backend.h"

#include <vector>

// Keyboard input sent by a program, as the system would deliver it: each key
// event goes to the window in the foreground when it is sent. Nothing reaches
// a real keyboard here; the events are recorded for tests.
namespace kvos::keys {

struct KeyEvent
{
    int virtualKey = 0;
    bool down = true;
    void* window = nullptr; // the foreground window it was delivered to (null: none)
};

// Sends the events one at a time, in order; answers how many were sent.
KVOS_API int SendKeyInput(const std::vector<KeyEvent>& events);
KVOS_API std::vector<KeyEvent> SentKeyInput();
KVOS_API void ResetKeyInput();

} // namespace kvos::keys
