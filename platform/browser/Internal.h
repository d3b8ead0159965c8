#pragma once

#include "browser/CefApp.h"
#include "browser/CefTask.h"
#include "browser/CefV8.h"
#include "browser/Testing.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace cefstand::detail {

// One task queue with delayed tasks, run by one thread.
class Runner : public std::enable_shared_from_this<Runner>
{
public:
    explicit Runner(std::string name);
    ~Runner();

    const std::string& Name() const { return name_; }
    bool Post(CefRefPtr<CefTask> task, int64_t delayMs);
    // Runs tasks on the calling thread until Quit.
    void Run();
    void Quit();
    void StartThread();
    // Quit, join the own thread (not when called on it) and drop what is left.
    void StopAndJoin();
    void DropPending();
    bool IsCurrent() const;
    void BindToCurrentThread();
    void Wake();

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<CefRefPtr<CefTask>> ready_;
    std::multimap<std::pair<int64_t, uint64_t>, CefRefPtr<CefTask>> delayed_;
    uint64_t sequence_ = 0;
    bool quit_ = false;
    bool accepting_ = true;
    std::thread thread_;
    std::thread::id owner_;
};

std::shared_ptr<Runner> RunnerFor(CefThreadId thread);
void SetRunner(CefThreadId thread, std::shared_ptr<Runner> runner);
void RecordEvent(const PageEvent& event);
void ApplyThreadName(const std::string& name);
// The application CefInitialize was given (none outside it).
CefRefPtr<CefApp> Application();

// What a page's own load (XMLHttpRequest, image) got back.
struct Subresource
{
    int error = 0; // net error; 0 when an answer came
    std::string errorText;
    int status = 0;
    std::string statusText;
    std::string url; // where the answer came from, after redirects
    std::multimap<std::string, std::string> headers;
    std::string body;
    CefRefPtr<CefResponse> response;
    // Why the engine's cross-origin rules stopped the load before it went out.
    std::string blocked;
};
// IO thread: a request no resource handler took, from the network (or a data: address).
// A time-out above 0 bounds each wait for the server below the usual 30 s.
Subresource FetchSubresource(CefRefPtr<CefRequestHandler> requests, CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefRequest> request, int timeoutMs = 0);
// The page's view of an answer: status, headers (the type among them) and body.
Subresource AnswerOf(CefRefPtr<CefResponse> response, int status, std::string body, const std::string& url);
std::string ResolveAddress(const std::string& base, const std::string& ref);
// Render thread, in a fresh context of the frame: XMLHttpRequest and Image.
void InstallPageLoads(CefRefPtr<CefV8Context> context, CefRefPtr<CefFrame> frame, CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefClient> client, const std::string& documentUrl);

} // namespace cefstand::detail
