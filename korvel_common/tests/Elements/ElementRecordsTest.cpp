/*
 * Checks how element records turn into JSON and back, with a wall standing in for the other kinds
 * in nearly all cases. A whole record is written through ToJson, where flags choose the sections
 * and the header always comes along, and read through SetFromJson, which applies the sections it
 * finds in the body. The helpers cut out the header or write one section alone, so that a test can
 * compare just that part. The wall tests then pin which keys are left out, which are written but
 * not read, and how bad values end. Each test builds its own records, so they share no state and
 * can run in any order.
 */
#include "Elements/TElementInfoTypes.h"
#include "Foundation/KVException.h"
#include "support/Json.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

// Flags of 0 select no section, so the record writes its header alone.
Json::Value HeaderOf(TElementInfo& record)
{
    Json::Value out;
    record.ToJson(0, out);
    return out["header"];
}

// Calls the section directly, so the keys come without the section name around them.
Json::Value Section(const IJsonSerializable& section)
{
    Json::Value out(Json::objectValue);
    section.ToJson(out);
    return out;
}

} // namespace

TEST(ElementRecords, ANewWallWritesTheHeaderDefaultsAndNothingElse)
{
    TWallInfo wall(TStringId("W-1"));
    Json::Value out;
    wall.ToJson(0, out);
    // The default floor is the smallest 32-bit integer, not 0, and is written like any other
    // value. Texts that are not set, such as the group, have no key.
    EXPECT_EQ(
        out,
        kvtest::ParseJson(
            R"({"header": {"id": "W-1", "type": "wall", "floor": -2147483648, "layer": 0, "renovation": "existing"}})"));
    // The braces matter: with parentheses around TStringId() this line would declare a function.
    TWallInfo unnamed{TStringId()};
    EXPECT_EQ(HeaderOf(unnamed)["id"], Json::Value(""));
}

TEST(ElementRecords, TheHeaderReaderAppliesOnlyWhatIsThere)
{
    struct Case
    {
        const char* json;
        const char* key;
        const char* expected; // the header's JSON member afterwards
    };
    // Unknown values end in different ways. "renovation" and "type" are overwritten with
    // "undefined" and "unknown", while a floor of "abc" keeps the old number. Numeric ids lose
    // their fraction, so 7.9 gives "7", and 0 gives an empty id.
    const Case cases[] = {
        {R"({"renovation": "Existing"})", "renovation", R"("undefined")"},
        {R"({"renovation": "demolished"})", "renovation", R"("demolished")"},
        {R"({"renovation": 2})", "renovation", R"("undefined")"},
        {R"({"id": 0})", "id", R"("")"},
        {R"({"id": 1234})", "id", R"("1234")"},
        {R"({"id": 7.9})", "id", R"("7")"},
        {R"({"floor": "3"})", "floor", "3"},
        {R"({"floor": "abc"})", "floor", "5"},
        {R"({"floor": 2.9})", "floor", "2"},
        {R"({"layer": true})", "layer", "1"},
        {R"({"type": "slab"})", "type", R"("slab")"},
        {R"({"type": "walls"})", "type", R"("unknown")"},
        {R"({"group": "G1", "team_lock": "me"})", "group", R"("G1")"},
        {R"({})", "renovation", R"("existing")"},
    };
    for (const Case& c : cases) {
        TWallInfo wall(TStringId("W"));
        // A floor of 5 differs from both 0 and the default, so a kept value can be told from a
        // reset one.
        wall.header.floor = 5;
        wall.header.SetFromJson(kvtest::ParseJson(c.json));
        EXPECT_EQ(HeaderOf(wall)[c.key], kvtest::ParseJson(c.expected)) << c.json;
    }
}

TEST(ElementRecords, BadHeaderValuesRaiseAndKeepWhatWasReadBefore)
{
    TWallInfo wall(TStringId("W"));
    // An array cannot be turned into a text, so jsoncpp raises its own error and not a
    // KVException.
    EXPECT_THROW(wall.header.SetFromJson(kvtest::ParseJson(R"({"renovation": []})")), Json::LogicError);
    EXPECT_EQ(kvtest::ThrownText<KVException>([&] {
                  // The group is read before the 40-character hotlink fails, and the layer after
                  // it. Nothing is rolled back, so a caller that catches the error holds a header
                  // that is partly updated.
                  wall.header.SetFromJson(kvtest::ParseJson(
                      R"({"group": "kept", "hotlink": "0123456789012345678901234567890123456789", "layer": 4})"));
              }),
              "Too long string ID");
    EXPECT_EQ(std::string(wall.header.group), "kept");
    EXPECT_EQ(wall.header.layer, 0); // read after the failing key
}

// Checks both sides of the factory: the header type agrees with the type asked for, and a type it
// does not serve raises instead of giving an empty pointer.
TEST(ElementRecords, TheFactoryMakesTheThirteenRecordsAndRefusesTheRest)
{
    const TElementType served[] = {kElementWall,   kElementSlab,    kElementColumn, kElementBeam,     kElementRoof,
                                   kElementShell,  kElementDoor,    kElementWindow, kElementSkylight, kElementLamp,
                                   kElementObject, kElementOpening, kElementZone};
    for (TElementType type : served) {
        TElementInfoPtr record = ElementInfoFactory(type, TStringId("x"), 0.5);
        ASSERT_TRUE(record) << type;
        EXPECT_EQ(record->header.type, type);
        EXPECT_EQ(HeaderOf(*record)["type"].asString(), ElementTypeToString(type));
    }
    // Checks the class itself, not just the type in the header, because callers cast the record by
    // its type.
    EXPECT_NE(dynamic_cast<TWindowInfo*>(ElementInfoFactory(kElementWindow, TStringId("w"), 0).get()), nullptr);
    auto wall = ElementInfoFactory(kElementWall, TStringId("w"), 0.25);
    EXPECT_DOUBLE_EQ(static_cast<TWallInfo&>(*wall).quantities.min_opening_size, 0.25);
    for (int type : {0, 13, 14, 15, 16, 17, 19, -1})
        EXPECT_EQ(kvtest::ThrownText<KVException>(
                      [&] { ElementInfoFactory(static_cast<TElementType>(type), TStringId("x"), 0); }),
                  "Unsupported element type")
            << type;
}

TEST(ElementRecords, TheEnvelopeWritesTheSectionsTheFlagsName)
{
    TWallInfo wall(TStringId("W"));
    struct Case
    {
        int32_t flags;
        std::vector<std::string> keys;
    };
    // getMemberNames returns the names sorted, so the keys are listed alphabetically and not in
    // the order of writing. kArray adds no key for a wall.
    const Case cases[] = {
        {0, {"header"}},
        {TElementInfo::kGeometry, {"geometry", "header"}},
        {TElementInfo::kPlacement | TElementInfo::kAttributes, {"attributes", "header", "placement"}},
        {TElementInfo::kQuantities | TElementInfo::kSolidOperations | TElementInfo::kArray,
         {"header", "quantities", "solid_operations"}},
        {TElementInfo::kUserData | TElementInfo::kIfc, {"header", "ifc", "user_data"}},
    };
    for (const Case& c : cases) {
        Json::Value out;
        wall.ToJson(c.flags, out);
        EXPECT_EQ(out.getMemberNames(), c.keys) << c.flags;
    }
    Json::Value geometry;
    wall.ToJson(TElementInfo::kGeometry, geometry);
    EXPECT_EQ(geometry["geometry"], kvtest::ParseJson(R"({"outside_normal": {"x": 0.0, "y": 0.0, "z": 0.0}})"));
}

TEST(ElementRecords, ReadingAnElementAppliesThePresentSectionsAndIgnoresIfc)
{
    TWallInfo wall(TStringId("W"));
    wall.placement.height = 3;
    // The body has no "placement", so the height of 3 must survive. The "ifc" content is passed
    // over whatever its shape.
    wall.SetFromJson(kvtest::ParseJson(R"({"ifc": {"anything": [1, 2]},
        "attributes": {"wall_type": "trapezoid", "contour_pen": 12},
        "solid_operations": {"operators": [{"element": "X", "operation": "add"}]}})"));
    EXPECT_DOUBLE_EQ(wall.placement.height, 3.0);
    EXPECT_EQ(wall.attributes.wall_type, TWallAttributes::kTrapezoid);
    EXPECT_EQ(std::string(wall.attributes.contour_pen), "12");
    ASSERT_EQ(wall.solid_operations.operators.size(), 1u);
    EXPECT_EQ(wall.solid_operations.operators[0].operation, TSolidInfo::kAdd);
    wall.SetFromJson(kvtest::ParseJson(R"({"user_data": {"properties": {"unique": {"Fire": "EI 30"}}}})"));
    EXPECT_EQ(wall.user_data.GetProperties().GetUniquePropertyValue("Fire", ""), "EI 30");
}

TEST(WallRecords, PlacementKeysFollowTheirWrittenWhenRules)
{
    TWallInfo wall(TStringId("W"));
    TWallPlacementHolder& p = wall.placement;
    p.thickness = 0.3;
    p.thicknes_end = 0.3;
    // The end thickness is written only when it differs from the thickness; here both are 0.3. A
    // slant_beta of 0.2 alone is not written either: both slant keys appear once slant_alpha is
    // set, as below.
    p.slant_beta = 0.2;
    Json::Value out = Section(p);
    EXPECT_FALSE(out.isMember("thicknes_end"));
    EXPECT_FALSE(out.isMember("slant_alpha"));
    EXPECT_FALSE(out.isMember("slant_beta"));
    EXPECT_FALSE(out.isMember("relations"));
    EXPECT_EQ(out["mirrored"], Json::Value(false));
    p.thicknes_end = 0.25;
    p.slant_alpha = 0.1;
    p.relations.push_back({TElementRelation::kEnd, TStringId("R")});
    out = Section(p);
    EXPECT_DOUBLE_EQ(out["thicknes_end"].asDouble(), 0.25);
    EXPECT_DOUBLE_EQ(out["slant_alpha"].asDouble(), 0.1);
    EXPECT_DOUBLE_EQ(out["slant_beta"].asDouble(), 0.2);
    EXPECT_EQ(out["relations"], kvtest::ParseJson(R"([{"type": "end", "id": "R"}])"));
    EXPECT_EQ(out["ref_line"], kvtest::ParseJson(R"({"beg": {"x": 0.0, "y": 0.0}, "end": {"x": 0.0, "y": 0.0}})"));
}

TEST(WallRecords, PlacementReadingTakesThePresentMembers)
{
    TWallInfo wall(TStringId("W"));
    TWallPlacementHolder& p = wall.placement;
    p.beg_y = 9;
    p.end_x = 4;
    p.end_y = 5;
    p.height = 3;
    p.offset_from_outside = 0.7;
    // "ref_line" is applied by end point. "beg" is present, so its missing y turns from 9 into 0,
    // while the absent "end" keeps 4 and 5. The offset and the relations are written by the wall
    // but not read.
    p.SetFromJson(kvtest::ParseJson(R"({"ref_line": {"beg": {"x": 1}}, "offset_from_outside": 2,
                                        "relations": [{"type": "end", "id": "x"}], "mirrored": true})"));
    EXPECT_DOUBLE_EQ(p.beg_x, 1.0);
    EXPECT_DOUBLE_EQ(p.beg_y, 0.0); // a missing coordinate becomes 0
    EXPECT_DOUBLE_EQ(p.end_x, 4.0);
    EXPECT_DOUBLE_EQ(p.end_y, 5.0);
    EXPECT_DOUBLE_EQ(p.height, 3.0);
    EXPECT_DOUBLE_EQ(p.offset_from_outside, 0.7);
    EXPECT_TRUE(p.relations.empty());
    EXPECT_TRUE(p.mirrored);
    // A text is accepted as a number, with a comma as decimal sign. One that is no number gives 0
    // and does not keep the old value.
    p.SetFromJson(kvtest::ParseJson(R"({"height": "2,5", "thickness": "abc"})"));
    EXPECT_DOUBLE_EQ(p.height, 2.5);
    EXPECT_DOUBLE_EQ(p.thickness, 0.0);
}

TEST(WallRecords, AttributesWriteTheirTextsAndReadOnlyWhatTheyMay)
{
    TWallInfo wall(TStringId("W"));
    TWallAttributesHolder& a = wall.attributes;
    EXPECT_EQ(Section(a),
              kvtest::ParseJson(R"({"structure_type": "basic", "building_material": "", "wall_type": "normal"})"));
    // The flags for doors and windows have a third, unset state. A new wall leaves them out, but a
    // flag set to false is written as false.
    a.wall_type = 7;
    a.has_doors = true;
    a.has_windows = false;
    a.contour_line = TStringId(3);
    Json::Value out = Section(a);
    EXPECT_EQ(out["wall_type"].asString(), "invalid wall type");
    EXPECT_EQ(out["has_doors"], Json::Value(true));
    EXPECT_EQ(out["has_windows"], Json::Value(false));
    EXPECT_EQ(out["contour_line"], Json::Value("3"));
    EXPECT_FALSE(out.isMember("contour_pen"));

    a.SetFromJson(kvtest::ParseJson(
        R"({"wall_type": "Poly", "has_doors": false, "structure_type": "composite", "composite": 4})"));
    EXPECT_EQ(a.wall_type, TWallAttributes::kNormal);
    EXPECT_TRUE(static_cast<bool>(a.has_doors)); // never read
    EXPECT_EQ(a.structure.structure_type, TStructureRef::kComposite);
    EXPECT_EQ(std::string(a.structure.id), "4");
    // Unlike an unknown wall type, which falls back to normal, an unknown structure type raises,
    // and the message carries the text.
    EXPECT_EQ(
        kvtest::ThrownText<KVException>([&] { a.SetFromJson(kvtest::ParseJson(R"({"structure_type": "Basic"})")); }),
        "Invalid structure type: Basic");
}

TEST(WallRecords, QuantitiesWriteTheirKeysAndLayersOnlyWhenThere)
{
    TWallInfo wall(TStringId("W"));
    TWallQuantitiesHolder& q = wall.quantities;
    Json::Value out = Section(q);
    EXPECT_EQ(out.getMemberNames(), (std::vector<std::string>{"edge_surface", "exterior_surface", "height",
                                                              "interior_surface", "length", "thickness", "volume"}));
    // Perimeter, area and layers were absent above and appear once they have values.
    q.perimeter = 12;
    q.area = 3;
    q.volume.Set(10, 8);
    // The maximum comes first: Set(5, 2) is written as min 2 and max 5.
    q.length.Set(5, 2);
    q.AddLayer().volume = 1.5;
    out = Section(q);
    EXPECT_EQ(out["volume"], kvtest::ParseJson(R"({"gross": 10.0, "net": 8.0})"));
    EXPECT_EQ(out["length"], kvtest::ParseJson(R"({"min": 2.0, "max": 5.0})"));
    EXPECT_DOUBLE_EQ(out["perimeter"].asDouble(), 12.0);
    EXPECT_DOUBLE_EQ(out["area"].asDouble(), 3.0);
    EXPECT_EQ(out["layers"], kvtest::ParseJson(R"([{"volume": 1.5, "component": 0}])"));
    EXPECT_NE(q.composite, nullptr);
    EXPECT_NE(wall.placement.placement, nullptr);
}
