// korvel-browser: the stand-in browser host program. It is started by the
// add-on with its command line, runs the browser library in every process
// and talks back to the add-on over its "/cef" route.
#include "CommandLine.h"

#include "browser/Testing.h"
#include "glasview/BrowserControl.h"
#include "glasview/BrowserHandler.h"
#include "glasview/CEFBridge.h"
#include "host/ConsoleSocket.h"

#include "Foundation/Config.h"
#include "Network/CookiesManager.h"
#include "Network/HTTPConnector.h"
#include "Network/MultipartBody.h"
#include "Network/Proxy.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <json/json.h>
#include <mutex>
#include <thread>

namespace {

void Say(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string Utf8(const std::u16string& text) { return CefString(text).ToString(); }

std::string Short(const std::string& url) { return url.size() > 80 ? url.substr(0, 77) + "..." : url; }

// One request to the add-on's "/cef" route: the answer's status, 0 when
// no answer came.
int CallAddon(const std::string& base, const std::string& token, const std::string& command, const MultipartBody* body,
              int timeoutMs, MultipartBody* answer, std::string* text,
              std::function<void(HTTPConnector*)> track = nullptr)
{
    try {
        HTTPConnector connector(URI(base + "/cef"), nullptr);
        connector.SetNoProxy();
        connector.SetRequestTimeoutMs(timeoutMs);
        connector.SetRequestMethod(std::string(body ? "POST" : "GET"));
        connector.AddHeader("X-Korvel-CEF-Command", command);
        connector.AddHeader("X-Korvel-Access-Token", token);
        if (body)
            connector.AddMultipartData(*body);
        if (track)
            track(&connector);
        const int status = connector.GetResponseCode();
        if (answer)
            connector.GetMultipartBody(*answer);
        if (text)
            *text = connector.GetReceivedBody();
        if (track)
            track(nullptr);
        return status;
    } catch (...) {
        if (track)
            track(nullptr);
        return 0;
    }
}

bool Succeeded(int status) { return status >= 200 && status < 300; }

// Watches the host process of the command line's "pid" item: a pidfd turns
// readable when it ends (zombie or not); without pidfds the pid is polled.
class HostWatch
{
public:
    HostWatch(pid_t pid, std::function<void()> ended) : pid_(pid), ended_(std::move(ended))
    {
        fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        // A pid that is not there at the start has ended already.
        never_ = fd_ < 0 && errno == ESRCH;
        thread_ = std::thread([this] { Run(); });
    }
    ~HostWatch()
    {
        running_ = false;
        thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }

private:
    bool HostLives() const
    {
        if (fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            return poll(&p, 1, 0) == 0;
        }
        if (kill(pid_, 0) != 0 && errno == ESRCH)
            return false;
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t nameEnd = text.rfind(')');
        // The state follows the name in parentheses: an ended process waiting to be reaped is gone too.
        if (nameEnd == std::string::npos || nameEnd + 2 >= text.size())
            return true;
        return text[nameEnd + 2] != 'Z' && text[nameEnd + 2] != 'X';
    }
    void Run()
    {
        while (running_) {
            if (never_ || !HostLives()) {
                ended_();
                return;
            }
            if (fd_ >= 0) {
                pollfd p{fd_, POLLIN, 0};
                poll(&p, 1, 200);
            } else
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    const pid_t pid_;
    std::function<void()> ended_;
    int fd_ = -1;
    bool never_ = false;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

class HostListener : public Korvan::CEFListener
{
public:
    explicit HostListener(const BrowserCommandLine& line) : line_(line)
    {
        const std::string tool = line.Item("tool");
        const std::string server = line.Item("serverurl");
        if (tool.find("://") != std::string::npos)
            startUrl_ = tool;
        else
            startUrl_ = server + "/" + line.Item("language").substr(0, 2) + "/" + tool;
        addon_ = "http://" + line.Item("server") + ":" + line.Item("port");
        language_ = line.Item("language").empty() ? "en" : line.Item("language");
        cachePath_ = CookiesManager::GetCookiesPath();
        downloads_ = CUtils::WstringToStringUTF8(Config::GetUserDataDir()) + "Downloads/";
    }

    // The client download: fetched here into the download folder.
    void RequestDownload(Korvan::CEFDownloadResult& r, const std::u16string& url, const std::u16string& method,
                         const std::u16string& contentType, const std::string& body) override
    {
        // The browser disables the window for the download (posted to its UI thread).
        bool disabled = false;
        for (int i = 0; i < 200 && !(disabled = !kvos::win::IsEnabled(mainWindow_.load())); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Say(std::string("download window ") + (disabled ? "disabled" : "enabled"));
        std::string answer;
        try {
            HTTPConnector connector(URI(Utf8(url)), nullptr);
            connector.SetNoProxy();
            connector.SetRequestTimeoutMs(60000);
            connector.SetRequestMethod(Utf8(method));
            if (!contentType.empty())
                connector.AddHeader("Content-Type", Utf8(contentType));
            if (!body.empty())
                connector.AddData(body.data(), body.size());
            r.status = connector.GetResponseCode();
            const std::string bytes = connector.GetReceivedBody();
            const std::string name = BrowserHandler::PlainFileName(CUtils::WstringToStringUTF8(
                HTTPConnector::GetDesiredDownloadFile(connector.GetReceivedHeaders(), bytes.substr(0, 64))));
            if (r.status / 100 == 2) {
                answer = downloads_ + name;
                CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(answer), true);
                if (!CUtils::WriteBytesToFile(CUtils::StringUTF8ToWstring(answer), bytes, false))
                    r.status = 500;
            } else
                answer = bytes.substr(0, 200);
        } catch (const std::exception& e) {
            r.status = 502;
            answer = e.what();
        }
        const std::u16string text = CefString(answer).ToString16();
        const size_t n = std::min<size_t>(text.size(), 511);
        std::copy_n(text.begin(), n, r.text);
        r.text[n] = 0;
        Say("download " + std::to_string(r.status) + " " + answer);
    }
    // A plain GET (window icons); the status, or 0 when nothing answered.
    int32_t Request(const std::u16string& url, std::string& output, int32_t timeout) override
    {
        try {
            HTTPConnector connector(URI(Utf8(url)), nullptr);
            connector.SetRequestTimeoutMs(timeout);
            connector.SetRequestMethod(std::string("GET"));
            const int status = connector.GetResponseCode();
            output = connector.GetReceivedBody();
            return status;
        } catch (...) {
            output.clear();
            return 0;
        }
    }
    void InstallPluginDownload(const std::u16string& path) override { Say("install plugin " + Utf8(path)); }
    void OnFileDownloaded(Korvan::CEFDownloadResult& r, const std::u16string& path) override
    {
        Say("downloaded " + Utf8(path));
        r.status = 200;
        r.text[0] = 0;
    }
    void OnDownloadProgress(int32_t received, int32_t total) override
    {
        Say("progress " + std::to_string(received) + " " + std::to_string(total));
    }
    void OnBridgeState(int32_t state) override
    {
        Say("state " + std::to_string(state));
        if (state == 2) {
            // The control is gone with the handler.
            std::lock_guard<std::mutex> lock(controlLock_);
            closed_ = true;
            controlChanged_.notify_all();
        }
    }
    const char* GetStartUrl() override { return startUrl_.c_str(); }
    const char* GetDownloadFolder() override { return downloads_.c_str(); }
    const char* GetCachePath() override { return cachePath_.c_str(); }
    void ReservedOperation1() override {}
    void OnResponseCookies(const std::u16string&, const char*) override {}
    std::u16string GetWindowTitle() override
    {
        const std::string caption = line_.Item("caption");
        return CefString(caption.empty() ? std::string("Korvel Tools") : caption).ToString16();
    }
    const char* GetLocale() override { return language_.c_str(); }
    void ReservedOperation2() override {}
    void* GetMainWindow() override { return mainWindow_.load(); }
    void OnBrowserWindow(void* window, const std::string& key) override
    {
        void* expected = nullptr;
        mainWindow_.compare_exchange_strong(expected, window);
        char hex[32];
        std::snprintf(hex, sizeof hex, "%p", window);
        Say(std::string("window ") + hex);
        MultipartBody body;
        body.AddPart(L"window_handle", std::to_wstring(reinterpret_cast<uintptr_t>(window)));
        body.AddPart(L"storage_password", key);
        Send("IPC_HANDLES", body);
    }
    bool IsTestVersion() override { return line_.testMode; }
    bool IsClientDownloadEnabled() override { return line_.clientDownload; }
    void ReservedOperation3() override {}
    bool OnFaviconUrls(CefRefPtr<CefBrowser>, const std::vector<std::u16string>&) override { return line_.favicon; }
    bool HandleWindowClose() override
    {
        if (line_.Item("close") == "hide" && !exiting_) {
            kvos::win::Show(mainWindow_.load(), kvos::win::kHide);
            Say("hidden");
            return true;
        }
        return false;
    }
    void SetBrowserControl(BrowserControl* control) override
    {
        {
            std::lock_guard<std::mutex> lock(controlLock_);
            control_ = control;
        }
        listening_ = true;
        listener_ = std::thread([this] { Listen(); });
    }
    bool IsInteractiveDownload() override { return false; }
    const char* GetAddonServer() override { return addon_.c_str(); }
    const char* GetAccessToken() override { return token().c_str(); }
    const char* GetSoftware() override { return software().c_str(); }
    // The add-on answers from its credential store, asking the user when it
    // has none; it may take as long as the user does.
    bool GetAuthCredentials(const std::u16string& server, bool isProxy, const std::u16string& realm,
                            std::u16string& user, std::u16string& password) override
    {
        MultipartBody body;
        body.AddPart(L"resource", CefString(server).ToWString());
        body.AddPart(L"proxy", std::wstring(isProxy ? L"1" : L"0"));
        body.AddPart(L"realm", CefString(realm).ToWString());
        MultipartBody answer;
        if (!Succeeded(CallAddon(addon_, token(), "IPC_AUTHENTICATE", &body, 0, &answer, nullptr)) ||
            !answer.HasPart(L"username"))
            return false;
        user = CefString(answer.GetPart(L"username")).ToString16();
        password = CefString(answer.GetPart(L"password")).ToString16();
        return true;
    }
    // The add-on's proxy setting (the configuration's "proxy" list): its
    // first proxy for the address's scheme. System settings and automatic
    // detection are not resolved here; those loads go direct.
    bool GetProxyForUrl(const std::u16string& url, std::u16string& proxy) override
    {
        std::wstring text;
        try {
            Config config;
            if (config.operator->() != nullptr)
                text = config->GetProperty(std::string("proxy"));
        } catch (const std::exception&) {
            return false;
        }
        text = CUtils::ToLowerCase(CUtils::Trim(text, std::wstring(L" \r\n\t")));
        if (text.empty() || text == L"system" || text == L"auto" || text == L"autodetect" || text == L"direct" ||
            text == L"none")
            return false;
        std::vector<ProxySetting> list;
        ProxyUtils::ReadProxyConfig(text, list);
        const std::string address = Utf8(url);
        const std::string scheme = CUtils::ToLowerCase(address.substr(0, address.find(':')));
        for (const ProxySetting& entry : list) {
            if (!entry.protocol.empty() && entry.protocol != scheme)
                continue;
            if (entry.IsDirect())
                return false;
            proxy = CefString((entry.isSocks ? "socks5://" : "") + entry.address).ToString16();
            return true;
        }
        return false;
    }
    void OnControlNotify() override { Say("notify"); }
    void ShowAddon() override {}
    void ShowMessage(const std::u16string& text, bool isError) override
    {
        Say(std::string(isError ? "error: " : "message: ") + Utf8(text));
    }
    void ShowAlert(const std::u16string& text) override { Say("alert: " + Utf8(text)); }
    bool ShowConfirm(const std::u16string& text) override
    {
        Say("confirm: " + Utf8(text));
        return false;
    }
    // The configuration file of the command line (else the user's
    // config.ini); every Config reads the file anew.
    bool ReloadConfig() override
    {
        try {
            Config config;
            config();
            Say("config reloaded");
            return true;
        } catch (const std::exception&) {
            Say("config not reloaded");
            return false;
        }
    }
    bool GetConfig(Json::Value& out) override
    {
        try {
            Config config;
            out = Json::Value(Json::objectValue);
            return config().ExportToJson(out);
        } catch (const std::exception&) {
            return false;
        }
    }
    // True when every given setting reads back as given afterwards.
    bool SetConfig(const Json::Value& in) override
    {
        if (!in.isObject())
            return false;
        try {
            bool proxy = false, lang = false, plugins = false;
            {
                Config config;
                config().SetFromJson(in, proxy, lang, plugins);
            }
            Config check;
            Json::Value now(Json::objectValue);
            check().ExportToJson(now);
            for (const std::string& name : in.getMemberNames())
                if (!now.isMember(name) || (now[name].isString() && now[name].asString() != in[name].asString()))
                    return false;
            Say("config stored");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    int32_t GetRemoteDebuggingPort() override
    {
        return static_cast<int32_t>(CUtils::ToLongLong(line_.Item("remote_debugging_port").c_str(), 10, 0));
    }

    // The host process has ended: the windows close as at "exit". A window
    // still being made when the first close went misses it, so the close is
    // asked again; a program that still runs after that ends here.
    void HostEnded()
    {
        Say("host ended");
        exiting_ = true;
        for (int attempt = 0; attempt < 2; ++attempt) {
            {
                std::lock_guard<std::mutex> lock(controlLock_);
                if (closed_)
                    return;
                if (control_)
                    control_->Close();
            }
            std::unique_lock<std::mutex> lock(controlLock_);
            if (controlChanged_.wait_for(lock, std::chrono::milliseconds(1500), [this] { return closed_; }))
                return;
        }
        Say("korvel-browser: the windows did not close after the host ended");
        std::_Exit(3);
    }

    // After state 2: tell the add-on, stop listening.
    void Finish()
    {
        listening_ = false;
        {
            std::lock_guard<std::mutex> lock(pollLock_);
            if (poll_)
                poll_->Terminate();
        }
        if (listener_.joinable())
            listener_.join();
        Send("IPC_CEF_FINISHED", MultipartBody(), false);
    }

private:
    const std::string& token() const { return line_.items.at("token"); }
    const std::string& software() const
    {
        static const std::string fallback = "standalone";
        auto it = line_.items.find("software");
        return it == line_.items.end() ? fallback : it->second;
    }

    // The route answers most reports by the server's completion (500): the
    // report has arrived all the same. Only no answer or a refused token
    // means the add-on did not get it.
    void Send(const std::string& command, const MultipartBody& body, bool withBody = true)
    {
        const int status = CallAddon(addon_, token(), command, withBody ? &body : nullptr, 10000, nullptr, nullptr);
        if (status == 0 || status == 403)
            Say(command + " not delivered");
    }

    std::string AddressOf(const std::string& tool) const
    {
        if (tool.find("://") != std::string::npos)
            return tool;
        return line_.Item("serverurl") + "/" + language_.substr(0, 2) + "/" + tool;
    }

    void Listen()
    {
        while (listening_) {
            MultipartBody answer;
            std::string text;
            const bool ok = Succeeded(
                CallAddon(addon_, token(), "IPC_LISTEN", nullptr, 20000, &answer, &text, [this](HTTPConnector* c) {
                    std::lock_guard<std::mutex> lock(pollLock_);
                    poll_ = c;
                }));
            if (!listening_)
                break;
            if (!ok) {
                for (int i = 0; i < 10 && listening_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            const std::wstring event = answer.GetPart(L"event");
            if (event == L"open tool") {
                const std::string tool = CUtils::WstringToStringUTF8(answer.GetPart(L"tool"));
                Say("open " + tool);
                std::lock_guard<std::mutex> lock(controlLock_);
                if (!closed_)
                    control_->Navigate(CefString(AddressOf(tool)).ToString16(), std::string(), std::u16string());
            } else if (event == L"exit") {
                Say("exit");
                exiting_ = true;
                std::lock_guard<std::mutex> lock(controlLock_);
                if (!closed_)
                    control_->Close();
            } else if (event == L"config") {
                ReloadConfig();
            }
        }
    }

    BrowserCommandLine line_;
    std::string startUrl_, addon_, language_, cachePath_, downloads_;
    std::atomic<void*> mainWindow_{nullptr};
    std::atomic<bool> listening_{false};
    std::atomic<bool> exiting_{false};
    std::mutex controlLock_;
    std::condition_variable controlChanged_;
    BrowserControl* control_ = nullptr;
    bool closed_ = false;
    std::thread listener_;
    std::mutex pollLock_;
    HTTPConnector* poll_ = nullptr;
};

// A sub-process needs no settings of its own.
class SubProcessListener : public HostListener
{
public:
    SubProcessListener() : HostListener(Minimal()) {}
    static BrowserCommandLine Minimal()
    {
        BrowserCommandLine line;
        line.items["server"] = "localhost";
        line.items["port"] = "1";
        line.items["token"] = "-";
        return line;
    }
};

int GetPassword(const std::string& output)
{
    cefstand::PrepareProfile(CookiesManager::GetCookiesPath());
    const std::string key = BrowserHandler::ExtractCefEncryptionKey();
    if (key.empty()) {
        Say("korvel-browser: the cookie key cannot be read");
        return 1;
    }
    if (!CUtils::WriteBytesToFile(CUtils::StringUTF8ToWstring(output), key, false)) {
        Say("korvel-browser: cannot write " + output);
        return 1;
    }
    return 0;
}

} // namespace

void Usage()
{
    Say("usage: korvel-browser serverurl=[...] tool=[...] ... server=[host] port=[n] token=[...] ... pid=[host pid] "
        "... [testmode] [clientdownload] [keeprunning] [favicon]");
    Say("       korvel-browser --get-password --output=<file>");
    Say("The add-on starts this program with its command line; it is not meant to be started by hand.");
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool subProcess = false, getPassword = false;
    std::string output;
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            Usage();
            return 2;
        }
        if (a.rfind("--type=", 0) == 0)
            subProcess = true;
        else if (a == "--get-password")
            getPassword = true;
        else if (a.rfind("--output=", 0) == 0)
            output = CUtils::RemoveQuotes(a.substr(9), '"');
    }
    try {
        if (getPassword) {
            if (output.empty()) {
                Say("korvel-browser: --get-password needs --output=<file>");
                return 2;
            }
            return GetPassword(output);
        }
        CefMainArgs mainArgs(argc, argv);
        if (subProcess) {
            SubProcessListener listener;
            return Korvan::CEFBridge::StartGlasview(listener, mainArgs);
        }
        BrowserCommandLine line;
        std::string error;
        if (!BrowserCommandLine::Parse(args, line, error)) {
            Say("korvel-browser: malformed command line: " + error);
            Usage();
            return 2;
        }
        // Any local user may read a process's command line: the token is kept
        // from here on only in the parsed copy.
        line.BlankInArguments("token", argc, argv);
        // What korvel-host's console shows for "browser"; the add-on's server
        // listens on the IPv4 loopback that "localhost" names here.
        const std::string server = line.Item("server") == "localhost" ? "127.0.0.1" : line.Item("server");
        kvhost::consolesocket::SendLine(
            "address http://" + server + ":" + line.Item("port") + "/ token " + line.Item("token"), 2000);
        const std::string config = line.Item("config");
        Config_Default::Initialize(config.empty() || !CUtils::FileExists(CUtils::StringUTF8ToWstring(config))
                                       ? std::wstring()
                                       : CUtils::StringUTF8ToWstring(config));
        cefstand::SetPageObserver([](const cefstand::PageEvent& e) {
            if (e.kind == "start")
                Say("load start " + Short(e.url));
            else if (e.kind == "end")
                Say("load end " + std::to_string(e.code) + " " + Short(e.url));
            else if (e.kind == "error")
                Say("load error " + std::to_string(e.code) + " " + Short(e.url));
            else if (e.kind == "title")
                Say("title " + e.text);
            else if (e.kind == "report")
                Say("report " + e.text);
            else if (e.kind == "download")
                Say("download item " + e.text);
        });
        HostListener listener(line);
        std::unique_ptr<HostWatch> watch;
        if (const long long host = CUtils::ToLongLong(line.Item("pid").c_str(), 10, 0); host > 0)
            watch = std::make_unique<HostWatch>(static_cast<pid_t>(host), [&listener] { listener.HostEnded(); });
        const int code = Korvan::CEFBridge::StartGlasview(listener, mainArgs);
        watch.reset();
        listener.Finish();
        cefstand::SetPageObserver(nullptr);
        return code;
    } catch (const std::exception& e) {
        Say(std::string("korvel-browser: ") + e.what());
        return 1;
    }
}
