// The palette as the Drovik edition builds it (its code compiled here once
// more under a namespace of its own, as the edition is a build-time choice).
#define KV_EDITION_DROVIK 1
#define vanteo vanteo_drovik
#include "../Src/AddonPalette.cpp"
#undef vanteo

#include "host/api/HostControl.h"

#include <gtest/gtest.h>

using namespace kvhost;

namespace {

struct Heard : vanteo_drovik::PaletteCommandListener
{
    void PaletteCommand(int32_t command, int16_t menuId, intptr_t) override { calls.emplace_back(command, menuId); }
    std::vector<std::pair<int32_t, int16_t>> calls;
};

} // namespace

TEST(PaletteDrovik, ThreeButtonsUnderTheBrandAndTheExportAsAMenuCommand)
{
    control::Reset();
    control::BindMainThread();
    Heard heard;
    vanteo_drovik::AddonPalette palette(&heard, "addon_palette", 3);
    palette.Show();
    control::DialogRecord d;
    ASSERT_TRUE(control::FindLiveDialog(palette.GetWindow(), d));
    EXPECT_EQ(d.title, u"Drovik");
    EXPECT_EQ(d.width, 3 * 40 + 5);
    EXPECT_EQ(d.height, 45);
    std::vector<int32_t> icons;
    for (const auto& i : d.items)
        icons.push_back(i.icon);
    EXPECT_EQ(icons, (std::vector<int32_t>{32118, 32106, 32119}));
    for (const auto& i : d.items)
        ASSERT_EQ(control::ClickDialogItem(palette.GetWindow(), i.id), 0);
    EXPECT_EQ(heard.calls, (std::vector<std::pair<int32_t, int16_t>>{{0, 32524}, {7456784, 0}, {9246790, 0}}));
    // The close box closes it and forgets the window.
    ASSERT_EQ(control::ClickDialogItem(palette.GetWindow(), -1), 0);
    EXPECT_EQ(palette.GetWindow(), 0);
    EXPECT_TRUE(control::LiveDialogs().empty());
    control::Reset();
}
