// The engine stand-in's URL requests: one thread per request on our HTTP
// client, along the way the request context's proxy preference names, the
// body handed to the client piece by piece as it arrives.
#include "browser/CefURLRequest.h"
#include "browser/NetRoute.h"

#include "Foundation/KVException.h"
#include "Network/Base64.h"
#include "Network/HTTPConnector.h"
#include "Network/HTTPHeaders.h"
#include "Network/HTTPInputStream.h"
#include "Network/Socket.h"
#include "Network/SocketFactory.h"
#include "Network/URI.h"
#include "Streams/InputStream.h"
#include "Utils/CUtils.h"

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class URLRequestImpl : public CefURLRequest
{
public:
    URLRequestImpl(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                   CefRefPtr<CefRequestContext> context)
        : request_(request), client_(client), context_(context)
    {}
    ~URLRequestImpl() override
    {
        if (worker_.joinable()) {
            if (worker_.get_id() == std::this_thread::get_id())
                worker_.detach();
            else
                worker_.join();
        }
    }

    void Start()
    {
        CefRefPtr<URLRequestImpl> self = this;
        worker_ = std::thread([self] { self->Run(); });
    }

    CefRefPtr<CefRequest> GetRequest() override { return request_; }
    CefRefPtr<CefURLRequestClient> GetClient() override { return client_; }
    cef_urlrequest_status_t GetRequestStatus() override { return status_.load(); }
    int GetRequestError() override { return error_.load(); }
    CefRefPtr<CefResponse> GetResponse() override
    {
        std::lock_guard<std::mutex> lock(lock_);
        return response_;
    }
    void Cancel() override
    {
        canceled_ = true;
        std::lock_guard<std::mutex> lock(lock_);
        if (connector_)
            connector_->Terminate();
        if (socket_)
            socket_->Close();
    }

private:
    void Run()
    {
        CefRefPtr<CefURLRequest> self = this;
        Fetch();
        if (canceled_) {
            status_ = UR_CANCELED;
            error_ = ERR_ABORTED;
        }
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (!response_) {
                response_ = CefResponse::Create();
                response_->SetURL(request_->GetURL());
            }
            if (error_ != 0)
                response_->SetError(error_);
            connector_ = nullptr;
        }
        client_->OnRequestComplete(self);
        // The request and its client let go of each other once it is over.
        client_ = nullptr;
    }

    void Fail(int error)
    {
        error_ = error;
        status_ = UR_FAILED;
    }

    // The client's answer to a Basic challenge, asked on this thread like
    // its other calls; false when it declines, cancels or lets go.
    bool AskClient(bool proxy, const std::string& host, int port, const std::string& realm, std::string& user,
                   std::string& password)
    {
        CefRefPtr<cefstand::detail::AuthWait> answer = new cefstand::detail::AuthWait();
        if (!client_->GetAuthCredentials(proxy, host, port, realm, "basic", answer.get()))
            return false;
        return answer->Wait([this] { return canceled_.load(); }, user, password);
    }

    void ReleaseSocket(SocketFactory& factory)
    {
        Network::Socket* socket;
        {
            std::lock_guard<std::mutex> lock(lock_);
            socket = socket_;
            socket_ = nullptr;
        }
        if (socket != nullptr)
            factory.ReleaseSocket(socket, 0);
    }

    std::string PostedBody() const
    {
        std::string body;
        if (CefRefPtr<CefPostData> post = request_->GetPostData()) {
            CefPostData::ElementVector elements;
            post->GetElements(elements);
            for (auto& element : elements)
                body += element->Bytes();
        }
        return body;
    }

    // Our client follows 301 and 302 whatever it is told: a request that
    // stops on redirects is sent on a connection of its own, taken along the
    // same way.
    std::unique_ptr<HTTPInputStream> SendOnOwnConnection(const cefstand::detail::NetRoute& route,
                                                         const std::string& url, cefstand::detail::ProxyAsker& tunnel,
                                                         HTTPConnector& connector, URI& target,
                                                         const std::string& method)
    {
        Network::Socket* socket = route.factory->CreateSocket(url, route.proxy, &tunnel);
        {
            std::lock_guard<std::mutex> lock(lock_);
            socket_ = socket;
            if (canceled_)
                socket->Close();
        }
        socket->SetReadTimeout(30000);
        const std::string text =
            connector.AssembleDataRequest(target.SerializeServerPart(), target.SerializeAddressPart());
        socket->Send(text.data(), text.size());
        auto direct = std::make_unique<HTTPInputStream>(socket->GetInputStream(), method);
        direct->SetReadTimeout(30000);
        return direct;
    }

    static void SetAuthorization(CefRequest::HeaderMap& headers, const std::string& field, const std::string& user,
                                 const std::string& password)
    {
        for (auto it = headers.begin(); it != headers.end();) {
            std::string name = it->first.ToString();
            it = CUtils::ToLowerCase(name) == CUtils::ToLowerCase(field) ? headers.erase(it) : std::next(it);
        }
        headers.emplace(field, "Basic " + Base64::Encode(user + ":" + password));
    }

    // Each piece goes to the client from the thread that received it, while
    // it is still in this processor's cache; the socket's own buffer lets the
    // sender go on meanwhile. A body read on its own connection is handed on
    // as it arrives: what one receive brought, up to 1 MiB.
    void HandOnBody(HTTPInputStream* direct, InputStream* in)
    {
        CefRefPtr<CefURLRequest> self = this;
        std::vector<char> piece(direct ? 1048576 : 65536);
        for (;;) {
            const int64_t got =
                direct ? direct->ReadSome(piece.data(), piece.size()) : in->Read(piece.data(), piece.size());
            if (got < 0 || canceled_)
                break;
            if (got > 0)
                client_->OnDownloadData(self, piece.data(), static_cast<size_t>(got));
        }
    }

    void Fetch()
    {
        status_ = UR_IO_PENDING;
        const std::string url = request_->GetURL().ToString();
        URI target(url);
        std::string host = CUtils::WstringToStringUTF8(target.GetServer());
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        if (host.empty())
            return Fail(ERR_INVALID_URL);
        const cefstand::detail::NetRoute route = cefstand::detail::RouteFor(context_, url);
        if (!route.Proxied()) {
            // Through a proxy the name is the proxy's to resolve.
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
                return Fail(ERR_NAME_NOT_RESOLVED);
            freeaddrinfo(found);
        }
        bool declined = false;
        cefstand::detail::ProxyAsker tunnel([this, &declined](const std::string& h, int p, const std::string& realm,
                                                              std::string& user, std::string& password) {
            declined = !AskClient(true, h, p, realm, user, password);
            return !declined;
        });
        const bool stop = (request_->GetFlags() & UR_FLAG_STOP_ON_REDIRECT) != 0;
        bool sawHead = false;
        try {
            const std::string method = request_->GetMethod().ToString();
            CefRequest::HeaderMap headers;
            request_->GetHeaderMap(headers);
            const std::string body = PostedBody();
            const std::string referrer = request_->GetReferrerURL().ToString();
            std::shared_ptr<HTTPConnector> connector;
            std::unique_ptr<HTTPInputStream> direct;
            int status = 0;
            std::string statusText;
            const HTTPHeaders* received = nullptr;
            for (int round = 0;; ++round) {
                direct.reset();
                ReleaseSocket(*route.factory);
                {
                    std::lock_guard<std::mutex> lock(lock_);
                    connector_ = nullptr;
                }
                connector = std::make_shared<HTTPConnector>(target, &tunnel);
                cefstand::detail::Apply(route, *connector);
                connector->SetRequestTimeoutMs(30000);
                connector->SetFollowRedirects(!stop);
                connector->SetRequestMethod(method.empty() ? std::string("GET") : method);
                for (const auto& [name, value] : headers)
                    connector->AddHeader(name.ToString(), value.ToString());
                if (!referrer.empty() && request_->GetHeaderByName("Referer").empty())
                    connector->AddHeader("Referer", referrer);
                if (!body.empty())
                    connector->AddData(body.data(), body.size());
                {
                    std::lock_guard<std::mutex> lock(lock_);
                    if (canceled_)
                        return;
                    if (!stop)
                        connector_ = connector;
                }
                if (stop) {
                    direct = SendOnOwnConnection(route, url, tunnel, *connector, target, method);
                    const HTTPHeaders* head = direct->ReadHeaders();
                    if (head == nullptr || head->GetStatusLine().rfind("HTTP", 0) != 0)
                        throw KVIOException("Unexpected headers type");
                    status = head->GetStatusCode();
                    statusText = head->GetStatusLinePart(2);
                    received = head;
                } else {
                    status = connector->GetResponseCode();
                    statusText = connector->GetResponseMessage();
                    received = &connector->GetReceivedHeaders();
                }
                sawHead = true;
                if ((status != 401 && status != 407) || round >= 3)
                    break;
                const bool proxy = status == 407;
                std::string realm, user, password;
                if (!cefstand::detail::BasicRealm(
                        received->GetHeader(proxy ? "proxy-authenticate" : "www-authenticate"), realm))
                    break;
                int port = target.GetPort();
                if (port <= 0)
                    port = CUtils::WstringToStringUTF8(target.GetProtocol()) == "https" ? 443 : 80;
                if (!AskClient(proxy, host, port, realm, user, password)) {
                    // Declined: the request ends cancelled, with the challenge as its answer.
                    SetAnswer(url, status, statusText, *received);
                    canceled_ = true;
                    break;
                }
                SetAuthorization(headers, proxy ? "Proxy-Authorization" : "Authorization", user, password);
            }
            if (!canceled_) {
                SetAnswer(url, status, statusText, *received);
                if ((request_->GetFlags() & UR_FLAG_NO_DOWNLOAD_DATA) == 0)
                    HandOnBody(direct.get(), direct ? nullptr : &connector->GetInputStream());
            }
            direct.reset();
            ReleaseSocket(*route.factory);
            status_ = canceled_ ? UR_CANCELED : UR_SUCCESS;
        } catch (const std::exception&) {
            ReleaseSocket(*route.factory);
            // A proxy challenge the client declined cancels the request.
            if (declined)
                canceled_ = true;
            if (!canceled_) {
                int error = ERR_CONNECTION_REFUSED;
                if (sawHead)
                    error = ERR_FAILED;
                else if (route.Proxied())
                    error = ERR_PROXY_CONNECTION_FAILED;
                Fail(error);
            }
        }
    }

    void SetAnswer(const std::string& url, int status, const std::string& statusText, const HTTPHeaders& received)
    {
        CefRefPtr<CefResponse> response = CefResponse::Create();
        response->SetStatus(status);
        response->SetStatusText(statusText);
        response->SetURL(url);
        CefResponse::HeaderMap map;
        // The engine hands header names on as the server sent them.
        std::string name, value, sent;
        for (size_t i = 0; received.GetHeaderAt(i, name, value, sent); ++i)
            map.emplace(sent, value);
        response->SetHeaderMap(map);
        std::string type = received.GetHeader("content-type");
        std::string charset;
        received.GetHeaderPart("content-type", "charset", charset);
        response->SetMimeType(CUtils::Trim(type.substr(0, type.find(';')), " \t"));
        response->SetCharset(charset);
        std::lock_guard<std::mutex> lock(lock_);
        response_ = response;
    }

    CefRefPtr<CefRequest> request_;
    CefRefPtr<CefURLRequestClient> client_;
    CefRefPtr<CefRequestContext> context_;
    std::mutex lock_;
    CefRefPtr<CefResponse> response_;
    std::shared_ptr<HTTPConnector> connector_;
    Network::Socket* socket_ = nullptr;
    std::atomic<bool> canceled_{false};
    std::atomic<cef_urlrequest_status_t> status_{UR_UNKNOWN};
    std::atomic<int> error_{0};
    std::thread worker_;
    IMPLEMENT_REFCOUNTING(URLRequestImpl);
};

} // namespace

CefRefPtr<CefURLRequest> CefURLRequest::Create(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                                               CefRefPtr<CefRequestContext> requestContext)
{
    if (!request || !client)
        return nullptr;
    CefRefPtr<CefRequest> copy = CefRequest::Create();
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    copy->Set(request->GetURL(), request->GetMethod(), request->GetPostData(), headers);
    copy->SetFlags(request->GetFlags());
    copy->SetResourceType(request->GetResourceType());
    copy->SetReferrer(request->GetReferrerURL(), request->GetReferrerPolicy());
    copy->SetFirstPartyForCookies(request->GetFirstPartyForCookies());
    CefRefPtr<URLRequestImpl> made = new URLRequestImpl(copy, client, requestContext);
    made->Start();
    return made.get();
}
