#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// The path by which low-level code (text conversions and the like) reaches the
// logger without depending on it: the logger installs its sink here when it
// starts; until then messages are dropped.
namespace KVLogHook {

enum Level
{
    kError = 1,
    kWarning = 2,
    kInfo = 3,
    kDebug = 4
};

using Sink = void (*)(int level, const char* text);

// Replaces the sink of this library instance; null removes it.
KORVEL_API void Install(Sink sink);
KORVEL_API Sink Installed();

KORVEL_API void Write(int level, const std::string& text);

} // namespace KVLogHook
