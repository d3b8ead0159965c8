#include "Network/HTTPRequest.h"

#include "Foundation/CKVLogger.h"
#include "Network/Socket.h"
#include "Utils/CUtils.h"
#include "Utils/JsonWriter.h"
#include "Utils/StringUtils.h"
#include "os/DebugOutput.h"

#include <json/writer.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

constexpr size_t kMaxStatusLine = 1023;
// Plain bodies up to this size go out in the same send as their head.
constexpr size_t kJoinedBodyBytes = 65536;
constexpr unsigned int kJsonChunk = 65529;
// Up to four chunks of a JSON answer leave in one send. A send per chunk
// wakes the client for each (and, where client and server share a CPU,
// switches between them each time): on loopback the answer took longer
// that way than written whole and sent once.
constexpr size_t kJsonChunksPerSend = 4;

int64_t Now() { return CUtils::GetCurrentTimeMicro(); }

// Tells the hook while a body is being waited for, on every way out.
class BodyWait
{
public:
    explicit BodyWait(const std::function<void(bool)>& hook) : hook_(hook)
    {
        if (hook_)
            hook_(true);
    }
    ~BodyWait()
    {
        if (hook_)
            hook_(false);
    }
    BodyWait(const BodyWait&) = delete;
    BodyWait& operator=(const BodyWait&) = delete;

private:
    const std::function<void(bool)>& hook_;
};

void LogInfo(const char* function, int line, const TFormatPackage& package)
{
    CKVLogger::Log(false, __FILE__, line, function, package);
}

} // namespace

// ---------------------------------------------------------------------------
// The body stream of a delayed answer

HTTPRequest::HTTPRequestOutputStream::HTTPRequestOutputStream(HTTPRequest& request, OutputStream& target, bool chunked,
                                                              bool discard)
    : ChunkedOutputStream(target), request_(&request), chunked_(chunked), discard_(discard)
{}

HTTPRequest::HTTPRequestOutputStream::~HTTPRequestOutputStream()
{
    try {
        HTTPRequestOutputStream::Close();
    } catch (...) {}
}

void HTTPRequest::HTTPRequestOutputStream::Hold(std::string bytes)
{
    held_ = std::move(bytes);
    heldHead_ = held_.size();
    holding_ = true;
}

void HTTPRequest::HTTPRequestOutputStream::Emit(const Network::Socket::Piece* pieces, size_t count)
{
    using Piece = Network::Socket::Piece;
    if (holding_) {
        size_t total = 0;
        for (size_t i = 0; i < count; ++i)
            total += pieces[i].size;
        if (held_.size() - heldHead_ + total <= kHeldBytes) {
            for (size_t i = 0; i < count; ++i)
                held_.append(static_cast<const char*>(pieces[i].data), pieces[i].size);
            return;
        }
        holding_ = false;
        std::string out;
        out.swap(held_);
        Piece all[4] = {{out.data(), out.size()}};
        for (size_t i = 0; i < count && i < 3; ++i)
            all[i + 1] = pieces[i];
        request_->socket_.SendPieces(all, count + 1);
        return;
    }
    request_->socket_.SendPieces(pieces, count);
}

void HTTPRequest::HTTPRequestOutputStream::Write(const char* data, uint64_t size)
{
    if (discard_) {
        if (size != 0 && closed_)
            throw KVIOException("Chunked output stream is already closed");
        return;
    }
    if (size == 0)
        return;
    if (closed_)
        throw KVIOException("Chunked output stream is already closed");
    // The bytes go out from where they are, framed by pieces of their own.
    if (!chunked_) {
        const Network::Socket::Piece piece{data, static_cast<size_t>(size)};
        Emit(&piece, 1);
        return;
    }
    char line[kFrameHeadRoom];
    const size_t n = FrameHead(size, line);
    const Network::Socket::Piece frame[3] = {{line, n}, {data, static_cast<size_t>(size)}, {"\r\n", 2}};
    Emit(frame, 3);
}

void HTTPRequest::HTTPRequestOutputStream::WriteChunks(const char* data, uint64_t size, size_t chunkSize, bool last)
{
    if (discard_ || !chunked_ || closed_ || chunkSize == 0) {
        Write(data, size);
        if (last)
            Close();
        return;
    }
    using Piece = Network::Socket::Piece;
    const size_t chunks = static_cast<size_t>((size + chunkSize - 1) / chunkSize);
    // Size lines: one for the whole chunks and one for a shorter last.
    char whole[kFrameHeadRoom];
    const size_t wholeSize = FrameHead(chunkSize, whole);
    char shorter[kFrameHeadRoom];
    std::vector<Piece> pieces;
    pieces.reserve(3 * chunks + 2);
    if (holding_)
        pieces.push_back({held_.data(), held_.size()});
    for (size_t i = 0; i < chunks; ++i) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunkSize, size - i * chunkSize));
        pieces.push_back(n == chunkSize ? Piece{whole, wholeSize} : Piece{shorter, FrameHead(n, shorter)});
        pieces.push_back({data + i * chunkSize, n});
        pieces.push_back({"\r\n", 2});
    }
    if (last)
        pieces.push_back({"0\r\n\r\n", 5});
    holding_ = false;
    if (!last) {
        request_->socket_.SendPieces(pieces.data(), pieces.size());
        held_.clear();
        return;
    }
    try {
        request_->socket_.SendPieces(pieces.data(), pieces.size());
        target_.Flush();
        target_.Close();
    } catch (const KVIOException&) {
        // A client that went away ends the answer, as at Close.
    }
    held_.clear();
    closed_ = true;
    request_->StreamClosed();
}

void HTTPRequest::HTTPRequestOutputStream::Flush()
{
    if (closed_ || discard_)
        return;
    if (holding_) {
        holding_ = false;
        std::string out;
        out.swap(held_);
        target_.Write(out.data(), out.size());
    }
    target_.Flush();
}

void HTTPRequest::HTTPRequestOutputStream::Close()
{
    if (closed_)
        return;
    if (discard_) {
        // No body was sent, so no last chunk either.
        closed_ = true;
        request_->StreamClosed();
        return;
    }
    try {
        std::string last = chunked_ ? std::string("0\r\n\r\n", 5) : std::string();
        if (holding_) {
            holding_ = false;
            held_ += last;
            last.swap(held_);
            held_.clear();
        }
        if (!last.empty())
            target_.Write(last.data(), last.size());
        target_.Flush();
        target_.Close();
    } catch (const KVIOException&) {
    } catch (...) {
        closed_ = true;
        request_->StreamClosed();
        throw;
    }
    closed_ = true;
    // Last: a worker that waits for the stream may drop the connection then.
    request_->StreamClosed();
}

void HTTPRequest::StreamClosed()
{
    MTUtils::LockedSection lock(mutex_);
    responseSent_ = Now();
    if (openStreams_ > 0)
        --openStreams_;
    condition_.Broadcast();
}

// ---------------------------------------------------------------------------
// Construction and the request side

HTTPRequest::HTTPRequest(Network::Socket& socket, int timeoutMs)
    : socket_(socket), timeoutMs_(timeoutMs), created_(Now()), deadline_(std::numeric_limits<int64_t>::max())
{}

HTTPRequest::~HTTPRequest()
{
    MTUtils::LockedSection lock(mutex_);
    if (headReceived_ > 0 || statusCode_ != 0) {
        if (!delayed_ && responseSent_ == 0) {
            try {
                // A request left without an answer is a server fault.
                if (statusCode_ == 0) {
                    statusCode_ = 500;
                    statusSet_ = Now();
                }
                SendResponse();
            } catch (...) {}
        }
        if (CKVLogger::IsLogToOutputDebugViewEnabled()) {
            char line[512];
            std::snprintf(line, sizeof line,
                          " request served(%d): idle: %lldus, rcv: %lldus, handle: %lldus, send: %lldus, "
                          "total(active): %lldus\n",
                          statusCode_, static_cast<long long>(headReceived_ - created_),
                          static_cast<long long>(bodyReceived_ - headReceived_),
                          static_cast<long long>(statusSet_ - handlingStarted_),
                          static_cast<long long>(responseSent_ - statusSet_),
                          static_cast<long long>(responseSent_ - headReceived_));
            kvos::DebugOutput::Write(line);
        }
    } else {
        LogInfo(__func__, __LINE__, TFormatPackage(" request aborted on TCP level\n"));
    }
    // Answered, refused or left by its client: the body's memory goes, and
    // with it what it took from the server's budget.
    std::string().swap(body_);
    if (budget_ && budgetTaken_ > 0)
        budget_->Give(budgetTaken_);
}

bool HTTPRequest::DoCheckValid(bool raise)
{
    if (!socket_.IsConnected()) {
        if (raise)
            throw KVIOException("Socket is terminated");
        return false;
    }
    if (!raise)
        return statusCode_ == 0;
    if (statusCode_ == 408)
        throw KVIOException("Request timed out");
    if (statusCode_ != 0)
        throw KVIOException("Request is already served");
    return true;
}

bool HTTPRequest::CheckValid(bool raise)
{
    MTUtils::LockedSection lock(mutex_);
    return DoCheckValid(raise);
}

bool HTTPRequest::IsClientGone()
{
    if (!socket_.IsConnected())
        return true;
    const int fd = socket_.GetDescriptor();
    if (fd < 0)
        return true;
    pollfd probe{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (poll(&probe, 1, 0) <= 0)
        return false;
    return (probe.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void HTTPRequest::ReceiveHead()
{
    DoCheckValid(true);
    if (headReceived_ > 0)
        return;
    input_ = std::make_unique<HTTPInputStream>(socket_.GetInputStream(), std::string());
    input_->SetReadTimeout(timeoutMs_);
    input_->SetRequestHeadRules(kMaxHeadBytes);
    input_->SetReceiveBuffer(receiveBuffer_);
    if (pending_ && !pending_->empty())
        input_->PutBack(std::move(*pending_));
    HTTPHeaders* head = nullptr;
    try {
        head = input_->ReadHeaders();
    } catch (...) {
        switch (input_->GetHeadFault()) {
        case HTTPInputStream::kHeadTooLarge: headRefusal_ = 431; break;
        case HTTPInputStream::kMalformedHead: headRefusal_ = 400; break;
        default: break;
        }
        throw;
    }
    headers_ = *head;
    if (headers_.IsResponseHead()) {
        headRefusal_ = 400;
        throw KVIOException("Unexpected headers type");
    }
    ValidateHead();
    const std::string target = headers_.GetStatusLinePart(1);
    uri_ = URI(headers_.GetHeader("host") + target);
    if (!target.empty() && target[0] == '/') {
        // A "://" in the query (a URL passed as a parameter) must not be read
        // as the scheme: path and query come from the target alone.
        const URI path("http://h" + target);
        uri_ = URI(headers_.GetHeader("host"));
        uri_.SetLocalPart(path.GetLocalPart());
        uri_.SetParameters(path.GetParameters(), true);
    }
    headReceived_ = Now();
}

// Heads that two parsers could read differently (request smuggling) or that
// carry no usable request line are refused, never guessed at.
void HTTPRequest::ValidateHead()
{
    auto refuse = [this](const char* why) {
        headRefusal_ = 400;
        throw KVIOException(std::string("Bad request: ") + why);
    };
    const std::string& line = headers_.GetStatusLine();
    std::string method = headers_.GetStatusLinePart(0);
    std::string target = headers_.GetStatusLinePart(1);
    std::string version = headers_.GetStatusLinePart(2);
    if (method.empty() || target.empty() || line.find('\t') != std::string::npos)
        refuse("malformed request line");
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        refuse("unsupported protocol version");
    if (headers_.GetRejectedLineCount() > 0 || headers_.GetLinesWithoutColon() > 0)
        refuse("malformed header line");
    std::vector<std::string> hosts = headers_.GetHeaders("host");
    if (hosts.size() > 1 || (hosts.empty() && version == "HTTP/1.1"))
        refuse("exactly one Host header is required");
    std::vector<std::string> lengths = headers_.GetHeaders("content-length");
    for (const std::string& value : lengths) {
        if (value != lengths.front())
            refuse("conflicting Content-Length headers");
        // Digits only, within 63 bits: a sign or an overflow would be read
        // differently by another parser.
        if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
            refuse("invalid Content-Length");
    }
    if (!lengths.empty() && headers_.HasHeader("transfer-encoding"))
        refuse("Content-Length together with Transfer-Encoding");
}

HTTPHeaders& HTTPRequest::GetHeaders()
{
    MTUtils::LockedSection lock(mutex_);
    ReceiveHead();
    return headers_;
}

URI& HTTPRequest::GetURI()
{
    MTUtils::LockedSection lock(mutex_);
    ReceiveHead();
    return uri_;
}

std::string HTTPRequest::GetMethod()
{
    MTUtils::LockedSection lock(mutex_);
    return headers_.GetStatusLinePart(0);
}

const Network::NetAddress& HTTPRequest::GetRemoteAddress()
{
    MTUtils::LockedSection lock(mutex_);
    return socket_.GetRemoteAddress();
}

void HTTPRequest::UpdateURI(const std::wstring& localPart, const URI::Parameters& parameters, bool replace)
{
    MTUtils::LockedSection lock(mutex_);
    ReceiveHead();
    uri_.SetLocalPart(localPart);
    uri_.SetParameters(parameters, replace);
}

bool HTTPRequest::IsHttp10() { return headers_.GetStatusLinePart(2) == "HTTP/1.0"; }

bool HTTPRequest::IsHeadRequest() { return headers_.GetStatusLinePart(0) == "HEAD"; }

// "Expect: 100-continue": the client waits for this before it sends the body.
void HTTPRequest::SendContinue()
{
    if (continueSent_ || statusCode_ != 0 || IsHttp10())
        return;
    if (!CUtils::StringsEqualsCaseInsensitive(headers_.GetHeader("expect"), std::string("100-continue")))
        return;
    continueSent_ = true;
    std::string line = "HTTP/1.1 100 Continue\r\n\r\n";
    socket_.Send(line.data(), line.size());
}

void HTTPRequest::ReadWholeBody()
{
    ReceiveHead();
    if (bodyReceived_ > 0)
        return;
    // Decided on the head alone: a body beyond the bound is not read at all.
    input_->Read(nullptr, 0);
    const int64_t length = input_->GetBodyLength();
    if (bodyLimit_ > 0 && length > bodyLimit_)
        RefuseLargeBody();
    if (!input_->IsBodyComplete()) {
        BodyWait waiting(bodyWaitHook_);
        if (length > 0)
            TakeBudget(length);
        SendContinue();
        if (paceLimitMs_ > 0)
            input_->SetPace(paceLimitMs_, paceGraceMs_, paceRate_);
        try {
            if (length > 0) {
                body_.reserve(static_cast<size_t>(length));
                std::unique_ptr<char[]> piece(new char[65536]);
                for (;;) {
                    int64_t n = input_->Read(piece.get(), 65536);
                    if (n < 0)
                        break;
                    body_.append(piece.get(), static_cast<size_t>(n));
                }
            } else {
                ReadBodyPieces();
            }
        } catch (...) {
            if (input_->IsPaceExceeded())
                RefuseSlowBody();
            throw;
        }
        input_->SetPace(0, 0, 0);
    }
    bodyReceived_ = Now();
}

int64_t HTTPRequest::GetBodyBytesWaited() { return input_ ? input_->GetPacedBytes() : 0; }

void HTTPRequest::CutBody()
{
    if (!input_)
        return;
    input_->CutPace();
    socket_.InterruptReceive();
}

// A chunked body, of a length nobody knows before its end: read into pieces
// of a fixed size, each taken from the budget before it is filled, so the
// memory held never passes what was taken (a growing string would copy
// itself and hold both copies at each growth).
void HTTPRequest::ReadBodyPieces()
{
    constexpr size_t kPiece = 1 << 20;
    std::vector<std::string> pieces;
    std::unique_ptr<char[]> scratch(new char[65536]);
    int64_t total = 0;
    for (;;) {
        if (pieces.empty() || pieces.back().size() == kPiece) {
            TakeBudget(kPiece);
            pieces.emplace_back();
            pieces.back().reserve(kPiece);
        }
        std::string& piece = pieces.back();
        const int64_t n = input_->Read(scratch.get(), std::min<size_t>(65536, kPiece - piece.size()));
        if (n < 0)
            break;
        if (bodyLimit_ > 0 && total + n > bodyLimit_)
            RefuseLargeBody();
        piece.append(scratch.get(), static_cast<size_t>(n));
        total += n;
    }
    if (pieces.size() == 1) {
        body_.swap(pieces.front());
        return;
    }
    // The whole body and its pieces are held together while it is joined.
    TakeBudget(total);
    body_.reserve(static_cast<size_t>(total));
    for (std::string& piece : pieces) {
        body_ += piece;
        std::string().swap(piece);
    }
    if (budget_) {
        const int64_t pieceBytes = static_cast<int64_t>(pieces.size() * kPiece);
        budgetTaken_ -= pieceBytes;
        budget_->Give(pieceBytes);
    }
}

void HTTPRequest::TakeBudget(int64_t bytes)
{
    if (!budget_)
        return;
    if (!budget_->Take(bytes))
        RefuseOverBudget();
    budgetTaken_ += bytes;
}

bool HTTPRequest::BodyBudget::Take(int64_t bytes)
{
    const int64_t limit = limit_;
    int64_t held = held_.load();
    do {
        if (limit > 0 && held + bytes > limit)
            return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

void HTTPRequest::BodyBudget::Give(int64_t bytes) { held_ -= bytes; }

// A refusal in the middle of a body: answered at once, and the connection,
// left mid-body, closes.
void HTTPRequest::CloseWith(int code, const std::string& message)
{
    closeAfter_ = true;
    bodyRefused_ = true;
    if (statusCode_ == 0) {
        responseHeaders_.SetHeader("Connection", "close");
        responseHeaders_.RemoveHeader("keep-alive");
        SetResponseStatus(code, message);
    }
}

void HTTPRequest::RefuseLargeBody()
{
    CloseWith(413, "Payload Too Large");
    throw KVIOException("Request body too large");
}

// The bodies held by the server's requests would pass its bound: nothing
// more is read, and the client may try again later.
void HTTPRequest::RefuseOverBudget()
{
    if (statusCode_ == 0)
        responseHeaders_.SetHeader("Retry-After", std::to_string(kRetryAfterSeconds));
    CloseWith(503, "Service Unavailable");
    throw KVIOException("Request bodies in memory are at the server's bound");
}

// A body that does not come in time, or comes too slowly, would hold its
// worker as long as the client likes.
void HTTPRequest::RefuseSlowBody()
{
    CloseWith(408, "");
    throw KVIOException("Request body too slow");
}

const std::string& HTTPRequest::GetBody()
{
    MTUtils::LockedSection lock(mutex_);
    ReadWholeBody();
    return body_;
}

bool HTTPRequest::GetMultipartBody(MultipartBody& body)
{
    MTUtils::LockedSection lock(mutex_);
    ReadWholeBody();
    std::string mediaType;
    headers_.GetHeaderPart("content-type", "", mediaType);
    if (mediaType == "application/x-www-form-urlencoded") {
        body.ParseURLEncoded(body_);
        return true;
    }
    std::string boundary;
    if (mediaType == "multipart/form-data" && headers_.GetHeaderPart("content-type", "boundary", boundary)) {
        body.ParseMultipart(body_, boundary);
        return true;
    }
    return false;
}

bool HTTPRequest::IsShortRequest()
{
    MTUtils::LockedSection lock(mutex_);
    ReceiveHead();
    if (CUtils::StringsEqualsCaseInsensitive(headers_.GetHeader("transfer-encoding"), std::string("chunked")))
        return false;
    long long length = 0;
    return headers_.GetHeader("content-length", length) && length >= 0 && length < 65536;
}

bool HTTPRequest::IsReceived()
{
    MTUtils::LockedSection lock(mutex_);
    return handlingStarted_ > 0;
}

bool HTTPRequest::IsResponded()
{
    MTUtils::LockedSection lock(mutex_);
    return statusCode_ != 0;
}

bool HTTPRequest::IsDelayedResponse()
{
    MTUtils::LockedSection lock(mutex_);
    return delayed_;
}

void HTTPRequest::WaitForResponse()
{
    MTUtils::LockedSection lock(mutex_);
    while (delayed_ && responseSent_ == 0)
        condition_.Wait(mutex_, -1);
}

void HTTPRequest::KeepUntilStreamsClosed()
{
    MTUtils::LockedSection lock(mutex_);
    keepForStreams_ = true;
}

void HTTPRequest::WaitForStreamsClosed()
{
    MTUtils::LockedSection lock(mutex_);
    while (keepForStreams_ && openStreams_ > 0)
        condition_.Wait(mutex_, -1);
}

void HTTPRequest::UpdateLastActivity()
{
    MTUtils::LockedSection lock(mutex_);
    handlingStarted_ = Now();
}

void HTTPRequest::SetTimeout(long long ms)
{
    MTUtils::LockedSection lock(mutex_);
    deadline_ = Now() + ms * 1000;
}

long long HTTPRequest::GetDeadline()
{
    MTUtils::LockedSection lock(mutex_);
    return deadline_;
}

int HTTPRequest::GetResponseCode()
{
    MTUtils::LockedSection lock(mutex_);
    return statusCode_;
}

const HTTPHeaders& HTTPRequest::GetResponseHeaders()
{
    MTUtils::LockedSection lock(mutex_);
    return responseHeaders_;
}

bool HTTPRequest::IsHeadReceived()
{
    MTUtils::LockedSection lock(mutex_);
    return headReceived_ > 0;
}

bool HTTPRequest::IsResponseSent()
{
    MTUtils::LockedSection lock(mutex_);
    return responseSent_ > 0;
}

bool HTTPRequest::IsConnectionToClose()
{
    MTUtils::LockedSection lock(mutex_);
    return closeAfter_ || openStreams_ > 0;
}

int HTTPRequest::GetHeadRefusal()
{
    MTUtils::LockedSection lock(mutex_);
    return headRefusal_;
}

bool HTTPRequest::FinishInput()
{
    MTUtils::LockedSection lock(mutex_);
    if (headReceived_ == 0 || !input_ || closeAfter_ || openStreams_ > 0 || !socket_.IsConnected())
        return false;
    if (!input_->IsBodyComplete()) {
        // A client that waits for "100 Continue" may or may not send its body.
        if (bodyReceived_ == 0 && !continueSent_ && !IsHttp10() &&
            CUtils::StringsEqualsCaseInsensitive(headers_.GetHeader("expect"), std::string("100-continue")))
            return false;
        // A body nobody asked for is not read from the network: only what
        // already came with the head is dropped, else the connection closes.
        if (!input_->DiscardBufferedBody())
            return false;
    }
    if (pending_)
        *pending_ = input_->TakeBuffered();
    return true;
}

bool HTTPRequest::IsBodyRefused()
{
    MTUtils::LockedSection lock(mutex_);
    return bodyRefused_;
}

// ---------------------------------------------------------------------------
// The response side

const char* HTTPRequest::GetHTTPStatusText(int code)
{
    switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timed Out";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "Unknown";
    }
}

void HTTPRequest::SetResponseStatus(int code, const std::string& message)
{
    if (code == 0)
        throw KVException("Invalid response code");
    DoCheckValid(true);
    statusCode_ = code;
    statusMessage_ = message;
    int64_t now = Now();
    if (handlingStarted_ <= 0)
        handlingStarted_ = now;
    statusSet_ = now;
}

std::string HTTPRequest::ResponseVersion()
{
    std::string version = headers_.GetVersion();
    if (version != "HTTP/1.0" && version != "HTTP/1.1")
        version = "HTTP/1.1";
    return version;
}

std::string HTTPRequest::ResponseHead()
{
    std::string text = URI::UrlEncode(statusMessage_, true);
    if (text.empty())
        text = GetHTTPStatusText(statusCode_);
    std::string head = ResponseVersion() + " " + std::to_string(statusCode_) + " ";
    if (head.size() + text.size() + 2 > kMaxStatusLine) {
        size_t keep = kMaxStatusLine - 2 - head.size();
        // Never cut an escape in two.
        size_t percent = text.rfind('%', keep);
        if (percent != std::string::npos && percent + 3 > keep)
            keep = percent;
        text.resize(keep);
    }
    head += text;
    head += "\r\n";

    if (!responseHeaders_.HasHeader("server"))
        responseHeaders_.SetHeader("Server", "KVSocket");
    if (allowCrossRequest_ && !responseHeaders_.HasHeader("access-control-allow-origin"))
        responseHeaders_.AddHeader("Access-Control-Allow-Origin", "*");
    responseHeaders_.Serialize(head);
    if (!responseHeaders_.HasHeader("transfer-encoding") && !unframed_)
        head += "Content-Length: " + std::to_string(jsonText_ ? jsonText_->size() : responseBody_.size()) + "\r\n";
    if (!responseHeaders_.HasHeader("cache-control"))
        head += "Cache-Control: no-cache, no-store\r\n";
    head += "\r\n";

    return head;
}

void HTTPRequest::SendResponse()
{
    std::string head = ResponseHead();
    // A HEAD answer describes the body (its length stays) without sending it:
    // bytes after the head would be read as the next answer.
    if (IsHeadRequest()) {
        socket_.Send(head.data(), head.size());
    } else if (jsonText_) {
        SendJsonText(head);
    } else if (!responseBody_.empty() && responseBody_.size() <= kJoinedBodyBytes) {
        head += responseBody_;
        socket_.Send(head.data(), head.size());
    } else {
        socket_.Send(head.data(), head.size());
        if (!responseBody_.empty())
            socket_.Send(responseBody_.data(), responseBody_.size());
    }
    responseSent_ = Now();
    condition_.Broadcast();
}

void HTTPRequest::SendJsonText(std::string& head)
{
    using Piece = Network::Socket::Piece;
    const std::string& text = *jsonText_;
    if (!responseHeaders_.HasHeader("transfer-encoding")) {
        const Piece pieces[2] = {{head.data(), head.size()}, {text.data(), text.size()}};
        socket_.SendPieces(pieces, 2);
        return;
    }
    // Between two chunks: the end of one and the size line of the next.
    char whole[ChunkedOutputStream::kFrameHeadRoom + 2] = "\r\n";
    const size_t wholeSize = 2 + std::snprintf(whole + 2, sizeof whole - 2, "%x\r\n", kJsonChunk);
    char last[ChunkedOutputStream::kFrameHeadRoom + 2] = "\r\n";
    const size_t rest = text.size() % kJsonChunk;
    const size_t lastSize = 2 + std::snprintf(last + 2, sizeof last - 2, "%zx\r\n", rest);
    const size_t chunks = text.size() / kJsonChunk + (rest != 0 ? 1 : 0);
    std::vector<Piece> pieces;
    pieces.reserve(2 * chunks + 2);
    pieces.push_back({head.data(), head.size()});
    for (size_t i = 0; i < chunks; ++i) {
        const bool final = i + 1 == chunks && rest != 0;
        const char* line = final ? last : whole;
        const size_t lineSize = final ? lastSize : wholeSize;
        // The first size line follows the head without the end of a chunk before it.
        pieces.push_back(i == 0 ? Piece{line + 2, lineSize - 2} : Piece{line, lineSize});
        pieces.push_back({text.data() + i * kJsonChunk, final ? rest : kJsonChunk});
    }
    pieces.push_back(chunks == 0 ? Piece{"0\r\n\r\n", 5} : Piece{"\r\n0\r\n\r\n", 7});
    socket_.SendPieces(pieces.data(), pieces.size());
}

void HTTPRequest::Respond(int code, const std::string& message)
{
    MTUtils::LockedSection lock(mutex_);
    SetResponseStatus(code, message);
}

void HTTPRequest::RespondHttp(const std::string& body, int code, const std::string& contentType,
                              const std::string& message)
{
    MTUtils::LockedSection lock(mutex_);
    // The header first: a refused value leaves the request unanswered.
    HTTPHeaders headers = responseHeaders_;
    headers.AddHeader("Content-Type", contentType);
    SetResponseStatus(code, message);
    responseHeaders_ = std::move(headers);
    jsonText_.reset();
    responseBody_ += body;
}

void HTTPRequest::RespondMultipart(const MultipartBody& body, int code, const std::string& message)
{
    MTUtils::LockedSection lock(mutex_);
    std::string contentType;
    std::string bytes = body.Serialize(contentType);
    HTTPHeaders headers = responseHeaders_;
    headers.AddHeader("Content-Type", contentType);
    SetResponseStatus(code, message);
    responseHeaders_ = std::move(headers);
    jsonText_.reset();
    responseBody_ = std::move(bytes);
}

void HTTPRequest::AddResponseHeader(const std::string& name, const std::string& value)
{
    MTUtils::LockedSection lock(mutex_);
    responseHeaders_.SetHeader(name, value);
}

OutputStream* HTTPRequest::RespondDelayed(int code, const std::string& message)
{
    return StartDelayed(code, message, false);
}

// A streamed answer sends its head at once and every write as it comes; only
// an answer written whole in one call (the JSON answer) is held, so that a
// small one leaves in one send.
HTTPRequest::HTTPRequestOutputStream* HTTPRequest::StartDelayed(int code, const std::string& message, bool complete)
{
    MTUtils::LockedSection lock(mutex_);
    SetResponseStatus(code, message);
    delayed_ = true;
    if (IsHttp10()) {
        // No chunked coding for HTTP/1.0: the body ends with the connection.
        unframed_ = true;
        closeAfter_ = true;
        responseHeaders_.RemoveHeader("keep-alive");
        responseHeaders_.SetHeader("Connection", "close");
    } else {
        responseHeaders_.SetHeader("Transfer-Encoding", "chunked");
    }
    if (!responseHeaders_.HasHeader("content-type"))
        responseHeaders_.AddHeader("Content-Type", "application/octet-stream");
    if (IsHeadRequest()) {
        SendResponse();
        ++openStreams_;
        return new HTTPRequestOutputStream(*this, socket_.GetOutputStream(), !unframed_, true);
    }
    auto stream = std::make_unique<HTTPRequestOutputStream>(*this, socket_.GetOutputStream(), !unframed_, false);
    if (complete) {
        // The head leaves with the first bytes of the body: a small answer,
        // head, chunk and last chunk, is one send.
        stream->Hold(ResponseHead() + responseBody_);
    } else {
        const std::string head = ResponseHead() + responseBody_;
        socket_.Send(head.data(), head.size());
    }
    responseSent_ = Now();
    condition_.Broadcast();
    ++openStreams_;
    return stream.release();
}

void HTTPRequest::RespondJson(const Json::Value& value, int code, const std::string& message)
{
    MTUtils::LockedSection lock(mutex_);
    responseHeaders_.SetHeader("Content-Type", "application/json");
    static const JsonWriter writer(JsonWriter::Compact());
    // A complete answer: its head may wait to leave with the first chunk.
    std::unique_ptr<HTTPRequestOutputStream> delayed(StartDelayed(code, message, true));
    // The chunks leave straight from the writer's buffer, a few in one send,
    // the last ones with the end of the body. A client that went away ends
    // the writing, as before, without an error.
    writer.WritePieces(value, kJsonChunk, kJsonChunksPerSend, [&delayed](const char* data, size_t size, bool last) {
        try {
            delayed->WriteChunks(data, size, kJsonChunk, last);
            return true;
        } catch (const KVIOException&) {
            return false;
        }
    });
}

void HTTPRequest::RespondJsonText(std::string text, int code, const std::string& message)
{
    RespondJsonText(std::make_shared<const std::string>(std::move(text)), code, message);
}

void HTTPRequest::RespondJsonText(std::shared_ptr<const std::string> text, int code, const std::string& message)
{
    if (!text)
        throw KVException("No JSON text to answer with");
    MTUtils::LockedSection lock(mutex_);
    // The status first: when it is refused (the client has gone), nothing changed.
    SetResponseStatus(code, message);
    responseHeaders_.SetHeader("Content-Type", "application/json");
    // An HTTP/1.0 client gets the length instead of chunks.
    if (!IsHttp10())
        responseHeaders_.SetHeader("Transfer-Encoding", "chunked");
    responseBody_.clear();
    jsonText_ = std::move(text);
    // A small answer leaves at once, as every JSON answer does; a large one
    // when the request ends, from the thread that serves the connection
    // rather than the host's main thread that may have made it.
    if (jsonText_->size() > kJoinedBodyBytes)
        return;
    try {
        SendResponse();
    } catch (const KVIOException&) {
        // A client that went away ends the answer without an error, as it
        // ends a JSON answer being written.
        responseSent_ = Now();
    }
}

void HTTPRequest::RespondJsonException(const KVException& exception, int code, const std::string& message)
{
    Json::Value object(Json::objectValue);
    object["error"] = exception.GetErrorCode();
    object["message"] = exception.what();
    object["error_message"] = CUtils::WstringToStringUTF8(exception.GetError());
    object["exception"] = exception.ToString(0, true);
    RespondJson(object, code, message);
}

void HTTPRequest::Progress(int done, int total, const std::wstring& text)
{
    MTUtils::LockedSection lock(mutex_);
    if (done < progressDone_)
        throw KVException("Nominator MUST not decrease");
    if (total < done)
        throw KVException("Denominator MUST NOT be smaller than nominator");
    if (total < progressTotal_)
        throw KVException("Denominator MUST NOT decrease");
    if (delayed_)
        throw KVException("Progress can't be sent on delayed response");
    DoCheckValid(true);
    progressDone_ = done;
    progressTotal_ = total;

    std::string message = "HTTP/1.1 102 Processing\nProgress: " + std::to_string(done) + "/";
    if (total != 0)
        message += std::to_string(total);
    if (!text.empty()) {
        message += ' ';
        if (StringUtils::IsHTTPQuoted(text)) {
            message += '"';
            for (wchar_t c : text)
                message += static_cast<char>(c);
            message += '"';
        } else {
            message += "UTF-8'cz-CZ'";
            for (unsigned char byte : CUtils::WstringToStringUTF8(text)) {
                char escape[4];
                std::snprintf(escape, sizeof escape, "%%%02x", byte);
                message += escape;
            }
        }
    }
    message += "\n\n";
    // An HTTP/1.0 client cannot take interim answers.
    if (headReceived_ > 0 && IsHttp10()) {
        lastProgress_ = Now();
        return;
    }
    socket_.Send(message.data(), message.size());
    lastProgress_ = Now();
}
