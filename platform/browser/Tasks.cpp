/*
 * Runs posted tasks on named threads, one at a time per Runner. Post puts a task in the ready
 * queue or, with a delay, in a map ordered by due time; Run moves due tasks over and executes them
 * until Quit. Handles and the CefPostTask functions find a Runner and post to it, getting false
 * once it is gone or stopped. All runners share one clock, which tests can switch to manual and
 * advance by hand.
 */
#include "browser/Internal.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

namespace cefstand {
namespace detail {
namespace {

std::atomic<bool> manualClock{false};
std::atomic<int64_t> manualNow{0};

std::mutex& RunnersMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
// Access needs RunnersMutex. The set holds plain pointers, which the Runner constructor adds and
// the destructor removes.
std::set<Runner*>& AllRunners()
{
    static auto* s = new std::set<Runner*>;
    return *s;
}

std::mutex& NamedMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
// Returns a reference into the table, so NamedMutex must be held for as long as it is used. The
// mask keeps the index within the four slots.
std::shared_ptr<Runner>& Named(CefThreadId id)
{
    static auto* runners = new std::shared_ptr<Runner>[4];
    return runners[static_cast<int>(id) & 3];
}

thread_local std::string currentName = "other";

int64_t RealNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void ApplyThreadName(const std::string& name)
{
    currentName = name;
    // Linux limits a thread name to 15 characters plus the terminator and refuses longer ones, so
    // it is cut here; currentName keeps the full name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

Runner::Runner(std::string name) : name_(std::move(name))
{
    std::lock_guard<std::mutex> lock(RunnersMutex());
    AllRunners().insert(this);
}

// Leaves the set first, so AdvanceClock cannot wake a runner that is being destroyed. It does not
// ask the loop to quit; a running thread must have been stopped before, or the join would wait for
// it.
Runner::~Runner()
{
    {
        std::lock_guard<std::mutex> lock(RunnersMutex());
        AllRunners().erase(this);
    }
    if (thread_.joinable()) {
        // A thread cannot join itself, so when the last reference is dropped on the runner's own
        // thread it is detached.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

// False means a null task or a runner that no longer accepts any. Quit alone does not stop
// acceptance; StopAndJoin and DropPending do.
bool Runner::Post(CefRefPtr<CefTask> task, int64_t delayMs)
{
    if (!task)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!accepting_)
        return false;
    if (delayMs <= 0)
        ready_.push_back(std::move(task));
    else
        delayed_.emplace(std::make_pair(ClockNow() + delayMs, sequence_++), std::move(task));
    wake_.notify_all();
    return true;
}

void Runner::Run()
{
    // Must come before the lock below, since it takes the same mutex, which is not recursive.
    BindToCurrentThread();
    std::unique_lock<std::mutex> lock(mutex_);
    // A quit that came before the loop started holds: a thread stopped at
    // once must not wait for ever.
    while (!quit_) {
        const int64_t now = ClockNow();
        // Due tasks join the end of the ready queue, behind those already waiting. This is
        // repeated after each task, as time may have passed while it ran.
        while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
            ready_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
        if (!ready_.empty()) {
            CefRefPtr<CefTask> task = std::move(ready_.front());
            ready_.pop_front();
            // The task runs unlocked so that it can post to this runner or quit it.
            lock.unlock();
            task->Execute();
            task = nullptr; // released outside the lock
            lock.lock();
            continue;
        }
        // Under the manual clock real time makes nothing due, so the loop sleeps until
        // AdvanceClock, Post or Quit wakes it. Otherwise it sleeps until the earliest task: due at
        // 1050 with now at 1020, it waits 30 ms. An early wake-up does no harm, as the loop checks
        // everything again.
        if (manualClock || delayed_.empty())
            wake_.wait(lock);
        else
            wake_.wait_for(lock, std::chrono::milliseconds(delayed_.begin()->first.first - now));
    }
}

void Runner::Quit()
{
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    wake_.notify_all();
}

void Runner::StartThread()
{
    // The new thread blocks on this mutex in Run until owner_ is set, so IsCurrent is right from
    // the moment StartThread returns.
    std::lock_guard<std::mutex> lock(mutex_);
    thread_ = std::thread([self = this] {
        ApplyThreadName(self->name_);
        self->Run();
    });
    owner_ = thread_.get_id();
}

// Waits for the running task, then drops what is still queued without executing it. A second call
// finds no thread to join, which is why OwnThread may call it from both Stop and its destructor.
void Runner::StopAndJoin()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        accepting_ = false;
        quit_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    DropPending();
}

void Runner::DropPending()
{
    // Declared outside the locked block, so the tasks are destroyed after the mutex is released.
    std::deque<CefRefPtr<CefTask>> ready;
    std::multimap<std::pair<int64_t, uint64_t>, CefRefPtr<CefTask>> delayed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        accepting_ = false;
        ready.swap(ready_);
        delayed.swap(delayed_);
    }
    // Released here: a task's destructor may post, which is refused now.
}

bool Runner::IsCurrent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_ == std::this_thread::get_id();
}

void Runner::BindToCurrentThread()
{
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = std::this_thread::get_id();
}

void Runner::Wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
}

// Returns a shared reference, so the runner stays alive for the caller even if SetRunner replaces
// it meanwhile. Null when none is set.
std::shared_ptr<Runner> RunnerFor(CefThreadId thread)
{
    std::lock_guard<std::mutex> lock(NamedMutex());
    return Named(thread);
}

void SetRunner(CefThreadId thread, std::shared_ptr<Runner> runner)
{
    std::lock_guard<std::mutex> lock(NamedMutex());
    Named(thread) = std::move(runner);
}

} // namespace detail

void UseManualClock(bool manual)
{
    // The manual clock starts from the real time, so due times already queued keep their meaning.
    // Switching it on a second time does not reset it.
    if (manual && !detail::manualClock)
        detail::manualNow = detail::RealNow();
    detail::manualClock = manual;
    // Moves no time but wakes the runners, which must choose their kind of wait again for the new
    // clock.
    AdvanceClock(0);
}

void AdvanceClock(int64_t milliseconds)
{
    detail::manualNow += milliseconds;
    // Locks are taken in the order RunnersMutex, then each runner's own mutex in Wake. Code
    // holding a runner's mutex must not ask for RunnersMutex.
    std::lock_guard<std::mutex> lock(detail::RunnersMutex());
    for (detail::Runner* r : detail::AllRunners())
        r->Wake();
}

int64_t ClockNow() { return detail::manualClock ? detail::manualNow.load() : detail::RealNow(); }

std::string CurrentThreadName() { return detail::currentName; }

} // namespace cefstand

using cefstand::detail::Runner;

namespace {

// Holds the runner weakly, so a handle kept too long does not keep it alive; posting then returns
// false.
class RunnerHandle : public CefTaskRunner
{
public:
    explicit RunnerHandle(std::weak_ptr<Runner> runner) : runner_(std::move(runner)) {}
    bool PostTask(CefRefPtr<CefTask> task) override { return PostDelayedTask(std::move(task), 0); }
    bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delayMs) override
    {
        auto r = runner_.lock();
        return r && r->Post(std::move(task), delayMs);
    }
    bool BelongsToCurrentThread() override
    {
        auto r = runner_.lock();
        return r && r->IsCurrent();
    }

private:
    std::weak_ptr<Runner> runner_;
    IMPLEMENT_REFCOUNTING(RunnerHandle);
};

class ClosureTask : public CefTask
{
public:
    explicit ClosureTask(std::function<void()> work) : work_(std::move(work)) {}
    void Execute() override
    {
        // Calling an empty std::function would throw, so an empty closure does nothing.
        if (work_)
            work_();
    }

private:
    std::function<void()> work_;
    IMPLEMENT_REFCOUNTING(ClosureTask);
};

class OwnThread : public CefThread
{
public:
    explicit OwnThread(const std::string& name) : runner_(std::make_shared<Runner>(name)) { runner_->StartThread(); }
    ~OwnThread() override { runner_->StopAndJoin(); }
    CefRefPtr<CefTaskRunner> GetTaskRunner() override { return new RunnerHandle(runner_); }
    void Stop() override
    {
        runner_->StopAndJoin();
        // Set after the join, so IsRunning stays true while Stop is still waiting for the last
        // task.
        stopped_ = true;
    }
    bool IsRunning() override { return !stopped_; }

private:
    std::shared_ptr<Runner> runner_;
    std::atomic<bool> stopped_{false};
    IMPLEMENT_REFCOUNTING(OwnThread);
};

} // namespace

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId thread)
{
    auto r = cefstand::detail::RunnerFor(thread);
    if (!r)
        return nullptr;
    return new RunnerHandle(r);
}

bool CefCurrentlyOn(CefThreadId thread)
{
    auto r = cefstand::detail::RunnerFor(thread);
    return r && r->IsCurrent();
}

bool CefPostTask(CefThreadId thread, CefRefPtr<CefTask> task) { return CefPostDelayedTask(thread, std::move(task), 0); }

bool CefPostDelayedTask(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs)
{
    auto r = cefstand::detail::RunnerFor(thread);
    return r && r->Post(std::move(task), delayMs);
}

CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> work) { return new ClosureTask(std::move(work)); }

CefRefPtr<CefThread> CefThread::CreateThread(const CefString& displayName)
{
    return new OwnThread(displayName.ToString());
}
