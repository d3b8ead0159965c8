// Throws PluginError with the code asked for ({"code":n}, default 7).
#include "PluginError.h"

#include <cstdlib>
#include <cstring>

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char* request, char* buffer, uint64_t size)
{
    (void)buffer;
    (void)size;
    int code = 7;
    if (request) {
        // Skips the seven characters of the key, so {"code":12} gives 12; a value that is no
        // number gives 0.
        if (const char* at = std::strstr(request, "\"code\":"))
            code = std::atoi(at + 7);
    }
    // strstr needs a string, so a null request is searched as an empty one.
    if (std::strstr(request ? request : "", "exception"))
        throw PluginException(code, "soft \"failure\"");
    throw PluginError(code, "bad \"input\" here");
}
