#include "Foundation/LogHook.h"
#include "Foundation/MTUtils.h"

#include "support/LogCapture.h"

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvtest::LogCapture;

// A gate that test threads wait at until the test opens it.
struct Gate
{
    MTUtils::Mutex mutex;
    MTUtils::CondVar cond;
    bool open = false;
    bool reached = false;

    void WaitOpen()
    {
        MTUtils::LockedSection lock(mutex);
        reached = true;
        cond.Broadcast();
        while (!open)
            cond.Wait(mutex, -1);
    }
    void WaitReached()
    {
        MTUtils::LockedSection lock(mutex);
        while (!reached)
            cond.Wait(mutex, -1);
    }
    void Open()
    {
        MTUtils::LockedSection lock(mutex);
        open = true;
        cond.Broadcast();
    }
};

class JoinBound
{
public:
    explicit JoinBound(int ms) : previous_(MTUtils::Thread::GetJoinTimeoutMs())
    {
        MTUtils::Thread::SetJoinTimeoutMs(ms);
    }
    ~JoinBound() { MTUtils::Thread::SetJoinTimeoutMs(previous_); }

private:
    int previous_;
};

TEST(ThreadsMutex, NestedGuardsCountHoldsAndReleaseAll)
{
    MTUtils::Mutex mutex;
    EXPECT_EQ(mutex.GetLockCount(), 0);
    {
        MTUtils::LockedSection outer(mutex);
        MTUtils::LockedSection inner(mutex);
        EXPECT_EQ(mutex.GetLockCount(), 2);
        EXPECT_EQ(mutex.GetOwner(), MTUtils::CurrentThreadKey());
    }
    EXPECT_EQ(mutex.GetLockCount(), 0);

    // Free again: another thread takes it at once.
    std::atomic<bool> taken{false};
    struct Shared
    {
        MTUtils::Mutex* mutex;
        std::atomic<bool>* taken;
    } shared{&mutex, &taken};
    MTUtils::Thread other(
        [](void* raw) {
            auto* s = static_cast<Shared*>(raw);
            MTUtils::LockedSection lock(*s->mutex);
            *s->taken = true;
        },
        &shared, true);
    other.Join();
    EXPECT_TRUE(taken);
}

TEST(ThreadsMutex, UnlockedSectionLetsAnotherThreadIn)
{
    struct Shared
    {
        MTUtils::Mutex mutex;
        int value = 0;
    } shared;

    MTUtils::LockedSection lock(shared.mutex);
    {
        MTUtils::UnlockedSection unlocked(shared.mutex);
        EXPECT_EQ(shared.mutex.GetLockCount(), 0);
        MTUtils::Thread other(
            [](void* raw) {
                auto* s = static_cast<Shared*>(raw);
                MTUtils::LockedSection inner(s->mutex);
                s->value = 1;
            },
            &shared, true);
        other.Join(); // would never return if the mutex were still held
    }
    EXPECT_EQ(shared.value, 1);
    EXPECT_EQ(shared.mutex.GetLockCount(), 1);
    EXPECT_EQ(shared.mutex.GetOwner(), MTUtils::CurrentThreadKey());
}

TEST(ThreadsMutex, CountsStayExactUnderContention)
{
    struct Shared
    {
        MTUtils::Mutex mutex;
        long counter = 0;
    } shared;
    auto body = [](void* raw) {
        auto* s = static_cast<Shared*>(raw);
        for (int i = 0; i < 2000; ++i) {
            MTUtils::LockedSection lock(s->mutex);
            MTUtils::LockedSection again(s->mutex);
            ++s->counter;
        }
    };
    {
        std::vector<std::unique_ptr<MTUtils::Thread>> threads;
        for (int i = 0; i < 8; ++i)
            threads.push_back(std::make_unique<MTUtils::Thread>(body, &shared, true));
    }
    EXPECT_EQ(shared.counter, 8 * 2000);
    EXPECT_EQ(shared.mutex.GetLockCount(), 0);
}

TEST(ThreadsMutex, DestroyingAHeldMutexIsLoggedNotFatal)
{
    LogCapture log;
    {
        auto* mutex = new MTUtils::Mutex;
        auto* guard = new MTUtils::LockedSection(*mutex);
        (void)guard; // deliberately never released
        delete mutex;
        ::operator delete(static_cast<void*>(guard));
    }
    EXPECT_TRUE(log.Contains("Destroying still held mutex"));
}

TEST(ThreadsCondVar, TimedWaitWithoutSignalReturnsFalseWithCountRestored)
{
    MTUtils::Mutex mutex;
    MTUtils::CondVar cond;
    MTUtils::LockedSection lock(mutex);
    EXPECT_FALSE(cond.Wait(mutex, 0));
    EXPECT_EQ(mutex.GetLockCount(), 1);
    EXPECT_FALSE(cond.Wait(mutex, 20));
    EXPECT_EQ(mutex.GetLockCount(), 1);
    EXPECT_EQ(mutex.GetOwner(), MTUtils::CurrentThreadKey());
}

TEST(ThreadsCondVar, UnboundedWaitSleepsUntilNotified)
{
    struct Shared
    {
        MTUtils::Mutex mutex;
        MTUtils::CondVar cond;
        bool ready = false;
    } shared;

    MTUtils::LockedSection lock(shared.mutex);
    MTUtils::Thread notifier(
        [](void* raw) {
            auto* s = static_cast<Shared*>(raw);
            MTUtils::LockedSection inner(s->mutex);
            s->ready = true;
            s->cond.Notify();
        },
        &shared, true);
    int wakeUps = 0;
    while (!shared.ready) {
        EXPECT_TRUE(shared.cond.Wait(shared.mutex, -1));
        ++wakeUps;
    }
    EXPECT_GE(wakeUps, 1);
    EXPECT_EQ(shared.mutex.GetLockCount(), 1);
    MTUtils::UnlockedSection unlocked(shared.mutex);
    notifier.Join();
}

TEST(ThreadsCondVar, BroadcastWakesEveryWaiter)
{
    struct Shared
    {
        MTUtils::Mutex mutex;
        MTUtils::CondVar cond;
        bool go = false;
        int waiting = 0;
        int done = 0;
    } shared;
    auto body = [](void* raw) {
        auto* s = static_cast<Shared*>(raw);
        MTUtils::LockedSection lock(s->mutex);
        ++s->waiting;
        s->cond.Broadcast();
        while (!s->go)
            s->cond.Wait(s->mutex, -1);
        ++s->done;
    };
    std::vector<std::unique_ptr<MTUtils::Thread>> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(std::make_unique<MTUtils::Thread>(body, &shared, true));
    {
        MTUtils::LockedSection lock(shared.mutex);
        while (shared.waiting < 4)
            shared.cond.Wait(shared.mutex, -1);
        shared.go = true;
        shared.cond.Broadcast();
    }
    threads.clear();
    EXPECT_EQ(shared.done, 4);
}

TEST(ThreadsThread, SuspendedThreadRunsOnlyAfterResume)
{
    std::atomic<int> runs{0};
    MTUtils::Thread thread([](void* raw) { ++*static_cast<std::atomic<int>*>(raw); }, &runs, false);
    EXPECT_FALSE(thread.IsRunning());
    thread.Join(); // nothing to wait for
    thread.Kill(); // never started: nothing
    EXPECT_EQ(runs, 0);
    thread.Resume();
    thread.Resume(); // the second does nothing
    thread.Join();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadsThread, NeverStartedThreadIsReleasedWithoutRunning)
{
    std::atomic<int> runs{0};
    {
        MTUtils::Thread thread([](void* raw) { ++*static_cast<std::atomic<int>*>(raw); }, &runs, false);
    }
    EXPECT_EQ(runs, 0);
}

TEST(ThreadsThread, IsRunningWhileTheBodyRuns)
{
    Gate gate;
    MTUtils::Thread thread([](void* raw) { static_cast<Gate*>(raw)->WaitOpen(); }, &gate, true);
    gate.WaitReached();
    EXPECT_TRUE(thread.IsRunning());
    gate.Open();
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
}

// The body outlives its Thread object; the data it uses lives on the heap
// until the body has finished.
TEST(ThreadsThread, ThreadThatOutlivesTheJoinBoundIsLeftRunningNotKilled)
{
    LogCapture log;
    JoinBound bound(30);
    struct Shared
    {
        Gate gate;
        MTUtils::Mutex mutex;
        MTUtils::CondVar cond;
        bool finished = false;
    };
    auto* shared = new Shared;
    {
        MTUtils::Thread thread(
            [](void* raw) {
                auto* s = static_cast<Shared*>(raw);
                s->gate.WaitOpen();
                MTUtils::LockedSection lock(s->mutex);
                s->finished = true;
                s->cond.Broadcast();
            },
            shared, true);
        shared->gate.WaitReached();
        thread.Kill(); // refused: logged, the thread goes on
        EXPECT_TRUE(thread.IsRunning());
    } // the destructor waits for the bound, then leaves the thread be
    EXPECT_TRUE(log.Contains("did not end within 30 ms"));
    EXPECT_TRUE(log.Contains("not killed"));

    shared->gate.Open();
    {
        MTUtils::LockedSection lock(shared->mutex);
        while (!shared->finished)
            shared->cond.Wait(shared->mutex, -1);
    }
    // Taking the lock once more waits for the detached thread to leave it.
    {
        MTUtils::LockedSection lock(shared->mutex);
    }
    delete shared;
}

TEST(ThreadsThread, ExceptionLeavingTheBodyEndsOnlyTheThread)
{
    LogCapture log;
    for (int kind = 0; kind < 3; ++kind) {
        MTUtils::Thread thread(
            [](void* raw) {
                switch (*static_cast<int*>(raw)) {
                case 0: throw std::runtime_error("body failed");
                case 1: throw 42;
                default: throw std::string("text");
                }
            },
            &kind, true);
        thread.Join();
        EXPECT_FALSE(thread.IsRunning());
    }
    EXPECT_TRUE(log.Contains("body failed"));
    EXPECT_TRUE(log.Contains("unknown type"));
}

TEST(ThreadsThread, ThreadMayDestroyItsOwnObject)
{
    struct Shared
    {
        MTUtils::Thread* self = nullptr;
        Gate gate;
        Gate done;
        std::atomic<bool> deleted{false};
    };
    Shared shared;
    shared.self = new MTUtils::Thread(
        [](void* raw) {
            auto* s = static_cast<Shared*>(raw);
            s->gate.WaitOpen();
            delete s->self; // its own join must not wait for itself
            s->deleted = true;
            s->done.Open();
        },
        &shared, true);
    shared.gate.Open();
    {
        MTUtils::LockedSection lock(shared.done.mutex);
        while (!shared.done.open)
            EXPECT_TRUE(shared.done.cond.Wait(shared.done.mutex, 60000)) << "the delete never returned";
    }
    EXPECT_TRUE(shared.deleted);
}

// A thread started by Resume that ends at once and deletes its own object:
// Resume must not touch the object once the thread may run (a use after
// free under the address sanitizer otherwise). Resume runs on a thread of
// the lowest priority that shares one processor with the new thread, so the
// new thread runs to its end the moment Resume lets it go.
TEST(ThreadsThread, ResumedThreadThatDeletesItselfAtOnce)
{
    cpu_set_t previous;
    ASSERT_EQ(sched_getaffinity(0, sizeof previous, &previous), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &previous)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0); // new threads inherit it

    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        MTUtils::Thread* pending = nullptr; // for the resumer
        bool resumed = false;
        bool quit = false;
        std::atomic<MTUtils::Thread*> self{nullptr};
        std::atomic<int> ended{0};
    };
    Shared shared;
    std::thread resumer([&] {
        sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        std::unique_lock<std::mutex> lock(shared.mutex);
        for (;;) {
            shared.changed.wait(lock, [&] { return shared.pending || shared.quit; });
            if (!shared.pending)
                return;
            MTUtils::Thread* thread = shared.pending;
            shared.pending = nullptr;
            lock.unlock();
            thread->Resume();
            lock.lock();
            shared.resumed = true;
            shared.changed.notify_all();
        }
    });

    constexpr int kThreads = 32;
    for (int i = 0; i < kThreads; ++i) {
        auto* thread = new MTUtils::Thread(
            [](void* raw) {
                auto* s = static_cast<Shared*>(raw);
                delete s->self.exchange(nullptr);
                std::lock_guard<std::mutex> lock(s->mutex);
                ++s->ended;
                s->changed.notify_all();
            },
            &shared, false);
        shared.self = thread;
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.pending = thread;
        shared.resumed = false;
        shared.changed.notify_all();
        shared.changed.wait(lock, [&] { return shared.resumed && shared.ended == i + 1; });
    }
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.quit = true;
        shared.changed.notify_all();
    }
    resumer.join();
    sched_setaffinity(0, sizeof previous, &previous);
    EXPECT_EQ(shared.ended, kThreads);
}

class Counter : public MTUtils::RunnableThread
{
public:
    explicit Counter(int limit) : limit_(limit) { Resume(); }
    ~Counter() { Join(); }
    void Run() override
    {
        for (int i = 0; i < limit_; ++i)
            sum_ += i;
    }
    long sum() const { return sum_; }

private:
    int limit_;
    long sum_ = 0;
};

TEST(ThreadsRunnable, RunIsTheBodyAndStartsAfterConstruction)
{
    Counter counter(100);
    counter.Join();
    EXPECT_EQ(counter.sum(), 4950);
}

class StoppableLoop : public MTUtils::RunnableThread
{
public:
    explicit StoppableLoop(std::atomic<int>& ended) : ended_(ended) { Resume(); }
    ~StoppableLoop()
    {
        {
            MTUtils::LockedSection lock(mutex_);
            stop_ = true;
            cond_.Broadcast();
        }
        Join();
        // Run has returned before the members go: it cannot see them gone.
        EXPECT_FALSE(IsRunning());
        EXPECT_EQ(endedRuns_, 1);
    }
    void Run() override
    {
        MTUtils::LockedSection lock(mutex_);
        while (!stop_) {
            ++rounds_;
            cond_.Wait(mutex_, -1);
        }
        ++endedRuns_;
        ++ended_;
    }

private:
    std::atomic<int>& ended_;
    MTUtils::Mutex mutex_;
    MTUtils::CondVar cond_;
    bool stop_ = false;
    int rounds_ = 0;
    int endedRuns_ = 0;
};

TEST(ThreadsRunnable, SubclassStopsItsLoopBeforeItsMembersGo)
{
    std::atomic<int> ended{0};
    for (int i = 0; i < 20; ++i) {
        StoppableLoop loop(ended);
        EXPECT_EQ(ended, i) << "Run ended before it was told to stop";
    }
    EXPECT_EQ(ended, 20);
}

} // namespace
