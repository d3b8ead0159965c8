#include "Network/SocketFactory.h"

#include "Foundation/FirstUse.h"
#include "Foundation/KVException.h"
#include "Network/HTTPConnector.h"
#include "Network/HTTPHeaders.h"
#include "Network/HTTPInputStream.h"
#include "Network/NetClientLog.h"
#include "Network/Socket.h"
#include "Utils/CUtils.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

constexpr int kAttemptsPerEntry = 3;
constexpr int kSocksReadTimeoutMs = 5000;

std::wstring Widen(const std::string& text)
{
    std::wstring out;
    for (char c : text)
        out.push_back(wchar_t(static_cast<unsigned char>(c)));
    return out;
}

// Host and port of a proxy's "host:port"; a bracketed IPv6 host loses its brackets.
void SplitProxyAddress(const std::string& address, std::string& host, int& port)
{
    std::string rest = address;
    port = -1;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close != std::string::npos) {
            host = rest.substr(1, close - 1);
            if (close + 1 < rest.size() && rest[close + 1] == ':')
                port = int(CUtils::ToLongLong(rest.substr(close + 2).c_str(), 10, -1));
            return;
        }
    }
    size_t colon = rest.find(':');
    if (colon == std::string::npos) {
        host = rest;
        return;
    }
    host = rest.substr(0, colon);
    port = int(CUtils::ToLongLong(rest.substr(colon + 1).c_str(), 10, -1));
}

// True when an idle pooled socket can still carry a request: connected and
// with nothing to read (a peer that closed, or sent stray bytes, is dead).
bool IsAlive(Network::Socket& socket)
{
    if (!socket.IsConnected())
        return false;
    char probe;
    int64_t got = socket.Receive(&probe, 1, 1);
    return got == -2 && socket.IsConnected();
}

// The reason phrase of a status line.
std::string ReasonPhrase(const HTTPHeaders& headers) { return headers.GetStatusLinePart(2); }

} // namespace

// --- SocketFactory ---

namespace {

std::atomic<DefaultSocketFactory*> g_defaultFactory{nullptr};

// The credentials the user gave are kept for the process.
const bool g_forgetsCredentials = KVFirstUse::Register([] {
    if (DefaultSocketFactory* factory = g_defaultFactory.load())
        factory->GetCredentialCache().Clear();
});

} // namespace

SocketFactory& SocketFactory::GetDefault()
{
    static DefaultSocketFactory* factory = []() {
        DefaultSocketFactory* made = new DefaultSocketFactory();
        made->GetProxy().InitDefaultProxy();
        g_defaultFactory.store(made);
        return made;
    }();
    return *factory;
}

// --- DefaultSocketFactory ---

DefaultSocketFactory::DefaultSocketFactory() = default;

DefaultSocketFactory::~DefaultSocketFactory()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (PooledConnection& record : pool_) {
        if (!record.inUse)
            delete record.socket;
    }
    pool_.clear();
}

Proxy& DefaultSocketFactory::GetProxy() { return proxy_; }

void DefaultSocketFactory::SetDelegate(WebAuthenticator* delegate)
{
    std::lock_guard<std::mutex> guard(lock_);
    delegate_ = delegate;
}

bool DefaultSocketFactory::GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                                  TLastError lastError, std::wstring& userName, std::wstring& password)
{
    WebAuthenticator* delegate;
    {
        std::lock_guard<std::mutex> guard(lock_);
        delegate = delegate_;
    }
    if (delegate == nullptr)
        return false;
    return delegate->GetCredentialsForRealm(resource, proxy, realm, lastError, userName, password);
}

size_t DefaultSocketFactory::GetPoolSize() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return pool_.size();
}

size_t DefaultSocketFactory::GetIdleCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return size_t(std::count_if(pool_.begin(), pool_.end(), [](const PooledConnection& r) { return !r.inUse; }));
}

Network::Socket* DefaultSocketFactory::CreateSocket(const std::string& url, MProxyConfigProfider* provider,
                                                    WebAuthenticator* authenticator)
{
    return CreateSocket(url, -1, provider, authenticator);
}

Network::Socket* DefaultSocketFactory::CreateSocket(const std::string& url, int port, MProxyConfigProfider* provider,
                                                    WebAuthenticator* authenticator)
{
    URI uri(url);
    if (port != -1)
        uri.SetHostPort(port);

    std::vector<Network::Socket*> dead;
    Network::Socket* reused = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const int64_t now = CUtils::GetCurrentTimeMicro();
        for (size_t i = 0; i < pool_.size();) {
            PooledConnection& record = pool_[i];
            if (record.inUse) {
                ++i;
                continue;
            }
            bool expired = record.expiry != 0 && record.expiry <= now;
            if (expired || !record.socket->IsConnected()) {
                // Dead or stale idle records of any address go when met.
                dead.push_back(record.socket);
                pool_.erase(pool_.begin() + long(i));
                continue;
            }
            if (reused == nullptr && record.uri.HostEquals(uri)) {
                if (IsAlive(*record.socket)) {
                    record.inUse = true;
                    ++record.reuseCount;
                    reused = record.socket;
                } else {
                    dead.push_back(record.socket);
                    pool_.erase(pool_.begin() + long(i));
                    continue;
                }
            }
            ++i;
        }
    }
    for (Network::Socket* socket : dead)
        delete socket;
    if (reused != nullptr)
        return reused;

    std::unique_ptr<Network::Socket> socket(OpenConnection(uri, provider, authenticator));
    std::lock_guard<std::mutex> guard(lock_);
    PooledConnection record;
    record.socket = socket.get();
    record.uri = uri;
    record.inUse = true;
    pool_.push_back(std::move(record));
    return socket.release();
}

void DefaultSocketFactory::ReleaseSocket(Network::Socket* socket, int keepAliveSeconds)
{
    if (socket == nullptr)
        return;
    std::vector<Network::Socket*> drop;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = std::find_if(pool_.begin(), pool_.end(),
                                  [socket](const PooledConnection& r) { return r.socket == socket; });
        if (found != pool_.end() && socket->IsConnected() && keepAliveSeconds > 0) {
            found->inUse = false;
            found->expiry = CUtils::GetCurrentTimeMicro() + int64_t(keepAliveSeconds) * 1000000LL;
            // Bound the idle connections: the oldest idle ones go first.
            size_t idle =
                size_t(std::count_if(pool_.begin(), pool_.end(), [](const PooledConnection& r) { return !r.inUse; }));
            for (size_t i = 0; i < pool_.size() && idle > maxIdle_;) {
                if (!pool_[i].inUse) {
                    drop.push_back(pool_[i].socket);
                    pool_.erase(pool_.begin() + long(i));
                    --idle;
                } else {
                    ++i;
                }
            }
        } else {
            if (found != pool_.end())
                pool_.erase(found);
            drop.push_back(socket);
        }
    }
    for (Network::Socket* s : drop)
        delete s;
}

Network::Socket* DefaultSocketFactory::OpenConnection(const URI& uri, MProxyConfigProfider* provider,
                                                      WebAuthenticator* authenticator)
{
    const std::string protocol = CUtils::WstringToStringUTF8(uri.GetProtocol());
    std::string server = CUtils::WstringToStringUTF8(uri.GetServer());
    if (server.size() > 2 && server.front() == '[' && server.back() == ']')
        server = server.substr(1, server.size() - 2);
    int port = uri.GetPort();
    if (port == -1) {
        if (protocol == "https")
            port = 443;
        else if (protocol == "http")
            port = 80;
        else
            throw KVException("Unknown protocol: '" + protocol + "'. And no port specified");
    }

    std::vector<ProxySetting> list;
    const std::string hostText = uri.SerializeServerPart();
    const std::string urlText = uri.SerializeServerPart() + uri.SerializeAddressPart();
    const Proxy* ownProxy = provider != nullptr ? dynamic_cast<const Proxy*>(provider) : &proxy_;
    if (ownProxy != nullptr) {
        list = ownProxy->GetProxyForHost(hostText, urlText, *(provider != nullptr ? provider : &proxy_));
    } else {
        // A fixed system (a mock): answer through a Proxy of its own so that
        // the factory's cache stays the real system's.
        Proxy system;
        system.SetProxyMode(Proxy::System);
        list = system.GetProxyForHost(hostText, urlText, *provider);
    }
    WebAuthenticator* asker = authenticator != nullptr ? authenticator : this;

    std::unique_ptr<Network::Socket> socket;
    bool connected = false;
    for (size_t index = 0; index < list.size() && !connected; ++index) {
        const ProxySetting& entry = list[index];
        if (!entry.protocol.empty() && entry.protocol != protocol)
            continue;
        int attempts = kAttemptsPerEntry;
        while (true) {
            socket = std::make_unique<Network::Socket>();
            socket->SetConnectTimeout(connectTimeoutMs_);
            try {
                if (entry.address.empty()) {
                    socket->Connect(server.c_str(), port);
                    connected = true;
                    break;
                }
                std::string proxyHost;
                int proxyPort = -1;
                SplitProxyAddress(entry.address, proxyHost, proxyPort);
                socket->Connect(proxyHost.c_str(), proxyPort);
                bool done = entry.isSocks ? OpenSocksTunnel(*socket, entry, server, port, asker)
                                          : OpenConnectTunnel(*socket, entry, server, port, asker);
                if (done) {
                    connected = true;
                    break;
                }
            } catch (const KVException& e) {
                socket.reset();
                if (index + 1 >= list.size())
                    throw;
                e.Log("Connection through " +
                          (entry.address.empty() ? std::string("a direct connection") : "proxy " + entry.address) +
                          " failed; trying the next way to " + server,
                      false);
                break;
            }
            if (attempts-- <= 0) {
                socket.reset();
                break;
            }
        }
    }
    if (!connected)
        throw KVIOException(407, "Proxy authentization failed");

    if (protocol == "https") {
        socket->PerformSSLHandshake(server.c_str());
    }
    return socket.release();
}

bool DefaultSocketFactory::OpenConnectTunnel(Network::Socket& socket, const ProxySetting& proxy,
                                             const std::string& host, int port, WebAuthenticator* authenticator)
{
    const std::string target =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + CUtils::FromInt(port);
    const std::wstring resource = Widen(proxy.address);
    HTTPHeaders headers;
    headers.SetHeader("Host", target);
    headers.SetHeader("Proxy-Connection", "keep-alive");
    credentials_.AddProxyAuthorization(authenticator, resource, AuthMethodCachedOnly, std::wstring(), headers);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\n";
    headers.Serialize(request);
    request += "\r\n";
    socket.Send(request.data(), request.size());
    ProxyCredentialCache::Wipe(request);

    HTTPInputStream answer(socket.GetInputStream(), "GET");
    answer.SetReadTimeout(proxyAnswerTimeoutMs_);
    HTTPHeaders* head = answer.ReadHeaders();
    HTTPHeaders received = *head;
    int status = received.GetStatusCode();
    if (status == 200) {
        if (answer.HasBuffered())
            throw KVIOException("Proxy sent data before the tunnel was established");
        return true;
    }
    if (status == 407) {
        credentials_.MarkRefused(resource);
        HTTPHeaders retry;
        if (credentials_.AnswerProxyChallenge(authenticator, resource, received.GetHeader("proxy-authenticate"), retry))
            return false;
        throw Network::KVHTTPException(407, "Proxy authentication is required. Valid credentials not provided.",
                                       ReasonPhrase(received));
    }
    throw Network::KVHTTPException(status, "Failed to establish CONNECT tunel connection", ReasonPhrase(received));
}

std::string DefaultSocketFactory::ReceiveSocks(Network::Socket& socket, size_t minimum)
{
    // Each read waits at most 5 s; a reply split over several segments is
    // gathered up to its minimum length, so no byte of it is left for the
    // tunnelled stream.
    std::string answer;
    char buffer[64];
    int timeout =
        proxyAnswerTimeoutMs_ > 0 ? std::min(proxyAnswerTimeoutMs_, kSocksReadTimeoutMs) : kSocksReadTimeoutMs;
    while (answer.size() < minimum) {
        int64_t got = socket.Receive(buffer, std::min<uint64_t>(sizeof(buffer), minimum - answer.size()), timeout);
        if (got <= 0)
            break;
        answer.append(buffer, size_t(got));
    }
    return answer;
}

bool DefaultSocketFactory::OpenSocksTunnel(Network::Socket& socket, const ProxySetting& proxy, const std::string& host,
                                           int port, WebAuthenticator* authenticator)
{
    const std::wstring resource = Widen(proxy.address);
    const bool offeredPassword = credentials_.HasEntry(resource);
    std::string greeting = offeredPassword ? std::string("\x05\x02\x02\x00", 4) : std::string("\x05\x01\x00", 3);
    socket.Send(greeting.data(), greeting.size());
    std::string answer = ReceiveSocks(socket, 2);
    if (answer.size() != 2 || answer[0] != 0x05)
        throw KVIOException("Unexpected greetings response");

    int method = static_cast<unsigned char>(answer[1]);
    if (method == 0xFF && !offeredPassword) {
        // The proxy wants credentials we did not offer: note it, so the
        // next attempt offers user name and password and asks for them.
        credentials_.MarkRefused(resource);
        return false;
    }
    if (method != 0) {
        std::string request;
        if (!credentials_.GetSocksUserPasswordRequest(authenticator, resource, method, request))
            throw KVIOException("Proxy authorization required");
        socket.Send(request.data(), request.size());
        ProxyCredentialCache::Wipe(request);
        answer = ReceiveSocks(socket, 2);
        if (answer.size() != 2 || answer[0] != 0x01)
            throw KVIOException("Unexpected authenticate server response");
        if (answer[1] != 0) {
            credentials_.MarkRefused(resource);
            return false;
        }
    }

    if (host.size() > 255)
        throw KVIOException("Dns name too long: " + host);
    std::string connect("\x05\x01\x00\x03", 4);
    connect.push_back(char(static_cast<unsigned char>(host.size())));
    connect += host;
    connect.push_back(char((port >> 8) & 0xFF));
    connect.push_back(char(port & 0xFF));
    socket.Send(connect.data(), connect.size());
    answer = ReceiveSocks(socket, 5);
    if (answer.size() < 2 || answer[0] != 0x05)
        throw KVIOException("Unexpected proxy connect response");
    if (answer.size() >= 5 && answer[1] == 0) {
        // The bound address and port follow; read them off the stream.
        size_t expected = 0;
        switch (answer[3]) {
        case 0x01: expected = 4 + 4 + 2; break;
        case 0x03: expected = 4 + 1 + static_cast<unsigned char>(answer[4]) + 2; break;
        case 0x04: expected = 4 + 16 + 2; break;
        default: throw KVIOException("Unexpected proxy connect response");
        }
        if (answer.size() < expected)
            answer += ReceiveSocks(socket, expected - answer.size());
        if (answer.size() != expected)
            throw KVIOException("Unexpected proxy connect response");
    }
    static const char* const kReplies[] = {"General failure",
                                           "Connection not allowed by ruleset",
                                           "Network unreachable",
                                           "Host unreachable",
                                           "Connection refused by destination host",
                                           "TTL expired",
                                           "Command not supported / protocol error",
                                           "Address type not supported"};
    int reply = static_cast<unsigned char>(answer[1]);
    if (reply == 0)
        return true;
    if (reply >= 1 && reply <= 8)
        throw KVIOException(kReplies[reply - 1]);
    throw KVIOException(reply, "Unknown response statuts");
}
