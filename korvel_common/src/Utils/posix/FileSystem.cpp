#include "Utils/posix/FileSystem.h"

#include "Utils/CUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <vector>

namespace kvposix {
namespace {

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

const char kNewTag[] = ".kvnew-";

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside target, created exclusively, named after it, the
// writer's process id and a random tail (a hidden name when that would be
// too long). The writer holds an exclusive open file lock on it until it is
// in place, so a stray of a writer that died is told from one in progress.
int CreateSibling(const std::string& target, std::string& made, mode_t mode)
{
    const std::string pid = std::to_string(static_cast<long>(getpid())) + "-";
    const size_t nameLength = BaseName(target).size();
    const std::string base =
        nameLength + 40 <= NAME_MAX ? target + kNewTag + pid : FolderOf(target) + "/" + kNewTag + pid;
    for (int attempt = 0; attempt < 16; ++attempt) {
        made = base + CUtils::GetRandomASCIIString(12, 62);
        int fd = OpenRetrying(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST)
            return fd;
    }
    return -1;
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The writer of a stray named "<pid>-<12 letters>" after its tag; 0 for a
// name of the older form "<12 letters>", -1 for any other name.
long StrayWriter(const std::string& tail)
{
    const size_t dash = tail.find('-');
    const std::string random = dash == std::string::npos ? tail : tail.substr(dash + 1);
    if (random.size() != 12 || !std::all_of(random.begin(), random.end(), IsAlnum))
        return -1;
    if (dash == std::string::npos)
        return 0;
    if (dash == 0 || dash > 9 || tail.find_first_not_of("0123456789") != dash)
        return -1;
    return std::stol(tail.substr(0, dash));
}

bool ProcessRuns(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Removes the new files that writers of target left when they died before
// they could put them in place. A stray goes only when its writer no longer
// runs and nobody holds its lock; an unnamed-writer stray of the older form
// also has to be a while old.
void RemoveStrays(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const std::string own = BaseName(target) + kNewTag;
    const int dirFd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd < 0)
        return;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, own.size(), own) == 0 || name.compare(0, sizeof kNewTag - 1, kNewTag) == 0)
            names.push_back(name);
    }
    const int fd = dirfd(dir);
    const long self = static_cast<long>(getpid());
    for (const std::string& name : names) {
        const size_t tag = name.compare(0, own.size(), own) == 0 ? own.size() : sizeof kNewTag - 1;
        const long writer = StrayWriter(name.substr(tag));
        if (writer < 0 || writer == self || (writer > 0 && ProcessRuns(writer)))
            continue;
        const int stray = openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (stray < 0)
            continue;
        struct stat st;
        const bool candidate = fstat(stray, &st) == 0 && S_ISREG(st.st_mode) &&
                               (writer > 0 || st.st_mtime + 600 < time(nullptr)) &&
                               flock(stray, LOCK_EX | LOCK_NB) == 0;
        if (candidate)
            unlinkat(fd, name.c_str(), 0);
        close(stray);
    }
    closedir(dir);
}

void RemoveContentsAt(int dirFd, bool recursive)
{
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    // Collect first: removing while reading may skip entries.
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    const int fd = dirfd(dir);
    for (const std::string& name : names) {
        struct stat own;
        if (fstatat(fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(own.st_mode)) {
            if (!recursive)
                continue;
            int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                RemoveContentsAt(sub, true);
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
            continue;
        }
        if (S_ISLNK(own.st_mode)) {
            // A link to a folder counts as a subfolder, but only the link goes.
            struct stat target;
            const bool toFolder = fstatat(fd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
            if (toFolder && !recursive)
                continue;
        }
        unlinkat(fd, name.c_str(), 0);
    }
    closedir(dir);
}

} // namespace

std::string SysPath(const std::wstring& path)
{
    std::string out = CUtils::WstringToStringUTF8(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int WriteAllPieces(int fd, iovec* pieces, int count, size_t& written)
{
    written = 0;
    for (;;) {
        // Pieces written whole, and empty ones, are done with.
        while (count > 0 && pieces->iov_len == 0) {
            ++pieces;
            --count;
        }
        if (count == 0)
            return 0;
        const ssize_t n = writev(fd, pieces, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno ? errno : EIO;
        }
        if (n == 0)
            return EIO;
        written += static_cast<size_t>(n);
        size_t done = static_cast<size_t>(n);
        for (; done > 0 && done >= pieces->iov_len; ++pieces, --count)
            done -= pieces->iov_len;
        // What is left of a piece written in part.
        if (done > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
            pieces->iov_len -= done;
        }
    }
}

bool ReadWholeFile(const std::string& path, std::string& out)
{
    out.clear();
    const int fd = OpenRetrying(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return false;
    }
    char buffer[65536];
    bool ok = true;
    int error = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (!ok)
        errno = error; // the read's reason, not the close's
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& data, bool append)
{
    const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    const int fd = OpenRetrying(path.c_str(), flags, 0666);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, data.data(), data.size());
    const bool closed = close(fd) == 0;
    return written && closed;
}

AtomicWriteFailure WriteFileAtomically(const std::string& target, const std::function<bool(int fd)>& fill,
                                       const AtomicWriteOptions& options, int& error)
{
    error = 0;
    RemoveStrays(target);
    std::string temp;
    const int fd = CreateSibling(target, temp, options.mode);
    if (fd < 0) {
        error = errno;
        return AtomicWriteFailure::Create;
    }
    // The lock goes with the open file: a second descriptor keeps it until
    // the new file is in place, while the first is closed to learn of a
    // failed write.
    const int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const auto unlock = [lockFd] {
        if (lockFd >= 0)
            close(lockFd);
    };
    struct stat old;
    if (options.keepTargetMode && stat(target.c_str(), &old) == 0)
        fchmod(fd, old.st_mode & 07777);

    errno = 0;
    bool ok = fill(fd) && (!options.sync || fsync(fd) == 0);
    if (!ok)
        error = errno ? errno : EIO;
    if (close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        unlink(temp.c_str());
        unlock();
        return AtomicWriteFailure::Write;
    }

    if (options.noReplace) {
        // Both refuse an existing target; not every file system has links.
        ok = link(temp.c_str(), target.c_str()) == 0;
        if (!ok && errno != EEXIST)
            ok = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    } else {
        ok = rename(temp.c_str(), target.c_str()) == 0;
    }
    if (!ok)
        error = errno;
    if (options.noReplace || !ok)
        unlink(temp.c_str());
    unlock();
    return ok ? AtomicWriteFailure::None : AtomicWriteFailure::Place;
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists)
{
    const int in = OpenRetrying(source.c_str(), O_RDONLY);
    if (in < 0)
        return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    const auto copy = [&](int out) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(in, buffer, sizeof(buffer));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0)
                break;
            if (!WriteAll(out, buffer, static_cast<size_t>(n)))
                return false;
        }
        fchmod(out, st.st_mode & 07777);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
        return true;
    };
    AtomicWriteOptions options;
    options.mode = st.st_mode & 07777;
    options.noReplace = failIfExists;
    int error = 0;
    const bool ok = WriteFileAtomically(target, copy, options, error) == AtomicWriteFailure::None;
    close(in);
    return ok;
}

bool CreateExclusive(const std::string& path)
{
    const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool ListFolder(const std::string& folder, const std::function<void(const ListedEntry&)>& f)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    const int fd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        if ((e->d_name[0] == '.' && e->d_name[1] == 0) ||
            (e->d_name[0] == '.' && e->d_name[1] == '.' && e->d_name[2] == 0))
            continue;
        ListedEntry entry;
        entry.name = e->d_name;
        if (fstatat(fd, e->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(entry.info.st_mode)) {
            entry.isLink = true;
            struct stat target;
            if (fstatat(fd, e->d_name, &target, 0) == 0)
                entry.info = target;
            else
                entry.broken = true;
        }
        f(entry);
    }
    closedir(dir);
    return true;
}

void RemoveContents(const std::string& folder, bool recursive)
{
    const int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0)
        RemoveContentsAt(fd, recursive);
}

} // namespace kvposix
