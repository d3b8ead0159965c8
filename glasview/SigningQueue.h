#pragma once

#include "glasview/GlasviewExport.h"
#include "glasview/WorkerPool.h"

#include "browser/CefBrowser.h"
#include "browser/CefProcessMessage.h"

#include "Signing/SignerProgress.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Korvan {
class CEFListener;
}

class SigningQueue;

// One request to "https://signing/": stores the upload, then analyses it,
// sets the parameters, queues it or signs the queue, by the request's path.
// The Java work of "analyze" and "sign" runs on the worker pool; the request
// continues when it is done.
class GLASVIEW_API SigningResourceHandler : public CefBaseRefCounted
{
public:
    SigningResourceHandler(CefRefPtr<SigningQueue> queue, CefRefPtr<WorkerPool> pool);
    ~SigningResourceHandler() override;

    // Always takes the request; continueRequest runs once the answer is ready,
    // on the IO thread or on the worker that did the work.
    bool ProcessRequest(CefRefPtr<CefRequest> request, std::function<void()> continueRequest);
    // Status and its text, "Access-Control-Allow-Origin", and with a body the
    // type and "Content-Length"; length is the body's.
    void GetResponseHeaders(int& status, std::string& statusText, std::string& mimeType, CefRequest::HeaderMap& headers,
                            int64_t& length);
    // Hands out the body front first; false once it is empty.
    bool ReadResponse(void* out, int bytesToRead, int& bytesRead);
    void Cancel() {}

    const std::wstring& RequestFolder() const { return folder_; }

private:
    void Dispatch(const std::wstring& route, CefRefPtr<CefRequest> request, const std::wstring& upload);

    int status_ = 500;
    std::wstring message_;
    std::wstring folder_;
    std::string body_;
    CefRefPtr<SigningQueue> queue_;
    CefRefPtr<WorkerPool> pool_;
    IMPLEMENT_REFCOUNTING(SigningResourceHandler);
};

// The signing parameters and the documents waiting to be signed, one per
// browser handler; the factory of the "https://signing/" handlers.
class GLASVIEW_API SigningQueue : public CefBaseRefCounted
{
public:
    // The engine's error for a request the queue refuses (blocked by the client).
    static constexpr int kRefusedError = -20;

    explicit SigningQueue(Korvan::CEFListener* listener = nullptr);
    ~SigningQueue() override;

    void SetWorkerPool(CefRefPtr<WorkerPool> pool);
    // A handler for a request of the frame; null for a frame outside the
    // start address's site and client://, which the route answers with
    // kRefusedError.
    CefRefPtr<SigningResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             const CefString& schemeName, CefRefPtr<CefRequest> request);

    // Throws std::runtime_error with the page's text.
    void SetParameters(const std::wstring& outputFolder, bool displaySignature, const std::wstring& stampUpload,
                       const std::string& tsa, const std::string& tsaUser, const std::string& tsaPassword,
                       const std::string& thumbprint);
    bool Enqueue(const std::wstring& upload);
    bool SignAll(std::wstring& message, ISignerProgressListener& listener);

    std::wstring SigningFolder() const { return folder_; }
    std::vector<std::wstring> Files() const;
    struct Parameters
    {
        std::wstring outputFolder, stampImage;
        std::string thumbprint, tsa, tsaUser, tsaPassword;
        bool displaySignature = false;
    };
    Parameters Current() const;

private:
    bool MakeFolder();

    mutable std::recursive_mutex lock_;
    Korvan::CEFListener* listener_;
    CefRefPtr<WorkerPool> pool_;
    std::wstring folder_;
    std::wstring stampImage_;
    std::string thumbprint_;
    std::string tsa_, tsaUser_, tsaPassword_;
    bool displaySignature_ = false;
    std::wstring outputFolder_;
    std::vector<std::wstring> files_;
    IMPLEMENT_REFCOUNTING(SigningQueue);
};

// Sends each reported file of a signing run to the page as one
// "js_callback_iteration".
class GLASVIEW_API PageProgressListener : public ISignerProgressListener
{
public:
    PageProgressListener(int32_t callbackId, CefRefPtr<CefFrame> frame) : id_(callbackId), frame_(frame) {}
    void OnProgress(SignerProgressItem& item) override;

private:
    int32_t id_;
    CefRefPtr<CefFrame> frame_;
};

namespace signing {

// A fresh request folder ("sgn_" and four characters in the product temp
// folder, 0700); empty when it cannot be made.
GLASVIEW_API std::wstring MakeRequestFolder();
// The code of SignerInterface::Analyze for one file, with its message.
GLASVIEW_API int32_t AnalyzeSingleFile(const std::wstring& path, std::string& message);
// Runs on the UI thread and waits for it; at once when there is no UI thread
// or the caller is on it.
GLASVIEW_API void RunOnUiAndWait(const std::function<void()>& work);

// The page functions' tasks; each answers "js_callback" to the frame.
GLASVIEW_API void ListCertificatesTask(CefRefPtr<CefFrame> frame, int32_t callbackId);
GLASVIEW_API void SignFilesTask(CefRefPtr<SigningQueue> queue, CefRefPtr<CefFrame> frame, int32_t callbackId);
GLASVIEW_API void AnalyzeFileTask(CefRefPtr<CefFrame> frame, int32_t callbackId, const std::u16string& document,
                                  const std::u16string& name);

} // namespace signing
