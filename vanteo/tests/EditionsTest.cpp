// The maker's edition's constants and menu table.
#include "Editions.h"

#include <gtest/gtest.h>

#include <string>

using namespace vanteo;

TEST(Editions, TheMakersEditionHasNoBrand)
{
    EXPECT_FALSE(kPelluraEdition);
    EXPECT_FALSE(kDrovikEdition);
    EXPECT_STREQ(kBrandName, "");
    EXPECT_STREQ(kBrandIdentifier, "");
    EXPECT_EQ(kPaletteVersion, 3);
}

TEST(Editions, TheMenuTableInRegistrationOrder)
{
    using L = LocalizedStringCode;
    struct Row
    {
        int menu, prompt, position, command;
        L item, prompt_text;
    };
    const Row expected[] = {
        {32500, 32600, 0, 2932489, L::STR_MENU_BUILDING_MATERIAL, L::STR_MENU_BUILDING_MATERIAL},
        {32501, 32601, 0, 984373, L::STR_MENU_COLOR_PALETTE, L::STR_MENU_COLOR_PALETTE},
        {32502, 32602, 0, 7163747, L::STR_MENU_SANDWICH, L::STR_MENU_SANDWICH},
        {32503, 32603, 0, 23290093, L::STR_MENU_OBJECT, L::STR_MENU_OBJECT},
        {32504, 32604, 0, 8129215, L::STR_MENU_CADASTRAL, L::STR_MENU_CADASTRAL},
        {32515, 32615, 0, 0, L::STR_SURVEY_POINT, L::STR_MENU_SELECT_GROUP},
        {32505, 32605, 0, 475612, L::STR_MENU_CAD_DETAILS, L::STR_MENU_CAD_DETAILS},
        {32507, 32607, 0, 7456784, L::STR_MENU_SETTINGS, L::STR_MENU_SETTINGS},
        {32510, 32610, 0, 0, L::STR_MENU_EXPORT_TMRIEAL, L::STR_MENU_EXPORT_TMRIEAL},
        {32512, 32612, 0, 45849363, L::STR_MENU_WIND_LOAD, L::STR_MENU_WIND_LOAD},
        {32514, 32614, 0, 841540, L::STR_MENU_REPORTS, L::STR_MENU_REPORTS},
        {32527, 32627, 0, 0, L::STR_MENU_SIGNING, L::STR_MENU_SIGNING_TOOLTIP},
        {32590, 32690, 12, 0, L::STR_MENU_KORVEL, L::STR_MENU_KORVEL},
    };
    const auto& rows = AllMenuRows();
    ASSERT_EQ(rows.size(), 13u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].menuId, expected[i].menu);
        EXPECT_EQ(rows[i].promptId, expected[i].prompt);
        EXPECT_EQ(rows[i].promptId, rows[i].menuId + 100);
        EXPECT_EQ(rows[i].position, expected[i].position);
        EXPECT_EQ(rows[i].command, expected[i].command);
        EXPECT_EQ(rows[i].itemText, expected[i].item);
        EXPECT_EQ(rows[i].promptText, expected[i].prompt_text);
    }
    for (int version = 21; version <= 28; ++version) {
        const auto registered = MenuRows(version);
        const bool survey = version >= 25;
        EXPECT_EQ(registered.size(), survey ? 13u : 12u) << version;
        bool has = false;
        for (const MenuRow& r : registered)
            has |= r.menuId == kMenuSurveyPoint;
        EXPECT_EQ(has, survey) << version;
    }
    EXPECT_EQ(GetMenuCommand(32500), 2932489);
    EXPECT_EQ(GetMenuCommand(32512), 45849363);
    EXPECT_EQ(GetMenuCommand(32590), 0);
    EXPECT_EQ(GetMenuCommand(32524), 0);
    EXPECT_EQ(GetMenuCommand(1), 0);
}
