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

} // namespace
