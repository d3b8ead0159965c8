// The installer hand-over with real child processes: a recording updater
// program beside the library and a recording installer.
#include "Addon/CKorvelUpdater.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include "os/UserInterface.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::wstring W(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }

// Waits up to 5 s for a file a child writes.
std::string WaitForFile(const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        if (kvtest::FileExists(path)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return kvtest::ReadFile(path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(none)";
}

// The check is machine-wide: waits up to 5 s for every updater (ours ending,
// or another program's) to be gone.
bool NoUpdaterRuns()
{
    uint64_t id = 0;
    for (int i = 0; i < 500; ++i) {
        if (!CUtils::IsProcessRunning(L"Vanteos_Updater", true, id))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void WriteScript(const std::string& path, const std::string& record)
{
    kvtest::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record + ".part\"\nmv \"" + record +
                                ".part\" \"" + record + "\"\n");
    chmod(path.c_str(), 0755);
}

} // namespace

class UpdaterTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::ui::ResetScript();
        module_ = dir_ / "bin";
        fs::create_directories(module_);
        CUtils::SetModuleFilePath(W(module_ + "/libKorvel_Common.so"));
        update_ = module_ + "/update";
    }
    void TearDown() override
    {
        kvos::ui::ResetScript();
        kvtest::RootedTest::TearDown();
    }
    kvtest::TempDir dir_;
    std::string module_, update_;
};

TEST_F(UpdaterTest, TheUpdateFileIsTheFirstFileByPath)
{
    EXPECT_EQ(CKorvelUpdater::GetUpdateDirectory(), W(update_));
    EXPECT_EQ(CKorvelUpdater::GetUpdateFile(), L"");
    fs::create_directories(update_ + "/only_a_folder");
    EXPECT_EQ(CKorvelUpdater::GetUpdateFile(), L"");
    kvtest::WriteFile(update_ + "/setup-b.exe", "b");
    kvtest::WriteFile(update_ + "/setup-a.exe", "a");
    kvtest::WriteFile(update_ + "/.hidden", "h");
    EXPECT_EQ(CKorvelUpdater::GetUpdateFile(), W(update_ + "/setup-a.exe"));
}

TEST_F(UpdaterTest, StoringKeepsTheStoredInstallerUntilTheNewOneIsCopied)
{
    kvtest::WriteFile(dir_ / "setup-1.exe", "first");
    ASSERT_TRUE(CKorvelUpdater::StoreUpdateFileForLaterUsage(W(dir_ / "setup-1.exe")));
    EXPECT_EQ(CKorvelUpdater::GetUpdateFile(), W(update_ + "/setup-1.exe"));
    // Bad paths leave it alone.
    for (const std::wstring& bad :
         {W(dir_ / "missing.exe"), std::wstring(L"setup.exe"), W(dir_.path() + "/"), W(dir_.path())}) {
        EXPECT_FALSE(CKorvelUpdater::StoreUpdateFileForLaterUsage(bad)) << CUtils::WstringToStringUTF8(bad);
        EXPECT_EQ(kvtest::ReadFile(update_ + "/setup-1.exe"), "first");
        EXPECT_EQ(kvtest::FolderEntries(update_), std::vector<std::string>{"setup-1.exe"});
    }
    // A new one replaces it; a path written with backslashes works too.
    kvtest::WriteFile(dir_ / "setup-2.exe", "second");
    std::string backslashed = dir_ / "setup-2.exe";
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    ASSERT_TRUE(CKorvelUpdater::StoreUpdateFileForLaterUsage(W(backslashed)));
    EXPECT_EQ(kvtest::FolderEntries(update_), std::vector<std::string>{"setup-2.exe"});
    EXPECT_EQ(kvtest::ReadFile(update_ + "/setup-2.exe"), "second");

    CKorvelUpdater::DeleteUpdateFiles();
    EXPECT_FALSE(fs::exists(update_));
    EXPECT_TRUE(kvos::ui::Records().empty());
}

// One test for every process case: a running updater is seen machine-wide.
TEST_F(UpdaterTest, TheUpdaterAndTheInstallerAreStartedWithTheirCommandLines)
{
    if (!NoUpdaterRuns())
        GTEST_SKIP() << "another Vanteos_Updater runs on this machine";
    const std::string record = dir_ / "updater-args.txt";
    WriteScript(module_ + "/Vanteos_Updater", record);

    // Nothing stored: nothing starts.
    EXPECT_FALSE(CKorvelUpdater::RunUpdaterExecutable(L"ArchiCAD"));
    EXPECT_FALSE(CKorvelUpdater::RunUpdateInstallation());

    const std::string installerRecord = dir_ / "installer-args.txt";
    WriteScript(dir_ / "setup.exe", installerRecord);
    ASSERT_TRUE(CKorvelUpdater::StoreUpdateFileForLaterUsage(W(dir_ / "setup.exe")));
    ASSERT_EQ(chmod((update_ + "/setup.exe").c_str(), 0755), 0);

    ASSERT_TRUE(CKorvelUpdater::RunUpdaterExecutable(L"ArchiCAD"));
    EXPECT_EQ(WaitForFile(record), "ArchiCAD\n");
    ASSERT_TRUE(NoUpdaterRuns());

    // An updater already running (a copy of sleep under its name): true, none started.
    fs::remove(record);
    fs::create_directories(dir_ / "other");
    const std::string sleeper = dir_ / "other/Vanteos_Updater";
    fs::copy_file("/bin/sleep", sleeper);
    chmod(sleeper.c_str(), 0755);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(sleeper.c_str()), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, sleeper.c_str(), nullptr, nullptr, argv, environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(CKorvelUpdater::RunUpdaterExecutable(L"ArchiCAD"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(kvtest::FileExists(record));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    // The installer with its switches.
    ASSERT_TRUE(CKorvelUpdater::RunUpdateInstallation());
    EXPECT_EQ(WaitForFile(installerRecord), "/SP-\n/SILENT\n/FORCECLOSEAPPLICATIONS\n");

    // One that others may write is not run.
    fs::remove(installerRecord);
    ASSERT_EQ(chmod((update_ + "/setup.exe").c_str(), 0777), 0);
    EXPECT_FALSE(CKorvelUpdater::IsSafeToRun(W(update_ + "/setup.exe")));
    EXPECT_FALSE(CKorvelUpdater::RunUpdateInstallation());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(kvtest::FileExists(installerRecord));

    // A missing updater program: false and the error box.
    fs::remove(module_ + "/Vanteos_Updater");
    ASSERT_TRUE(NoUpdaterRuns());
    EXPECT_FALSE(CKorvelUpdater::RunUpdaterExecutable(L"ArchiCAD"));
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Could not create process of Vanteos_Updater.exe - err: 2");
}
