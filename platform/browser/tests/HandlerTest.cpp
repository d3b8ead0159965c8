#include "BrowserTestSupport.h"

#include "glasview/BrowserApp.h"
#include "glasview/BrowserHandler.h"
#include "glasview/EncryptedStorage.h"
#include "support/Sqlite.h"

#include "Foundation/Config.h"
#include "Network/Base64.h"
#include "Network/CookiesManager.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

using cefstand::PageEvent;
using cefstand::ScriptedListener;
using kvtest::Event;

namespace {

class Handler : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        Config_Default::Initialize(std::wstring());
        kvos::win::ResetWindows();
        kvtest::WriteFile(pages_ / "index.html", "<html><head><title>Home - http://example.test/x</title></head>"
                                                 "<body>home</body></html>");
        kvtest::WriteFile(pages_ / "framed.html", "<html><head><title>Framed</title></head><body><iframe src=\"" +
                                                      ClosedUrl() +
                                                      "\"></iframe><iframe src=\"index.html\"></iframe></body></html>");
        server_ = std::make_unique<kvtest::PeerServer>(pages_.path());
        listener_.SetDefaultText("GetCachePath", CookiesManager::GetCookiesPath());
        listener_.SetDefaultText("GetSoftware", "archicad");
    }

    static std::string ClosedUrl()
    {
        static const int port = kvtest::FreePort();
        return "http://127.0.0.1:" + std::to_string(port) + "/nothing?<script>";
    }

    // Starts the browser on a page and waits for that page.
    void Start(const std::string& url, const std::string& waitFor)
    {
        listener_.SetDefaultText("GetStartUrl", url);
        run_ = std::make_unique<kvtest::BrowserRun>(listener_);
        ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", waitFor), 15000)) << waitFor;
    }

    BrowserHandler* HandlerOf()
    {
        BrowserHandler* handler = nullptr;
        cefstand::RunOnUiAndWait([&] {
            auto browsers = cefstand::OpenBrowsers();
            if (!browsers.empty())
                handler = static_cast<BrowserHandler*>(browsers.front()->GetHost()->GetClient().get());
        });
        return handler;
    }

    void* MainWindow()
    {
        void* window = nullptr;
        cefstand::RunOnUiAndWait([&] { window = listener_.GetMainWindow(); });
        return window;
    }

    void CloseAndWait()
    {
        listener_.Control()->Close();
        ASSERT_TRUE(run_->Wait());
        EXPECT_EQ(run_->code(), 0);
    }

    std::vector<PageEvent> Events(const std::string& kind)
    {
        std::vector<PageEvent> out;
        for (auto& e : cefstand::PageEvents())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }

    kvtest::TempDir pages_;
    std::unique_ptr<kvtest::PeerServer> server_;
    ScriptedListener listener_;
    std::unique_ptr<kvtest::BrowserRun> run_;
};

} // namespace

TEST_F(Handler, FirstNavigationWaitsForTheLoadingPageThenLoadsTheStartAddress)
{
    Start(server_->Url("/index.html"), server_->Url("/index.html"));
    std::vector<PageEvent> starts = Events("start");
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[0].url.rfind("data:text/html;base64,", 0), 0u);
    EXPECT_EQ(starts[1].url, server_->Url("/index.html"));
    EXPECT_EQ(starts[1].method, "GET");
    // The window title drops the address and the dash before it.
    EXPECT_EQ(kvos::win::Caption(MainWindow()), "Home");
    // The window was reported with the cookie key of the profile.
    ASSERT_EQ(listener_.Count("OnBrowserWindow"), 1u);
    const std::string key = listener_.CallsOf("OnBrowserWindow")[0].args[1];
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key, BrowserHandler::ExtractCefEncryptionKey());
    EXPECT_EQ(kvos::win::Style(MainWindow()), 0x16CF0000u);
    CloseAndWait();
    EXPECT_EQ(listener_.Count("OnBrowserWindow"), 1u); // nothing when the last one closes
    // The handler went at shutdown and took its worker pool with it.
    const kvtest::ProcessResult threads =
        kvtest::Run({"sh", "-c", "cat /proc/" + std::to_string(getpid()) + "/task/*/comm"});
    EXPECT_EQ(threads.out.find("WorkerThread-"), std::string::npos) << threads.out;
}

TEST_F(Handler, FailedMainFrameShowsTheOfflinePageOfTheSettingArchive)
{
    Start(ClosedUrl(), "client://setting/offline?");
    std::vector<PageEvent> errors = Events("error");
    ASSERT_GE(errors.size(), 1u);
    EXPECT_EQ(errors[0].url, ClosedUrl());
    EXPECT_EQ(errors[0].code, -102);
    const PageEvent offline = Events("end").back();
    // The offline address gives the failure back to a URL parser exactly.
    const kvtest::ProcessResult py =
        kvtest::Run({"python3", "-c",
                     "import sys,urllib.parse as u;q=u.urlsplit(sys.argv[1]);"
                     "print(q.scheme,q.netloc,q.path);[print(k+'='+v) for k,v in sorted(u.parse_qsl(q.query))]",
                     offline.url});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    EXPECT_EQ(py.out, "client setting /offline\nerror=net::ERR_CONNECTION_REFUSED\nerror_code=-102\n"
                      "software=archicad\nurl=" +
                          ClosedUrl() + "\n");
    // The page of the archive built beside the library, byte for byte.
    EXPECT_EQ(offline.code, 200);
    EXPECT_EQ(offline.content, kvtest::Run({"unzip", "-p", kvtest::BinPath("setting.zip"), "offline.html"}).out);
    EXPECT_NE(offline.content.find("The portal cannot be reached"), std::string::npos);
    CloseAndWait();
}

TEST_F(Handler, FailedSubFrameShowsTheInlineErrorPageInThatFrame)
{
    Start(server_->Url("/framed.html"), server_->Url("/framed.html"));
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", "data:text/html;base64,", false), 10000));
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", server_->Url("/index.html"), false), 10000)) << [&] {
        std::string all;
        for (auto& e : cefstand::PageEvents())
            all += e.kind + " " + (e.mainFrame ? "main " : "sub ") + e.url.substr(0, 60) + " " +
                   std::to_string(e.code) + "\n";
        return all;
    }();
    PageEvent page;
    for (auto& e : Events("end"))
        if (!e.mainFrame && e.url.rfind("data:", 0) == 0)
            page = e;
    EXPECT_EQ(page.content,
              "<html><head><title>Error</title></head><body bgcolor=\"white\"><h2>Failed to load URL "
              "http://127.0.0.1:" +
                  ClosedUrl().substr(17, ClosedUrl().find('/', 17) - 17) +
                  "/nothing?&lt;script&gt; with error net::ERR_CONNECTION_REFUSED (-102).</h2></body></html>");
    // The main frame stayed where it was.
    for (auto& e : Events("start")) {
        if (e.mainFrame) {
            EXPECT_EQ(e.url.find("client://"), std::string::npos);
        }
    }
    CloseAndWait();
}

TEST_F(Handler, NavigationWithPostDataSkipsTheLoadingPage)
{
    Start(server_->Url("/index.html"), server_->Url("/index.html"));
    cefstand::ClearPageEvents();
    listener_.Control()->Navigate(CefString(server_->Url("/form")).ToString16(), "a=1&b=%C3%A9",
                                  u"application/x-www-form-urlencoded");
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", server_->Url("/form")), 10000));
    std::vector<PageEvent> starts = Events("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].method, "POST");
    auto posted = server_->RequestsTo("/form");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["method"].asString(), "POST");
    EXPECT_EQ(Base64::Decode(posted[0]["body"].asString()), "a=1&b=%C3%A9");
    EXPECT_EQ(posted[0]["headers"]["content-type"].asString(), "application/x-www-form-urlencoded");
    CloseAndWait();
}

TEST_F(Handler, NavigationReplacesTheOpenPageByTheLoadingPageAndAbortsASlowOne)
{
    Start(server_->Url("/index.html"), server_->Url("/index.html"));
    cefstand::ClearPageEvents();
    // From another thread: posted to the UI thread in order.
    std::thread([&] { listener_.Control()->Navigate(CefString(server_->Url("/slow")).ToString16(), {}, {}); }).join();
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("start", server_->Url("/slow")), 10000));
    listener_.Control()->Navigate(CefString(server_->Url("/index.html?again")).ToString16(), {}, {});
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", server_->Url("/index.html?again")), 10000));
    std::vector<std::string> sequence;
    for (auto& e : cefstand::PageEvents())
        if (e.mainFrame && (e.kind == "start" || e.kind == "end" || e.kind == "error"))
            sequence.push_back(e.kind + " " + (e.url.rfind("data:", 0) == 0 ? "loading" : e.url) +
                               (e.kind == "error" ? " " + std::to_string(e.code) : ""));
    EXPECT_EQ(sequence, (std::vector<std::string>{"start loading", "end loading", "start " + server_->Url("/slow"),
                                                  "error " + server_->Url("/slow") + " -3", "start loading",
                                                  "end loading", "start " + server_->Url("/index.html?again"),
                                                  "end " + server_->Url("/index.html?again")}));
    CloseAndWait();
}

TEST_F(Handler, HandleWindowCloseTrueKeepsTheWindowAndSavesNothing)
{
    Start(server_->Url("/index.html"), server_->Url("/index.html"));
    listener_.QueueBool("HandleWindowClose", true);
    listener_.Control()->Close();
    ASSERT_TRUE(listener_.WaitForCount("HandleWindowClose", 1, 5000));
    ASSERT_TRUE(cefstand::RunOnUiAndWait([] {}));
    EXPECT_TRUE(kvos::win::IsWindow(MainWindow()));
    std::string value;
    EncryptedStorage storage;
    EXPECT_EQ(storage.Get("CEFWindowPlacement", value), -1);
    CloseAndWait();
    EXPECT_FALSE(kvos::win::IsWindow(listener_.GetMainWindow()));
    EXPECT_EQ(storage.Get("CEFWindowPlacement", value), 0);
}

TEST_F(Handler, ThePlacementSurvivesARestart)
{
    kvos::win::SetScreen({96, 1920, 1080});
    Start(server_->Url("/index.html"), server_->Url("/index.html"));
    void* window = MainWindow();
    kvos::win::Rect first;
    kvos::win::GetRect(window, first);
    EXPECT_EQ(first.left, 235);
    EXPECT_EQ(first.top, 54);
    EXPECT_EQ(first.right - first.left, 1450);
    kvos::win::SetPos(window, nullptr, -50, 120, 800, 700, 0);
    CloseAndWait();

    const std::string db = CUtils::WstringToStringUTF8(Config::GetUserDataDir()) + "persistent_storage";
    EXPECT_EQ(kvtest::Sqlite(db, "SELECT name, length(value) > 0 FROM encrypted_storage;"), "CEFWindowPlacement|1");
    std::string text;
    EncryptedStorage storage;
    ASSERT_EQ(storage.Get("CEFWindowPlacement", text), 0);
    EXPECT_EQ(text, "X:-50;Y:120;R:750;B:820;");

    ScriptedListener second;
    second.SetDefaultText("GetStartUrl", server_->Url("/index.html"));
    {
        cefstand::ClearPageEvents();
        kvtest::BrowserRun run(second);
        ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", server_->Url("/index.html")), 15000));
        kvos::win::Rect again;
        void* w = nullptr;
        cefstand::RunOnUiAndWait([&] { w = second.GetMainWindow(); });
        kvos::win::GetRect(w, again);
        // x below 0 is corrected to 0; the size is kept.
        EXPECT_EQ(again.left, 0);
        EXPECT_EQ(again.top, 120);
        EXPECT_EQ(again.right, 800);
        EXPECT_EQ(again.bottom, 820);
        second.Control()->Close();
        ASSERT_TRUE(run.Wait());
    }
}

TEST_F(Handler, ClosingOneOfTwoReportsTheOtherAndTheLastEndsTheLoop)
{
    Start(server_->Url("/index.html"), server_->Url("/index.html"));
    cefstand::RunOnUiAndWait([&] {
        auto first = cefstand::OpenBrowsers().front();
        CefWindowInfo info;
        info.window_name = "Second";
        info.width = info.height = 400;
        CefBrowserHost::CreateBrowser(info, first->GetHost()->GetClient(), "data:text/html,two", CefBrowserSettings(),
                                      nullptr, nullptr);
    });
    ASSERT_TRUE(listener_.WaitForCount("OnBrowserWindow", 3, 5000)); // one, then both
    void* firstWindow = MainWindow();
    void* secondWindow = nullptr;
    cefstand::RunOnUiAndWait([&] { secondWindow = cefstand::OpenBrowsers().back()->GetHost()->GetWindowHandle(); });
    kvos::win::Close(firstWindow);
    ASSERT_TRUE(listener_.WaitForCount("OnBrowserWindow", 4, 5000));
    char hex[32];
    std::snprintf(hex, sizeof hex, "%p", secondWindow);
    EXPECT_EQ(listener_.CallsOf("OnBrowserWindow").back().args[0], hex);
    kvos::win::Close(secondWindow);
    ASSERT_TRUE(run_->Wait());
    EXPECT_EQ(listener_.Count("OnBrowserWindow"), 4u);
}

TEST_F(Handler, FixedSizeKeepsTheCentreAndTheNextNavigationRestores)
{
    Start(server_->Url("/index.html"), server_->Url("/index.html"));
    BrowserHandler* handler = HandlerOf();
    void* window = MainWindow();
    kvos::win::SetPos(window, nullptr, 100, 100, 1000, 800, 0);
    cefstand::RunOnUiAndWait([&] { handler->SetFixedSize(cefstand::OpenBrowsers().front(), 0, 0); });
    kvos::win::Rect r;
    kvos::win::GetRect(window, r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 1100);
    const uint32_t sizing = kvos::win::kStyleThickFrame | kvos::win::kStyleMinimizeBox | kvos::win::kStyleMaximizeBox;
    EXPECT_EQ(kvos::win::Style(window) & sizing, 0u);
    cefstand::RunOnUiAndWait([&] { handler->SetFixedSize(cefstand::OpenBrowsers().front(), 401, 300); });
    kvos::win::GetRect(window, r);
    EXPECT_EQ(r.left, 100 + (1000 - 401) / 2);
    EXPECT_EQ(r.top, 100 + (800 - 300) / 2);
    EXPECT_EQ(r.right - r.left, 401);
    listener_.Control()->Navigate(CefString(server_->Url("/index.html?2")).ToString16(), {}, {});
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("start", "data:"), 5000));
    cefstand::RunOnUiAndWait([] {});
    kvos::win::GetRect(window, r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.bottom, 900);
    EXPECT_EQ(kvos::win::Style(window) & sizing, sizing);
    CloseAndWait();
}

TEST_F(Handler, UiActionsFromAnotherThreadRunOnTheUiThreadInOrder)
{
    Start(server_->Url("/index.html"), server_->Url("/index.html"));
    BrowserHandler* handler = HandlerOf();
    std::thread([&] {
        handler->RunUiAction(2, u"");
        handler->RunUiAction(4, u"bad é");
        handler->RunUiAction(5, u"good");
        handler->RunUiAction(6, u"", std::string("\0\0\1\0icon", 8));
        handler->RunUiAction(1, u"");
    }).join();
    ASSERT_TRUE(listener_.WaitForCount("OnControlNotify", 1, 5000));
    EXPECT_FALSE(kvos::win::IsEnabled(MainWindow()));
    EXPECT_EQ(kvos::win::Icon(MainWindow()), std::string("\0\0\1\0icon", 8));
    auto messages = listener_.CallsOf("ShowMessage");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].args, (std::vector<std::string>{"bad é", "error"}));
    EXPECT_EQ(messages[1].args, (std::vector<std::string>{"good", "information"}));
    EXPECT_EQ(messages[0].thread, "UI");
    handler->RunUiAction(3, u"");
    cefstand::RunOnUiAndWait([] {});
    EXPECT_TRUE(kvos::win::IsEnabled(MainWindow()));
    CloseAndWait();
}

TEST_F(Handler, NoStartedPageSwitchesToTheSoftwareRendererAndCloses)
{
    Start(server_->Url("/index.html"), server_->Url("/index.html"));
    BrowserHandler* handler = HandlerOf();
    cefstand::RunOnUiAndWait([&] { handler->OnGPUProcessNotStarted(); });
    ASSERT_TRUE(run_->Wait());
    Config config;
    EXPECT_TRUE(config().GetBoolProperty("software_renderer", false));
}
