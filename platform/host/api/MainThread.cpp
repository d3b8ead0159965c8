// The host's main thread: the calls refused off it, its queue of posted
// tasks and the main window.
#include "host/api/HostState.h"

#include "os/MessageWindows.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kvhost {
namespace detail {

// If no thread has been bound yet, the first caller becomes the main thread, so call
// BindMainThread before other threads can get here.
bool MainThreadCall(const char* function)
{
    State& s = HostState();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.mainThread)
        s.mainThread = std::this_thread::get_id();
    if (*s.mainThread == std::this_thread::get_id())
        return true;
    s.violations.push_back(function);
    // Released before printing, so slow output does not hold up other threads that need the lock.
    hold.unlock();
    std::fprintf(stderr, "korvel-host: %s called outside the main thread; refused\n", function);
    return false;
}

} // namespace detail

using namespace detail;

namespace control {

void BindMainThread()
{
    std::lock_guard<std::mutex> hold(HostState().lock);
    HostState().mainThread = std::this_thread::get_id();
}

bool IsMainThread()
{
    std::lock_guard<std::mutex> hold(HostState().lock);
    // Unlike MainThreadCall this never binds a thread: it is false everywhere until one is bound.
    return HostState().mainThread && *HostState().mainThread == std::this_thread::get_id();
}

std::vector<std::string> Violations()
{
    std::lock_guard<std::mutex> hold(HostState().lock);
    return HostState().violations;
}

void ClearViolations()
{
    std::lock_guard<std::mutex> hold(HostState().lock);
    HostState().violations.clear();
}

// ---------------------------------------------------------------------------
// The main thread's queue

namespace {

// Call with the state's lock held, or two threads could each create a pipe. If creation fails, the
// next call tries again.
void EnsureWakePipe()
{
    State& s = HostState();
    if (s.wakeRead >= 0)
        return;
    int fds[2];
    // Non-blocking at both ends: the draining read must stop at an empty pipe, and a post must not
    // wait on a full one.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        s.wakeRead = fds[0];
        s.wakeWrite = fds[1];
    }
}

} // namespace

void PostToMainThread(std::function<void()> task)
{
    State& s = HostState();
    std::lock_guard<std::mutex> hold(s.lock);
    EnsureWakePipe();
    s.posted.push_back(std::move(task));
    // Lets RunPending skip the lock when nothing is posted; the release pairs with its acquire
    // load.
    s.anyPosted.store(true, std::memory_order_release);
    if (s.wakeWrite >= 0) {
        char byte = 1;
        ssize_t ignored = write(s.wakeWrite, &byte, 1); // a full pipe already wakes the loop
        (void)ignored;
    }
}

int RunPending()
{
    if (!MainThreadCall("RunPending"))
        return 0;
    State& s = HostState();
    std::deque<std::function<void()>> tasks;
    if (s.anyPosted.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(s.lock);
        EnsureWakePipe();
        // Every byte in the pipe came with a task: with none posted it is empty.
        char buffer[256];
        // Draining the pipe, taking the tasks and clearing the flag happen under one lock, so a
        // post comes wholly before or wholly after and its wake-up is not lost.
        while (s.wakeRead >= 0 && read(s.wakeRead, buffer, sizeof(buffer)) > 0) {}
        // The tasks run after the lock is released. One that posts again does not deadlock; its
        // new task waits for the next run.
        tasks.swap(s.posted);
        s.anyPosted.store(false, std::memory_order_relaxed);
    }
    int ran = 0;
    for (auto& task : tasks) {
        Guarded(nullptr, "main-thread task", [&] {
            task();
            return NoError;
        });
        ++ran;
    }
    // The add-ons' message windows live on the main thread: one wake-up of
    // theirs is one message to dispatch.
    ran += kvos::msg::PumpMessages();
    return ran;
}

int RunPendingFor(int timeoutMs)
{
    if (!MainThreadCall("RunPendingFor"))
        return 0;
    // Waits on both wake-up sources. A timeout of 0 only looks, and a negative one waits without
    // limit; poll skips a negative descriptor.
    pollfd fds[2] = {{WakeDescriptor(), POLLIN, 0}, {kvos::msg::WakeDescriptor(), POLLIN, 0}};
    // The result does not matter: after a timeout or an interrupted wait, RunPending simply finds
    // less to do.
    int n = poll(fds, 2, timeoutMs);
    (void)n;
    return RunPending();
}

int MessageQueueDescriptor()
{
    if (!MainThreadCall("MessageQueueDescriptor"))
        return -1;
    return kvos::msg::WakeDescriptor();
}

namespace {
void*& MainWindowSlot()
{
    static void* window = nullptr;
    return window;
}
} // namespace

// Stores the bare pointer without a lock and without taking ownership.
void SetMainWindow(void* window) { MainWindowSlot() = window; }

void* MainWindow() { return MainWindowSlot(); }

// For an outside event loop to poll. Leave the reading to RunPending, which empties the pipe
// together with the queue.
int WakeDescriptor()
{
    std::lock_guard<std::mutex> hold(HostState().lock);
    EnsureWakePipe();
    return HostState().wakeRead;
}

} // namespace control

int32_t GetMainWindow(void*& window)
{
    KVH_MAIN_ONLY("GetMainWindow");
    window = control::MainWindow();
    // Until a window has been set, the caller gets a null pointer along with the error.
    return window ? NoError : APIERR_BADWINDOW;
}

} // namespace kvhost
