// A round trip to the host's main thread: SendMainThreadMessage through the
// add-on's queue and message window, against the least a hand-off can cost,
// a std::condition_variable ping-pong between the same two threads.
#include "BenchAddon.h"

#include "os/MessageWindows.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Measures a blocking message from one thread to another that owns the add-on and pumps its
// messages, alone and with competing senders, beside a bare condition-variable exchange. The
// handler returns the value plus one and the caller sends that back, so each request depends on
// the previous reply. The add-on lives on the pumping thread's stack and is published through an
// atomic pointer, so senders must finish before that thread is told to stop.
class QueueAddon : public BenchAddon
{
public:
    QueueAddon() : BenchAddon(true) {}
    using AddonBase::SendMainThreadMessage;

    int HandleCustomUserMessage(int, int value, void*) override { return value + 1; }
};

void BM_SendMainThreadMessage(benchmark::State& state)
{
    std::atomic<QueueAddon*> ready{nullptr};
    std::atomic<bool> stop{false};
    std::thread mainThread([&] {
        QueueAddon addon;
        addon.InitAddon(nullptr, "archicad", "Bench", nullptr, false);
        ready = &addon;
        while (!stop) {
            kvos::msg::Message m;
            // The wait is bounded so that the loop gets back to testing stop even when no message
            // arrives.
            if (kvos::msg::GetMessage(m, 10))
                kvos::msg::DispatchMessage(m);
        }
        addon.StopConcurrentServices();
    });
    while (!ready)
        std::this_thread::yield();
    QueueAddon* addon = ready;
    int value = 0;
    for (auto _ : state) {
        value = addon->SendMainThreadMessage(3, value, nullptr, false);
        benchmark::DoNotOptimize(value);
    }
    // Set after the last send has returned, because a send needs the pump running to get its
    // reply.
    stop = true;
    mainThread.join();
    kvos::msg::ResetMessageWindows();
}
// Much of the round trip happens on the other thread, which the measuring thread's CPU time would
// miss; hence wall time.
BENCHMARK(BM_SendMainThreadMessage)->UseRealTime();

// The same round trip while range(0) - 1 other threads keep sending too, as
// the web server's request threads do at that many connections. The time per
// iteration is one message of the measuring thread; "messages" counts every
// message the main thread ran, per second.
void BM_SendMainThreadMessageWhileOthersSend(benchmark::State& state)
{
    std::atomic<QueueAddon*> ready{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> handled{0};
    std::thread mainThread([&] {
        QueueAddon addon;
        addon.InitAddon(nullptr, "archicad", "Bench", nullptr, false);
        ready = &addon;
        while (!stop) {
            kvos::msg::Message m;
            if (kvos::msg::GetMessage(m, 10)) {
                kvos::msg::DispatchMessage(m);
                handled.fetch_add(1, std::memory_order_relaxed);
            }
        }
        addon.StopConcurrentServices();
    });
    while (!ready)
        std::this_thread::yield();
    QueueAddon* addon = ready;
    std::atomic<bool> othersStop{false};
    std::vector<std::thread> others;
    // Counting starts at 1 for the measuring thread itself: Arg(1) adds no sender, Arg(8) adds 7
    // and Arg(64) adds 63.
    for (int64_t i = 1; i < state.range(0); ++i)
        others.emplace_back([&] {
            int value = 0;
            while (!othersStop)
                value = addon->SendMainThreadMessage(3, value, nullptr, false);
        });
    // The others are already sending, so what was handled up to now is subtracted from the rate.
    const int64_t before = handled.load();
    int value = 0;
    for (auto _ : state) {
        value = addon->SendMainThreadMessage(3, value, nullptr, false);
        benchmark::DoNotOptimize(value);
    }
    state.counters["messages"] =
        benchmark::Counter(static_cast<double>(handled.load() - before), benchmark::Counter::kIsRate);
    // The senders are stopped and joined while the pump still runs; stopping the pump first could
    // leave one waiting for a reply.
    othersStop = true;
    for (std::thread& t : others)
        t.join();
    stop = true;
    mainThread.join();
    kvos::msg::ResetMessageWindows();
}
BENCHMARK(BM_SendMainThreadMessageWhileOthersSend)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

void BM_ConditionVariablePingPong(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable wake;
    bool request = false, answered = false, stop = false;
    int value = 0;
    std::thread other([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [&] { return request || stop; });
            if (stop)
                return;
            request = false;
            value += 1;
            answered = true;
            wake.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        request = true;
        // Cleared under the lock before waiting, or the previous round's answer would satisfy the
        // wait at once.
        answered = false;
        wake.notify_all();
        wake.wait(hold, [&] { return answered; });
        benchmark::DoNotOptimize(value);
    }
    {
        // Taking the lock keeps stop from changing between the other thread's test of it and its
        // going to sleep, which would lose the wake-up and hang the join.
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    wake.notify_all();
    other.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

} // namespace
