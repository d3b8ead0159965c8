#include "AddonTestSupport.h"

#include "Utils/CUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <utime.h>

using namespace addontest;

namespace {

// The module's folder moved to a temporary one for the test.
class AddonFiles : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::msg::ResetMessageWindows();
        CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(folder_ / "libKorvel_Common.so"));
    }
    void TearDown() override
    {
        kvos::msg::ResetMessageWindows();
        kvtest::RootedTest::TearDown();
    }
    static void Age(const std::string& path)
    {
        utimbuf times{946684800, 946684800}; // 2000-01-01
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }

    kvtest::TempDir folder_;
};

} // namespace

TEST_F(AddonFiles, OldLogsMoveToTheArchiveWhileLogsOfRunningProgramsStay)
{
    kvtest::WriteFile(folder_ / "libKorvel_Common.so_01_02_03_04.log", "old run\n");
    Age(folder_ / "libKorvel_Common.so_01_02_03_04.log");
    kvtest::WriteFile(folder_ / "other.log.1", "old rotated\n");
    Age(folder_ / "other.log.1");
    kvtest::WriteFile(folder_ / "libKorvel_Common.so_19_12_08_00.log", "being written now\n");
    kvtest::WriteFile(folder_ / "notes.txt", "not a log\n");
    Age(folder_ / "notes.txt");
    {
        TestAddon addon;
    }
    EXPECT_EQ(kvtest::FolderEntries(folder_ / "log_archive"),
              (std::vector<std::string>{"libKorvel_Common.so_01_02_03_04.log", "other.log.1"}));
    EXPECT_EQ(kvtest::ReadFile(folder_ / "log_archive/other.log.1"), "old rotated\n");
    EXPECT_FALSE(kvtest::FileExists(folder_ / "libKorvel_Common.so_01_02_03_04.log"));
    EXPECT_TRUE(kvtest::FileExists(folder_ / "libKorvel_Common.so_19_12_08_00.log"));
    EXPECT_TRUE(kvtest::FileExists(folder_ / "notes.txt"));
}

TEST_F(AddonFiles, StartAndEndEmptyOnlyThisProcesssPartOfTheTemporaryFolder)
{
    const std::string temp = CUtils::WstringToStringUTF8(CUtils::GetTempPathKV());
    const std::string own = CUtils::WstringToStringUTF8(AddonBase::GetProcessTempPath());
    ASSERT_EQ(own.rfind(temp, 0), 0u);
    CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(own + "sub/"), false);
    kvtest::WriteFile(own + "sub/left.bin", "x");
    CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(temp + "process-1/"), false);
    kvtest::WriteFile(temp + "process-1/theirs.bin", "y");
    kvtest::WriteFile(temp + "shared.bin", "z");
    {
        TestAddon addon;
        addon.InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        EXPECT_FALSE(kvtest::FileExists(own + "sub/left.bin"));
        kvtest::WriteFile(own + "made-while-running.bin", "w");
    }
    EXPECT_FALSE(kvtest::FileExists(own + "made-while-running.bin"));
    EXPECT_TRUE(kvtest::FileExists(temp + "process-1/theirs.bin"));
    EXPECT_TRUE(kvtest::FileExists(temp + "shared.bin"));
}

// Whether another process's part of the temporary folder is abandoned is told
// by its lock file where it has one, whatever runs under its process id now:
// a lock held (an owner whose id this process cannot see) keeps the part, a
// free one lets it go even when the id belongs to a running stranger; a part
// without a lock file goes only when no process has its id.
TEST_F(AddonFiles, APartGoesWhenNobodyHoldsItsLock)
{
    const std::string temp = CUtils::WstringToStringUTF8(CUtils::GetTempPathKV());
    auto part = [&](long pid, bool lockFile) {
        const std::string base = temp + "process-" + std::to_string(pid);
        CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(base + "/ext/"), false);
        kvtest::WriteFile(base + "/ext/.hidden", "x");
        if (lockFile)
            kvtest::WriteFile(base + ".lock", "");
        return base;
    };
    const long unseen = 999999999; // above any process id the system gives
    const long stranger = static_cast<long>(getppid());
    const std::string held = part(unseen, true);
    const std::string reused = part(stranger, true);
    const std::string gone = part(unseen - 1, false);
    const int holder = open((held + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    {
        TestAddon addon;
        addon.InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        EXPECT_TRUE(kvtest::FileExists(held + "/ext/.hidden"));
        EXPECT_TRUE(kvtest::FileExists(held + ".lock"));
        EXPECT_FALSE(kvtest::FileExists(reused + "/ext/.hidden"));
        EXPECT_FALSE(kvtest::FileExists(reused + ".lock"));
        EXPECT_FALSE(kvtest::FileExists(gone + "/ext/.hidden"));
    }
    close(holder);
}
