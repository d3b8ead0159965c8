// Says it is outdated: PluginError 40. File version 2.1.3.4 in its note.
#include "PluginError.h"

KV_PLUGIN_VERSION_WORDS((2u << 16) | 1u, (3u << 16) | 4u, (2u << 16) | 1u, (3u << 16) | 4u);

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char*, char*, uint64_t) { throw PluginError(40, "Plugin is outdated"); }
