#include "Zip/ZipSaveFile.h"

#include "Foundation/KVException.h"
#include "Utils/posix/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

namespace zipformat {

namespace {

// "<archive>.<six letters or digits>.temp"
constexpr size_t kRandomLength = 6;
const char* const kTempSuffix = ".temp";
const char kTempAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string FolderOf(const std::string& path)
{
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

std::string BaseOf(const std::string& path)
{
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsTempOf(const std::string& base, const std::string& name)
{
    const size_t suffix = std::char_traits<char>::length(kTempSuffix);
    if (name.size() != base.size() + 1 + kRandomLength + suffix || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.' || name.compare(name.size() - suffix, suffix, kTempSuffix) != 0)
        return false;
    for (size_t i = base.size() + 1; i < base.size() + 1 + kRandomLength; ++i)
        if (std::char_traits<char>::find(kTempAlphabet, sizeof kTempAlphabet - 1, name[i]) == nullptr)
            return false;
    return true;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    for (;;) {
        const int fd = ::open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// The archives this process holds locked, and the thread holding each: a
// thread that waited for its own lock would wait forever.
std::mutex heldMutex;
std::map<std::pair<dev_t, ino_t>, std::thread::id> heldLocks;

bool SyncPath(const std::string& path, int flags)
{
    const int fd = OpenRetrying(path.c_str(), flags);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

enum class Locking
{
    Held,
    Failed,
    GivenUp
};

// Waits for the lock until the deadline: a saver that holds it and never
// lets go (stopped, hung) must not stop us for ever. The wait itself blocks
// in the kernel on a thread of its own, so a waiter is woken as soon as the
// lock is free and a saver that saves again and again cannot starve it.
// GivenUp once the deadline passed: the descriptor then belongs to the
// waiting thread, which closes it (and so drops the lock) when its wait
// ends. After Failed it is still the caller's.
Locking LockWithin(int fd, std::chrono::steady_clock::time_point until, int& error)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Locking::Held;
    if (errno != EWOULDBLOCK && errno != EINTR) {
        error = errno;
        return Locking::Failed;
    }
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable done;
        bool ended = false;
        bool abandoned = false;
        int rc = 0;
        int error = 0;
    };
    auto wait = std::make_shared<Wait>();
    try {
        std::thread([wait, fd] {
            int rc;
            do
                rc = ::flock(fd, LOCK_EX);
            while (rc != 0 && errno == EINTR);
            const int failure = rc == 0 ? 0 : errno;
            std::lock_guard<std::mutex> guard(wait->mutex);
            wait->ended = true;
            wait->rc = rc;
            wait->error = failure;
            if (wait->abandoned)
                ::close(fd);
            wait->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        error = e.code().value() ? e.code().value() : EAGAIN;
        return Locking::Failed;
    }
    std::unique_lock<std::mutex> lock(wait->mutex);
    if (!wait->done.wait_until(lock, until, [&] { return wait->ended; })) {
        wait->abandoned = true;
        error = EWOULDBLOCK;
        return Locking::GivenUp;
    }
    error = wait->error;
    return wait->rc == 0 ? Locking::Held : Locking::Failed;
}

} // namespace

ArchiveLock::ArchiveLock(const std::wstring& archive)
{
    const std::string path = kvposix::SysPath(archive);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    // A saver renames a new file over the one we wait for: the lock counts
    // only when it is on the file the path still names.
    for (;;) {
        int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CREAT, 0666);
        if (fd < 0 && errno == EACCES)
            fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT, 0666);
        if (fd < 0)
            throw KVException(errno, "Failed to lock the zip file");
        struct stat opened
        {};
        if (::fstat(fd, &opened) == 0) {
            std::lock_guard<std::mutex> guard(heldMutex);
            const auto it = heldLocks.find({opened.st_dev, opened.st_ino});
            if (it != heldLocks.end() && it->second == std::this_thread::get_id()) {
                ::close(fd);
                throw KVException("Failed to lock the zip file: this thread is writing it already");
            }
        }
        int error = 0;
        const Locking locking = LockWithin(fd, until, error);
        if (locking != Locking::Held) {
            // A descriptor whose wait was given up is closed by its waiter.
            if (locking == Locking::Failed)
                ::close(fd);
            throw KVException(error, "Failed to lock the zip file");
        }
        struct stat held
        {};
        struct stat named
        {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            key_ = {held.st_dev, held.st_ino};
            std::lock_guard<std::mutex> guard(heldMutex);
            heldLocks[key_] = std::this_thread::get_id();
            return;
        }
        ::close(fd);
    }
}

ArchiveLock::~ArchiveLock()
{
    if (fd_ < 0)
        return;
    {
        std::lock_guard<std::mutex> guard(heldMutex);
        heldLocks.erase(key_);
    }
    ::close(fd_);
}

FileIdentity IdentityOf(const std::wstring& path)
{
    FileIdentity id;
    struct stat st
    {};
    if (::stat(kvposix::SysPath(path).c_str(), &st) != 0)
        return id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

std::wstring CreateTempFile(const std::wstring& archive)
{
    // No thread-local engine: the library is also loaded after start, where
    // static TLS space is scarce.
    static std::mutex randomMutex;
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<size_t> pick(0, sizeof kTempAlphabet - 2);
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::wstring temp = archive + L".";
        {
            std::lock_guard<std::mutex> guard(randomMutex);
            for (size_t i = 0; i < kRandomLength; ++i)
                temp += static_cast<wchar_t>(kTempAlphabet[pick(random)]);
        }
        temp += L".temp";
        const int fd = OpenRetrying(kvposix::SysPath(temp).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            ::close(fd);
            return temp;
        }
        if (errno != EEXIST)
            break;
    }
    throw KVException("Failed to create temp file for zip write");
}

void RemoveStaleTempFiles(const std::wstring& archive)
{
    const std::string path = kvposix::SysPath(archive);
    const std::string folder = FolderOf(path);
    const std::string base = BaseOf(path);
    kvposix::ListFolder(folder, [&](const kvposix::ListedEntry& e) {
        if (!e.isLink && S_ISREG(e.info.st_mode) && IsTempOf(base, e.name))
            ::unlink((folder + "/" + e.name).c_str());
    });
}

void CommitTempFile(const std::wstring& temp, const std::wstring& archive)
{
    const std::string from = kvposix::SysPath(temp);
    const std::string to = kvposix::SysPath(archive);
    struct stat old
    {};
    if (::stat(to.c_str(), &old) == 0)
        ::chmod(from.c_str(), old.st_mode & 07777);
    // The data is on the disk before the name points at it.
    if (!SyncPath(from, O_RDONLY) || ::rename(from.c_str(), to.c_str()) != 0) {
        ::unlink(from.c_str());
        throw KVException(15, "Failed to save zip file");
    }
    SyncPath(FolderOf(to), O_RDONLY | O_DIRECTORY);
}

void DiscardTempFile(const std::wstring& temp) { ::unlink(kvposix::SysPath(temp).c_str()); }

} // namespace zipformat
