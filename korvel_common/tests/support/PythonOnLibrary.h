#pragma once

// python3 scripts that load the framework library of this test program with
// ctypes, started so that a sanitizer build runs them too.
#include "support/TestSupport.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

// Paths of the libraries this program has loaded whose file names contain
// `part`, joined by `separator`.
inline std::string LoadedLibraries(const std::string& part, const char* separator)
{
    std::ifstream maps("/proc/self/maps");
    std::string line, list;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string file = line.substr(slash);
        const std::string base = file.substr(file.rfind('/') + 1);
        if (base.find(part) != std::string::npos && list.find(file) == std::string::npos)
            list += (list.empty() ? "" : separator) + file;
    }
    return list;
}

// Runs python3 SCRIPT LIBRARY EXTRA..., LIBRARY being the loaded
// libKorvel_Common.so; the sanitizer runtimes come first in python's process.
inline ProcessResult RunPythonOnLibrary(const std::string& script, const std::vector<std::string>& extra = {})
{
    const std::string library = LoadedLibraries("libKorvel_Common.so", "");
    std::string preload = LoadedLibraries("libasan", ":");
    const std::string ubsan = LoadedLibraries("libubsan", ":");
    if (!ubsan.empty())
        preload += (preload.empty() ? "" : ":") + ubsan;
    ScopedEnv pre("LD_PRELOAD", preload.empty() ? std::nullopt : std::optional<std::string>(preload));
    ScopedEnv asan("ASAN_OPTIONS", std::string("detect_leaks=0:abort_on_error=0:verify_asan_link_order=0"));
    std::vector<std::string> args{"python3", script, library};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
}

} // namespace kvtest
