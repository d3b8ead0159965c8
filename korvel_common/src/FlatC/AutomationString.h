#pragma once

// Automation strings of the flat C interface: UTF-16 text with its byte
// length stored in the four bytes before the first character, and a
// terminating zero after the last. Ownership passes to the caller, who frees
// with SysFreeString.
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>

using KVBSTR = char16_t*;

extern "C" {
KORVEL_API KVBSTR SysAllocStringLen(const char16_t* text, uint32_t length);
KORVEL_API void SysFreeString(KVBSTR text);
KORVEL_API uint32_t SysStringLen(KVBSTR text);
}

// The UTF-8 text as a new automation string.
KORVEL_API KVBSTR MakeAutomationString(const std::string& utf8);
