#include "Utils/posix/ProcessFolder.h"

#include "Utils/posix/FileSystem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

namespace kvposix {

namespace {

std::string PartOf(const std::string& parent, const std::string& prefix, long pid)
{
    return parent + prefix + std::to_string(pid);
}

bool SameFile(int fd, const std::string& path)
{
    struct stat held;
    struct stat named;
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool ProcessRuns(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// The process id a name of the folder stands for ("<prefix><pid>" or
// "<prefix><pid>.lock"); -1 for any other name.
long OwnerOf(const std::string& name, const std::string& prefix)
{
    if (name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    std::string rest = name.substr(prefix.size());
    if (rest.size() > 5 && rest.compare(rest.size() - 5, 5, ".lock") == 0)
        rest.resize(rest.size() - 5);
    if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos || rest[0] == '0')
        return -1;
    return std::stol(rest);
}

} // namespace

void RemoveTree(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

int HoldProcessFolder(const std::string& parent, const std::string& prefix)
{
    const std::string lock = PartOf(parent, prefix, static_cast<long>(getpid())) + ".lock";
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -1;
        while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {}
        // A sweep that found the file free between its making and the lock
        // has removed it: a new one is made.
        if (SameFile(fd, lock))
            return fd;
        close(fd);
    }
    return -1;
}

void ReleaseProcessFolder(int fd, const std::string& parent, const std::string& prefix)
{
    if (fd < 0)
        return;
    // Another user in this process still holds its own lock: the part stays.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const std::string part = PartOf(parent, prefix, static_cast<long>(getpid()));
        if (SameFile(fd, part + ".lock")) {
            RemoveTree(part);
            unlink((part + ".lock").c_str());
        }
    }
    close(fd);
}

void RemoveAbandonedProcessFolders(const std::string& parent, const std::string& prefix)
{
    std::set<long> owners;
    ListFolder(parent, [&](const ListedEntry& entry) {
        const long pid = OwnerOf(entry.name, prefix);
        if (pid > 0)
            owners.insert(pid);
    });
    const long self = static_cast<long>(getpid());
    for (const long pid : owners) {
        if (pid == self)
            continue;
        const std::string part = PartOf(parent, prefix, pid);
        const std::string lock = part + ".lock";
        const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            // The part goes while its lock is held here, so an owner starting
            // under the same id waits for it and then makes a new lock file.
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, lock)) {
                RemoveTree(part);
                unlink(lock.c_str());
            }
            close(fd);
        } else if (errno == ENOENT && !ProcessRuns(pid)) {
            RemoveTree(part);
        }
    }
}

} // namespace kvposix
