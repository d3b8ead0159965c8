#include "glasview/CorsProxyResourceHandler.h"

#include "glasview/BrowserHandler.h"

#include "Network/URI.h"
#include "Utils/CUtils.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace {

const char* const kOwnedHeaders[] = {"access-control-allow-credentials", "access-control-allow-methods",
                                     "access-control-allow-origin", "access-control-allow-headers"};

bool IsOwnedHeader(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* owned : kOwnedHeaders)
        if (lower == owned)
            return true;
    return false;
}

} // namespace

CorsProxyResourceHandler::CorsProxyResourceHandler(BrowserHandler* handler, CefRefPtr<CefFrame> frame)
    : handler_(handler), frame_(frame), origin_(frame ? OriginOf(frame->GetURL().ToString()) : std::string())
{}

CorsProxyResourceHandler::~CorsProxyResourceHandler() = default;

std::string CorsProxyResourceHandler::OriginOf(const std::string& frameUrl)
{
    // The page's origin as the engine compares it: scheme, host and port.
    const size_t scheme = frameUrl.find("://");
    if (scheme == std::string::npos || scheme == 0)
        return frameUrl;
    const size_t authorityEnd = frameUrl.find_first_of("/?#", scheme + 3);
    std::string authority =
        frameUrl.substr(scheme + 3, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - scheme - 3);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    if (authority.empty())
        return frameUrl;
    const std::string prefix = frameUrl.substr(0, scheme + 3);
    try {
        const URI uri(frameUrl);
        if (!uri.HasServer())
            return prefix + authority;
        std::string host = uri.SerializeServerPart();
        // The parser may name the scheme's default port; the engine's origin does not.
        const size_t colon = host.rfind(':');
        if (colon != std::string::npos && host.find(']', colon) == std::string::npos &&
            authority.find(host.substr(colon)) == std::string::npos)
            host.resize(colon);
        // A parser that runs the host into a query is not believed.
        if (host.find_first_of("?#/") != std::string::npos)
            return prefix + authority;
        return prefix + host;
    } catch (const std::exception&) {
        return prefix + authority;
    }
}

bool CorsProxyResourceHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        headersCallback_ = callback;
    }
    CefRefPtr<CefBrowser> browser = frame_ ? frame_->GetBrowser() : nullptr;
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    CefRefPtr<CefRequestContext> context = host ? host->GetRequestContext() : nullptr;

    const std::string contentType = request->GetHeaderByName("Content-Type").ToString();
    CefRefPtr<CefRequest> sent;
    if (contentType.find("application/octet-stream") == std::string::npos) {
        sent = CefRequest::Create();
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        sent->Set(request->GetURL(), request->GetMethod(), request->GetPostData(), headers);
        // A redirect comes back as the answer and passes the routing again.
        sent->SetFlags(UR_FLAG_STOP_ON_REDIRECT);
        sent->SetReferrer(request->GetReferrerURL(), request->GetReferrerPolicy());
        sent->SetFirstPartyForCookies(request->GetFirstPartyForCookies());
        if (request->GetPostData())
            sent->SetPostData(request->GetPostData());
        sent->SetHeaderMap(headers);
    } else {
        sent = request;
    }
    CefRefPtr<CefURLRequest> made = CefURLRequest::Create(sent, this, context);
    std::lock_guard<std::mutex> lock(lock_);
    forwarded_ = sent;
    urlRequest_ = made;
    return true;
}

namespace {

// Smaller pieces are copied and join the last one; larger ones are read
// from the URL request's buffer while its call waits.
constexpr size_t kLargePiece = 16384;
constexpr size_t kJoinUpTo = 65536;
// A page that stops reading for this long gets the rest of a piece kept
// for it, and the URL request goes on.
constexpr auto kHandOverWait = std::chrono::milliseconds(100);

} // namespace

void CorsProxyResourceHandler::OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength)
{
    CefRefPtr<CefCallback> headers, read;
    const char* bytes = static_cast<const char*>(data);
    std::unique_lock<std::mutex> lock(lock_);
    if (canceled_)
        return;
    const bool handOver = dataLength >= kLargePiece;
    if (handOver) {
        handed_ = bytes;
        handedLeft_ = dataLength;
    } else if (dataLength > 0 && !pieces_.empty() && pieces_.back().size() + dataLength <= kJoinUpTo) {
        pieces_.back().append(bytes, dataLength);
    } else if (dataLength > 0) {
        pieces_.emplace_back(bytes, dataLength);
    }
    if (!answer_) {
        answer_ = request->GetResponse();
        headers = headersCallback_;
    }
    read = readCallback_;
    readCallback_ = nullptr;
    lock.unlock();
    if (headers)
        headers->Continue();
    if (read)
        read->Continue();
    if (!handOver)
        return;
    lock.lock();
    // Each read that takes some of the piece gives the page more time.
    for (;;) {
        const size_t left = handedLeft_;
        if (taken_.wait_for(lock, kHandOverWait, [&] { return handedLeft_ == 0 || canceled_; }))
            break;
        if (handedLeft_ == left) {
            pieces_.emplace_back(handed_, handedLeft_);
            break;
        }
    }
    handed_ = nullptr;
    handedLeft_ = 0;
}

void CorsProxyResourceHandler::OnRequestComplete(CefRefPtr<CefURLRequest> request)
{
    CefRefPtr<CefCallback> headers, read;
    {
        std::lock_guard<std::mutex> lock(lock_);
        completed_ = true;
        if (answer_) {
            read = readCallback_;
            readCallback_ = nullptr;
        } else {
            answer_ = request->GetResponse();
            headers = headersCallback_;
        }
        // The URL request is over: it lets go of this client, and this of it.
        urlRequest_ = nullptr;
    }
    if (headers)
        headers->Continue();
    if (read)
        read->Continue();
}

void CorsProxyResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& responseLength,
                                                  CefString& redirectUrl)
{
    CefRefPtr<CefResponse> answer;
    {
        std::lock_guard<std::mutex> lock(lock_);
        answer = answer_;
    }
    if (!answer) {
        response->SetError(ERR_FAILED);
        responseLength = 0;
        return;
    }
    const int status = answer->GetStatus();
    if (status >= 300 && status <= 399) {
        redirectUrl = answer->GetHeaderByName("Location");
        return;
    }
    response->SetStatus(status);
    response->SetMimeType(answer->GetMimeType());
    response->SetCharset(answer->GetCharset());
    response->SetError(answer->GetError());
    CefResponse::HeaderMap headers;
    answer->GetHeaderMap(headers);
    for (auto it = headers.begin(); it != headers.end();) {
        if (IsOwnedHeader(it->first.ToString()))
            it = headers.erase(it);
        else
            ++it;
    }
    headers.emplace("access-control-allow-credentials", "true");
    headers.emplace("access-control-allow-methods", "GET,PUT,POST,OPTIONS");
    headers.emplace("access-control-allow-origin", origin_);
    headers.emplace("access-control-allow-headers",
                    "Keep-Alive,User-Agent,X-Requested-With,Cache-Control,Content-Type,Authorization");
    response->SetHeaderMap(headers);
    response->SetStatusText(answer->GetStatusText());
    response->SetURL(answer->GetURL());
    responseLength = -1;
}

bool CorsProxyResourceHandler::ReadResponse(void* dataOut, int bytesToRead, int& bytesRead,
                                            CefRefPtr<CefCallback> callback)
{
    bytesRead = 0;
    std::lock_guard<std::mutex> reading(readLock_);
    const size_t want = static_cast<size_t>(std::max(bytesToRead, 0));
    char* out = static_cast<char*>(dataOut);
    size_t n = 0;
    std::unique_lock<std::mutex> lock(lock_);
    // What was kept comes first: a handed-over piece is always the newest.
    while (n < want && !pieces_.empty()) {
        const std::string& front = pieces_.front();
        const size_t take = std::min(front.size() - readFrom_, want - n);
        std::memcpy(out + n, front.data() + readFrom_, take);
        n += take;
        readFrom_ += take;
        if (readFrom_ == front.size()) {
            pieces_.pop_front();
            readFrom_ = 0;
        }
    }
    if (n < want && handedLeft_ > 0) {
        const size_t take = std::min(handedLeft_, want - n);
        std::memcpy(out + n, handed_, take);
        n += take;
        handed_ += take;
        handedLeft_ -= take;
        if (handedLeft_ == 0) {
            // Woken after the lock is free, so the URL request does not wait for it again.
            lock.unlock();
            taken_.notify_one();
        }
    }
    if (n == 0 && pieces_.empty() && handedLeft_ == 0) {
        if (completed_)
            return false;
        readCallback_ = callback;
        return true;
    }
    bytesRead = static_cast<int>(n);
    return true;
}

void CorsProxyResourceHandler::Cancel()
{
    CefRefPtr<CefURLRequest> request;
    {
        std::lock_guard<std::mutex> lock(lock_);
        request = urlRequest_;
        readCallback_ = nullptr;
        headersCallback_ = nullptr;
        canceled_ = true;
        taken_.notify_all();
    }
    if (request)
        request->Cancel();
}

bool CorsProxyResourceHandler::GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                                                  const CefString& scheme, CefRefPtr<CefAuthCallback> callback)
{
    // Answered as a challenge on the browser's own requests, with the page's origin.
    if (handler_ == nullptr)
        return false;
    CefRefPtr<CefBrowser> browser = frame_ ? frame_->GetBrowser() : nullptr;
    return handler_->GetAuthCredentials(browser, CefString(origin_), isProxy, host, port, realm, scheme, callback);
}
