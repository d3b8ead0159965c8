#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <pthread.h>

#include <cstdint>

namespace MTUtils {

class CondVar;
class LockedSection;
class UnlockedSection;

// A recursive mutex that counts the holds of its guards. Locked and unlocked
// only through LockedSection, UnlockedSection and CondVar.
class KORVEL_API Mutex : public KVAllocated
{
public:
    Mutex();
    // Destroying a mutex that is still held is a programming error: it is
    // logged and the holds of the calling thread are released.
    ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Locks minus unlocks of all guards; 0 when free. Meaningful to the
    // thread that holds the mutex.
    int32_t GetLockCount() const { return lockCount_; }
    // The thread that locked last (not cleared on unlock).
    uint64_t GetOwner() const { return owner_; }

private:
    friend class CondVar;
    friend class LockedSection;
    friend class UnlockedSection;

    void Lock();
    void Unlock();

    pthread_mutex_t section_;
    uint64_t owner_ = 0;
    int32_t lockCount_ = 0;
};

// Holds the mutex for its scope; the holding thread may nest guards.
class KORVEL_API LockedSection
{
public:
    explicit LockedSection(Mutex& mutex);
    ~LockedSection();

    LockedSection(const LockedSection&) = delete;
    LockedSection& operator=(const LockedSection&) = delete;

private:
    Mutex& mutex_;
};

// Releases a mutex that the caller holds (once) for its scope and takes it
// again at the end of the scope.
class KORVEL_API UnlockedSection
{
public:
    explicit UnlockedSection(Mutex& mutex);
    ~UnlockedSection();

    UnlockedSection(const UnlockedSection&) = delete;
    UnlockedSection& operator=(const UnlockedSection&) = delete;

private:
    Mutex& mutex_;
};

// The id by which the mutexes record their owner.
KORVEL_API uint64_t CurrentThreadKey();

} // namespace MTUtils
