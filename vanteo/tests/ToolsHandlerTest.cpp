// The route "interface/(tool)" of the add-on's own server, asked by curl; the
// request is served on the test's thread as the host's main thread, and the
// keys it sends are what the stand-in keyboard recorded.
#include "ToolsHandler.h"
#include "Addon.h"
#include "Addon/AddonTestSupport.h"
#include "Editions.h"
#include "Network/ServerTestSupport.h"
#include "host/api/HostControl.h"
#include "os/KeyInput.h"
#include "os/MessageWindows.h"
#include "os/UserInterface.h"
#include "os/Windows.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kvhost;

namespace {

class Tools : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        // A skip here leaves out the test body, but TearDown still runs. It must therefore cope
        // with an add-on that was never made.
        if (!kvtest::HaveProgram("curl"))
            GTEST_SKIP() << "curl is not installed";
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
        kvos::keys::ResetKeyInput();
        control::Reset();
        // Declares this thread the host's main thread. It has to be the thread that later pumps in
        // Ask, since the request is served there.
        control::BindMainThread();
        main_ = kvos::win::CreateWindow("Korvel Host");
        control::SetMainWindow(main_);
        kvos::win::SetForeground(main_);
        addon_ = std::make_unique<vanteo::Addon>();
        addon_->InitAddon(main_, "archicad", vanteo::kBrandIdentifier, nullptr, false);
        addon_->InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        // Ask takes the first port without looking, so an empty list has to stop the test here.
        ASSERT_FALSE(addon_->GetPorts().empty());
        token_ = addon_->GenerateCEFAccessToken(); // what the browser window is given
        ASSERT_FALSE(token_.empty());
    }
    void TearDown() override
    {
        // The server stops before the add-on goes, and both are gone before the main window is
        // cleared and the windows are reset, so that no request can meet a half-dismantled host.
        if (addon_) {
            addon_->StopServer();
            addon_.reset();
        }
        control::SetMainWindow(nullptr);
        kvos::win::ResetWindows();
        // Checked after the server has stopped and before the host is reset, so it covers the
        // whole life of the add-on.
        EXPECT_TRUE(control::Violations().empty());
        control::Reset();
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
        kvos::keys::ResetKeyInput();
        kvtest::RootedTest::TearDown();
    }
    std::pair<int, Json::Value> Ask(const std::string& path)
    {
        kvtest::ProcessResult r;
        // Curl blocks until the answer is there, and the answer needs this thread. Called directly
        // it would wait for a thread that is waiting for it, so it runs while this thread pumps.
        addontest::WhilePumping([&] {
            r = servertest::Curl({"-H", "X-Korvel-Access-Token: " + token_, "-w", "\n%{http_code}",
                                  servertest::Url(addon_->GetPorts().front(), path)});
        });
        // Curl appends a newline and the status after the body, so the last newline separates the
        // two even when the body has line breaks of its own. For {"status":"approved"} followed by
        // 200 the cut is at 21. When there is no connection curl prints 000, which gives code 0
        // and a null value.
        const size_t cut = r.out.find_last_of('\n');
        const int code = std::atoi(r.out.substr(cut + 1).c_str());
        const std::string body = r.out.substr(0, cut);
        return {code, body.empty() ? Json::Value() : kvtest::ParseJson(body)};
    }
    void* main_ = nullptr;
    std::unique_ptr<vanteo::Addon> addon_;
    std::string token_;
};

} // namespace

TEST_F(Tools, TheSettingsDialogGetsCtrlTOnceAndIsApproved)
{
    const auto [code, body] = Ask("/interface/settings-dialog?element=wall");
    EXPECT_EQ(code, 200) << body.toStyledString();
    EXPECT_EQ(body["status"].asString(), "approved");
    const auto sent = kvos::keys::SentKeyInput();
    // Four events are one press of the shortcut; a second press would make eight. The check also
    // has to be fatal, because the loop below indexes up to 3.
    ASSERT_EQ(sent.size(), 4u);
    // 17 is the virtual key code of Ctrl and 84 that of T. Ctrl goes down first and comes up last,
    // so it is held for the whole of T's press.
    const int keys[] = {17, 84, 84, 17};
    const bool down[] = {true, true, false, false};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].virtualKey, keys[i]);
        EXPECT_EQ(sent[i].down, down[i]);
        EXPECT_EQ(sent[i].window, main_);
    }
}

TEST_F(Tools, BadRequestsAnswer500WithTheErrorMembersAndSendNoKeys)
{
    struct Case
    {
        std::string path;
        std::string exception;
    };
    // The first case has a known tool but no element. The second shows that tool names are matched
    // with their case.
    const std::vector<Case> cases = {
        {"/interface/settings-dialog", "Missing element type parameter"},
        {"/interface/Settings-Dialog?element=wall", "Unknown tool Settings-Dialog"},
        {"/interface/ruler?element=wall", "Unknown tool ruler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto [code, body] = Ask(c.path);
        EXPECT_EQ(code, 500);
        // For a bad request the number is 0, in contrast to a refusal by the host, where it
        // carries the host's own code.
        EXPECT_EQ(body["error"].asInt(), 0);
        EXPECT_TRUE(body["error_message"].isString());
        EXPECT_NE(body["exception"].asString().find(c.exception), std::string::npos) << body.toStyledString();
        EXPECT_FALSE(body.isMember("status"));
    }
    // Looked at after the loop, so one check covers all three requests.
    EXPECT_TRUE(kvos::keys::SentKeyInput().empty());
}

TEST_F(Tools, WithTheBrowserWindowInFrontTheHostComesFirstAndGetsCtrlTOnce)
{
    // The page asks from the browser program's window, which is in front.
    void* browser = kvos::win::CreateWindow("Korvel Browser", nullptr, 4242);
    kvos::win::Show(browser, kvos::win::kShowNormal);
    kvos::win::SetForeground(browser);
    // Putting the browser in front has itself been recorded. Clearing the journal leaves the calls
    // made while the request is served.
    kvos::win::ClearJournal();
    const auto [code, body] = Ask("/interface/settings-dialog?element=wall");
    EXPECT_EQ(code, 200) << body.toStyledString();
    EXPECT_EQ(body["status"].asString(), "approved");
    EXPECT_EQ(kvos::win::Foreground(), main_);
    const auto sent = kvos::keys::SentKeyInput();
    ASSERT_EQ(sent.size(), 4u);
    const int keys[] = {17, 84, 84, 17};
    const bool down[] = {true, true, false, false};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].virtualKey, keys[i]);
        EXPECT_EQ(sent[i].down, down[i]);
        EXPECT_EQ(sent[i].window, main_) << i;
    }
    // The final foreground window alone would not tell how it got there; the journal has to hold a
    // foreground call for the main window.
    bool broughtForward = false;
    for (const kvos::win::Call& c : kvos::win::Journal())
        broughtForward |= c.operation == "foreground" && c.window == main_;
    EXPECT_TRUE(broughtForward);
}

TEST_F(Tools, WhenTheHostCannotComeToTheFrontTheAnswerIs500AndNoKeysAreSent)
{
    void* browser = kvos::win::CreateWindow("Korvel Browser", nullptr, 4242);
    kvos::win::SetForeground(browser);
    kvos::win::LockSetForeground(true);
    const auto [code, body] = Ask("/interface/settings-dialog?element=wall");
    kvos::win::LockSetForeground(false);
    EXPECT_EQ(code, 500);
    // The host's code 0x8106006B with its text; the report names it once, in one bracket.
    const std::string exception = body["exception"].asString();
    // Only the first line is compared, since the text may go on below it.
    EXPECT_EQ(exception.substr(0, exception.find('\n')),
              "Exception: The host window cannot be brought to the foreground (-2130313109)")
        << body.toStyledString();
    // As a signed 32-bit number, 0x8106006B is 2164654187 - 4294967296 = -2130313109.
    EXPECT_EQ(body["error"].asInt(), -2130313109);
    EXPECT_EQ(body["error_message"].asString(), "The command cannot be executed while the current window is active.");
    EXPECT_FALSE(body.isMember("status"));
    EXPECT_TRUE(kvos::keys::SentKeyInput().empty());
    EXPECT_EQ(kvos::win::Foreground(), browser);

    // A host without a main window answers with the code its own call gave.
    control::SetMainWindow(nullptr);
    // The foreground lock is off again by now, so this refusal comes from the missing main window
    // alone.
    const auto [noWindow, noWindowBody] = Ask("/interface/settings-dialog?element=wall");
    EXPECT_EQ(noWindow, 500);
    EXPECT_EQ(noWindowBody["error"].asInt(), -2130313109) << noWindowBody.toStyledString();
    EXPECT_TRUE(kvos::keys::SentKeyInput().empty());
}
