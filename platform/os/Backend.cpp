/*
 * Holds the process-wide choice of back-end in one atomic: its first use reads the environment,
 * and SetBackend can replace the value at any time after.
 */
#include "os/Backend.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kvos {
namespace {

BackendKind FromEnvironment()
{
    const char* value = std::getenv("KORVEL_PLATFORM");
    return value && std::strcmp(value, "scripted") == 0 ? BackendKind::Scripted : BackendKind::Terminal;
}

std::atomic<BackendKind>& Current()
{
    static std::atomic<BackendKind> kind{FromEnvironment()};
    return kind;
}

} // namespace

BackendKind CurrentBackend() { return Current().load(); }

void SetBackend(BackendKind kind) { Current().store(kind); }

} // namespace kvos
