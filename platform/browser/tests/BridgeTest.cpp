#include "BrowserTestSupport.h"

#include "glasview/BrowserApp.h"

#include "Foundation/Config.h"

#include <gtest/gtest.h>

#include <algorithm>

using cefstand::ScriptedListener;

namespace {

class Bridge : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        Config_Default::Initialize(std::wstring());
        listener_.SetDefaultText("GetCachePath", root_ / "profile");
        listener_.SetDefaultText("GetStartUrl", "data:text/html,<title>Start</title>");
        listener_.OnCall("OnBrowserWindow", [this](const cefstand::ListenerCall&) { ++windows_; });
    }
    ScriptedListener listener_;
    std::atomic<int> windows_{0};
};

std::vector<std::string> States(const ScriptedListener& l)
{
    std::vector<std::string> out;
    for (auto& c : l.CallsOf("OnBridgeState"))
        out.push_back(c.args[0]);
    return out;
}

} // namespace

TEST_F(Bridge, SubProcessReportsOnlyStateZeroAndReturnsItsCode)
{
    for (const auto& [type, code] : std::vector<std::pair<std::string, int>>{{"renderer", 0}, {"gpu-process", 7}}) {
        ScriptedListener listener;
        cefstand::SetProcessCommandLine({"korvel-browser", "--type=" + type, "--kv-exit-code=" + std::to_string(code)});
        CefMainArgs args;
        EXPECT_EQ(Korvan::CEFBridge::StartGlasview(listener, args), code);
        EXPECT_EQ(listener.Operations(), std::vector<std::string>{"OnBridgeState"}) << type;
        EXPECT_EQ(States(listener), std::vector<std::string>{"0"});
        EXPECT_EQ(cefstand::SubProcessType(), type);
        // A sub-process sets its switches and schemes as well.
        EXPECT_EQ(cefstand::Schemes().size(), 3u);
    }
    cefstand::SetProcessCommandLine({});
}

TEST_F(Bridge, BrowserProcessAsksInOrderAndReturnsZeroAfterClose)
{
    listener_.SetDefaultText("GetLocale", "cs-CZ");
    listener_.SetDefaultInt("GetRemoteDebuggingPort", 9222);
    {
        kvtest::BrowserRun run(listener_);
        ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("end", "data:text/html,<title>Start"), 10000));
        EXPECT_TRUE(listener_.Control());
        listener_.Control()->Close();
        ASSERT_TRUE(run.Wait());
        EXPECT_EQ(run.code(), 0);
    }
    std::vector<std::string> ops = listener_.Operations();
    std::vector<std::string> startup(ops.begin(), ops.begin() + 6);
    EXPECT_EQ(startup, (std::vector<std::string>{"OnBridgeState", "GetRemoteDebuggingPort", "GetRemoteDebuggingPort",
                                                 "GetLocale", "GetCachePath", "OnBridgeState"}));
    EXPECT_EQ(States(listener_), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(ops.back(), "OnBridgeState");
    const CefSettings s = cefstand::InitializedSettings();
    EXPECT_EQ(s.no_sandbox, 1);
    EXPECT_EQ(s.remote_debugging_port, 9222);
    EXPECT_EQ(s.locale.ToString(), "cs");
    EXPECT_EQ(s.cache_path.ToString(), root_ / "profile");
    EXPECT_EQ(s.root_cache_path.ToString(), root_ / "profile");
    // Everything between states 1 and 2 ran on the UI thread, the entry's own.
    for (size_t i = 6; i + 1 < ops.size(); ++i)
        EXPECT_EQ(listener_.Calls()[i].thread, "UI") << ops[i];
    // The reserved slots are never called.
    for (const char* r : {"ReservedOperation1", "ReservedOperation2", "ReservedOperation3"})
        EXPECT_EQ(listener_.Count(r), 0u);
}

TEST_F(Bridge, SettingsFollowTheListener)
{
    struct Case
    {
        std::string locale;
        int port;
        std::string cache;
        std::string wantLocale;
    };
    const std::vector<Case> cases = {{"cs-CZ", 0, "", "cs"}, {"d", 5, "/x", "d"}, {"", 0, "", ""}};
    for (const auto& c : cases) {
        ScriptedListener listener;
        listener.SetDefaultText("GetLocale", c.locale);
        listener.SetDefaultInt("GetRemoteDebuggingPort", c.port);
        listener.SetDefaultText("GetCachePath", c.cache);
        listener.SetDefaultText("GetStartUrl", "data:text/html,x");
        kvtest::BrowserRun run(listener);
        ASSERT_TRUE(listener.WaitForCount("OnBrowserWindow", 1, 10000));
        listener.Control()->Close();
        ASSERT_TRUE(run.Wait());
        const CefSettings s = cefstand::InitializedSettings();
        EXPECT_EQ(s.locale.ToString(), c.wantLocale);
        EXPECT_EQ(s.remote_debugging_port, c.port);
        EXPECT_EQ(s.cache_path.ToString(), c.cache);
        EXPECT_EQ(s.root_cache_path.ToString(), c.cache);
        // A port of 0 is asked for once only.
        EXPECT_EQ(listener.Count("GetRemoteDebuggingPort"), c.port ? 2u : 1u);
    }
}

TEST_F(Bridge, CopiesItsStepsToTheEngineLogOnlyAtInformationLevel)
{
    const std::vector<std::string> steps = {
        "CEFBridge::StartGlasview - before CefExecuteProcess",
        "CEFBridge::StartGlasview - after CefExecuteProcess code: -1",
        "CEFBridge::StartGlasview - before CefInitialize",
        "CEFBridge::StartGlasview - before CefRunMessageLoop",
        "CEFBridge::StartGlasview - after CefRunMessageLoop",
    };
    for (int level : {2, 0}) {
        cefstand::SetMinLogLevel(level);
        const size_t before = cefstand::LogLines().size();
        ScriptedListener listener;
        listener.SetDefaultText("GetStartUrl", "data:text/html,x");
        {
            kvtest::BrowserRun run(listener);
            ASSERT_TRUE(listener.WaitForCount("OnBrowserWindow", 1, 10000));
            listener.Control()->Close();
            ASSERT_TRUE(run.Wait());
        }
        std::vector<std::string> lines = cefstand::LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        if (level == 2)
            EXPECT_TRUE(lines.empty());
        else {
            std::vector<std::string> want;
            for (const auto& s : steps)
                want.push_back("INFO: " + s);
            EXPECT_EQ(lines, want);
        }
    }
    cefstand::SetMinLogLevel(2);
}

TEST_F(Bridge, SwitchesFollowTheSoftwareRendererSetting)
{
    const std::vector<std::pair<std::string, bool>> values = {{"1", true},  {"TRUE", true}, {"On", true},
                                                              {"0", false}, {"yes", false}, {"", false}};
    for (const auto& [value, software] : values) {
        {
            Config config;
            config().SetProperty(std::string("software_renderer"), value);
        }
        ScriptedListener listener;
        cefstand::SetProcessCommandLine({"korvel-browser", "--type=renderer"});
        CefMainArgs args;
        Korvan::CEFBridge::StartGlasview(listener, args);
        std::vector<std::string> want = {"type=renderer"};
        if (software)
            want.insert(want.end(), {"disable-gpu", "disable-gpu-compositing", "enable-begin-frame-scheduling"});
        want.push_back("enable-html-drag-drop");
        EXPECT_EQ(cefstand::Switches(), want) << value;
    }
    cefstand::SetProcessCommandLine({});
}

TEST_F(Bridge, RegistersThreeSchemesInOrder)
{
    ScriptedListener listener;
    cefstand::SetProcessCommandLine({"korvel-browser", "--type=utility"});
    CefMainArgs args;
    Korvan::CEFBridge::StartGlasview(listener, args);
    cefstand::SetProcessCommandLine({});
    EXPECT_EQ(cefstand::Schemes(),
              (std::vector<std::pair<std::string, int>>{{"client", 25}, {"filedata", 27}, {"signing", 27}}));
}
