#include "os/KeyState.h"

#include <mutex>
#include <set>

namespace kvos::keys {
namespace {

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::set<int>& Held()
{
    static std::set<int> held;
    return held;
}

} // namespace

void SetKeyDown(int key, bool down)
{
    std::lock_guard<std::mutex> hold(Lock());
    if (down)
        Held().insert(key);
    else
        Held().erase(key);
}

short GetAsyncKeyState(int key)
{
    std::lock_guard<std::mutex> hold(Lock());
    return Held().count(key) ? static_cast<short>(0x8000) : 0;
}

void ResetKeys()
{
    std::lock_guard<std::mutex> hold(Lock());
    Held().clear();
}

} // namespace kvos::keys
