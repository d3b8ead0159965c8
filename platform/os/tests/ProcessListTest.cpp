#include "os/ProcessList.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

TEST(ProcessList, NamesAreTheWholeExecutableFileName)
{
    kvtest::TempDir dir;
    const std::string name = "korvel-long-process-name-" + std::to_string(getpid());
    const std::string path = dir / name;
    kvtest::WriteFile(path, kvtest::ReadFile("/bin/sleep"));
    chmod(path.c_str(), 0755);

    char* argv[] = {const_cast<char*>("renamed-argv0"), const_cast<char*>("30"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);

    EXPECT_EQ(kvos::ExecutableNameOf(static_cast<uint64_t>(pid)), name);
    bool listed = false;
    uint64_t previous = 0;
    for (const kvos::ProcessEntry& entry : kvos::ListProcesses()) {
        EXPECT_GT(entry.id, previous) << "ascending ids";
        previous = entry.id;
        if (entry.id == static_cast<uint64_t>(pid)) {
            listed = true;
            EXPECT_EQ(entry.executableName, name);
        }
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(kvos::ExecutableNameOf(static_cast<uint64_t>(getpid())), "test_platform");

    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(kvos::ExecutableNameOf(static_cast<uint64_t>(pid)), "");
}

// A process that has ended but is not reaped yet (a zombie) runs no more: a
// check for a running program must not count it, though the kernel still
// lists its short name.
TEST(ProcessList, AnEndedProcessNotYetReapedIsNotListed)
{
    kvtest::TempDir dir;
    const std::string name = "kvz" + std::to_string(getpid() % 100000);
    const std::string path = dir / name;
    kvtest::WriteFile(path, kvtest::ReadFile("/bin/sleep"));
    chmod(path.c_str(), 0755);

    char* argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    EXPECT_EQ(kvos::ExecutableNameOf(static_cast<uint64_t>(pid)), name);
    kill(pid, SIGKILL);
    // Waits for the end without reaping: the process stays a zombie.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);

    EXPECT_EQ(kvos::ExecutableNameOf(static_cast<uint64_t>(pid)), "");
    for (const kvos::ProcessEntry& entry : kvos::ListProcesses())
        EXPECT_NE(entry.id, static_cast<uint64_t>(pid)) << entry.executableName;

    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace
