#pragma once

// Log entries of the static utilities: the function's name and the message,
// through the log hook (the logger fills it in when it starts).
#include "Foundation/LogHook.h"
#include "Utils/CUtils.h"

#include <string>

namespace kvutils {

inline void Log(int level, const char* function, const std::string& message)
{
    KVLogHook::Write(level, std::string(function) + ": " + message);
}

inline std::string Narrow(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

} // namespace kvutils
