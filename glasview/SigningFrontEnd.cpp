// The signing front end: the queue behind "https://signing/", its request
// handler, and the tasks of the page's signing functions.
#include "glasview/SigningQueue.h"

#include "glasview/CEFListener.h"
#include "glasview/PageObject.h"
#include "glasview/PageText.h"

#include "Crypto/CertificateManager.h"
#include "Network/HTTPConnector.h"
#include "Network/HTTPHeaders.h"
#include "Network/URI.h"
#include "Signing/SignerInterface.h"
#include "Utils/CUtils.h"
#include "browser/CefTask.h"

#include <json/json.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <future>
#include <stdexcept>

namespace {

const char kJavaMissingText[] =
    "Java JRE not found, Please download and install the Java Runtime Environment (JRE) from "
    "https://www.java.com/download/";

std::string U8(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }
std::wstring W(const std::string& text) { return CUtils::StringUTF8ToWstring(text); }

// Made 0700 at once, so no other user can look in while it exists; a folder
// that already exists is only narrowed.
bool MakePrivateFolder(const std::wstring& folder)
{
    std::wstring path = folder;
    while (path.size() > 1 && (path.back() == L'/' || path.back() == L'\\'))
        path.pop_back();
    const size_t cut = path.find_last_of(L"/\\");
    if (cut != std::wstring::npos && cut > 0 && !CUtils::CreateDirectories(path.substr(0, cut), false))
        return false;
    const std::string name = U8(path);
    if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::chmod(name.c_str(), 0700) == 0;
}

// The last component of an uploaded name, "\" and "/" both separating.
std::wstring LastComponent(const std::wstring& name)
{
    const size_t cut = name.find_last_of(L"\\/");
    std::wstring last = cut == std::wstring::npos ? name : name.substr(cut + 1);
    return last == L"." || last == L".." ? std::wstring() : last;
}

void SendAnswer(CefRefPtr<CefFrame> frame, const char* name, int32_t id,
                const std::function<void(CefRefPtr<CefListValue>)>& fill)
{
    auto message = CefProcessMessage::Create(name);
    message->GetArgumentList()->SetInt(0, id);
    fill(message->GetArgumentList());
    if (frame)
        frame->SendProcessMessage(PID_RENDERER, message);
}

// Seconds since 1970 of a file time; an int while it fits, else a double.
void SetDate(CefRefPtr<CefDictionaryValue> entry, const char* key, int64_t fileTime)
{
    const int64_t seconds = fileTime / 10000000 - 11644473600LL;
    if (seconds >= INT32_MIN && seconds <= INT32_MAX)
        entry->SetInt(key, static_cast<int>(seconds));
    else
        entry->SetDouble(key, static_cast<double>(seconds));
}

} // namespace

// --- Helpers ---

namespace signing {

std::wstring MakeRequestFolder()
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::wstring folder = CUtils::GetTempPathKV() + L"sgn_" + CUtils::GetRandomASCIIWString(4, 62);
        // A folder of another request is never shared.
        if (CUtils::IsExistingDirectory(folder))
            continue;
        if (MakePrivateFolder(folder))
            return folder;
        return std::wstring();
    }
    return std::wstring();
}

int32_t AnalyzeSingleFile(const std::wstring& path, std::string& message)
{
    SignerInterface signer;
    return signer.Analyze({path}, message);
}

void RunOnUiAndWait(const std::function<void()>& work)
{
    if (CefCurrentlyOn(TID_UI)) {
        work();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!CefPostTask(TID_UI, CefCreateClosureTask([work, done] {
                         work();
                         done->set_value();
                     }))) {
        work(); // no UI thread (engine not started)
        return;
    }
    finished.wait();
}

void ListCertificatesTask(CefRefPtr<CefFrame> frame, int32_t callbackId)
{
    CertificateManager* manager = CertificateManager::Create();
    const std::vector<CertificateInfo> certificates = manager->ListCertificates();
    delete manager;
    auto list = CefListValue::Create();
    for (size_t i = 0; i < certificates.size(); ++i) {
        const CertificateInfo& c = certificates[i];
        auto entry = CefDictionaryValue::Create();
        entry->SetString("thumbprint", c.thumbprint);
        entry->SetString("subjectName", CefString(c.subjectName));
        entry->SetString("issuer", CefString(c.issuer));
        entry->SetBool("canSignDocuments", c.canSignDocuments);
        SetDate(entry, "notAfter", c.notAfter);
        SetDate(entry, "notBefore", c.notBefore);
        list->SetDictionary(i, entry);
    }
    SendAnswer(frame, "js_callback", callbackId, [&](auto args) { args->SetList(1, list); });
}

void SignFilesTask(CefRefPtr<SigningQueue> queue, CefRefPtr<CefFrame> frame, int32_t callbackId)
{
    PageProgressListener listener(callbackId, frame);
    std::wstring message;
    const bool signedAll = queue->SignAll(message, listener);
    SendAnswer(frame, "js_callback", callbackId, [&](auto args) {
        auto result = CefDictionaryValue::Create();
        result->SetInt("result", signedAll ? 0 : 1);
        result->SetString("message", CefString(message));
        args->SetDictionary(1, result);
    });
}

void AnalyzeFileTask(CefRefPtr<CefFrame> frame, int32_t callbackId, const std::u16string& document,
                     const std::u16string& name)
{
    int32_t code = -30;
    std::string message;
    const std::wstring folder = MakeRequestFolder();
    if (folder.empty()) {
        message = "Failed to create temp directory";
    } else {
        std::wstring file = LastComponent(CefString(name).ToWString());
        if (file.empty())
            file = L"document.pdf";
        const std::string bytes = glasview::LowBytes(document);
        const std::wstring path = folder + L"/" + file;
        if (!CUtils::WriteBytesToFile(path, bytes, false))
            message = "Failed to write data to temp";
        else
            code = AnalyzeSingleFile(path, message);
    }
    // The document was only needed for the analysis; it is gone before the page hears back.
    if (!folder.empty())
        CUtils::RemoveDirectoryKV(folder, true, true, false);
    SendAnswer(frame, "js_callback", callbackId, [&](auto args) {
        auto result = CefDictionaryValue::Create();
        result->SetBool("okToSign", code >= 0);
        result->SetInt("code", code);
        result->SetString("message", CefString(W(message)));
        args->SetDictionary(1, result);
    });
}

} // namespace signing

// --- The progress listener ---

void PageProgressListener::OnProgress(SignerProgressItem& item)
{
    SendAnswer(frame_, "js_callback_iteration", id_, [&](auto args) {
        auto result = CefDictionaryValue::Create();
        result->SetInt("result", item.code);
        result->SetString("message", CefString(item.message));
        result->SetString("file", CefString(item.fileName));
        args->SetDictionary(1, result);
    });
}

// --- The queue ---

SigningQueue::SigningQueue(Korvan::CEFListener* listener)
    : listener_(listener), folder_(CUtils::GetTempPathKV() + L"SigningData/")
{}

SigningQueue::~SigningQueue()
{
    if (CUtils::IsExistingDirectory(folder_))
        CUtils::RemoveDirectoryKV(folder_, true, true, false);
}

void SigningQueue::SetWorkerPool(CefRefPtr<WorkerPool> pool)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    pool_ = pool;
}

CefRefPtr<SigningResourceHandler> SigningQueue::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                                       const CefString&, CefRefPtr<CefRequest>)
{
    const char* start = listener_ ? listener_->GetStartUrl() : nullptr;
    const std::string frameUrl = frame ? frame->GetURL().ToString() : std::string();
    if (!PageObject::IsSameSite(start ? start : "", frameUrl))
        return nullptr;
    CefRefPtr<WorkerPool> pool;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        pool = pool_;
    }
    return new SigningResourceHandler(this, pool);
}

bool SigningQueue::MakeFolder() { return CUtils::IsExistingDirectory(folder_) || MakePrivateFolder(folder_); }

void SigningQueue::SetParameters(const std::wstring& outputFolder, bool displaySignature,
                                 const std::wstring& stampUpload, const std::string& tsa, const std::string& tsaUser,
                                 const std::string& tsaPassword, const std::string& thumbprint)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (outputFolder.empty() || !CUtils::IsExistingDirectory(outputFolder))
        throw std::runtime_error("Output directory is not a valid existing directory");
    if (CUtils::IsExistingDirectory(folder_))
        CUtils::RemoveDirectoryKV(folder_, true, true, true);
    files_.clear();
    displaySignature_ = displaySignature;
    outputFolder_ = outputFolder;
    tsa_ = tsa;
    tsaUser_ = tsaUser;
    tsaPassword_ = tsaPassword;
    thumbprint_ = thumbprint;
    if (stampUpload.empty()) {
        stampImage_.clear();
        return;
    }
    if (!MakeFolder() || !CUtils::CopyFileToPath(stampUpload, folder_))
        throw std::runtime_error("Failed to save stamp image");
    stampImage_ = folder_ + CUtils::GetFileNameFromPath(stampUpload);
}

bool SigningQueue::Enqueue(const std::wstring& upload)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (upload.empty() || !MakeFolder() || !CUtils::CopyFileToPath(upload, folder_))
        return false;
    files_.push_back(folder_ + CUtils::GetFileNameFromPath(upload));
    return true;
}

std::vector<std::wstring> SigningQueue::Files() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return files_;
}

SigningQueue::Parameters SigningQueue::Current() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return Parameters{outputFolder_, stampImage_, thumbprint_, tsa_, tsaUser_, tsaPassword_, displaySignature_};
}

bool SigningQueue::SignAll(std::wstring& message, ISignerProgressListener& listener)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (files_.empty()) {
        message = L"No files enqueued for signing";
        return false;
    }
    SignerInterface signer;
    if (!signer.IsJavaInstalled()) {
        signing::RunOnUiAndWait(
            [] { CUtils::ShowMessageBox(nullptr, L"Java is not installed", W(kJavaMissingText), 1); });
        message = L"Java is not installed";
        return false;
    }
    KVConfigPdfParameters parameters;
    CertificateManager* manager = CertificateManager::Create();
    parameters.thumbprint = thumbprint_;
    if (parameters.thumbprint.empty())
        signing::RunOnUiAndWait([&] { parameters.thumbprint = manager->SelectCertificate(); });
    // The certificate actually used names the contact, the picked one too.
    if (!parameters.thumbprint.empty())
        parameters.contact = U8(manager->GetCertificateName(parameters.thumbprint));
    delete manager;
    if (parameters.thumbprint.empty()) {
        message = L"No valid certificate available for signign or no certificate selected";
        return false;
    }
    parameters.tsa = tsa_;
    parameters.tsaUser = tsaUser_;
    parameters.tsaPass = tsaPassword_;
    parameters.image = U8(stampImage_);
    parameters.output = U8(outputFolder_);
    parameters.toIncludeSignature = displaySignature_;
    const bool signedAll = signer.Sign(files_, parameters, message, listener);
    files_.clear();
    if (CUtils::IsExistingDirectory(folder_))
        CUtils::RemoveDirectoryKV(folder_, true, true, true);
    return signedAll;
}

// --- The request handler ---

SigningResourceHandler::SigningResourceHandler(CefRefPtr<SigningQueue> queue, CefRefPtr<WorkerPool> pool)
    : queue_(queue), pool_(pool)
{}

SigningResourceHandler::~SigningResourceHandler()
{
    if (!folder_.empty())
        CUtils::RemoveDirectoryKV(folder_, true, true, false);
}

bool SigningResourceHandler::ProcessRequest(CefRefPtr<CefRequest> request, std::function<void()> continueRequest)
{
    status_ = 500;
    message_.clear();
    body_.clear();
    const URI address(request->GetURL().ToString());
    const std::wstring route = address.GetLocalPart();
    std::wstring upload;
    if (request->GetMethod().ToString() == "POST") {
        std::string bytes;
        if (CefRefPtr<CefPostData> post = request->GetPostData()) {
            CefPostData::ElementVector elements;
            post->GetElements(elements);
            for (auto& element : elements)
                bytes += element->Bytes();
        }
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        std::string disposition;
        for (const auto& [name, value] : headers)
            if (CUtils::ToLowerCase(name.ToString()) == "content-disposition")
                disposition = value.ToString();
        if (!bytes.empty() || !disposition.empty()) {
            folder_ = signing::MakeRequestFolder();
            if (folder_.empty()) {
                message_ = L"Failed to create temp directory";
            } else {
                HTTPHeaders parsed;
                parsed.AddHeader("Content-Disposition", disposition);
                const std::wstring name = LastComponent(HTTPConnector::GetDesiredDownloadFile(parsed, std::string()));
                const std::wstring path = folder_ + L"/" + name;
                if (!name.empty() && CUtils::WriteBytesToFile(path, bytes, false))
                    upload = path;
                else
                    message_ = L"Failed to write data to temp";
            }
        }
    }
    if (!message_.empty()) {
        continueRequest();
        return true;
    }
    status_ = 200;
    message_ = L"OK";
    // The Java runs must not hold the IO thread.
    if ((route == L"analyze" || route == L"sign") && pool_) {
        CefRefPtr<SigningResourceHandler> self = this;
        // The pool lets go of the handler before the answer is read, so its
        // request folder goes with the engine's last reference.
        auto work = [self, route, request, upload, continueRequest]() mutable {
            self->Dispatch(route, request, upload);
            self = nullptr;
            continueRequest();
        };
        if (pool_->Post(CefCreateClosureTask(work)))
            return true;
    }
    Dispatch(route, request, upload);
    continueRequest();
    return true;
}

void SigningResourceHandler::Dispatch(const std::wstring& route, CefRefPtr<CefRequest> request,
                                      const std::wstring& upload)
{
    if (route == L"analyze") {
        std::string message;
        const int32_t code = signing::AnalyzeSingleFile(upload, message);
        Json::Value answer(Json::objectValue);
        answer["code"] = code;
        answer["message"] = message;
        answer["okToSign"] = code >= 0;
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        writer["emitUTF8"] = true;
        body_ = Json::writeString(writer, answer) + "\n";
    } else if (route == L"parameters") {
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        auto header = [&](const char* wanted) {
            for (const auto& [name, value] : headers)
                if (CUtils::ToLowerCase(name.ToString()) == CUtils::ToLowerCase(std::string(wanted)))
                    return value.ToString();
            return std::string();
        };
        try {
            queue_->SetParameters(
                URI::UrlDecode(header("KV-Signing-OutputDir")), header("KV-Signing-DisplaySignature") == "1", upload,
                U8(URI::UrlDecode(header("KV-Signing-Tsa"))), U8(URI::UrlDecode(header("KV-Signing-Tsa-Username"))),
                U8(URI::UrlDecode(header("KV-Signing-Tsa-Password"))), header("KV-Signing-Certificate"));
        } catch (const std::runtime_error& e) {
            status_ = 400;
            message_ = W(e.what());
        }
    } else if (route == L"batchfile") {
        if (!queue_->Enqueue(upload)) {
            status_ = 500;
            message_ = L"Failed to enqueue file";
        }
    } else if (route == L"sign") {
        SignerDummyProgressListener discard;
        if (!queue_->SignAll(message_, discard))
            status_ = 400;
        else
            message_ = L"OK";
    }
}

void SigningResourceHandler::GetResponseHeaders(int& status, std::string& statusText, std::string& mimeType,
                                                CefRequest::HeaderMap& headers, int64_t& length)
{
    status = status_;
    statusText = U8(message_);
    headers.emplace("Access-Control-Allow-Origin", "*");
    if (!body_.empty()) {
        mimeType = "application/octet-stream";
        headers.emplace("Content-Length", std::to_string(body_.size()));
    }
    length = static_cast<int64_t>(body_.size());
}

bool SigningResourceHandler::ReadResponse(void* out, int bytesToRead, int& bytesRead)
{
    bytesRead = 0;
    if (body_.empty() || bytesToRead <= 0)
        return false;
    const size_t n = std::min(body_.size(), static_cast<size_t>(bytesToRead));
    std::memcpy(out, body_.data(), n);
    body_.erase(0, n);
    bytesRead = static_cast<int>(n);
    return true;
}
