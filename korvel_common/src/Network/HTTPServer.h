#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/MTUtils.h"
#include "Network/HTTPRequest.h"
#include "Network/MHTTPRequestHandler.h"
#include "Network/URI.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Network {
class Socket;
}

// The embedded HTTP/1.1 server of the local web API. Each StartServer call
// binds one port of a range (plain or TLS) and accepts on a thread of its
// own; connections are served with keep-alive by a pool of at most 64
// workers (workers that wait for a request body stand outside the pool, see
// SetMaxBodyWorkers). One poller thread waits for the request heads (and TLS
// handshakes) of every connection not being served, so a worker is taken
// only by a connection whose head is in; a worker with nothing else to do
// waits on its own keep-alive connection until another head needs it. A
// request goes to the handler of the most recently registered path pattern
// that matches it. The server answers the empty path itself
// with a listing of the registered patterns.
//
// A derived class may override ReceivedRequest (calling this class's to
// dispatch), FilterRequest and HandleRequest; both run on the worker that
// serves the connection, without the server mutex. A derived class must
// call StopServer in its own destructor, before its members go.
class KORVEL_API HTTPServer : public MHTTPRequestHandler
{
public:
    // One registration of a handler under a path pattern.
    struct KORVEL_API RequestHandlerEntry
    {
        std::wstring prefix;                          // literal segments joined with "/"
        std::vector<std::wstring> pathParameterNames; // "(name)" segments; "name*" takes the rest
        std::vector<std::wstring> listParameterNames; // "[a, b]" after a path parameter
        MHTTPRequestHandler* handler = nullptr;
        bool owned = false;
        unsigned int flags = 0; // bit 0: ask FilterRequest first

        std::string ToPatternText() const;
    };

    explicit HTTPServer(const std::string& serverName);
    ~HTTPServer() override;

    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Starts an accept thread that binds the first free port of the range
    // (portCount ports from firstPort, downwards for a negative count) and
    // returns at once. A certificate and key (PEM or DER) make it TLS.
    void StartServer(bool localOnly, int firstPort, int portCount, const void* certificate, int certificateLength,
                     const void* key, int keyLength);
    // Stops accepting and serving; connections still queued are closed.
    void StopServer();

    // The handler stays the caller's.
    void RegisterRequestHandler(MHTTPRequestHandler& handler, const std::wstring& pattern, unsigned int flags);
    // The server deletes the handler with its registration. A pattern that
    // is refused (KVException) registers nothing and leaves the handler the
    // caller's.
    void RegisterRequestHandler(MHTTPRequestHandler* handler, const std::wstring& pattern, unsigned int flags);
    // Removes the handler's registrations whose prefix equals the text; an
    // empty text matches every prefix.
    void UnregisterRequestHandler(MHTTPRequestHandler* handler, const std::wstring& prefix);

    // Waits until every accept thread has bound or given up, then lists the
    // bound ports in the order they were bound.
    std::vector<int> GetPorts();
    std::string GetServerName();
    void SetServerName(const std::string& name);
    bool IsRunning();

    // The root listing: HTML, or JSON with the query format=json.
    void HandleRequest(HTTPRequest& request) override;

    int GetKeepAliveTimeout();
    // Seconds a connection may stay idle between requests.
    void SetKeepAliveTimeout(int seconds);
    // Seconds a request head (and a TLS handshake) may take to arrive whole
    // once its first byte has come; the connection is closed after that.
    int GetHeadTimeout();
    void SetHeadTimeout(int seconds);
    // Most connections open at once. Past it the one that has waited
    // longest for its next head (idle, or with a head begun) is closed, so a
    // new client that sends its head promptly is served; answers given at
    // the bound close their connection with "Connection: close".
    int GetMaxConnections();
    void SetMaxConnections(int connections);
    // Most bytes of a request body kept in memory; a request with a longer
    // body is answered 413 without reading it (or without reading the rest),
    // and its connection is closed.
    int64_t GetMaxBodyBytes();
    void SetMaxBodyBytes(int64_t bytes);
    // Most bytes of all request bodies kept in memory at once; a request
    // whose body would pass it is answered 503 with "Retry-After" before
    // more of it is read, and its connection is closed. 0: no bound.
    int64_t GetMaxHeldBodyBytes();
    void SetMaxHeldBodyBytes(int64_t bytes);
    // Seconds a request body may take to arrive whole; past them, or once
    // the first afterSeconds have passed with less than bytesPerSecond on
    // average, it is answered 408 and its connection closed. A client that
    // sends slowly so holds a worker only for a bounded time.
    int GetBodyTimeout();
    void SetBodyTimeout(int seconds);
    int GetMinBodyRate();
    void SetMinBodyRate(int bytesPerSecond, int afterSeconds);

    // Most workers that may wait for request bodies at once outside the
    // pool: while a worker waits for a body from the network another may be
    // started in its room, so uploads that trickle never hold up the other
    // requests. At the bound, the upload that has delivered the fewest bytes
    // per second is cut (408) as another begins, so the pool stays free. 0:
    // every upload counts against the pool, and only its deadline and
    // minimum rate free it.
    int GetMaxBodyWorkers();
    void SetMaxBodyWorkers(int workers);

    static constexpr int kDefaultHeadTimeoutSeconds = 10;
    static constexpr int kDefaultMaxConnections = 2048;
    static constexpr int64_t kDefaultMaxBodyBytes = 256LL << 20;
    static constexpr int64_t kDefaultMaxHeldBodyBytes = 384LL << 20;
    static constexpr int kDefaultBodyTimeoutSeconds = 60;
    static constexpr int kDefaultMinBodyRate = 1024;
    static constexpr int kDefaultMinBodyRateAfterSeconds = 10;
    static constexpr int kDefaultMaxBodyWorkers = 512;

protected:
    // Dispatch: finds the handler, captures path parameters into the query,
    // reads the body, answers OPTIONS preflights, then calls the handler.
    virtual void ReceivedRequest(HTTPRequest& request);
    // Asked before handlers registered with flag bit 0; false means the
    // override has dealt with the request.
    virtual bool FilterRequest(MHTTPRequestHandler& handler, const URI& uri, HTTPRequest& request);
    // Parses the pattern and appends the row; the caller holds the server mutex.
    void DoRegisterRequestHandler(MHTTPRequestHandler* handler, const std::wstring& pattern, bool owned,
                                  unsigned int flags);

private:
    struct HTTPConnection;
    class HTTPProcessor;
    struct ServerStartParams;
    struct AcceptSlot;

    bool DoIsRunning();
    bool DoIsStarted();
    void DoWaitForStartup();
    void BroadcastWorkers();
    HTTPConnection* NextConnection(HTTPProcessor& worker);
    void Run(AcceptSlot& slot);
    void Watch(HTTPConnection* connection);
    void QueueConnection(HTTPConnection* connection);
    void StaffQueue();
    bool PoolHasRoom();
    bool PoolIsOver();
    void BodyWait(bool starts, HTTPRequest& request, HTTPConnection& connection);
    void CutSlowestBody(const HTTPRequest& newcomer);
    static bool Discard(HTTPConnection& connection);
    bool RetireWorker(HTTPProcessor& worker);
    void ReapRetired();
    void DropConnection(HTTPConnection* connection);
    bool AtConnectionBound();
    void Poll();
    bool Advance(HTTPConnection& connection, int64_t now);
    std::unique_ptr<Network::Socket> OpenListeningSocket(ServerStartParams& params);
    static void ServerThreadFunc(void* argument);
    static void PollerThreadFunc(void* argument);

    std::string serverName_;
    int keepAliveSeconds_ = 60;
    int workerLimit_ = 64;
    int maxBodyWorkers_ = kDefaultMaxBodyWorkers;
    int bodyWaits_ = 0; // workers waiting for a request body
    // The requests whose bodies are waited for, with when the wait began.
    struct BodyWaiter
    {
        HTTPRequest* request;
        HTTPConnection* connection;
        int64_t since;
        bool cut;
    };
    std::vector<BodyWaiter> bodyWaiters_;
    std::vector<std::unique_ptr<AcceptSlot>> acceptThreads_;
    MTUtils::Mutex mutex_;
    MTUtils::CondVar condition_;
    std::vector<AcceptSlot*> listening_;
    std::deque<HTTPConnection*> queue_;     // heads in, waiting for a worker
    std::vector<HTTPConnection*> incoming_; // handed to the poller
    std::unique_ptr<MTUtils::Thread> poller_;
    int pollerWake_ = -1;
    int openConnections_ = 0;
    std::atomic<int> headTimeoutMs_{kDefaultHeadTimeoutSeconds * 1000};
    int maxConnections_ = kDefaultMaxConnections;
    int64_t maxBodyBytes_ = kDefaultMaxBodyBytes;
    HTTPRequest::BodyBudget heldBodies_{kDefaultMaxHeldBodyBytes};
    int bodyTimeoutSeconds_ = kDefaultBodyTimeoutSeconds;
    int minBodyRate_ = kDefaultMinBodyRate;
    int minBodyRateAfterSeconds_ = kDefaultMinBodyRateAfterSeconds;
    std::vector<std::unique_ptr<HTTPProcessor>> workers_;
    std::vector<std::unique_ptr<HTTPProcessor>> retired_; // ended, to be joined
    int idleWorkers_ = 0;
    int unparking_ = 0; // parked workers woken to take a waiting head
    std::vector<RequestHandlerEntry> handlers_;
    bool stopping_ = false;
};
