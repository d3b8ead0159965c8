#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <pthread.h>

namespace MTUtils {

// An operating-system thread that runs a function with an argument, under
// the crash filter when the host supports crash handling. An exception that
// leaves the function is logged and ends the thread, never the process.
class KORVEL_API Thread : public KVAllocated
{
public:
    using Function = void (*)(void*);

    // Runs at once when start is true, else waits for Resume. Throws
    // KVException (system error number, "Thread initialization failed").
    Thread(Function function, void* argument, bool start);
    // Waits for the thread like Join, then releases it; a thread never
    // started is released without running its function.
    ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Lets a thread created suspended run; nothing otherwise.
    void Resume();
    // Waits for the thread to end, at most the join bound. A thread that
    // has not ended by then is logged and left to run on its own (detached):
    // threads are never killed. Nothing for the calling thread itself or a
    // thread never started.
    void Join();
    // Threads are never killed: logs the request and leaves the thread.
    void Kill();
    bool IsRunning() const;

    // The bound of Join and of the destructor's wait, in milliseconds
    // (300000 unless changed; tests shorten it).
    static void SetJoinTimeoutMs(int milliseconds);
    static int GetJoinTimeoutMs();

private:
    struct State;
    static void* StartRoutine(void* state);

    State* state_ = nullptr;
    pthread_t handle_{};
    bool started_ = false;
    bool released_ = false; // joined or detached
};

// A thread whose body is the virtual Run. The constructor leaves it
// suspended: a subclass finishes its own members and then calls Resume, and
// its destructor stops its loop and calls Join before its members go.
class KORVEL_API RunnableThread : public Thread
{
public:
    RunnableThread();
    virtual void Run() = 0;

protected:
    ~RunnableThread();

private:
    static void Procedure(void* self);
};

} // namespace MTUtils
