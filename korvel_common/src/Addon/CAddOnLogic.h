#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/MTUtils.h"
#include "Network/MHTTPRequestHandler.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

class AddonBase;
class HTTPRequest;

// What the browser host program is started with; becomes its command line.
// Text fields hold at most one byte (character) less than their capacity;
// longer values are cut.
struct KORVEL_API BridgeStartInfo
{
    static constexpr size_t kLongText = 257;
    static constexpr size_t kShortText = 34;
    static constexpr size_t kLanguage = 6;

    BridgeStartInfo();

    std::string server;
    int port = 0;
    int processId = 0;
    std::string token;
    std::wstring caption;
    std::wstring config;
    void* window = nullptr;
    bool testMode = false;
    bool clientDownload = false;
    bool keepRunning = true;
    bool hideOnClose = false;
    bool favicon = false;
    std::string language;
    std::string serverUrl;
    std::string tool;
    std::string software;
    std::string brand;
    std::string plugin;
    std::string version;
    std::string key;
    std::string platform;
    int remoteDebuggingPort = 0;

    // Stores the value cut to the field's capacity.
    static void SetText(std::string& field, const std::string& value, size_t capacity);
    static void SetText(std::wstring& field, const std::wstring& value, size_t capacity);

    std::wstring Serialize() const;
    // The address of the connectivity test.
    std::string GetIdentificationQuery() const;
};

// The add-on's side of the browser host program: starts it with the local
// server's address and a fresh token, waits for its window, and queues the
// commands it polls for on the "cef" route.
class KORVEL_API CAddOnLogic : public MHTTPRequestHandler
{
public:
    static constexpr const char* kCommandHeader = "X-Korvel-CEF-Command";
    static constexpr int kWindowBudgetMs = 300000;
    static constexpr int kListenBudgetMs = 10000;

    CAddOnLogic(AddonBase& addon, void* hostWindow, const char* software, const char* brand, const char* serverAddress,
                bool hideOnClose);
    ~CAddOnLogic() override;

    void HandleRequest(HTTPRequest& request) override;

    int RunCEFCommand(const std::string& route);
    int RunCEFBridgeAppProcess(const std::string& route);
    void CheckTestModeKeys();
    std::string GetServerUrl();
    std::string GetTestServerUrl();
    void CloseCefWindow();
    void TerminateCEFProcess();
    int QueueBrowserCommand(const std::wstring& event, const std::string& tool);
    void CEFWindowHandleObtained(void* window);
    void ObtainStoragePassword();

    bool IsRunning();
    // Running, and in hide-on-close mode the window not visible.
    bool IsAddonRunning();
    void* GetWindowHandle();
    const std::string& GetBrand() const { return brand_; }
    const std::string& GetSoftware() const { return software_; }
    bool IsTestMode() const { return testMode_; }
    size_t QueuedCommands();
    // Ends the polls at the add-on's stop.
    void Stop();

    // Budgets in milliseconds (tests shorten them).
    void SetWindowBudgetMs(int ms) { windowBudgetMs_ = ms; }
    void SetListenBudgetMs(int ms) { listenBudgetMs_ = ms; }
    void SetCloseBudgetMs(int ms) { closeBudgetMs_ = ms; }
    void SetPasswordAttempts(int attempts) { passwordAttempts_ = attempts; }

    // The web service's addresses (the partner editions' ones by brand).
    static constexpr const char* kDefaultPortal = "https://tools.korvel.app";
    // The environment variable that replaces the default portal address.
    static constexpr const char* kPortalVariable = "KORVEL_PORTAL_URL";
    static constexpr const char* kPelluraPortal = "https://pellura.korvel.app";
    static constexpr const char* kDrovikViewer = "https://drovik.korvel.app/ifc-viewer";
    static constexpr const char* kLocalTestServer = "http://localhost/korvel-nette/";

private:
    using Command = std::vector<std::pair<std::wstring, std::string>>;

    void Listen(HTTPRequest& request);
    void Authenticate(HTTPRequest& request);
    void Queue(Command command);

    AddonBase& addon_;
    std::string serverOverride_;
    void* windowHandle_ = nullptr;
    void* process_ = nullptr;
    void* hostWindow_;
    bool testMode_ = false;
    std::string software_;
    std::string brand_;
    bool hideOnClose_;
    MTUtils::Mutex mutex_;
    MTUtils::CondVar condition_;
    std::deque<Command> queue_;
    std::vector<void*> finished_; // programs that reported their end
    bool stopping_ = false;
    int windowBudgetMs_ = kWindowBudgetMs;
    int listenBudgetMs_ = kListenBudgetMs;
    int closeBudgetMs_ = 3000;
    int passwordAttempts_ = 50;
};
