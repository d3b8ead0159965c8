#pragma once

// The part of a folder shared by several programs that belongs to one
// process: "<prefix><pid>/" beside a lock file "<prefix><pid>.lock". The
// owner holds a shared lock on that file for as long as it uses the folder
// (every user in the process takes its own), so another process can tell an
// abandoned part from one in use, whatever became of the process id. Paths
// are UTF-8 with "/" separators; the parent ends with "/".
#include <string>

namespace kvposix {

// Takes this process's lock of its part; the descriptor to give to
// ReleaseProcessFolder, or -1 when the lock file cannot be made.
int HoldProcessFolder(const std::string& parent, const std::string& prefix);

// Lets go of the lock; the last user in the process removes the part and
// its lock file.
void ReleaseProcessFolder(int fd, const std::string& parent, const std::string& prefix);

// Removes the parts of other processes that nobody uses any more: one with a
// lock file when nobody holds its lock, one without (made by an older
// program) when its process no longer runs.
void RemoveAbandonedProcessFolders(const std::string& parent, const std::string& prefix);

// Removes a folder and all it holds, entries beginning with "." too; links
// are removed, never followed.
void RemoveTree(const std::string& path);

} // namespace kvposix
