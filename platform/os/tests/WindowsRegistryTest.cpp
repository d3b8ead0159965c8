/*
 * Checks the bookkeeping of emulated windows: creation, ownership, stacking order, visibility
 * state and what remains after destruction. Top-level windows are listed from front to back, with
 * topmost ones ahead of the others, while children are listed depth first in order of creation.
 * Destroying a window removes its descendants, and the old handles are then refused. The state is
 * shared by the process, so the fixture resets it around each test.
 */
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace win = kvos::win;

namespace {

class WindowRegistry : public ::testing::Test
{
protected:
    void SetUp() override { win::ResetWindows(); }
    void TearDown() override { win::ResetWindows(); }
};

} // namespace

TEST_F(WindowRegistry, NewWindowsAreHiddenOnTopAndOwned)
{
    win::Handle a = win::CreateWindow("a");
    win::Handle b = win::CreateWindow("b", nullptr, 77);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(win::IsWindow(a));
    EXPECT_FALSE(win::IsVisible(a));
    // Without an explicit process id a window belongs to the calling process; b was given 77
    // instead.
    EXPECT_EQ(win::ProcessOf(a), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(win::ProcessOf(b), 77u);
    // The newest window comes first, so b stands in front of a.
    EXPECT_EQ(win::TopLevelWindows(), (std::vector<win::Handle>{b, a}));
    EXPECT_EQ(win::Caption(b), "b");
    EXPECT_TRUE(win::SetCaption(b, "renamed"));
    EXPECT_EQ(win::Caption(b), "renamed");
}

TEST_F(WindowRegistry, ChildrenDepthFirstAndDestroyedWithTheParent)
{
    win::Handle top = win::CreateWindow("top");
    win::Handle c1 = win::CreateWindow("c1", top);
    win::Handle c2 = win::CreateWindow("c2", top);
    win::Handle g1 = win::CreateWindow("g1", c1);
    // A child is followed by its own descendants before its next sibling: c1, then g1 beneath it,
    // then c2.
    EXPECT_EQ(win::ChildWindows(top), (std::vector<win::Handle>{c1, g1, c2}));
    EXPECT_EQ(win::ParentOf(g1), c1);
    EXPECT_EQ(win::TopLevelWindows(), (std::vector<win::Handle>{top}));
    // The focus is put on the grandchild so that destroying c1 has to clear it, although c1 itself
    // does not have it.
    win::SetFocus(g1);
    win::DestroyWindow(c1);
    EXPECT_FALSE(win::IsWindow(g1));
    EXPECT_EQ(win::Focus(), nullptr);
    EXPECT_EQ(win::ChildWindows(top), (std::vector<win::Handle>{c2}));
    // The handle of a destroyed window is not taken as a parent, and no top-level window is made
    // in its place.
    EXPECT_EQ(win::CreateWindow("orphan", c1), nullptr) << "no parent, no window";
}

TEST_F(WindowRegistry, TopmostWindowsStayAbove)
{
    win::Handle a = win::CreateWindow("a");
    win::Handle b = win::CreateWindow("b");
    win::SetTopmost(a, true);
    EXPECT_EQ(win::TopLevelWindows().front(), a);
    win::Handle c = win::CreateWindow("c");
    // Creating c puts it behind the topmost a but ahead of b. Bringing b to the top moves it past
    // c and still not past a, which gives a, b, c.
    win::BringToTop(b);
    EXPECT_EQ(win::TopLevelWindows(), (std::vector<win::Handle>{a, b, c}));
    // Losing the topmost state does not move the window; a keeps the front until another window is
    // brought up.
    win::SetTopmost(a, false);
    EXPECT_EQ(win::TopLevelWindows(), (std::vector<win::Handle>{a, b, c}));
    win::BringToTop(c);
    EXPECT_EQ(win::TopLevelWindows().front(), c);
}

TEST_F(WindowRegistry, ShowCommandsAndPlacement)
{
    win::Handle w = win::CreateWindow("w");
    struct Case
    {
        int command;
        bool visible;
        int state;
    };
    // The commands run one after another on the same window, so the order of the rows matters.
    // Hiding follows minimising and changes only the visibility: the state stays minimised until
    // kRestore makes it normal.
    const Case cases[] = {
        {win::kShow, true, win::kShowNormal},
        {win::kMinimize, true, win::kShowMinimized},
        {win::kHide, false, win::kShowMinimized},
        {win::kRestore, true, win::kShowNormal},
        {win::kShowMaximized, true, win::kShowMaximized},
        {win::kShowNormal, true, win::kShowNormal},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(win::Show(w, c.command));
        win::Placement p;
        ASSERT_TRUE(win::GetPlacement(w, p));
        EXPECT_EQ(win::IsVisible(w), c.visible) << c.command;
        EXPECT_EQ(p.showCommand, c.state) << c.command;
    }
    win::Placement moved;
    moved.left = 10;
    moved.right = 20;
    EXPECT_TRUE(win::SetPlacement(w, moved));
    win::Placement back;
    ASSERT_TRUE(win::GetPlacement(w, back));
    EXPECT_EQ(back.left, 10);
    EXPECT_EQ(back.right, 20);
}

// A destroyed window's handle must stay harmless: functions with a result give false, an empty
// caption or process 0, and those without one do nothing.
TEST_F(WindowRegistry, StaleHandlesAreRefused)
{
    win::Handle w = win::CreateWindow("w");
    win::DestroyWindow(w);
    win::Placement p;
    EXPECT_FALSE(win::IsWindow(w));
    EXPECT_FALSE(win::Show(w, win::kShow));
    EXPECT_FALSE(win::GetPlacement(w, p));
    EXPECT_FALSE(win::SetForeground(w));
    EXPECT_FALSE(win::SetExStyle(w, 1));
    EXPECT_EQ(win::Caption(w), "");
    EXPECT_EQ(win::ProcessOf(w), 0u);
    win::Close(w);
    win::SwitchTo(w, false);
    // Refused operations leave no journal entry, and neither do creating and destroying the
    // window.
    EXPECT_TRUE(win::Journal().empty());
}

TEST_F(WindowRegistry, CloseHandlerMayActOnWindows)
{
    win::Handle w = win::CreateWindow("w");
    // The handler destroys the very window being closed, so Close must cope with its window
    // disappearing during the call.
    win::SetCloseHandler(w, [](win::Handle h) { win::DestroyWindow(h); });
    win::Close(w);
    EXPECT_FALSE(win::IsWindow(w));
    // Just the close is journalled; the DestroyWindow made by the handler adds no entry of its
    // own.
    ASSERT_EQ(win::Journal().size(), 1u);
    EXPECT_EQ(win::Journal()[0].operation, "close");
}
