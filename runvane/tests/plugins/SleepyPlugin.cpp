// Answers "{}" only after a minute: a plug-in that keeps its caller waiting.
#include "PluginError.h"

#include <chrono>
#include <cstring>
#include <thread>

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char* request, char* buffer, uint64_t size)
{
    if (request) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 2;
    }
    const size_t n = size < 2 ? static_cast<size_t>(size) : 2;
    std::memcpy(buffer, "{}", n);
    return static_cast<int32_t>(n);
}
