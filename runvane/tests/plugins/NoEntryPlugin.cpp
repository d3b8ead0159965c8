// A library without the entry.
#include "PluginError.h"

KV_PLUGIN_EXPORT int NotThePlugin() { return 1; }
