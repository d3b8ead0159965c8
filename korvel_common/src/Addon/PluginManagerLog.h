#pragma once

// The log lines of the plug-in manager, under its own source name.
#include "Foundation/CKVLogger.h"
#include "Foundation/TFormatPackage.h"

namespace kvplugin {

inline void LogInfo(int line, const char* function, const TFormatPackage& package)
{
    CKVLogger::Log(false, "src/PluginManager", line, function, package);
}

inline void LogError(int line, const char* function, const TFormatPackage& package)
{
    CKVLogger::Log(true, "src/PluginManager", line, function, package);
}

} // namespace kvplugin
