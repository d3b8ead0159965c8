#include "Addon/CAddOnLogic.h"
#include "Addon/PartnerBrands.h"

#include "Addon/AddonBase.h"
#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/LogScope.h"
#include "Foundation/LogSite.h"
#include "Foundation/Version.h"
#include "Network/CookiesManager.h"
#include "Network/FormWriter.h"
#include "Network/HTTPConnector.h"
#include "Network/HTTPRequest.h"
#include "Network/MultipartBody.h"
#include "Network/SocketFactory.h"
#include "Utils/CUtils.h"

#include "os/KeyState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

constexpr const char* kSite = "CAddOnLogic.cpp";
constexpr LogSite kLog(kSite);

std::wstring W(const std::string& utf8) { return CUtils::StringUTF8ToWstring(utf8); }
std::string N(const std::wstring& wide) { return CUtils::WstringToStringUTF8(wide); }

// A multipart body with its parts in the order given.
std::string OrderedMultipart(const std::vector<std::pair<std::wstring, std::string>>& parts, std::string& contentType)
{
    FormWriter form(FormWriter::Form::Multipart);
    for (const auto& [name, data] : parts)
        form.Add(name, data);
    return form.Finish(contentType);
}

} // namespace

// ---------------------------------------------------------------------------
// BridgeStartInfo

BridgeStartInfo::BridgeStartInfo()
    : caption(L"Korvel Tools"), serverUrl(CAddOnLogic::kDefaultPortal), software("standalone"), platform("win")
{
    KVVersion own = Version::GetVersion();
    own.assembly_date[0] = 0;
    plugin = own.ToString();
}

void BridgeStartInfo::SetText(std::string& field, const std::string& value, size_t capacity)
{
    field = value.size() < capacity ? value : value.substr(0, capacity - 1);
}

void BridgeStartInfo::SetText(std::wstring& field, const std::wstring& value, size_t capacity)
{
    field = value.size() < capacity ? value : value.substr(0, capacity - 1);
}

std::wstring BridgeStartInfo::Serialize() const
{
    char window[16];
    std::snprintf(window, sizeof window, "%x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this->window) & 0xffffffffu));
    std::wstring line = L"serverurl=[" + W(serverUrl) + L"] tool=[" + W(tool) + L"] software=[" + W(software) +
                        L"] brand=[" + W(brand) + L"] plugin=[" + W(plugin) + L"] version=[" + W(version) + L"] key=[" +
                        W(key) + L"] platform=[" + W(platform) + L"] caption=[" + caption + L"] server=[" + W(server) +
                        L"] config=[" + config + L"] port=[" + std::to_wstring(port) + L"] token=[" + W(token) +
                        L"] language=[" + W(language) + L"] pid=[" + std::to_wstring(processId) + L"] close=[" +
                        (hideOnClose ? L"hide" : L"close") + L"] window=[" + W(window) + L"] remote_debugging_port=[" +
                        std::to_wstring(remoteDebuggingPort) + L"]";
    if (testMode)
        line += L" testmode";
    if (clientDownload)
        line += L" clientdownload";
    if (keepRunning)
        line += L" keeprunning";
    if (favicon)
        line += L" favicon";
    return line;
}

std::string BridgeStartInfo::GetIdentificationQuery() const
{
    std::string address =
        tool.find("://") != std::string::npos ? tool : serverUrl + "/" + language.substr(0, 2) + "/" + tool;
    address +=
        "?software=" + software + "&plugin=" + plugin + "&version=" + version + "&key=" + key + "&platform=" + platform;
    if (!brand.empty())
        address += "&brand=" + brand;
    return address;
}

// ---------------------------------------------------------------------------
// The bridge

CAddOnLogic::CAddOnLogic(AddonBase& addon, void* hostWindow, const char* software, const char* brand,
                         const char* serverAddress, bool hideOnClose)
    : addon_(addon), serverOverride_(serverAddress ? serverAddress : ""), hostWindow_(hostWindow),
      software_(software ? software : ""), brand_(CUtils::ToLowerCase(std::string(brand ? brand : ""))),
      hideOnClose_(hideOnClose)
{
    addon_.RegisterRequestHandler(*this, L"cef", 0);
}

CAddOnLogic::~CAddOnLogic()
{
    addon_.UnregisterRequestHandler(this, L"cef");
    {
        MTUtils::LockedSection lock(mutex_);
        stopping_ = true;
        condition_.Broadcast();
        TerminateCEFProcess();
        for (void* process : finished_)
            CUtils::CloseProcess(process);
        finished_.clear();
    }
    addon_.AddonFinished();
}

void CAddOnLogic::Stop()
{
    MTUtils::LockedSection lock(mutex_);
    stopping_ = true;
    condition_.Broadcast();
}

bool CAddOnLogic::IsRunning()
{
    MTUtils::LockedSection lock(mutex_);
    return CUtils::IsProcessRunning(process_);
}

bool CAddOnLogic::IsAddonRunning()
{
    MTUtils::LockedSection lock(mutex_);
    bool running = CUtils::IsProcessRunning(process_);
    if (running && hideOnClose_)
        running = !CUtils::IsApplicationHidden(windowHandle_);
    return running;
}

void* CAddOnLogic::GetWindowHandle()
{
    MTUtils::LockedSection lock(mutex_);
    return windowHandle_;
}

size_t CAddOnLogic::QueuedCommands()
{
    MTUtils::LockedSection lock(mutex_);
    return queue_.size();
}

void CAddOnLogic::CheckTestModeKeys()
{
    testMode_ = (kvos::keys::GetAsyncKeyState(kvos::keys::kShift) & 0x8000) &&
                (kvos::keys::GetAsyncKeyState(kvos::keys::kControl) & 0x8000);
    if (testMode_)
        CUtils::ShowMessageBox(nullptr, L"Going to use test server", L"Going to use test server", 0);
    addon_.SetTestMode(testMode_);
}

std::string CAddOnLogic::GetTestServerUrl()
{
    if (!testMode_)
        return std::string();
    std::string configured;
    try {
        Config config;
        configured = N(config().GetProperty("testServer"));
    } catch (const std::exception&) {}
    return configured.empty() ? std::string(kLocalTestServer) : configured;
}

std::string CAddOnLogic::GetServerUrl()
{
    const std::string test = GetTestServerUrl();
    if (!test.empty())
        return test;
    if (!serverOverride_.empty())
        return serverOverride_;
    // A setting, so that tests and staging hosts never reach the live portal.
    if (const char* portal = std::getenv(kPortalVariable); portal && *portal)
        return portal;
    return kDefaultPortal;
}

int CAddOnLogic::RunCEFCommand(const std::string& route)
{
    {
        MTUtils::LockedSection lock(mutex_);
        if (CUtils::IsProcessRunning(process_)) {
            QueueBrowserCommand(L"open tool", route);
            CUtils::BringApplicationToForeground(windowHandle_);
            return 0;
        }
    }
    addon_.CheckPrerequisites();
    CheckTestModeKeys();
    kLog.Info(__LINE__, __func__, TFormatPackage("Addon::ExecuteAddonCommand Finished"));
    return RunCEFBridgeAppProcess(route);
}

int CAddOnLogic::RunCEFBridgeAppProcess(const std::string& route)
{
    kLog.Info(__LINE__, __func__, TFormatPackage("Date: {0}", addon_.GetAddonAssembmlyDate()));
    kLog.Info(__LINE__, __func__, TFormatPackage("VERSION: {0}", N(addon_.GetAddOnVersion())));
    kLog.Info(__LINE__, __func__, TFormatPackage("CAD VERSION: {0}", N(addon_.GetApplicationVersion())));
    LogScope scope(kSite, __LINE__, __func__, TFormatPackage("CAddOnLogic::RunCEFBridgeAppProcess"));
    const std::vector<int> ports = addon_.GetPorts();
    if (ports.empty())
        throw KVException("Addon server is not running");
    // Read before the bridge's mutex: the machine hash may take a while.
    const std::string key = N(addon_.GetUIDHash());
    const std::wstring name = addon_.GetAddonName();
    const std::wstring hostVersion = addon_.GetApplicationVersion();

    MTUtils::LockedSection lock(mutex_);
    for (auto it = finished_.begin(); it != finished_.end();) {
        if (CUtils::IsProcessRunning(*it)) {
            ++it;
            continue;
        }
        CUtils::CloseProcess(*it);
        it = finished_.erase(it);
    }
    BridgeStartInfo info;
    info.server = "localhost";
    info.port = ports.front();
    info.processId = CUtils::GetCurrentProcessID();
    BridgeStartInfo::SetText(info.token, addon_.GenerateCEFAccessToken(), BridgeStartInfo::kLongText);
    info.favicon = !brand_.empty();

    std::string serverUrl = GetTestServerUrl();
    if (serverUrl.empty()) {
        serverUrl = GetServerUrl();
        if (brand_ == Korvan::kPelluraBrand)
            serverUrl = kPelluraPortal;
        else if (brand_ == Korvan::kDrovikBrand)
            serverUrl = kDrovikViewer;
    }
    BridgeStartInfo::SetText(info.serverUrl, serverUrl, BridgeStartInfo::kLongText);

    bool clientDownload = true, testConnectivity = false;
    std::string language;
    try {
        Config config;
        ConfigImpl& c = config();
        info.remoteDebuggingPort = std::atoi(N(c.GetProperty("remote_debugging_port")).c_str());
        BridgeStartInfo::SetText(info.config, c.GetConfigFile(), BridgeStartInfo::kLongText);
        language = N(c.GetProperty("lang"));
        clientDownload = c.GetBoolProperty("clientdownload", true);
        testConnectivity = c.GetBoolProperty("testconnectivity", false);
    } catch (const std::exception&) {
        // no configuration: the defaults
    }
    if (info.remoteDebuggingPort < 0)
        info.remoteDebuggingPort = 0;
    if (language.empty())
        language = LocalizationManager::GetLang(nullptr).full_code;
    BridgeStartInfo::SetText(info.tool, route, BridgeStartInfo::kLongText);
    BridgeStartInfo::SetText(info.software, software_, BridgeStartInfo::kShortText);
    BridgeStartInfo::SetText(info.brand, brand_, BridgeStartInfo::kShortText);
    BridgeStartInfo::SetText(info.plugin, N(addon_.GetAddOnVersion()), BridgeStartInfo::kShortText);
    BridgeStartInfo::SetText(info.version, N(hostVersion), BridgeStartInfo::kShortText);
    BridgeStartInfo::SetText(info.key, key, BridgeStartInfo::kShortText);
    BridgeStartInfo::SetText(info.platform, N(CUtils::GetKVPlatform()), BridgeStartInfo::kShortText);
    if (!name.empty())
        BridgeStartInfo::SetText(info.caption, name, BridgeStartInfo::kLongText);
    BridgeStartInfo::SetText(info.language, language, BridgeStartInfo::kLanguage);
    info.window = hostWindow_;
    info.testMode = testMode_;
    info.hideOnClose = hideOnClose_;
    kLog.Info(__LINE__, __func__, TFormatPackage("CAddOnLogic::RunCEFBridgeAppProcess 2"));

    info.clientDownload = clientDownload;
    if (clientDownload && testConnectivity) {
        kLog.Info(__LINE__, __func__, TFormatPackage("CAddOnLogic::RunCEFBridgeAppProcess testconnectivity"));
        try {
            addon_.TestNetworkConnectivity(info.GetIdentificationQuery());
        } catch (const KVException& e) {
            addon_.ShowWarning(LocalizationManager::GetW(LocalizedStringCode::STR_CHECK_INTERNET) +
                               L"(Test connectivity failed: " + e.FormatMsg() + L")\n");
            return 12;
        }
    }
    info.keepRunning = false;

    const std::wstring program = L"\"" + Config::GetCEFBinaryPath() + L"\"";
    const std::wstring arguments = L"--js-flags=\"--max_old_space_size=8192\" " + info.Serialize();
    void* process = nullptr;
    const int rc = CUtils::CreateProcessKV(program, arguments, process, false);
    if (rc != 0) {
        const std::wstring access = LocalizationManager::GetW(LocalizedStringCode::STR_FILE_ACCESS_ERROR);
        const std::wstring instructions =
            LocalizationManager::GetW(LocalizedStringCode::STR_FILE_ACCESS_ERROR_INSTRUCTIONS);
        std::wstring message;
        if (!access.empty() && !instructions.empty()) {
            const char* text = std::strerror(rc);
            message = access + L" " + program + L"\n\nSystem Error code [" + std::to_wstring(rc) + L"]: " +
                      (text && *text ? W(text) : std::wstring(L"Unknown error")) + L"\n\n" + instructions + L"\n\n";
        } else {
            message = L"Error writing to file. Please check permissions or contact IT support.";
        }
        addon_.ShowWarning(message);
        return 12;
    }
    process_ = process;
    windowHandle_ = nullptr;

    int budget = windowBudgetMs_;
    while (!windowHandle_ && CUtils::IsProcessRunning(process_)) {
        {
            // The browser's own requests (its credentials among them) may
            // need the main thread while it waits here.
            MTUtils::UnlockedSection unlocked(mutex_);
            if (addon_.IsCurrentThreadMain())
                while (AddonBase::HandleMessageQueue(&addon_)) {}
            CUtils::SleepMs(100);
        }
        budget -= 100;
        if (budget <= 0)
            break;
    }
    if (!CUtils::IsProcessRunning(process_)) {
        kLog.Error(
            __LINE__, __func__,
            TFormatPackage("CAddOnLogic::RunCEFBridgeAppProcess !CUtils::IsProcessRunning(iCEFBridgeProcessHandle) "
                           "return 12 - TerminateCEFProcess"));
        TerminateCEFProcess();
        return 12;
    }
    if (!windowHandle_) {
        kLog.Error(__LINE__, __func__,
                   TFormatPackage("CAddOnLogic::RunCEFBridgeAppProcess iCEFBridgeWindowHandle == NULL return 12 - "
                                  "TerminateCEFProcess"));
        TerminateCEFProcess();
        return 12;
    }
    kLog.Info(__LINE__, __func__, TFormatPackage("CAddOnLogic::RunCEFBridgeAppProcess return 0"));
    return 0;
}

void CAddOnLogic::TerminateCEFProcess()
{
    MTUtils::LockedSection lock(mutex_);
    if (process_) {
        CUtils::CloseProcess(process_);
        process_ = nullptr;
    }
    windowHandle_ = nullptr;
}

void CAddOnLogic::CloseCefWindow()
{
    {
        MTUtils::LockedSection lock(mutex_);
        if (!CUtils::IsProcessRunning(process_))
            return;
        Queue({{L"event", "exit"}, {L"code", "0"}});
    }
    for (int waited = 0; waited < closeBudgetMs_; waited += 100) {
        {
            MTUtils::LockedSection lock(mutex_);
            if (!CUtils::IsProcessRunning(process_))
                return;
        }
        CUtils::SleepMs(100);
    }
    TerminateCEFProcess();
}

void CAddOnLogic::Queue(Command command)
{
    MTUtils::LockedSection lock(mutex_);
    queue_.push_back(std::move(command));
    condition_.Broadcast();
}

int CAddOnLogic::QueueBrowserCommand(const std::wstring& event, const std::string& tool)
{
    Queue({{L"tool", tool}, {L"event", N(event)}});
    return 0;
}

void CAddOnLogic::CEFWindowHandleObtained(void* window)
{
    kLog.Info(__LINE__, __func__,
              TFormatPackage("CAddOnLogic::CEFWindowHandleObtained called: aHandle: {0} \n",
                             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window))));
    MTUtils::LockedSection lock(mutex_);
    windowHandle_ = window;
}

// ---------------------------------------------------------------------------
// The "cef" route

void CAddOnLogic::HandleRequest(HTTPRequest& request)
{
    const std::string command = request.GetHeaders().GetHeader(kCommandHeader);
    if (command == "IPC_LISTEN") {
        Listen(request);
    } else if (command == "IPC_CEF_FINISHED") {
        {
            MTUtils::LockedSection lock(mutex_);
            windowHandle_ = nullptr;
            if (process_) {
                // The program ends by itself; its record is freed once it has.
                finished_.push_back(process_);
                process_ = nullptr;
            }
        }
        // The hand-over may show a box on the main thread, which may wait for this lock.
        addon_.AddonFinished();
    } else if (command == "IPC_HANDLES") {
        MultipartBody body;
        if (!request.GetMultipartBody(body))
            return;
        const int64_t handle = CUtils::ToLongLong(body.GetPartData(L"window_handle").c_str(), 10, 0);
        CEFWindowHandleObtained(reinterpret_cast<void*>(static_cast<intptr_t>(handle)));
        if (body.HasPart(L"storage_password"))
            HTTPConnector::GetGlobalCookiesManager().SetOSEncryptionPassword(body.GetPartData(L"storage_password"));
    } else if (command == "IPC_UPDATE") {
    } else if (command == "IPC_COOKIES") {
        const std::vector<std::string> lines = CUtils::Split(request.GetBody(), '\n', true, false);
        for (size_t i = 1; i < lines.size(); ++i)
            HTTPConnector::GetGlobalCookiesManager().SetCookie(lines[0], lines[i]);
    } else if (command == "IPC_AUTHENTICATE") {
        Authenticate(request);
    } else {
        request.Respond(404, "");
    }
}

void CAddOnLogic::Listen(HTTPRequest& request)
{
    Command command;
    bool have = false;
    {
        MTUtils::LockedSection lock(mutex_);
        int budget = listenBudgetMs_;
        while (queue_.empty() && !stopping_) {
            if (!request.CheckValid(false) || request.IsClientGone() || budget <= 0)
                break;
            condition_.Wait(mutex_, budget < 500 ? budget : 500);
            budget -= 500;
        }
        if (!queue_.empty() && request.CheckValid(false)) {
            command = std::move(queue_.front());
            queue_.pop_front();
            have = true;
        }
    }
    // Answered without the mutex: a slow client holds up no one else.
    if (have) {
        std::string contentType;
        const std::string body = OrderedMultipart(command, contentType);
        request.RespondHttp(body, 200, contentType, "");
    } else if (request.CheckValid(false)) {
        request.RespondHttp("KeepAlive", 200, "text/html; charset=utf-8", "");
    }
}

void CAddOnLogic::Authenticate(HTTPRequest& request)
{
    MultipartBody body;
    if (!request.GetMultipartBody(body)) {
        request.Respond(400, "Expecting multipart body");
        return;
    }
    const std::wstring resource = body.GetPart(L"resource");
    const bool proxy = body.GetPart(L"proxy") == L"1";
    const std::wstring realm = body.GetPart(L"realm");
    if (resource.empty()) {
        request.Respond(400, "Missing resource value");
        return;
    }
    auto* factory = dynamic_cast<DefaultSocketFactory*>(&SocketFactory::GetDefault());
    if (!factory) {
        request.Respond(500, "Custom socket factory");
        return;
    }
    std::wstring user, password;
    if (factory->GetCredentialCache().GetCredentialsW(&addon_, resource, proxy, realm, user, password)) {
        std::string contentType;
        const std::string answer = OrderedMultipart({{L"username", N(user)}, {L"password", N(password)}}, contentType);
        ProxyCredentialCache::Wipe(password);
        request.RespondHttp(answer, 200, contentType, "");
    } else {
        request.Respond(204, "");
    }
}

// ---------------------------------------------------------------------------
// The storage password

void CAddOnLogic::ObtainStoragePassword()
{
    // A folder of its own that only this user may enter: the key never lies
    // where another account could read it.
    std::string folder = N(CUtils::GetTempPathKV()) + "cefkey-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::cerr << "Failed to start the process for obtaining the CEF password." << std::endl;
        return;
    }
    const std::string path = folder + "/password_file.bin";
    const std::wstring program = L"\"" + Config::GetCEFBinaryPath() + L"\"";
    const std::wstring arguments = L"--get-password --output=\"" + W(path) + L"\"";
    void* process = nullptr;
    if (CUtils::CreateProcessKV(program, arguments, process, true) != 0) {
        std::cerr << "Failed to start the process for obtaining the CEF password." << std::endl;
        rmdir(folder.c_str());
        return;
    }
    bool found = false;
    for (int attempt = 0; attempt < passwordAttempts_ && !found; ++attempt) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            CUtils::SleepMs(100);
            continue;
        }
        found = true;
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        file.seekg(0, std::ios::beg);
        std::string key(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        file.read(key.data(), static_cast<std::streamsize>(key.size()));
        const bool complete = file.gcount() == static_cast<std::streamsize>(key.size());
        file.close();
        // Never left behind, whether it was read whole or not.
        if (std::remove(path.c_str()) != 0)
            std::cerr << "Warning: Failed to delete the binary password file: " << path << std::endl;
        if (!complete)
            std::cerr << "Failed to read the full binary password file." << std::endl;
        else
            HTTPConnector::GetGlobalCookiesManager().SetOSEncryptionPassword(key);
        ProxyCredentialCache::Wipe(key);
    }
    if (!found)
        std::cerr << "Failed to obtain the CEF storage password: File did not become available after maximum "
                     "attempts."
                  << std::endl;
    rmdir(folder.c_str());
    CUtils::CloseProcess(process);
}
