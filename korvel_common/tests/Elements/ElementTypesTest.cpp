#include "Elements/ElementTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ElementTypeNames, EveryRowGoesBothWays)
{
    const char* names[] = {"unknown", "wall",         "slab",     "column",  "beam",   "roof",    "shell",
                           "door",    "window",       "skylight", "lamp",    "object", "opening", "mesh",
                           "morph",   "curtain_wall", "stair",    "railing", "zone"};
    for (int i = 0; i <= 18; ++i) {
        EXPECT_STREQ(ElementTypeToString(static_cast<TElementType>(i)), names[i]);
        EXPECT_EQ(ElementTypeFromString(names[i]), i) << names[i];
    }
    EXPECT_EQ(ElementTypeFromString("zone"), kElementZone);
    EXPECT_EQ(ElementTypeFromString("curtain_wall"), kElementCurtainWall);
}

TEST(ElementTypeNames, MatchesWholeNamesIgnoringAsciiCase)
{
    struct Case
    {
        const char* name;
        int type;
    } cases[] = {
        {"WALL", 1},         {"WaLl", 1},  {"wall ", 0},   {"walls", 0}, {" wall", 0}, {"Curtain_Wall", 15},
        {"curtain-wall", 0}, {"error", 0}, {"unknown", 0}, {"", 0},      {nullptr, 0}, {"w\xC3\xA1ll", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ElementTypeFromString(c.name), c.type) << (c.name ? c.name : "(null)");
    EXPECT_STREQ(ElementTypeToString(static_cast<TElementType>(19)), "error");
    EXPECT_STREQ(ElementTypeToString(static_cast<TElementType>(-1)), "error");
    EXPECT_STREQ(ElementTypeToString(kElementUnknown), "unknown");
}

TEST(AttributeTypeNames, EveryRowGoesBothWays)
{
    const char* names[] = {"unknown",
                           "pen",
                           "layer",
                           "line",
                           "fill",
                           "sandwich",
                           "surface_material",
                           "city",
                           "layer_combination",
                           "zone_category",
                           "font",
                           "profile",
                           "pen_table",
                           "dimension_preference",
                           "building_material",
                           "texture",
                           "story",
                           "object"};
    for (int i = 0; i <= 17; ++i) {
        EXPECT_STREQ(AttributeTypeToString(static_cast<TAttributeType>(i)), names[i]);
        EXPECT_EQ(AttributeTypeFromString(names[i]), i) << names[i];
    }
    EXPECT_EQ(AttributeTypeFromString("Building_MATERIAL"), kAttributeBuildingMaterial);
    EXPECT_STREQ(AttributeTypeToString(static_cast<TAttributeType>(18)), "error");
    EXPECT_STREQ(AttributeTypeToString(static_cast<TAttributeType>(-5)), "error");
    // The word names different things in the two tables.
    EXPECT_EQ(AttributeTypeFromString("object"), 17);
    EXPECT_EQ(ElementTypeFromString("object"), 11);
    EXPECT_EQ(AttributeTypeFromString("wall"), 0);
}

} // namespace
