#include "Foundation/MTUtilsMutex.h"

#include "Foundation/LogHook.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace MTUtils {

uint64_t CurrentThreadKey()
{
    static thread_local uint64_t key = static_cast<uint64_t>(syscall(SYS_gettid));
    return key;
}

Mutex::Mutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section_, &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex()
{
    if (lockCount_ != 0) {
        KVLogHook::Write(KVLogHook::kError, "Destroying still held mutex");
        if (owner_ == CurrentThreadKey()) {
            while (lockCount_ > 0) {
                --lockCount_;
                pthread_mutex_unlock(&section_);
            }
        } else {
            // Held by another thread: destroying the section under it would
            // break that thread's unlock, so the section is left as it is.
            return;
        }
    }
    pthread_mutex_destroy(&section_);
}

void Mutex::Lock()
{
    pthread_mutex_lock(&section_);
    owner_ = CurrentThreadKey();
}

void Mutex::Unlock() { pthread_mutex_unlock(&section_); }

LockedSection::LockedSection(Mutex& mutex) : mutex_(mutex)
{
    mutex_.Lock();
    ++mutex_.lockCount_;
}

LockedSection::~LockedSection()
{
    --mutex_.lockCount_;
    mutex_.Unlock();
}

UnlockedSection::UnlockedSection(Mutex& mutex) : mutex_(mutex)
{
    --mutex_.lockCount_;
    mutex_.Unlock();
}

UnlockedSection::~UnlockedSection()
{
    mutex_.Lock();
    ++mutex_.lockCount_;
}

} // namespace MTUtils
