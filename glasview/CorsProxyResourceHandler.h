#pragma once

#include "glasview/GlasviewExport.h"

#include "browser/CefURLRequest.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

class BrowserHandler;

// Serves a page's request to a host registered with disableCors: the
// request is sent by the browser's network stack and its answer reaches the
// page with access-control headers that allow the page's origin. Redirects
// go back to the browser so that the next address is routed again.
class GLASVIEW_API CorsProxyResourceHandler : public CefResourceHandler, public CefURLRequestClient
{
public:
    CorsProxyResourceHandler(BrowserHandler* handler, CefRefPtr<CefFrame> frame);
    ~CorsProxyResourceHandler() override;

    // The scheme, host and port of a frame address ("client://setting" for
    // the offline page); the whole address when it names no host.
    static std::string OriginOf(const std::string& frameUrl);
    const std::string& GetOrigin() const { return origin_; }

    // CefResourceHandler
    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& responseLength, CefString& redirectUrl) override;
    bool ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback> callback) override;
    void Cancel() override;

    // CefURLRequestClient
    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) override;
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                            const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override;

private:
    BrowserHandler* handler_;
    CefRefPtr<CefFrame> frame_;
    std::string origin_;
    // The URL request's calls may come on another thread than the engine's.
    std::mutex lock_;
    CefRefPtr<CefCallback> headersCallback_;
    CefRefPtr<CefURLRequest> urlRequest_;
    CefRefPtr<CefRequest> forwarded_;
    CefRefPtr<CefResponse> answer_;
    // Small pieces of the body as they came: the URL request adds at the
    // back, the engine's reads take from the front.
    std::deque<std::string> pieces_;
    // Where the unread bytes of the front piece begin.
    size_t readFrom_ = 0;
    // A large piece still in the URL request's own buffer: its call waits
    // while reads copy from it straight into the engine's buffer, and keeps
    // what is left in pieces_ when no read comes for a while.
    const char* handed_ = nullptr;
    size_t handedLeft_ = 0;
    std::condition_variable taken_;
    bool canceled_ = false;
    // One read at a time.
    std::mutex readLock_;
    bool completed_ = false;
    CefRefPtr<CefCallback> readCallback_;
    IMPLEMENT_REFCOUNTING(CorsProxyResourceHandler);
};
