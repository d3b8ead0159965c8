#pragma once

#include "host/api/HostApi.h"

#include <cstdint>

namespace ostrel {

// The four entry points the host calls.
int32_t CheckEnvironment(kvhost::EnvironmentRecord* environment);
int32_t RegisterInterface();
int32_t Initialize();
int32_t FreeData();

} // namespace ostrel
