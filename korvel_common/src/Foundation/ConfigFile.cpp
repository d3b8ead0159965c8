#include "Foundation/ConfigFile.h"

#include "Foundation/LogHook.h"
#include "Utils/CUtils.h"
#include "Utils/posix/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <utf8.h>

namespace kvconfig {
namespace {

constexpr int kLockWaitMs = 10000;

// Windows-1252 at 0x80 to 0x9F; the five unassigned bytes stay C1 controls.
const wchar_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Makes the folders above a file, quietly: a failure shows at the write.
void MakeParents(const std::string& file)
{
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        mkdir(file.substr(0, slash).c_str(), 0777);
}

} // namespace

std::wstring DecodeLine(const std::string& bytes)
{
    if (utf8::is_valid(bytes.begin(), bytes.end()))
        return CUtils::StringUTF8ToWstring(bytes);
    std::wstring text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes)
        text += c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<wchar_t>(c);
    return text;
}

std::vector<Line> ReadLines(const std::wstring& path)
{
    int error = 0;
    return ReadLines(path, error);
}

std::vector<Line> ReadLines(const std::wstring& path, int& error)
{
    error = 0;
    std::vector<Line> lines;
    std::string bytes;
    errno = 0;
    if (!kvposix::ReadWholeFile(kvposix::SysPath(path), bytes)) {
        if (errno != ENOENT)
            error = errno ? errno : EIO;
        return lines;
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        size_t stop = end;
        if (end < bytes.size() && stop > start && bytes[stop - 1] == '\r')
            --stop; // text mode: CR LF is one line end
        const size_t from = start == 0 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : start;
        Line line;
        line.lead = bytes.substr(start, from - start);
        line.bytes = bytes.substr(from, stop > from ? stop - from : 0);
        line.text = DecodeLine(line.bytes);
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool ReplaceFile(const std::wstring& path, const std::string& text, int& error)
{
    error = 0;
    const std::string target = kvposix::SysPath(path);
    const size_t slash = target.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        CUtils::CreateDirectories(path, true);

    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }

    // Private to the user unless the file it replaces was shared.
    kvposix::AtomicWriteOptions options;
    options.mode = 0600;
    options.keepTargetMode = true;
    options.sync = true;
    const auto fill = [&](int fd) { return kvposix::WriteAll(fd, bytes.data(), bytes.size()); };
    return kvposix::WriteFileAtomically(target, fill, options, error) == kvposix::AtomicWriteFailure::None;
}

WriteLock::WriteLock(const std::wstring& path)
{
    if (path.empty())
        return;
    const std::string lockPath = kvposix::SysPath(path) + ".lock";
    // A read-only descriptor takes the lock too, so a lock file made by
    // another user still serves.
    const auto openLock = [&] {
        do
            fd_ = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        while (fd_ < 0 && errno == EINTR);
    };
    openLock();
    if (fd_ < 0 && errno == ENOENT) {
        MakeParents(lockPath); // the first write also makes the folder
        openLock();
    }
    if (fd_ < 0)
        return;
    // A writer that hangs while it holds the lock must not stop every other
    // one for good; writing without the lock could lose the holder's write,
    // so after the bound this write fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    int pause = 1;
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause = pause < 16 ? pause * 2 : 16;
    }
    timedOut_ = true;
    KVLogHook::Write(KVLogHook::kWarning,
                     "The configuration's lock file " + lockPath + " stayed taken; the file is not written");
}

WriteLock::~WriteLock()
{
    if (fd_ >= 0)
        close(fd_); // releases the lock
}

} // namespace kvconfig
