// Announces 10 bytes and copies 9.
#include "PluginError.h"

#include <cstring>

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char* request, char* buffer, uint64_t size)
{
    if (request)
        return 10;
    // With a size of 10 this copies the literal's nine characters without its terminator.
    std::memcpy(buffer, "{\"a\":123}", size - 1);
    return static_cast<int32_t>(size - 1);
}
