#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <pthread.h>

namespace MTUtils {

class Mutex;

// A condition variable used with Mutex. Callers loop on their own condition
// around Wait: a wake-up tells only that something may have changed.
class KORVEL_API CondVar : public KVAllocated
{
public:
    CondVar();
    ~CondVar();

    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    // The caller holds mutex exactly once. Sleeps with the mutex released,
    // without limit for a negative timeout, else at most timeoutMs
    // milliseconds. Returns with the mutex held again and its count restored:
    // true when woken, false when the time ran out or the wait failed.
    bool Wait(Mutex& mutex, int timeoutMs);
    void Notify();
    void Broadcast();

private:
    pthread_cond_t cond_;
};

} // namespace MTUtils
