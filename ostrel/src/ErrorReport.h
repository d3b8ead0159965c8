#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

// The symbolic name of a host error code; "Unknown Error" for other codes.
// Without a version, the running host's names.
const char* GetApiErrorName(int32_t code);
const char* GetApiErrorName(int32_t code, int32_t hostVersion);
size_t ApiErrorNameCount();
// The version of the host the companion runs in.
int32_t RunningHostVersion();

// One line "<context>: <name>" in the host's report window, shown to the
// user, and one beep.
void ReportApiError(const char* context, int32_t code);

} // namespace ostrel
