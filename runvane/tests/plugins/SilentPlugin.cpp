// Answers nothing (length 0); no version anywhere.
#include "PluginError.h"

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char*, char*, uint64_t) { return 0; }
