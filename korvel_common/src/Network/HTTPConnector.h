#pragma once

#include "Foundation/KVException.h"
#include "Foundation/KorvelExport.h"
#include "Network/HTTPHeaders.h"
#include "Network/NetAddress.h"
#include "Network/URI.h"

#include <cstdint>
#include <memory>
#include <string>

class CookiesManager;
class HTTPInputStream;
class InputStream;
class MKVProgressListener;
class MProxyConfigProfider;
class MultipartBody;
class OutputStream;
class Proxy;
class SocketFactory;
class WebAuthenticator;

namespace Network {

class Socket;

// An HTTP failure: the status code, the message and the server's answer or
// detail text.
class KORVEL_API KVHTTPException : public KVIOException
{
public:
    KVHTTPException(int statusCode, const std::string& message, const std::string& text);
    KVHTTPException(int statusCode, const std::wstring& message, const std::string& text);
    KVHTTPException(const KVHTTPException& other);
    ~KVHTTPException() override;

    std::wstring FormatMsg() const override;
    // The text when there is one, else the reason phrase of the code.
    std::wstring GetError() const override;
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

} // namespace Network

// One HTTP/1.1 request and its answer: compose, connect on demand, follow
// 301 and 302 redirects, carry the browser's cookies, read the answer.
class KORVEL_API HTTPConnector
{
public:
    enum State : int32_t
    {
        Composing = 1,
        Connecting = 2,
        Sending = 3,
        Receiving = 4,
        Received = 5
    };

    HTTPConnector(const URI& target, WebAuthenticator* authenticator);
    ~HTTPConnector();
    HTTPConnector(const HTTPConnector&) = delete;
    HTTPConnector& operator=(const HTTPConnector&) = delete;

    // --- Composing ---
    void AddHeader(const std::string& name, const std::string& value);
    bool SetRequestMethod(const std::string& method);
    bool SetRequestMethod(const std::wstring& method);
    const std::string& GetMethod() const { return method_; }
    void SetFollowRedirects(bool follow);
    bool IsFollowRedirects() const { return followRedirects_; }
    // Bounds every read of the answer; 0 waits without limit. The connect
    // and the proxy's answers have the socket factory's own limits.
    void SetRequestTimeoutMs(int ms);
    int GetRequestTimeoutMs() const { return timeoutMs_; }
    void SetSocketFactory(SocketFactory& factory) { factory_ = &factory; }
    void SetProxy(Proxy& proxy);
    void SetNoProxy();
    void AddData(const void* bytes, size_t length);
    void AddStringData(const std::string& text);
    void AddStringData(const std::wstring& text, const std::string& encoding);
    void AddMultipartData(const MultipartBody& body);
    const URI& GetTargetAddress() const { return target_; }
    const HTTPHeaders& GetRequestHeaders() const { return requestHeaders_; }
    int GetState() const { return state_; }

    // --- Sending and receiving ---
    int GetResponseCode();
    std::string GetResponseMessage();
    const HTTPHeaders& GetReceivedHeaders() const { return receivedHeaders_; }
    std::string GetReceivedHeaderValue(const std::string& name) const;
    InputStream& GetInputStream();
    const std::string& GetReceivedBody();
    std::wstring GetResponse();
    bool GetMultipartBody(MultipartBody& body);
    OutputStream& GetOutputStream();
    Network::NetAddress GetRemoteAddress() const;
    // The address of the last redirect followed; empty when the answer came
    // from the request's own address.
    const std::string& GetRedirectedAddress() const { return redirectedTo_; }
    void Terminate();
    bool IsTerminated() const;

    // The request text of the current pass as it goes on the wire (tests).
    std::string AssembleDataRequest(const std::string& host, const std::string& target);

    static std::wstring GetDesiredDownloadFile(const HTTPHeaders& headers, const std::string& firstBytes);
    static std::wstring DownloadUrl(HTTPConnector& connector, const std::wstring& folder,
                                    MKVProgressListener* listener);
    static std::wstring DownloadUrl(const std::wstring& url, const std::wstring& folder, MKVProgressListener* listener);
    static CookiesManager& GetGlobalCookiesManager();

private:
    class InputProxy;

    void Connect();
    void ConnectSocket(const std::string& url);
    void ReadHead();
    void ReceiveBody();
    void ReleaseAfterBody();
    void ReleaseHeldSocket(int keepAliveSeconds);
    SocketFactory& Factory();
    void CheckComposing() const;

    WebAuthenticator* authenticator_ = nullptr;
    int timeoutMs_ = 60000;
    int state_ = Composing;
    Network::Socket* socket_ = nullptr;
    MProxyConfigProfider* provider_ = nullptr;
    SocketFactory* factory_ = nullptr;
    bool followRedirects_ = true;
    std::unique_ptr<OutputStream> outputStream_;
    std::unique_ptr<HTTPInputStream> inputStream_;
    std::unique_ptr<InputProxy> inputProxy_;
    bool bodyClosed_ = false;
    URI target_;
    std::string method_ = "GET";
    HTTPHeaders requestHeaders_;
    std::string requestBody_;
    bool multipartClosed_ = false;
    HTTPHeaders receivedHeaders_;
    std::string receivedBody_;
    // Where the answer came from after redirects.
    std::string currentHost_;
    std::string currentProtocol_;
    std::string redirectedTo_;
};
