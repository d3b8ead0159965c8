#include "os/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace kvos::shell {
namespace {

std::mutex g_mutex;
std::vector<Call> g_calls;
std::deque<bool> g_answers;

std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

int WaitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OpenWithDesktop(const std::string& target, bool wait)
{
    const std::string opener = FindOnPath("xdg-open");
    if (opener.empty())
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener reads nothing from us and keeps none of our descriptors.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, opener.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    if (wait)
        return WaitForChild(pid) == 0;
    // Reaped in the background, so no zombie is left behind.
    std::thread([pid] { WaitForChild(pid); }).detach();
    return true;
}

} // namespace

bool Open(const std::string& target, bool wait)
{
    if (CurrentBackend() == BackendKind::Scripted) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.push_back({target, wait});
        if (g_answers.empty())
            return true;
        const bool answer = g_answers.front();
        g_answers.pop_front();
        return answer;
    }
    return OpenWithDesktop(target, wait);
}

std::vector<Call> RecordedCalls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void ClearRecordedCalls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    g_answers.clear();
}

void QueueAnswer(bool success)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.push_back(success);
}

} // namespace kvos::shell
