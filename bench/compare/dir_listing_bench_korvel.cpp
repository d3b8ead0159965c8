// Our side of bench/compare/dir_listing_compare.sh: a recursive listing of a
// picked folder, streamed entry by entry. Two ways in:
//   entry: the "enumerateDir" message the page's dirAsync sends, handled by
//          the browser handler; the entries are counted where they would
//          leave for the render process;
//   page:  picked.dirAsync(cb, true) run by a page script; every entry
//          reaches the page's callback.
// Prints, per way, "<way> FIRST_MS TOTAL_MS ENTRIES" (best of ROUNDS each):
// the time to the first entry and to the final {} answer.
// usage: dir_listing_bench_korvel FOLDER ROUNDS
#include "browser/Page.h"
#include "browser/testing/ScriptedListener.h"
#include "glasview/BrowserHandler.h"
#include "glasview/PageObject.h"

#include "os/Backend.h"
#include "os/UserInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Round
{
    Clock::time_point start, first, end;
    long entries = 0;
    bool done = false;
    bool forward = true; // hand the answers on to the page
};

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER ROUNDS\n", argv[0]);
        return 2;
    }
    const std::string folder = std::filesystem::canonical(argv[1]).string();
    const int rounds = std::max(1, std::atoi(argv[2]));
    // The product folders (logs) in a folder of our own; the picker answers from the script.
    char root[] = "/tmp/korvel-listing-bench-XXXXXX";
    if (!mkdtemp(root))
        return 1;
    setenv("KORVEL_ROOT", root, 1);
    kvos::SetBackend(kvos::BackendKind::Scripted);

    cefstand::ScriptedListener listener;
    listener.SetDefaultText("GetStartUrl", "https://app.korvel.test/start");
    PageObject::SetStartUrl("https://app.korvel.test/start");
    CefRefPtr<BrowserHandler> handler = new BrowserHandler(listener);
    Round round;
    CefRefPtr<cefstand::PageBrowser> browser;
    browser = new cefstand::PageBrowser(
        9, [](auto b, auto f, auto c) { PageObject::OnContextCreated(b, f, c); },
        [&](CefRefPtr<CefFrame> frame, CefProcessId target, CefRefPtr<CefProcessMessage> message) {
            if (target == PID_BROWSER) {
                handler->OnProcessMessageReceived(browser.get(), frame, PID_RENDERER, message);
                return;
            }
            if (round.forward)
                PageObject::OnProcessMessageReceived(browser.get(), frame, PID_BROWSER, message);
            static const CefString kIteration("js_callback_iteration"), kFinal("js_callback");
            const CefString& name = message->GetName();
            if (name == kIteration) {
                if (++round.entries == 1)
                    round.first = Clock::now();
            } else if (name == kFinal) {
                round.end = Clock::now();
                round.done = true;
            }
        });
    CefRefPtr<CefFrame> main = browser->AddFrame("https://app.korvel.test/index.html", "");

    kvos::ui::QueueAnswer(folder);
    browser->Run(main, "var picked; korvel.showDirectoryPicker(function (v) { picked = v; }, 'Pick')");
    if (browser->Run(main, "typeof picked.dirAsync") != "function") {
        std::fprintf(stderr, "the folder was not picked\n");
        return 1;
    }

    auto measure = [&](const char* way, const std::function<void()>& start) {
        double bestFirst = 1e300, bestTotal = 1e300;
        long entries = 0;
        for (int r = 0; r < rounds; ++r) {
            round.entries = 0;
            round.done = false;
            round.start = Clock::now();
            start();
            if (!round.done || round.entries == 0) {
                std::fprintf(stderr, "%s: the listing gave %ld entries and %s\n", way, round.entries,
                             round.done ? "ended" : "did not end");
                std::exit(1);
            }
            bestFirst = std::min(bestFirst, Ms(round.start, round.first));
            bestTotal = std::min(bestTotal, Ms(round.start, round.end));
            entries = round.entries;
        }
        std::printf("%s %.3f %.3f %ld\n", way, bestFirst, bestTotal, entries);
    };

    measure("entry", [&] {
        round.forward = false;
        auto message = CefProcessMessage::Create("enumerateDir");
        message->GetArgumentList()->SetString(0, folder + "/");
        message->GetArgumentList()->SetBool(1, true);
        message->GetArgumentList()->SetInt(2, 1);
        main->SendProcessMessage(PID_BROWSER, message);
    });
    measure("page", [&] {
        round.forward = true;
        browser->Run(main, "var n = 0; picked.dirAsync(function (v) { n++; }, true)");
    });
    // Every entry and the final {} reached the page's callback.
    if (std::stol(browser->Run(main, "n")) != round.entries + 1) {
        std::fprintf(stderr, "the page saw %s answers of %ld\n", browser->Run(main, "n").c_str(), round.entries + 1);
        return 1;
    }

    main = nullptr;
    browser->Close();
    browser = nullptr;
    handler = nullptr;
    std::filesystem::remove_all(root);
    return 0;
}
