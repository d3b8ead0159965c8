#pragma once

#include "os/Backend.h"

// The state of the keyboard's modifier keys as an asynchronous key-state
// query sees it. Nobody types here: tests hold keys down themselves, and
// every key is up until then.
namespace kvos::keys {

enum : int
{
    kShift = 0x10,
    kControl = 0x11,
    kMenu = 0x12
};

KVOS_API void SetKeyDown(int key, bool down);
// High bit set (0x8000) while the key is held, else 0.
KVOS_API short GetAsyncKeyState(int key);
// Releases every key.
KVOS_API void ResetKeys();

} // namespace kvos::keys
