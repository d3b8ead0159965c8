#pragma once

// What the browser's pieces share: a frame's load and its answer, the page
// markup it reads, downloads, and the script objects every page gets.

#include "browser/CefBrowser.h"
#include "browser/CefResource.h"
#include "browser/CefV8.h"
#include "browser/Internal.h"

#include <memory>
#include <string>
#include <vector>

class HTTPConnector;
class WebAuthenticator;

namespace cefstand::detail {

struct Fetched
{
    int status = 0;
    int error = 0;
    std::string errorText;
    std::string body;
    CefRefPtr<CefResponse> response;
    // Set when a resource handler sends the request elsewhere.
    std::string redirect;
    // Where the answer came from after redirects; empty: the address asked for.
    std::string url;
    // An attachment's answer whose body is still unread: its download reads
    // it as it arrives.
    std::shared_ptr<HTTPConnector> pendingBody;
};

// --- Loads (Fetch.cpp) ---

const char* ErrorText(int code);
Fetched Failure(int code);
// "data:[<type>][;base64],<data>"
Fetched DecodeDataUrl(const std::string& url);
// Runs on the IO thread, along the way the context's proxy preference
// names. A read that waits longer than the time-out fails the load.
Fetched FetchHttp(const std::string& url, const std::string& method, const std::string& body,
                  const CefRequest::HeaderMap& headers, CefRefPtr<CefRequestContext> context = nullptr,
                  WebAuthenticator* asker = nullptr, int readTimeoutMs = 30000);
// FetchHttp that answers a Basic challenge with the client's credentials (IO thread).
Fetched FetchWithAuth(CefRefPtr<CefRequestHandler> requests, CefRefPtr<CefBrowser> browser, const std::string& url,
                      const std::string& method, const std::string& body, CefRequest::HeaderMap headers,
                      int readTimeoutMs = 30000);
// Runs a resource handler to its end (IO thread).
Fetched RunResourceHandler(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request);

// --- Page markup (PageMarkup.cpp) ---

std::string LowerAscii(std::string s);
bool FindTitle(const std::string& html, std::string& title);
std::vector<std::string> FindFrameSources(const std::string& html);
// The href of every <link> whose rel names "icon", in page order.
std::vector<std::string> FindIconLinks(const std::string& html);
std::string Resolve(const std::string& base, const std::string& ref);

// --- Downloads (Downloads.cpp) ---

// Held while a frame load fetches on this thread: only a frame's answer can
// become a download, so only then is an attachment's body left unread.
class FrameLoadScope
{
public:
    FrameLoadScope();
    ~FrameLoadScope();
    FrameLoadScope(const FrameLoadScope&) = delete;
    FrameLoadScope& operator=(const FrameLoadScope&) = delete;

private:
    bool previous_;
};

// Hands an attachment's connector to the answer unread while a frame load
// runs on this thread; false otherwise.
bool LeaveBodyToDownload(std::unique_ptr<HTTPConnector>& connector, Fetched& answer);
bool IsAttachment(const CefRefPtr<CefResponse>& response);
// UI thread: the answer is saved where the client says.
void RunDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefClient> client, const std::string& url,
                 const Fetched& result);
// Engine shutdown: downloads still reading are stopped and their partial
// files removed.
void StopDownloads();

// --- What every page's script context gets (render thread) ---

// alert, confirm and prompt, asked of the client (PageDialogs.cpp).
void InstallPageDialogs(CefRefPtr<CefV8Value> global, CefRefPtr<CefBrowser> browser, CefRefPtr<CefClient> client,
                        const std::string& url);
// __engineTest.report(text) becomes a "report" page event of the frame (TestHook.cpp).
void InstallTestHook(CefRefPtr<CefV8Value> global, int browser, bool mainFrame, const std::string& url);

} // namespace cefstand::detail
