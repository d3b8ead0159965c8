#pragma once

// Information lines of the signing code, under the operation's name.
#include "Foundation/LogHook.h"
#include "Utils/CUtils.h"

#include <string>

namespace kvsigning {

inline void LogInfo(const char* function, const std::string& message)
{
    KVLogHook::Write(KVLogHook::kInfo, std::string(function) + ": " + message);
}

inline std::string U8(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }
inline std::wstring W(const std::string& text) { return CUtils::StringUTF8ToWstring(text); }

} // namespace kvsigning
