#include "Network/HTTPConnector.h"

#include "Foundation/FirstUse.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/MKVProgressListener.h"
#include "Network/ChunkedOutputStream.h"
#include "Network/CookiesManager.h"
#include "Network/HTTPInputStream.h"
#include "Network/HTTPRequest.h"
#include "Network/MultipartBody.h"
#include "Network/NetClientLog.h"
#include "Network/Proxy.h"
#include "Network/Socket.h"
#include "Network/SocketFactory.h"
#include "Streams/Streams.h"
#include "Utils/CUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The connection closed before the answer's head came (HTTPInputStream),
// and the connection was reset (the TLS library's code).
constexpr int kClosedBeforeHead = static_cast<int>(0xFB537901u);
constexpr int kConnectionReset = -80;
constexpr size_t kPieceSize = 65536;
// What the destructor reads off an unfinished answer to keep its
// connection; a longer rest closes the connection instead.
constexpr int64_t kDrainLimit = 1 << 20;

std::mutex& TerminateLock()
{
    static std::mutex lock;
    return lock;
}

bool IsIdempotent(const std::string& method)
{
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS" ||
           method == "TRACE";
}

std::string PathOf(const std::string& target)
{
    size_t end = target.find_first_of("?#");
    std::string path = target.substr(0, end);
    return path.empty() ? "/" : path;
}

// A name from the server reduced to a plain file name: no folder parts, no
// "." or "..", no control characters.
std::wstring PlainFileName(const std::wstring& name)
{
    size_t cut = name.find_last_of(L"/\\");
    std::wstring plain = cut == std::wstring::npos ? name : name.substr(cut + 1);
    std::wstring clean;
    for (wchar_t c : plain) {
        if (c >= 0x20 && c != 0x7F && c != L':')
            clean.push_back(c);
    }
    clean = CUtils::Trim(clean, std::wstring(L" "));
    if (clean == L"." || clean == L"..")
        return std::wstring();
    return clean;
}

void WriteAll(int fd, const char* data, size_t size, const std::wstring& path)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw KVException(errno != 0 ? errno : EIO,
                              "Failed to write download file " + CUtils::WstringToStringUTF8(path));
        data += written;
        size -= size_t(written);
    }
}

} // namespace

// --- KVHTTPException ---

namespace Network {

KVHTTPException::KVHTTPException(int statusCode, const std::string& message, const std::string& text)
    : KVIOException(statusCode, message), text_(text)
{}

KVHTTPException::KVHTTPException(int statusCode, const std::wstring& message, const std::string& text)
    : KVIOException(statusCode, CUtils::WstringToStringUTF8(message)), text_(text)
{}

KVHTTPException::KVHTTPException(const KVHTTPException& other) = default;

KVHTTPException::~KVHTTPException() = default;

std::wstring KVHTTPException::FormatMsg() const { return KVIOException::FormatMsg(); }

std::wstring KVHTTPException::GetError() const
{
    if (!text_.empty())
        return CUtils::StringUTF8ToWstring(text_);
    return CUtils::StringUTF8ToWstring(HTTPRequest::GetHTTPStatusText(GetErrorCode()));
}

} // namespace Network

// --- The body stream handed to callers ---

class HTTPConnector::InputProxy : public InputStream
{
public:
    explicit InputProxy(HTTPConnector& owner) : owner_(owner) {}

    int64_t Read(void* buffer, uint64_t size) override
    {
        if (closed_)
            throw KVIOException("Body already read");
        if (owner_.inputStream_ == nullptr)
            return -1;
        int64_t got = owner_.inputStream_->Read(buffer, size);
        if (got < 0 && owner_.state_ == Receiving) {
            // The answer is complete: give the connection back.
            owner_.state_ = Received;
            owner_.ReleaseAfterBody();
        }
        return got;
    }
    void Close() override
    {
        closed_ = true;
        owner_.bodyClosed_ = true;
    }
    bool IsClosed() const { return closed_; }

private:
    HTTPConnector& owner_;
    bool closed_ = false;
};

// --- HTTPConnector ---

HTTPConnector::HTTPConnector(const URI& target, WebAuthenticator* authenticator)
    : authenticator_(authenticator), target_(target)
{
    GetGlobalCookiesManager();
    requestHeaders_.SetHeader("User-Agent", "KorvelConnector1.2");
    requestHeaders_.SetHeader("Connection", "keep-alive");
    requestHeaders_.SetHeader("Accept", "text/html;q=0.9,*/*;q=0.8");
    requestHeaders_.SetHeader("Upgrade-Insecure-Requests", "1");
}

HTTPConnector::~HTTPConnector()
{
    if (socket_ != nullptr && state_ == Receiving && inputStream_ != nullptr &&
        inputStream_->GetCurrentHeaders() != nullptr) {
        try {
            if (inputStream_->DiscardBody(kDrainLimit) && inputStream_->IsBodyComplete())
                ReleaseAfterBody();
        } catch (...) {}
    }
    inputProxy_.reset();
    inputStream_.reset();
    outputStream_.reset();
    ReleaseHeldSocket(0);
}

namespace {

// The process's cookie store, in the user folder of its first use.
struct GlobalCookies
{
    std::mutex lock;
    CookiesManager* manager = nullptr;
    // Stores forgotten by KVFirstUse: a caller may still hold one, so they
    // stay until the process ends.
    std::vector<std::unique_ptr<CookiesManager>> retired;
};

GlobalCookies& Cookies()
{
    static GlobalCookies* cookies = new GlobalCookies; // never destroyed, as the stores
    return *cookies;
}

const bool g_forgetsCookies = KVFirstUse::Register([] {
    GlobalCookies& cookies = Cookies();
    std::lock_guard<std::mutex> guard(cookies.lock);
    if (cookies.manager != nullptr)
        cookies.retired.emplace_back(cookies.manager);
    cookies.manager = nullptr;
});

} // namespace

CookiesManager& HTTPConnector::GetGlobalCookiesManager()
{
    GlobalCookies& cookies = Cookies();
    std::lock_guard<std::mutex> guard(cookies.lock);
    if (cookies.manager == nullptr)
        cookies.manager = new CookiesManager(std::string(), true);
    return *cookies.manager;
}

SocketFactory& HTTPConnector::Factory() { return factory_ != nullptr ? *factory_ : SocketFactory::GetDefault(); }

void HTTPConnector::CheckComposing() const
{
    if (state_ != Composing)
        throw KVIOException("Connector is not in composing request state");
}

void HTTPConnector::AddHeader(const std::string& name, const std::string& value)
{
    CheckComposing();
    requestHeaders_.SetHeader(name, value);
}

bool HTTPConnector::SetRequestMethod(const std::string& method)
{
    CheckComposing();
    static const char* const kMethods[] = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                           "CONNECT", "OPTIONS", "TRACE", "PATCH"};
    for (const char* known : kMethods) {
        if (method == known) {
            method_ = method;
            return true;
        }
    }
    return false;
}

bool HTTPConnector::SetRequestMethod(const std::wstring& method)
{
    std::string narrow;
    for (wchar_t c : method)
        narrow.push_back(static_cast<char>(c));
    return SetRequestMethod(narrow);
}

void HTTPConnector::SetFollowRedirects(bool follow)
{
    if (state_ != Composing)
        throw KVIOException("Connector is already connected");
    followRedirects_ = follow;
}

void HTTPConnector::SetRequestTimeoutMs(int ms)
{
    if (ms <= 0)
        timeoutMs_ = 0;
    else if (ms < 5000)
        timeoutMs_ = 5000;
    else
        timeoutMs_ = ms;
}

void HTTPConnector::SetProxy(Proxy& proxy) { provider_ = &proxy; }

void HTTPConnector::SetNoProxy()
{
    static Proxy* direct = new Proxy();
    provider_ = direct;
}

void HTTPConnector::AddData(const void* bytes, size_t length)
{
    requestBody_.append(static_cast<const char*>(bytes), length);
}

void HTTPConnector::AddStringData(const std::string& text) { requestBody_ += text; }

void HTTPConnector::AddStringData(const std::wstring& text, const std::string& encoding)
{
    if (encoding != "utf8")
        throw KVException("Unsupported encoding");
    requestBody_ += CUtils::WstringToStringUTF8(text);
}

void HTTPConnector::AddMultipartData(const MultipartBody& body)
{
    if (!requestBody_.empty())
        throw KVIOException("Cant send multipart body while there are another data already set");
    CheckComposing();
    std::string contentType;
    std::string serialized = body.Serialize(contentType);
    requestHeaders_.SetHeader("Content-Type", contentType);
    method_ = "POST";
    requestBody_ = std::move(serialized);
}

std::string HTTPConnector::AssembleDataRequest(const std::string& host, const std::string& target)
{
    std::string request = method_ + " " + (target.empty() ? std::string("/") : target) + " HTTP/1.1\r\n";
    request += "Host: " + host + "\r\n";
    requestHeaders_.Serialize(request);
    const bool chunked = requestHeaders_.HasHeader("Transfer-Encoding");
    if (!chunked) {
        std::string boundary;
        if (!multipartClosed_ && requestHeaders_.GetHeaderPart("Content-Type", "boundary", boundary) &&
            !boundary.empty()) {
            // One closing delimiter, however often the request is sent.
            const std::string closing = "--" + boundary + "--";
            bool closed = requestBody_.size() >= closing.size() &&
                          (requestBody_.compare(requestBody_.size() - closing.size(), closing.size(), closing) == 0 ||
                           (requestBody_.size() >= closing.size() + 2 &&
                            requestBody_.compare(requestBody_.size() - closing.size() - 2, closing.size() + 2,
                                                 closing + "\r\n") == 0));
            if (!closed)
                requestBody_ += closing + "\r\n";
            multipartClosed_ = true;
        }
        request += "Content-Length: " + std::to_string(requestBody_.size()) + "\r\n";
    }
    if (!requestHeaders_.HasHeader("Cookie")) {
        std::string cookies =
            GetGlobalCookiesManager().GenerateCookiesHeaderForHost(host, PathOf(target), currentProtocol_ == "https");
        if (!cookies.empty())
            request += cookies + "\r\n";
    }
    if (!requestHeaders_.HasHeader("Connection"))
        request += "Connection: close\r\n";
    request += "\r\n";
    if (!chunked)
        request += requestBody_;
    return request;
}

void HTTPConnector::ReleaseHeldSocket(int keepAliveSeconds)
{
    Network::Socket* socket;
    {
        std::lock_guard<std::mutex> guard(TerminateLock());
        socket = socket_;
        socket_ = nullptr;
    }
    if (socket != nullptr)
        Factory().ReleaseSocket(socket, keepAliveSeconds);
}

void HTTPConnector::ConnectSocket(const std::string& url)
{
    ReleaseHeldSocket(0);
    Network::Socket* socket = Factory().CreateSocket(url, provider_, authenticator_);
    std::lock_guard<std::mutex> guard(TerminateLock());
    socket_ = socket;
}

void HTTPConnector::ReadHead()
{
    Network::Socket* socket = socket_;
    if (socket == nullptr)
        throw KVIOException("Connector failed to connect");
    inputProxy_.reset();
    inputStream_ = std::make_unique<HTTPInputStream>(socket->GetInputStream(), method_);
    inputStream_->SetReadTimeout(timeoutMs_);
    HTTPHeaders* head = inputStream_->ReadHeaders();
    receivedHeaders_ = *head;
    if (receivedHeaders_.GetStatusLine().rfind("HTTP", 0) != 0)
        throw KVIOException("Unexpected headers type");
}

void HTTPConnector::Connect()
{
    if (state_ == Sending) {
        if (outputStream_ == nullptr)
            throw KVIOException("Output stream not constructed");
        if (!static_cast<ChunkedOutputStream*>(outputStream_.get())->IsClosed())
            throw KVIOException("Output stream is not yet fully written");
        state_ = Receiving;
        ReadHead();
        return;
    }
    if (state_ != Composing)
        throw KVIOException("Connector is already connected");

    const bool chunked = requestHeaders_.GetHeader("Transfer-Encoding") == "chunked";
    int passes = followRedirects_ ? 30 : 3;
    std::string host = target_.SerializeServerPart();
    std::string path = target_.SerializeAddressPart();
    currentProtocol_ = CUtils::WstringToStringUTF8(target_.GetProtocol());

    while (true) {
        try {
            inputProxy_.reset();
            inputStream_.reset();
            state_ = Connecting;
            ConnectSocket(currentProtocol_ + "://" + host + path);
            state_ = Sending;
            std::string request = AssembleDataRequest(host, path);
            socket_->Send(request.data(), request.size());
            if (chunked)
                return;
            state_ = Receiving;
            ReadHead();
        } catch (const KVException& e) {
            e.Log("Connection failed", false);
            const int code = e.GetErrorCode();
            // A request that changes data is never sent twice on our own:
            // the server may have acted on the first one.
            // The connection is in an unknown state either way: it never goes back to the pool.
            ReleaseHeldSocket(0);
            inputProxy_.reset();
            inputStream_.reset();
            if ((code != kClosedBeforeHead && code != kConnectionReset) || !IsIdempotent(method_))
                throw;
            if (--passes <= 0)
                throw KVIOException("Too many redirects");
            continue;
        }
        currentHost_ = host;

        const int status = receivedHeaders_.GetStatusCode();
        if (status > 0) {
            for (const std::string& value : receivedHeaders_.GetHeaders("Set-Cookie"))
                GetGlobalCookiesManager().SetCookie(host, value);
        }
        if (status != 301 && status != 302)
            return;

        ReceiveBody();
        std::string location = receivedHeaders_.GetHeader("Location");
        std::string protocol = currentProtocol_;
        size_t scheme = location.find("://");
        if (scheme != std::string::npos) {
            protocol = location.substr(0, scheme);
            location = location.substr(scheme + 3);
        }
        size_t slash = location.find('/');
        if (slash == std::string::npos)
            return;
        std::string nextHost = host;
        std::string nextPath;
        if (slash == 0) {
            nextPath = location;
        } else {
            nextHost = location.substr(0, slash);
            nextPath = location.substr(slash);
        }
        if (CUtils::ToLowerCase(nextHost) != CUtils::ToLowerCase(host) || protocol != currentProtocol_) {
            // The caller's credentials and cookies were meant for the first
            // origin (scheme, host and port), over its connection's protection.
            requestHeaders_.RemoveHeader("Authorization");
            requestHeaders_.RemoveHeader("Proxy-Authorization");
            requestHeaders_.RemoveHeader("Cookie");
        }
        host = nextHost;
        path = nextPath;
        currentProtocol_ = protocol;
        redirectedTo_ = protocol + "://" + host + path;
        receivedBody_.clear();
        if (--passes <= 0)
            throw KVIOException("Too many redirects");
        state_ = Composing;
    }
}

void HTTPConnector::ReleaseAfterBody()
{
    const std::string& connection = receivedHeaders_.GetHeader("Connection");
    bool close = connection == "close" ||
                 (receivedHeaders_.GetVersion() == "HTTP/1.0" && !receivedHeaders_.HasHeader("Connection"));
    if (close) {
        std::lock_guard<std::mutex> guard(TerminateLock());
        if (socket_ != nullptr)
            socket_->Close();
    }
    std::string keepAlive;
    int seconds = 0;
    if (receivedHeaders_.GetHeaderPart("Keep-Alive", "timeout", keepAlive))
        seconds = int(CUtils::ToLongLong(keepAlive.c_str(), 10, 0));
    ReleaseHeldSocket(seconds > 0 ? seconds : 0);
}

void HTTPConnector::ReceiveBody()
{
    if (state_ != Receiving)
        throw KVIOException("Connector is not in receiving data state");
    receivedBody_ = Streams::ReadStream(*inputStream_);
    state_ = Received;
    ReleaseAfterBody();
}

int HTTPConnector::GetResponseCode()
{
    if (state_ == Composing || state_ == Sending)
        Connect();
    if (state_ == Receiving || state_ == Received)
        return receivedHeaders_.GetStatusCode();
    throw KVIOException("Connector failed to connect");
}

std::string HTTPConnector::GetResponseMessage()
{
    GetResponseCode();
    return receivedHeaders_.GetStatusLinePart(2);
}

std::string HTTPConnector::GetReceivedHeaderValue(const std::string& name) const
{
    return receivedHeaders_.GetHeader(name);
}

InputStream& HTTPConnector::GetInputStream()
{
    if (inputProxy_ != nullptr && inputProxy_->IsClosed())
        throw KVIOException("Body already read");
    if (state_ != Receiving && state_ != Received)
        Connect();
    if (inputProxy_ == nullptr)
        inputProxy_ = std::make_unique<InputProxy>(*this);
    return *inputProxy_;
}

const std::string& HTTPConnector::GetReceivedBody()
{
    if (state_ == Received)
        return receivedBody_;
    if (state_ != Receiving)
        Connect();
    if (state_ == Receiving)
        ReceiveBody();
    return receivedBody_;
}

std::wstring HTTPConnector::GetResponse() { return CUtils::StringUTF8ToWstring(GetReceivedBody()); }

bool HTTPConnector::GetMultipartBody(MultipartBody& body)
{
    GetReceivedBody();
    std::string type;
    receivedHeaders_.GetHeaderPart("Content-Type", "", type);
    if (type == "application/x-www-form-urlencoded") {
        body.ParseURLEncoded(receivedBody_);
        return true;
    }
    std::string boundary;
    if (type == "multipart/form-data" && receivedHeaders_.GetHeaderPart("Content-Type", "boundary", boundary)) {
        body.ParseMultipart(receivedBody_, boundary);
        return true;
    }
    return false;
}

OutputStream& HTTPConnector::GetOutputStream()
{
    if (outputStream_ != nullptr)
        throw KVIOException("Output stream already initialized");
    if (state_ != Composing)
        throw KVIOException("Connector is alredy used");
    requestHeaders_.SetHeader("Transfer-Encoding", "chunked");
    Connect();
    outputStream_ = std::make_unique<ChunkedOutputStream>(socket_->GetOutputStream());
    if (!requestBody_.empty())
        outputStream_->Write(requestBody_.data(), requestBody_.size());
    return *outputStream_;
}

Network::NetAddress HTTPConnector::GetRemoteAddress() const
{
    if (socket_ == nullptr)
        throw KVIOException("Connector holds no connection");
    return socket_->GetRemoteAddress();
}

void HTTPConnector::Terminate()
{
    std::lock_guard<std::mutex> guard(TerminateLock());
    if (socket_ != nullptr)
        socket_->Close();
}

bool HTTPConnector::IsTerminated() const
{
    std::lock_guard<std::mutex> guard(TerminateLock());
    return socket_ == nullptr || !socket_->IsConnected();
}

std::wstring HTTPConnector::GetDesiredDownloadFile(const HTTPHeaders& headers, const std::string& firstBytes)
{
    std::wstring name;
    std::string value;
    if (headers.GetHeaderPart("Content-Disposition", "filename*", value)) {
        value = CUtils::Trim(value, " \"");
        size_t marker = value.find("''");
        if (marker != std::string::npos) {
            std::string encoded = value.substr(marker + 2);
            if (!encoded.empty())
                name = CUtils::StringUTF8ToWstring(URI::UrlDecode8(encoded));
        } else {
            name = CUtils::StringUTF8ToWstring(value);
        }
    } else if (headers.GetHeaderPart("Content-Disposition", "filename", value)) {
        name = CUtils::StringUTF8ToWstring(CUtils::Trim(value, " \""));
    }
    name = PlainFileName(name);
    if (name.empty()) {
        const std::string& type = headers.GetHeader("Content-Type");
        std::string extension;
        if (type.find("xml") != std::string::npos)
            extension = ".xml";
        else if (type.find("text/") != std::string::npos)
            extension = ".txt";
        else if (type.find("zip") != std::string::npos)
            extension = ".zip";
        else if (firstBytes.size() >= 4 && firstBytes.compare(0, 4, "PK\x03\x04", 4) == 0)
            extension = ".zip";
        if (!extension.empty())
            name = CUtils::StringUTF8ToWstring(CUtils::GetRandomASCIIString(16, 62) + extension);
    }
    return name;
}

std::wstring HTTPConnector::DownloadUrl(const std::wstring& url, const std::wstring& folder,
                                        MKVProgressListener* listener)
{
    HTTPConnector connector(URI(url), nullptr);
    return DownloadUrl(connector, folder, listener);
}

std::wstring HTTPConnector::DownloadUrl(HTTPConnector& connector, const std::wstring& folder,
                                        MKVProgressListener* listener)
{
    int code = connector.GetResponseCode();
    if (code != 200)
        throw Network::KVHTTPException(code, "Failed to download requested file", std::string());

    InputStream& body = connector.GetInputStream();
    std::string piece(kPieceSize, '\0');
    int64_t got = body.Read(piece.data(), piece.size());
    if (got < 0)
        throw KVException(25, "No response from server");
    piece.resize(size_t(got));
    long long total = 0;
    if (!connector.GetReceivedHeaders().GetHeader("Content-Length", total))
        total = 0;
    int64_t bytes = int64_t(piece.size());
    if (listener != nullptr && total > 0)
        listener->SetProgressValue(double(bytes), double(total), 0);

    std::wstring name = GetDesiredDownloadFile(connector.GetReceivedHeaders(), piece);
    if (name.empty()) {
        const std::wstring& local = connector.GetTargetAddress().GetLocalPart();
        size_t slash = local.find_last_of(L'/');
        std::wstring segment = PlainFileName(slash == std::wstring::npos ? local : local.substr(slash + 1));
        size_t dot = segment.find_last_of(L'.');
        // From the last "." on at most 5 characters; a name without one
        // counts as if a "." stood before it.
        size_t tail = dot == std::wstring::npos ? segment.size() + 1 : segment.size() - dot;
        if (segment.empty() || tail > 5)
            throw KVException(11, "Unable to recognize file format for download");
        name = segment;
    }

    std::wstring base = folder;
    while (!base.empty() && CUtils::IsPathSeparator(base.back()))
        base.pop_back();
    const std::wstring separator = CUtils::GetPathSeparatorW();
    std::wstring path = base + separator + name;
    // Made exclusively: an existing file (or a link planted there) is never written through.
    int fd =
        ::open(CUtils::WstringToStringUTF8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    for (int attempt = 0; fd < 0 && errno == EEXIST && attempt < 10; ++attempt) {
        path = base + separator + CUtils::GetRandomASCIIWString(16, 62) + name;
        fd = ::open(CUtils::WstringToStringUTF8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0644);
    }
    if (fd < 0) {
        if (errno == EEXIST)
            throw KVException(18, "Out of attempts to create download file");
        throw KVException(L"Failed to craete download file " + path);
    }

    bool keepPartial = false;
    try {
        WriteAll(fd, piece.data(), piece.size(), path);
        piece.resize(kPieceSize);
        while (true) {
            got = body.Read(piece.data(), piece.size());
            if (got < 0)
                break;
            WriteAll(fd, piece.data(), size_t(got), path);
            bytes += got;
            if (listener != nullptr && total > 0 && !listener->SetProgressValue(double(bytes), double(total), 0)) {
                keepPartial = true;
                throw Network::KVHTTPException(500, LocalizationManager::GetW(LocalizedStringCode::STR_ABORTED_BY_USER),
                                               " ");
            }
        }
        if (total > 0 && bytes != total)
            throw KVIOException("Connection closed before response fully received");
        if (::close(fd) != 0) {
            fd = -1;
            throw KVException(errno, "Failed to write download file " + CUtils::WstringToStringUTF8(path));
        }
        fd = -1;
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        // A partial file is kept only when the user stopped the download.
        if (!keepPartial)
            ::unlink(CUtils::WstringToStringUTF8(path).c_str());
        throw;
    }
    return path;
}
