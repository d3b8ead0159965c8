// Fixture pages calling "korvel" whose messages the browser process's page
// commands carry out and answer: the add-on server, assets, file reading,
// cross-origin hosts, configuration and the site check.
#include "glasview/PageCommands.h"
#include "Network/ProxySetting.h"
#include "Utils/CUtils.h"
#include "browser/Page.h"
#include "browser/testing/ScriptedListener.h"
#include "glasview/BrowserHandler.h"
#include "glasview/PageObject.h"
#include "os/SystemProxy.h"
#include "os/UserInterface.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class PageCommandsTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::ui::ResetScript();
        listener_.SetDefaultText("GetStartUrl", "https://app.korvel.test/start");
        listener_.SetDefaultText("GetAddonServer", "http://127.0.0.1:41234");
        listener_.SetDefaultText("GetAccessToken", "tok-\xC5\x81-1");
        PageObject::SetStartUrl("https://app.korvel.test/start");
        handler_ = new BrowserHandler(listener_);
        commands_ = std::make_unique<PageCommands>(*handler_, listener_);
        browser_ = new cefstand::PageBrowser(
            7, [](auto b, auto f, auto c) { PageObject::OnContextCreated(b, f, c); },
            [this](CefRefPtr<CefFrame> frame, CefProcessId target, CefRefPtr<CefProcessMessage> message) {
                if (target == PID_BROWSER)
                    handled_.push_back(
                        commands_->OnProcessMessageReceived(browser_.get(), frame, PID_RENDERER, message));
                else
                    PageObject::OnProcessMessageReceived(browser_.get(), frame, PID_BROWSER, message);
            });
        main_ = browser_->AddFrame("https://app.korvel.test/index.html", "");
    }
    void TearDown() override
    {
        main_ = nullptr;
        browser_->Close();
        browser_ = nullptr;
        PageCallbackRegistry::Get().DropInvalid();
        commands_.reset();
        handler_ = nullptr;
        kvos::ui::ResetScript();
        kvtest::RootedTest::TearDown();
    }
    std::string Run(const std::string& code) { return browser_->Run(main_, code); }

    cefstand::ScriptedListener listener_;
    CefRefPtr<BrowserHandler> handler_;
    std::unique_ptr<PageCommands> commands_;
    CefRefPtr<cefstand::PageBrowser> browser_;
    CefRefPtr<CefFrame> main_;
    std::vector<bool> handled_;
};

TEST_F(PageCommandsTest, AddonApiConfigGivesTheListenersServerAndToken)
{
    browser_->Load(main_, "https://app.korvel.test/index.html",
                   "<script>var got;</script><script>korvel.addon_api_config(function (v) { got = v; "
                   "__engineTest.report(v.server + ' ' + v.token); });</script>");
    ASSERT_EQ(browser_->Reports().size(), 1u);
    EXPECT_EQ(browser_->Reports()[0], "http://127.0.0.1:41234 tok-\xC5\x81-1");
    ASSERT_EQ(handled_.size(), 1u);
    EXPECT_TRUE(handled_[0]);
}

TEST_F(PageCommandsTest, AssetsAreWrittenByteForByteAndDescribed)
{
    Run("var seen = []; function keep(v) { seen.push(v); }");
    Run("korvel.asset(keep, 'a.txt', 'AB'); korvel.asset(keep, 'l.bin', '\\u0141'); korvel.asset(keep, 'a.txt');");
    const std::string folder = CUtils::WstringToStringUTF8(PageCommands::AssetsFolder());
    EXPECT_EQ(Shell("xxd -p '" + folder + "a.txt'"), "4142\n");
    EXPECT_EQ(Shell("xxd -p '" + folder + "l.bin'"), "41\n");
    EXPECT_EQ(Run("seen.length + ' ' + seen[0].type + ' ' + seen[0].size + ' ' + (seen[2].data - seen[1].data) + ' ' "
                  "+ (seen[1].data - seen[0].data) + ' ' + (seen[0].modified instanceof Date)"),
              "3 file 2 1 1 true");
    EXPECT_EQ(Run("seen[0].name"), folder + "a.txt");
    std::wstring registered;
    ASSERT_TRUE(handler_->GetSchemeFactory()->GetFile(Run("seen[0].data") == "1" ? 1 : handler_->CurrentFileId() - 2,
                                                      registered));
    EXPECT_EQ(CUtils::WstringToStringUTF8(registered), folder + "a.txt");

    Run("korvel.asset(keep, 'none.txt'); korvel.asset(keep);");
    EXPECT_EQ(Run("var m = seen[3]; m.type + ' ' + m.size + ' ' + m.modified.getTime() + ' ' + ('data' in m)"),
              "missing 2 0 false");
    EXPECT_EQ(Run("var d = seen[4]; d.name + ' ' + d.type + ' ' + d.size + ' ' + typeof d.dirAsync"),
              "Assets dir 0 function");
}

TEST_F(PageCommandsTest, ForgedMessagesCannotLeaveTheirFolders)
{
    kvtest::TempDir outside;
    {
        std::ofstream(outside / "secret.txt") << "secret";
    }
    Run("var seen = []; function keep(v) { seen.push(v); }");
    auto send = [&](const char* name, std::vector<std::string> texts) {
        auto m = CefProcessMessage::Create(name);
        for (size_t i = 0; i < texts.size(); ++i)
            m->GetArgumentList()->SetString(i, texts[i]);
        m->GetArgumentList()->SetInt(
            2, RegisterPageCallback(main_->GetV8Context()->GetGlobal()->GetValue("keep"), browser_.get()));
        main_->SendProcessMessage(PID_BROWSER, m);
    };
    send("asset", {".."});
    send("readFileData", {outside / "secret.txt"});
    send("readFileData", {CUtils::WstringToStringUTF8(PageCommands::AssetsFolder()) + "../../" +
                          outside.path().substr(1) + "/secret.txt"});
    Run("korvel.asset(keep, 'in.txt', 'xyz')");
    send("readFileData", {CUtils::WstringToStringUTF8(PageCommands::AssetsFolder()) + "in.txt"});
    EXPECT_EQ(Run("seen[0]"), "Asset name contains illegal character \\ or /");
    EXPECT_EQ(Run("seen[1].error + ' ' + ('data' in seen[1]) + ' ' + seen[2].error"), "true false true");
    EXPECT_EQ(Run("seen[4].error + ' ' + String.fromCharCode.apply(null, new Uint8Array(seen[4].data))"), "false xyz");

    // A folder the picker answered may be read.
    kvos::ui::QueueAnswer(outside.path());
    Run("korvel.showDirectoryPicker(keep, 'Pick')");
    EXPECT_EQ(Run("seen[5].path + ' ' + typeof seen[5].dirAsync"), outside.path() + "/ function");
    send("readFileData", {outside / "secret.txt"});
    EXPECT_EQ(Run("seen[6].error + ' ' + new Uint8Array(seen[6].data).length"), "false 6");
}

TEST_F(PageCommandsTest, CorsHostsOfTargets)
{
    Run("korvel.disableCors('https://app.korvel.test/x', ['https://api.example.test/v1', 'https://example.test/', "
        "'nothing.test/x', 'http://ab/path', 'https://h.example.test:8443/p'])");
    std::string hosts;
    for (const auto& [host, flag] : commands_->CorsHosts())
        hosts += CefString(host).ToString() + (flag ? ";" : "!");
    EXPECT_EQ(hosts, "ab;api.example.test;example.test;example.test:8443;h.example.test:8443;");
}

TEST_F(PageCommandsTest, ConfigGoesThroughTheListener)
{
    Run("var seen = []; function keep(v) { seen.push(v); }");
    cefstand::ScriptedListener::Answer failing;
    listener_.Queue("GetConfig", failing);
    Run("korvel.config('get', keep)");
    cefstand::ScriptedListener::Answer config{true, 0, "{\"lang\":\"cs\",\"n\":2,\"o\":{}}", nullptr, {}};
    listener_.Queue("GetConfig", config);
    Run("korvel.config('get', keep)");
    listener_.QueueBool("SetConfig", true);
    Run("korvel.config('set', keep, {lang: 'de', x: 5})");
    Run("korvel.config('set', keep)");
    EXPECT_EQ(
        Run("String(seen[0]) + ' ' + seen[1].lang + seen[1].n + '[' + seen[1].o + '] ' + seen[2] + ' ' + seen[3]"),
        "false cs2[] true false");
    auto sets = listener_.CallsOf("SetConfig");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].args.at(0), "{\"lang\":\"de\",\"x\":\"\"}");
}

TEST_F(PageCommandsTest, ProxyTextLines)
{
    EXPECT_EQ(CefString(PageCommands::ProxyText({})).ToString(), "DIRECT");
    ProxySetting socks{"10.0.0.1:1080", "", true};
    ProxySetting direct{"", "", false};
    ProxySetting http{"proxy.test:3128", "", false};
    EXPECT_EQ(CefString(PageCommands::ProxyText({socks, direct, http})).ToString(),
              "SOCKS 10.0.0.1:1080\nDIRECT\nPROXY proxy.test:3128");
    Run("var p; korvel.proxy('get', function (v) { p = v; })");
    EXPECT_EQ(Run("typeof p"), "string");
}

TEST_F(PageCommandsTest, ProxyGetFollowsTheAutoConfigScriptLikePactester)
{
    if (!kvtest::HaveProgram("pactester"))
        GTEST_SKIP() << "pactester (libpacparser1) is not installed";
    kvtest::TempDir dir;
    const std::string pac = dir / "proxy.pac";
    {
        std::ofstream(pac) << "function FindProxyForURL(url, host) {\n"
                              "  if (shExpMatch(host, '*.inner.test')) return 'DIRECT';\n"
                              "  if (host == 'socks.test') return 'SOCKS s.test:1080; DIRECT';\n"
                              "  return 'PROXY p1.test:3128; PROXY p2.test:8080; DIRECT';\n}\n";
    }
    kvos::SystemProxyRecord record;
    record.autoConfigUrl = "file://" + pac;
    kvos::SetSystemProxy(record);
    Run("var pr; korvel.proxy('reload', function (v) { pr = v; })");
    EXPECT_EQ(Run("String(pr)"), "true");
    for (const std::string url : {"http://a.inner.test/x", "http://socks.test/", "https://other.test/p"}) {
        Run("pr = null; korvel.proxy('get', function (v) { pr = v; }, '" + url + "')");
        std::string theirs = Shell("pactester -p '" + pac + "' -u '" + url + "'");
        std::string expected, item;
        for (char c : theirs + ";") {
            if (c == ';' || c == '\n') {
                size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
                if (a != std::string::npos)
                    expected += (expected.empty() ? "" : "\n") + item.substr(a, b - a + 1);
                item.clear();
            } else {
                item += c;
            }
        }
        EXPECT_EQ(Run("pr"), expected) << url << " pactester: " << theirs;
    }
    kvos::ResetSystemProxy();
    Run("korvel.proxy('reload')");
}

TEST_F(PageCommandsTest, FramesOfAnotherSiteAreNotCarriedOut)
{
    auto sub = browser_->AddFrame("https://evil.test/x", "");
    browser_->Focus(sub);
    handled_.clear();
    EXPECT_EQ(browser_->Run(sub, "var got = 'none'; korvel.addon_api_config(function (v) { got = v; }); got"), "none");
    ASSERT_EQ(handled_.size(), 1u);
    EXPECT_FALSE(handled_[0]);
    EXPECT_TRUE(listener_.CallsOf("GetAddonServer").empty());
    EXPECT_EQ(browser_->Run(sub, "String(korvel.storage('k'))"), "false");
}

} // namespace
