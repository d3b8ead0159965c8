/*
 * Receives single lines on a unix-domain socket in a private temporary folder and keeps the latest
 * one for the console. Opening makes the folder, the listener and a stop pipe, starts a thread,
 * and only then publishes the path in the environment. The thread stores and announces each line
 * it accepts, while LastHandOff reads the stored copy under the same mutex. Closing wakes the
 * thread through the pipe, joins it, and then releases the descriptors and the folder.
 */
#include "Console.h"
#include "ConsoleSocket.h"

#include "host/api/HostControl.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

namespace kvhost::console {
namespace {

struct HandOff
{
    std::string folder, path;
    int listener = -1;
    int stop[2] = {-1, -1};
    std::thread thread;
    std::mutex lock;
    // This is the one member that the mutex guards. Closing the socket does not clear it.
    std::optional<std::string> last;
};

HandOff& H()
{
    static HandOff h;
    return h;
}

// One connection at a time: a line, then the connection is closed, which
// tells the sender that the console has it.
void Listen(HandOff& h)
{
    for (;;) {
        pollfd fds[2] = {{h.listener, POLLIN, 0}, {h.stop[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The stop pipe is looked at before the listener, so a waiting connection cannot hold up
        // the end. While a line is being received the pipe is not watched, so closing may wait up
        // to about two seconds.
        if (fds[1].revents)
            return;
        const int connection = accept4(h.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        if (auto line = consolesocket::ReceiveLine(connection, 2000)) {
            {
                // The line is stored before the connection is closed, so a sender that waits for
                // the close can count on LastHandOff having it. The lock is released before Say is
                // called.
                std::lock_guard<std::mutex> hold(h.lock);
                h.last = *line;
            }
            control::Say("browser hand-off: " + *line);
        }
        close(connection);
    }
}

std::string Base()
{
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* dir = std::getenv(name);
        struct stat st;
        if (dir && *dir && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && access(dir, W_OK | X_OK) == 0)
            return dir;
    }
    return "/tmp";
}

} // namespace

bool OpenHandOffSocket(std::string& error)
{
    HandOff& h = H();
    std::string pattern = Base() + "/korvel-host-XXXXXX";
    // mkdtemp makes the folder with mode 0700.
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a folder for the console socket: " + std::string(std::strerror(errno));
        return false;
    }
    h.folder = pattern;
    h.path = h.folder + "/console";
    h.listener = consolesocket::Listen(h.path);
    if (h.listener < 0 || pipe2(h.stop, O_CLOEXEC) != 0) {
        // The message is built before the cleanup, whose own system calls could change errno. The
        // cleanup copes with a half-made state because it skips whatever was not set.
        error = "cannot listen on " + h.path + ": " + std::strerror(errno);
        CloseHandOffSocket();
        return false;
    }
    h.thread = std::thread([&h] { Listen(h); });
    setenv(consolesocket::kVariable, h.path.c_str(), 1);
    return true;
}

void CloseHandOffSocket()
{
    HandOff& h = H();
    if (h.thread.joinable()) {
        const char one = 1;
        while (write(h.stop[1], &one, 1) < 0 && errno == EINTR) {}
        // The thread must have ended before the descriptors it polls are closed below.
        h.thread.join();
    }
    for (int* fd : {&h.listener, &h.stop[0], &h.stop[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    // The socket file has to go first, as rmdir removes only an empty folder.
    if (!h.path.empty())
        unlink(h.path.c_str());
    if (!h.folder.empty())
        rmdir(h.folder.c_str());
    h.path.clear();
    h.folder.clear();
    unsetenv(consolesocket::kVariable);
}

std::optional<std::string> LastHandOff()
{
    HandOff& h = H();
    std::lock_guard<std::mutex> hold(h.lock);
    return h.last;
}

} // namespace kvhost::console
