// The geometry's flat C functions as another language sees them: python3
// loads the library with ctypes.
#include "support/PythonOnLibrary.h"

#include <gtest/gtest.h>

#include <string>

TEST(GeometryFlat, PythonBuildsPathsFacesAndShapesThroughTheFlatFunctions)
{
    ASSERT_FALSE(kvtest::LoadedLibraries("libKorvel_Common.so", "").empty());
    const auto r =
        kvtest::RunPythonOnLibrary(std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Elements/geometry_flat.py");
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("OK\n", r.out) << r.err;
}
