#pragma once

#include <cstdint>

// The version of the host the add-on runs in (28 when it cannot be read,
// as off the host's main thread).
int32_t RunningHostVersion();
