#pragma once

#include "browser/CefBase.h"
#include "browser/CefBrowser.h"
#include "browser/CefResource.h"
#include "glasview/GlasviewExport.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The handler factory of the library's own schemes: "client://<archive>/<path>"
// from the ZIP archives beside the library (loaded once, on a thread of the
// factory's own), and "https://filedata/<number>" from the files registered
// for the page under their numbers.
class GLASVIEW_API SchemeFactory : public CefSchemeHandlerFactory
{
public:
    // Starts loading the archives of the folder at once.
    SchemeFactory(const std::wstring& moduleFolder, const std::string& locale);
    ~SchemeFactory() override;

    // Never none: a stream with the data or an error handler.
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         const CefString& schemeName, CefRefPtr<CefRequest> request) override;

    void RegisterFile(int32_t id, std::wstring path);
    // False when no file has the number.
    bool GetFile(int32_t id, std::wstring& path) const;
    void ClearFiles();
    size_t FileCount() const;

    void SetLocale(const std::string& locale);
    std::string GetLocale() const;
    const std::wstring& GetModuleFolder() const { return moduleFolder_; }

    // Waits for the loader; the names of the archives it kept.
    std::vector<std::wstring> ArchiveNames();
    // The member names a request's local part tries, in order.
    static std::vector<std::wstring> MemberNames(const std::wstring& localPart, const std::string& locale,
                                                 std::wstring& extension);
    // The member password of an archive.
    static std::string MemberPassword(const std::wstring& archive);
    // The key of encrypted archive files.
    static std::string ArchiveKey();

private:
    void Run();
    void WaitForLoader();
    CefRefPtr<CefResourceHandler> FromArchive(const std::wstring& server, const std::wstring& localPart,
                                              const std::wstring& url);
    CefRefPtr<CefResourceHandler> FromFileTable(const std::wstring& localPart);

    std::wstring moduleFolder_;
    std::string locale_;
    std::map<int32_t, std::wstring> files_;
    mutable std::mutex lock_;
    std::condition_variable loaded_;
    bool loading_ = true;
    // Shared with the requests that read them: no copy per request.
    std::map<std::wstring, std::shared_ptr<const std::string>> archives_;
    std::thread loader_;
    IMPLEMENT_REFCOUNTING(SchemeFactory);
};

// Ends a request with a network error code.
class GLASVIEW_API ErrorResourceHandler : public CefResourceHandler
{
public:
    explicit ErrorResourceHandler(int errorCode) : errorCode_(errorCode) {}
    bool Open(CefRefPtr<CefRequest> request, bool& handleRequest, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& responseLength, CefString& redirectUrl) override;
    bool Read(void* data, int bytesToRead, int& bytesRead, CefRefPtr<CefResourceReadCallback> callback) override;
    void Cancel() override {}
    int GetErrorCode() const { return errorCode_; }

private:
    int errorCode_;
    IMPLEMENT_REFCOUNTING(ErrorResourceHandler);
};
