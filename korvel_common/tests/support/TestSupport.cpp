/*
 * Gives tests their surroundings: temporary folders, environment variables, configuration, child
 * processes, local ports and small file helpers. RootedTest brackets a test, pointing KORVEL_ROOT
 * at a folder of its own in SetUp and undoing that in TearDown; UseConfig leaves a flag that tells
 * TearDown to empty the shared configuration file. Run starts a program and drains it to its end,
 * while SelfChild starts this same test program on one test and talks to it over two pipes.
 * SelfChild collects its child through Reap, which records the end once so that the pid is not
 * used afterwards.
 */
#include "support/TestSupport.h"

#include "Foundation/Config.h"
#include "Foundation/FirstUse.h"
#include "Utils/CUtils.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kvtest {

TempDir::TempDir()
{
    // mkdtemp overwrites the six X in place, so it needs a writable string, and the changed text
    // is the path to keep.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error_code a failed removal is reported there instead of thrown out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

// Set by UseConfig, read and cleared by RootedTest::TearDown.
bool g_configUsed = false;

// No test reaches the real user's product folder: without KORVEL_ROOT the
// product falls back to $XDG_DATA_HOME/korvel, here a folder of the process
// (its children inherit it).
struct UserDataGuard
{
    // Members are built before the constructor body, so folder already exists here although it is
    // declared below.
    UserDataGuard() { setenv("XDG_DATA_HOME", folder.path().c_str(), 1); }
    TempDir folder;
} g_userDataGuard;

} // namespace

std::string ConfigPath()
{
    // Made on the first call and kept until the process exits, so later calls name the same file.
    static TempDir folder;
    return folder / "config.ini";
}

void UseConfig(const std::string& text)
{
    WriteFile(ConfigPath(), text);
    Config_Default::Initialize(CUtils::StringUTF8ToWstring(ConfigPath()));
    g_configUsed = true;
}

void RootedTest::SetUp()
{
    // The value is copied because the setenv below may invalidate the pointer from getenv.
    // hadRoot_ tells a variable set to an empty text from one that was not set.
    if (const char* old = std::getenv("KORVEL_ROOT")) {
        hadRoot_ = true;
        previousRoot_ = old;
    }
    setenv("KORVEL_ROOT", root_.path().c_str(), 1);
    char here[4096];
    if (getcwd(here, sizeof here))
        workingFolder_ = here;
    modulePath_ = CUtils::GetModuleFilePath();
    // What an earlier test fixed lay under its root.
    KVFirstUse::Forget();
}

void RootedTest::TearDown()
{
    if (g_configUsed) {
        // The file is emptied, not deleted: its path stays the one handed to Config_Default.
        WriteFile(ConfigPath(), "");
        g_configUsed = false;
    }
    if (hadRoot_)
        setenv("KORVEL_ROOT", previousRoot_.c_str(), 1);
    else
        unsetenv("KORVEL_ROOT");
    // A test that moved the module or went into its root must not leave the
    // process pointing at a removed folder.
    CUtils::SetModuleFilePath(modulePath_);
    // An empty workingFolder_ means getcwd failed in SetUp, so there is no folder to return to.
    if (!workingFolder_.empty() && chdir(workingFolder_.c_str()) != 0)
        ADD_FAILURE() << "cannot return to " << workingFolder_;
    // root_ goes with the fixture, and the next test may not use this fixture, so SetUp's call
    // alone would not be enough.
    KVFirstUse::Forget();
}

// Only the pointer to the name is kept, so the name must outlive the object, as a string literal
// does. No value means the variable is removed for the lifetime.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
{
    if (const char* old = std::getenv(name))
        old_ = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    // An old value that was empty is set again as empty; only a variable that was missing is
    // removed. Nested objects for one name must go in reverse order to end at the first value.
    if (old_)
        setenv(name_, old_->c_str(), 1);
    else
        unsetenv(name_);
}

// Runs argv[0], found through PATH, and returns once it has ended. argv needs at least the
// program's name. When the pipes or the spawn fail, the result comes back as it was constructed.
ProcessResult Run(const std::vector<std::string>& argv, const std::string& input)
{
    // A child that exits without reading its input must not kill the test.
    static const bool ignoreSigpipe = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignoreSigpipe;
    ProcessResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec leaves the child only the copies on 0, 1 and 2. If it also inherited the write
    // end of its own input, it would never see the end of that input.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here too: while this process held the write ends, the reads
    // below would never report the end of the output.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    size_t written = 0;
    // With no input the pipe is closed at once, so the child reads end of file. poll skips an
    // entry whose descriptor is negative, which is how finished pipes drop out of the loop.
    if (input.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    }
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
    int open = 2;
    // Both outputs are drained as they come, so a child that fills one pipe while the other is
    // quiet can go on. The loop ends when both outputs are closed and the input is done with; open
    // counts the outputs.
    while (open > 0 || fds[2].fd >= 0) {
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with bytes still in the pipe, so it leads to a read as well,
            // and the pipe is closed only when read gives 0 or a real error.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[65536];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // An error without POLLOUT counts as a failed write: the child has stopped reading,
            // and the rest of the input is dropped. Closing after the last byte is what gives the
            // child its end of file.
            ssize_t n =
                (fds[2].revents & POLLOUT) ? write(fds[2].fd, input.data() + written, input.size() - written) : -1;
            if (n > 0)
                written += static_cast<size_t>(n);
            if (n < 0 || written == input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // An exit code of 3 gives 3; a child ended by a signal gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HaveProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    // Empty entries are skipped, so a PATH of "/bin::/usr/bin" is searched in two folders.
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

bool RaiseDescriptorLimit(unsigned long wanted)
{
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < wanted) {
        // The soft limit can rise only to the hard one: wanting 4096 with a soft limit of 1024 and
        // a hard one of 2048 sets 2048 and returns false.
        files.rlim_cur = files.rlim_max < wanted ? files.rlim_max : wanted;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    return files.rlim_cur >= wanted;
}

std::vector<std::string> IcoImages(const std::string& ico)
{
    // Little-endian, byte by byte, so neither alignment nor the machine's byte order matters. The
    // caller must keep at + 3 inside the data.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(ico[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(ico[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(ico[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(ico[at + 3])) << 24;
    };
    std::vector<std::string> images;
    if (ico.size() < 6)
        return images;
    const size_t count = static_cast<unsigned char>(ico[4]) | static_cast<unsigned char>(ico[5]) << 8;
    // The header takes 6 bytes and each entry 16, with the image's size at byte 8 of the entry and
    // its offset at byte 12. For the first entry that is 14 and 18, for the second 30 and 34.
    // Entries cut off by the end of the data are left out, and substr shortens an image that runs
    // past it.
    for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= ico.size(); ++i)
        images.push_back(ico.substr(u32(6 + 16 * i + 12), u32(6 + 16 * i + 8)));
    return images;
}

void KillChild(pid_t pid)
{
    siginfo_t info{};
    // waitid fails when the pid is not a child still to be collected, so no signal goes to a
    // number the system may have given to another process. WNOWAIT leaves the child for the
    // waitpid below.
    if (pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose, and getsockname reads the choice back. The result stays 0
    // when either call fails.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

RefusingPort::RefusingPort()
{
    // The socket is bound but never listens, so connections to the port are refused. Keeping it
    // open until the destructor holds the port meanwhile.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (fd_ >= 0)
        close(fd_);
}

std::string TrimNewlines(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order; sorting lets tests compare whole lists. A folder that cannot
    // be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty text, the same as an empty file.
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string SelfPath()
{
    char path[4096];
    // readlink writes no terminating zero, so the text is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

SelfChild::SelfChild(const std::string& test, const std::vector<std::string>& environment)
{
    static const bool ignoreSigpipe = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignoreSigpipe;
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    // A dup2 onto itself would keep the close-on-exec flag.
    if (fromChild[1] == kReport) {
        const int moved = fcntl(fromChild[1], F_DUPFD_CLOEXEC, kReport + 1);
        // If the move failed, the descriptor is now -1, and the checks below then skip the spawn
        // and clean up.
        close(fromChild[1]);
        fromChild[1] = moved;
    }
    // The caller's entries come first and hide inherited ones of the same name. The name is
    // compared with its "=", so an own "PATH=/x" replaces PATH but leaves PATHEXT alone.
    std::vector<std::string> entries = environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string& own) { return own.compare(0, name.size(), name) == 0; }))
            entries.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The filter picks the one test the child plays. Disabled tests are allowed, so that test can
    // carry the DISABLED_ prefix and stay out of normal runs.
    std::vector<std::string> argv = {SelfPath(), "--gtest_filter=" + test, "--gtest_also_run_disabled_tests",
                                     "--gtest_brief=1"};
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    if (fromChild[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], kReport);
    pid_t pid = -1;
    const int rc = fromChild[1] >= 0 ? posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) : -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    if (fromChild[1] >= 0)
        close(fromChild[1]);
    if (rc != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return;
    }
    // The members are filled only after a spawn that worked; the other methods take pid_ <= 0 as
    // having no child.
    pid_ = pid;
    to_ = toChild[1];
    from_ = fromChild[0];
}

SelfChild::~SelfChild()
{
    if (pid_ > 0 && !reaped_)
        Kill();
    if (to_ >= 0)
        close(to_);
    if (from_ >= 0)
        close(from_);
}

bool SelfChild::Read(void* data, size_t n, int seconds)
{
    // One deadline covers the whole read, however many pieces the data comes in. On false, part of
    // the buffer may already be filled.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char* at = static_cast<char*>(data);
    while (n > 0 && from_ >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{from_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t got = read(from_, at, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        n -= static_cast<size_t>(got);
    }
    return n == 0;
}

bool SelfChild::Write(const void* data, size_t n)
{
    const char* at = static_cast<const char*>(data);
    while (n > 0 && to_ >= 0) {
        // A pipe may take fewer bytes than offered, so the loop goes on from where it stopped.
        // There is no deadline. With SIGPIPE ignored, a child that has gone makes write fail and
        // the result false.
        const ssize_t put = write(to_, at, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        n -= static_cast<size_t>(put);
    }
    return n == 0;
}

void SelfChild::CloseInput()
{
    if (to_ >= 0)
        close(to_);
    // Cleared so that the destructor does not close the number again, when it may belong to
    // another file.
    to_ = -1;
}

bool SelfChild::Reap(int options, int& status)
{
    if (pid_ <= 0 || reaped_)
        return false;
    pid_t gone;
    do
        gone = waitpid(pid_, &status, options);
    while (gone < 0 && errno == EINTR);
    // A stop or a continue is also a status change and returns true, but only a real end sets
    // reaped_. After that the pid may be given to another process, hence the check at the top.
    if (gone == pid_ && !WIFSTOPPED(status) && !WIFCONTINUED(status)) {
        reaped_ = true;
        status_ = status;
    }
    return gone == pid_;
}

::testing::AssertionResult SelfChild::Stops(int seconds, int& status)
{
    for (int waited = 0; waited < seconds * 100; ++waited) {
        // WUNTRACED makes waitpid report a stopped child too. One try every 10 ms makes 200 tries
        // for 2 seconds.
        if (Reap(WNOHANG | WUNTRACED, status)) {
            if (WIFSTOPPED(status))
                return ::testing::AssertionSuccess();
            if (reaped_)
                return ::testing::AssertionFailure() << "the child ended instead of stopping: " << status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ::testing::AssertionFailure() << "the child did not stop within " << seconds << " s";
}

::testing::AssertionResult SelfChild::Ends(int seconds, int& status)
{
    for (int waited = 0; waited < seconds * 100; ++waited) {
        // The end may have been collected earlier, by Stops for instance; status_ still holds it.
        // A child that outlasts the time is killed, so none is left running.
        if (!reaped_)
            Reap(WNOHANG, status);
        if (reaped_) {
            status = status_;
            return ::testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    status = Kill();
    return ::testing::AssertionFailure() << "the child did not end within " << seconds << " s";
}

bool SelfChild::HasEnded()
{
    if (pid_ <= 0 || reaped_)
        return true;
    siginfo_t info{};
    // WNOWAIT leaves the status for Reap to collect. With WNOHANG waitid returns 0 for a running
    // child as well, and only si_pid, zeroed beforehand, tells the two apart.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

int SelfChild::Kill()
{
    int status = 0;
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        // Waits without WNOHANG, so the child is gone on return. One that had already ended by
        // itself keeps its own status, which is what is returned.
        Reap(0, status);
    }
    return status_;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    // stat follows links: a folder counts as existing, a link to nothing does not.
    return ::stat(path.c_str(), &st) == 0;
}

namespace {

bool IsFolder(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CorporaFolder()
{
    // The variable wins only when it names an existing folder; otherwise the built-in folder is
    // tried, and an empty text means there is neither.
    const char* named = std::getenv("KORVEL_CORPORA");
    if (named && IsFolder(named))
        return named;
    return IsFolder(KORVEL_CORPORA_DIR) ? std::string(KORVEL_CORPORA_DIR) : std::string();
}

} // namespace

bool HaveCorpora() { return !CorporaFolder().empty(); }

std::string NoCorporaText()
{
    return "no test corpora: set KORVEL_CORPORA to their folder (none at " + std::string(KORVEL_CORPORA_DIR) + ")";
}

std::string Corpus(const std::string& relative)
{
    const std::string folder = CorporaFolder();
    // Without corpora the path is still formed under the built-in folder, so callers check
    // HaveCorpora first.
    return (folder.empty() ? std::string(KORVEL_CORPORA_DIR) : folder) + "/" + relative;
}

std::string BinPath(const std::string& name) { return std::string(KORVEL_BIN_DIR) + "/" + name; }

} // namespace kvtest
