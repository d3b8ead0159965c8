// Navigation rules and page dialogs in the running engine: ".xml" and ".pdf"
// in the main frame, the proxy preference of every navigation, alert,
// confirm and prompt of page scripts.
#include "BrowserTestSupport.h"
#include "browser/CefTask.h"

#include "glasview/BrowserHandler.h"

#include "Foundation/Config.h"
#include "Network/CookiesManager.h"
#include "Utils/CUtils.h"
#include "os/Shell.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using cefstand::PageEvent;

namespace {

class Navigation : public kvtest::BrowserTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        Config_Default::Initialize(std::wstring());
        kvos::win::ResetWindows();
        kvos::shell::ClearRecordedCalls();
        cefstand::ClearPageEvents();
        kvtest::WriteFile(pages_ / "index.html", "<html><head><title>Home</title></head><body>home"
                                                 "<iframe src=\"frame.xml\"></iframe></body></html>");
        kvtest::WriteFile(pages_ / "frame.xml", "<a>shown in a frame</a>");
        kvtest::WriteFile(pages_ / "data.xml", "<a/>");
        kvtest::WriteFile(pages_ / "doc.pdf", "%PDF-1.4");
        server_ = std::make_unique<kvtest::PeerServer>(pages_.path());
        listener_.SetDefaultText("GetCachePath", CookiesManager::GetCookiesPath());
        listener_.SetDefaultText("GetStartUrl", server_->Url("/index.html"));
        listener_.SetDefaultBool("IsClientDownloadEnabled", true);
    }
    void Start() { StartUntil(kvtest::Event("end", server_->Url("/frame.xml"), false)); }
    std::string Proxy()
    {
        std::string text;
        cefstand::RunOnUiAndWait([&] {
            auto browsers = cefstand::OpenBrowsers();
            if (browsers.empty())
                return;
            CefRefPtr<CefValue> value = browsers.front()->GetHost()->GetRequestContext()->GetPreference("proxy");
            if (!value || !value->GetDictionary())
                return;
            text = value->GetDictionary()->GetString("mode").ToString();
            if (value->GetDictionary()->HasKey("server"))
                text += " " + value->GetDictionary()->GetString("server").ToString();
        });
        return text;
    }

    kvtest::TempDir pages_;
    std::unique_ptr<kvtest::PeerServer> server_;
};

} // namespace

TEST_F(Navigation, XmlInTheMainFrameIsDownloadedPdfOpensAndSubFramesShowXml)
{
    Start();
    EXPECT_EQ(listener_.Count("RequestDownload"), 0u); // the frame's .xml was shown
    const std::string xml = server_->Url("/report?file=data.xml");
    Navigate(xml);
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("cancelled", xml), 10000));
    ASSERT_TRUE(listener_.WaitForCount("RequestDownload", 1, 5000));
    EXPECT_EQ(listener_.CallsOf("RequestDownload")[0].args[0], xml);
    EXPECT_EQ(listener_.CallsOf("RequestDownload")[0].args[1], "GET");

    const std::string pdf = server_->Url("/doc.pdf");
    Navigate(pdf);
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("cancelled", pdf), 10000));
    const auto opened = kvos::shell::RecordedCalls();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].target, pdf);
    for (const auto& e : cefstand::PageEvents())
        EXPECT_FALSE(e.kind == "start" && (e.url == pdf || e.url == xml)) << e.url;
}

TEST_F(Navigation, ARedirectOfTheMainFrameMeetsTheRulesAtItsNewAddress)
{
    Start();
    const std::string pdf = server_->Url("/doc.pdf");
    Navigate(server_->Url("/redirect?to=%2Fdoc%2Epdf")); // the first address is no ".pdf" one
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("cancelled", pdf), 10000));
    const auto opened = kvos::shell::RecordedCalls();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].target, pdf);
    for (const auto& e : cefstand::PageEvents())
        EXPECT_FALSE(e.kind == "end" && e.mainFrame && e.content.find("%PDF") != std::string::npos);

    // A plain redirect commits where it ends: the frame's address is that one.
    kvtest::WriteFile(pages_ / "landed.html", "<html><head><title>Landed</title></head><body>l</body></html>");
    Navigate(server_->Url("/redirect?to=/landed.html"));
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("end", server_->Url("/landed.html")), 10000));
    std::string at;
    cefstand::RunOnUiAndWait([&] {
        auto browsers = cefstand::OpenBrowsers();
        if (!browsers.empty())
            at = browsers.front()->GetMainFrame()->GetURL().ToString();
    });
    EXPECT_EQ(at, server_->Url("/landed.html"));
}

TEST_F(Navigation, EveryNavigationSetsTheListenersProxyOrDirect)
{
    listener_.Queue("GetProxyForUrl", cefstand::ScriptedListener::Answer{true, 0, "127.0.0.1:3128", nullptr, {}});
    listener_.SetDefaultBool("GetProxyForUrl", false);
    Start();
    EXPECT_EQ(Proxy(), "direct");
    listener_.SetDefault("GetProxyForUrl", cefstand::ScriptedListener::Answer{true, 0, "127.0.0.1:3129", nullptr, {}});
    Navigate(server_->Url("/data.html"));
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("start", server_->Url("/data.html")), 10000));
    EXPECT_EQ(Proxy(), "fixed_servers 127.0.0.1:3129");
    const auto asked = listener_.CallsOf("GetProxyForUrl");
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked[0].args[0].rfind("data:text/html;base64,", 0), 0u);
}

TEST_F(Navigation, AlertAndConfirmGoToTheHostAndPromptIsTheEngines)
{
    kvtest::WriteFile(pages_ / "dialogs.html",
                      "<script>alert('Hello \\u0141'); var c = confirm('Sure?'); var d = confirm('Again?');"
                      "__engineTest.report(c + ' ' + d + ' ' + prompt('Name', 'default name'));</script>");
    listener_.QueueBool("ShowConfirm", true);
    listener_.QueueBool("ShowConfirm", false);
    Start();
    Navigate(server_->Url("/dialogs.html"));
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("report", server_->Url("/dialogs.html")), 10000));
    std::string report;
    for (const auto& e : cefstand::PageEvents())
        if (e.kind == "report")
            report = e.text;
    EXPECT_EQ(report, "true false default name");
    ASSERT_EQ(listener_.Count("ShowAlert"), 1u);
    EXPECT_EQ(listener_.CallsOf("ShowAlert")[0].args[0], "Hello \xC5\x81");
    ASSERT_EQ(listener_.Count("ShowConfirm"), 2u);
    EXPECT_EQ(listener_.CallsOf("ShowConfirm")[1].args[0], "Again?");
}

TEST_F(Navigation, F5ReloadsAndTheMenuOffersDevToolsOnlyWithADebuggingPort)
{
    listener_.SetDefaultInt("GetRemoteDebuggingPort", 0);
    Start();
    CefRefPtr<CefBrowser> browser;
    BrowserHandler* handler = nullptr;
    cefstand::RunOnUiAndWait([&] {
        browser = cefstand::OpenBrowsers().front();
        handler = static_cast<BrowserHandler*>(browser->GetHost()->GetClient().get());
    });
    // F5, with or without Ctrl, reloads the page; other keys reach it.
    for (uint32_t modifiers : {0u, static_cast<uint32_t>(EVENTFLAG_CONTROL_DOWN)}) {
        cefstand::ClearPageEvents();
        CefKeyEvent f5;
        f5.windows_key_code = 0x74;
        f5.modifiers = modifiers;
        bool taken = false;
        cefstand::RunOnUiAndWait([&] { taken = handler->OnPreKeyEvent(browser, f5, nullptr, nullptr); });
        EXPECT_TRUE(taken);
        EXPECT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("end", server_->Url("/index.html")), 10000));
    }
    CefKeyEvent other;
    other.windows_key_code = 0x75;
    CefKeyEvent up;
    up.type = KEYEVENT_KEYUP;
    up.windows_key_code = 0x74;
    cefstand::RunOnUiAndWait([&] {
        EXPECT_FALSE(handler->OnPreKeyEvent(browser, other, nullptr, nullptr));
        EXPECT_FALSE(handler->OnPreKeyEvent(browser, up, nullptr, nullptr));
    });

    auto menu = [&](int flags) {
        CefRefPtr<CefMenuModel> model = new CefMenuModel();
        model->AddItem(100, "Back");
        cefstand::RunOnUiAndWait([&] {
            handler->OnBeforeContextMenu(browser, browser->GetMainFrame(), new CefContextMenuParams(flags, 0, 0),
                                         model);
        });
        std::string text;
        for (const auto& item : model->Items())
            text += item.type == MENUITEMTYPE_SEPARATOR
                        ? std::string("|")
                        : std::to_string(item.commandId) + " " + item.label.ToString() + ";";
        return text;
    };
    EXPECT_EQ(menu(CM_TYPEFLAG_PAGE), "");
    listener_.SetDefaultInt("GetRemoteDebuggingPort", 9222);
    EXPECT_EQ(menu(CM_TYPEFLAG_PAGE), "100 Back;|26500 &Show DevTools;26501 Close DevTools;|26502 Inspect Element;");
    EXPECT_EQ(menu(CM_TYPEFLAG_LINK), "100 Back;");

    cefstand::ClearPageEvents();
    cefstand::RunOnUiAndWait([&] {
        CefRefPtr<CefContextMenuParams> at = new CefContextMenuParams(CM_TYPEFLAG_PAGE, 12, 34);
        EXPECT_TRUE(handler->OnContextMenuCommand(browser, browser->GetMainFrame(), at, 26500, 0));
        EXPECT_TRUE(handler->OnContextMenuCommand(browser, browser->GetMainFrame(), at, 26502, 0));
        EXPECT_TRUE(handler->OnContextMenuCommand(browser, browser->GetMainFrame(), at, 26501, 0));
        EXPECT_TRUE(handler->OnContextMenuCommand(browser, browser->GetMainFrame(), at, 100, 0));
    });
    std::vector<std::string> tools;
    for (const auto& e : cefstand::PageEvents())
        if (e.kind == "devtools")
            tools.push_back(e.text);
    EXPECT_EQ(tools, (std::vector<std::string>{"show 0 0", "show 12 34", "close"}));
}

TEST_F(Navigation, AcceptedCredentialsContinueAndARefusalClosesTheBrowser)
{
    listener_.Queue("GetAuthCredentials", cefstand::ScriptedListener::Answer{true, 0, "user", nullptr, u"pw"});
    Start();
    Navigate(server_->Url("/auth/page.html"));
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("end", server_->Url("/auth/page.html")), 10000));
    PageEvent end;
    for (const auto& e : cefstand::PageEvents())
        if (e.kind == "end" && e.url == server_->Url("/auth/page.html"))
            end = e;
    EXPECT_EQ(end.code, 200);
    EXPECT_NE(end.content.find("secret"), std::string::npos);
    ASSERT_EQ(listener_.Count("GetAuthCredentials"), 1u);
    EXPECT_EQ(listener_.CallsOf("GetAuthCredentials")[0].args,
              (std::vector<std::string>{"127.0.0.1:" + std::to_string(server_->port()), "0", "Korvel"}));

    listener_.Queue("GetAuthCredentials", cefstand::ScriptedListener::Answer{false, 0, "", nullptr, {}});
    Navigate(server_->Url("/auth/other.html"));
    ASSERT_TRUE(run_->Wait()) << "a refused challenge closes the browser";
    run_.reset();
    EXPECT_TRUE(cefstand::WaitForPageEvent([](const PageEvent& e) { return e.kind == "closed"; }, 1000));
}

// A frame of the page being left may end after the loading page has started:
// the address that waits for the loading page is for the main frame, never
// for that frame.
TEST_F(Navigation, TheAddressAfterTheLoadingPageGoesToTheMainFrameWhenAnOldFrameEndsFirst)
{
    kvtest::WriteFile(pages_ / "oldframe.html", "<html><head><title>Slow frame</title></head><body>"
                                                "<iframe src=\"/slow?frame=1\"></iframe></body></html>");
    kvtest::WriteFile(pages_ / "next.html", "<html><head><title>Next</title></head><body>next</body></html>");
    listener_.SetDefaultText("GetStartUrl", server_->Url("/oldframe.html"));
    run_ = std::make_unique<kvtest::BrowserRun>(listener_);
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("end", server_->Url("/oldframe.html")), 15000));
    for (int i = 0; i < 1000 && server_->RequestsTo("/slow?").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(server_->RequestsTo("/slow?").empty());

    // The UI thread is held while the navigation is queued and the old
    // frame's answer comes in behind it: the loading page starts first, then
    // the old frame ends, then the loading page does.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> held;
    ASSERT_TRUE(CefPostTask(TID_UI, CefCreateClosureTask([released, &held] {
                                held.set_value();
                                released.wait();
                            })));
    held.get_future().wait();
    const std::string next = server_->Url("/next.html");
    Navigate(next);
    std::promise<void> fetched;
    ASSERT_TRUE(CefPostTask(TID_IO, CefCreateClosureTask([&fetched] { fetched.set_value(); })));
    EXPECT_EQ(fetched.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    release.set_value();

    EXPECT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("end", next), 10000));
    for (const auto& e : cefstand::PageEvents())
        EXPECT_FALSE(e.kind == "start" && e.url == next && !e.mainFrame) << "loaded into the old frame";
}
