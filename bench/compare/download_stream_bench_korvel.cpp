// Our side of bench/compare/download_stream_compare.sh: the engine stand-in
// saves one attachment answer as a download; prints the milliseconds it
// took, the bytes saved and the process's peak resident memory in KiB.
// usage: download_stream_bench_korvel URL TARGET
#include "browser/CefApp.h"
#include "browser/CefBrowser.h"
#include "browser/CefDownload.h"
#include "browser/CefTask.h"
#include "browser/Testing.h"

#include "EngineHarness.h"
#include "Foundation/Config.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

class Client : public CefClient, public CefDownloadHandler
{
public:
    explicit Client(std::string target) : target_(std::move(target)) {}
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString&,
                          CefRefPtr<CefBeforeDownloadCallback> callback) override
    {
        callback->Continue(target_, false);
    }
    void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                           CefRefPtr<CefDownloadItemCallback>) override
    {
        if (item->IsInProgress())
            return;
        complete = item->IsComplete();
        CefQuitMessageLoop();
    }
    bool complete = false;

private:
    std::string target_;
    IMPLEMENT_REFCOUNTING(Client);
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL TARGET\n", argv[0]);
        return 2;
    }
    Config_Default::Initialize(std::wstring());
    cefstand::SetProcessCommandLine({"korvel-browser"});
    CefRefPtr<Client> client = new Client(argv[2]);
    CefRefPtr<CefApp> app = new engineharness::OneBrowserApp(client, argv[1]);
    CefMainArgs args;
    if (CefExecuteProcess(args, app, nullptr) != -1 || !CefInitialize(args, CefSettings(), app, nullptr))
        return 1;
    const auto start = std::chrono::steady_clock::now();
    CefRunMessageLoop();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    CefShutdown();
    struct stat st
    {};
    const long long bytes = ::stat(argv[2], &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld %lld %ld\n", static_cast<long long>(ms), client->complete ? bytes : -1, usage.ru_maxrss);
    return client->complete ? 0 : 1;
}
