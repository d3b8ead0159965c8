// Prints where it is loaded, then reads through a null pointer. {"late":1}
// crashes in the second call instead, after the buffer was sized.
#include "PluginError.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {
volatile int* g_nowhere = nullptr;
bool g_late = false;
}

__attribute__((noinline)) int ReadNowhere()
{
    return *g_nowhere; // the crash
}

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char* request, char* buffer, uint64_t size)
{
    if (request) {
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&ReadNowhere), &info);
        std::printf("base=%p\n", info.dli_fbase);
        std::fflush(stdout);
        g_late = std::strstr(request, "late") != nullptr;
        if (!g_late)
            return ReadNowhere();
        return 8;
    }
    std::memcpy(buffer, "{\"p\":1", 6);
    (void)size;
    return ReadNowhere();
}
