// Throws an int, or a text or a standard exception when asked.
#include "PluginError.h"

#include <cstring>
#include <stdexcept>

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char* request, char* buffer, uint64_t size)
{
    (void)buffer;
    (void)size;
    if (request && std::strstr(request, "text"))
        throw "thrown \"text\"";
    if (request && std::strstr(request, "std"))
        throw std::runtime_error("standard");
    throw 42;
}
