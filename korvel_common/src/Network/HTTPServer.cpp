#include "Network/HTTPServer.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/KVException.h"
#include "Network/Socket.h"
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

int64_t Now() { return CUtils::GetCurrentTimeMicro(); }

// A new connection's first request is given this long to arrive before the
// connection may be given up for a waiting one.
constexpr int kFreshGraceMs = 200;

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
    enum State { kStarting, kListening, kFailed, kEnded };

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
    std::string pending; // bytes read ahead of the next request
};

class HTTPServer::HTTPProcessor : public MTUtils::RunnableThread
{
public:
    explicit HTTPProcessor(HTTPServer& server) : server_(server) {}
    ~HTTPProcessor() { Join(); }

    void Run() override;

    bool running_ = true;
    HTTPConnection* connection_ = nullptr;
    HTTPRequest* current_ = nullptr;
    // When the connection began waiting, idle, for its next request (0 when busy).
    int64_t idleSince_ = 0;
    bool fresh_ = false;     // the connection has not sent a request yet
    bool reclaimed_ = false;
    bool yielded_ = false;   // counted in the server's yielding workers

private:
    void ProcessRequest(HTTPConnection& connection);
    bool ServeRequest(HTTPConnection& connection, int& counter, bool& close);
    bool WaitForRequest(HTTPConnection& connection, bool fresh);
    // Server mutex held: whether to give the idle connection up now.
    bool YieldNow(HTTPConnection& connection);

    HTTPServer& server_;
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
        bool parameter = segment[0] == L'[' ||
                         (segment[0] == L'(' && segment.size() > 2 && row.listParameterNames.empty());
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

void HTTPServer::RegisterRequestHandler(MHTTPRequestHandler& handler, const std::wstring& pattern,
                                        unsigned int flags)
{
    MTUtils::LockedSection lock(mutex_);
    DoRegisterRequestHandler(&handler, pattern, false, flags);
}

void HTTPServer::RegisterRequestHandler(MHTTPRequestHandler* handler, const std::wstring& pattern,
                                        unsigned int flags)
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

    try {
        request.GetBody();
    } catch (...) {
        // A body that cannot be read is the client's fault; the connection
        // cannot be trusted for another request.
        if (request.CheckValid(false)) {
            try {
                request.AddResponseHeader("Connection", "close");
                request.Respond(400, "");
            } catch (...) {
            }
        }
        throw;
    }

    if (request.GetMethod() == "OPTIONS") {
        std::string allowHeaders = request.GetHeaders().GetHeader("access-control-request-headers");
        request.AddResponseHeader("Access-Control-Allow-Origin", "*");
        request.AddResponseHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS");
        request.AddResponseHeader("Access-Control-Allow-Headers", allowHeaders);
        request.AddResponseHeader("Access-Control-Max-Age", "86400");
        request.Respond(200, "");
        return;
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
        } catch (const KVIOException&) {
        }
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
    } catch (...) {
    }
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
                // A TLS handshake runs later on the worker, with a time-out,
                // so a slow client never holds up the accept loop.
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
        QueueConnection(accepted);
    }
}

// Server mutex held.
void HTTPServer::QueueConnection(Network::Socket* socket)
{
    if (queue_.size() >= kMaxQueuedConnections) {
        CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                       TFormatPackage("Connection queue is full, connection closed"));
        delete socket;
        return;
    }
    // Each idle worker takes one queued connection; one woken but not yet
    // running still counts as idle, so compare with the queue, not with 0.
    if (idleWorkers_ + yieldingWorkers_ <= static_cast<int>(queue_.size()) &&
        static_cast<int>(workers_.size()) < workerLimit_) {
        try {
            auto worker = std::make_unique<HTTPProcessor>(*this);
            worker->Resume();
            workers_.push_back(std::move(worker));
        } catch (const KVException& e) {
            e.Log("Worker thread could not start", true);
        }
    }
    auto connection = new HTTPConnection;
    connection->socket.reset(socket);
    connection->keepAliveSeconds = keepAliveSeconds_;
    queue_.push_back(connection);
    if (ShouldYieldIdleConnection())
        ReclaimIdleConnection();
    BroadcastWorkers();
}

// Every worker is taken: the connection that has waited longest, idle, for
// its next request gives its worker up (the client opens a new one when it
// needs it), so idle keep-alive connections never starve new ones.
void HTTPServer::ReclaimIdleConnection()
{
    HTTPProcessor* oldest = nullptr;
    const int64_t now = Now();
    for (auto& worker : workers_) {
        // A connection whose request has arrived is not idle, only not read
        // yet; a new one gets a moment for its first request.
        if (worker->connection_ && worker->idleSince_ > 0 && !worker->reclaimed_ &&
            (!worker->fresh_ || now - worker->idleSince_ >= kFreshGraceMs * 1000LL) &&
            (!oldest || worker->idleSince_ < oldest->idleSince_) && !worker->connection_->socket->HasPendingInput())
            oldest = worker.get();
    }
    if (!oldest)
        return;
    oldest->reclaimed_ = true;
    oldest->yielded_ = true;
    ++yieldingWorkers_;
    oldest->connection_->socket->Close();
}

// Server mutex held: a worker about to wait idle gives its connection up
// when others wait in the queue and no worker can take them.
bool HTTPServer::ShouldYieldIdleConnection()
{
    return idleWorkers_ + yieldingWorkers_ < static_cast<int>(queue_.size()) &&
           static_cast<int>(workers_.size()) >= workerLimit_;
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
    if (worker.yielded_) {
        worker.yielded_ = false;
        --yieldingWorkers_;
    }
    while (queue_.empty() && worker.running_)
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
    {
        MTUtils::LockedSection lock(mutex_);
        stopping_ = true;
        for (auto& slot : acceptThreads_)
            if (slot->listener)
                slot->listener->Close();
        BroadcastWorkers();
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
    std::vector<std::unique_ptr<HTTPProcessor>> workers;
    {
        MTUtils::LockedSection lock(mutex_);
        listening_.clear();
        for (auto& worker : workers_) {
            worker->running_ = false;
            if (worker->connection_) {
                worker->connection_->closed = true;
                worker->connection_->socket->Close();
            }
        }
        BroadcastWorkers();
        workers.swap(workers_);
    }
    workers.clear(); // each waits for its thread
    slots.clear();
    MTUtils::LockedSection lock(mutex_);
    // Nobody will serve these any more: their clients see the close at once.
    for (HTTPConnection* connection : queue_)
        delete connection;
    queue_.clear();
    idleWorkers_ = 0;
    yieldingWorkers_ = 0;
}

// ---------------------------------------------------------------------------
// Workers

void HTTPServer::HTTPProcessor::Run()
{
    MTUtils::LockedSection lock(server_.mutex_);
    while (running_) {
        HTTPConnection* connection = server_.NextConnection(*this);
        if (!connection)
            continue;
        connection_ = connection;
        reclaimed_ = false;
        {
            MTUtils::UnlockedSection unlocked(server_.mutex_);
            try {
                ProcessRequest(*connection);
            } catch (...) {
            }
        }
        connection_ = nullptr;
        idleSince_ = 0;
        delete connection;
    }
}

// Waits, idle, for the first bytes of the next request. False when the
// connection ends (closed, timed out, or given up for a waiting one).
// Server mutex held. A connection is given up only while nothing has arrived
// on it: a request already sent is served, never dropped.
bool HTTPServer::HTTPProcessor::YieldNow(HTTPConnection& connection)
{
    if (!server_.ShouldYieldIdleConnection() || connection.socket->HasPendingInput())
        return false;
    yielded_ = true;
    ++server_.yieldingWorkers_;
    return true;
}

bool HTTPServer::HTTPProcessor::WaitForRequest(HTTPConnection& connection, bool fresh)
{
    {
        MTUtils::LockedSection lock(server_.mutex_);
        if (!running_ || connection.closed || reclaimed_)
            return false;
        // A new connection's request may still be on its way.
        if (!fresh && YieldNow(connection))
            return false;
        fresh_ = fresh;
        idleSince_ = Now();
    }
    std::string& buffer = connection.pending;
    buffer.resize(65536);
    const int total = connection.keepAliveSeconds * 1000;
    int64_t got;
    if (fresh && total > kFreshGraceMs) {
        got = connection.socket->Receive(&buffer[0], buffer.size(), kFreshGraceMs);
        if (got == -2) {
            bool yield;
            {
                MTUtils::LockedSection lock(server_.mutex_);
                yield = !running_ || connection.closed || reclaimed_ || YieldNow(connection);
                if (yield)
                    idleSince_ = 0;
            }
            if (yield) {
                buffer.clear();
                return false;
            }
            got = connection.socket->Receive(&buffer[0], buffer.size(), total - kFreshGraceMs);
        }
    } else {
        got = connection.socket->Receive(&buffer[0], buffer.size(), total);
    }
    buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    MTUtils::LockedSection lock(server_.mutex_);
    idleSince_ = 0;
    fresh_ = false;
    return got > 0 && !reclaimed_;
}

// After refusing a malformed request: reads (a bounded amount of) what the
// client still sends, so closing does not reset the connection before the
// client has read the answer.
static void LingerBeforeClose(Network::Socket& socket)
{
    char scratch[16384];
    int64_t total = 0;
    while (total < (1 << 20)) {
        int64_t n = socket.Receive(scratch, sizeof scratch, 1000);
        if (n <= 0)
            return;
        total += n;
    }
}

void HTTPServer::HTTPProcessor::ProcessRequest(HTTPConnection& connection)
{
    Network::Socket& socket = *connection.socket;
    if (socket.GetState() == Network::Socket::HandshakePending)
        socket.CompleteHandshake(0);

    int counter = 0;
    bool close = false;
    while (!close && !connection.closed) {
        if (connection.pending.empty() && !WaitForRequest(connection, counter == 0))
            return;
        if (ServeRequest(connection, counter, close)) {
            LingerBeforeClose(socket);
            return;
        }
    }
}

// Serves one request; true when its head was refused (answered 400 or 431).
bool HTTPServer::HTTPProcessor::ServeRequest(HTTPConnection& connection, int& counter, bool& close)
{
    Network::Socket& socket = *connection.socket;
    const int keepAlive = connection.keepAliveSeconds;
    HTTPRequest request(socket, keepAlive * 1000);
    request.SetConnectionBuffer(&connection.pending);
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
        } catch (...) {
        }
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
                   TFormatPackage("Received request {0}: {1}\n", counter, target));
    ++counter;
    ToDebugger("Received request(" + std::to_string(counter) + "): " + target + "\n");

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
            } catch (...) {
            }
        }
    }
    if (!close && (request.IsConnectionToClose() || !request.FinishInput(kMaxDiscardedBody))) {
        close = true;
        if (!request.IsResponseSent())
            request.AddResponseHeader("Connection", "close");
    }
    // Destroying the request sends an answer not sent yet.
    return false;
}
