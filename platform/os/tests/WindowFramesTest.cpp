/*
 * Checks the look and placement of emulated windows: style bits, enabled state, position and size,
 * topmost order, icon and screen metrics. Windows, the journal of operations and the screen are
 * shared by the process, so the fixture resets them before and after each test. Setters report
 * failure for a null handle, and queries on one give neutral values.
 */
#include "os/Windows.h"

#include <gtest/gtest.h>

using namespace kvos::win;

class WindowFrames : public ::testing::Test
{
protected:
    void SetUp() override { ResetWindows(); }
    void TearDown() override { ResetWindows(); }
};

TEST_F(WindowFrames, StyleCarriesTheVisibleBitBothWays)
{
    Handle w = CreateWindow("w");
    EXPECT_EQ(Style(w), 0u);
    // The style contains the visible bit 0x10000000, so setting it also shows the window. Hiding
    // clears that bit again, and 0x16CF0000 becomes 0x06CF0000.
    ASSERT_TRUE(SetStyle(w, 0x16CF0000));
    EXPECT_TRUE(IsVisible(w));
    EXPECT_EQ(Style(w), 0x16CF0000u);
    Show(w, kHide);
    EXPECT_EQ(Style(w), 0x06CF0000u);
    // The three bits together are 0x00070000, so 0xCF becomes 0xC8 and the remaining style bits
    // stay.
    SetStyle(w, Style(w) & ~(kStyleThickFrame | kStyleMinimizeBox | kStyleMaximizeBox));
    EXPECT_EQ(Style(w), 0x06C80000u);
    EXPECT_FALSE(SetStyle(nullptr, 1));
    EXPECT_EQ(Style(nullptr), 0u);
}

// Enable returns the state before the call, not success: disabling an enabled window gives false,
// and enabling it again gives true.
TEST_F(WindowFrames, EnableAnswersWhetherItWasDisabled)
{
    Handle w = CreateWindow("w");
    EXPECT_TRUE(IsEnabled(w));
    EXPECT_FALSE(Enable(w, false));
    EXPECT_FALSE(IsEnabled(w));
    EXPECT_TRUE(Enable(w, true));
    EXPECT_TRUE(IsEnabled(w));
    EXPECT_FALSE(IsEnabled(nullptr));
    // The journal holds the two changes; creating the window and asking whether it is enabled
    // leave no entry.
    std::vector<std::string> ops;
    for (auto& c : Journal())
        ops.push_back(c.operation);
    EXPECT_EQ(ops, (std::vector<std::string>{"disable", "enable"}));
}

TEST_F(WindowFrames, PositionWithAndWithoutMoveAndSize)
{
    struct Row
    {
        uint32_t flags;
        Rect want;
    };
    // A new window is 640 by 480 at the origin, and each flag keeps that part of it. With
    // kPosNoSize the right edge is 10 + 640 = 650 and the bottom 20 + 480 = 500; without flags
    // they are 10 + 300 and 20 + 200.
    const std::vector<Row> rows = {
        {0, {10, 20, 310, 220}},
        {kPosNoMove, {0, 0, 300, 200}},
        {kPosNoSize, {10, 20, 650, 500}},
        {kPosNoMove | kPosNoSize, {0, 0, 640, 480}},
    };
    for (const auto& r : rows) {
        Handle w = CreateWindow("w");
        ASSERT_TRUE(SetPos(w, nullptr, 10, 20, 300, 200, r.flags));
        Rect got;
        ASSERT_TRUE(GetRect(w, got));
        EXPECT_EQ(std::vector<int>({got.left, got.top, got.right, got.bottom}),
                  std::vector<int>({r.want.left, r.want.top, r.want.right, r.want.bottom}))
            << r.flags;
        DestroyWindow(w);
    }
    Handle w = CreateWindow("w");
    // Both flags are set so that the zeros are ignored and the call changes the stacking alone.
    SetPos(w, kTopmost, 0, 0, 0, 0, kPosNoMove | kPosNoSize);
    EXPECT_TRUE(IsTopmost(w));
    SetPos(w, kNoTopmost, 0, 0, 0, 0, kPosNoMove | kPosNoSize);
    EXPECT_FALSE(IsTopmost(w));
}

TEST_F(WindowFrames, IconsAndTheScreen)
{
    Handle w = CreateWindow("w");
    EXPECT_EQ(Icon(w), "");
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    const std::string ico("\0\0\1\0\1\0", 6);
    ASSERT_TRUE(SetIcon(w, ico));
    EXPECT_EQ(Icon(w), ico);
    EXPECT_FALSE(SetIcon(nullptr, ico));
    const Screen standard = GetScreen();
    EXPECT_EQ(standard.dpi, 96);
    EXPECT_EQ(standard.width, 1920);
    EXPECT_EQ(standard.height, 1080);
    SetScreen({144, 2560, 1440});
    EXPECT_EQ(GetScreen().dpi, 144);
    // Resetting restores the standard screen as well as removing the windows.
    ResetWindows();
    EXPECT_EQ(GetScreen().width, 1920);
}
