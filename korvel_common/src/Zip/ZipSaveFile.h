#pragma once

// How an archive reaches its file: a new file beside it, written whole,
// flushed to the disk and renamed over the old one, while an advisory lock
// on the archive keeps other savers out. Killed at any moment, the path
// holds the old archive or the new one.
#include <sys/types.h>

#include <cstdint>

#include <string>
#include <utility>

namespace zipformat {

// An exclusive advisory lock on the archive file (created empty when it is
// missing). Held on the file the path names when the lock is granted. Waits
// at most kLockWaitMs for another saver, then throws "Failed to lock the zip
// file".
class ArchiveLock
{
public:
    static constexpr int kLockWaitMs = 10000;

    explicit ArchiveLock(const std::wstring& archive);
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

private:
    int fd_ = -1;
    std::pair<dev_t, ino_t> key_{};
};

// What tells one version of the archive file from another.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t modifiedNs = 0;

    bool operator==(const FileIdentity& other) const = default;
};
// The identity of the file at the path; size -1 when there is none.
FileIdentity IdentityOf(const std::wstring& path);

// Creates a new file beside the archive, never one that exists; throws
// "Failed to create temp file for zip write". Call with the lock held.
std::wstring CreateTempFile(const std::wstring& archive);
// Removes what savers killed before us left beside the archive. Call with
// the lock held: then no other saver is writing one.
void RemoveStaleTempFiles(const std::wstring& archive);
// Flushes the new file to the disk, gives it the old archive's permissions
// and renames it over the archive, then flushes the folder. Throws code 15
// "Failed to save zip file" (the new file removed) when it cannot.
void CommitTempFile(const std::wstring& temp, const std::wstring& archive);
// Removes a new file that is not to be used.
void DiscardTempFile(const std::wstring& temp);

} // namespace zipformat
