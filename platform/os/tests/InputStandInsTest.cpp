// Key state, foreground notifications and the native windows' script.
#include "os/ForegroundHook.h"
#include "os/KeyState.h"
#include "os/MessageWindows.h"
#include "os/Widgets.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>
#include <utility>
#include <vector>

TEST(KeyState, KeysAreUpUntilATestHoldsThem)
{
    kvos::keys::ResetKeys();
    EXPECT_EQ(kvos::keys::GetAsyncKeyState(kvos::keys::kShift), 0);
    kvos::keys::SetKeyDown(kvos::keys::kShift, true);
    EXPECT_EQ(kvos::keys::GetAsyncKeyState(kvos::keys::kShift) & 0x8000, 0x8000);
    EXPECT_EQ(kvos::keys::GetAsyncKeyState(kvos::keys::kControl), 0);
    kvos::keys::ResetKeys();
    EXPECT_EQ(kvos::keys::GetAsyncKeyState(kvos::keys::kShift), 0);
}

TEST(ForegroundHook, ChangesReachTheSubscriberWhenItsThreadPumps)
{
    kvos::msg::ResetMessageWindows();
    kvos::win::ResetWindows();
    std::vector<std::pair<void*, uint32_t>> seen;
    const int id = kvos::hooks::SetForegroundHook([&](void* w, uint32_t pid) { seen.emplace_back(w, pid); });
    ASSERT_NE(id, 0);
    void* a = kvos::win::CreateWindow("A");
    void* b = kvos::win::CreateWindow("B", nullptr, 4242);
    std::thread other([&] {
        kvos::win::SetForeground(a);
        kvos::win::SetForeground(a); // no change, no notification
        kvos::win::SetForeground(b);
    });
    other.join();
    EXPECT_TRUE(seen.empty()); // nothing runs on the changing thread
    kvos::msg::PumpMessages();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, a);
    EXPECT_EQ(seen[0].second, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(seen[1].first, b);
    EXPECT_EQ(seen[1].second, 4242u);
    kvos::win::SetForeground(a);
    EXPECT_TRUE(kvos::hooks::UnhookForeground(id));
    kvos::msg::PumpMessages();
    EXPECT_EQ(seen.size(), 2u); // dropped with the hook
    EXPECT_FALSE(kvos::hooks::UnhookForeground(id));
    kvos::win::ResetWindows();
    kvos::msg::ResetMessageWindows();
}

TEST(ForegroundLock, WhileHeldNoWindowComesToTheFrontAndTheRefusalIsJournalled)
{
    kvos::win::ResetWindows();
    void* browser = kvos::win::CreateWindow("Browser", nullptr, 4242);
    void* host = kvos::win::CreateWindow("Host");
    ASSERT_TRUE(kvos::win::SetForeground(browser));
    kvos::win::LockSetForeground(true);
    EXPECT_FALSE(kvos::win::SetForeground(host));
    EXPECT_EQ(kvos::win::Foreground(), browser);
    const auto journal = kvos::win::Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().operation, "foreground-refused");
    EXPECT_EQ(journal.back().window, host);
    kvos::win::LockSetForeground(false);
    EXPECT_TRUE(kvos::win::SetForeground(host));
    EXPECT_EQ(kvos::win::Foreground(), host);
    // A reset frees the foreground again.
    kvos::win::LockSetForeground(true);
    kvos::win::ResetWindows();
    void* again = kvos::win::CreateWindow("Again");
    EXPECT_TRUE(kvos::win::SetForeground(again));
    kvos::win::ResetWindows();
}

namespace {

intptr_t ModalProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    using namespace kvos::widgets;
    if (message == WM_COMMAND && wParam == 7) {
        SetText(window, "clicked");
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

TEST(Widgets, AModalLoopGetsTheScriptAndEndsAtQuit)
{
    using namespace kvos::widgets;
    kvos::msg::ResetMessageWindows();
    ResetWidgets();
    ASSERT_TRUE(RegisterClass("Modal", &ModalProc));
    EXPECT_FALSE(RegisterClass("Modal", &ModalProc));
    EXPECT_EQ(CreateWindowEx(0, "Nope", "", 0, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
    void* w = CreateWindowEx(0, "Modal", "Title", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, 0, nullptr);
    ASSERT_NE(w, nullptr);
    void* field = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 1, 2, 30, 10, w, 5, nullptr);
    EXPECT_EQ(CreateWindowEx(0, "EDIT", "", WS_CHILD, 0, 0, 1, 1, reinterpret_cast<void*>(1), 5, nullptr), nullptr);
    QueueActions({Action{Action::Type, 5, L"ab\bc"}, Action{Action::Click, 7, L""}});
    ShowWindow(w, 1);
    kvos::msg::Message m;
    int dispatched = 0;
    // Clicked, then the empty script closes it.
    while (GetMessage(m)) {
        kvos::msg::DispatchMessage(m);
        ++dispatched;
    }
    EXPECT_GE(dispatched, 2);
    EXPECT_FALSE(IsWidget(w));
    EXPECT_FALSE(IsWidget(field));
    const auto edits = WindowsOfClass("EDIT", true);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].text, "ac");
    const auto modal = WindowsOfClass("Modal", true);
    ASSERT_EQ(modal.size(), 1u);
    EXPECT_EQ(modal[0].text, "clicked");
    ResetWidgets();
    kvos::msg::ResetMessageWindows();
}
