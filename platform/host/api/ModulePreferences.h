#pragma once

// The add-on's stored preferences read into a buffer of its own, as the host
// hands them out: ask for the size first, then for the bytes.
#include "host/api/HostExport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kvhost {

// Without a buffer: size becomes the size of the stored preferences. With
// one: at most size bytes are copied into it and size becomes the number
// copied. version becomes the stored version (0 when none are stored).
KVHOST_API int32_t GetPreferencesData(int32_t& version, size_t& size, char* buffer);

namespace control {

// Runs work as a call of the loaded module named name (its file name without
// the extension): host calls made inside count as that module's. False, and
// work not run, when no such module is loaded.
KVHOST_API bool RunAsModule(const std::string& name, const std::function<void()>& work);

} // namespace control
} // namespace kvhost
