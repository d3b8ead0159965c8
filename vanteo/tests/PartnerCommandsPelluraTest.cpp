// The Pellura partner's menus and palette commands, as the Pellura build
// compiles them (its code once more under a namespace of its own).
#include "Vanteos.h" // the shipped find shortcut

#define KV_EDITION_PELLURA 1
// Vanteos.h is included ahead of this line and so keeps its names under vanteo. That is why both
// vanteo::SendFindShortcut and the vanteo_pellura names can be used below.
#define vanteo vanteo_pellura
#include "../Src/PartnerCommands.cpp"
#undef vanteo

#include "StandInHost.h"
#include "host/api/HostControl.h"
#include "os/KeyInput.h"
#include "os/Shell.h"
#include "os/UserInterface.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One command that a hook received, with the thread and the moment, so that a test can tell a
// direct call from a delayed one.
struct Ran
{
    int command = 0;
    bool onMainThread = false;
    std::chrono::steady_clock::time_point at;
};

// Supplies hooks that record the commands, while the find shortcut and the page opening use the
// real functions over the recorded keyboard and shell.
class PelluraCommands : public hosttest::StandInHostTest
{
protected:
    void SetUp() override
    {
        StandInHostTest::SetUp();
        kvos::keys::ResetKeyInput();
        kvos::shell::ClearRecordedCalls();
        kvos::ui::ResetScript();
        main_ = kvos::win::CreateWindow("Korvel Host");
        kvhost::control::SetMainWindow(main_);
        mainThread_ = std::this_thread::get_id();
        hooks_.findShortcut = [] { vanteo::SendFindShortcut(); };
        // May be called from a worker thread, so the entry is added under the lock. Both command
        // hooks share it, and the thread noted in the entry tells the calls apart.
        auto note = [this](int command) {
            std::lock_guard<std::mutex> hold(lock_);
            ran_.push_back({command, std::this_thread::get_id() == mainThread_, std::chrono::steady_clock::now()});
            return 0;
        };
        hooks_.runCommand = note;
        hooks_.runCommandFromThread = note;
        hooks_.openPage = CUtils::OpenWebPage;
    }
    void TearDown() override
    {
        // Comes first because a command still waiting on its thread would call a hook that writes
        // into this fixture. A test that stops at a failed assertion may not have waited itself.
        vanteo_pellura::WaitForPartnerCommands();
        kvhost::control::SetMainWindow(nullptr);
        kvos::win::ResetWindows();
        kvos::keys::ResetKeyInput();
        kvos::shell::ClearRecordedCalls();
        kvos::ui::ResetScript();
        StandInHostTest::TearDown();
    }
    // Ctrl+F was sent once, to the host's window.
    void ExpectFindShortcut()
    {
        const auto sent = kvos::keys::SentKeyInput();
        // Two keys pressed and released make four events. The second is the F, whose virtual key
        // code is 70.
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[1].virtualKey, 70);
        for (const auto& e : sent)
            EXPECT_EQ(e.window, main_);
    }
    std::vector<Ran> Commands()
    {
        // Returns a copy taken under the lock, so a test can go through it while a worker may
        // still add entries.
        std::lock_guard<std::mutex> hold(lock_);
        return ran_;
    }

    void* main_ = nullptr;
    std::thread::id mainThread_;
    vanteo_pellura::PartnerCommandHooks hooks_;
    std::mutex lock_;
    std::vector<Ran> ran_;
};

} // namespace

TEST_F(PelluraCommands, TheTakeOffButtonSendsTheShortcutThenOpensTheAssignmentPage100msLaterOnItsOwnThread)
{
    // Taken before the button is handled, so the measured span includes the whole delay and cannot
    // come out shorter than it.
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(vanteo_pellura::RunPartnerPaletteCommand(841547, hooks_));
    ExpectFindShortcut();
    // Looked at straight after the call, while the delay of 100 ms is still running.
    EXPECT_TRUE(Commands().empty()) << "the page waits for the find window";
    // From here the command has run, so the list can be read without guessing at a sleep.
    vanteo_pellura::WaitForPartnerCommands();
    const auto ran = Commands();
    ASSERT_EQ(ran.size(), 1u);
    // The button's code is 841547, but the page that opens is 841543.
    EXPECT_EQ(ran[0].command, 841543);
    EXPECT_FALSE(ran[0].onMainThread);
    EXPECT_GE(ran[0].at - pressed, std::chrono::milliseconds(100));
    EXPECT_TRUE(kvhost::control::Violations().empty());
}

TEST_F(PelluraCommands, SupportPagesOpenInTheDefaultBrowser)
{
    struct Case
    {
        // Chooses the entry point. Palette codes such as 841548 do not fit in 16 bits, so the code
        // is held as an int and narrowed for the menu alone.
        bool palette;
        int code;
        std::string page;
    };
    const std::vector<Case> cases = {
        {true, 841548, std::string(vanteo_pellura::kPelluraSupportSite) + "/pagineinterne/login"},
        {false, 32587, std::string(vanteo_pellura::kPelluraSupportSite) + "/pagineinterne/login"},
        {false, 32586, vanteo_pellura::kPelluraRemoteSupportPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Clears the previous case's call, or the count of one below would fail from the second
        // case on.
        kvos::shell::ClearRecordedCalls();
        ASSERT_TRUE(c.palette ? vanteo_pellura::RunPartnerPaletteCommand(c.code, hooks_)
                              : vanteo_pellura::RunPartnerMenuCommand(static_cast<int16_t>(c.code), hooks_));
        const auto opened = kvos::shell::RecordedCalls();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].target, c.page);
    }
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(kvos::keys::SentKeyInput().empty());
    EXPECT_TRUE(vanteo_pellura::kPelluraEdition);
}

TEST_F(PelluraCommands, TheFilterMenuOpensTheAssignmentPageRightAfterTheShortcut)
{
    ASSERT_TRUE(vanteo_pellura::RunPartnerMenuCommand(32581, hooks_));
    ExpectFindShortcut();
    const auto ran = Commands();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].command, 841543);
    // The menu needs no wait: the command has run on the calling thread by the time the function
    // returns.
    EXPECT_TRUE(ran[0].onMainThread);
    // With the find window already open: no keys, the page still opens.
    kvos::keys::ResetKeyInput();
    // A window with this title is what the shortcut code takes for an open find window.
    kvos::win::CreateWindow("CriteriaList TabPage");
    ASSERT_TRUE(vanteo_pellura::RunPartnerMenuCommand(32581, hooks_));
    EXPECT_TRUE(kvos::keys::SentKeyInput().empty());
    // The list was not cleared in between, so two means one entry per menu call.
    EXPECT_EQ(Commands().size(), 2u);
    // Other codes are not the partner's.
    EXPECT_FALSE(vanteo_pellura::RunPartnerMenuCommand(32500, hooks_));
    EXPECT_FALSE(vanteo_pellura::RunPartnerPaletteCommand(2932489, hooks_));
}
