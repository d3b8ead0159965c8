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
    // Never destroyed: holders in other modules may register while statics end.
    static Registry* registry = new Registry;
    return *registry;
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
