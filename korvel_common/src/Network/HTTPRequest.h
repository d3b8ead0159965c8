#pragma once

#include "Foundation/KVException.h"
#include "Foundation/KorvelExport.h"
#include "Foundation/MTUtils.h"
#include "Network/ChunkedOutputStream.h"
#include "Network/HTTPHeaders.h"
#include "Network/HTTPInputStream.h"
#include "Network/MultipartBody.h"
#include "Network/NetAddress.h"
#include "Network/Socket.h"
#include "Network/URI.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One request on a server connection together with its response. The head
// is read on the first operation that needs it, the body on the first that
// needs the body. A plain answer goes out when the request is destroyed; a
// delayed answer sends its head at once and its body through the stream it
// returns. Every operation takes the request's own (recursive) mutex.
class KORVEL_API HTTPRequest
{
public:
    // The body stream of a delayed answer: chunks, or for an HTTP/1.0 client
    // the plain bytes (its connection is closed after the answer). The answer
    // to a HEAD request has no body: discard drops every write.
    //
    // Bytes given to Hold (the head of an answer written whole at once, as
    // the JSON answer is) are held with the writes that follow while they
    // stay within kHeldBytes, so a small answer leaves in one send when the
    // stream is closed; a larger one goes out as soon as it passes that size.
    // Flush ends the holding. A stream without held bytes sends every write
    // at once.
    class KORVEL_API HTTPRequestOutputStream : public ChunkedOutputStream
    {
    public:
        HTTPRequestOutputStream(HTTPRequest& request, OutputStream& target, bool chunked, bool discard = false);
        ~HTTPRequestOutputStream() override;
        void Write(const char* data, uint64_t size) override;
        void Close() override;
        void Flush() override;
        void Hold(std::string bytes);
        // Bytes as chunks of chunkSize (the last one shorter) in one send,
        // with the held bytes, if any; when last, with the end of the body,
        // and the stream is closed.
        void WriteChunks(const char* data, uint64_t size, size_t chunkSize, bool last);

        static constexpr size_t kHeldBytes = 65536;

    private:
        // Held bytes and these pieces leave together: held while they stay
        // small, else at once.
        void Emit(const Network::Socket::Piece* pieces, size_t count);

        HTTPRequest* request_;
        bool chunked_;
        bool discard_;
        bool holding_ = false;
        size_t heldHead_ = 0;
        std::string held_;
    };

    // The bytes of request bodies held in memory by all requests of one
    // server together, against a bound; shared by the requests, which give
    // back what they took when they end.
    class KORVEL_API BodyBudget
    {
    public:
        explicit BodyBudget(int64_t limit) : limit_(limit) {}
        // False, taking nothing, when the bytes would pass the bound.
        bool Take(int64_t bytes);
        void Give(int64_t bytes);
        int64_t Held() const { return held_; }
        int64_t GetLimit() const { return limit_; }
        void SetLimit(int64_t limit) { limit_ = limit; }

    private:
        std::atomic<int64_t> held_{0};
        std::atomic<int64_t> limit_;
    };

    // Longest request head accepted (request line and header lines).
    static constexpr size_t kMaxHeadBytes = 65536;
    // Seconds a client is told to wait when the bodies in memory are at
    // their bound.
    static constexpr int kRetryAfterSeconds = 5;

    HTTPRequest(Network::Socket& socket, int timeoutMs);
    ~HTTPRequest();

    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    // --- request side ---
    HTTPHeaders& GetHeaders();
    URI& GetURI();
    // The first word of the request line; does not read the head.
    std::string GetMethod();
    const std::string& GetBody();
    const Network::NetAddress& GetRemoteAddress();
    void UpdateURI(const std::wstring& localPart, const URI::Parameters& parameters, bool replace);
    // URL-encoded and multipart/form-data bodies; false for other types.
    bool GetMultipartBody(MultipartBody& body);
    // Not chunked and a Content-Length below 65536.
    bool IsShortRequest();
    bool CheckValid(bool raise);
    // True once the client has closed its connection (or it broke): for
    // requests that wait long before they answer.
    bool IsClientGone();
    bool IsReceived();
    bool IsResponded();
    bool IsDelayedResponse();
    void WaitForResponse();
    // The connection stays with its worker until every delayed stream is
    // closed, for answers that another module writes after the handler
    // returned.
    void KeepUntilStreamsClosed();
    void WaitForStreamsClosed();
    void UpdateLastActivity();
    void SetTimeout(long long ms);
    long long GetDeadline();

    // --- response side ---
    void Respond(int code, const std::string& message);
    void RespondHttp(const std::string& body, int code, const std::string& contentType, const std::string& message);
    // Compact JSON streamed out in chunks of 65529 bytes.
    void RespondJson(const Json::Value& value, int code, const std::string& message);
    // The same answer for JSON already written compactly (the bytes RespondJson
    // would send for its value). A small one is sent at once, a larger one
    // when the request ends, on the thread that serves the connection. A
    // shared text is sent as it is, without a copy, so one made earlier can
    // answer again.
    void RespondJsonText(std::string text, int code, const std::string& message);
    void RespondJsonText(std::shared_ptr<const std::string> text, int code, const std::string& message);
    void RespondJsonException(const KVException& exception, int code, const std::string& message);
    void RespondMultipart(const MultipartBody& body, int code, const std::string& message);
    // Sends the head at once; the caller owns the returned stream and must
    // close or delete it before the request is destroyed.
    OutputStream* RespondDelayed(int code, const std::string& message);
    // Replaces every earlier value of the name; an empty value removes it.
    void AddResponseHeader(const std::string& name, const std::string& value);
    void SetAllowCrossRequest(bool allow) { allowCrossRequest_ = allow; }
    // An interim "102 Processing" message, sent at once.
    void Progress(int done, int total, const std::wstring& text);

    static const char* GetHTTPStatusText(int code);

    // --- used by the server that serves the connection ---
    int GetResponseCode();
    const HTTPHeaders& GetResponseHeaders();
    bool IsHeadReceived();
    bool IsResponseSent();
    // The connection must close after this answer (an HTTP/1.0 delayed
    // answer ends with the connection).
    bool IsConnectionToClose();
    // The status a malformed head is to be refused with (400 or 431), else 0.
    int GetHeadRefusal();
    // Bytes the connection read ahead: the head is read after them, and
    // what this request leaves unread goes back there (FinishInput).
    void SetConnectionBuffer(std::string* pending) { pending_ = pending; }
    // A receive buffer of HTTPInputStream::kReceiveSize bytes that the
    // connection reuses for every request.
    void SetReceiveBuffer(char* buffer) { receiveBuffer_ = buffer; }
    // Most body bytes kept in memory; a longer body is answered 413 and the
    // connection closed. 0: no bound.
    void SetBodyLimit(int64_t bytes) { bodyLimit_ = bytes; }
    // The server's bound on bodies held in memory: a body that would pass it
    // is answered 503 with "Retry-After" before more of it is read, and the
    // connection closed. What the request took is given back when it is
    // destroyed.
    void SetBodyBudget(BodyBudget* budget) { budget_ = budget; }
    // A body must come whole within limitMs, and after graceMs at no less
    // than bytesPerSecond on average; else it is answered 408 and the
    // connection closed. 0 limitMs: only each receive's time-out holds.
    void SetBodyPace(int64_t limitMs, int64_t graceMs, int64_t bytesPerSecond)
    {
        paceLimitMs_ = limitMs;
        paceGraceMs_ = graceMs;
        paceRate_ = bytesPerSecond;
    }
    // Called with true as the request begins to wait for body bytes from
    // the network, and with false once it no longer does (the body is in,
    // refused or broken off).
    void SetBodyWaitHook(std::function<void(bool)> hook) { bodyWaitHook_ = std::move(hook); }
    // While the body is waited for (between the hook's true and false), from
    // another thread: the body bytes received so far, and a cut that ends
    // the wait at once with 408, as a body too slow for its pace.
    int64_t GetBodyBytesWaited();
    void CutBody();
    // After the answer: drops an unread body when all of it is already
    // buffered (nothing more is read for it) and hands read-ahead bytes back
    // to the connection. False when the connection cannot carry another
    // request.
    bool FinishInput();
    // The body was refused in its middle (408, 413, 503): the client may
    // still be sending it.
    bool IsBodyRefused();

private:
    friend class HTTPRequestOutputStream;

    void ReceiveHead();
    void ValidateHead();
    HTTPRequestOutputStream* StartDelayed(int code, const std::string& message, bool complete);
    void ReadWholeBody();
    void ReadBodyPieces();
    void TakeBudget(int64_t bytes);
    [[noreturn]] void RefuseLargeBody();
    [[noreturn]] void RefuseOverBudget();
    [[noreturn]] void RefuseSlowBody();
    void CloseWith(int code, const std::string& message);
    bool DoCheckValid(bool raise);
    void SetResponseStatus(int code, const std::string& message);
    void SendResponse();
    // The head and the JSON text of RespondJsonText, in chunks of the JSON
    // answer's size (plain for an HTTP/1.0 client).
    void SendJsonText(std::string& head);
    std::string ResponseHead();
    void SendContinue();
    void StreamClosed();
    std::string ResponseVersion();
    bool IsHttp10();
    // A HEAD request: its answer carries the head alone.
    bool IsHeadRequest();

    Network::Socket& socket_;
    MTUtils::Mutex mutex_;
    MTUtils::CondVar condition_;
    URI uri_;
    HTTPHeaders headers_;
    std::string body_;
    bool allowCrossRequest_ = true;
    std::unique_ptr<HTTPInputStream> input_;
    int timeoutMs_;
    bool delayed_ = false;
    int statusCode_ = 0;
    std::string statusMessage_;
    HTTPHeaders responseHeaders_;
    std::string responseBody_;
    std::shared_ptr<const std::string> jsonText_;
    int64_t created_;
    int64_t handlingStarted_ = 0;
    int64_t headReceived_ = 0;
    int64_t bodyReceived_ = 0;
    int64_t statusSet_ = 0;
    int64_t responseSent_ = 0;
    int64_t deadline_;
    int64_t lastProgress_ = 0;
    int progressDone_ = 0;
    int progressTotal_ = 0;

    std::string* pending_ = nullptr;
    char* receiveBuffer_ = nullptr;
    int64_t bodyLimit_ = 0;
    BodyBudget* budget_ = nullptr;
    int64_t budgetTaken_ = 0;
    int64_t paceLimitMs_ = 0;
    int64_t paceGraceMs_ = 0;
    int64_t paceRate_ = 0;
    std::function<void(bool)> bodyWaitHook_;
    int headRefusal_ = 0;
    bool continueSent_ = false;
    bool unframed_ = false;
    bool closeAfter_ = false;
    bool bodyRefused_ = false;
    int openStreams_ = 0;
    bool keepForStreams_ = false;
};
