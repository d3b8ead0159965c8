#pragma once

#include "os/Backend.h"

#include <string>

// A system-wide named mutex: an exclusive flock on the file
// <product root>/locks/<name>.lock. Every object opens its own descriptor,
// so two objects of one name exclude each other within one process too.
// The lock is released when the object is unlocked or destroyed, and by the
// system when the process ends, however it ends.
namespace kvos {

class KVOS_API NamedMutex
{
public:
    // Opens (creating when missing) the lock file of the name. Characters
    // other than letters, digits, "-", "_" and "." become "_", so a name can
    // never reach outside the locks folder. IsOpen tells whether it worked.
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Waits without limit; false when the file could not be opened.
    bool Lock();
    // Waits at most timeoutMs (0 = only tries); false when not taken.
    bool Lock(int timeoutMs);
    bool TryLock() { return Lock(0); }
    void Unlock();
    bool IsLocked() const { return locked_; }

    const std::string& GetPath() const { return path_; }

private:
    int fd_ = -1;
    bool locked_ = false;
    std::string path_;
};

// The lock file path of a name (the folder need not exist yet).
KVOS_API std::string NamedMutexPath(const std::string& name);

// Holds a named mutex for a scope.
class KVOS_API NamedMutexLock
{
public:
    explicit NamedMutexLock(NamedMutex& mutex) : mutex_(mutex), held_(mutex.Lock()) {}
    ~NamedMutexLock()
    {
        if (held_)
            mutex_.Unlock();
    }
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;
    bool IsHeld() const { return held_; }

private:
    NamedMutex& mutex_;
    bool held_;
};

} // namespace kvos
