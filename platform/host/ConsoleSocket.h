#pragma once

// korvel-host's console socket: a unix-domain socket in a folder only the
// user can open, named by KVHOST_CONSOLE_SOCKET in the environment that the
// add-ons and the programs they start inherit. The browser host program says
// on it, once at start, what it was given ("address http://127.0.0.1:<port>/
// token <token>"), for the console's "browser" command. Nothing is written to
// a file.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace kvhost::consolesocket {

constexpr const char* kVariable = "KVHOST_CONSOLE_SOCKET";
constexpr size_t kLongestLine = 4096;

inline bool Address(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A listening socket at the path, -1 when it cannot be made.
inline int Listen(const std::string& path)
{
    sockaddr_un address;
    if (!Address(path, address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The first line a connection sends (up to its end or its first newline),
// waiting at most timeoutMs for it; nothing when none came.
inline std::optional<std::string> ReceiveLine(int connection, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{connection, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return std::nullopt;
        char buffer[512];
        const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        line.append(buffer, static_cast<size_t>(got));
        if (line.find('\n') != std::string::npos || line.size() > kLongestLine)
            break;
    }
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty() || line.size() > kLongestLine)
        return std::nullopt;
    for (unsigned char c : line)
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    return line;
}

// Says one line on the console socket when the environment names one.
// With waitMs, waits (at most that long) until the host has read it and
// closed its end, so that what follows comes after the console has it.
inline bool SendLine(const std::string& line, int waitMs)
{
    const char* path = std::getenv(kVariable);
    sockaddr_un address;
    if (!path || !Address(path, address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    const std::string text = line + "\n";
    for (size_t at = 0; sent && at < text.size();) {
        const ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        sent = n > 0;
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (sent && waitMs > 0) {
        shutdown(fd, SHUT_WR);
        pollfd p{fd, POLLIN, 0};
        char ignored[64];
        while (poll(&p, 1, waitMs) > 0 && recv(fd, ignored, sizeof(ignored), 0) > 0) {}
    }
    close(fd);
    return sent;
}

} // namespace kvhost::consolesocket
