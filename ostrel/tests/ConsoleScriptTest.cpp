// korvel-host with the companion, driven through its console by python3.
#include "HostConsole.h"
#include "StandInHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(ConsoleScript, WallsHandEditsAndACompositeChange)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    kvtest::TempDir work;
    const kvtest::ProcessResult r =
        hosttest::ConsoleScript(kvtest::ReadFile(std::string(OSTREL_TEST_SOURCES) + "/console_script.py"),
                                {kvtest::BinPath("Ostrel.so"), hosttest::SampleHouse(), work.path()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "ok") << r.err;
}

TEST(ConsoleScript, HandEditsOfNumbersAndTruthValuesTakeEffectOrAreRefused)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    kvtest::TempDir work;
    const kvtest::ProcessResult r =
        hosttest::ConsoleScript(kvtest::ReadFile(std::string(OSTREL_TEST_SOURCES) + "/console_ifc_values.py"),
                                {kvtest::BinPath("Ostrel.so"), hosttest::SampleHouse(), work.path()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "ok") << r.err;
}
