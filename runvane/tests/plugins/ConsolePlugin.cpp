// Prints a line with a quote and a backslash before answering {"ok":1}.
#include "PluginError.h"

#include <cstdio>
#include <cstring>

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char* request, char* buffer, uint64_t size)
{
    static const char kReply[] = "{\"ok\":1}";
    if (request) {
        std::printf("say \"hi\" \\ there\n");
        return static_cast<int32_t>(std::strlen(kReply));
    }
    std::memcpy(buffer, kReply, size);
    return static_cast<int32_t>(size);
}
