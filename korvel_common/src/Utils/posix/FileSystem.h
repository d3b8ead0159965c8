#pragma once

// The operating-system side of the file, folder and whole-file operations of
// CUtils: descriptors, exact writes, exclusive creation, listing and removal
// that never follow a link. Paths here are UTF-8 with "/" separators.
#include <sys/stat.h>
#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kvposix {

// A wide path from outside as the system takes it: UTF-8, "\" read as "/".
std::string SysPath(const std::wstring& path);

// Writes all of data; false on any failure or short write (EINTR retried;
// errno EIO when the system wrote nothing).
bool WriteAll(int fd, const char* data, size_t size);
// Writes the pieces in order, with as few calls as the descriptor takes
// them in; 0, or the system error (EIO when it wrote nothing). The pieces
// are used up; written says how many bytes went out.
int WriteAllPieces(int fd, iovec* pieces, int count, size_t& written);
// Reads a whole file; false, with errno set, when it cannot be opened or
// read (EISDIR for a folder).
bool ReadWholeFile(const std::string& path, std::string& out);

// Opens path for writing (O_TRUNC or O_APPEND), writes data, fsyncs nothing,
// closes; true only when every step succeeded.
bool WriteWholeFile(const std::string& path, const std::string& data, bool append);

// How WriteFileAtomically makes the new file and puts it in place.
struct AtomicWriteOptions
{
    mode_t mode = 0666;          // of the new file (the umask applies)
    bool keepTargetMode = false; // an existing target's permission bits go to the new file
    bool noReplace = false;      // never replace a target, even one that appears meanwhile
    bool sync = false;           // fsync before it takes the target's name
};

// The step at which WriteFileAtomically failed.
enum class AtomicWriteFailure
{
    None,
    Create,
    Write,
    Place
};

// Writes target through a new file beside it: created exclusively, filled by
// `fill` (given its descriptor; false when writing failed), then renamed over
// the target (or linked, with noReplace) once complete. A failure never costs
// the old file and leaves no new one behind; its errno goes to error. New
// files that earlier writers of the same target left behind when they were
// killed (their process gone, their lock free) are removed first.
AtomicWriteFailure WriteFileAtomically(const std::string& target, const std::function<bool(int fd)>& fill,
                                       const AtomicWriteOptions& options, int& error);

// Copies source to target through a new file beside the target that is
// renamed over it once complete. With failIfExists an existing target is
// never replaced. Mode bits and modification time go with the copy.
bool CopyFile(const std::string& source, const std::string& target, bool failIfExists);

// Creates path exclusively (O_EXCL); errno set on failure.
bool CreateExclusive(const std::string& path);

struct ListedEntry
{
    std::string name;
    struct stat info; // of the entry, or of what a link points at
    bool isLink = false;
    bool broken = false; // a link whose target is missing (info is the link's own)
};

// Calls f for every entry but "." and "..", in the file system's order.
// False when the folder cannot be opened.
bool ListFolder(const std::string& folder, const std::function<void(const ListedEntry&)>& f);

// Empties a folder without following links, leaving entries whose names
// begin with "."; with recursive, subfolders are emptied and removed (but
// ones that keep "." entries stay). A link is unlinked, never entered.
void RemoveContents(const std::string& folder, bool recursive);

} // namespace kvposix
