#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <sys/uio.h>
#include <vector>

// The descriptor-level socket calls under Network::Socket. Every wait also
// watches a wake descriptor (an eventfd written when the socket is closed),
// so a close from another thread ends it at once. Failures are given as the
// TLS library's network error codes, which the socket reports.
namespace Network::os {

constexpr int kTimedOut = -0x10001;   // the wait ended by its time limit
constexpr int kWoken = -0x10002;      // the wake descriptor fired
constexpr int kWouldBlock = -0x10003; // nothing there now (non-blocking calls)

int MakeWakeFd();
void Wake(int wakeFd);
void CloseFd(int& fd);
// Shuts both directions down: a blocked send or receive on it returns.
void Shutdown(int fd);

// Connects to host:port (name or address, IPv4 or IPv6); timeoutMs <= 0
// waits without limit. 0 and a blocking descriptor, or an error code.
int Connect(const char* host, int port, int timeoutMs, int wakeFd, int& fd);

// Non-blocking listening descriptors: 127.0.0.1 and ::1 for localOnly, else
// one dual-stack descriptor (or 0.0.0.0). 0 or an error code.
int Listen(int port, bool localOnly, std::vector<int>& fds);
bool SetNonBlocking(int fd);

// Waits for one client on any of the descriptors. 0, kWoken, or an error code.
int Accept(const std::vector<int>& fds, int wakeFd, int& client, sockaddr_storage& peer, socklen_t& peerLength);

// Bytes received (0 at the end of the stream), kTimedOut, kWoken, or an error code.
long Receive(int fd, void* buffer, size_t size, int wakeFd, int timeoutMs);
// Bytes sent (never raising SIGPIPE), or an error code; with dontWait a full
// buffer gives MBEDTLS_ERR_SSL_WANT_WRITE.
long Send(int fd, const void* data, size_t size, bool dontWait);
// The same for several buffers in one call (at most kMaxSendParts).
constexpr int kMaxSendParts = 1024;
long SendParts(int fd, const iovec* parts, int count);

// One receive that never waits: bytes, 0 at the end of the stream,
// kWouldBlock when nothing is there, or an error code.
long ReceiveNow(int fd, void* buffer, size_t size);
// Empties an eventfd made by MakeWakeFd, so it can be waited on again.
void ResetWake(int wakeFd);

// One descriptor watched by Poll: for reading, or for writing when write is set.
struct PollItem
{
    int fd = -1;
    bool write = false;
    bool ready = false; // set by Poll: readable / writable, or failed
};
// Waits until an item is ready, the wake descriptor fires or timeoutMs
// passes (< 0 without limit). The number of ready items (0 for time-out or
// wake), or -1 on failure. woken, when given, tells whether the wake
// descriptor fired (it is left to ResetWake).
int Poll(std::vector<PollItem>& items, int wakeFd, int timeoutMs, bool* woken = nullptr);

void SetNoDelay(int fd);
// True when a receive would not wait: bytes (or the end of the stream) are there.
bool Readable(int fd);
bool LocalAddress(int fd, sockaddr_storage& address, socklen_t& length);
bool PeerAddress(int fd, sockaddr_storage& address, socklen_t& length);

} // namespace Network::os
