// The add-on's preferences into a caller's buffer, and calls made as a module.
#include "host/api/ModulePreferences.h"

#include "host/api/HostErrors.h"
#include "host/api/HostState.h"

#include <algorithm>
#include <cstring>

namespace kvhost {

int32_t GetPreferencesData(int32_t& version, size_t& size, char* buffer)
{
    std::string bytes;
    int32_t stored = 0;
    if (int32_t rc = GetPreferences(stored, bytes))
        return rc;
    version = stored;
    if (!buffer) {
        size = bytes.size();
        return NoError;
    }
    size = std::min(size, bytes.size());
    std::memcpy(buffer, bytes.data(), size);
    return NoError;
}

namespace control {

bool RunAsModule(const std::string& name, const std::function<void()>& work)
{
    detail::Module* module = nullptr;
    for (const auto& m : detail::HostState().modules)
        if (m->name == name)
            module = m.get();
    if (!module)
        return false;
    detail::ModuleScope scope(module);
    work();
    return true;
}

} // namespace control
} // namespace kvhost
