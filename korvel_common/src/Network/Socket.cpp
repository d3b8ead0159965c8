#include "Network/Socket.h"

#include "Foundation/CKVLogger.h"
#include "Network/NetworkUseGuard.h"
#include "Network/posix/SocketOs.h"
#include "Utils/CUtils.h"
#include "os/CertStores.h"
#include "os/DebugOutput.h"
#include "os/NetTables.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/ssl_cache.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace Network {

// ---------------------------------------------------------------- TLS state

namespace {

using Clock = std::chrono::steady_clock;

// The process-wide trusted chain. Sockets hold it while they use it, so
// Cleanup never frees it under a running handshake.
struct TrustChain
{
    mbedtls_x509_crt chain;
    TrustChain() { mbedtls_x509_crt_init(&chain); }
    ~TrustChain() { mbedtls_x509_crt_free(&chain); }
    TrustChain(const TrustChain&) = delete;
    TrustChain& operator=(const TrustChain&) = delete;
};

std::mutex& TrustMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TrustChain>& TrustSlot()
{
    static std::shared_ptr<TrustChain> slot;
    return slot;
}

std::shared_ptr<TrustChain> GetTrustChain()
{
    std::lock_guard<std::mutex> lock(TrustMutex());
    auto& slot = TrustSlot();
    if (!slot) {
        auto trust = std::make_shared<TrustChain>();
        for (const char* store : {"CA", "ROOT", "MY"})
            for (const std::string& der : kvos::CertStoreCertificates(store))
                // A certificate that does not parse is skipped.
                mbedtls_x509_crt_parse_der(&trust->chain, reinterpret_cast<const unsigned char*>(der.data()),
                                           der.size());
        slot = std::move(trust);
    }
    return slot;
}

struct Generator
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    Generator()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
    }
    ~Generator()
    {
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
    int Seed(const char* personalisation)
    {
        return mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                                     reinterpret_cast<const unsigned char*>(personalisation),
                                     std::strlen(personalisation));
    }
};

// The listening side's configuration, shared by every connection accepted on
// it, so a connection may outlive its listening socket.
struct ServerConfig
{
    Generator generator;
    mbedtls_ssl_config conf;
    mbedtls_ssl_cache_context cache;
    ServerConfig()
    {
        mbedtls_ssl_config_init(&conf);
        mbedtls_ssl_cache_init(&cache);
    }
    ~ServerConfig()
    {
        mbedtls_ssl_config_free(&conf);
        mbedtls_ssl_cache_free(&cache);
    }
};

// PEM must reach the parsers with its terminating zero counted; a caller that
// gives the bare text gets a copy that has it.
std::string ParserInput(const void* data, int length)
{
    if (!data || length <= 0)
        return {};
    std::string bytes(static_cast<const char*>(data), static_cast<size_t>(length));
    if (bytes.find("-----BEGIN") != std::string::npos && bytes.back() != '\0')
        bytes.push_back('\0');
    return bytes;
}

std::string DecimalPort(int port) { return CUtils::FromInt(port); }

void DebugWarning(const char* text)
{
    if (CKVLogger::IsLogToOutputDebugViewEnabled())
        kvos::DebugOutput::Write(text);
}

} // namespace

struct SocketTls
{
    Generator generator;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config conf;   // a client's own configuration
    mbedtls_x509_crt ownChain; // a server's certificate and the ones after it
    mbedtls_pk_context key;
    std::shared_ptr<TrustChain> trust;
    std::shared_ptr<ServerConfig> server;
    bool seeded = false;

    SocketTls()
    {
        mbedtls_ssl_init(&ssl);
        mbedtls_ssl_config_init(&conf);
        mbedtls_x509_crt_init(&ownChain);
        mbedtls_pk_init(&key);
    }
    ~SocketTls()
    {
        // The context refers to the configuration: free it first.
        mbedtls_ssl_free(&ssl);
        mbedtls_ssl_config_free(&conf);
        mbedtls_pk_free(&key);
        mbedtls_x509_crt_free(&ownChain);
    }
    SocketTls(const SocketTls&) = delete;
    SocketTls& operator=(const SocketTls&) = delete;
};

// The descriptors and the time limits the TLS library's reads go by.
struct SocketIo
{
    std::vector<int> fds;
    int wakeFd = -1;
    int recvTimeoutMs = 0; // 0 = without limit
    bool hasDeadline = false;
    Clock::time_point deadline;
    bool dontWait = false;
    bool nonBlocking = false;             // receives give MBEDTLS_ERR_SSL_WANT_READ instead of waiting
    std::atomic<bool> interrupted{false}; // InterruptReceive: the wake ends a wait without a close

    // A wake meant for one receive, not a close: taken, and the wait reads as timed out.
    bool TakeInterrupt()
    {
        if (!interrupted.exchange(false))
            return false;
        os::ResetWake(wakeFd);
        return true;
    }

    int fd() const { return fds.empty() ? -1 : fds.front(); }

    static int SendCallback(void* context, const unsigned char* data, size_t size)
    {
        auto* io = static_cast<SocketIo*>(context);
        const long sent = os::Send(io->fd(), data, size, io->dontWait);
        return static_cast<int>(sent);
    }

    static int ReceiveCallback(void* context, unsigned char* buffer, size_t size)
    {
        auto* io = static_cast<SocketIo*>(context);
        if (io->nonBlocking) {
            const long got = os::ReceiveNow(io->fd(), buffer, size);
            return got == os::kWouldBlock ? MBEDTLS_ERR_SSL_WANT_READ : static_cast<int>(got);
        }
        int timeout = io->recvTimeoutMs;
        if (io->hasDeadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(io->deadline - Clock::now()).count();
            if (left <= 0)
                return MBEDTLS_ERR_SSL_TIMEOUT;
            timeout = static_cast<int>(left > INT_MAX ? INT_MAX : left);
        }
        const long got = os::Receive(io->fd(), buffer, size, io->wakeFd, timeout);
        if (got == os::kTimedOut)
            return MBEDTLS_ERR_SSL_TIMEOUT;
        if (got == os::kWoken && io->TakeInterrupt())
            return MBEDTLS_ERR_SSL_TIMEOUT;
        if (got == os::kWoken)
            return 0; // closed from another thread: reads as the end of the stream
        return static_cast<int>(got);
    }
};

// Counts a running call; the last one to leave a closed socket frees it.
class Socket::Busy
{
public:
    explicit Busy(Socket& socket) : socket_(socket)
    {
        std::lock_guard<std::mutex> lock(socket_.mutex_);
        ++socket_.busy_;
    }
    ~Busy()
    {
        std::lock_guard<std::mutex> lock(socket_.mutex_);
        if (--socket_.busy_ == 0) {
            if (socket_.state_ == Closed)
                socket_.Release();
            socket_.idle_.notify_all();
        }
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    Socket& socket_;
};

// ---------------------------------------------------------------- exception

KVSocketException::KVSocketException(int errorCode, const std::string& message) : KVIOException(errorCode, message) {}
KVSocketException::KVSocketException(int errorCode, const char* message) : KVIOException(errorCode, message) {}
KVSocketException::~KVSocketException() = default;

std::wstring KVSocketException::GetError() const
{
    char text[1024] = {};
    mbedtls_strerror(GetErrorCode(), text, sizeof text);
    return CUtils::StringUTF8ToWstring(text);
}

// ---------------------------------------------------------------- streams

SocketInputStream::SocketInputStream(Socket& socket) : socket_(socket) {}
SocketInputStream::~SocketInputStream() = default;
int64_t SocketInputStream::Read(void* buffer, uint64_t size) { return socket_.Receive(buffer, size, 0); }
int64_t SocketInputStream::ReadTimeout(void* buffer, uint64_t size, int timeout)
{
    return socket_.Receive(buffer, size, timeout);
}
void SocketInputStream::Close() {}

SocketOutputStream::SocketOutputStream(Socket& socket) : socket_(socket) {}
SocketOutputStream::~SocketOutputStream() = default;
void SocketOutputStream::Write(const char* data, uint64_t size) { socket_.Send(data, size); }
void SocketOutputStream::Close() {}
void SocketOutputStream::Flush() {}

// ---------------------------------------------------------------- socket

Socket::Socket() : io_(std::make_unique<SocketIo>()) { io_->wakeFd = os::MakeWakeFd(); }

Socket::~Socket()
{
    Close();
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return busy_ == 0; });
    Release();
    lock.unlock();
    os::CloseFd(io_->wakeFd);
}

void Socket::Release()
{
    if (released_)
        return;
    released_ = true;
    tls_.reset();
    for (int& fd : io_->fds)
        os::CloseFd(fd);
    io_->fds.clear();
}

int Socket::GetState() const { return state_.load(); }

bool Socket::HasPendingInput()
{
    Busy busy(*this);
    const int state = state_;
    if (state != Connected && state != ConnectedTls && state != HandshakePending)
        return false;
    // The TLS layer reads whole records and a receive takes all of one, so
    // between receives what is waiting lies on the descriptor.
    return os::Readable(io_->fd());
}
bool Socket::IsClosed() const { return state_ == Closed; }
bool Socket::IsConnected() const
{
    const int state = state_;
    return state == Connected || state == ConnectedTls;
}
bool Socket::IsSecure() const { return state_ == ConnectedTls; }

InputStream& Socket::GetInputStream()
{
    if (!input_)
        input_ = std::make_unique<SocketInputStream>(*this);
    return *input_;
}

OutputStream& Socket::GetOutputStream()
{
    if (!output_)
        output_ = std::make_unique<SocketOutputStream>(*this);
    return *output_;
}

void Socket::FailTls(int code, const char* text)
{
    // A close from another thread stays a close.
    int current = state_;
    while (current != Closed && !state_.compare_exchange_weak(current, TlsFailed)) {}
    throw KVSocketException(code, text);
}

void Socket::Connect(const char* host, int port)
{
    Busy busy(*this);
    int expected = Initial;
    if (!state_.compare_exchange_strong(expected, Connecting))
        throw KVIOException(21, "Socket is not in initial state");
    int fd = -1;
    const int rc = os::Connect(host, port, connectTimeoutMs_, io_->wakeFd, fd);
    if (rc != 0)
        throw KVSocketException(rc,
                                std::string("Connect to ") + (host ? host : "") + ":" + DecimalPort(port) + " failed");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == Closed) {
            // Closed from another thread while connecting.
            os::CloseFd(fd);
            throw KVSocketException(MBEDTLS_ERR_NET_CONNECT_FAILED,
                                    std::string("Connect to ") + host + ":" + DecimalPort(port) + " failed");
        }
        io_->fds.assign(1, fd);
    }
    os::SetNoDelay(fd);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (!os::PeerAddress(fd, ss, len))
        throw KVIOException(errno, "Socket info failed");
    remoteAddress_ = NetAddress::FromSockaddr(&ss, len);
    if (os::LocalAddress(fd, ss, len))
        localAddress_ = NetAddress::FromSockaddr(&ss, len);
    expected = Connecting;
    state_.compare_exchange_strong(expected, Connected);
}

void Socket::InitSSL()
{
    auto trust = GetTrustChain();
    if (tls_)
        throw KVSocketException(0, "SSL is already initialized");
    auto tls = std::make_unique<SocketTls>();
    tls->trust = std::move(trust);
    if (const int rc = tls->generator.Seed("Network::Socket"); rc != 0) {
        tls_ = std::move(tls);
        FailTls(rc, "SSL Entropy seed initialization failure");
    }
    tls->seeded = true;
    tls_ = std::move(tls);
}

void Socket::PerformSSLHandshake(const char* hostName)
{
    Busy busy(*this);
    if (state_ != Connected)
        throw KVIOException("Socket is not connected client");
    InitSSL();
    SocketTls& tls = *tls_;
    int rc = mbedtls_ssl_config_defaults(&tls.conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                         MBEDTLS_SSL_PRESET_DEFAULT);
    if (rc != 0)
        FailTls(rc, "mbedtls set config failed");
    mbedtls_ssl_conf_authmode(&tls.conf, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_ca_chain(&tls.conf, &tls.trust->chain, nullptr);
    mbedtls_ssl_conf_rng(&tls.conf, mbedtls_ctr_drbg_random, &tls.generator.drbg);
    if ((rc = mbedtls_ssl_setup(&tls.ssl, &tls.conf)) != 0)
        FailTls(rc, "mbedtls set setup failed");
    if ((rc = mbedtls_ssl_set_hostname(&tls.ssl, hostName)) != 0)
        FailTls(rc, "mbedtls set hostname failed");
    mbedtls_ssl_set_bio(&tls.ssl, io_.get(), SocketIo::SendCallback, SocketIo::ReceiveCallback, nullptr);
    io_->hasDeadline = handshakeTimeoutMs_ > 0;
    io_->deadline = Clock::now() + std::chrono::milliseconds(handshakeTimeoutMs_);
    do {
        rc = mbedtls_ssl_handshake(&tls.ssl);
    } while (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE);
    io_->hasDeadline = false;
    if (rc != 0)
        FailTls(rc, "mbedtls handshake failed");
    const uint32_t flags = mbedtls_ssl_get_verify_result(&tls.ssl);
    if (flags != 0) {
        char info[1024] = {};
        mbedtls_x509_crt_verify_info(info, sizeof info, "", flags);
        FailTls(static_cast<int>(flags), (std::string("mbedtls verification failed: ") + info).c_str());
    }
    int expected = Connected;
    state_.compare_exchange_strong(expected, ConnectedTls);
}

bool Socket::IsPortFree(int port)
{
    NetworkUseGuard guard;
    for (const int family : {AF_INET6, AF_INET}) {
        std::vector<kvos::TcpRow> rows;
        if (!kvos::ReadTcpTable(family, rows)) {
            // A system without IPv6 has no IPv6 table: nobody listens there.
            if (family == AF_INET6 && errno == ENOENT)
                continue;
            return false;
        }
        for (const auto& row : rows)
            if (row.state == kvos::TcpState::Listen && row.localPort == port)
                return false;
    }
    return true;
}

void Socket::CreateServer(int port, bool localOnly)
{
    Busy busy(*this);
    if (state_ != Initial)
        throw KVSocketException(0, "Socket is already used.");
    if (!IsPortFree(port))
        throw KVSocketException(0, "Port " + DecimalPort(port) + " is already in use");
    std::vector<int> fds;
    if (const int rc = os::Listen(port, localOnly, fds); rc != 0)
        throw KVSocketException(rc, "Failed to bind socket on port " + DecimalPort(port));
    for (const int fd : fds)
        if (!os::SetNonBlocking(fd)) {
            for (int f : fds)
                os::CloseFd(f);
            throw KVSocketException(MBEDTLS_ERR_NET_SOCKET_FAILED,
                                    "Failed to set nonblocking server socket on port " + DecimalPort(port));
        }
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (!os::LocalAddress(fds.front(), ss, len)) {
        const int error = errno;
        for (int f : fds)
            os::CloseFd(f);
        throw KVIOException(error, "Socket info failed");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        io_->fds = fds;
    }
    localAddress_ = NetAddress::FromSockaddr(&ss, len);
    int expected = Initial;
    state_.compare_exchange_strong(expected, Listening);
}

void Socket::CreateSecureServer(int port, bool localOnly, const void* cert, int certLen, const void* chain,
                                int chainLen, const void* key, int keyLen)
{
    if (!tls_) {
        InitSSL();
        const std::string certBytes = ParserInput(cert, certLen);
        int rc = mbedtls_x509_crt_parse(&tls_->ownChain, reinterpret_cast<const unsigned char*>(certBytes.data()),
                                        certBytes.size());
        if (rc != 0)
            throw KVSocketException(rc, "failed to parse server cert mbedtls_x509_crt_parse");
        const std::string chainBytes = ParserInput(chain, chainLen);
        if (!chainBytes.empty()) {
            rc = mbedtls_x509_crt_parse(&tls_->ownChain, reinterpret_cast<const unsigned char*>(chainBytes.data()),
                                        chainBytes.size());
            if (rc != 0)
                throw KVSocketException(rc, "failed to parse server pem cert mbedtls_x509_crt_parse");
        }
        const std::string keyBytes = ParserInput(key, keyLen);
        rc = mbedtls_pk_parse_key(&tls_->key, reinterpret_cast<const unsigned char*>(keyBytes.data()), keyBytes.size(),
                                  nullptr, 0);
        if (rc != 0)
            throw KVSocketException(rc, "failed to parse server key mbedtls_pk_parse_key");
    }
    CreateServer(port, localOnly);
    auto server = std::make_shared<ServerConfig>();
    int rc = server->generator.Seed("SecureSocket_server");
    if (rc != 0)
        throw KVSocketException(rc, "Failed to seed rng");
    if ((rc = mbedtls_ssl_config_defaults(&server->conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                          MBEDTLS_SSL_PRESET_DEFAULT)) != 0)
        throw KVSocketException(rc, "Failed to config defaults");
    mbedtls_ssl_conf_rng(&server->conf, mbedtls_ctr_drbg_random, &server->generator.drbg);
    mbedtls_ssl_conf_session_cache(&server->conf, &server->cache, mbedtls_ssl_cache_get, mbedtls_ssl_cache_set);
    mbedtls_ssl_conf_ca_chain(&server->conf, tls_->ownChain.next, nullptr);
    if ((rc = mbedtls_ssl_conf_own_cert(&server->conf, &tls_->ownChain, &tls_->key)) != 0)
        throw KVSocketException(rc, "Failed to config own cert");
    if ((rc = mbedtls_ssl_setup(&tls_->ssl, &server->conf)) != 0)
        throw KVSocketException(rc, "Failed to setup ssl");
    tls_->server = std::move(server);
    int expected = Listening;
    state_.compare_exchange_strong(expected, ListeningTls);
}

Socket* Socket::Accept() { return Accept(false); }

Socket* Socket::Accept(bool deferHandshake)
{
    int client = -1;
    sockaddr_storage peer{};
    socklen_t peerLength = 0;
    bool secure = false;
    std::shared_ptr<ServerConfig> server;
    {
        Busy busy(*this);
        const int state = state_;
        if (state != Listening && state != ListeningTls)
            throw KVSocketException(0, "Socket is not running server");
        secure = state == ListeningTls;
        if (secure)
            server = tls_->server;
        for (;;) {
            if (state_ == Closed)
                throw KVSocketException(MBEDTLS_ERR_NET_ACCEPT_FAILED, "Client accept failed");
            const int rc = os::Accept(io_->fds, io_->wakeFd, client, peer, peerLength);
            if (rc == os::kWoken)
                continue;
            if (rc != 0)
                throw KVSocketException(rc, "Client accept failed");
            break;
        }
    }
    // The handshake runs without holding the listening socket, so closing it
    // is never delayed by one slow client.
    os::SetNoDelay(client);
    std::unique_ptr<Socket> accepted(new Socket());
    accepted->connectTimeoutMs_ = connectTimeoutMs_;
    accepted->handshakeTimeoutMs_ = handshakeTimeoutMs_;
    accepted->readTimeoutMs_ = readTimeoutMs_;
    const NetAddress remote = NetAddress::FromSockaddr(&peer, peerLength);
    if (!secure) {
        accepted->AttachAccepted(client, remote, nullptr, Connected);
        return accepted.release();
    }
    auto tls = std::make_unique<SocketTls>();
    tls->server = server;
    if (const int rc = mbedtls_ssl_setup(&tls->ssl, &server->conf); rc != 0) {
        os::CloseFd(client);
        throw KVSocketException(rc, "Failed to setup ssl");
    }
    accepted->AttachAccepted(client, remote, std::move(tls), HandshakePending);
    if (!deferHandshake)
        accepted->CompleteHandshake(handshakeTimeoutMs_);
    return accepted.release();
}

void Socket::AttachAccepted(int fd, const NetAddress& remote, std::unique_ptr<SocketTls> tls, int newState)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != Initial) {
        os::CloseFd(fd);
        throw KVSocketException(0, "Socket is alredy used");
    }
    io_->fds.assign(1, fd);
    remoteAddress_ = remote;
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (os::LocalAddress(fd, ss, len))
        localAddress_ = NetAddress::FromSockaddr(&ss, len);
    tls_ = std::move(tls);
    if (tls_)
        mbedtls_ssl_set_bio(&tls_->ssl, io_.get(), SocketIo::SendCallback, SocketIo::ReceiveCallback, nullptr);
    state_ = newState;
}

void Socket::CompleteHandshake(int timeoutMs)
{
    Busy busy(*this);
    const int state = state_;
    if (state == Connected || state == ConnectedTls)
        return;
    if (state != HandshakePending)
        throw KVSocketException(0, "Socket is not waiting for a handshake");
    RunServerHandshake(timeoutMs > 0 ? timeoutMs : handshakeTimeoutMs_);
}

void Socket::RunServerHandshake(int timeoutMs)
{
    io_->hasDeadline = timeoutMs > 0;
    io_->deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int rc;
    do {
        rc = mbedtls_ssl_handshake(&tls_->ssl);
    } while (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE);
    io_->hasDeadline = false;
    if (rc != 0) {
        Close();
        throw KVSocketException(rc, "Accepted client handshake failed");
    }
    int expected = HandshakePending;
    state_.compare_exchange_strong(expected, ConnectedTls);
}

void Socket::InterruptReceive()
{
    io_->interrupted = true;
    os::Wake(io_->wakeFd);
}

int Socket::GetDescriptor() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return released_ ? -1 : io_->fd();
}

int Socket::AdvanceHandshake()
{
    Busy busy(*this);
    const int state = state_;
    if (state == Connected || state == ConnectedTls)
        return StepDone;
    if (state != HandshakePending)
        return StepFailed;
    io_->nonBlocking = true;
    io_->dontWait = true;
    const int rc = mbedtls_ssl_handshake(&tls_->ssl);
    io_->nonBlocking = false;
    io_->dontWait = false;
    if (rc == MBEDTLS_ERR_SSL_WANT_READ)
        return StepWantRead;
    if (rc == MBEDTLS_ERR_SSL_WANT_WRITE)
        return StepWantWrite;
    if (rc != 0) {
        Close();
        return StepFailed;
    }
    int expected = HandshakePending;
    state_.compare_exchange_strong(expected, ConnectedTls);
    return StepDone;
}

int64_t Socket::ReceiveNow(void* buffer, uint64_t size)
{
    Busy busy(*this);
    const int state = state_;
    if (state != Connected && state != ConnectedTls)
        return kReceiveFailed;
    const size_t chunk =
        size > static_cast<uint64_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : static_cast<size_t>(size);
    if (state == ConnectedTls) {
        io_->nonBlocking = true;
        io_->dontWait = true;
        const int rc = mbedtls_ssl_read(&tls_->ssl, static_cast<unsigned char*>(buffer), chunk);
        io_->nonBlocking = false;
        io_->dontWait = false;
        if (rc > 0)
            return rc;
        if (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE)
            return kNothingYet;
        if (rc == 0 || rc == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY)
            return 0;
        Close();
        return kReceiveFailed;
    }
    const long got = os::ReceiveNow(io_->fd(), buffer, chunk);
    if (got >= 0)
        return got;
    if (got == os::kWouldBlock)
        return kNothingYet;
    Close();
    return kReceiveFailed;
}

void Socket::Close()
{
    int previous;
    bool idle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous = state_.exchange(Closed);
        if (previous == Closed)
            return;
        idle = busy_ == 0;
        ++busy_;
    }
    // Only a socket no other call is using may still speak TLS; the notice
    // never waits for a peer that does not read.
    if (idle && previous == ConnectedTls && tls_) {
        io_->dontWait = true;
        mbedtls_ssl_close_notify(&tls_->ssl);
        io_->dontWait = false;
    }
    for (const int fd : io_->fds)
        os::Shutdown(fd);
    os::Wake(io_->wakeFd);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0) {
        Release();
        idle_.notify_all();
    }
}

int64_t Socket::Receive(void* buffer, uint64_t size, int timeoutMs)
{
    int64_t result = 0;
    {
        Busy busy(*this);
        const int state = state_;
        if (state == Closed) {
            result = 0;
        } else if (state != Connected && state != ConnectedTls) {
            throw KVSocketException(0, "Receive, socket is in invalid state");
        } else {
            const int timeout = timeoutMs > 0 ? timeoutMs : readTimeoutMs_;
            const size_t chunk =
                size > static_cast<uint64_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : static_cast<size_t>(size);
            if (state == ConnectedTls) {
                io_->recvTimeoutMs = timeout;
                int rc;
                do {
                    rc = mbedtls_ssl_read(&tls_->ssl, static_cast<unsigned char*>(buffer), chunk);
                } while (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE);
                if (rc > 0) {
                    result = rc;
                } else if (rc == MBEDTLS_ERR_SSL_TIMEOUT) {
                    result = -2;
                } else {
                    const bool closedHere = state_ == Closed;
                    Close();
                    result = (rc == 0 || rc == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || closedHere) ? 0 : rc;
                }
            } else {
                const long got = os::Receive(io_->fd(), buffer, chunk, io_->wakeFd, timeout);
                if (got > 0) {
                    result = got;
                } else if (got == os::kTimedOut) {
                    result = -2;
                } else if (got == os::kWoken && state_ != Closed && io_->TakeInterrupt()) {
                    result = -2;
                } else {
                    // The peer's end of stream, a close from another thread, or a failure.
                    Close();
                    result = (got == 0 || got == os::kWoken) ? 0 : got;
                }
            }
        }
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    if (size >= 1 && result < 1)
        bytes[0] = 0;
    else if (result > 0 && static_cast<uint64_t>(result) < size)
        bytes[result] = 0;
    return result;
}

void Socket::Send(const void* data, uint64_t length)
{
    Busy busy(*this);
    const int state = state_;
    const auto* p = static_cast<const unsigned char*>(data);
    if (state == ConnectedTls) {
        while (length > 0) {
            const size_t chunk = length > 0x4000 ? 0x4000 : static_cast<size_t>(length);
            const int rc = mbedtls_ssl_write(&tls_->ssl, p, chunk);
            if (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE)
                continue;
            if (rc <= 0) {
                Close();
                DebugWarning("Warning - SSL Socket Send failed");
                throw KVSocketException(rc, "SSL send failed");
            }
            p += rc;
            length -= static_cast<uint64_t>(rc);
        }
        return;
    }
    if (state == Connected) {
        while (length > 0) {
            const size_t chunk = length > (1u << 30) ? (1u << 30) : static_cast<size_t>(length);
            const long sent = os::Send(io_->fd(), p, chunk, false);
            if (sent <= 0) {
                Close();
                DebugWarning("Warning - Socket Send failed");
                throw KVSocketException(static_cast<int>(sent < 0 ? sent : MBEDTLS_ERR_NET_SEND_FAILED), "Send failed");
            }
            p += sent;
            length -= static_cast<uint64_t>(sent);
        }
        return;
    }
    throw KVSocketException(0, "Send, socket is in invalid state");
}

void Socket::SendPieces(const Piece* pieces, size_t count)
{
    {
        Busy busy(*this);
        if (state_ == Connected) {
            std::vector<iovec> parts;
            parts.reserve(count);
            for (size_t i = 0; i < count; ++i)
                if (pieces[i].size > 0)
                    parts.push_back(iovec{const_cast<void*>(pieces[i].data), pieces[i].size});
            size_t at = 0;
            while (at < parts.size()) {
                const int n = static_cast<int>(std::min<size_t>(parts.size() - at, os::kMaxSendParts));
                const long sent = os::SendParts(io_->fd(), &parts[at], n);
                if (sent <= 0) {
                    Close();
                    DebugWarning("Warning - Socket Send failed");
                    throw KVSocketException(static_cast<int>(sent < 0 ? sent : MBEDTLS_ERR_NET_SEND_FAILED),
                                            "Send failed");
                }
                // Past what went out; a piece sent in part goes on from its rest.
                size_t left = static_cast<size_t>(sent);
                while (at < parts.size() && left >= parts[at].iov_len)
                    left -= parts[at++].iov_len;
                if (left > 0) {
                    parts[at].iov_base = static_cast<char*>(parts[at].iov_base) + left;
                    parts[at].iov_len -= left;
                }
            }
            return;
        }
    }
    // TLS (and any other state, which Send refuses): blocks of up to one
    // record, so small pieces do not each make a record of their own.
    constexpr size_t kBlock = 0x4000;
    std::string block;
    for (size_t i = 0; i < count; ++i) {
        const char* p = static_cast<const char*>(pieces[i].data);
        size_t left = pieces[i].size;
        while (left > 0) {
            if (block.empty() && left >= kBlock) {
                const size_t whole = left - left % kBlock;
                Send(p, whole);
                p += whole;
                left -= whole;
                continue;
            }
            const size_t take = std::min(left, kBlock - block.size());
            block.append(p, take);
            p += take;
            left -= take;
            if (block.size() == kBlock) {
                Send(block.data(), block.size());
                block.clear();
            }
        }
    }
    if (!block.empty())
        Send(block.data(), block.size());
}

int Socket::GetVerificationInfo(char* buffer, int size)
{
    Busy busy(*this);
    if (state_ != ConnectedTls || !tls_)
        throw KVIOException("Socket is not connected and secured");
    const uint32_t flags = mbedtls_ssl_get_verify_result(&tls_->ssl);
    if (buffer && size > 0) {
        buffer[0] = 0;
        mbedtls_x509_crt_verify_info(buffer, static_cast<size_t>(size), "", flags);
    }
    return static_cast<int>(flags);
}

void Socket::Cleanup()
{
    std::lock_guard<std::mutex> lock(TrustMutex());
    TrustSlot().reset();
}

} // namespace Network
