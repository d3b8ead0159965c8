#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The host's symbolic names of its error codes: the 73 codes of
// ApiErrorTexts. Hosts 21 to 23 name two of them differently.

// The name ("APIERR_MEMFULL") as that host version gives it; "Unknown Error"
// for a code not in the table, 0 included.
const char* GetApiErrorName(int32_t code, int32_t hostVersion);
// The same with the running host's names.
const char* GetApiErrorName(int32_t code);
size_t ApiErrorNameCount();

// "<text>: <name of the code>" to the host's report window, shown to the
// user at once.
void WriteApiErrorLine(const std::string& text, int32_t code);
