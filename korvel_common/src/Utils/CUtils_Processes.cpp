/*
 * Starts and watches child processes, looks up running and installed programs, and hands files and
 * addresses to the desktop. Both CreateProcessKV overloads end in Start, which gives the caller an
 * opaque pointer to a ChildProcess. That pointer serves the calls that take a process, and the
 * caller owns it until CloseProcess stops the child and frees the record; ExecProcessKV does the
 * whole round itself. OpenFile and OpenWebPage check their argument before the shell sees it,
 * because the desktop might run what it is given.
 */
#include "Utils/CUtils.h"

#include "Utils/UtilsLog.h"
#include "Utils/posix/ChildProcess.h"
#include "os/ProcessList.h"
#include "os/Registry.h"
#include "os/Shell.h"
#include "os/Windows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

// Counted in wide characters over the whole line, including the blank that joins program and
// arguments.
constexpr size_t kMaxCommandLine = 2047;
constexpr int kDefaultExecTimeoutMs = 300000;
// Returned by ExecProcessKV for a child it had to stop; a program that itself exits with 123 looks
// the same.
constexpr int kTimeoutExitCode = 123;
constexpr int kClosedExitCode = 9;

// Programs of the system's own width register under the first key, 32-bit ones on 64-bit Windows
// under the second, so both are searched.
const char* const kUninstallKeys[] = {
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Splits a command line into words the way a Windows program splits its own:
// the first word ends at a blank, or at the closing quote when it starts with
// one; in the others, blanks separate outside quotes, 2n backslashes before
// a quote give n backslashes and the quote groups, 2n + 1 give n and a
// literal quote, "" inside quotes is a literal quote, and other backslashes
// stand for themselves.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line)
{
    std::vector<std::wstring> words;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && IsBlank(line[i]))
        ++i;
    if (i >= n)
        return words;

    // Backslashes have no special meaning in the program name, so C:\dir\x stays as it is. Text
    // right after the closing quote still belongs to the word: "a b"c gives a bc.
    std::wstring first;
    if (line[i] == L'"') {
        ++i;
        while (i < n && line[i] != L'"')
            first += line[i++];
        if (i < n)
            ++i;
    }
    while (i < n && !IsBlank(line[i]))
        first += line[i++];
    words.push_back(first);

    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::wstring word;
        bool quoted = false;
        // A blank ends the word only outside quotes, so a" "b is the single word a b.
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == L'\\') {
                size_t slashes = 0;
                while (i < n && line[i] == L'\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == L'"') {
                    // Three backslashes and a quote give one backslash and a literal quote. After
                    // an even number the quote is not consumed here, so the next turn treats it as
                    // grouping.
                    word.append(slashes / 2, L'\\');
                    if (slashes % 2) {
                        word += L'"';
                        ++i;
                    }
                } else {
                    word.append(slashes, L'\\');
                }
            } else if (line[i] == L'"') {
                // The doubled quote adds one and leaves the quoted state on: "a""b" gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    word += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += line[i++];
            }
        }
        // Pushed even if empty, so "" passes an empty argument.
        words.push_back(word);
    }
    return words;
}

std::string Narrow(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

// The cast is unchecked: only pointers that CreateProcessKV has handed out, and that are not yet
// closed, may come in here.
kvposix::ChildProcess* Record(void* process) { return static_cast<kvposix::ChildProcess*>(process); }

// process is written only on success, when it passes to the caller; otherwise the error number is
// returned. shown is the text for the log, kept apart from the words so that arguments stay out of
// it.
int Start(const std::vector<std::wstring>& words, const std::wstring& shown, void*& process)
{
    std::vector<std::string> argv;
    argv.reserve(words.size());
    for (const std::wstring& w : words)
        argv.push_back(Narrow(w));
    kvposix::ChildProcess* child = nullptr;
    const int rc = kvposix::ChildProcess::Start(argv, child);
    if (rc != 0) {
        kvutils::Log(KVLogHook::kInfo, "CUtils::CreateProcessKV",
                     "cannot start " + Narrow(shown) + " (error " + std::to_string(rc) + ")");
        return rc;
    }
    process = child;
    return 0;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

// Only the text is lowered, so the suffix must be given in lower case.
bool EndsWithNoCase(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && LowerAscii(text.substr(text.size() - suffix.size())) == suffix;
}

// Whether handing the file to the desktop could run it: an executable file,
// a script or binary by its first bytes, or a type that opens by running.
bool CouldRun(const std::string& path, const struct stat& st)
{
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return true;
    static const char* const kRunnable[] = {".desktop", ".sh",  ".bash", ".run", ".jar", ".appimage", ".exe",
                                            ".bat",     ".cmd", ".com",  ".msi", ".py",  ".pl",       ".rb"};
    for (const char* suffix : kRunnable)
        if (EndsWithNoCase(path, suffix))
            return true;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true; // cannot be checked: not opened
    // A file may be shorter than four bytes, so each test below first checks how many were read.
    unsigned char head[4] = {0, 0, 0, 0};
    const ssize_t n = read(fd, head, sizeof head);
    close(fd);
    if (n >= 2 && head[0] == '#' && head[1] == '!')
        return true;
    if (n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return true;
    return false;
}

} // namespace

// Program and arguments are joined and split again, so a program path with blanks needs quotes:
// L"/opt/my app/x" without them would start "/opt/my". Returns 0 or an error number.
int CUtils::CreateProcessKV(const std::wstring& program, const std::wstring& arguments, void*& process, bool hidden)
{
    (void)hidden; // no console windows to hide here
    const std::wstring line = program + L" " + arguments;
    if (line.size() > kMaxCommandLine) {
        // Never start a program with a cut command line.
        kvutils::Log(KVLogHook::kInfo, "CUtils::CreateProcessKV",
                     "command line longer than 2047 characters refused (error " + std::to_string(E2BIG) + ")");
        return E2BIG;
    }
    // Arguments may carry secrets (access tokens): only the program is logged.
    return Start(SplitCommandLine(line), program, process);
}

// Each item reaches the program as exactly one argument, without splitting, quoting or the length
// limit of the other overload, so paths with blanks can be passed as they are.
int CUtils::CreateProcessKV(const std::wstring& program, const std::vector<std::wstring>& arguments, void*& process,
                            bool hidden)
{
    (void)hidden;
    std::vector<std::wstring> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    for (const std::wstring& a : arguments)
        words.push_back(a);
    return Start(words, program, process);
}

// Waits for the program and returns its exit code. An error number from a failed start comes back
// through the same value, so a nonzero result alone does not tell which it was.
int CUtils::ExecProcessKV(const std::wstring& program, const std::wstring& arguments, int timeoutMs)
{
    void* process = nullptr;
    const int rc = CreateProcessKV(program, arguments, process, false);
    if (rc != 0)
        return rc;
    kvposix::ChildProcess* child = Record(process);
    // A timeout of 0 means 300000 ms, five minutes. A negative one does not mean endless: the
    // child is stopped at once and 123 returned.
    const int limit = timeoutMs == 0 ? kDefaultExecTimeoutMs : timeoutMs;
    int result;
    if (limit > 0 && child->WaitFor(limit)) {
        result = child->ExitCode();
    } else {
        child->Stop(kTimeoutExitCode);
        result = kTimeoutExitCode;
    }
    delete child;
    return result;
}

bool CUtils::IsProcessRunning(void* process) { return process && Record(process)->IsRunning(); }

// Exact compares the whole name with its case; otherwise a part is enough and ASCII case is
// ignored, so L"note" finds "Notepad". The first match in the list wins, and processId is 0 if
// there is none.
bool CUtils::IsProcessRunning(std::wstring name, bool exact, uint64_t& processId)
{
    processId = 0;
    const std::string wanted = exact ? Narrow(name) : LowerAscii(Narrow(name));
    for (const kvos::ProcessEntry& entry : kvos::ListProcesses()) {
        const bool match =
            exact ? entry.executableName == wanted : LowerAscii(entry.executableName).find(wanted) != std::string::npos;
        if (match) {
            processId = entry.id;
            return true;
        }
    }
    return false;
}

// Ends the child if needed and frees its record, so the pointer must not be used again. An exit
// code that is still wanted has to be fetched before.
void CUtils::CloseProcess(void* process)
{
    if (!process)
        return;
    kvposix::ChildProcess* child = Record(process);
    child->Stop(kClosedExitCode);
    delete child;
}

// -1 stands for a null process.
int CUtils::GetProcessExitCode(void* process) { return process ? Record(process)->ExitCode() : -1; }

std::wstring CUtils::GetProcessFilePath()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return StringUTF8ToWstring(std::string(buffer, static_cast<size_t>(n)));
}

// Takes the first top-level window of the process in the order listed; a process without one gives
// false and a null window.
bool CUtils::GetProcessWindowHandle(uint32_t processId, void*& window)
{
    window = nullptr;
    for (kvos::win::Handle handle : kvos::win::TopLevelWindows()) {
        if (kvos::win::ProcessOf(handle) == processId) {
            window = handle;
            return true;
        }
    }
    return false;
}

// The display name must match exactly, including case. installFolder may be null and is written
// only on a match; an entry without a location still counts as found and gives an empty folder.
bool CUtils::FindInstalledProgram(const std::wstring& displayName, std::wstring* installFolder)
{
    const std::string wanted = Narrow(displayName);
    for (const char* key : kUninstallKeys) {
        const std::string base = key;
        for (const std::string& sub : kvos::registry::SubKeys(kvos::registry::Root::LocalMachine, base)) {
            const std::string entry = base + "\\" + sub;
            const auto name = kvos::registry::ReadString(kvos::registry::Root::LocalMachine, entry, "DisplayName");
            if (!name || *name != wanted)
                continue;
            if (installFolder) {
                const auto folder =
                    kvos::registry::ReadString(kvos::registry::Root::LocalMachine, entry, "InstallLocation");
                *installFolder = folder ? StringUTF8ToWstring(*folder) : std::wstring();
            }
            return true;
        }
    }
    return false;
}

// Opens folders and plain documents only. The path is resolved first so that the checks and the
// shell work on the file behind a link, not on the link's harmless-looking name.
bool CUtils::OpenFile(const std::wstring& path, bool wait)
{
    const std::string narrow = Narrow(path);
    // An embedded null would end the path early in the C calls, and another file would be opened
    // than the one named.
    if (narrow.empty() || narrow.find('\0') != std::string::npos)
        return false;
    // With a null buffer realpath allocates the result, which has to be freed here. It fails for a
    // path that does not exist.
    char* resolved = realpath(narrow.c_str(), nullptr);
    if (!resolved)
        return false;
    const std::string full = resolved;
    std::free(resolved);
    struct stat st;
    if (stat(full.c_str(), &st) != 0)
        return false;
    // Folders pass without CouldRun, since their execute bits only mean that they can be entered.
    // Devices, sockets and pipes are refused.
    if (!S_ISDIR(st.st_mode) && (!S_ISREG(st.st_mode) || CouldRun(full, st))) {
        kvutils::Log(KVLogHook::kInfo, "CUtils::OpenFile", "not opened, it could run as a program: " + full);
        return false;
    }
    return kvos::shell::Open(full, wait);
}

// Lets through only http, https and mailto, so other schemes that start local handlers do not
// reach the shell.
bool CUtils::OpenWebPage(const std::wstring& address)
{
    const std::string url = Narrow(address);
    // Unsigned matters: as signed values the bytes of non-ASCII characters would be negative and
    // refused as blanks.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string scheme = LowerAscii(url.substr(0, colon));
    const bool web = scheme == "http" || scheme == "https";
    if (web) {
        if (url.compare(colon, 3, "://") != 0 || url.size() == colon + 3)
            return false;
    } else if (scheme != "mailto" || url.size() == colon + 1) {
        return false;
    }
    return kvos::shell::Open(url, false);
}

int CUtils::GetCurrentProcessID() { return static_cast<int>(getpid()); }

// The kernel's thread number, as system tools show it, not the pthread handle; in the main thread
// it equals the process id.
int64_t CUtils::GetCurrentThreadId() { return static_cast<int64_t>(syscall(SYS_gettid)); }
