#include "glasview/BrowserHandler.h"
#include "glasview/CorsProxyResourceHandler.h"

#include "glasview/BrowserApp.h"
#include "glasview/EncryptedStorage.h"
#include "glasview/PageCommands.h"
#include "glasview/PageObject.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/LogScope.h"
#include "Network/Base64.h"
#include "Network/CookiesManager.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <json/json.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

const char* const kSource = "glasview/browser_handler";
const char* const kPlacementKey = "CEFWindowPlacement";
const uint32_t kSizingBits = kvos::win::kStyleThickFrame | kvos::win::kStyleMinimizeBox | kvos::win::kStyleMaximizeBox;

std::string EscapeHtml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

// --- The control interface ---

void BrowserHandler::ControlImpl::Navigate(const std::u16string& url, const std::string& postData,
                                           const std::u16string& contentType)
{
    owner_.Navigate(url, postData, contentType, true);
}

void BrowserHandler::ControlImpl::Notify() { owner_.RunUiAction(1, std::u16string()); }

void BrowserHandler::ControlImpl::Close() { owner_.CloseAllBrowsers(true); }

// --- Life ---

BrowserHandler::BrowserHandler(Korvan::CEFListener& listener) : listener_(listener)
{
    LogScope scope(kSource, __LINE__, "BrowserHandler::BrowserHandler", TFormatPackage("BrowserHandler::Contructor"));
    const char* locale = listener_.GetLocale();
    schemeFactory_ = new SchemeFactory(CUtils::GetModuleDirPath(), locale ? locale : "");
    signingQueue_ = new SigningQueue(&listener_);
    workerPool_ = new WorkerPool(WorkerPool::DefaultThreadCount());
    signingQueue_->SetWorkerPool(workerPool_);
    pageCommands_ = std::make_unique<PageCommands>(*this, listener_);
}

BrowserHandler::~BrowserHandler()
{
    LogScope scope(kSource, __LINE__, "BrowserHandler::~BrowserHandler", TFormatPackage("BrowserHandler::Destructor"));
    StopIconThread();
    corsHosts_.clear();
    // Queued work still runs; then the workers end with the handler.
    if (workerPool_)
        workerPool_->Stop();
    workerPool_ = nullptr;
    signingQueue_ = nullptr;
    schemeFactory_ = nullptr;
    browsers_.clear();
}

void BrowserHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    LogScope scope(kSource, __LINE__, "BrowserHandler::OnAfterCreated",
                   TFormatPackage("BrowserHandler::OnAfterCreated"));
    browsers_.push_back(browser);
    NotifyBrowserWindows();
}

void BrowserHandler::NotifyBrowserWindows()
{
    const std::string key = ExtractCefEncryptionKey();
    for (auto& browser : browsers_)
        listener_.OnBrowserWindow(browser->GetHost()->GetWindowHandle(), key);
}

bool BrowserHandler::DoClose(CefRefPtr<CefBrowser>)
{
    LogScope scope(kSource, __LINE__, "BrowserHandler::DoClose", TFormatPackage("BrowserHandler::DoClose"));
    return listener_.HandleWindowClose();
}

void BrowserHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    SaveWindowPlacement(browser);
    LogScope scope(kSource, __LINE__, "BrowserHandler::OnBeforeClose", TFormatPackage("BrowserHandler::OnBeforeClose"));
    for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
        if ((*it)->IsSame(browser)) {
            browsers_.erase(it);
            break;
        }
    }
    if (!browsers_.empty())
        NotifyBrowserWindows();
    else
        CefQuitMessageLoop();
}

void BrowserHandler::CloseAllBrowsers(bool force)
{
    CKVLogger::Log(false, kSource, __LINE__, "BrowserHandler::CloseAllBrowsers", TFormatPackage("CloseAllBrowsers"));
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<BrowserHandler> self = this;
        CefPostTask(TID_UI, CefCreateClosureTask([self, force] { self->CloseAllBrowsers(force); }));
        return;
    }
    // A copy: closing changes the list.
    std::list<CefRefPtr<CefBrowser>> browsers = browsers_;
    for (auto& browser : browsers)
        browser->GetHost()->CloseBrowser(force);
}

// --- Actions ---

void BrowserHandler::RunUiAction(int action, const std::u16string& text, const std::string& bytes,
                                 const std::u16string& text2)
{
    if (CefCurrentlyOn(TID_UI)) {
        RunUiActionHere(action, text, bytes, text2);
        return;
    }
    CefRefPtr<BrowserHandler> self = this;
    CefPostTask(TID_UI, CefCreateClosureTask(
                            [self, action, text, bytes, text2] { self->RunUiActionHere(action, text, bytes, text2); }));
}

void BrowserHandler::RunUiActionHere(int action, const std::u16string& text, const std::string& bytes,
                                     const std::u16string& text2)
{
    switch (action) {
    case 1: listener_.OnControlNotify(); break;
    case 2: kvos::win::Enable(listener_.GetMainWindow(), false); break;
    case 3: kvos::win::Enable(listener_.GetMainWindow(), true); break;
    case 4: listener_.ShowMessage(text, true); break;
    case 5: listener_.ShowMessage(text, false); break;
    case 6: {
        std::list<CefRefPtr<CefBrowser>> browsers = browsers_;
        for (auto& browser : browsers) {
            kvos::win::SetIcon(browser->GetHost()->GetWindowHandle(), bytes);
            ApplyIcon(browser, bytes);
        }
        break;
    }
    case 7:
    case 8: Navigate(text, bytes, text2, action == 8); break;
    default: break;
    }
}

// --- Navigation and loads ---

void BrowserHandler::Navigate(const std::u16string& url, const std::string& postData, const std::u16string& contentType,
                              bool withLoadingPage)
{
    if (!CefCurrentlyOn(TID_UI)) {
        RunUiAction(withLoadingPage ? 8 : 7, url, postData, contentType);
        return;
    }
    CefRefPtr<CefRequest> request = CefRequest::Create();
    if (!postData.empty()) {
        CefRefPtr<CefPostData> post = CefPostData::Create();
        CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
        element->SetToBytes(postData.size(), postData.data());
        post->AddElement(element);
        CefRequest::HeaderMap headers;
        headers.emplace("Content-Type", CefString(contentType));
        request->Set(CefString(url), "POST", post, headers);
        withLoadingPage = false;
    } else {
        request->SetURL(CefString(url));
        request->SetFlags(0);
        request->SetMethod("GET");
    }
    if (!browsers_.empty()) {
        CefRefPtr<CefBrowser> browser = browsers_.front();
        CefRefPtr<CefFrame> frame = browser->GetMainFrame();
        if (withLoadingPage) {
            LoadString(frame, BrowserApp::LoadingPage(), "text/html");
            pendingRequest_ = request;
        } else
            frame->LoadRequest(request);
        RestoreWindowPlacement(browser);
    } else
        pendingRequest_ = request;
}

void BrowserHandler::LoadString(CefRefPtr<CefFrame> frame, const std::wstring& text, const std::string& mimeType)
{
    const std::string utf8 = CUtils::WstringToStringUTF8(text);
    frame->LoadURL("data:" + mimeType + ";base64," + CefBase64Encode(utf8.data(), utf8.size()).ToString());
}

void BrowserHandler::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, TransitionType)
{
    CefRefPtr<BrowserHandler> self = this;
    CefPostDelayedTask(TID_UI, CefCreateClosureTask([self] {
                           if (!BrowserApp::LoadFlag())
                               self->OnGPUProcessNotStarted();
                       }),
                       10000);
}

void BrowserHandler::OnGPUProcessNotStarted()
{
    CKVLogger::Log(true, kSource, __LINE__, "BrowserHandler::OnGPUProcessNotStarted",
                   TFormatPackage("Detected not started UI thread after timeout. Switching to software renderer"));
    try {
        Config config;
        config().SetProperty(std::string("software_renderer"), std::string("1"));
    } catch (...) {}
    std::list<CefRefPtr<CefBrowser>> browsers = browsers_;
    for (auto& browser : browsers)
        browser->GetHost()->CloseBrowser(true);
}

void BrowserHandler::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int)
{
    BrowserApp::SetLoadFlag();
    LogScope scope(kSource, __LINE__, "BrowserHandler::OnLoadEnd", TFormatPackage("BrowserHandler::OnLoadEnd"));
    // The waiting address is the main frame's: a frame of the page being
    // left may still end after the loading page has started.
    if (pendingRequest_ && frame->IsMain()) {
        CefRefPtr<CefRequest> request = std::move(pendingRequest_);
        pendingRequest_ = nullptr;
        if (frame->GetURL().ToString().rfind("data:", 0) == 0)
            frame->LoadURL(request->GetURL());
        else
            frame->LoadRequest(request);
    }
    if (frame->IsMain()) {
        schemeFactory_->ClearFiles();
        fileId_ = 0;
    }
}

std::wstring BrowserHandler::ErrorPage(const std::wstring& failedUrl, const std::wstring& errorText, int code)
{
    const std::string page = "<html><head><title>Error</title></head><body bgcolor=\"white\"><h2>Failed to load URL " +
                             EscapeHtml(CUtils::WstringToStringUTF8(failedUrl)) + " with error " +
                             EscapeHtml(CUtils::WstringToStringUTF8(errorText)) + " (" + CUtils::FromInt(code) +
                             ").</h2></body></html>";
    return CUtils::StringUTF8ToWstring(page);
}

std::string BrowserHandler::OfflineAddress(const std::wstring& failedUrl, const std::wstring& errorText, int code,
                                           const std::string& software)
{
    URI offline("client://setting/offline");
    offline.SetParameter(L"url", failedUrl);
    offline.SetParameter(L"error", errorText);
    offline.SetParameter(L"error_code", CUtils::StringUTF8ToWstring(CUtils::FromInt(code)));
    offline.SetParameter(L"software", CUtils::StringUTF8ToWstring(software));
    return offline.ToString();
}

void BrowserHandler::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                 const CefString& errorText, const CefString& failedUrl)
{
    BrowserApp::SetLoadFlag();
    if (errorCode == ERR_ABORTED) {
        CKVLogger::Log(false, kSource, __LINE__, "BrowserHandler::OnLoadError", TFormatPackage("OnLoadError"));
        return;
    }
    CKVLogger::Log(
        true, kSource, __LINE__, "BrowserHandler::OnLoadError",
        TFormatPackage("OnLoadError({0}) {1}, url: {2}", errorCode, errorText.ToString(), failedUrl.ToString()));
    const std::string failed = failedUrl.ToString();
    if (failed.rfind("client://", 0) != 0 && frame->IsMain()) {
        const char* software = listener_.GetSoftware();
        frame->LoadURL(
            OfflineAddress(failedUrl.ToWString(), errorText.ToWString(), errorCode, software ? software : ""));
    } else
        LoadString(frame, ErrorPage(failedUrl.ToWString(), errorText.ToWString(), errorCode), "text/html");
}

// --- Title ---

std::u16string BrowserHandler::WindowTitleFor(const std::u16string& pageTitle, bool testVersion)
{
    if (testVersion)
        return pageTitle + u" - Test version";
    std::u16string title = pageTitle;
    size_t at;
    while ((at = title.find(u"://")) != std::u16string::npos) {
        const size_t blank = at == 0 ? std::u16string::npos : title.rfind(u' ', at - 1);
        const size_t start = blank == std::u16string::npos ? 0 : blank;
        const size_t end = title.find(u' ', start + 3);
        title.erase(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    }
    const std::u16string strip = u" |-";
    const size_t last = title.find_last_not_of(strip);
    title = last == std::u16string::npos ? std::u16string() : title.substr(0, last + 1);
    const size_t first = title.find_first_not_of(strip);
    return first == std::u16string::npos ? std::u16string() : title.substr(first);
}

void BrowserHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title)
{
    const std::u16string text = WindowTitleFor(title.ToString16(), listener_.IsTestVersion());
    kvos::win::SetCaption(browser->GetHost()->GetWindowHandle(), CefString(text).ToString());
}

// --- Cookie key ---

std::string BrowserHandler::ExtractCefEncryptionKey()
{
    std::string key;
    const std::string path = CookiesManager::GetCookiesPath() + CUtils::GetPathSeparator() + "LocalPrefs.json";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return key;
    Json::Value root;
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject())
        return key;
    const Json::Value& crypt = root["os_crypt"];
    if (!crypt.isObject() || !crypt["encrypted_key"].isString())
        return key;
    std::string decoded = Base64::Decode(crypt["encrypted_key"].asString());
    if (decoded.size() < 5)
        return key;
    std::string plain;
    if (CUtils::OSDecryptString(decoded.substr(5), plain, std::string()))
        key = plain;
    return key;
}

// --- Placement ---

void BrowserHandler::SaveWindowPlacement(CefRefPtr<CefBrowser>)
{
    if (fixedSize_)
        return;
    kvos::win::Rect rect;
    if (!kvos::win::GetRect(listener_.GetMainWindow(), rect) || rect.right == 0)
        return;
    const std::string text = "X:" + CUtils::FromInt(rect.left) + ";Y:" + CUtils::FromInt(rect.top) +
                             ";R:" + CUtils::FromInt(rect.right) + ";B:" + CUtils::FromInt(rect.bottom) + ";";
    EncryptedStorage storage;
    storage.Set(kPlacementKey, text);
}

bool BrowserHandler::LoadWindowPlacement(int& x, int& y, int& width, int& height)
{
    std::string value;
    EncryptedStorage storage;
    if (storage.Get(kPlacementKey, value) != 0 || value.empty())
        return false;
    int64_t numbers[4] = {0, 0, 0, 0};
    const char* labels[4] = {"X:", "Y:", "R:", "B:"};
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t at = value.find(labels[i], from);
        if (at == std::string::npos)
            continue;
        const size_t semi = value.find(';', at + 2);
        const std::string number = value.substr(at + 2, semi == std::string::npos ? std::string::npos : semi - at - 2);
        numbers[i] = CUtils::ToLongLong(number.c_str(), 10, 0);
        from = semi == std::string::npos ? value.size() : semi;
    }
    x = static_cast<int>(numbers[0]);
    y = static_cast<int>(numbers[1]);
    width = static_cast<int>(numbers[2] - numbers[0]);
    height = static_cast<int>(numbers[3] - numbers[1]);
    return true;
}

void BrowserHandler::SetFixedSize(CefRefPtr<CefBrowser> browser, int width, int height)
{
    if (!fixedSize_)
        SaveWindowPlacement(browser);
    fixedSize_ = true;
    void* window = listener_.GetMainWindow();
    kvos::win::Rect r;
    kvos::win::GetRect(window, r);
    if (width > 0 && height > 0)
        kvos::win::SetPos(window, nullptr, r.left + (r.right - r.left - width) / 2,
                          r.top + (r.bottom - r.top - height) / 2, width, height, 0);
    kvos::win::SetStyle(window, kvos::win::Style(window) & ~kSizingBits);
}

void BrowserHandler::RestoreWindowPlacement(CefRefPtr<CefBrowser> browser)
{
    if (!fixedSize_)
        return;
    fixedSize_ = false;
    int x = 0, y = 0, width = 0, height = 0;
    if (!LoadWindowPlacement(x, y, width, height))
        x = y = width = height = 0;
    SetWindowBounds(browser, x, y, width, height, false);
}

void BrowserHandler::SetWindowBounds(CefRefPtr<CefBrowser>, int x, int y, int width, int height, bool fixed)
{
    void* window = listener_.GetMainWindow();
    if (width > 0 && height > 0)
        kvos::win::SetPos(window, nullptr, x, y, width, height, 0);
    const uint32_t style = kvos::win::Style(window);
    kvos::win::SetStyle(window, fixed ? (style & ~kSizingBits) : (style | kSizingBits));
}

// --- Page commands ---

bool BrowserHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                              CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message)
{
    return pageCommands_->OnProcessMessageReceived(browser, frame, sourceProcess, message);
}

// --- Resource routing ---

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* head) { return text.rfind(head, 0) == 0; }

// The signing front end's request handler as the engine's resource handler.
class SigningRoute : public CefResourceHandler
{
public:
    explicit SigningRoute(CefRefPtr<SigningResourceHandler> signing) : signing_(signing) {}
    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override
    {
        return signing_->ProcessRequest(request, [callback] {
            if (callback)
                callback->Continue();
        });
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& responseLength, CefString&) override
    {
        int status = 0;
        std::string statusText, mimeType;
        CefRequest::HeaderMap headers;
        signing_->GetResponseHeaders(status, statusText, mimeType, headers, responseLength);
        response->SetStatus(status);
        response->SetStatusText(statusText);
        response->SetMimeType(mimeType);
        response->SetHeaderMap(headers);
    }
    bool Read(void* data, int bytesToRead, int& bytesRead, CefRefPtr<CefResourceReadCallback>) override
    {
        return signing_->ReadResponse(data, bytesToRead, bytesRead);
    }
    void Cancel() override { signing_->Cancel(); }

private:
    CefRefPtr<SigningResourceHandler> signing_;
    IMPLEMENT_REFCOUNTING(SigningRoute);
};

} // namespace

bool BrowserHandler::OpenWithSystem(const std::wstring& url, bool mail)
{
    // Nothing but web and mail addresses goes to the system's programs.
    std::wstring lower = url;
    for (auto& c : lower)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    const bool allowed =
        mail ? StartsWith(lower, L"mailto:") : (StartsWith(lower, L"http://") || StartsWith(lower, L"https://"));
    if (!allowed) {
        CKVLogger::Log(true, kSource, __LINE__, "BrowserHandler::OpenWithSystem",
                       TFormatPackage("Address not handed to the system: {0}", CUtils::WstringToStringUTF8(url)));
        return false;
    }
    CUtils::OpenWebPage(url);
    return true;
}

CefRefPtr<CefResourceRequestHandler> BrowserHandler::GetResourceRequestHandler(CefRefPtr<CefBrowser>,
                                                                               CefRefPtr<CefFrame>,
                                                                               CefRefPtr<CefRequest>, bool, bool,
                                                                               const CefString&, bool&)
{
    return this;
}

CefRefPtr<CefResourceHandler> BrowserHandler::GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                                 CefRefPtr<CefFrame> frame,
                                                                 CefRefPtr<CefRequest> request)
{
    const std::wstring url = request->GetURL().ToWString();
    if (StartsWith(url, L"client://")) {
        LogScope scope(kSource, __LINE__, "BrowserHandler::GetResourceHandler client",
                       TFormatPackage("BrowserHandler::GetResourceHandler client"));
        return schemeFactory_->Create(browser, frame, "client", request);
    }
    if (StartsWith(url, L"mailto:")) {
        LogScope scope(kSource, __LINE__, "BrowserHandler::GetResourceHandler mailto",
                       TFormatPackage("BrowserHandler::GetResourceHandler mailto"));
        OpenWithSystem(url, true);
        return new ErrorResourceHandler(ERR_ABORTED);
    }
    if (StartsWith(url, L"https://signing/")) {
        LogScope scope(kSource, __LINE__, "BrowserHandler::GetResourceHandler signing",
                       TFormatPackage("BrowserHandler::GetResourceHandler signing"));
        CefRefPtr<SigningResourceHandler> signing = signingQueue_->Create(browser, frame, "signing", request);
        if (!signing)
            return new ErrorResourceHandler(SigningQueue::kRefusedError);
        return new SigningRoute(signing);
    }
    if (StartsWith(url, L"https://filedata/")) {
        LogScope scope(kSource, __LINE__, "BrowserHandler::GetResourceHandler data",
                       TFormatPackage("BrowserHandler::GetResourceHandler data"));
        // Files the page was given are for frames of its own site only. A
        // frame navigating to the address is judged by its parent.
        CefRefPtr<CefFrame> judge = frame;
        if (judge && judge->GetURL().ToWString() == url)
            judge = judge->GetParent();
        if (judge) {
            const char* start = listener_.GetStartUrl();
            const std::string frameUrl = judge->GetURL().ToString();
            if (!PageObject::IsSameSite(start ? start : "", frameUrl)) {
                CKVLogger::Log(true, kSource, __LINE__, "BrowserHandler::GetResourceHandler data",
                               TFormatPackage("File data refused to a frame of another site: {0}", frameUrl));
                return new ErrorResourceHandler(ERR_BLOCKED_BY_CLIENT);
            }
        }
        return schemeFactory_->Create(browser, frame, "filedata", request);
    }
    if (frame && frame->IsMain() && listener_.IsClientDownloadEnabled() &&
        url.find(L"/download/") != std::wstring::npos) {
        LogScope scope(kSource, __LINE__, "BrowserHandler::GetResourceHandler IsClientDownload",
                       TFormatPackage("BrowserHandler::GetResourceHandler IsClientDownload"));
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        std::u16string contentType;
        for (const auto& [name, value] : headers)
            if (name.ToString() == "Content-Type") {
                contentType = value.ToString16();
                break;
            }
        const std::string method = request->GetMethod().ToString();
        std::string body;
        if (method == "POST") {
            if (CefRefPtr<CefPostData> post = request->GetPostData()) {
                CefPostData::ElementVector elements;
                post->GetElements(elements);
                for (auto& element : elements)
                    if (element->GetType() == PDE_TYPE_BYTES)
                        body += element->Bytes();
            } else
                CKVLogger::Log(false, kSource, __LINE__, "BrowserHandler::GetResourceHandler IsClientDownload",
                               TFormatPackage("WARNING Could not process post data - is NULL - POST has NO data"));
        }
        DownloadURL(request->GetURL().ToString16(), request->GetMethod().ToString16(), contentType, body);
        return new ErrorResourceHandler(ERR_ABORTED);
    }
    // Registered hosts are reached through the proxy, which answers with the
    // access-control headers the page needs.
    const size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos)
        return nullptr;
    std::wstring host = url.substr(scheme + 3);
    host = host.substr(0, host.find_first_of(L"/?#"));
    const cef_resource_type_t type = request->GetResourceType();
    const bool proxied = type == RT_IMAGE || type == RT_SUB_RESOURCE || type == RT_XHR;
    if (proxied && request->GetHeaderByName("X-Korvel-Access-Token").empty() &&
        pageCommands_->IsCorsHost(CefString(host).ToString16()))
        return new CorsProxyResourceHandler(this, frame);
    return nullptr;
}

bool BrowserHandler::OnResourceResponse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                        CefRefPtr<CefResponse> response)
{
    CefResponse::HeaderMap headers;
    response->GetHeaderMap(headers);
    std::string cookies;
    for (const auto& [name, value] : headers) {
        if (name.ToString() != "Set-Cookie")
            continue;
        if (!cookies.empty())
            cookies += '\n';
        cookies += value.ToString();
    }
    if (!cookies.empty())
        listener_.OnResponseCookies(request->GetURL().ToString16(), cookies.c_str());
    return false;
}

bool BrowserHandler::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                                   const CefString&, int targetDisposition, bool)
{
    if (!frame || !frame->IsMain())
        return true;
    const std::wstring url = targetUrl.ToWString();
    if (url.find(L".pdf") != std::wstring::npos || targetDisposition == WOD_NEW_FOREGROUND_TAB) {
        OpenWithSystem(url, false);
        return true;
    }
    return false;
}

void BrowserHandler::DownloadURL(const std::u16string& url, const std::u16string& method,
                                 const std::u16string& contentType, const std::string& body)
{
    CKVLogger::Log(false, kSource, __LINE__, "BrowserHandler::DownloadURL",
                   TFormatPackage("Sending download URL: {0}", CefString(url).ToString()));
    RunUiAction(2, std::u16string());
    Korvan::CEFDownloadResult result;
    listener_.RequestDownload(result, url, method, contentType, body);
    RunUiAction(3, std::u16string());
    if (result.status != 202)
        RunUiAction(1, std::u16string());
    const std::u16string text = result.Text();
    if (result.status / 100 == 2) {
        if (!listener_.IsClientDownloadEnabled())
            RunUiAction(5, text);
    } else {
        const std::wstring error = LocalizationManager::GetW(LocalizedStringCode::STR_ERROR);
        std::u16string message(error.begin(), error.end());
        message += u": ";
        const std::string status = std::to_string(result.status);
        message.append(status.begin(), status.end());
        message += u"\n";
        message += text;
        RunUiAction(4, message);
    }
}

// --- Downloads ---

namespace {

bool IsPluginDownload(const std::string& url) { return url.find("?plugin=") != std::string::npos; }

} // namespace

std::string BrowserHandler::PlainFileName(const std::string& suggested)
{
    const size_t cut = suggested.find_last_of("/\\");
    std::string name = cut == std::string::npos ? suggested : suggested.substr(cut + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name = "download";
    return name;
}

void BrowserHandler::OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                                      const CefString& suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback)
{
    LogScope scope(kSource, __LINE__, "OnBeforeDownload", TFormatPackage("OnBeforeDownload"));
    const std::string url = item->GetURL().ToString();
    const bool main = !browsers_.empty() && browsers_.front()->IsSame(browser);
    if (!IsPluginDownload(url) && listener_.IsClientDownloadEnabled() && main) {
        if (url.find("/download/") == std::string::npos)
            DownloadURL(item->GetURL().ToString16(), u"GET", std::u16string(), std::string());
        return;
    }
    if (listener_.IsInteractiveDownload()) {
        callback->Continue(suggestedName, true);
        return;
    }
    listener_.OnDownloadProgress(0, static_cast<int32_t>(item->GetTotalBytes()));
    const char* folder = listener_.GetDownloadFolder();
    const std::string path = std::string(folder ? folder : "") + PlainFileName(suggestedName.ToString());
    callback->Continue(path, !main);
}

void BrowserHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                                       CefRefPtr<CefDownloadItemCallback> callback)
{
    LogScope scope(kSource, __LINE__, "OnDownloadUpdated", TFormatPackage("OnDownloadUpdated"));
    if (!item || !item->IsValid()) {
        CKVLogger::Log(false, kSource, __LINE__, "OnDownloadUpdated",
                       TFormatPackage("OnDownloadUpdated - download item is not valid"));
        return;
    }
    const std::string url = item->GetURL().ToString();
    const bool main = !browsers_.empty() && browsers_.front()->IsSame(browser);
    if (!IsPluginDownload(url) && listener_.IsClientDownloadEnabled() && main) {
        if (item->IsInProgress())
            callback->Cancel();
        return;
    }
    if (listener_.IsInteractiveDownload())
        return;
    // Counts cut to 32 bits, as the host program takes them.
    listener_.OnDownloadProgress(static_cast<int32_t>(item->GetReceivedBytes()),
                                 static_cast<int32_t>(item->GetTotalBytes()));
    if (!item->IsComplete())
        return;
    const std::u16string path = item->GetFullPath().ToString16();
    if (IsPluginDownload(url)) {
        listener_.InstallPluginDownload(path);
        return;
    }
    if (main) {
        // Readable and writable by every user, as the host program expects.
        ::chmod(item->GetFullPath().ToString().c_str(), 0666);
        Korvan::CEFDownloadResult result;
        listener_.OnFileDownloaded(result, path);
        const std::u16string text = result.Text();
        if (result.status == 200)
            RunUiAction(5, text.empty() ? u"OK" : text);
        else
            RunUiAction(4, text);
    }
    RunUiAction(1, std::u16string());
}

bool BrowserHandler::OnFileDialog(CefRefPtr<CefBrowser>, int mode, const CefString&, const CefString& defaultFilePath,
                                  const std::vector<CefString>&, int, CefRefPtr<CefFileDialogCallback> callback)
{
    if (!listener_.IsInteractiveDownload() || mode != FILE_DIALOG_SAVE)
        return false;
    const std::wstring chosen = CUtils::ShowSaveFileDialog(defaultFilePath.ToWString());
    if (chosen.empty())
        callback->Cancel();
    else
        callback->Continue(0, {CefString(chosen)});
    return true;
}

// --- Navigation rules and page dialogs ---

bool BrowserHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool, bool)
{
    const std::u16string url = request->GetURL().ToString16();
    const bool main = frame && frame->IsMain();
    if (main && url.find(u".xml") != std::u16string::npos) {
        DownloadURL(url, request->GetMethod().ToString16(), std::u16string(), std::string());
        return true;
    }
    if (main && url.find(u".pdf") != std::u16string::npos) {
        OpenWithSystem(CefString(url).ToWString(), false);
        return true;
    }
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    CefRefPtr<CefRequestContext> context = host ? host->GetRequestContext() : nullptr;
    if (context) {
        std::u16string proxy;
        proxy.reserve(1024);
        const bool fixed = listener_.GetProxyForUrl(url, proxy);
        CefRefPtr<CefDictionaryValue> setting = CefDictionaryValue::Create();
        if (fixed) {
            setting->SetString("mode", "fixed_servers");
            setting->SetString("server", CefString(proxy));
        } else
            setting->SetString("mode", "direct");
        CefRefPtr<CefValue> value = CefValue::Create();
        value->SetDictionary(setting);
        CefString error;
        context->SetPreference("proxy", value, error);
    }
    return false;
}

bool BrowserHandler::OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, cef_jsdialog_type_t type,
                                const CefString& messageText, const CefString&, CefRefPtr<CefJSDialogCallback> callback,
                                bool&)
{
    if (type == JSDIALOGTYPE_ALERT) {
        listener_.ShowAlert(messageText.ToString16());
        CUtils::BringApplicationToForeground(listener_.GetMainWindow());
        return true;
    }
    if (type == JSDIALOGTYPE_CONFIRM) {
        const bool answer = listener_.ShowConfirm(messageText.ToString16());
        callback->Continue(answer, CefString());
        CUtils::BringApplicationToForeground(listener_.GetMainWindow());
        return true;
    }
    return false;
}

// --- Keys, context menu, developer tools ---

namespace {

enum
{
    kShowDevTools = 26500,
    kCloseDevTools = 26501,
    kInspectElement = 26502
};

} // namespace

bool BrowserHandler::OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, void*, bool*)
{
    if (event.type == KEYEVENT_RAWKEYDOWN && event.windows_key_code == 0x74) {
        if (browser)
            browser->Reload();
        return true;
    }
    return false;
}

void BrowserHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model)
{
    if (listener_.GetRemoteDebuggingPort() == 0) {
        model->Clear();
        return;
    }
    if (!(params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)))
        return;
    if (model->GetCount() > 0)
        model->AddSeparator();
    model->AddItem(kShowDevTools, "&Show DevTools");
    model->AddItem(kCloseDevTools, "Close DevTools");
    model->AddSeparator();
    model->AddItem(kInspectElement, "Inspect Element");
}

bool BrowserHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                          CefRefPtr<CefContextMenuParams> params, int commandId, int)
{
    if (listener_.GetRemoteDebuggingPort() == 0)
        return true;
    if (commandId == kShowDevTools)
        ShowDevTools(browser, CefPoint());
    else if (commandId == kCloseDevTools) {
        if (CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr)
            host->CloseDevTools();
    } else if (commandId == kInspectElement)
        ShowDevTools(browser, CefPoint{params->GetXCoord(), params->GetYCoord()});
    return true;
}

void BrowserHandler::ShowDevTools(CefRefPtr<CefBrowser> browser, const CefPoint& inspect)
{
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    if (!host)
        return;
    CefWindowInfo info;
    CefBrowserSettings settings;
    host->ShowDevTools(info, nullptr, settings, inspect);
}

// --- Authentication ---

bool BrowserHandler::GetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString&, bool isProxy,
                                        const CefString& host, int port, const CefString& realm, const CefString&,
                                        CefRefPtr<CefAuthCallback> callback)
{
    const std::u16string server = host.ToString16() + CefString(":" + std::to_string(port)).ToString16();
    std::u16string user, password;
    const bool answered = listener_.GetAuthCredentials(server, isProxy, realm.ToString16(), user, password);
    if (answered)
        callback->Continue(CefString(user), CefString(password));
    else if (CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr)
        host->CloseBrowser(true);
    CUtils::BringApplicationToForeground(listener_.GetMainWindow());
    return answered;
}
