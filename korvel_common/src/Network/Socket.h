#pragma once

#include "Foundation/KVException.h"
#include "Foundation/KorvelExport.h"
#include "Network/NetAddress.h"
#include "Streams/InputStream.h"
#include "Streams/OutputStream.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Network {

// A socket failure; the code is the TLS library's (negative) error code or 0.
class KORVEL_API KVSocketException : public KVIOException
{
public:
    KVSocketException(int errorCode, const std::string& message);
    KVSocketException(int errorCode, const char* message);
    ~KVSocketException() override;

    // The TLS library's text for the code.
    std::wstring GetError() const override;
};

class Socket;

// Reads from a socket: a peer that closed reads as 0 bytes, a time-out as -2.
class KORVEL_API SocketInputStream : public InputStream
{
public:
    explicit SocketInputStream(Socket& socket);
    ~SocketInputStream() override;
    int64_t Read(void* buffer, uint64_t size) override;
    int64_t ReadTimeout(void* buffer, uint64_t size, int timeout) override;
    void Close() override;

private:
    Socket& socket_;
};

class KORVEL_API SocketOutputStream : public OutputStream
{
public:
    explicit SocketOutputStream(Socket& socket);
    ~SocketOutputStream() override;
    void Write(const char* data, uint64_t size) override;
    void Close() override;
    void Flush() override;

private:
    Socket& socket_;
};

struct SocketTls;
struct SocketIo;

// One TCP connection or listening socket, optionally with TLS.
//
// States: -1 closed, 0 initial, 2 listening, 3 connected, 4 connecting,
// 5 connected with TLS, 6 listening with TLS, 7 TLS set-up failed,
// 8 accepted with its TLS handshake still to run (CompleteHandshake).
//
// Close may be called from any thread while another waits in Accept, Receive
// or Send: it shuts the connection down first, which wakes the waiter, and
// frees the TLS state only once no call is running on the socket any more.
class KORVEL_API Socket
{
public:
    enum State : int32_t
    {
        Closed = -1,
        Initial = 0,
        Listening = 2,
        Connected = 3,
        Connecting = 4,
        ConnectedTls = 5,
        ListeningTls = 6,
        TlsFailed = 7,
        HandshakePending = 8
    };

    Socket();
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Blocking connect, limited by the connect time-out.
    virtual void Connect(const char* host, int port);
    // TLS client handshake with peer verification against the trusted stores
    // and the host name; limited by the handshake time-out.
    void PerformSSLHandshake(const char* hostName);

    // Listens on the loopback addresses (127.0.0.1 and ::1) when localOnly,
    // else on every interface. Refuses a port any process listens on.
    virtual void CreateServer(int port, bool localOnly);
    // Buffers as the TLS library's parsers take them: PEM text with its
    // terminating zero counted in the length, or DER.
    virtual void CreateSecureServer(int port, bool localOnly, const void* cert, int certLen, const void* chain,
                                    int chainLen, const void* key, int keyLen);

    // Waits for a client and returns it (owned by the caller). On a TLS server
    // the handshake runs here, limited by the handshake time-out.
    virtual Socket* Accept();
    // The same, but with deferHandshake a TLS client comes back in state 8 at
    // once and its handshake runs later by CompleteHandshake, on another thread.
    Socket* Accept(bool deferHandshake);
    // Runs the server handshake of a socket in state 8 (nothing for state 3 or
    // 5); timeoutMs <= 0 uses the handshake time-out. Failure closes the
    // socket and throws KVSocketException.
    void CompleteHandshake(int timeoutMs);

    // Non-blocking steps, for one thread that watches many connections.
    enum Step
    {
        StepDone = 1,
        StepWantRead = 0,
        StepWantWrite = 2,
        StepFailed = -1
    };
    // The descriptor to watch (-1 when closed).
    int GetDescriptor() const;
    // State 8: runs the server handshake as far as the bytes that are there
    // allow. StepDone in state 5 (or 3, 5 already); StepFailed closes.
    int AdvanceHandshake();
    // One receive that never waits: bytes (> 0), 0 at the end of the
    // peer's stream (the socket stays open, so an answer can still be sent),
    // kNothingYet, or kReceiveFailed (the socket is then closed).
    static constexpr int64_t kNothingYet = -3;
    static constexpr int64_t kReceiveFailed = -4;
    int64_t ReceiveNow(void* buffer, uint64_t size);

    virtual void Close();
    // Bytes read (> 0), 0 when closed, -2 on time-out (the socket stays
    // open), another negative TLS-library code on failure (the socket closes).
    // timeoutMs 0 waits for the read time-out (0 = without limit).
    virtual int64_t Receive(void* buffer, uint64_t size, int timeoutMs);
    virtual void Send(const void* data, uint64_t length);
    // Sends the pieces one after the other as one stream of bytes, without
    // joining them first (a plain connection hands them to the system in
    // one call where they fit).
    struct Piece
    {
        const void* data;
        size_t size;
    };
    void SendPieces(const Piece* pieces, size_t count);

    InputStream& GetInputStream();
    OutputStream& GetOutputStream();

    const NetAddress& GetLocalAddress() const { return localAddress_; }
    const NetAddress& GetRemoteAddress() const { return remoteAddress_; }
    int GetState() const;
    // True when bytes, the peer's end of stream or a failure wait on the
    // connection, so a Receive would not wait. Safe beside a running Receive.
    bool HasPendingInput();
    // From another thread: a Receive waiting now, or the next one, ends at
    // once as if its time-out had passed (-2), and the socket stays open.
    void InterruptReceive();
    bool IsClosed() const;
    bool IsConnected() const;
    bool IsSecure() const;
    // State 5 only: the TLS library's text of the peer-verification flags,
    // one line a flag, into buffer; returns the flags (0 = verified).
    int GetVerificationInfo(char* buffer, int size);

    // Time-outs in milliseconds; 0 = without limit. Connect 30000 and
    // handshake 15000 by default; reads wait without limit by default.
    void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    void SetHandshakeTimeout(int ms) { handshakeTimeoutMs_ = ms; }
    void SetReadTimeout(int ms) { readTimeoutMs_ = ms; }
    int GetConnectTimeout() const { return connectTimeoutMs_; }
    int GetHandshakeTimeout() const { return handshakeTimeoutMs_; }
    int GetReadTimeout() const { return readTimeoutMs_; }

    // Frees the process-wide trusted-certificate chain; the next TLS use
    // builds it again from the stores.
    static void Cleanup();
    // True when no process listens on the TCP port (IPv4 or IPv6).
    static bool IsPortFree(int port);

private:
    class Busy;

    void InitSSL();
    // Frees the TLS state and closes the descriptors; mutex_ held, no call running.
    void Release();
    void AttachAccepted(int fd, const NetAddress& remote, std::unique_ptr<SocketTls> tls, int newState);
    void RunServerHandshake(int timeoutMs);
    [[noreturn]] void FailTls(int code, const char* text);

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int busy_ = 0;          // calls running on the socket
    bool released_ = false; // descriptors and TLS state freed

    std::atomic<int32_t> state_{Initial};
    NetAddress localAddress_;
    NetAddress remoteAddress_;
    std::unique_ptr<SocketInputStream> input_;
    std::unique_ptr<SocketOutputStream> output_;
    std::unique_ptr<SocketIo> io_;
    std::unique_ptr<SocketTls> tls_;
    int connectTimeoutMs_ = 30000;
    int handshakeTimeoutMs_ = 15000;
    int readTimeoutMs_ = 0;
};

} // namespace Network
