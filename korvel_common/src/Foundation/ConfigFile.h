#pragma once

#include <string>
#include <vector>

// The configuration file on disk: read as lines, rewritten as a whole so
// that a failed write never leaves a half-written or missing file, and
// changed under a lock that every process and library copy sees.
namespace kvconfig {

// One line of the file: its bytes as stored (without the line end) and its
// text. A line that is not valid UTF-8 is read as Windows-1252, so a Latin-1
// value still reads; its bytes are written back unchanged.
struct Line
{
    std::string bytes;
    std::wstring text;
    std::string lead; // bytes before the line that the reader dropped (the BOM)
};

// The file in text mode (CR LF read as LF), cut at each LF; the rest after
// the last LF is a line when not empty. A UTF-8 byte-order mark at the start
// is not part of the first line (it goes to its lead: a rewrite puts it back,
// so no line changes meaning). Nothing when the file cannot be read.
std::vector<Line> ReadLines(const std::wstring& path);
// As above; error is 0 when the file was read or does not exist, else the
// errno of the failed read (the file is there but cannot be read whole).
std::vector<Line> ReadLines(const std::wstring& path, int& error);

// The text of one line's bytes: UTF-8 when valid, else Windows-1252.
std::wstring DecodeLine(const std::string& bytes);

// Writes the bytes in text mode (each LF stored as CR LF) to a new file
// beside the target, then renames it over the target. The folder is created
// when missing. False, with the error number, when any step failed; the old
// file is then untouched.
bool ReplaceFile(const std::wstring& path, const std::string& bytes, int& error);

// An exclusive lock on "<file>.lock" beside the configuration file, held for
// one read-modify-write. Open file locks exclude each other whichever
// process or library copy holds them. Waits for the lock up to 10 seconds;
// when the wait runs out the write must not go on. Not held either when the
// lock file cannot be opened (the write then goes on without it).
class WriteLock
{
public:
    explicit WriteLock(const std::wstring& path);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const { return held_; }
    // The lock stayed taken by another writer for the whole wait.
    bool timedOut() const { return timedOut_; }

private:
    int fd_ = -1;
    bool held_ = false;
    bool timedOut_ = false;
};

} // namespace kvconfig
