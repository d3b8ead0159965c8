// The palette as the Pellura edition builds it: captioned buttons between
// separators. The edition is a build-time choice, so its code is compiled
// here once more under a namespace of its own.
#define KV_EDITION_PELLURA 1
// Each vanteo token in the included source becomes vanteo_pellura, so these definitions do not
// collide with another edition's copy in the same program. It has to stand before the include to
// have that effect.
#define vanteo vanteo_pellura
#include "../Src/AddonPalette.cpp"
#undef vanteo

#include "host/api/HostControl.h"

#include <gtest/gtest.h>

using namespace kvhost;

TEST(PalettePellura, CaptionedButtonsSitAtTheirEdgesInAPaletteOf400By70)
{
    control::Reset();
    control::BindMainThread();
    {
        // No listener is given, as no button is pressed here. The enclosing block ends the
        // palette's life before the last check on live windows.
        vanteo_pellura::AddonPalette palette(nullptr, "addon_palette", 3);
        palette.Show();
        control::DialogRecord d;
        ASSERT_TRUE(control::FindLiveDialog(palette.GetWindow(), d));
        EXPECT_EQ(d.title, u"Pellura");
        EXPECT_EQ(d.width, 400);
        EXPECT_EQ(d.height, 70);
        EXPECT_TRUE(d.visible);
        std::vector<int> buttons, captions, separators;
        std::vector<int32_t> icons;
        for (const auto& i : d.items) {
            if (i.type == DG::Item_IconButton) {
                buttons.push_back(i.rect.left);
                icons.push_back(i.icon);
                EXPECT_EQ(i.rect.GetWidth(), 60);
                EXPECT_EQ(i.rect.top, 5);
                EXPECT_EQ(i.value, 16);
            } else if (i.type == DG::Item_LeftText) {
                captions.push_back(i.rect.left);
                EXPECT_EQ(i.rect.top, 45);
                EXPECT_EQ(i.font, 8);
                EXPECT_FALSE(i.text.empty());
            } else if (i.type == DG::Item_Separator) {
                separators.push_back(i.rect.left);
                EXPECT_EQ(i.rect.GetWidth(), 3);
                EXPECT_EQ(i.rect.GetHeight(), 53);
            }
        }
        // Buttons are 60 wide. The first ends at 65, the separator stands at 70 and the next
        // button starts at 75; the second and third touch at 135. The last ends at 395, which
        // leaves the same margin of 5 on the right of the 400.
        EXPECT_EQ(buttons, (std::vector<int>{5, 75, 135, 205, 275, 335}));
        EXPECT_EQ(captions, buttons);
        EXPECT_EQ(separators, (std::vector<int>{70, 200, 270}));
        EXPECT_EQ(icons, (std::vector<int32_t>{32110, 32112, 32113, 32114, 32116, 32116}));
        std::vector<int32_t> commands;
        for (const auto& b : palette.GetButtons())
            commands.push_back(b.command);
        // Two buttons share the command 841547, so a command does not identify a button.
        EXPECT_EQ(commands, (std::vector<int32_t>{841541, 841547, 841544, 841545, 841547, 841548}));
        // Pellura's buttons keep their places when the palette grows.
        ASSERT_EQ(control::ResizeDialog(palette.GetWindow(), 130, 200), 0);
        // The record is a snapshot, so it is fetched again after the resize.
        ASSERT_TRUE(control::FindLiveDialog(palette.GetWindow(), d));
        for (const auto& i : d.items)
            if (i.type == DG::Item_IconButton) {
                EXPECT_EQ(i.rect.top, 5);
            }
    }
    EXPECT_TRUE(control::LiveDialogs().empty()) << "destroying the palette closes its window";
    control::Reset();
}
