// Fails every request with a negative length.
#include "PluginError.h"

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char*, char*, uint64_t) { return -5; }
