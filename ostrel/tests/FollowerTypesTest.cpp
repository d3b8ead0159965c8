// Every element type a follower reads from or writes to, as a parent and as
// a follower, with the companion module loaded into the stand-in host. The
// expected points are worked out by hand from each type's record.
#include "CompanionTestSupport.h"

#include "Geometry.h"
#include "support/Json.h"

#include "host/api/Annotations.h"
#include "host/api/Drawing.h"

#include <json/json.h>

#include <cctype>
#include <cmath>
#include <sstream>

using namespace kvhost;
using namespace ostreltest;

namespace {

// A member by a dotted path ("placement.position.x", "box.2").
Json::Value At(const Json::Value& fields, const std::string& path)
{
    // Starts with a copy of the fields and narrows it at each dot: a step that begins with a digit
    // indexes an array, another one names a member. "box.2" gives the third number of the box. A
    // step that does not fit the value at hand gives null and raises no error, so callers have to
    // check what they get.
    Json::Value v = fields;
    std::istringstream in(path);
    std::string step;
    while (std::getline(in, step, '.')) {
        // The cast is needed because isdigit is undefined for a negative char. The value picked is
        // copied into a temporary before v is replaced, so v is not overwritten by a part of
        // itself.
        if (!step.empty() && std::isdigit(static_cast<unsigned char>(step[0])))
            v = v.isArray() ? v[static_cast<Json::ArrayIndex>(std::stoi(step))] : Json::Value();
        else
            v = v.isObject() ? v[step] : Json::Value();
    }
    return v;
}

// Elements store their heights from their story's level, while the table of parents gives heights
// from the project's zero. The tests add this to a follower's z before they compare the two.
constexpr double kLevel = 3.0; // the sample's first floor, where every element of these tests stands

struct Offset
{
    double x = 0, y = 0, z = 0;
};

class FollowerTypes : public CompanionTest
{
protected:
    // The module is loaded before the house is opened and before any test element exists. If the
    // house does not open, the failed ASSERT keeps the test body from running.
    void SetUp() override
    {
        CompanionTest::SetUp();
        LoadOstrel();
        ASSERT_TRUE(hosttest::OpenSampleHouse());
    }

    static Guid Make(int32_t type, const std::string& fields)
    {
        Element e;
        GetElementDefaults(type, e);
        e.header.story = 1;
        // Replaces the default fields as a whole and does not merge with them, so the text must
        // hold all that a test relies on. The story lives in the header and is kept.
        e.fields = kvtest::ParseJson(fields);
        EXPECT_EQ(CallUndoableCommand(u"Element", [&] { return CreateElement(e); }), 0) << fields;
        return e.header.guid;
    }
    // Each such wall has its base 0.1 above the first floor, 3.1 in all, and the expected heights
    // of windows, doors and openings count on it. std::to_string writes six decimals, so
    // coordinates with more would be rounded and miss the tolerance of 1e-9.
    static Guid Wall(double x0, double y0, double x1, double y1, int32_t kind = 0)
    {
        return Make(ElementType_Wall,
                    "{\"begin\":[" + std::to_string(x0) + "," + std::to_string(y0) + "],\"end\":[" +
                        std::to_string(x1) + "," + std::to_string(y1) +
                        "],\"thickness\":0.3,\"bottom\":0.1,\"height\":3,\"wall_type\":" + std::to_string(kind) + "}");
    }
    // A follower tied to the parent's point without offset, turned with it.
    static Guid Follower(int32_t type, const std::string& fields, const Guid& parent, double origin = 0.5,
                         int32_t reference = ElementSynchronisationInfo::kReferenceUnknown, Offset offset = Offset())
    {
        // The tie is cartesian, so the offset is added along x, y and z without being turned by
        // the parent's heading. The origin says how far along the parent its point lies: 0.5 on a
        // wall from (1, 1) to (5, 1) gives x = 3.
        ElementSynchronisationInfo tie;
        tie.parent = parent.ToText().c_str();
        tie.sync_position = ElementSynchronisationInfo::kSyncCartesian;
        tie.position_origin = origin;
        tie.position_reference = reference;
        tie.position_offset = {offset.x, offset.y, offset.z};
        tie.sync_heading = true;
        Element f;
        GetElementDefaults(type, f);
        f.header.story = 1;
        f.fields = kvtest::ParseJson(fields);
        EXPECT_TRUE(MakeTied(f, tie));
        return f.header.guid;
    }
    // Reads the element afresh. An Element fetched earlier is a copy and does not show where the
    // companion has moved the follower since.
    static Element Get(const Guid& g)
    {
        Element e;
        EXPECT_EQ(GetElement(g, e), 0);
        return e;
    }
};

// Starts at (9, 9), away from each expected point, so a follower that was not moved fails the
// test. Its angle starts at 0, so a case that expects heading 0 shows merely that nothing turned
// it.
constexpr const char* kTable = R"({"placement":{"position":{"x":9,"y":9,"z":0},"angle":0}})";

} // namespace

TEST_F(FollowerTypes, EveryParentTypeGivesItsPointAndHeading)
{
    // The host of the window, the door and the opening below. It runs along y from the origin, so
    // a distance along it is read off as y, and its heading is a quarter turn.
    const Guid north = Wall(0, 0, 0, 10);
    // One parent as JSON and the point it should give: x and y, z from the project's zero, and the
    // heading in radians.
    struct Case
    {
        const char* name;
        int32_t type;
        std::string fields;
        double x, y, z, heading;
    };
    const std::string inNorth = "\"wall\":\"" + north.ToText() + "\"";
    // Which point counts depends on the type. Slab and roof give their first corner, column, beam,
    // shell and skylight the centre of the box at its bottom, a label the middle between begin and
    // end, an arc its centre with the mean angle (0.2 + 1.0) / 2 = 0.6. The window's height is 3 +
    // 0.1 + 0.9 = 4.0. A roof's elevation does not count, and a camera gives its angle but the
    // origin as its point.
    const Case cases[] = {
        // A wall's point half way, 0.3 to the right of its direction (the interior side).
        {"wall", ElementType_Wall, R"({"begin":[1,1],"end":[5,1],"thickness":0.3,"bottom":0.2})", 3, 0.7, 3.2, 0},
        {"column", ElementType_Column, R"({"box":[1,1,0.5,1.4,1.4,3],"axis_angle":0.3})", 1.2, 1.2, 3.5, 0.3},
        {"beam", ElementType_Beam, R"({"box":[0,2,2.5,6,2.2,2.8]})", 3, 2.1, 5.5, 0},
        // At the opening's distance along the wall, its sill above the wall's base.
        {"window", ElementType_Window, "{" + inNorth + R"(,"position":2,"sill":0.9,"width":1,"height":1.2})", 0, 2, 4.0,
         M_PI / 2},
        {"door", ElementType_Door, "{" + inNorth + R"(,"position":4,"sill":0,"width":1,"height":2.1})", 0, 4, 3.1,
         M_PI / 2},
        {"object", ElementType_Object, R"({"placement":{"position":{"x":2,"y":3,"z":0.5},"angle":0.4}})", 2, 3, 3.5,
         0.4},
        {"lamp", ElementType_Lamp, R"({"position":[1,4,2.5],"angle":1.1})", 1, 4, 5.5, 1.1},
        {"slab", ElementType_Slab, R"({"polygon":[[0,0],[4,0],[4,4]],"top":0.3})", 0, 0, 3.3, 0},
        {"roof", ElementType_Roof, R"({"polygon":[[0,0],[4,0],[4,4]],"elevation":2})", 0, 0, 3, 0},
        // A mesh: the centre of its outline turned by the heading from its second to its third point.
        {"mesh", ElementType_Mesh, R"({"polygon":[[0,0,0],[4,0,0],[4,2,1],[0,2,1]],"level":0.5})", 2, 1, 3.5, M_PI / 2},
        {"linear dimension", ElementType_Dimension, R"({"points":[{"point":{"x":1,"y":2}},{"point":{"x":4,"y":2}}]})",
         1, 2, 3, 0},
        {"radial dimension", ElementType_RadialDimension, R"({"center":{"x":2,"y":2}})", 2, 2, 3, 0},
        {"level dimension", ElementType_LevelDimension, R"({"position":[3,1],"level":0.5})", 3, 1, 3.5, 0},
        {"angle dimension", ElementType_AngularDimension, R"({"center":{"x":4,"y":4}})", 4, 4, 3, 0},
        {"text", ElementType_Text, R"({"x":1.5,"y":2.5,"width":2,"height":0.5})", 1.5, 2.5, 3, 0},
        {"label", ElementType_Label, R"({"begin":{"x":1,"y":1},"middle":{"x":2,"y":3},"end":{"x":5,"y":1}})", 3, 1, 3,
         0},
        {"zone", ElementType_Zone, R"({"polygon":[[0,0],[4,0],[4,4],[0,4]],"position":[3,1]})", 3, 1, 3, 0},
        {"zone without a label point", ElementType_Zone, R"({"polygon":[[0,0],[4,0],[4,6],[0,6]]})", 2, 3, 3, 0},
        {"line", ElementType_Line, R"({"begC":[0,0],"endC":[0,4]})", 0, 2, 3, M_PI / 2},
        {"arc", ElementType_Arc, R"({"origC":[1,1],"r":2,"begAng":0.2,"endAng":1.0})", 1, 1, 3, 0.6},
        {"circle", ElementType_Circle, R"({"origC":[2,1],"r":1})", 2, 1, 3, 0},
        {"hotspot", ElementType_Hotspot, R"({"position":[1,2],"height":0.7})", 1, 2, 3.7, 0},
        {"camera", ElementType_Camera, R"({"position":[5,5],"angle":0.8})", 0, 0, 3, 0.8},
        {"drawing", ElementType_Drawing, R"({"position":[4,1],"width":2,"height":1})", 4, 1, 3, 0},
        {"picture", ElementType_Picture, R"({"destination":{"left":1,"bottom":1,"right":3,"top":2}})", 2, 1.5, 3, 0},
        {"detail", ElementType_Detail, R"({"position":[6,1]})", 6, 1, 3, 0},
        {"curtain wall", ElementType_CurtainWall, R"({"box":[1,1,0.4,3,1.2,3],"angle":0.2})", 2, 1.1, 3.4, 0.2},
        {"curtain-wall segment", ElementType_CurtainWallSegment, R"({"box":[0,0,0.5,2,0.2,3],"angle":0.3})", 1, 0.1,
         3.5, 0.3},
        {"curtain-wall frame", ElementType_CurtainWallFrame, R"({"box":[0,0,0,0.1,0.1,3],"angle":0.35})", 0.05, 0.05, 3,
         0.35},
        {"shell", ElementType_Shell, R"({"box":[3,-1.5,2.4,5,0,2.6]})", 4, -0.75, 5.4, 0},
        {"skylight", ElementType_Skylight, R"({"box":[2,3,4.5,3,4,4.6],"angle":0.5})", 2.5, 3.5, 7.5, 0.5},
        // A morph gives its centre at its story's level.
        {"morph", ElementType_Morph, R"({"box":[1,1,1,3,3,2]})", 2, 2, 3, 0},
        {"change marker", ElementType_ChangeMarker, R"({"position":[7,7]})", 7, 7, 3, 0},
        // Anchored at its centre 3 m along the wall, 0.8 m above the wall's base: its bottom 0.5 m above it.
        {"opening", ElementType_Opening,
         "{\"parent\":\"" + north.ToText() +
             R"(","anchor":[0,3,3.9],"anchor_position":4,"width":1,"height":0.6,"has_height":true})",
         0, 3, 3.6, M_PI / 2},
    };
    for (const Case& c : cases) {
        // The parents stay in the project from case to case, and the trace tells in a failure
        // message which of them was at work.
        SCOPED_TRACE(c.name);
        const Guid parent = Make(c.type, c.fields);
        // The wall is given reference 0, which moves its point to one side: y goes from 1 to 0.7.
        // The other types have their point without a side.
        const Guid follower = Follower(ElementType_Object, kTable, parent, 0.5, c.type == ElementType_Wall ? 0 : -9999);
        const Element f = Get(follower);
        // A reference is enough here because f lives to the end of the pass. Where the element
        // comes straight out of Get, the tests copy the value, as the temporary is gone after the
        // statement.
        const Json::Value& at = f.fields["placement"]["position"];
        EXPECT_NEAR(at["x"].asDouble(), c.x, 1e-9);
        EXPECT_NEAR(at["y"].asDouble(), c.y, 1e-9);
        // The follower stands on the first floor, so its own z is 3 less than the expected one:
        // 0.2 for the wall's 3.2.
        EXPECT_NEAR(at["z"].asDouble() + kLevel, c.z, 1e-9);
        EXPECT_NEAR(f.fields["placement"]["angle"].asDouble(), c.heading, 1e-9);
    }
}

TEST_F(FollowerTypes, AZoneOfTheSampleGivesItsCentre)
{
    std::vector<Guid> zones;
    ASSERT_EQ(GetElementList(ElementType_Zone, zones), 0);
    Guid living;
    // The zone is looked up by name, so the order of the list does not matter. If no zone has that
    // name, living stays null and the ASSERT after the loop ends the test.
    for (const Guid& g : zones)
        if (Get(g).fields["name"].asString() == "Living room")
            living = g;
    ASSERT_FALSE(living.IsNull());
    const Guid follower = Follower(ElementType_Object, kTable, living);
    const Json::Value at = Get(follower).fields["placement"]["position"];
    // Its outline is 5 by 8 from the origin, on the ground floor.
    EXPECT_NEAR(at["x"].asDouble(), 2.5, 1e-9);
    EXPECT_NEAR(at["y"].asDouble(), 4.0, 1e-9);
    // Parent and follower are on different stories: the follower's z has to become -3 to reach the
    // ground floor from the first.
    EXPECT_NEAR(at["z"].asDouble() + kLevel, 0.0, 1e-9);
}

TEST_F(FollowerTypes, EveryFollowerTypeTakesThePointWhereItHasOne)
{
    // The parent: an object at (2, 3), 0.5 above the first floor, heading 0.4;
    // the followers go 0.5, 0.25 and 0.1 beyond it: to (2.5, 3.25), 0.6 above their floor.
    const Guid parent = Make(ElementType_Object, R"({"placement":{"position":{"x":2,"y":3,"z":0.5},"angle":0.4}})");
    // Runs along x from the origin, so the distance of a window or door along it equals the x of
    // the point it is sent to.
    const Guid east = Wall(0, 0, 10, 0);
    const std::string inEast = "\"wall\":\"" + east.ToText() + "\"";
    // A place in the follower's fields, in the dotted form that At reads, and the number that
    // should stand there.
    struct Expect
    {
        std::string path;
        double value;
    };
    // The expected list names fields that should change and, for some types, fields that should
    // stay: a slab takes the height but keeps its outline, a zone moves its label point and not
    // its polygon, a line moves its begin and leaves its end. A mesh, a morph and an opening stay
    // where they are.
    struct Case
    {
        const char* name;
        int32_t type;
        std::string fields;
        std::vector<Expect> expected;
    };
    // Types placed by their centre keep their size around (2.5, 3.25): the column, 0.4 wide, spans
    // 2.3 to 2.7, and the picture, 2 by 1, spans 1.5 to 3.5 and 2.75 to 3.75. The dimension's
    // first point goes from (1, 1) to (2.5, 3.25), and the same shift of (1.5, 2.25) carries its
    // other points and its text. The window's sill is 0.6 less the wall's base of 0.1, so 0.5.
    const Case cases[] = {
        {"wall",
         ElementType_Wall,
         R"({"begin":[0,5],"end":[4,5],"bottom":0})",
         {{"begin.0", 2.5}, {"begin.1", 3.25}, {"bottom", 0.6}}},
        {"column",
         ElementType_Column,
         R"({"box":[1,1,0,1.4,1.4,2.5],"axis_angle":0})",
         {{"box.0", 2.3}, {"box.1", 3.05}, {"box.2", 0.6}, {"box.3", 2.7}, {"box.5", 3.1}, {"axis_angle", 0.4}}},
        {"beam", ElementType_Beam, R"({"box":[0,0,2,6,0.2,2.3]})", {{"box.0", 2.5}, {"box.3", 8.5}, {"box.2", 0.6}}},
        {"window",
         ElementType_Window,
         "{" + inEast + R"(,"position":1,"sill":0.9})",
         {{"position", 2.5}, {"sill", 0.5}}},
        {"door", ElementType_Door, "{" + inEast + R"(,"position":1,"sill":0})", {{"position", 2.5}, {"sill", 0.5}}},
        {"object",
         ElementType_Object,
         kTable,
         {{"placement.position.x", 2.5},
          {"placement.position.y", 3.25},
          {"placement.position.z", 0.6},
          {"placement.angle", 0.4}}},
        {"lamp",
         ElementType_Lamp,
         R"({"position":[0,0,0],"angle":0})",
         {{"position.0", 2.5}, {"position.1", 3.25}, {"position.2", 0.6}, {"angle", 0.4}}},
        {"slab", ElementType_Slab, R"({"polygon":[[0,0],[4,0],[4,4]],"top":0})", {{"top", 0.6}, {"polygon.1.0", 4}}},
        {"mesh (not moved)", ElementType_Mesh, R"({"polygon":[[0,0,0],[4,0,0],[4,2,0]],"level":0})", {{"level", 0}}},
        {"linear dimension",
         ElementType_Dimension,
         R"({"points":[{"point":{"x":1,"y":1},"witnessEnd":{"x":1,"y":0}},{"point":{"x":4,"y":1}}],"textPosition":{"x":2,"y":2}})",
         {{"points.0.point.x", 2.5},
          {"points.0.point.y", 3.25},
          {"points.0.witnessEnd.y", 2.25},
          {"points.1.point.x", 5.5},
          {"textPosition.x", 3.5}}},
        {"radial dimension",
         ElementType_RadialDimension,
         R"({"center":{"x":0,"y":0}})",
         {{"center.x", 2.5}, {"center.y", 3.25}}},
        {"level dimension",
         ElementType_LevelDimension,
         R"({"position":[0,0],"level":0})",
         {{"position.0", 2.5}, {"position.1", 3.25}, {"level", 0.6}}},
        {"angle dimension",
         ElementType_AngularDimension,
         R"({"center":{"x":1,"y":1},"arms":[{"x":2,"y":1}]})",
         {{"center.x", 2.5}, {"arms.0.x", 3.5}, {"arms.0.y", 3.25}}},
        {"text", ElementType_Text, R"({"x":0,"y":0})", {{"x", 2.5}, {"y", 3.25}}},
        {"label",
         ElementType_Label,
         R"({"begin":{"x":0,"y":0},"middle":{"x":1,"y":1},"end":{"x":2,"y":1}})",
         {{"begin.x", 2.5}, {"begin.y", 3.25}, {"middle.x", 3.5}, {"end.y", 4.25}}},
        {"zone",
         ElementType_Zone,
         R"({"polygon":[[0,0],[4,0],[4,4],[0,4]],"position":[2,2]})",
         {{"position.0", 2.5}, {"position.1", 3.25}, {"polygon.2.0", 4}}},
        {"line",
         ElementType_Line,
         R"({"begC":[0,0],"endC":[0,4]})",
         {{"begC.0", 2.5}, {"begC.1", 3.25}, {"endC.1", 4}}},
        {"arc",
         ElementType_Arc,
         R"({"origC":[0,0],"r":1,"begAng":0,"endAng":1})",
         {{"origC.0", 2.5}, {"origC.1", 3.25}}},
        {"circle", ElementType_Circle, R"({"origC":[0,0],"r":1})", {{"origC.0", 2.5}, {"origC.1", 3.25}}},
        {"hotspot",
         ElementType_Hotspot,
         R"({"position":[0,0],"height":0})",
         {{"position.0", 2.5}, {"position.1", 3.25}, {"height", 0.6}}},
        {"camera (turned, not moved)",
         ElementType_Camera,
         R"({"position":[5,5],"angle":0})",
         {{"position.0", 5}, {"angle", 0.4}}},
        {"drawing", ElementType_Drawing, R"({"position":[0,0]})", {{"position.0", 2.5}, {"position.1", 3.25}}},
        {"picture",
         ElementType_Picture,
         R"({"destination":{"left":0,"bottom":0,"right":2,"top":1}})",
         {{"destination.left", 1.5},
          {"destination.right", 3.5},
          {"destination.bottom", 2.75},
          {"destination.top", 3.75}}},
        {"detail", ElementType_Detail, R"({"position":[0,0]})", {{"position.0", 2.5}, {"position.1", 3.25}}},
        {"curtain wall",
         ElementType_CurtainWall,
         R"({"box":[0,0,0,2,0.2,3],"angle":0})",
         {{"box.0", 1.5}, {"box.1", 3.15}, {"box.2", 0.6}, {"angle", 0.4}}},
        {"curtain-wall segment",
         ElementType_CurtainWallSegment,
         R"({"box":[0,0,0,2,0.2,3],"angle":0})",
         {{"box.0", 1.5}, {"box.2", 0.6}, {"angle", 0.4}}},
        {"curtain-wall frame",
         ElementType_CurtainWallFrame,
         R"({"box":[0,0,0,0.1,0.1,3],"angle":0})",
         {{"box.0", 2.45}, {"box.2", 0.6}, {"angle", 0.4}}},
        {"shell", ElementType_Shell, R"({"box":[0,0,0,2,2,0.2]})", {{"box.0", 1.5}, {"box.1", 2.25}, {"box.2", 0.6}}},
        {"skylight",
         ElementType_Skylight,
         R"({"box":[0,0,0,1,1,0.1],"angle":0})",
         {{"box.0", 2.0}, {"box.4", 3.75}, {"box.2", 0.6}, {"angle", 0.4}}},
        {"morph (not moved)", ElementType_Morph, R"({"box":[0,0,0,1,1,1]})", {{"box.0", 0}, {"box.2", 0}}},
        {"change marker",
         ElementType_ChangeMarker,
         R"({"position":[0,0]})",
         {{"position.0", 2.5}, {"position.1", 3.25}}},
        {"opening (not moved)",
         ElementType_Opening,
         "{\"parent\":\"" + east.ToText() + R"(","anchor":[1,0,4],"width":1,"height":1})",
         {{"anchor.0", 1}, {"anchor.2", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All followers hang on the one parent, which does not move; being tied is what sends each
        // of them to its place. The parent's heading of 0.4 does not turn the offset, so x is
        // plainly 2 + 0.5.
        const Guid follower = Follower(c.type, c.fields, parent, 0.5, -9999, {0.5, 0.25, 0.1});
        const Element f = Get(follower);
        for (const Expect& e : c.expected) {
            const Json::Value v = At(f.fields, e.path);
            // A null value reads as 0 with asDouble, so a missing or misspelt path would pass
            // wherever 0 is expected, as for the mesh's level. This check rules that out, and it
            // ends the whole test, with the fields in the message.
            ASSERT_TRUE(v.isNumeric()) << e.path << " in " << f.fields.toStyledString();
            EXPECT_NEAR(v.asDouble(), e.value, 1e-9) << e.path;
        }
    }
}

TEST_F(FollowerTypes, OpeningsAreCorrectedByTheirAnchorKind)
{
    // The anchor 4 m along the wall, 1 m above its base (0.1 above the first floor).
    const Guid wall = Wall(0, 0, 10, 0);
    // The nine kinds form a grid of three by three: the remainder by 3 says whether the anchor is
    // at the left, middle or right of the opening, the quotient whether it is at the top, middle
    // or bottom.
    for (int kind = 0; kind <= 8; ++kind) {
        SCOPED_TRACE("anchor kind " + std::to_string(kind));
        const Guid opening = Make(ElementType_Opening, "{\"parent\":\"" + wall.ToText() +
                                                           "\",\"anchor\":[4,0,4.1],\"width\":1.2,\"height\":0.8,"
                                                           "\"has_height\":true,\"anchor_position\":" +
                                                           std::to_string(kind) + "}");
        // From the anchor to the opening's centre is half the width of 1.2 or nothing. Kind 5 is
        // on the right, so the centre lies at 4 - 0.6 = 3.4.
        const double distance = 4 + (kind % 3 == 0 ? 0.6 : kind % 3 == 2 ? -0.6 : 0);
        // The height of the lower edge above the wall's base. The anchor is 1 above that base, and
        // a top anchor has the full height of 0.8 below it, a middle one half: kind 5 gives 1 -
        // 0.4 = 0.6.
        const double elevation = 1 - (kind < 3 ? 0.8 : kind < 6 ? 0.4 : 0);
        TOpeningInfo info{TStringId()};
        // The flags choose which groups are filled, here the size and the placement. The id in the
        // header is expected as well, though neither flag names it.
        ostrel::FillOpeningInfo(Get(opening), ostrel::kOpeningSize | ostrel::kOpeningPlacement, info);
        EXPECT_EQ(std::string(info.header.id.c_str()), opening.ToText());
        EXPECT_NEAR(info.attributes.width, 1.2, 1e-12);
        EXPECT_NEAR(info.attributes.height, 0.8, 1e-12);
        EXPECT_NEAR(info.placement.location, distance, 1e-9);
        EXPECT_NEAR(info.placement.lower, elevation, 1e-9);
        // A follower of the opening stands at that distance, the elevation above the wall's base.
        const Json::Value at = Get(Follower(ElementType_Object, kTable, opening)).fields["placement"]["position"];
        EXPECT_NEAR(at["x"].asDouble(), distance, 1e-9);
        EXPECT_NEAR(at["y"].asDouble(), 0, 1e-9);
        // Compared from the first floor's level, so 3 is not added: kind 0 gives 0.1 + 0.2 = 0.3.
        EXPECT_NEAR(at["z"].asDouble(), 0.1 + elevation, 1e-9);
        // Followers that take its size.
        Element parent = Get(opening);
        // As a source of length an opening gives its width, and as a source of height its own
        // height, whatever its anchor kind is.
        EXPECT_NEAR(ostrel::GetElementLength(parent), 1.2, 1e-12);
        EXPECT_NEAR(ostrel::GetElementHeight(parent), 0.8, 1e-12);
    }
    // A round opening: its height is its width.
    const Guid round = Make(ElementType_Opening, "{\"parent\":\"" + wall.ToText() +
                                                     "\",\"anchor\":[4,0,4.1],\"width\":0.5,\"height\":0.2,"
                                                     "\"has_height\":false,\"anchor_position\":1}");
    TOpeningInfo info{TStringId()};
    ostrel::FillOpeningInfo(Get(round), ostrel::kOpeningSize | ostrel::kOpeningPlacement, info);
    // The stored height of 0.2 is passed over because has_height is false, and the width of 0.5
    // takes its place.
    EXPECT_NEAR(info.attributes.height, 0.5, 1e-12);
    EXPECT_NEAR(info.placement.location, 4, 1e-9);
    // Kind 1 is the top middle, so the lower edge is the whole height below the anchor: 1 - 0.5 =
    // 0.5. With the stored 0.2 it would come out at 0.8, so this also checks that the placement
    // uses the replaced height.
    EXPECT_NEAR(info.placement.lower, 0.5, 1e-9);
}

TEST_F(FollowerTypes, AWindowInAPolygonalWallGoesAlongTheWallFromItsOwnStart)
{
    // The wall heads (0.6, 0.8); the window is 5 m along it from its own start (1, 1).
    const Guid polygonal = Wall(0, 0, 6, 8, 2);
    // The start (1, 1) is not on the wall's own start (0, 0), so the two ways of measuring lead to
    // different points and the test can tell them apart.
    const Guid window = Make(ElementType_Window,
                             "{\"wall\":\"" + polygonal.ToText() + "\",\"start\":[1,1],\"position\":5,\"sill\":0.9}");
    // The side of the wall does not count in a polygonal wall.
    const Json::Value at = Get(Follower(ElementType_Object, kTable, window, 0, 0)).fields["placement"]["position"];
    // From (1, 1), 5 m along (0.6, 0.8) adds (3, 4) and gives (4, 5).
    EXPECT_NEAR(at["x"].asDouble(), 4, 1e-9);
    EXPECT_NEAR(at["y"].asDouble(), 5, 1e-9);
    // From the first floor's level: the wall's base of 0.1 and the sill of 0.9.
    EXPECT_NEAR(at["z"].asDouble(), 1.0, 1e-9);
    // An opening in it also gives the wall's direction.
    const Guid opening =
        Make(ElementType_Opening, "{\"parent\":\"" + polygonal.ToText() + "\",\"anchor\":[3,4,4.1],\"width\":1}");
    TOpeningInfo info{TStringId()};
    ostrel::FillOpeningInfo(Get(opening), ostrel::kOpeningPlacement, info);
    // Measured from the wall's start at (0, 0) to the anchor at (3, 4), which is 5 by the 3-4-5
    // triangle. The direction is the wall's (6, 8) divided by its length of 10.
    EXPECT_NEAR(info.placement.location, 5, 1e-9);
    EXPECT_NEAR(info.placement.direction_x, 0.6, 1e-12);
    EXPECT_NEAR(info.placement.direction_y, 0.8, 1e-12);
    // The same window in a straight wall takes the wall's own start.
    const Guid straight = Wall(0, 0, 6, 8);
    // The start is given here too but must have no effect, since the wall is of the default kind.
    const Guid other = Make(ElementType_Window,
                            "{\"wall\":\"" + straight.ToText() + "\",\"start\":[1,1],\"position\":5,\"sill\":0.9}");
    const Json::Value there = Get(Follower(ElementType_Object, kTable, other, 0)).fields["placement"]["position"];
    // The same 5 m, now from (0, 0), end at (3, 4) and not at (4, 5).
    EXPECT_NEAR(there["x"].asDouble(), 3, 1e-9);
    EXPECT_NEAR(there["y"].asDouble(), 4, 1e-9);
}

TEST_F(FollowerTypes, AChangeHeardWhileAWorksheetIsInFrontStillMovesTheFollowers)
{
    const Guid parent = Make(ElementType_Object, R"({"placement":{"position":{"x":2,"y":3,"z":0},"angle":0}})");
    // Tied without an offset, the follower goes to the parent's (2, 3) at once, so the 6.0 at the
    // end can come from the later move alone.
    const Guid follower = Follower(ElementType_Object, kTable, parent);
    DatabaseInfo sheet;
    sheet.name = u"Sheet";
    // The worksheet must be known before the command below switches to it. The guid in sheet is
    // later compared with that of the database in front.
    control::AddWorksheet(sheet);
    // The parent moves; its change is heard once the worksheet's window is in front.
    ASSERT_EQ(CallUndoableCommand(u"Move",
                                  [&] {
                                      Element p = Get(parent);
                                      p.fields["placement"]["position"]["x"] = 6.0;
                                      // A failed change ends the command before the switch, so the
                                      // floor plan stays in front and the ASSERT reports the code.
                                      if (int32_t rc = ChangeElement(p))
                                          return rc;
                                      // The switch is the last act of the same command. When the
                                      // companion comes to handle the parent's change, the current
                                      // database is thus no longer the one that holds the parent
                                      // and its follower.
                                      return ChangeCurrentDatabase(sheet);
                                  }),
              0);
    DatabaseInfo current;
    ASSERT_EQ(GetCurrentDatabase(current), 0);
    EXPECT_EQ(current.guid, sheet.guid); // put back after the work
    Element f;
    // Element calls reach the current database, so the follower is unknown here although it
    // exists. This confirms that the worksheet really is the current one for such calls.
    EXPECT_EQ(GetElement(follower, f), APIERR_BADID); // out of the worksheet's reach
    DatabaseInfo floorPlan;
    floorPlan.kind = Database_FloorPlan;
    // The floor plan has to be current again before the follower can be read and its new place
    // checked.
    ASSERT_EQ(ChangeCurrentDatabase(floorPlan), 0);
    EXPECT_NEAR(Get(follower).fields["placement"]["position"]["x"].asDouble(), 6.0, 1e-9);
}
