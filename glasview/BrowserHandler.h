#pragma once

#include "glasview/BrowserControl.h"
#include "glasview/CEFListener.h"
#include "glasview/GlasviewExport.h"
#include "glasview/SchemeFactory.h"
#include "glasview/SigningQueue.h"
#include "glasview/WorkerPool.h"

#include "Foundation/MTUtils.h"

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PageCommands;

// The engine client of the browser process: the open browsers, their windows
// and page loads, and the browser control interface of the host program.
class GLASVIEW_API BrowserHandler : public CefClient,
                                    public CefLifeSpanHandler,
                                    public CefLoadHandler,
                                    public CefDisplayHandler,
                                    public CefRequestHandler,
                                    public CefResourceRequestHandler,
                                    public CefDownloadHandler,
                                    public CefDialogHandler,
                                    public CefJSDialogHandler,
                                    public CefKeyboardHandler,
                                    public CefContextMenuHandler
{
public:
    explicit BrowserHandler(Korvan::CEFListener& listener);
    ~BrowserHandler() override;

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefDialogHandler> GetDialogHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }

    // F5 reloads; every other key reaches the page.
    bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, void* osEvent,
                       bool* isKeyboardShortcut) override;
    // The developer-tools entries, only with a remote debugging port.
    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
    bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefContextMenuParams> params, int commandId, int eventFlags) override;
    void ShowDevTools(CefRefPtr<CefBrowser> browser, const CefPoint& inspect);

    // Navigation rules: ".xml" in the main frame is downloaded, ".pdf" opened
    // by the system; every other navigation gets the listener's proxy.
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                        bool userGesture, bool isRedirect) override;
    // The host program answers a challenge; a refusal closes the browser.
    bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString& originUrl, bool isProxy,
                            const CefString& host, int port, const CefString& realm, const CefString& scheme,
                            CefRefPtr<CefAuthCallback> callback) override;
    // alert and confirm through the host program; prompt is the engine's.
    bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& originUrl, cef_jsdialog_type_t type,
                    const CefString& messageText, const CefString& defaultPromptText,
                    CefRefPtr<CefJSDialogCallback> callback, bool& suppressMessage) override;

    // Downloads: by the host program, silently into its folder, or with the save dialog.
    void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                          const CefString& suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                           CefRefPtr<CefDownloadItemCallback> callback) override;
    bool OnFileDialog(CefRefPtr<CefBrowser> browser, int mode, const CefString& title, const CefString& defaultFilePath,
                      const std::vector<CefString>& acceptFilters, int selectedAcceptFilter,
                      CefRefPtr<CefFileDialogCallback> callback) override;
    // A suggested name as a plain file name (no folders, never "." or "..").
    static std::string PlainFileName(const std::string& suggested);

    // Resource routing (IO thread): the library's schemes, mail links,
    // signing, file data, client downloads, the CORS proxy.
    CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser> browser,
                                                                   CefRefPtr<CefFrame> frame,
                                                                   CefRefPtr<CefRequest> request, bool isNavigation,
                                                                   bool isDownload, const CefString& requestInitiator,
                                                                   bool& disableDefaultHandling) override;
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefRequest> request) override;
    bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                            CefRefPtr<CefResponse> response) override;
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                       const CefString& targetFrameName, int targetDisposition, bool userGesture) override;
    // The host program fetches the file; the main window is disabled meanwhile.
    void DownloadURL(const std::u16string& url, const std::u16string& method, const std::u16string& contentType,
                     const std::string& body);
    // The system opens an address: http and https, and mailto for mail links.
    static bool OpenWithSystem(const std::wstring& url, bool mail);

    // Life span.
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
    void CloseAllBrowsers(bool force);

    // Loads and display.
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, TransitionType transition) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;

    // The page's commands (UI thread).
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  cef_process_id_t sourceProcess, CefRefPtr<CefProcessMessage> message) override;
    // The page commands and their CORS host registry.
    PageCommands& GetPageCommands() { return *pageCommands_; }
    void OnGPUProcessNotStarted();

    void Navigate(const std::u16string& url, const std::string& postData, const std::u16string& contentType,
                  bool withLoadingPage);
    static void LoadString(CefRefPtr<CefFrame> frame, const std::wstring& text, const std::string& mimeType);
    // Runs at once on the UI thread; from any other thread it is posted there
    // with copies of its arguments, in posting order, and not waited for.
    void RunUiAction(int action, const std::u16string& text, const std::string& bytes = std::string(),
                     const std::u16string& text2 = std::u16string());
    void NotifyBrowserWindows();

    // Window placement, fixed size and title.
    void SaveWindowPlacement(CefRefPtr<CefBrowser> browser);
    static bool LoadWindowPlacement(int& x, int& y, int& width, int& height);
    void SetFixedSize(CefRefPtr<CefBrowser> browser, int width, int height);
    void RestoreWindowPlacement(CefRefPtr<CefBrowser> browser);
    void SetWindowBounds(CefRefPtr<CefBrowser> browser, int x, int y, int width, int height, bool fixed);
    // The window title for a page title (addresses removed unless a test version).
    static std::u16string WindowTitleFor(const std::u16string& pageTitle, bool testVersion);

    // The raw key of the engine's cookie store; empty when it cannot be read.
    static std::string ExtractCefEncryptionKey();
    // The inline page shown for a failed sub-frame or a failed built-in address.
    static std::wstring ErrorPage(const std::wstring& failedUrl, const std::wstring& errorText, int code);
    // The offline page's address for a failed main-frame load.
    static std::string OfflineAddress(const std::wstring& failedUrl, const std::wstring& errorText, int code,
                                      const std::string& software);

    BrowserControl* Control() { return &control_; }
    CefRefPtr<SchemeFactory> GetSchemeFactory() { return schemeFactory_; }
    CefRefPtr<WorkerPool> GetWorkerPool() { return workerPool_; }
    CefRefPtr<SigningQueue> GetSigningQueue() { return signingQueue_; }
    int32_t NextFileId() { return ++fileId_; }
    int32_t CurrentFileId() const { return fileId_; }
    bool IsFixedSize() const { return fixedSize_; }
    const std::list<CefRefPtr<CefBrowser>>& Browsers() const { return browsers_; }

    // Leave confirmation and the window icon.
    bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& messageText, bool isReload,
                              CefRefPtr<CefJSDialogCallback> callback) override;
    void OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& iconUrls) override;
    // Sets the small and big icons of the browser's window from an icon file;
    // false (nothing changed) for a file that is not an accepted icon file.
    bool ApplyIcon(CefRefPtr<CefBrowser> browser, const std::string& iconFile);
    // The image of an icon file's entry chosen for a size; empty when none.
    static std::string ChooseIconImage(const std::string& iconFile, int width, int height);
    static bool IsAcceptedIconFile(const std::string& iconFile);

private:
    struct IconGuard;
    static void IconThreadMain(void* self);
    void IconThreadBody();
    void StopIconThread();

    class ControlImpl final : public BrowserControl
    {
    public:
        explicit ControlImpl(BrowserHandler& owner) : owner_(owner) {}
        void Navigate(const std::u16string& url, const std::string& postData,
                      const std::u16string& contentType) override;
        void Notify() override;
        void Close() override;

    private:
        BrowserHandler& owner_;
    };

    void RunUiActionHere(int action, const std::u16string& text, const std::string& bytes, const std::u16string& text2);

    std::list<CefRefPtr<CefBrowser>> browsers_;
    Korvan::CEFListener& listener_;
    CefRefPtr<SchemeFactory> schemeFactory_;
    CefRefPtr<SigningQueue> signingQueue_;
    CefRefPtr<WorkerPool> workerPool_;
    MTUtils::Mutex lock_;
    std::map<std::string, bool> corsHosts_;
    bool fixedSize_ = false;
    CefRefPtr<CefRequest> pendingRequest_;
    std::atomic<int32_t> fileId_{0};
    ControlImpl control_{*this};
    std::unique_ptr<PageCommands> pageCommands_;
    // Favicon state, under lock_.
    MTUtils::CondVar iconWake_;
    std::vector<std::u16string> iconAddresses_;
    std::map<std::u16string, std::string> iconCache_;
    uint32_t iconGeneration_ = 0;
    bool iconRunning_ = true;
    std::unique_ptr<MTUtils::Thread> iconThread_;
    std::shared_ptr<IconGuard> iconGuard_;
    IMPLEMENT_REFCOUNTING(BrowserHandler);
};
