#include "Network/posix/SocketOs.h"

#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Network::os {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline for poll: -1 without one, 0 when past.
int Remaining(bool limited, Clock::time_point deadline)
{
    if (!limited)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
}

// Waits for events on fd: 1 ready, kTimedOut, kWoken, or -1 (errno set).
int WaitFor(int fd, short events, int wakeFd, int timeoutMs)
{
    const bool limited = timeoutMs > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int rc = ::poll(fds, wakeFd >= 0 ? 2 : 1, Remaining(limited, deadline));
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (wakeFd >= 0 && (fds[1].revents & POLLIN))
            return kWoken;
        if (rc == 0)
            return kTimedOut;
        if (fds[0].revents)
            return 1;
    }
}

int BindListen(int family, const void* address, int port, bool v6only, int& out)
{
    out = -1;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return MBEDTLS_ERR_NET_SOCKET_FAILED;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc;
    if (family == AF_INET) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&sa.sin_addr, address, 4);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        const int flag = v6only ? 1 : 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &flag, sizeof flag);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&sa.sin6_addr, address, 16);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    if (rc != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return MBEDTLS_ERR_NET_BIND_FAILED;
    }
    out = fd;
    return 0;
}

int BoundPort(int fd)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return -1;
    if (ss.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return -1;
}

} // namespace

int MakeWakeFd() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void Wake(int wakeFd)
{
    if (wakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void Shutdown(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

int Connect(const char* host, int port, int timeoutMs, int wakeFd, int& fd)
{
    fd = -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (!host || ::getaddrinfo(host, service.c_str(), &hints, &list) != 0 || !list)
        return MBEDTLS_ERR_NET_UNKNOWN_HOST;
    const bool limited = timeoutMs > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    int result = MBEDTLS_ERR_NET_CONNECT_FAILED;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        const int s = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, entry->ai_protocol);
        if (s < 0) {
            result = MBEDTLS_ERR_NET_SOCKET_FAILED;
            continue;
        }
        int rc = ::connect(s, entry->ai_addr, entry->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            const int left = Remaining(limited, deadline);
            const int waited = limited && left == 0 ? kTimedOut : WaitFor(s, POLLOUT, wakeFd, limited ? left : 0);
            int error = 0;
            socklen_t len = sizeof error;
            if (waited == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
                rc = 0;
            if (waited == kWoken) {
                ::close(s);
                result = MBEDTLS_ERR_NET_CONNECT_FAILED;
                break;
            }
        }
        if (rc == 0) {
            const int flags = ::fcntl(s, F_GETFL);
            ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
            fd = s;
            result = 0;
            break;
        }
        ::close(s);
        result = MBEDTLS_ERR_NET_CONNECT_FAILED;
        if (limited && Remaining(true, deadline) == 0)
            break;
    }
    ::freeaddrinfo(list);
    return result;
}

int Listen(int port, bool localOnly, std::vector<int>& fds)
{
    fds.clear();
    int fd = -1;
    if (localOnly) {
        const in_addr loopback4{htonl(INADDR_LOOPBACK)};
        if (const int rc = BindListen(AF_INET, &loopback4, port, false, fd); rc != 0)
            return rc;
        fds.push_back(fd);
        // ::1 as well, so "localhost" works whichever family a client tries
        // first; a machine without IPv6 keeps the IPv4 descriptor alone.
        const int bound = BoundPort(fd);
        if (BindListen(AF_INET6, &in6addr_loopback, bound > 0 ? bound : port, true, fd) == 0)
            fds.push_back(fd);
        return 0;
    }
    if (BindListen(AF_INET6, &in6addr_any, port, false, fd) == 0) {
        fds.push_back(fd);
        return 0;
    }
    const in_addr any4{htonl(INADDR_ANY)};
    if (const int rc = BindListen(AF_INET, &any4, port, false, fd); rc != 0)
        return rc;
    fds.push_back(fd);
    return 0;
}

bool SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int Accept(const std::vector<int>& fds, int wakeFd, int& client, sockaddr_storage& peer, socklen_t& peerLength)
{
    client = -1;
    for (;;) {
        pollfd polls[4];
        nfds_t count = 0;
        for (const int fd : fds)
            if (count < 3)
                polls[count++] = {fd, POLLIN, 0};
        const nfds_t wakeIndex = count;
        if (wakeFd >= 0)
            polls[count++] = {wakeFd, POLLIN, 0};
        const int rc = ::poll(polls, count, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return MBEDTLS_ERR_NET_ACCEPT_FAILED;
        }
        if (wakeFd >= 0 && (polls[wakeIndex].revents & POLLIN))
            return kWoken;
        for (nfds_t i = 0; i < wakeIndex; ++i) {
            if (!polls[i].revents)
                continue;
            peerLength = sizeof peer;
            const int fd = ::accept4(polls[i].fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
            if (fd >= 0) {
                client = fd;
                return 0;
            }
            // Another thread took it, or the client gave up while queued.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            return MBEDTLS_ERR_NET_ACCEPT_FAILED;
        }
    }
}

long Receive(int fd, void* buffer, size_t size, int wakeFd, int timeoutMs)
{
    for (;;) {
        const int waited = WaitFor(fd, POLLIN, wakeFd, timeoutMs);
        if (waited == kTimedOut || waited == kWoken)
            return waited;
        if (waited < 0)
            return MBEDTLS_ERR_NET_RECV_FAILED;
        const ssize_t got = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            continue;
        return errno == ECONNRESET || errno == EPIPE ? MBEDTLS_ERR_NET_CONN_RESET : MBEDTLS_ERR_NET_RECV_FAILED;
    }
}

long Send(int fd, const void* data, size_t size, bool dontWait)
{
    for (;;) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
        if (sent >= 0)
            return static_cast<long>(sent);
        if (errno == EINTR)
            continue;
        if (dontWait && (errno == EAGAIN || errno == EWOULDBLOCK))
            return MBEDTLS_ERR_SSL_WANT_WRITE;
        return errno == ECONNRESET || errno == EPIPE ? MBEDTLS_ERR_NET_CONN_RESET : MBEDTLS_ERR_NET_SEND_FAILED;
    }
}

long SendParts(int fd, const iovec* parts, int count)
{
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = static_cast<size_t>(count);
    for (;;) {
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<long>(sent);
        if (errno == EINTR)
            continue;
        return errno == ECONNRESET || errno == EPIPE ? MBEDTLS_ERR_NET_CONN_RESET : MBEDTLS_ERR_NET_SEND_FAILED;
    }
}

long ReceiveNow(int fd, void* buffer, size_t size)
{
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return kWouldBlock;
        return errno == ECONNRESET || errno == EPIPE ? MBEDTLS_ERR_NET_CONN_RESET : MBEDTLS_ERR_NET_RECV_FAILED;
    }
}

void ResetWake(int wakeFd)
{
    // One read takes an eventfd's whole count.
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd, &value, sizeof value);
}

int Poll(std::vector<PollItem>& items, int wakeFd, int timeoutMs, bool* woken)
{
    std::vector<pollfd> fds;
    fds.reserve(items.size() + 1);
    for (const PollItem& item : items)
        fds.push_back({item.fd, static_cast<short>(item.write ? POLLOUT : POLLIN), 0});
    if (wakeFd >= 0)
        fds.push_back({wakeFd, POLLIN, 0});
    int rc;
    do {
        rc = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (woken)
        *woken = rc < 0 || (wakeFd >= 0 && fds.back().revents != 0);
    if (rc < 0)
        return -1;
    int ready = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].ready = fds[i].revents != 0;
        ready += items[i].ready ? 1 : 0;
    }
    return ready;
}

bool Readable(int fd)
{
    if (fd < 0)
        return false;
    pollfd entry{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&entry, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && entry.revents != 0;
}

void SetNoDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool LocalAddress(int fd, sockaddr_storage& address, socklen_t& length)
{
    length = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

bool PeerAddress(int fd, sockaddr_storage& address, socklen_t& length)
{
    length = sizeof address;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

} // namespace Network::os
