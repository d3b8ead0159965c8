#pragma once

#include <atomic>
#include <chrono>

// A busy wait for what is expected within microseconds, for the stand-ins'
// own loops (a thread woken from sleep costs far more than such a wait).
namespace kvos {

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Asks `ready` until it answers true or `micros` microseconds have passed;
// answers its last answer.
template <class Ready>
bool SpinUntil(Ready&& ready, int micros)
{
    if (ready())
        return true;
    if (micros <= 0)
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            CpuRelax();
            if (ready())
                return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

} // namespace kvos

namespace kvos {

// Whether a busy wait pays where it is tried again and again: after a wait
// it did not catch, the next ones are skipped (sleeping at once), twice as
// many after each further miss, up to 64; a caught one ends the skipping.
// So a wait that keeps lasting longer than its bound costs almost no CPU.
// Shared by threads without a lock: a race only misjudges one wait.
class SpinBudget
{
public:
    // Runs `watch` (a bounded busy wait answering whether it caught what it
    // waited for) when watching pays; false when skipped.
    template <class Watch>
    bool Try(Watch&& watch)
    {
        if (!ShouldSpin())
            return false;
        const bool caught = watch();
        if (caught)
            Caught();
        else
            Missed();
        return caught;
    }

private:
    bool ShouldSpin()
    {
        const int skip = skip_.load(std::memory_order_relaxed);
        if (skip <= 0)
            return true;
        skip_.store(skip - 1, std::memory_order_relaxed);
        return false;
    }
    void Caught() { penalty_.store(0, std::memory_order_relaxed); }
    void Missed()
    {
        const int last = penalty_.load(std::memory_order_relaxed);
        const int next = last == 0 ? 1 : (last >= 32 ? 64 : last * 2);
        penalty_.store(next, std::memory_order_relaxed);
        skip_.store(next, std::memory_order_relaxed);
    }
    std::atomic<int> skip_{0};
    std::atomic<int> penalty_{0};
};

} // namespace kvos
