#include "os/NamedMutex.h"
#include "os/KnownFolders.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kvos {
namespace {

std::string SafeName(const std::string& name)
{
    std::string safe;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        safe += plain ? c : '_';
    }
    // "." and ".." name folders, not files.
    if (safe.empty() || safe == "." || safe == "..")
        safe = "_" + safe;
    return safe;
}

} // namespace

std::string NamedMutexPath(const std::string& name) { return ProductRoot() + "/locks/" + SafeName(name) + ".lock"; }

NamedMutex::NamedMutex(const std::string& name) : path_(NamedMutexPath(name))
{
    if (!MakeFolders(ProductRoot() + "/locks"))
        return;
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

NamedMutex::~NamedMutex()
{
    Unlock();
    if (fd_ >= 0)
        ::close(fd_);
}

bool NamedMutex::Lock()
{
    if (fd_ < 0)
        return false;
    if (locked_)
        return true;
    int rc;
    do {
        rc = flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    locked_ = rc == 0;
    return locked_;
}

bool NamedMutex::Lock(int timeoutMs)
{
    if (timeoutMs < 0)
        return Lock();
    if (fd_ < 0)
        return false;
    if (locked_)
        return true;
    // flock has no time limit of its own: try, then sleep a little.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void NamedMutex::Unlock()
{
    if (fd_ >= 0 && locked_)
        flock(fd_, LOCK_UN);
    locked_ = false;
}

} // namespace kvos
