#include "Utils/posix/ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kvposix {

int ChildProcess::Start(const std::vector<std::string>& argv, ChildProcess*& child)
{
    if (argv.empty() || argv[0].empty())
        return ENOENT;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with default signal handling and an empty mask, not
    // with whatever this process has set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const bool searched = argv[0].find('/') == std::string::npos;
    const int rc = searched ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ)
                            : posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return rc;
    child = new ChildProcess(pid);
    return 0;
}

ChildProcess::~ChildProcess()
{
    // Reap the child once it has ended, so it leaves no zombie; a child that
    // still runs is not ours to wait for any longer.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_)
        Reap(false);
}

bool ChildProcess::Reap(bool block)
{
    if (ended_)
        return true;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
        if (r == pid_)
            break;
        if (r == 0)
            return false;
        if (errno == EINTR)
            continue;
        // Reaped elsewhere (or not our child): it has ended, how is unknown.
        ended_ = true;
        exitCode_ = 0;
        return true;
    }
    ended_ = true;
    if (WIFEXITED(status))
        exitCode_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exitCode_ = 128 + WTERMSIG(status);
    else
        exitCode_ = 0;
    return true;
}

bool ChildProcess::IsRunning()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !Reap(false);
}

bool ChildProcess::WaitFor(int timeoutMs)
{
    if (timeoutMs < 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        return Reap(true);
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (Reap(false))
                return true;
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
        if (elapsed >= timeoutMs)
            return false;
        const long long step = timeoutMs - elapsed < 10 ? timeoutMs - elapsed : 10;
        timespec pause{0, static_cast<long>(step) * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

void ChildProcess::Stop(int exitCode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Reap(false))
        return;
    kill(pid_, SIGKILL);
    Reap(true);
    exitCode_ = exitCode;
}

int ChildProcess::ExitCode()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Reap(false) ? exitCode_ : -1;
}

} // namespace kvposix
