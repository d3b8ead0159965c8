// Vanteos_Updater as a child process: a copy of it in a folder of its own with
// an update folder beside it, a renamed copy of sleep as the host program and
// a script as the installer that records its arguments.
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

int Wait(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WaitForFile(const std::string& path)
{
    for (int i = 0; i < 1000; ++i) {
        if (kvtest::FileExists(path))
            return kvtest::ReadFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(none)";
}

class UpdaterProgram : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        bin_ = dir_ / "bin";
        fs::create_directories(bin_);
        updater_ = bin_ + "/Vanteos_Updater";
        fs::copy_file(kvtest::BinPath("Vanteos_Updater"), updater_);
        // Unique per test run, so no other process matches it.
        host_ = "KvTestHost" + std::to_string(getpid()) + "Run";
    }
    void StoreInstaller()
    {
        fs::create_directories(bin_ + "/update");
        const std::string installer = bin_ + "/update/setup.sh";
        kvtest::WriteFile(installer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record_ + ".part\"\nmv \"" + record_ +
                                         ".part\" \"" + record_ + "\"\n");
        chmod(installer.c_str(), 0755);
    }

    kvtest::TempDir dir_;
    std::string bin_, updater_, host_;
    std::string record_ = dir_ / "installer-arguments";
};

} // namespace

TEST_F(UpdaterProgram, WaitsWhileTheHostRunsThenStartsTheInstaller)
{
    StoreInstaller();
    const std::string host = dir_ / host_;
    fs::copy_file(fs::canonical("/bin/sleep"), host);
    chmod(host.c_str(), 0755);
    const pid_t hostPid = Spawn({host, "1.5"});
    ASSERT_GT(hostPid, 0);
    // Reaped at once, so no ended host lingers in the process list.
    std::atomic<int64_t> hostEnded{0};
    std::thread reaper([&] {
        Wait(hostPid);
        hostEnded = Clock::now().time_since_epoch().count();
    });
    std::string lower = host_;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name is matched in any case; a second argument changes nothing.
    const pid_t updater = Spawn({updater_, lower, "ignored"});
    ASSERT_GT(updater, 0);
    const int exitCode = Wait(updater);
    const int64_t updaterEnded = Clock::now().time_since_epoch().count();
    reaper.join();
    EXPECT_EQ(exitCode, 0);
    ASSERT_NE(hostEnded.load(), 0);
    EXPECT_GE(updaterEnded, hostEnded.load());
    EXPECT_EQ(WaitForFile(record_), "/SP-\n/SILENT\n/FORCECLOSEAPPLICATIONS\n");
}

TEST_F(UpdaterProgram, WithoutAStoredInstallerTellsTheUserAndEndsWithTwo)
{
    fs::create_directories(bin_ + "/update");
    // The terminal back-end prints the box, so the child shows what it asked.
    const kvtest::ProcessResult r = kvtest::Run({"/usr/bin/env", "-u", "KORVEL_PLATFORM", updater_, host_});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("[!] STR_UPDATE\nSTR_PROBLEM_WHILE_UPDATE\n"), std::string::npos) << r.err;
    EXPECT_FALSE(kvtest::FileExists(record_));
}

TEST_F(UpdaterProgram, WithoutArgumentsWaitsForTheDefaultHost)
{
    StoreInstaller();
    // No "allplan" runs here, so the installer starts at once.
    const kvtest::ProcessResult r = kvtest::Run({updater_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WaitForFile(record_), "/SP-\n/SILENT\n/FORCECLOSEAPPLICATIONS\n");
}
