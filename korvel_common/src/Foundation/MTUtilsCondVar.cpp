#include "Foundation/MTUtilsCondVar.h"

#include "Foundation/MTUtilsMutex.h"

#include <cerrno>
#include <ctime>

namespace MTUtils {

CondVar::CondVar()
{
    // Timed waits measure on the monotonic clock: a change of the wall clock
    // neither stretches nor cuts them.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
}

CondVar::~CondVar() { pthread_cond_destroy(&cond_); }

bool CondVar::Wait(Mutex& mutex, int timeoutMs)
{
    const int32_t count = mutex.lockCount_;
    mutex.lockCount_ = 0;

    int rc;
    if (timeoutMs < 0) {
        rc = pthread_cond_wait(&cond_, &mutex.section_);
    } else {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        rc = pthread_cond_timedwait(&cond_, &mutex.section_, &deadline);
    }

    mutex.lockCount_ = count;
    mutex.owner_ = CurrentThreadKey();
    return rc == 0;
}

void CondVar::Notify() { pthread_cond_signal(&cond_); }

void CondVar::Broadcast() { pthread_cond_broadcast(&cond_); }

} // namespace MTUtils
