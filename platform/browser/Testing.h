#pragma once

#include "browser/CefApp.h"
#include "browser/CefBrowser.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

// What tests and the stand-in host program see of the engine beyond its own
// interface: the clock, the page events, what start-up recorded.
namespace cefstand {

// Delayed tasks follow this clock. The manual clock stands still until
// AdvanceClock; the real one is the monotonic clock.
KVCEF_API void UseManualClock(bool manual);
KVCEF_API void AdvanceClock(int64_t milliseconds);
KVCEF_API int64_t ClockNow();

// A thing that happened to a page, in the order it happened.
struct PageEvent
{
    std::string kind; // "start", "end", "error", "title", "created", "closed"
    int browser = 0;
    bool mainFrame = true;
    std::string url;
    int code = 0;        // HTTP status for "end", net error for "error"
    std::string text;    // error text, title
    std::string content; // the page's bytes for "end"
    std::string method;  // of the request that was loaded
};

KVCEF_API std::vector<PageEvent> PageEvents();
KVCEF_API void ClearPageEvents();
// Waits until some event (recorded before or during the wait) satisfies the
// test; false after the time-out.
KVCEF_API bool WaitForPageEvent(const std::function<bool(const PageEvent&)>& test, int timeoutMs);
// Called for every event on the thread it happens on (UI mostly).
KVCEF_API void SetPageObserver(std::function<void(const PageEvent&)> observer);

// The browser process's switches after the application added its own, and
// the schemes it registered; the settings CefInitialize was given.
KVCEF_API std::vector<std::string> Switches();
KVCEF_API std::vector<std::pair<std::string, int>> Schemes();
KVCEF_API CefSettings InitializedSettings();
KVCEF_API std::string SubProcessType(); // of the last CefExecuteProcess that was a sub-process

// The engine's own log lines ("INFO: text") and its minimum level (default 2).
KVCEF_API std::vector<std::string> LogLines();
KVCEF_API void SetMinLogLevel(int level);

// Makes the profile folder's cookie key when it has none (CefInitialize
// does the same); an existing file is left as it is.
KVCEF_API void PrepareProfile(const std::string& folder);

// Stands in for the process's own command line (read by CefExecuteProcess);
// an empty list goes back to the real one.
KVCEF_API void SetProcessCommandLine(const std::vector<std::string>& arguments);

// The engine's name of the calling thread: "UI", "IO", "FILE", "RENDERER",
// the name of a CefThread, or "other".
KVCEF_API std::string CurrentThreadName();

// Runs work on the UI thread and waits for it; false when the UI thread does not run.
KVCEF_API bool RunOnUiAndWait(const std::function<void()>& work, int timeoutMs = 10000);
// The open browsers (UI thread only, or through RunOnUiAndWait).
KVCEF_API std::vector<CefRefPtr<CefBrowser>> OpenBrowsers();

} // namespace cefstand
