#include "Network/HTTPServer.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/KVException.h"
#include "Network/Socket.h"
#include "Network/posix/SocketOs.h"
#include "Utils/CUtils.h"
#include "os/DebugOutput.h"
#include "os/NamedMutex.h"

#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

namespace {

const char* const kServerHeader = "Korvel HTTP server 1.0";
const char* const kNetworkGuardName = "KVNetworkUseGuard";
// How long and how much a refused client is read after its answer.
constexpr int64_t kLingerMicros = 1000000;
constexpr int64_t kLingerBytes = 1 << 20;

int64_t Now() { return CUtils::GetCurrentTimeMicro(); }

void ToDebugger(const std::string& text)
{
    if (CKVLogger::IsLogToOutputDebugViewEnabled())
        kvos::DebugOutput::Write(text);
}

std::wstring TrimListName(const std::wstring& text) { return CUtils::Trim(text, std::wstring(L" ]")); }

bool EndsWithStar(const std::wstring& name) { return !name.empty() && name.back() == L'*'; }

std::vector<std::wstring> SplitKeepingEmpty(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
        if (at == std::wstring::npos)
            return out;
        start = at + 1;
    }
}

// PEM buffers are handed to the TLS parser with their terminating zero.
std::string CopyKeyMaterial(const void* bytes, int length)
{
    if (!bytes || length <= 0)
        return std::string();
    std::string copy(static_cast<const char*>(bytes), static_cast<size_t>(length));
    if (copy.find("-----BEGIN") != std::string::npos && copy.back() != '\0')
        copy.push_back('\0');
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------
// Internal records

struct HTTPServer::ServerStartParams
{
    HTTPServer* server = nullptr;
    int currentPort = 0;
    int portCount = 0;
    bool localOnly = true;
    std::string certificate;
    std::string key;
};

struct HTTPServer::AcceptSlot
{
    enum State
    {
        kStarting,
        kListening,
        kFailed,
        kEnded
    };

    ServerStartParams params;
    std::unique_ptr<MTUtils::Thread> thread;
    std::unique_ptr<Network::Socket> listener;
    State state = kStarting;
};

struct HTTPServer::HTTPConnection
{
    std::unique_ptr<Network::Socket> socket;
    std::atomic<bool> closed{false};
    int keepAliveSeconds = 60;
    std::string pending;             // bytes read ahead of the next request
    std::unique_ptr<char[]> receive; // receive buffer, reused for every request
    int served = 0;                  // requests answered on the connection
    // While watched by the poller:
    int64_t idleSince = 0;   // when it began waiting for its next head
    int64_t headStarted = 0; // when the first byte of that head came (0: none yet)
    int64_t deadline = 0;
    bool wantWrite = false; // a TLS handshake waits to send
    // After a refusal the client may still be sending: the poller reads and
    // drops its bytes for a moment, so the close does not reset the
    // connection before the client has read the answer.
    bool lingering = false;
    int64_t lingered = 0;
    bool cut = false; // its body was cut at the bound: no further request

    char* ReceiveBuffer()
    {
        if (!receive)
            receive.reset(new char[HTTPInputStream::kReceiveSize]);
        return receive.get();
    }
};

class HTTPServer::HTTPProcessor : public MTUtils::RunnableThread
{
public:
    explicit HTTPProcessor(HTTPServer& server) : server_(server), wake_(Network::os::MakeWakeFd()) {}
    ~HTTPProcessor()
    {
        Join();
        Network::os::CloseFd(wake_);
    }

    void Run() override;
    // Server mutex held: ends a wait in Park.
    void Unpark() { Network::os::Wake(wake_); }

    bool running_ = true;
    bool parked_ = false;
    bool unparking_ = false; // woken to give its connection back
    HTTPConnection* connection_ = nullptr;
    HTTPRequest* current_ = nullptr;

private:
    enum ParkResult
    {
        kServe,
        kToPoller,
        kClose
    };

    // Serves the requests whose heads are in; true when the connection
    // stays open and goes back to wait for its next head.
    bool ProcessRequest(HTTPConnection& connection);
    bool ServeRequest(HTTPConnection& connection, bool& close);
    // Waits on the connection for its next head while no other head waits
    // for a worker.
    ParkResult Park(HTTPConnection& connection);

    HTTPServer& server_;
    int wake_;
};

// ---------------------------------------------------------------------------
// Handler table

std::string HTTPServer::RequestHandlerEntry::ToPatternText() const
{
    std::wstring text = prefix;
    for (const std::wstring& name : pathParameterNames)
        text += L"/(" + name + L")";
    if (!listParameterNames.empty()) {
        text += L"[";
        for (size_t i = 0; i < listParameterNames.size(); ++i) {
            if (i)
                text += L",";
            text += listParameterNames[i];
        }
        text += L"]";
    }
    return CUtils::WstringToStringUTF8(text);
}

HTTPServer::HTTPServer(const std::string& serverName) : serverName_(serverName)
{
    pollerWake_ = Network::os::MakeWakeFd();
    MTUtils::LockedSection lock(mutex_);
    DoRegisterRequestHandler(this, L"", false, 0);
}

HTTPServer::~HTTPServer()
{
    StopServer();
    MTUtils::LockedSection lock(mutex_);
    for (RequestHandlerEntry& row : handlers_)
        if (row.owned && row.handler && row.handler != this)
            delete row.handler;
    handlers_.clear();
    Network::os::CloseFd(pollerWake_);
}

void HTTPServer::DoRegisterRequestHandler(MHTTPRequestHandler* handler, const std::wstring& pattern, bool owned,
                                          unsigned int flags)
{
    RequestHandlerEntry row;
    row.handler = handler;
    row.owned = owned;
    row.flags = flags;
    bool afterParameter = false;
    for (const std::wstring& segment : SplitKeepingEmpty(pattern, L'/')) {
        if (segment.empty())
            continue;
        bool parameter =
            segment[0] == L'[' || (segment[0] == L'(' && segment.size() > 2 && row.listParameterNames.empty());
        if (parameter) {
            size_t listStart = std::wstring::npos;
            if (segment[0] == L'(') {
                size_t close = segment.find(L')');
                row.pathParameterNames.push_back(
                    segment.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
                if (close != std::wstring::npos)
                    listStart = segment.find(L'[', close);
            } else {
                listStart = 0;
            }
            if (listStart != std::wstring::npos)
                for (const std::wstring& piece : SplitKeepingEmpty(segment.substr(listStart + 1), L','))
                    row.listParameterNames.push_back(TrimListName(piece));
            afterParameter = true;
            continue;
        }
        if (afterParameter || !row.listParameterNames.empty())
            throw KVException("Custom parameters can be mapped only at the end of the address not in the middle");
        if (!row.prefix.empty())
            row.prefix += L"/";
        row.prefix += segment;
    }
    handlers_.push_back(std::move(row));
}

void HTTPServer::RegisterRequestHandler(MHTTPRequestHandler& handler, const std::wstring& pattern, unsigned int flags)
{
    MTUtils::LockedSection lock(mutex_);
    DoRegisterRequestHandler(&handler, pattern, false, flags);
}

void HTTPServer::RegisterRequestHandler(MHTTPRequestHandler* handler, const std::wstring& pattern, unsigned int flags)
{
    MTUtils::LockedSection lock(mutex_);
    DoRegisterRequestHandler(handler, pattern, true, flags);
}

void HTTPServer::UnregisterRequestHandler(MHTTPRequestHandler* handler, const std::wstring& prefix)
{
    MTUtils::LockedSection lock(mutex_);
    for (size_t i = handlers_.size(); i-- > 0;) {
        RequestHandlerEntry& row = handlers_[i];
        if ((prefix.empty() || row.prefix == prefix) && row.handler == handler) {
            if (row.owned && row.handler && row.handler != this)
                delete row.handler;
            handlers_.erase(handlers_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

std::string HTTPServer::GetServerName()
{
    MTUtils::LockedSection lock(mutex_);
    return serverName_;
}

void HTTPServer::SetServerName(const std::string& name)
{
    MTUtils::LockedSection lock(mutex_);
    serverName_ = name;
}

int HTTPServer::GetKeepAliveTimeout()
{
    MTUtils::LockedSection lock(mutex_);
    return keepAliveSeconds_;
}

void HTTPServer::SetKeepAliveTimeout(int seconds)
{
    MTUtils::LockedSection lock(mutex_);
    keepAliveSeconds_ = seconds > 0 ? seconds : 1;
}

int HTTPServer::GetHeadTimeout() { return headTimeoutMs_ / 1000; }

void HTTPServer::SetHeadTimeout(int seconds) { headTimeoutMs_ = (seconds > 0 ? seconds : 1) * 1000; }

int HTTPServer::GetMaxConnections()
{
    MTUtils::LockedSection lock(mutex_);
    return maxConnections_;
}

void HTTPServer::SetMaxConnections(int connections)
{
    MTUtils::LockedSection lock(mutex_);
    maxConnections_ = connections > 0 ? connections : 1;
}

int64_t HTTPServer::GetMaxBodyBytes()
{
    MTUtils::LockedSection lock(mutex_);
    return maxBodyBytes_;
}

void HTTPServer::SetMaxBodyBytes(int64_t bytes)
{
    MTUtils::LockedSection lock(mutex_);
    maxBodyBytes_ = bytes;
}

int64_t HTTPServer::GetMaxHeldBodyBytes() { return heldBodies_.GetLimit(); }

void HTTPServer::SetMaxHeldBodyBytes(int64_t bytes) { heldBodies_.SetLimit(bytes > 0 ? bytes : 0); }

int HTTPServer::GetBodyTimeout()
{
    MTUtils::LockedSection lock(mutex_);
    return bodyTimeoutSeconds_;
}

void HTTPServer::SetBodyTimeout(int seconds)
{
    MTUtils::LockedSection lock(mutex_);
    bodyTimeoutSeconds_ = seconds > 0 ? seconds : 1;
}

int HTTPServer::GetMinBodyRate()
{
    MTUtils::LockedSection lock(mutex_);
    return minBodyRate_;
}

void HTTPServer::SetMinBodyRate(int bytesPerSecond, int afterSeconds)
{
    MTUtils::LockedSection lock(mutex_);
    minBodyRate_ = bytesPerSecond > 0 ? bytesPerSecond : 0;
    minBodyRateAfterSeconds_ = afterSeconds > 0 ? afterSeconds : 0;
}

int HTTPServer::GetMaxBodyWorkers()
{
    MTUtils::LockedSection lock(mutex_);
    return maxBodyWorkers_;
}

void HTTPServer::SetMaxBodyWorkers(int workers)
{
    MTUtils::LockedSection lock(mutex_);
    maxBodyWorkers_ = workers > 0 ? workers : 0;
}

// ---------------------------------------------------------------------------
// Dispatch

bool HTTPServer::FilterRequest(MHTTPRequestHandler&, const URI&, HTTPRequest&) { return true; }

void HTTPServer::ReceivedRequest(HTTPRequest& request)
{
    const std::wstring local = request.GetURI().GetLocalPart();
    MHTTPRequestHandler* handler = nullptr;
    unsigned int flags = 0;
    bool update = false;
    std::wstring prefix;
    URI::Parameters captured;
    {
        MTUtils::LockedSection lock(mutex_);
        for (auto row = handlers_.rbegin(); row != handlers_.rend(); ++row) {
            if (local.compare(0, row->prefix.size(), row->prefix) != 0)
                continue;
            std::wstring rest = local.substr(row->prefix.size());
            if (!row->prefix.empty() && !rest.empty()) {
                if (rest[0] != L'/')
                    continue;
                rest.erase(0, 1);
            }
            URI::Parameters values;
            bool matches = true;
            if (!rest.empty() || local.size() > row->prefix.size()) {
                std::vector<std::wstring> segments = SplitKeepingEmpty(rest, L'/');
                for (size_t i = 0; i < segments.size(); ++i) {
                    if (i >= row->pathParameterNames.size()) {
                        matches = false;
                        break;
                    }
                    const std::wstring& name = row->pathParameterNames[i];
                    if (EndsWithStar(name)) {
                        std::wstring value = segments[i];
                        for (size_t j = i + 1; j < segments.size(); ++j)
                            value += L"/" + segments[j];
                        values[name.substr(0, name.size() - 1)] = value;
                        break;
                    }
                    values[name] = segments[i];
                }
            }
            if (!matches)
                continue;
            handler = row->handler;
            flags = row->flags;
            prefix = row->prefix;
            update = local.size() > row->prefix.size();
            captured = std::move(values);
            break;
        }
    }
    if (!handler) {
        request.Respond(404, "Not Found");
        return;
    }
    if (update)
        request.UpdateURI(prefix, captured, false);

    if (request.GetMethod() == "OPTIONS") {
        std::string allowHeaders = request.GetHeaders().GetHeader("access-control-request-headers");
        request.AddResponseHeader("Access-Control-Allow-Origin", "*");
        request.AddResponseHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS");
        request.AddResponseHeader("Access-Control-Allow-Headers", allowHeaders);
        request.AddResponseHeader("Access-Control-Max-Age", "86400");
        request.Respond(200, "");
        return;
    }

    // A preflight is answered on its head alone: its body is never read.
    try {
        request.GetBody();
    } catch (...) {
        // A body that cannot be read is the client's fault; the connection
        // cannot be trusted for another request.
        if (request.CheckValid(false)) {
            try {
                request.AddResponseHeader("Connection", "close");
                request.Respond(400, "");
            } catch (...) {}
        }
        throw;
    }

    if ((flags & 1u) == 0 || FilterRequest(*handler, request.GetURI(), request))
        handler->HandleRequest(request);
}

void HTTPServer::HandleRequest(HTTPRequest& request)
{
    if (!request.GetURI().GetLocalPart().empty()) {
        request.Respond(404, "");
        return;
    }
    CUtils::SleepMs(5);
    std::wstring format;
    request.GetURI().GetParameter(L"format", format);

    std::string name;
    std::vector<std::string> rows;
    {
        MTUtils::LockedSection lock(mutex_);
        name = serverName_;
        for (const RequestHandlerEntry& row : handlers_)
            rows.push_back(row.ToPatternText());
    }
    if (format == L"json") {
        Json::Value listing(Json::objectValue);
        listing["title"] = "Korvel HTTPServer";
        listing["server_name"] = name;
        Json::Value handlers(Json::arrayValue);
        for (const std::string& row : rows)
            handlers.append(row);
        listing["handlers"] = handlers;
        request.RespondJson(listing, 200, "");
        return;
    }
    std::string body = "Korvel HTTPServer<br/>" + name + "<br/><br/> List of supported requests:<br/>";
    for (const std::string& row : rows)
        body += "/" + row + "<br/>";
    request.RespondHttp(body, 200, "text/html; charset=utf-8", "");
}

// ---------------------------------------------------------------------------
// Start, accept, stop

void HTTPServer::StartServer(bool localOnly, int firstPort, int portCount, const void* certificate,
                             int certificateLength, const void* key, int keyLength)
{
    auto slot = std::make_unique<AcceptSlot>();
    slot->params.server = this;
    slot->params.currentPort = firstPort;
    slot->params.portCount = portCount;
    slot->params.localOnly = localOnly;
    slot->params.certificate = CopyKeyMaterial(certificate, certificateLength);
    slot->params.key = CopyKeyMaterial(key, keyLength);
    AcceptSlot* raw = slot.get();
    MTUtils::LockedSection lock(mutex_);
    stopping_ = false;
    if (!poller_)
        poller_ = std::make_unique<MTUtils::Thread>(&HTTPServer::PollerThreadFunc, this, true);
    acceptThreads_.push_back(std::move(slot));
    try {
        raw->thread = std::make_unique<MTUtils::Thread>(&HTTPServer::ServerThreadFunc, raw, true);
    } catch (...) {
        raw->state = AcceptSlot::kFailed;
        BroadcastWorkers();
        throw;
    }
    BroadcastWorkers();
}

std::unique_ptr<Network::Socket> HTTPServer::OpenListeningSocket(ServerStartParams& params)
{
    const int step = params.portCount > 0 ? 1 : (params.portCount < 0 ? -1 : 0);
    const int end = params.currentPort + params.portCount;
    // Only one server of the machine picks and binds a port at a time.
    kvos::NamedMutex guard(kNetworkGuardName);
    kvos::NamedMutexLock held(guard);
    for (;;) {
        auto socket = std::make_unique<Network::Socket>();
        try {
            if (!params.certificate.empty())
                socket->CreateSecureServer(params.currentPort, params.localOnly, params.certificate.data(),
                                           static_cast<int>(params.certificate.size()), params.certificate.data(),
                                           static_cast<int>(params.certificate.size()), params.key.data(),
                                           static_cast<int>(params.key.size()));
            else
                socket->CreateServer(params.currentPort, params.localOnly);
            return socket;
        } catch (const KVIOException&) {}
        params.currentPort += step;
        if (params.currentPort == end || step == 0)
            return nullptr;
    }
}

void HTTPServer::ServerThreadFunc(void* argument)
{
    AcceptSlot& slot = *static_cast<AcceptSlot*>(argument);
    HTTPServer& server = *slot.params.server;
    std::unique_ptr<Network::Socket> socket;
    try {
        socket = server.OpenListeningSocket(slot.params);
    } catch (const KVThrowable& e) {
        e.Print();
    } catch (...) {}
    MTUtils::LockedSection lock(server.mutex_);
    if (!socket) {
        ToDebugger("HTTP server failed to start on desired port range.\n");
        slot.state = AcceptSlot::kFailed;
        server.BroadcastWorkers();
        return;
    }
    char line[96];
    std::snprintf(line, sizeof line, "HTTP server listening on port: %d\n", slot.params.currentPort);
    ToDebugger(line);
    slot.listener = std::move(socket);
    slot.state = AcceptSlot::kListening;
    server.listening_.push_back(&slot);
    server.BroadcastWorkers();
    try {
        server.Run(slot);
    } catch (const KVException& e) {
        e.Print();
    }
    slot.state = AcceptSlot::kEnded;
    server.BroadcastWorkers();
}

void HTTPServer::Run(AcceptSlot& slot)
{
    Network::Socket& listener = *slot.listener;
    while (!listener.IsClosed() && !stopping_) {
        Network::Socket* accepted = nullptr;
        {
            MTUtils::UnlockedSection unlocked(mutex_);
            try {
                // A TLS handshake is driven by the poller as the client's
                // bytes arrive, so a slow client never holds up anyone.
                accepted = listener.Accept(true);
            } catch (const KVException& e) {
                if (!listener.IsClosed()) {
                    CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                                   TFormatPackage("Error - KVException in HTTPServer::Run {0}", e.ToString(0, true)));
                    // An error that repeats at once (out of descriptors)
                    // must not flood the log.
                    CUtils::SleepMs(10);
                }
            }
        }
        if (!accepted)
            continue;
        if (stopping_) {
            delete accepted;
            break;
        }
        CKVLogger::Log(false, __FILE__, __LINE__, __func__,
                       TFormatPackage("Accepted connection on port: {0}\n", accepted->GetLocalAddress().GetPort()));
        auto connection = new HTTPConnection;
        connection->socket.reset(accepted);
        connection->keepAliveSeconds = keepAliveSeconds_;
        ++openConnections_;
        Watch(connection);
    }
}

// Server mutex held: hands a connection to the poller, which waits for its
// next head without holding a worker.
void HTTPServer::Watch(HTTPConnection* connection)
{
    incoming_.push_back(connection);
    Network::os::Wake(pollerWake_);
}

// Server mutex held: a connection whose head is in waits for a worker.
void HTTPServer::QueueConnection(HTTPConnection* connection)
{
    queue_.push_back(connection);
    StaffQueue();
    BroadcastWorkers();
}

// Server mutex held: a worker is started when the idle ones are fewer than
// the waiting heads and the pool has room; else workers waiting on idle
// connections give them back to the poller.
void HTTPServer::StaffQueue()
{
    if (idleWorkers_ >= static_cast<int>(queue_.size()))
        return;
    ReapRetired();
    bool started = false;
    if (PoolHasRoom()) {
        try {
            auto worker = std::make_unique<HTTPProcessor>(*this);
            worker->Resume();
            workers_.push_back(std::move(worker));
            started = true;
        } catch (const KVException& e) {
            e.Log("Worker thread could not start", true);
        }
    }
    // As many as there are heads without a worker.
    int wanted = static_cast<int>(queue_.size()) - idleWorkers_ - unparking_;
    if (!started)
        for (auto& worker : workers_) {
            if (wanted <= 0)
                break;
            if (worker->parked_ && !worker->unparking_) {
                worker->unparking_ = true;
                ++unparking_;
                --wanted;
                worker->Unpark();
            }
        }
}

// Server mutex held. Workers waiting for a body, up to their own bound, do
// not count: a slow upload holds a thread, never the pool's room.
bool HTTPServer::PoolHasRoom()
{
    return static_cast<int>(workers_.size()) - std::min(bodyWaits_, maxBodyWorkers_) < workerLimit_;
}

// Server mutex held: bodies have come in since more workers were started
// than the pool holds.
bool HTTPServer::PoolIsOver()
{
    return static_cast<int>(workers_.size()) - std::min(bodyWaits_, maxBodyWorkers_) > workerLimit_;
}

// A worker begins (true) or ends waiting for a request body.
void HTTPServer::BodyWait(bool starts, HTTPRequest& request, HTTPConnection& connection)
{
    MTUtils::LockedSection lock(mutex_);
    if (starts) {
        ++bodyWaits_;
        bodyWaiters_.push_back(BodyWaiter{&request, &connection, Now(), false});
        CutSlowestBody(request);
        // Its room in the pool goes to a head that waits. Once stopping, no
        // worker starts: the stop has taken the list of those to end.
        if (!stopping_ && !queue_.empty())
            StaffQueue();
        return;
    }
    --bodyWaits_;
    auto own = std::find_if(bodyWaiters_.begin(), bodyWaiters_.end(),
                            [&](const BodyWaiter& w) { return w.request == &request; });
    if (own != bodyWaiters_.end())
        bodyWaiters_.erase(own);
    // Idle workers beyond the pool end.
    if (PoolIsOver())
        BroadcastWorkers();
}

// Server mutex held: past the bound on workers waiting for bodies, the one
// whose body has come at the fewest bytes per second goes (among equals the
// oldest), as the oldest half-head goes past the bound on connections. A
// wait counts as a second at least, so one just begun is not judged on its
// first moment; the newcomer itself is not judged at all.
void HTTPServer::CutSlowestBody(const HTTPRequest& newcomer)
{
    if (maxBodyWorkers_ <= 0)
        return;
    int waiting = 0;
    for (const BodyWaiter& w : bodyWaiters_)
        waiting += w.cut ? 0 : 1;
    if (waiting <= maxBodyWorkers_)
        return;
    const int64_t now = Now();
    BodyWaiter* slowest = nullptr;
    double slowestRate = 0.0;
    for (BodyWaiter& w : bodyWaiters_) {
        if (w.cut || w.request == &newcomer)
            continue;
        const double seconds = std::max<int64_t>(now - w.since, 1000000) / 1e6;
        const double rate = static_cast<double>(w.request->GetBodyBytesWaited()) / seconds;
        if (!slowest || rate < slowestRate || (rate == slowestRate && w.since < slowest->since)) {
            slowest = &w;
            slowestRate = rate;
        }
    }
    if (!slowest)
        return;
    CKVLogger::Log(false, __FILE__, __LINE__, __func__,
                   TFormatPackage("Too many request bodies waited for, the slowest is cut"));
    slowest->cut = true;
    slowest->connection->cut = true;
    slowest->request->CutBody();
}

// Server mutex held, on the worker's own thread: a worker with nothing to do
// while the pool is over its size leaves it, to be joined by another thread.
bool HTTPServer::RetireWorker(HTTPProcessor& worker)
{
    if (!worker.running_ || !PoolIsOver())
        return false;
    auto own = std::find_if(workers_.begin(), workers_.end(),
                            [&](const std::unique_ptr<HTTPProcessor>& w) { return w.get() == &worker; });
    if (own == workers_.end())
        return false;
    retired_.push_back(std::move(*own));
    workers_.erase(own);
    return true;
}

// Server mutex held: the retired workers have left their loop and hold no
// lock, so joining them here waits only for their threads' last steps.
void HTTPServer::ReapRetired() { retired_.clear(); }

// Server mutex held.
void HTTPServer::DropConnection(HTTPConnection* connection)
{
    --openConnections_;
    delete connection;
}

bool HTTPServer::AtConnectionBound()
{
    MTUtils::LockedSection lock(mutex_);
    return openConnections_ >= maxConnections_;
}

namespace {

// Whether the bytes read ahead hold a whole head, or enough to refuse one
// (a bare LF, too many bytes): either way a worker can take it.
bool HeadIsIn(const std::string& pending)
{
    size_t start = 0;
    while (pending.compare(start, 2, "\r\n") == 0)
        start += 2;
    if (start >= pending.size())
        return false;
    if (pending.size() - start > HTTPRequest::kMaxHeadBytes || pending.find("\r\n\r\n", start) != std::string::npos)
        return true;
    for (size_t at = pending.find('\n', start); at != std::string::npos; at = pending.find('\n', at + 1))
        if (at == start || pending[at - 1] != '\r')
            return true;
    return false;
}

int64_t Millis(int64_t micros) { return micros / 1000; }

} // namespace

// Poller, connection not shared: reads what has arrived. False when the
// connection ended (closed by the peer, failed handshake).
bool HTTPServer::Advance(HTTPConnection& connection, int64_t now)
{
    Network::Socket& socket = *connection.socket;
    connection.wantWrite = false;
    if (socket.GetState() == Network::Socket::HandshakePending) {
        switch (socket.AdvanceHandshake()) {
        case Network::Socket::StepDone:
            // Until the first byte of a head comes, a secured connection
            // waits like any idle one.
            connection.headStarted = 0;
            connection.deadline = connection.idleSince + connection.keepAliveSeconds * 1000000LL;
            break;
        case Network::Socket::StepWantRead: return true;
        case Network::Socket::StepWantWrite: connection.wantWrite = true; return true;
        default: return false;
        }
    }
    char* buffer = connection.ReceiveBuffer();
    while (connection.pending.size() <= HTTPRequest::kMaxHeadBytes) {
        const int64_t got = socket.ReceiveNow(buffer, HTTPInputStream::kReceiveSize);
        if (got == Network::Socket::kNothingYet)
            break;
        if (got < 0)
            return false;
        if (got == 0) {
            // The client ended its side: a head already in is still answered.
            return HeadIsIn(connection.pending);
        }
        connection.pending.append(buffer, static_cast<size_t>(got));
        // Empty lines before a request line are dropped as they come (the
        // head reader skips them too), so they never fill the head's room.
        size_t skip = 0;
        while (connection.pending.compare(skip, 2, "\r\n") == 0)
            skip += 2;
        if (skip)
            connection.pending.erase(0, skip);
        // A plain socket that gave less than asked has nothing more waiting
        // (a TLS one gives a record at a time): no receive to learn that.
        if (static_cast<size_t>(got) < HTTPInputStream::kReceiveSize && socket.GetState() == Network::Socket::Connected)
            break;
    }
    if (!connection.pending.empty() && connection.headStarted == 0) {
        connection.headStarted = now;
        connection.deadline = now + headTimeoutMs_ * 1000LL;
    }
    return true;
}

// Poller, connection not shared: reads and drops what a refused client
// still sends. False once enough has come, or the client ended or failed.
bool HTTPServer::Discard(HTTPConnection& connection)
{
    char* buffer = connection.ReceiveBuffer();
    for (;;) {
        const int64_t got = connection.socket->ReceiveNow(buffer, HTTPInputStream::kReceiveSize);
        if (got == Network::Socket::kNothingYet)
            return true;
        if (got <= 0)
            return false;
        connection.lingered += got;
        if (connection.lingered >= kLingerBytes)
            return false;
    }
}

void HTTPServer::PollerThreadFunc(void* argument) { static_cast<HTTPServer*>(argument)->Poll(); }

// One thread waits for the heads of every connection that is not being
// served: new ones, idle keep-alive ones and slow ones hold no worker.
void HTTPServer::Poll()
{
    std::vector<HTTPConnection*> watched;
    std::vector<Network::os::PollItem> items;
    for (;;) {
        {
            MTUtils::LockedSection lock(mutex_);
            if (stopping_)
                break;
            const int64_t now = Now();
            for (HTTPConnection* connection : incoming_) {
                if (connection->idleSince == 0)
                    connection->idleSince = now;
                if (connection->lingering) {
                    connection->wantWrite = false;
                    connection->lingered = 0;
                    connection->deadline = now + kLingerMicros;
                } else if (connection->socket->GetState() == Network::Socket::HandshakePending) {
                    connection->headStarted = now;
                    connection->deadline = now + headTimeoutMs_ * 1000LL;
                } else if (!connection->pending.empty()) {
                    if (connection->headStarted == 0)
                        connection->headStarted = now;
                    connection->deadline = connection->headStarted + headTimeoutMs_ * 1000LL;
                } else {
                    connection->headStarted = 0;
                    connection->deadline = connection->idleSince + connection->keepAliveSeconds * 1000000LL;
                }
                watched.push_back(connection);
            }
            incoming_.clear();
            // Over the bound on open connections: the one that has waited
            // longest for its next head goes, idle or with a head begun. A
            // flood of connections that never finish their heads so ages
            // out in arrival order, and never keeps out a client that sends
            // its head at once. Bytes that wait unread are read first: one
            // whose head is whole in them stays and is served.
            std::vector<HTTPConnection*> spared;
            while (openConnections_ > maxConnections_) {
                // One that lingers after its answer goes first.
                HTTPConnection* oldest = nullptr;
                for (HTTPConnection* connection : watched)
                    if ((!oldest || (connection->lingering && !oldest->lingering) ||
                         (connection->lingering == oldest->lingering && connection->idleSince < oldest->idleSince)) &&
                        std::find(spared.begin(), spared.end(), connection) == spared.end())
                        oldest = connection;
                if (!oldest)
                    break;
                if (!oldest->lingering && oldest->socket->HasPendingInput() && Advance(*oldest, now) &&
                    HeadIsIn(oldest->pending)) {
                    spared.push_back(oldest);
                    continue;
                }
                CKVLogger::Log(false, __FILE__, __LINE__, __func__,
                               TFormatPackage("Too many open connections, the one waiting longest is closed"));
                watched.erase(std::find(watched.begin(), watched.end(), oldest));
                DropConnection(oldest);
            }
            // A head read here is queued by the round below, at once.
            if (!spared.empty())
                Network::os::Wake(pollerWake_);
        }

        items.resize(watched.size());
        int64_t next = -1;
        for (size_t i = 0; i < watched.size(); ++i) {
            items[i].fd = watched[i]->socket->GetDescriptor();
            items[i].write = watched[i]->wantWrite;
            items[i].ready = false;
            if (next < 0 || watched[i]->deadline < next)
                next = watched[i]->deadline;
        }
        int timeout = -1;
        if (next >= 0) {
            const int64_t left = Millis(next - Now()) + 1;
            timeout = left < 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 3600000));
        }
        Network::os::Poll(items, pollerWake_, timeout);
        Network::os::ResetWake(pollerWake_);

        const int64_t now = Now();
        std::vector<HTTPConnection*> ready;
        std::vector<HTTPConnection*> ended;
        size_t keep = 0;
        for (size_t i = 0; i < watched.size(); ++i) {
            HTTPConnection* connection = watched[i];
            bool alive = items[i].fd >= 0;
            if (connection->lingering) {
                if (alive && items[i].ready)
                    alive = Discard(*connection);
                if (!alive || now >= connection->deadline)
                    ended.push_back(connection);
                else
                    watched[keep++] = connection;
                continue;
            }
            if (alive && items[i].ready)
                alive = Advance(*connection, now);
            if (alive && HeadIsIn(connection->pending)) {
                ready.push_back(connection);
                continue;
            }
            // A head (or a handshake) that does not come whole in time, or an
            // idle keep-alive connection past its time-out, is closed.
            if (!alive || now >= connection->deadline) {
                ended.push_back(connection);
                continue;
            }
            watched[keep++] = connection;
        }
        watched.resize(keep);
        if (!ready.empty() || !ended.empty()) {
            MTUtils::LockedSection lock(mutex_);
            for (HTTPConnection* connection : ended)
                DropConnection(connection);
            for (HTTPConnection* connection : ready)
                QueueConnection(connection);
        }
    }
    MTUtils::LockedSection lock(mutex_);
    for (HTTPConnection* connection : watched)
        DropConnection(connection);
}

void HTTPServer::BroadcastWorkers() { condition_.Broadcast(); }

bool HTTPServer::DoIsRunning()
{
    for (auto& slot : acceptThreads_)
        if (slot->state == AcceptSlot::kListening)
            return true;
    return false;
}

bool HTTPServer::IsRunning()
{
    MTUtils::LockedSection lock(mutex_);
    return DoIsRunning();
}

bool HTTPServer::DoIsStarted()
{
    for (auto& slot : acceptThreads_)
        if (slot->state == AcceptSlot::kStarting)
            return false;
    return true;
}

// Ends once no accept thread is still binding: a thread that found no free
// port wakes the waiters as it ends, so this never waits for ever.
void HTTPServer::DoWaitForStartup()
{
    while (!DoIsStarted())
        condition_.Wait(mutex_, 1000);
}

std::vector<int> HTTPServer::GetPorts()
{
    MTUtils::LockedSection lock(mutex_);
    DoWaitForStartup();
    std::vector<int> ports;
    for (AcceptSlot* slot : listening_)
        if (slot->listener && !slot->listener->IsClosed())
            ports.push_back(slot->listener->GetLocalAddress().GetPort());
    return ports;
}

HTTPServer::HTTPConnection* HTTPServer::NextConnection(HTTPProcessor& worker)
{
    ++idleWorkers_;
    while (queue_.empty() && worker.running_ && !PoolIsOver())
        condition_.Wait(mutex_, -1);
    --idleWorkers_;
    if (queue_.empty() || !worker.running_)
        return nullptr;
    HTTPConnection* connection = queue_.front();
    queue_.pop_front();
    return connection;
}

void HTTPServer::StopServer()
{
    std::vector<std::unique_ptr<AcceptSlot>> slots;
    std::unique_ptr<MTUtils::Thread> poller;
    {
        MTUtils::LockedSection lock(mutex_);
        stopping_ = true;
        for (auto& slot : acceptThreads_)
            if (slot->listener)
                slot->listener->Close();
        Network::os::Wake(pollerWake_);
        BroadcastWorkers();
        poller = std::move(poller_);
    }
    // Accept threads take the server mutex, so they are waited for without it.
    for (;;) {
        std::unique_ptr<AcceptSlot> slot;
        {
            MTUtils::LockedSection lock(mutex_);
            if (acceptThreads_.empty())
                break;
            slot = std::move(acceptThreads_.back());
            acceptThreads_.pop_back();
        }
        if (slot->thread)
            slot->thread->Join();
        slots.push_back(std::move(slot));
    }
    // The poller closes every connection it watches as it ends.
    if (poller)
        poller->Join();
    poller.reset();
    std::vector<std::unique_ptr<HTTPProcessor>> workers;
    std::vector<std::unique_ptr<HTTPProcessor>> retired;
    {
        MTUtils::LockedSection lock(mutex_);
        listening_.clear();
        retired.swap(retired_);
        for (auto& worker : workers_) {
            worker->running_ = false;
            worker->Unpark();
            if (worker->connection_) {
                worker->connection_->closed = true;
                worker->connection_->socket->Close();
            }
        }
        BroadcastWorkers();
        workers.swap(workers_);
    }
    workers.clear(); // each waits for its thread
    retired.clear();
    slots.clear();
    MTUtils::LockedSection lock(mutex_);
    // Nobody will serve these any more: their clients see the close at once.
    for (HTTPConnection* connection : queue_)
        DropConnection(connection);
    queue_.clear();
    for (HTTPConnection* connection : incoming_)
        DropConnection(connection);
    incoming_.clear();
    idleWorkers_ = 0;
    unparking_ = 0;
}

// ---------------------------------------------------------------------------
// Workers

void HTTPServer::HTTPProcessor::Run()
{
    MTUtils::LockedSection lock(server_.mutex_);
    while (running_) {
        HTTPConnection* connection = server_.NextConnection(*this);
        if (!connection) {
            if (server_.RetireWorker(*this))
                return;
            continue;
        }
        connection_ = connection;
        bool keep = false;
        {
            MTUtils::UnlockedSection unlocked(server_.mutex_);
            try {
                keep = ProcessRequest(*connection);
            } catch (...) {}
        }
        connection_ = nullptr;
        if (keep && running_ && !server_.stopping_ && !connection->closed)
            server_.Watch(connection);
        else
            server_.DropConnection(connection);
    }
}

bool HTTPServer::HTTPProcessor::ProcessRequest(HTTPConnection& connection)
{
    Network::Socket& socket = *connection.socket;
    bool close = false;
    while (!close && !connection.closed) {
        if (ServeRequest(connection, close)) {
            // The linger after a refusal holds no worker: the poller does it.
            connection.lingering = true;
            connection.pending.clear();
            return socket.IsConnected() && !connection.closed;
        }
        if (connection.cut)
            return false;
        connection.idleSince = Now();
        connection.headStarted = connection.pending.empty() ? 0 : connection.idleSince;
        // Requests sent one after another without waiting are served here.
        // Otherwise the connection waits for its next head on this worker
        // only while no other head waits for one, else on the poller.
        while (!close && !connection.closed && !HeadIsIn(connection.pending)) {
            switch (Park(connection)) {
            case kServe: break;
            case kToPoller: return socket.IsConnected() && !connection.closed;
            case kClose: return false;
            }
        }
    }
    return false;
}

HTTPServer::HTTPProcessor::ParkResult HTTPServer::HTTPProcessor::Park(HTTPConnection& connection)
{
    // A head begun goes to the poller, which bounds the time it may take.
    if (!connection.pending.empty())
        return kToPoller;
    {
        MTUtils::LockedSection lock(server_.mutex_);
        if (!running_ || server_.stopping_ || !server_.queue_.empty())
            return kToPoller;
        parked_ = true;
    }
    const int64_t deadline = connection.idleSince + connection.keepAliveSeconds * 1000000LL;
    std::vector<Network::os::PollItem> items(1);
    ParkResult result = kToPoller;
    // The wake is emptied when it fired (or may have), not before every wait:
    // a wake left from before only makes one more round.
    bool woken = false;
    for (;;) {
        if (woken)
            Network::os::ResetWake(wake_);
        {
            MTUtils::LockedSection lock(server_.mutex_);
            if (!running_ || server_.stopping_ || !server_.queue_.empty())
                break;
            // Woken for a head another worker has taken meanwhile: wait on,
            // and be counted among those that can be woken again.
            if (unparking_) {
                unparking_ = false;
                --server_.unparking_;
            }
        }
        const int64_t left = deadline - Now();
        if (left <= 0) {
            result = kClose;
            break;
        }
        items[0].fd = connection.socket->GetDescriptor();
        items[0].write = false;
        if (items[0].fd < 0) {
            result = kClose;
            break;
        }
        Network::os::Poll(items, wake_, static_cast<int>(std::min<int64_t>(left / 1000 + 1, 3600000)), &woken);
        if (!items[0].ready)
            continue;
        if (!server_.Advance(connection, Now()))
            result = kClose;
        else if (HeadIsIn(connection.pending))
            result = kServe;
        else if (connection.pending.empty())
            continue;
        break;
    }
    MTUtils::LockedSection lock(server_.mutex_);
    parked_ = false;
    if (unparking_) {
        unparking_ = false;
        --server_.unparking_;
    }
    return result;
}

// Serves one request; true when its head or its body was refused (400, 431;
// 408, 413, 503), so the client may still be sending.
bool HTTPServer::HTTPProcessor::ServeRequest(HTTPConnection& connection, bool& close)
{
    Network::Socket& socket = *connection.socket;
    const int keepAlive = connection.keepAliveSeconds;
    HTTPRequest request(socket, keepAlive * 1000);
    request.SetConnectionBuffer(&connection.pending);
    request.SetReceiveBuffer(connection.ReceiveBuffer());
    {
        MTUtils::LockedSection lock(server_.mutex_);
        request.SetBodyLimit(server_.maxBodyBytes_);
        request.SetBodyPace(server_.bodyTimeoutSeconds_ * 1000LL, server_.minBodyRateAfterSeconds_ * 1000LL,
                            server_.minBodyRate_);
    }
    request.SetBodyBudget(&server_.heldBodies_);
    request.SetBodyWaitHook(
        [this, &request, &connection](bool starts) { server_.BodyWait(starts, request, connection); });
    try {
        request.GetHeaders();
    } catch (...) {
        int refusal = request.GetHeadRefusal();
        if (refusal == 0 || !request.CheckValid(false))
            throw;
        try {
            request.AddResponseHeader("Connection", "close");
            request.AddResponseHeader("Server", kServerHeader);
            request.Respond(refusal, refusal == 431 ? "Request Header Fields Too Large" : "");
        } catch (...) {}
        close = true;
        return true;
    }
    {
        MTUtils::LockedSection lock(server_.mutex_);
        current_ = &request;
    }
    const HTTPHeaders& headers = request.GetHeaders();
    const std::string target = headers.GetStatusLinePart(1);
    CKVLogger::Log(false, __FILE__, __LINE__, __func__,
                   TFormatPackage("Received request {0}: {1}\n", connection.served, target));
    ++connection.served;
    ToDebugger("Received request(" + std::to_string(connection.served) + "): " + target + "\n");

    const std::string version = headers.GetVersion();
    if (headers.GetHeader("connection") == "close" || (version == "HTTP/1.0" && !headers.HasHeader("connection"))) {
        request.AddResponseHeader("Connection", "close");
        close = true;
    } else {
        if (version == "HTTP/1.0")
            request.AddResponseHeader("Connection", "keep-alive");
        request.AddResponseHeader("Keep-Alive", "timeout=" + std::to_string(keepAlive));
    }
    request.AddResponseHeader("Server", kServerHeader);
    request.UpdateLastActivity();

    try {
        server_.ReceivedRequest(request);
    } catch (const KVException& e) {
        CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                       TFormatPackage("Error - KVException while processing request {0}", e.ToString(0, true)));
        close = true;
    } catch (const std::exception& e) {
        CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                       TFormatPackage("Error - std::exception while processing request {0}", e.what()));
        close = true;
    } catch (...) {
        CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                       TFormatPackage("Error - Exception (...) while processing request"));
        close = true;
    }
    {
        MTUtils::LockedSection lock(server_.mutex_);
        current_ = nullptr;
    }
    if (!request.IsResponded()) {
        if (request.IsDelayedResponse()) {
            request.WaitForResponse();
        } else {
            try {
                if (close)
                    request.AddResponseHeader("Connection", "close");
                request.Respond(500, "");
            } catch (...) {}
        }
    }
    request.WaitForStreamsClosed();
    // A connection that cannot carry another request (a body left unread,
    // an answer that ends with the connection) or one over the bound on open
    // connections says so on its last answer.
    if (!close && (request.IsConnectionToClose() || !request.FinishInput() || server_.AtConnectionBound())) {
        close = true;
        if (!request.IsResponseSent())
            request.AddResponseHeader("Connection", "close");
    }
    // Destroying the request sends an answer not sent yet; a client whose
    // body was refused in its middle gets a moment to read it before the
    // close.
    return request.IsBodyRefused();
}
