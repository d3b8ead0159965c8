// The geometry's flat C functions as another language sees them: python3
// loads the library with ctypes.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Paths of the libraries this test program has loaded whose names contain
// the given text.
std::string LoadedLibraries(const std::string& part, const char* separator)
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

} // namespace

TEST(GeometryFlat, PythonBuildsPathsFacesAndShapesThroughTheFlatFunctions)
{
    const std::string library = LoadedLibraries("libKorvel_Common.so", "");
    ASSERT_FALSE(library.empty());
    std::string preload = LoadedLibraries("libasan", ":");
    const std::string ubsan = LoadedLibraries("libubsan", ":");
    if (!ubsan.empty())
        preload += (preload.empty() ? "" : ":") + ubsan;
    const std::string script = std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Elements/geometry_flat.py";
    // The sanitizer runtimes must come first in a process that python starts.
    kvtest::ScopedEnv pre("LD_PRELOAD", preload.empty() ? std::nullopt : std::optional<std::string>(preload));
    kvtest::ScopedEnv asan("ASAN_OPTIONS", std::string("detect_leaks=0:abort_on_error=0:verify_asan_link_order=0"));
    const auto r = kvtest::Run({"python3", script, library});
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("OK\n", r.out) << r.err;
}
