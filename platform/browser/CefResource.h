#pragma once

#include "browser/CefBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CefBrowser;
class CefFrame;
class CefRequest;

// What a request loads, in the engine's numbering.
enum cef_resource_type_t
{
    RT_MAIN_FRAME = 0,
    RT_SUB_FRAME = 1,
    RT_STYLESHEET = 2,
    RT_SCRIPT = 3,
    RT_IMAGE = 4,
    RT_FONT_RESOURCE = 5,
    RT_SUB_RESOURCE = 6,
    RT_OBJECT = 7,
    RT_MEDIA = 8,
    RT_WORKER = 9,
    RT_SHARED_WORKER = 10,
    RT_PREFETCH = 11,
    RT_FAVICON = 12,
    RT_XHR = 13,
};

enum cef_return_value_t
{
    RV_CANCEL = 0,
    RV_CONTINUE = 1,
    RV_CONTINUE_ASYNC = 2
};

// Network error numbers the resource handlers answer with (beyond the loads' own).
enum
{
    ERR_FILE_NOT_FOUND = -6,
    ERR_UNEXPECTED = -9,
    ERR_BLOCKED_BY_CLIENT = -20,
};

class CefCallback : public CefBaseRefCounted
{
public:
    virtual void Continue() = 0;
    virtual void Cancel() = 0;
};

class CefResourceReadCallback : public CefBaseRefCounted
{
public:
    virtual void Continue(int bytesRead) = 0;
};

class KVCEF_API CefResponse : public CefBaseRefCounted
{
public:
    using HeaderMap = std::multimap<CefString, CefString>;
    static CefRefPtr<CefResponse> Create();
    int GetError() const { return error_; }
    void SetError(int error) { error_ = error; }
    int GetStatus() const { return status_; }
    void SetStatus(int status) { status_ = status; }
    CefString GetStatusText() const { return statusText_; }
    void SetStatusText(const CefString& text) { statusText_ = text; }
    CefString GetMimeType() const { return mimeType_; }
    void SetMimeType(const CefString& type) { mimeType_ = type; }
    CefString GetCharset() const { return charset_; }
    void SetCharset(const CefString& charset) { charset_ = charset; }
    CefString GetURL() const { return url_; }
    void SetURL(const CefString& url) { url_ = url; }
    void GetHeaderMap(HeaderMap& headers) const { headers = headers_; }
    void SetHeaderMap(const HeaderMap& headers) { headers_ = headers; }
    // The first value of the name, compared without regard to case.
    CefString GetHeaderByName(const CefString& name) const;
    void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite);

private:
    int error_ = 0;
    int status_ = 0;
    CefString statusText_;
    CefString mimeType_;
    CefString charset_;
    CefString url_;
    HeaderMap headers_;
    IMPLEMENT_REFCOUNTING(CefResponse);
};

// Serves one request. The engine calls Open (or ProcessRequest), then
// GetResponseHeaders, then Read (or ReadResponse) until it answers false or
// zero bytes; Cancel when the load is given up. IO thread.
class CefResourceHandler : public CefBaseRefCounted
{
public:
    virtual bool Open(CefRefPtr<CefRequest>, bool& handleRequest, CefRefPtr<CefCallback>)
    {
        handleRequest = false;
        return false;
    }
    virtual bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback>) { return false; }
    virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& responseLength,
                                    CefString& redirectUrl) = 0;
    virtual bool Skip(int64_t, int64_t& bytesSkipped, CefRefPtr<CefCallback>)
    {
        bytesSkipped = -2;
        return false;
    }
    virtual bool Read(void*, int, int& bytesRead, CefRefPtr<CefResourceReadCallback>)
    {
        bytesRead = -2;
        return false;
    }
    virtual bool ReadResponse(void*, int, int& bytesRead, CefRefPtr<CefCallback>)
    {
        bytesRead = -2;
        return false;
    }
    virtual void Cancel() = 0;
};

class CefSchemeHandlerFactory : public CefBaseRefCounted
{
public:
    virtual CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                 const CefString& schemeName, CefRefPtr<CefRequest> request) = 0;
};

class CefCookieAccessFilter : public CefBaseRefCounted
{};

class CefResponseFilter : public CefBaseRefCounted
{};

enum cef_urlrequest_status_t
{
    UR_UNKNOWN = 0,
    UR_SUCCESS = 1,
    UR_IO_PENDING = 2,
    UR_CANCELED = 3,
    UR_FAILED = 4
};

// Per-request decisions of the client, asked on the IO thread.
class CefResourceRequestHandler : public CefBaseRefCounted
{
public:
    virtual CefRefPtr<CefCookieAccessFilter> GetCookieAccessFilter(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                   CefRefPtr<CefRequest>)
    {
        return nullptr;
    }
    virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                                    CefRefPtr<CefCallback>)
    {
        return RV_CONTINUE;
    }
    virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                             CefRefPtr<CefRequest>)
    {
        return nullptr;
    }
    virtual void OnResourceRedirect(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                    CefRefPtr<CefResponse>, CefString&)
    {}
    virtual bool OnResourceResponse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                    CefRefPtr<CefResponse>)
    {
        return false;
    }
    virtual CefRefPtr<CefResponseFilter> GetResourceResponseFilter(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                   CefRefPtr<CefRequest>, CefRefPtr<CefResponse>)
    {
        return nullptr;
    }
    virtual void OnResourceLoadComplete(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                        CefRefPtr<CefResponse>, cef_urlrequest_status_t, int64_t)
    {}
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool&) {}
};

class CefAuthCallback : public CefBaseRefCounted
{
public:
    virtual void Continue(const CefString& username, const CefString& password) = 0;
    virtual void Cancel() = 0;
};

class CefRequestHandler : public CefBaseRefCounted
{
public:
    // IO thread, for a 401 or 407 answer; true: the callback answers (now or later).
    virtual bool GetAuthCredentials(CefRefPtr<CefBrowser>, const CefString& /*originUrl*/, bool /*isProxy*/,
                                    const CefString& /*host*/, int /*port*/, const CefString& /*realm*/,
                                    const CefString& /*scheme*/, CefRefPtr<CefAuthCallback>)
    {
        return false;
    }
    // UI thread, before every navigation of every frame; true cancels it.
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool /*userGesture*/,
                                bool /*isRedirect*/)
    {
        return false;
    }
    virtual CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                           CefRefPtr<CefRequest>, bool /*isNavigation*/,
                                                                           bool /*isDownload*/,
                                                                           const CefString& /*requestInitiator*/,
                                                                           bool& /*disableDefaultHandling*/)
    {
        return nullptr;
    }
};

// The application's side of a byte source: reads bytes it holds or makes.
class CefReadHandler : public CefBaseRefCounted
{
public:
    virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
    // 0 when moved (whence as for fseek).
    virtual int Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() = 0;
    virtual int Eof() = 0;
    // Whether a read may wait for a file or the network.
    virtual bool MayBlock() = 0;
};

// A byte source: a copy of a block given, a file read as it goes, or the
// application's read handler.
class KVCEF_API CefStreamReader : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefStreamReader> CreateForData(void* data, size_t size);
    // None when the file cannot be opened.
    static CefRefPtr<CefStreamReader> CreateForFile(const CefString& fileName);
    static CefRefPtr<CefStreamReader> CreateForHandler(CefRefPtr<CefReadHandler> handler);
    virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
    virtual int Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() = 0;
    virtual int Eof() = 0;
};

// Answers with the status, type and headers given and the stream's bytes.
class KVCEF_API CefStreamResourceHandler : public CefResourceHandler
{
public:
    CefStreamResourceHandler(const CefString& mimeType, CefRefPtr<CefStreamReader> stream);
    CefStreamResourceHandler(int statusCode, const CefString& statusText, const CefString& mimeType,
                             CefResponse::HeaderMap headerMap, CefRefPtr<CefStreamReader> stream);
    bool Open(CefRefPtr<CefRequest> request, bool& handleRequest, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& responseLength, CefString& redirectUrl) override;
    bool Read(void* data, int bytesToRead, int& bytesRead, CefRefPtr<CefResourceReadCallback> callback) override;
    void Cancel() override {}

private:
    int status_;
    CefString statusText_;
    CefString mimeType_;
    CefResponse::HeaderMap headers_;
    CefRefPtr<CefStreamReader> stream_;
    IMPLEMENT_REFCOUNTING(CefStreamResourceHandler);
};

// The MIME type of a file extension (without its dot), empty when unknown.
KVCEF_API CefString CefGetMimeType(const CefString& extension);

// Reads the members of a ZIP archive held by a stream; one member open at a time.
class KVCEF_API CefZipReader : public CefBaseRefCounted
{
public:
    // None when the stream holds no readable archive.
    static CefRefPtr<CefZipReader> Create(CefRefPtr<CefStreamReader> stream);
    virtual bool MoveToFirstFile() = 0;
    virtual bool MoveToNextFile() = 0;
    virtual bool MoveToFile(const CefString& fileName, bool caseSensitive) = 0;
    virtual bool Close() = 0;
    virtual CefString GetFileName() = 0;
    virtual int64_t GetFileSize() = 0;
    // An empty password opens a member stored without one.
    virtual bool OpenFile(const CefString& password) = 0;
    virtual bool CloseFile() = 0;
    // Bytes read, 0 at the end, negative on a failure (a wrong password among them).
    virtual int ReadFile(void* buffer, size_t bufferSize) = 0;
    virtual int64_t Tell() = 0;
    virtual bool Eof() = 0;
};
