#pragma once

#include "ApiErrorNames.h"
#include "HostVersion.h"

#include <cstdint>

namespace ostrel {

// The host's error names and its version, shared with the main add-on.
using ::ApiErrorNameCount;
using ::GetApiErrorName;
using ::RunningHostVersion;

// One line "<context>: <name>" in the host's report window, shown to the
// user, and one beep.
void ReportApiError(const char* context, int32_t code);

} // namespace ostrel
