// The page object in the running engine: pages served by a real server get
// "korvel" from the browser application, and their messages reach the
// handler's page commands; korvel-browser's configuration through the page.
#include "BrowserTestSupport.h"

#include "browser/CefOrigin.h"
#include "glasview/BrowserHandler.h"
#include "glasview/PageCommands.h"

#include "Foundation/Config.h"
#include "Network/CookiesManager.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"
#include "os/Credentials.h"
#include "os/UserInterface.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using cefstand::PageEvent;
using cefstand::ScriptedListener;
using kvtest::Event;

namespace {

// Each test writes its pages, starts the browser on one of them and then reads the shared
// page-event log. Scripts answer through __engineTest.report, so a test waits for a report before
// it looks at any state that the page has changed.
class PageEngine : public kvtest::ServedPagesTest
{
protected:
    // The bytes C5 81 are the UTF-8 form of U+0141, so the token test also covers a character
    // outside ASCII on its way from the listener to the script.
    PageEngine() : ServedPagesTest("tok-\xC5\x81-9") {}

    void Page(const std::string& name, const std::string& html) { kvtest::WriteFile(pages_ / name, html); }

    // The log is emptied before the browser starts. The wait helpers take the first match, so
    // after a second Start in one test they would otherwise find a report of the run before.
    void Start(const std::string& page)
    {
        cefstand::ClearPageEvents();
        ServedPagesTest::Start(page);
    }

    // The first report of a frame whose address starts with the prefix.
    bool WaitReport(const std::string& urlPrefix, std::string& text, bool mainFrame = true)
    {
        // The same predicate serves the wait and the search below, so the event that ended the
        // wait is one the search can find.
        auto test = Event("report", urlPrefix, mainFrame);
        if (!cefstand::WaitForPageEvent(test, 15000)) {
            // After 15 seconds without a match every logged event becomes a failure line, which
            // shows what the page did instead. The caller's text stays as it was.
            for (auto& e : cefstand::PageEvents())
                ADD_FAILURE() << e.kind << " " << e.url.substr(0, 60) << " " << e.text;
            return false;
        }
        for (auto& e : cefstand::PageEvents())
            if (test(e)) {
                text = e.text;
                return true;
            }
        return false;
    }

    // The first report whose text starts so, of a frame at the address (any when empty).
    bool WaitReportOf(const std::string& url, const std::string& textPrefix, PageEvent& report, bool mainFrame = true)
    {
        // Here the address must match in full, while WaitReport takes a prefix. The rfind with
        // position 0 is a starts-with test: "rights true ann" matches "rights ", but "no rights "
        // does not.
        auto test = [&](const PageEvent& e) {
            return e.kind == "report" && (url.empty() || e.url == url) && e.mainFrame == mainFrame &&
                   e.text.rfind(textPrefix, 0) == 0;
        };
        if (!cefstand::WaitForPageEvent(test, 15000)) {
            for (auto& e : cefstand::PageEvents())
                ADD_FAILURE() << e.kind << " " << e.url.substr(0, 80) << " " << e.text;
            return false;
        }
        for (auto& e : cefstand::PageEvents())
            if (test(e)) {
                report = e;
                return true;
            }
        return false;
    }

    // The listener is asked on the UI thread and the call waits, so the local captured by
    // reference is filled before it is returned.
    void* MainWindow()
    {
        void* window = nullptr;
        cefstand::RunOnUiAndWait([&] { window = listener_.GetMainWindow(); });
        return window;
    }
};

} // namespace

TEST_F(PageEngine, AServedPageGetsTheAddonServerAndTokenFromItsKorvel)
{
    // The script stands in the head and runs while the page is still being parsed, so korvel must
    // be in place before any page script. The report is sent from the callback, when both values
    // have come.
    Page("index.html", "<html><head><title>App</title><script>"
                       "korvel.addon_api_config(function (v) { __engineTest.report(v.server + ' ' + v.token); });"
                       "</script></head><body></body></html>");
    Start("index.html");
    std::string text;
    ASSERT_TRUE(WaitReport(server_->Url("/index.html"), text));
    EXPECT_EQ(text, "http://127.0.0.1:41234 tok-\xC5\x81-9");
    // The loading page before it had its own object, and asked nothing.
    EXPECT_EQ(listener_.Count("GetAddonServer"), 1u);
}

TEST_F(PageEngine, ScriptErrorsAreReportedAndAReloadedPageHasAFreshObject)
{
    // The two script elements fail separately: the exception of resizeWindow(1) ends the second
    // one only, and the report of the first is already out. The property extra is set here so that
    // the next page can look for it.
    Page("index.html", "<script>korvel.extra = 1; __engineTest.report(typeof korvel.storage + ' ' + korvel.isCef);"
                       "</script><script>korvel.resizeWindow(1);</script>");
    Page("second.html", "<script>__engineTest.report('extra ' + korvel.extra);</script>");
    Start("index.html");
    // The error is the later of the two reports, so waiting for it means that both are in the log
    // when they are counted. Waiting for the first one would make the count of 2 depend on timing.
    ASSERT_TRUE(cefstand::WaitForPageEvent(
        [](const PageEvent& e) { return e.kind == "report" && e.text.rfind("error: ", 0) == 0; }, 15000));
    std::vector<std::string> reports;
    for (auto& e : cefstand::PageEvents())
        if (e.kind == "report" && e.url == server_->Url("/index.html"))
            reports.push_back(e.text);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "function true");
    EXPECT_EQ(reports[1], "error: Error: Invalid argument count, require width and height values");
    // This is a navigation in the running browser, and the log is not cleared. The address of
    // second.html keeps the earlier reports out of the wait.
    listener_.Control()->Navigate(CefString(server_->Url("/second.html")).ToString16(), std::string(),
                                  std::u16string());
    std::string text;
    ASSERT_TRUE(WaitReport(server_->Url("/second.html"), text));
    EXPECT_EQ(text, "extra undefined");
}

TEST_F(PageEngine, StorageSurvivesARestartOfTheBrowser)
{
    Page("write.html", "<script>korvel.storage('greeting', {text: 'Dobr\\u00fd den \\u0141', n: 3});"
                       "__engineTest.report('stored');</script>");
    Page("read.html", "<script>var v = korvel.storage('greeting');"
                      "__engineTest.report(v.text + ' ' + v.n + ' ' + korvel.storage('missing'));</script>");
    Start("write.html");
    std::string text;
    ASSERT_TRUE(WaitReport(server_->Url("/write.html"), text));
    EXPECT_EQ(text, "stored");
    // The first browser is closed before the second starts, so the value read next can only come
    // from what outlived the run.
    Close();

    Start("read.html");
    ASSERT_TRUE(WaitReport(server_->Url("/read.html"), text));
    // The text comes back as UTF-8, the number as 3, and a key that was not stored gives false
    // rather than null or undefined.
    EXPECT_EQ(text, "Dobr\xC3\xBD den \xC5\x81 3 false");
}

TEST_F(PageEngine, ResizeWindowFixesTheSizeAroundTheCentreAndCloseWindowEndsTheBrowser)
{
    Page("resize.html", "<script>__engineTest.report(String(korvel.resizeWindow(640, 480)));</script>");
    Page("close.html", "<script>korvel.closeWindow(); __engineTest.report('closing');</script>");
    Start("resize.html");
    std::string text;
    ASSERT_TRUE(WaitReport(server_->Url("/resize.html"), text));
    EXPECT_EQ(text, "true");
    void* window = MainWindow();
    kvos::win::Rect r{};
    // The script's true can arrive before the window has its new size, so the width is polled, up
    // to 200 times with 20 ms between. If it does not become 640, the loop just ends and the
    // expectations below show the real size.
    for (int i = 0; i < 200; ++i) {
        cefstand::RunOnUiAndWait([&] { kvos::win::GetRect(window, r); });
        if (r.right - r.left == 640)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
    bool fixed = false;
    // The handler is reached as the client of the first open browser. The test for an empty list
    // comes first in the condition, because front() on an empty vector is undefined.
    cefstand::RunOnUiAndWait([&] {
        auto browsers = cefstand::OpenBrowsers();
        fixed = !browsers.empty() &&
                static_cast<BrowserHandler*>(browsers.front()->GetHost()->GetClient().get())->IsFixedSize();
    });
    EXPECT_TRUE(fixed);
    // A result of 0 means that all three bits are off: the frame cannot be dragged to another
    // size, and the minimize and maximize boxes are gone.
    EXPECT_EQ(kvos::win::Style(window) &
                  (kvos::win::kStyleThickFrame | kvos::win::kStyleMinimizeBox | kvos::win::kStyleMaximizeBox),
              0u);

    listener_.Control()->Navigate(CefString(server_->Url("/close.html")).ToString16(), std::string(), std::u16string());
    ASSERT_TRUE(run_->Wait()) << "closeWindow did not end the browser";
    // Set only after the assertion, so a browser that is still running leaves the flag as it was.
    finished_ = true;
    EXPECT_EQ(run_->code(), 0);
    EXPECT_TRUE(cefstand::WaitForPageEvent([](const PageEvent& e) { return e.kind == "closed"; }, 1000));
}

TEST_F(PageEngine, DisableCorsRegistersTheHostsAndTheEnginesWhitelist)
{
    // The list holds an address with a path, one with a port and a word that is no address. The
    // first two must be registered by host, and by host with port; the third must be left out.
    Page("cors.html", "<script>korvel.disableCors('" + server_->Url("/cors.html") +
                          "', ['https://api.data.example.test/v1', 'http://127.0.0.1:9/x', 'nourl']);"
                          "__engineTest.report('done');</script>");
    Start("cors.html");
    std::string text;
    ASSERT_TRUE(WaitReport(server_->Url("/cors.html"), text));
    // The values start opposite to what is expected, bare as true and the others as false. If no
    // browser is open in any round, all four expectations fail instead of passing by default.
    bool api = false, parent = false, loopback = false, bare = true;
    // The page reports as soon as disableCors returns, which may be before the handler has
    // registered the hosts, so they are polled. All four answers are read in one turn on the UI
    // thread and belong to the same state.
    for (int i = 0; i < 200 && !loopback; ++i) {
        cefstand::RunOnUiAndWait([&] {
            auto browsers = cefstand::OpenBrowsers();
            if (browsers.empty())
                return;
            PageCommands& commands =
                static_cast<BrowserHandler*>(browsers.front()->GetHost()->GetClient().get())->GetPageCommands();
            api = commands.IsCorsHost(u"api.data.example.test");
            // Registering api.data.example.test opens its parent example.test as well, which is
            // why other.example.test is allowed further down.
            parent = commands.IsCorsHost(u"example.test");
            loopback = commands.IsCorsHost(u"127.0.0.1:9");
            bare = commands.IsCorsHost(u"nourl");
        });
        if (!loopback)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(api);
    EXPECT_TRUE(parent);
    EXPECT_TRUE(loopback);
    EXPECT_FALSE(bare);
    // The entries hold for the page's own origin, and for scheme and port of each target: port 9
    // is open and port 10 is not, https is open and http is not, and a page at another port gets
    // nothing.
    const std::string origin = server_->Url("");
    EXPECT_TRUE(cefstand::IsCrossOriginAllowed(origin, "https://api.data.example.test/v1/items"));
    EXPECT_TRUE(cefstand::IsCrossOriginAllowed(origin, "https://other.example.test/"));
    EXPECT_TRUE(cefstand::IsCrossOriginAllowed(origin, "http://127.0.0.1:9/y"));
    EXPECT_FALSE(cefstand::IsCrossOriginAllowed(origin, "http://127.0.0.1:10/y"));
    EXPECT_FALSE(cefstand::IsCrossOriginAllowed(origin, "http://api.data.example.test/")); // other scheme
    EXPECT_FALSE(cefstand::IsCrossOriginAllowed("http://127.0.0.1:1", "https://api.data.example.test/"));
}

TEST_F(PageEngine, ARedirectedLoadHasTheRightsOfTheSiteItEndsAt)
{
    // The own site is 127.0.0.1; localhost is the same server under another name.
    kvtest::TempDir folder;
    kvtest::WriteFile(folder / "note.txt", "n");
    kvos::cred::Credential stored;
    stored.targetName = u"korvel-redirect";
    stored.userName = u"ann";
    // The length is given because the text holds zero bytes; built from the literal alone, the
    // string would end after "p".
    stored.blob = std::string("p\0w\0", 4);
    ASSERT_TRUE(kvos::cred::Write(stored, 0));
    // The script puts both answers in one report. A refused credentials call gives false, and the
    // conditional then prints it instead of reading a username from it.
    const std::string rights = "var s = korvel.storage('redirect-check', {a: 1});"
                               "var c = korvel.credentials('korvel-redirect');"
                               "__engineTest.report('rights ' + s + ' ' + (c ? c.username : c));";
    // The picker is asked before the report, so that its message is on its way once the report is seen.
    Page("rights.html", "<script>korvel.showDirectoryPicker(function (v) {"
                        "  if (!v) { __engineTest.report('listing none'); return; }"
                        "  var names = [];"
                        "  v.dirAsync(function (e) {"
                        "    if (Object.keys(e).length === 0) __engineTest.report('listing ' + names.join(','));"
                        "    else names.push(e.name);"
                        "  });"
                        "}, 'Pick');" +
                            rights + "</script>");
    Page("subrights.html", "<script>" + rights + "</script>");
    // Same server and port under another host name, which makes it another site for the browser.
    const std::string other = "http://localhost:" + std::to_string(server_->port());
    // The target is encoded so that its own colon and slashes stay inside the one query value of
    // the redirect address.
    Page("framed.html", "<html><body><iframe src=\"/redirect?to=" + URI::UrlEncode(other + "/subrights.html", false) +
                            "\"></iframe></body></html>");
    struct Case
    {
        std::string page;   // the start page, on the own site
        std::string endsAt; // where the reporting frame's load ends
        bool mainFrame;
        bool own;
    };
    // A redirect to the other site, a redirect within the own site, and an own page whose frame is
    // redirected to the other site. The first and the last start on the own site and must still
    // end without its rights.
    const Case cases[] = {
        {"redirect?to=" + URI::UrlEncode(other + "/rights.html", false), other + "/rights.html", true, false},
        {"redirect?to=" + URI::UrlEncode("/rights.html", false), server_->Url("/rights.html"), true, true},
        {"framed.html", other + "/subrights.html", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        kvos::ui::ResetScript();
        // One answer is queued for each case. If the other site's page opened the picker, it would
        // use up the answer and the own page's listing would fail afterwards.
        kvos::ui::QueueAnswer(folder.path());
        Start(c.page);
        PageEvent report;
        ASSERT_TRUE(WaitReportOf("", "rights ", report, c.mainFrame));
        EXPECT_EQ(report.url, c.endsAt);
        EXPECT_EQ(report.text, c.own ? "rights true ann" : "rights false false");
        if (c.mainFrame) {
            if (!c.own) {
                // The own site's page asks next: the one answer queued is still there for it.
                listener_.Control()->Navigate(CefString(server_->Url("/rights.html")).ToString16(), std::string(),
                                              std::u16string());
                ASSERT_TRUE(WaitReportOf(server_->Url("/rights.html"), "rights ", report));
                EXPECT_EQ(report.text, "rights true ann");
            }
            ASSERT_TRUE(WaitReportOf(server_->Url("/rights.html"), "listing ", report));
            EXPECT_EQ(report.text, "listing note.txt");
            // One record means one dialog in the whole case, even in the first, where both pages
            // called showDirectoryPicker. The loop below also rules out "listing none", so the
            // other site's page got no listing report at all.
            EXPECT_EQ(kvos::ui::Records().size(), 1u);
            for (auto& e : cefstand::PageEvents())
                EXPECT_FALSE(e.kind == "report" && e.url.rfind(other, 0) == 0 && e.text.rfind("listing", 0) == 0);
        }
        Close();
    }
    // The sub-frame's case leaves its answer unasked; the next test starts with none.
    kvos::ui::ResetScript();
}
