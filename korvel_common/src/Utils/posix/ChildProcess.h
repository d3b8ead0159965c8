#pragma once

#include "Foundation/Allocator.h"

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

// A program started by the framework and the record of how it ended. The exit
// code is kept here once the child has been reaped, so every later question
// gets the same answer.
namespace kvposix {

class ChildProcess : public KVAllocated
{
public:
    // Starts argv[0] (searched on PATH when it holds no "/") with the given
    // arguments, the caller's environment and folder, and no descriptor but
    // the standard three. Returns 0 or the errno of the failure.
    static int Start(const std::vector<std::string>& argv, ChildProcess*& child);

    ~ChildProcess();

    pid_t Id() const { return pid_; }
    // Not ended yet (reaps the child when it has).
    bool IsRunning();
    // Waits at most timeoutMs (negative: no limit); true when it has ended.
    bool WaitFor(int timeoutMs);
    // Ends a running child at once (SIGKILL) and records exitCode for it.
    void Stop(int exitCode);
    // The recorded exit code: the program's own, 128 + the signal for one
    // ended by a signal, or the code given to Stop; -1 while it runs.
    int ExitCode();

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    bool Reap(bool block); // under mutex_

    std::mutex mutex_;
    pid_t pid_;
    bool ended_ = false;
    int exitCode_ = -1;
};

} // namespace kvposix
