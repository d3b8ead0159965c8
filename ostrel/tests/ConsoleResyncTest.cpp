// korvel-host with the companion: changed composites announced at the
// console, driven by python3.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(ConsoleResync, AnAnnouncedCompositeChangeReachesItsWallsOnceTheStampIsCurrent)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    kvtest::TempDir work;
    const kvtest::ProcessResult r =
        kvtest::Run({"python3", std::string(OSTREL_TEST_SOURCES) + "/composite_resync.py",
                     kvtest::BinPath("korvel-host"), kvtest::BinPath("Ostrel.so"),
                     std::string(KORVEL_SOURCE_DIR) + "/platform/host/samples/sample-house.json", work.path()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "ok") << r.err;
}
