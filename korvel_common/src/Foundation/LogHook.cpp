#include "Foundation/LogHook.h"

#include <atomic>

namespace {
std::atomic<KVLogHook::Sink> g_sink{nullptr};
}

namespace KVLogHook {

void Install(Sink sink) { g_sink.store(sink); }

Sink Installed() { return g_sink.load(); }

void Write(int level, const std::string& text)
{
    if (Sink sink = g_sink.load())
        sink(level, text.c_str());
}

} // namespace KVLogHook
