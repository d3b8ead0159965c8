// The browser bridge against a python3 double of the browser host program:
// its command line, the window wait, the "cef" route's commands with curl
// and the storage password.
#include "BrowserDouble.h"
#include "StatusTestSupport.h"

#include "Addon/CAddOnLogic.h"
#include "Addon/PluginManager.h"
#include "Crypto/PCUIDGenerator.h"
#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "Network/CookiesManager.h"
#include "Network/HTTPConnector.h"
#include "support/Json.h"
#include "support/LogCapture.h"

#include "os/KeyState.h"
#include "os/UserInterface.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace addontest;
using Clock = std::chrono::steady_clock;

namespace {

// md5sum prints 32 hex digits followed by the input's name; only the digits are kept.
std::string Md5(const std::string& text) { return kvtest::Run({"md5sum"}, text).out.substr(0, 32); }

// Runs an add-on against the browser double installed in a modules folder of the test's own. The
// double appends what happens to it to recordFile, one JSON object a line, and the tests read that
// back through Records and WaitRecords. With Cef a test plays the browser's part itself and talks
// to the route directly.
class Bridge : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        // A skip returns from SetUp at once but TearDown still runs, which is why it must cope
        // with an add-on and environment guards that were never made.
        if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl") || !kvtest::HaveProgram("md5sum"))
            GTEST_SKIP() << "python3, curl and md5sum are needed";
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::ui::ResetScript();
        kvos::keys::ResetKeys();
        kvos::msg::ResetMessageWindows();
        modules = root_ / "modules";
        ASSERT_EQ(mkdir(modules.c_str(), 0700), 0);
        ASSERT_TRUE(addontest::InstallBrowserDouble(modules));
        // The add-on looks for the browser program beside its own module, so this path leads it to
        // the double.
        CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(modules + "/libKorvel_Common.so"));
        config = kvtest::ConfigPath();
        kvtest::UseConfig("[Vanteos]\r\n");
        recordFile = root_ / "double.jsonl";
        // The double is a child process and learns from this inherited variable where to write, so
        // it has to be set before any add-on starts.
        recordEnv = std::make_unique<kvtest::ScopedEnv>("KV_DOUBLE_RECORD", recordFile);
    }
    void TearDown() override
    {
        // Null when the set-up was skipped or when the test has already dropped the add-on itself.
        if (addon)
            addon->StopConcurrentServices();
        addon.reset();
        kvos::keys::ResetKeys();
        kvos::msg::ResetMessageWindows();
        // The variables are put back only after the add-on is gone, so it never runs with the
        // outer values half restored.
        recordEnv.reset();
        portalEnv.reset();
        kvtest::RootedTest::TearDown();
    }

    // Starts a fresh add-on with its server. A test may call it once per case, provided it has
    // dropped the former add-on and reset the message windows first. Settings that a case needs in
    // the config file are written before the call.
    void Make(const char* brand = nullptr, bool hideOnClose = false, void* window = nullptr,
              const char* serverAddress = nullptr)
    {
        // Drops the override of an earlier Make, so that this start's plug-in check again sees the
        // machine's own setting.
        portalEnv.reset();
        KVVersion v;
        v.major = 2;
        v.minor = 6;
        v.build = 5255;
        addon = std::make_unique<StatusAddon>(false, v);
        addon->InitAddon(window, "archicad", brand, serverAddress, hideOnClose);
        addon->InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        // A failed ASSERT in a helper leaves only the helper: the test goes on, with port at its
        // former value.
        ASSERT_FALSE(addon->GetPorts().empty());
        port = addon->GetPorts().front();
        // The plug-in check of the start goes to this machine's portal
        // setting; the cases then name the built-in portal, which nothing
        // here connects to.
        addon->GetPluginManager()->WaitForInit();
        portalEnv = std::make_unique<kvtest::ScopedEnv>(CAddOnLogic::kPortalVariable, std::nullopt);
    }

    // Reads the whole file afresh and returns the matching events in the order they were written.
    // A file that does not exist yet gives an empty list.
    std::vector<Json::Value> Records(const std::string& event)
    {
        std::vector<Json::Value> out;
        std::ifstream in(recordFile);
        std::string line;
        while (std::getline(in, line)) {
            Json::Value v = kvtest::ParseJson(line);
            if (v["event"].asString() == event)
                out.push_back(v);
        }
        return out;
    }
    // Waits until the double has recorded n events of the kind.
    bool WaitRecords(const std::string& event, size_t n)
    {
        // The double writes from its own process, so a record may come some time after the call
        // that caused it. More than n records also count as success; a test that needs an exact
        // number checks the size itself.
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Records(event).size() < n)
            if (Clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    }
    // Gives the last token in the add-on's list that it issued itself and that is still active, or
    // an empty string when there is none.
    std::string LastIssuedToken()
    {
        std::string token;
        for (const AccessTokenRecord& r : addon->GetAccessTokenRecords())
            if (r.mode == AccessTokenRecord::kIssued && r.active)
                token = r.token;
        return token;
    }
    // Posts to the "cef" route as the browser would. Calls that send form parts with -F pass no
    // body, because curl does not accept -F together with a data option.
    Answer Cef(const std::string& token, const std::string& command, const std::optional<std::string>& body,
               std::vector<std::string> extra = {})
    {
        // An empty command leaves the header out, which is how the case without any command is
        // made.
        if (!command.empty())
            extra.insert(extra.begin(), {"-H", "X-Korvel-CEF-Command: " + command});
        return Http(port, token, "POST", "/cef", body, extra);
    }

    std::string modules, config, recordFile;
    std::unique_ptr<kvtest::ScopedEnv> recordEnv, portalEnv;
    std::unique_ptr<StatusAddon> addon;
    int port = -1;
};

} // namespace

TEST_F(Bridge, TheCommandLineHoldsEveryItemInItsOrder)
{
    struct Case
    {
        const char* brand;
        // keys stands for Shift and Control both held, the switch to test mode.
        bool hide, keys;
        uintptr_t window;
        const char* lang; // null: the session's language
    } cases[] = {
        {nullptr, false, false, 0, "de-DE"},
        {"ABCD1234", true, false, 0x1A2B, nullptr},
        {nullptr, false, true, 0x1A2B, "cs-CZ"},
    };
    // Each case needs a clean start: without removing the record file, the wait for one "start"
    // would be met by the previous case's record.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brand ? c.brand : "no brand");
        addon.reset();
        kvos::msg::ResetMessageWindows();
        std::remove(recordFile.c_str());
        // A case without a language writes no lang line, so the add-on falls back to the language
        // that GetLang reports.
        kvtest::WriteFile(config,
                          std::string("[Vanteos]\r\n") + (c.lang ? "lang=" + std::string(c.lang) + "\r\n" : ""));
        kvos::keys::SetKeyDown(kvos::keys::kShift, c.keys);
        kvos::keys::SetKeyDown(kvos::keys::kControl, c.keys);
        kvos::ui::ResetScript();
        Make(c.brand, c.hide, reinterpret_cast<void*>(c.window));
        ASSERT_EQ(addon->ExecuteAddonCommand(Korvan::kMaterial), 0);
        ASSERT_TRUE(WaitRecords("start", 1));
        const Json::Value start = Records("start").front();
        const std::string brand = c.brand ? CUtils::ToLowerCase(std::string(c.brand)) : "";
        const std::string language = c.lang ? c.lang : LocalizationManager::GetLang(nullptr).full_code;
        // The handle goes out as lower-case hex without a prefix: 0x1A2B becomes window=[1a2b],
        // and no window becomes window=[0].
        char window[16];
        std::snprintf(window, sizeof window, "%x", static_cast<unsigned>(c.window));
        const std::string serverUrl = c.keys ? CAddOnLogic::kLocalTestServer : CAddOnLogic::kDefaultPortal;
        // The whole line is compared, so order, spacing and empty items such as version=[] count
        // too. The pid is the test's own, since the add-on runs in this process, and the token is
        // the one issued for this start.
        std::string expected = "--js-flags=--max_old_space_size=8192 serverurl=[" + serverUrl +
                               "] tool=[material] software=[archicad] brand=[" + brand +
                               "] plugin=[2.6.5255] version=[] key=[" + Md5(PCUIDGenerator::GetUID()) +
                               "] platform=[win] caption=[Korvel Tools] server=[localhost] config=[" + config +
                               "] port=[" + std::to_string(port) + "] token=[" + LastIssuedToken() + "] language=[" +
                               language + "] pid=[" + std::to_string(getpid()) + "] close=[" +
                               (c.hide ? "hide" : "close") + "] window=[" + window + "] remote_debugging_port=[0]";
        // The trailing words have a fixed order: testmode only with the keys held, clientdownload
        // in each case, favicon only with a brand.
        if (c.keys)
            expected += " testmode";
        expected += " clientdownload";
        if (c.brand)
            expected += " favicon";
        EXPECT_EQ(start["line"].asString(), expected);
        const auto boxes = kvos::ui::Records();
        // Test mode tells the user once, in a box without an owner even though this case passes a
        // window. The other cases must stay silent.
        if (c.keys) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "Going to use test server");
            EXPECT_EQ(boxes[0].text, "Going to use test server");
            EXPECT_EQ(boxes[0].owner, nullptr);
            EXPECT_TRUE(addon->IsTestMode());
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        addon->CloseCefWindow();
        EXPECT_FALSE(addon->IsAddonRunning());
        // Read without waiting, so CloseCefWindow may return only once the double has taken and
        // recorded the exit command.
        ASSERT_EQ(Records("command").size(), 1u);
        EXPECT_EQ(Records("command")[0]["parts"], kvtest::ParseJson(R"([["event","exit"],["code","0"]])"));
    }
}

TEST_F(Bridge, EachEditionOpensItsOwnAddress)
{
    // The brand identifiers the editions pass: none for the maker's edition,
    // then the Pellura and the Drovik edition's.
    const struct
    {
        const char* brand;
        const char* serverUrl;
    } cases[] = {
        {"", CAddOnLogic::kDefaultPortal},
        {"9b62d560", CAddOnLogic::kPelluraPortal},
        {"01582a43", CAddOnLogic::kDrovikViewer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brand);
        addon.reset();
        kvos::msg::ResetMessageWindows();
        std::remove(recordFile.c_str());
        Make(c.brand);
        ASSERT_EQ(addon->ExecuteAddonCommand(Korvan::kMaterial), 0);
        ASSERT_TRUE(WaitRecords("start", 1));
        const std::string line = Records("start").front()["line"].asString();
        // The pattern runs on to the bracket and space after the brand, so a longer brand would
        // not match, and the empty one must appear as brand=[].
        EXPECT_NE(line.find("serverurl=[" + std::string(c.serverUrl) + "] tool=[material] software=[archicad] brand=[" +
                            c.brand + "] "),
                  std::string::npos)
            << line;
        addon->CloseCefWindow();
    }
}

TEST_F(Bridge, ARunningBrowserOnlyGetsTheRouteQueued)
{
    Make();
    // The first command starts the browser; those after it find it running and are only queued for
    // its next poll.
    ASSERT_EQ(addon->ExecuteAddonCommand(Korvan::kHelp), 0);
    const std::string token = LastIssuedToken();
    EXPECT_EQ(addon->ExecuteAddonCommand(Korvan::kDetail), 0);
    EXPECT_EQ(addon->ExecuteAddonCommand(Korvan::kReloadConfiguration), 0);
    // Code 0 is refused and queues nothing. The records below prove it: the third command is the
    // empty route of code 12345, with nothing in between.
    EXPECT_EQ(addon->ExecuteAddonCommand(0), -1);
    ASSERT_TRUE(WaitRecords("command", 2));
    EXPECT_EQ(LastIssuedToken(), token); // no new start, no new token
    EXPECT_EQ(Records("start").size(), 1u);
    EXPECT_EQ(Records("command")[0]["parts"], kvtest::ParseJson(R"([["tool","detail"],["event","open tool"]])"));
    // Reloading the configuration is a "config" event, not the "open tool" of the other routes.
    EXPECT_EQ(Records("command")[1]["parts"], kvtest::ParseJson(R"([["tool","reload"],["event","config"]])"));
    EXPECT_EQ(addon->GetBridge()->GetWindowHandle(), reinterpret_cast<void*>(4660));
    // A code the table does not know opens the empty route.
    EXPECT_EQ(addon->ExecuteAddonCommand(12345), 0);
    EXPECT_EQ(addon->ExecuteAddonCustomCommand("tools/custom"), 0);
    ASSERT_TRUE(WaitRecords("command", 4));
    EXPECT_EQ(Records("command")[2]["parts"], kvtest::ParseJson(R"([["tool",""],["event","open tool"]])"));
    EXPECT_EQ(Records("command")[3]["parts"], kvtest::ParseJson(R"([["tool","tools/custom"],["event","open tool"]])"));
    addon->CloseCefWindow();
}

TEST_F(Bridge, TestModeTakesTheConfiguredTestServer)
{
    // With both keys held, a testServer entry replaces the built-in local test server, and its
    // address is passed on unchanged with its closing slash.
    kvtest::WriteFile(config, "[Vanteos]\r\ntestServer=http://127.0.0.1:9/nette/\r\n");
    kvos::keys::SetKeyDown(kvos::keys::kShift, true);
    kvos::keys::SetKeyDown(kvos::keys::kControl, true);
    Make();
    ASSERT_EQ(addon->ExecuteAddonCommand(Korvan::kHelp), 0);
    ASSERT_TRUE(WaitRecords("start", 1));
    const std::string line = Records("start")[0]["line"].asString();
    EXPECT_NE(line.find("serverurl=[http://127.0.0.1:9/nette/] tool=[help] "), std::string::npos) << line;
    EXPECT_EQ(addon->GetServerUrl(), "http://127.0.0.1:9/nette/");
    // Only Shift is not enough.
    kvos::keys::SetKeyDown(kvos::keys::kControl, false);
    // The keys are looked at on each browser start and not once in Make, so the browser is closed
    // and started again with Control released.
    addon->CloseCefWindow();
    // Makes the first "start" record below the one of the second start.
    std::remove(recordFile.c_str());
    ASSERT_EQ(addon->ExecuteAddonCommand(Korvan::kHelp), 0);
    ASSERT_TRUE(WaitRecords("start", 1));
    EXPECT_EQ(Records("start")[0]["line"].asString().find(" testmode"), std::string::npos);
    EXPECT_FALSE(addon->IsTestMode());
    addon->CloseCefWindow();
}

TEST_F(Bridge, TheBrowsersOwnEndIsNoticed)
{
    Make();
    ASSERT_EQ(addon->ExecuteAddonCommand(Korvan::kHelp), 0);
    EXPECT_TRUE(addon->IsAddonRunning());
    // The double reports its end when it closes by itself.
    Cef(LastIssuedToken(), "IPC_CEF_FINISHED", std::string(""));
    EXPECT_FALSE(addon->IsAddonRunning());
    EXPECT_EQ(addon->GetBridge()->GetWindowHandle(), nullptr);
    // The next route starts it again, with a new token.
    const std::string before = LastIssuedToken();
    ASSERT_EQ(addon->ExecuteAddonCommand(Korvan::kDetail), 0);
    EXPECT_NE(LastIssuedToken(), before);
    // The record file was not cleared, so the first start counts as one of the two.
    ASSERT_TRUE(WaitRecords("start", 2));
    addon->CloseCefWindow();
}

TEST_F(Bridge, ABrowserThatEndsOrShowsNoWindowGivesTwelve)
{
    // Both ways of getting no window give the same code, whether the program ends by itself or
    // stays up without showing one.
    for (const char* mode : {"exit", "nowindow"}) {
        SCOPED_TRACE(mode);
        // The child process inherits the mode, so it is set before the start; the guard restores
        // it at the end of each pass.
        kvtest::ScopedEnv env("KV_DOUBLE_MODE", std::string(mode));
        addon.reset();
        kvos::msg::ResetMessageWindows();
        Make();
        // Shortens the wait for a window to 600 ms. The limit of 5000 below leaves room for slow
        // machines and still catches a wait that ignores the budget.
        addon->GetBridge()->SetWindowBudgetMs(600);
        const auto start = Clock::now();
        EXPECT_EQ(addon->ExecuteAddonCommand(Korvan::kHelp), 12);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 5000);
        EXPECT_FALSE(addon->GetBridge()->IsRunning());
    }
}

TEST_F(Bridge, AMissingProgramIsAWarningAndTwelve)
{
    Make();
    // Removed only after Make, because the add-on's start already runs this program once to fetch
    // the storage password.
    std::remove((modules + "/Korvel Tools.exe").c_str());
    EXPECT_EQ(addon->ExecuteAddonCommand(Korvan::kHelp), 12);
    const auto boxes = kvos::ui::Records();
    // Exactly one box, and its text names the program, so the user can tell what is missing.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, kvos::ui::Icon::Warning);
    EXPECT_NE(boxes[0].text.find("Korvel Tools.exe"), std::string::npos) << boxes[0].text;
}

TEST_F(Bridge, AFailedStartLogsNoTokenOfTheCommandLine)
{
    Make();
    std::remove((modules + "/Korvel Tools.exe").c_str());
    std::vector<std::string> lines;
    {
        // Covers only the failing start. The lines are copied out before the capture ends.
        kvtest::LogCapture capture;
        EXPECT_EQ(addon->ExecuteAddonCommand(Korvan::kHelp), 12);
        lines = kvtest::LogCapture::Lines();
    }
    // The token was issued for the command line before the start failed and is still in the list,
    // so it can be searched for.
    const std::string token = LastIssuedToken();
    // An empty token would be found in every line and blame the log for a token that was never
    // issued, hence the length check first.
    ASSERT_EQ(token.size(), 48u);
    bool named = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        named = named || line.find("Korvel Tools.exe") != std::string::npos;
    }
    EXPECT_TRUE(named); // the failure itself is still logged
}

TEST_F(Bridge, ListenGivesQueuedCommandsOldestFirstThenKeepAlive)
{
    Make();
    const std::string token = addon->GenerateCEFAccessToken();
    // The idle poll must be held for about this long. The check further down asks for 500 ms, 100
    // less than the budget, to allow for timer slack.
    addon->GetBridge()->SetListenBudgetMs(600);
    // Both are queued before the first poll. Each poll takes one command, so the first answer
    // holds "first" and the second "second".
    addon->GetBridge()->QueueBrowserCommand(L"open tool", "first");
    addon->GetBridge()->QueueBrowserCommand(L"open tool", "second");
    const Answer a = Cef(token, "IPC_LISTEN", std::nullopt);
    const Answer b = Cef(token, "IPC_LISTEN", std::nullopt);
    EXPECT_EQ(a.status, "HTTP/1.1 200 OK");
    EXPECT_NE(a.body.find("first"), std::string::npos);
    // Compares positions in the raw text, since the order of the parts matters and not only their
    // presence.
    EXPECT_LT(a.body.find("\"tool\""), a.body.find("\"event\""));
    EXPECT_NE(b.body.find("second"), std::string::npos);
    const auto start = Clock::now();
    const Answer idle = Cef(token, "IPC_LISTEN", std::nullopt);
    EXPECT_EQ(idle.body, "KeepAlive");
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 500);
    // A command queued while a poll waits is answered at once.
    addon->GetBridge()->SetListenBudgetMs(10000);
    auto waiting = std::async(std::launch::async, [&] { return Cef(token, "IPC_LISTEN", std::nullopt); });
    // Gives the poll time to reach the server. Should it come later, it finds the command already
    // queued and the test still passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    addon->GetBridge()->QueueBrowserCommand(L"open tool", "third");
    EXPECT_NE(waiting.get().body.find("third"), std::string::npos);
}

TEST_F(Bridge, CommandsOfTheRouteAndTheirBadInput)
{
    Make();
    const std::string token = addon->GenerateCEFAccessToken();
    EXPECT_EQ(Cef(token, "", std::string("x")).status, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(Cef(token, "IPC_BOGUS", std::string("x")).status, "HTTP/1.1 404 Not Found");
    // The handle is taken from form parts only. The same text sent as plain text is ignored, and
    // the handle stays null because no browser was started here.
    Cef(token, "IPC_HANDLES", std::string("window_handle=77"), {"-H", "Content-Type: text/plain"});
    EXPECT_EQ(addon->GetBridge()->GetWindowHandle(), nullptr);
    Cef(token, "IPC_HANDLES", std::nullopt, {"-F", "window_handle=77", "-F", "storage_password=k"});
    // The form value is read as a decimal number.
    EXPECT_EQ(addon->GetBridge()->GetWindowHandle(), reinterpret_cast<void*>(77));
    // The two bad questions are told apart by the status line: a body that is not multipart, and a
    // multipart body without the resource part. Proxy alone does not make a question.
    EXPECT_EQ(Cef(token, "IPC_AUTHENTICATE", std::string("resource=x"), {"-H", "Content-Type: text/plain"}).status,
              "HTTP/1.1 400 Expecting multipart body");
    EXPECT_EQ(Cef(token, "IPC_AUTHENTICATE", std::nullopt, {"-F", "proxy=1"}).status,
              "HTTP/1.1 400 Missing resource value");
    // A learned token never reaches the route.
    EXPECT_EQ(Cef("not-issued", "IPC_LISTEN", std::nullopt).status, "HTTP/1.1 403 Access forbidden");
}

TEST_F(Bridge, CookiesReachTheCookieStore)
{
    Make();
    const std::string token = addon->GenerateCEFAccessToken();
    // A body with the host line alone stores nothing, which the last lookup confirms.
    Cef(token, "IPC_COOKIES", std::string("only.korvel.test\n"));
    // The first line names the host, and each further line is one cookie. The empty line in the
    // middle is skipped and does not end the list.
    Cef(token, "IPC_COOKIES", std::string("app.korvel.test\nsid=abc; Path=/\n\ntheme=dark; Path=/\n"));
    std::vector<CookiesManager::TCookie> cookies;
    HTTPConnector::GetGlobalCookiesManager().GetCookiesForHost("app.korvel.test", cookies);
    std::map<std::string, std::string> byName;
    // A cookie that was not stored reads as an empty value through byName, so the checks below
    // fail without a lookup of their own.
    for (const auto& c : cookies)
        byName[c.name] = c.value;
    EXPECT_EQ(byName["sid"], "abc");
    EXPECT_EQ(byName["theme"], "dark");
    cookies.clear();
    HTTPConnector::GetGlobalCookiesManager().GetCookiesForHost("only.korvel.test", cookies);
    EXPECT_TRUE(cookies.empty());
}

TEST_F(Bridge, AuthenticateAsksTheMainThreadAndAnswersTheCredentials)
{
    Make();
    const std::string token = addon->GenerateCEFAccessToken();
    addon->credentials = std::make_pair(std::wstring(L"ana"), std::wstring(L"s3cret"));
    Answer given, none;
    // The worker that serves the request needs an answer from the main thread, which is this one.
    // Calling Cef directly would block it in curl with nobody pumping the queue. The answer is
    // read only after WhilePumping has joined its thread.
    WhilePumping([&] {
        given = Cef(token, "IPC_AUTHENTICATE", std::nullopt,
                    {"-F", "resource=https://a.korvel.test/", "-F", "proxy=0", "-F", "realm=Zone"});
    });
    EXPECT_EQ(given.status, "HTTP/1.1 200 OK");
    EXPECT_LT(given.body.find("\"username\""), given.body.find("\"password\""));
    // Checks the raw bytes of a part: the blank line, the value, and the line end before the next
    // boundary.
    EXPECT_NE(given.body.find("\r\n\r\nana\r\n"), std::string::npos);
    EXPECT_NE(given.body.find("\r\n\r\ns3cret\r\n"), std::string::npos);
    // The question was put on the test's thread and not on the server's worker.
    EXPECT_EQ(addon->credentialThread.load(), CUtils::GetCurrentThreadId());
    ASSERT_EQ(addon->prompts.size(), 1u);
    EXPECT_EQ(addon->prompts[0],
              AddonBase::CredentialPrompt(L"https://a.korvel.test/", false, L"Zone", WebAuthenticator::NoError));
    // Without credentials, as after a cancelled prompt, the answer is 204 and not an error. This
    // request also leaves out proxy and realm, so only the resource is required.
    addon->credentials.reset();
    WhilePumping([&] {
        none = Cef(token, "IPC_AUTHENTICATE", std::nullopt, {"-F", "resource=https://b.korvel.test/"});
    });
    EXPECT_EQ(none.status, "HTTP/1.1 204 No Content");
}

TEST_F(Bridge, TheStartWaitStillAnswersTheBrowsersCredentialQuestion)
{
    kvtest::ScopedEnv env("KV_DOUBLE_MODE", std::string("nowindow"));
    Make();
    // Long enough for the question to fall well inside the wait. The double never shows a window,
    // so the start uses up the whole budget and ends with 12.
    addon->GetBridge()->SetWindowBudgetMs(6000);
    addon->credentials = std::make_pair(std::wstring(L"u"), std::wstring(L"p"));
    // Started first, because ExecuteAddonCommand holds the test's thread until the wait is over.
    auto asked = std::async(std::launch::async, [&] {
        // The token of the start that is running.
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (LastIssuedToken().empty() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Lets the start get from issuing its token into the wait for the window.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = Clock::now();
        Answer a = Cef(LastIssuedToken(), "IPC_AUTHENTICATE", std::nullopt, {"-F", "resource=https://c.korvel.test/"});
        return std::make_pair(a, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    });
    EXPECT_EQ(addon->ExecuteAddonCommand(Korvan::kHelp), 12);
    const auto [answer, ms] = asked.get();
    EXPECT_EQ(answer.status, "HTTP/1.1 200 OK");
    // Asked some 300 ms into a wait of 6000, an answer held back until the wait ended would take
    // about 5700 ms, well over this limit.
    EXPECT_LT(ms, 4000); // answered while the start still waited
}

TEST_F(Bridge, TheStoragePasswordComesThroughAPrivateFolderThatIsRemoved)
{
    Make();
    // No command is executed here: the add-on's start alone makes the double run once for the
    // password.
    const auto records = Records("get-password");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["folder_mode"].asString(), "0o700");
    const std::string arg = records[0]["argv"][1].asString();
    // The prefix must stand at the very beginning, as the next line cuts off its 9 characters to
    // get the path.
    ASSERT_EQ(arg.rfind("--output=", 0), 0u) << arg;
    const std::string path = arg.substr(9);
    EXPECT_NE(path.find("password_file.bin"), std::string::npos);
    struct stat st;
    // stat fails for a path that does not exist, so both the file and the folder around it must be
    // gone by the time Make returns.
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_NE(stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
}

TEST_F(Bridge, TheConnectivityTestWarnsAndKeepsTheBrowserFromStarting)
{
    kvtest::WriteFile(config, "[Vanteos]\r\ntestconnectivity=true\r\n");
    // Nothing listens there.
    const kvtest::RefusingPort refusing;
    const std::string closed = "http://127.0.0.1:" + std::to_string(refusing.port());
    Make(nullptr, false, nullptr, closed.c_str());
    EXPECT_EQ(addon->ExecuteAddonCommand(Korvan::kHelp), 12);
    // The failed check comes before the start, so the double must have recorded no "start" at all,
    // though it already ran for the password.
    EXPECT_TRUE(Records("start").empty());
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, kvos::ui::Icon::Warning);
    EXPECT_NE(boxes[0].text.find("(Test connectivity failed: "), std::string::npos) << boxes[0].text;
}

TEST_F(Bridge, TheConnectivityTestPassesWhenTheServiceAnswers)
{
    kvtest::WriteFile(config, "[Vanteos]\r\ntestconnectivity=true\r\n");
    // Another add-on's server stands in for the web service.
    auto service = std::make_unique<StatusAddon>(false);
    service->InitAddon(nullptr, "archicad", nullptr, nullptr, false);
    service->InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(service->GetPorts().front());
    Make(nullptr, false, nullptr, address.c_str());
    EXPECT_EQ(addon->ExecuteAddonCommand(Korvan::kHelp), 0);
    EXPECT_EQ(Records("start").size(), 1u);
    addon->CloseCefWindow();
    // Stopped by hand so that the caller goes before the service it uses. TearDown then finds no
    // add-on and skips its own stop.
    addon->StopConcurrentServices();
    addon.reset();
    service->StopConcurrentServices();
    service.reset();
}
