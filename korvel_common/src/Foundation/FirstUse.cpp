#include "Foundation/FirstUse.h"

#include <mutex>
#include <vector>

namespace KVFirstUse {
namespace {

struct Registry
{
    std::mutex lock;
    std::vector<Forgetter> forgetters;
};

Registry& TheRegistry()
{
    // Ends with the library: a copy loaded and unloaded again leaves nothing.
    static Registry registry;
    return registry;
}

} // namespace

bool Register(Forgetter forget)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.forgetters.push_back(forget);
    return true;
}

void Forget()
{
    std::vector<Forgetter> forgetters;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> hold(registry.lock);
        forgetters = registry.forgetters;
    }
    for (Forgetter forget : forgetters)
        forget();
}

} // namespace KVFirstUse
