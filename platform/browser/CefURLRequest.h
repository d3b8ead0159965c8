#pragma once

#include "browser/CefBrowser.h"
#include "browser/CefResource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// Request flags of the URL request facility.
enum cef_urlrequest_flags_t
{
    UR_FLAG_NONE = 0,
    UR_FLAG_SKIP_CACHE = 1 << 0,
    UR_FLAG_ALLOW_STORED_CREDENTIALS = 1 << 2,
    UR_FLAG_REPORT_UPLOAD_PROGRESS = 1 << 4,
    UR_FLAG_NO_DOWNLOAD_DATA = 1 << 6,
    UR_FLAG_STOP_ON_REDIRECT = 1 << 7,
};

// CefAuthCallback is declared with the request handler (browser/CefResource.h).

class CefURLRequest;

// Told of a URL request's progress. The stand-in calls it from the
// request's own thread (the engine's IO thread waits on its resource
// handlers), so a client shared with other threads guards its state.
class CefURLRequestClient : public CefBaseRefCounted
{
public:
    virtual void OnRequestComplete(CefRefPtr<CefURLRequest> request) = 0;
    virtual void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t /*current*/, int64_t /*total*/) {}
    virtual void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64_t /*current*/, int64_t /*total*/) {}
    virtual void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) = 0;
    // True when the callback is (or will be) answered; false cancels the request.
    virtual bool GetAuthCredentials(bool /*isProxy*/, const CefString& /*host*/, int /*port*/,
                                    const CefString& /*realm*/, const CefString& /*scheme*/, CefRefPtr<CefAuthCallback>)
    {
        return false;
    }
};

// One request sent by the engine's network stack, outside any page. The
// answer's head comes with the first data or on completion; a 3xx is the
// answer when the request asks to stop on redirects (else it is followed).
class KVCEF_API CefURLRequest : public CefBaseRefCounted
{
public:
    // The request is copied; it starts at once.
    static CefRefPtr<CefURLRequest> Create(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                                           CefRefPtr<CefRequestContext> requestContext);
    virtual CefRefPtr<CefRequest> GetRequest() = 0;
    virtual CefRefPtr<CefURLRequestClient> GetClient() = 0;
    virtual cef_urlrequest_status_t GetRequestStatus() = 0;
    virtual int GetRequestError() = 0;
    // None until the head is known.
    virtual CefRefPtr<CefResponse> GetResponse() = 0;
    virtual bool ResponseWasCached() { return false; }
    virtual void Cancel() = 0;
};
