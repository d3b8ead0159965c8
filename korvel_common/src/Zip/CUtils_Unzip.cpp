#include "Foundation/KVException.h"
#include "Streams/OutputStream.h"
#include "Streams/Streams.h"
#include "Utils/CUtils.h"
#include "Utils/UtilsLog.h"
#include "Utils/posix/FileSystem.h"
#include "Zip/ZipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const char* const kFunction = "CUtils::UnzipFile";

std::vector<std::wstring> Components(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    std::wstring part;
    for (wchar_t c : path) {
        if (CUtils::IsPathSeparator(c)) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// A member lands inside the target folder only when its name is relative
// and never steps up; both separators count, as the system reads both.
bool StaysInside(const std::wstring& folder, const std::wstring& name)
{
    const std::wstring full = folder + name;
    if (full.empty() || full.find(L'\0') != std::wstring::npos)
        return false;
    if (CUtils::IsPathSeparator(full[0]))
        return false;
    if (full.size() >= 2 && full[1] == L':')
        return false;
    for (const std::wstring& part : Components(full))
        if (part == L"..")
            return false;
    return true;
}

// An open folder, closed at the end of its scope.
class FolderHandle
{
public:
    FolderHandle() = default;
    explicit FolderHandle(int fd) : fd_(fd) {}
    ~FolderHandle() { Reset(-1); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int Get() const { return fd_; }
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

enum class FolderResult
{
    kOpened,
    kThroughLink,
    kFailed
};

// Makes and opens the member's folder one component at a time under the
// target, never following a link: a link where a folder should be refuses
// the member whoever put it there.
FolderResult OpenMemberFolder(int target, const std::string& relative, FolderHandle& out)
{
    FolderHandle current(::dup(target));
    if (current.Get() < 0)
        return FolderResult::kFailed;
    size_t from = 0;
    while (from < relative.size()) {
        const size_t slash = relative.find('/', from);
        if (slash == std::string::npos)
            break;
        const std::string part = relative.substr(from, slash - from);
        from = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (::mkdirat(current.Get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            return FolderResult::kFailed;
        const int next = ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno == ELOOP)
                return FolderResult::kThroughLink;
            // Something else stands there; a link is told apart from a file.
            struct stat st;
            if (::fstatat(current.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return FolderResult::kThroughLink;
            return FolderResult::kFailed;
        }
        current.Reset(next);
    }
    out.Reset(current.Release());
    return FolderResult::kOpened;
}

// Creates the member's file in its folder. A link at its name is replaced,
// never written through.
int CreateMemberFile(int folder, const std::string& name)
{
    int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    for (int attempt = 0; fd < 0 && errno == ELOOP && attempt < 3; ++attempt) {
        ::unlinkat(folder, name.c_str(), 0);
        fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            errno = ELOOP; // made again meanwhile: once more
    }
    return fd;
}

// Writes straight to the member's descriptor, one write per piece.
class MemberFileStream : public OutputStream
{
public:
    explicit MemberFileStream(int fd) : fd_(fd) {}
    ~MemberFileStream() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void Write(const char* data, uint64_t size) override
    {
        if (fd_ < 0 || !kvposix::WriteAll(fd_, data, static_cast<size_t>(size)))
            throw KVException(errno ? errno : EIO, "Failed to write all data to file outptu stream");
    }
    void Close() override
    {
        if (fd_ >= 0) {
            const int fd = fd_;
            fd_ = -1;
            if (::close(fd) != 0 && errno != EINTR)
                throw KVException(errno, "Failed to write all data to file outptu stream");
        }
    }

private:
    int fd_;
};

} // namespace

bool CUtils::UnzipFile(std::wstring archive, std::wstring folder, bool clear)
{
    using kvutils::Log;
    using kvutils::Narrow;
    try {
        ZipFile zip(archive, nullptr, false, false, false);
        if (clear && !RemoveDirectoryKV(folder, true, true, false)) {
            Log(KVLogHook::kError, kFunction, "CUtils::UnzipFile failed to remove target directory: " + Narrow(folder));
            return false;
        }
        if (!CreateDirectories(folder, false)) {
            Log(KVLogHook::kError, kFunction, "CUtils::UnzipFile failed to create target directory: " + Narrow(folder));
            return false;
        }
        FolderHandle target(::open(kvposix::SysPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (target.Get() < 0) {
            Log(KVLogHook::kError, kFunction, "CUtils::UnzipFile failed to create target directory: " + Narrow(folder));
            return false;
        }
        TZipFileEntryIterator it = zip.IterateEntries(L"", ZipIterateFiles);
        TZipFileIteratorEntry entry;
        bool folderFailureReported = false;
        // Members come folder by folder: the folder opened for one member
        // serves the next ones in it.
        std::wstring readyFolder;
        FolderHandle ready;
        while (it.NextEntry(entry)) {
            // Either separator may stand in a member's name; the one path
            // made of it serves the checks, the folders and the file.
            std::wstring relative = entry.folder + entry.name;
            std::replace(relative.begin(), relative.end(), L'\\', L'/');
            const size_t cut = relative.rfind(L'/');
            const std::wstring memberFolder = cut == std::wstring::npos ? std::wstring() : relative.substr(0, cut + 1);
            const std::wstring memberName = relative.substr(memberFolder.size());
            if (!StaysInside(memberFolder, memberName)) {
                Log(KVLogHook::kWarning, kFunction,
                    "CUtils::UnzipFile skipped a member outside the target directory: " + Narrow(relative));
                continue;
            }
            if (ready.Get() < 0 || memberFolder != readyFolder) {
                ready.Reset(-1);
                const FolderResult opened = OpenMemberFolder(target.Get(), kvposix::SysPath(memberFolder), ready);
                if (opened == FolderResult::kThroughLink) {
                    Log(KVLogHook::kWarning, kFunction,
                        "CUtils::UnzipFile skipped a member outside the target directory: " + Narrow(relative));
                    continue;
                }
                if (opened == FolderResult::kFailed) {
                    // Once per unpack: the same folder fails every member in it.
                    if (!folderFailureReported)
                        Log(KVLogHook::kError, kFunction,
                            "CUtils::UnzipFile failed to create target directory: " +
                                Narrow(folder + L"/" + memberFolder));
                    folderFailureReported = true;
                    continue;
                }
                readyFolder = memberFolder;
            }
            // One handle on the archive for all members, read ahead in blocks.
            std::unique_ptr<InputStream> data(zip.OpenMemberDataInTurn(entry.index, nullptr));
            const std::string name = kvposix::SysPath(memberName);
            const int fd = CreateMemberFile(ready.Get(), name);
            if (fd < 0)
                throw KVException(errno ? errno : EIO, "Failed to open file for writing: " + Narrow(relative));
            MemberFileStream file(fd);
            try {
                Streams::Transfer(*data, file, -1);
                file.Close();
            } catch (...) {
                // A member that failed its check leaves nothing half written.
                try {
                    file.Close();
                } catch (...) {}
                ::unlinkat(ready.Get(), name.c_str(), 0);
                throw;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}
