/*
 * Checks that faces, shapes and paths survive a trip through JSON, move correctly under axis
 * changes and matrices, and report their bounds. The helpers build one known square face with a
 * hole and turn a face into a JSON value, so a test can compare two faces by comparing what they
 * write. A few tests go through the C functions declared below instead of the members, which
 * covers handles, automation strings and index checks. The last tests put the same shapes into an
 * element record and compare its geometry section with what the shape writes alone.
 */
#include "Elements/Geometry3D.h"
#include "Elements/TElementInfoTypes.h"
#include "FlatC/AutomationString.h"
#include "Utils/JsonUtils.h"
#include "support/Json.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <stdexcept>

extern "C" {
Shape3D* Shape3D_Create();
void Shape3D_Delete(Shape3D*);
KVBSTR Shape3D_ToJson(Shape3D*);
void Geometry_AddShape(TElementInfo::Geometry*, const Shape3D*);
int Geometry_GetShapesCount(TElementInfo::Geometry*);
Shape3D* Geometry_GetShape(TElementInfo::Geometry*, int);
}

namespace {

Point3DKV P(double x, double y, double z) { return Point3DKV{x, y, z}; }

// Starts from a new null value on each call, so two results can be compared whole without keys
// left over from an earlier write.
Json::Value Written(const Poly3D& face)
{
    Json::Value out;
    face.ToJson(out);
    return out;
}

// The outline lies at z 0 and the hole at z 0.5, so a test can tell from the z values whether the
// hole moved together with the outline. The normal points along z, which makes axis changes
// visible in it too.
Poly3D Square()
{
    Poly3D face;
    face.normal = P(0, 0, 1);
    face.outline.points = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0)};
    Path3D hole;
    hole.points = {P(0.25, 0.25, 0.5), P(0.5, 0.25, 0.5), P(0.5, 0.5, 0.5)};
    face.holes.push_back(hole);
    return face;
}

// Narrows each 16-bit unit to one char, so the result is right for ASCII text only. The text is
// not freed here; the caller still owns it.
std::string Utf8Of(KVBSTR text)
{
    std::string out;
    for (uint32_t i = 0; i < SysStringLen(text); ++i)
        out += char(text[i]);
    return out;
}

} // namespace

TEST(Geometry, ANewFaceWritesItsDefaultsAndFlagBitsNameTheirBooleans)
{
    Poly3D face;
    const Json::Value out = Written(face);
    EXPECT_EQ(kvtest::ParseJson(R"({"normal":{"x":0.0,"y":0.0,"z":0.0},"outline":null,"flags":0,
        "is_concave":false,"is_curved":false,"is_holes_concave":false,"is_invisible":false})"),
              out);
    // An empty outline is written as null, but empty holes and an unset material leave no key at
    // all.
    EXPECT_FALSE(out.isMember("holes"));
    EXPECT_FALSE(out.isMember("material"));

    struct Row
    {
        uint32_t flags;
        bool concave, curved, holesConcave, invisible;
    };
    // Bit 1 means invisible and bit 8 concave holes, while 6 = 2 + 4 sets concave and curved
    // together. 15 = 1 + 2 + 4 + 8 turns on all four booleans.
    const Row rows[] = {{6, true, true, false, false},
                        {1, false, false, false, true},
                        {8, false, false, true, false},
                        {15, true, true, true, true}};
    for (const Row& row : rows) {
        face.flags = row.flags;
        const Json::Value o = Written(face);
        EXPECT_EQ(row.flags, o["flags"].asUInt());
        EXPECT_EQ(row.concave, o["is_concave"].asBool()) << row.flags;
        EXPECT_EQ(row.curved, o["is_curved"].asBool()) << row.flags;
        EXPECT_EQ(row.holesConcave, o["is_holes_concave"].asBool()) << row.flags;
        EXPECT_EQ(row.invisible, o["is_invisible"].asBool()) << row.flags;
    }
    // Zero is a real material index here, so it has to be written and must not be taken for an
    // unset one.
    face.material = 0;
    EXPECT_EQ(0, Written(face)["material"].asInt());
}

TEST(Geometry, FacesAndShapesReadBackWhatTheyWroteAndShapesAppendFaces)
{
    const Poly3D square = Square();
    Poly3D back;
    back.FromJson(Written(square));
    EXPECT_EQ(Written(square), Written(back));

    Shape3D shape;
    shape.faces.push_back(square);
    Json::Value json;
    shape.ToJson(json);
    Shape3D read;
    read.FromJson(json);
    // Reading a second time into the same shape appends: one face from each read gives two. The
    // comparison below takes faces[1], the one the second read added.
    read.FromJson(json);
    ASSERT_EQ(2u, read.faces.size());
    EXPECT_EQ(Written(square), Written(read.faces[1]));

    // Outline and holes are replaced; a normal that is absent stays.
    Poly3D face = Square();
    // The second point shows how loosely keys are matched: xCoord sets x to 7 and zz sets z to 8,
    // while the empty key and q raise no error. The square had a hole, and the input without a
    // holes key leaves none.
    face.FromJson(kvtest::ParseJson(R"({"outline":[{"x":5,"y":6},{"xCoord":7,"zz":8,"":9,"q":1}]})"));
    EXPECT_EQ(1.0, face.normal.z);
    ASSERT_EQ(2u, face.outline.points.size());
    EXPECT_EQ(5.0, face.outline.points[0].x);
    EXPECT_EQ(6.0, face.outline.points[0].y);
    EXPECT_EQ(0.0, face.outline.points[0].z);
    EXPECT_EQ(7.0, face.outline.points[1].x);
    EXPECT_EQ(8.0, face.outline.points[1].z);
    EXPECT_TRUE(face.holes.empty());

    Path3D path;
    path.FromJson(kvtest::ParseJson(R"([{"x":1,"y":2},{"x":3,"y":4}])"));
    path.FromJson(kvtest::ParseJson(R"([{"x":9}])"));
    ASSERT_EQ(1u, path.points.size());
    EXPECT_EQ(9.0, path.points[0].x);

    // Wrong types raise the JSON library's error; points read before stay.
    Path3D bad;
    // The first point is complete before the text value of the second raises the error, so exactly
    // one point remains.
    EXPECT_THROW(bad.FromJson(kvtest::ParseJson(R"([{"x":1},{"x":"text"}])")), Json::LogicError);
    EXPECT_EQ(1u, bad.points.size());
}

TEST(Geometry, ShapesWriteEdgesColorsAndMaterialsOnlyWhenSet)
{
    Shape3D shape;
    // Zero means different things at the two levels: a shape color of 0 is left out, while an edge
    // color of 0 is written and -1 marks an edge without one.
    shape.color = 0;
    shape.edges.push_back({P(0, 0, 0), P(1, 0, 0), 0});
    shape.edges.push_back({P(1, 0, 0), P(1, 1, 0), -1});
    shape.flags = 3;
    Json::Value out;
    shape.ToJson(out);
    EXPECT_FALSE(out.isMember("color"));
    EXPECT_FALSE(out.isMember("material"));
    EXPECT_FALSE(out.isMember("faces"));
    EXPECT_EQ(0, out["edges"][0]["color"].asInt());
    EXPECT_FALSE(out["edges"][1].isMember("color"));
    EXPECT_TRUE(out["is_curved"].asBool());
    EXPECT_TRUE(out["is_opened"].asBool());
    shape.color = 7;
    shape.material = 0;
    Json::Value again;
    shape.ToJson(again);
    EXPECT_EQ(7, again["color"].asInt());
    EXPECT_EQ(0, again["material"].asInt());
}

TEST(Geometry, SwapNegateAndTransformMoveNormalOutlineAndHoles)
{
    struct Row
    {
        const char* name;
        void (*apply)(Shape3D&);
        Point3DKV normal, first, hole;
    };
    // Each row gives the expected normal, first outline point and first hole point. For the y and
    // z swap, the normal (0,0,1) becomes (0,1,0) and the hole point (0.25,0.25,0.5) becomes
    // (0.25,0.5,0.25). Swapping x and y changes none of the checked values, because x equals y in
    // all of them, so the face after the loop covers that case.
    const Row rows[] = {
        {"negate z", [](Shape3D& s) { s.NegateAxis(2); }, P(0, 0, -1), P(0, 0, 0), P(0.25, 0.25, -0.5)},
        {"swap x y", [](Shape3D& s) { s.SwapAxes(0, 1); }, P(0, 0, 1), P(0, 0, 0), P(0.25, 0.25, 0.5)},
        {"swap y z", [](Shape3D& s) { s.SwapAxes(1, 2); }, P(0, 1, 0), P(0, 0, 0), P(0.25, 0.5, 0.25)},
        {"rotate",
         [](Shape3D& s) {
             // The first three entries are where the x axis goes and the next three where y goes:
             // x becomes (0,1,0) and y becomes (-1,0,0). The hole point (0.25,0.25,0.5) therefore
             // lands on (-0.25,0.25,0.5).
             Matrix3KV m{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
             s.Transform(m);
         },
         P(0, 0, 1), P(0, 0, 0), P(-0.25, 0.25, 0.5)},
    };
    for (const Row& row : rows) {
        Shape3D shape;
        shape.faces.push_back(Square());
        shape.faces.push_back(Square());
        row.apply(shape);
        for (const Poly3D& f : shape.faces) {
            EXPECT_EQ(row.normal.x, f.normal.x) << row.name;
            EXPECT_EQ(row.normal.y, f.normal.y) << row.name;
            EXPECT_EQ(row.normal.z, f.normal.z) << row.name;
            EXPECT_EQ(row.first.z, f.outline.points[0].z) << row.name;
            EXPECT_EQ(row.hole.x, f.holes[0].points[0].x) << row.name;
            EXPECT_EQ(row.hole.y, f.holes[0].points[0].y) << row.name;
            EXPECT_EQ(row.hole.z, f.holes[0].points[0].z) << row.name;
        }
    }
    Poly3D face;
    face.outline.points = {P(1, 2, 3), P(1, 0, 0)};
    face.SwapAxes(0, 1);
    EXPECT_EQ(2.0, face.outline.points[0].x);
    EXPECT_EQ(1.0, face.outline.points[0].y);
    EXPECT_EQ(3.0, face.outline.points[0].z);
    // Swapping the same axes again restores the points, so the rotation below starts from (1,0,0)
    // and must give (0,1,0).
    face.SwapAxes(0, 1);
    face.Transform(Matrix3KV{{0, 1, 0, -1, 0, 0, 0, 0, 1}});
    EXPECT_EQ(0.0, face.outline.points[1].x);
    EXPECT_EQ(1.0, face.outline.points[1].y);
}

TEST(Geometry, BoxesAreCachedUntilForcedAndFacesAlwaysRecompute)
{
    Path3D path;
    EXPECT_EQ(DBL_MAX, path.box.minX);
    path.points = {P(1, 2, 3), P(-1, 5, 0)};
    AABB box = path.GetAABB(false);
    EXPECT_EQ(-1.0, box.minX);
    EXPECT_EQ(5.0, box.maxY);
    EXPECT_EQ(0, box.reserved);
    // Changing the points does not drop the stored box: without force maxX is still 1, from the
    // first two points. Code that edits points must ask with true to see 10.
    path.points.push_back(P(10, 10, 10));
    EXPECT_EQ(1.0, path.GetAABB(false).maxX);
    EXPECT_EQ(10.0, path.GetAABB(true).maxX);

    Poly3D face;
    face.outline = path;
    // The copied path brings its stored box along, and negating leaves that box alone, so the
    // outline still answers 10. The face computes anew from the x values -1, 1 and -10.
    face.NegateAxis(0);
    EXPECT_EQ(10.0, face.outline.GetAABB(false).maxX);
    EXPECT_EQ(-10.0, face.GetAABB().minX);
}

TEST(Geometry, DumpListsNormalOutlineAndHolesUnderThePrefix)
{
    std::ostringstream os;
    Square().Dump(os, "> ");
    EXPECT_EQ("> normal vector:\n>   [0;0;1]\n> outline:\n"
              ">   Outline point 0: [0;0;0]\n>   Outline point 1: [1;0;0]\n"
              ">   Outline point 2: [1;1;0]\n>   Outline point 3: [0;1;0]\n"
              "> holes:\n>   Hole 0:\n>     Hole point 0: [0.25;0.25;0.5]\n"
              ">     Hole point 1: [0.5;0.25;0.5]\n>     Hole point 2: [0.5;0.5;0.5]\n",
              os.str());
}

TEST(Geometry, ShapeJsonComesAsACompactAutomationStringWithALineFeed)
{
    Shape3D* shape = Shape3D_Create();
    KVBSTR text = Shape3D_ToJson(shape);
    EXPECT_EQ("{\"flags\":0,\"is_curved\":false,\"is_opened\":false}\n", Utf8Of(text));
    // The terminating zero sits just past the counted length, so the text can also be read as a
    // plain zero-terminated string.
    EXPECT_EQ(0, text[SysStringLen(text)]);
    SysFreeString(text);
    SysFreeString(nullptr);
    Shape3D_Delete(shape);
}

TEST(Geometry, ElementRecordsWriteShapesAndMaterialsInTheirGeometry)
{
    TSlabInfo slab(TStringId("S-1"));
    Json::Value empty;
    slab.ToJson(TElementInfo::kGeometry, empty);
    EXPECT_FALSE(empty["geometry"].isMember("shapes"));
    EXPECT_FALSE(empty["geometry"].isMember("materials"));

    Shape3D shape;
    shape.faces.push_back(Square());
    Geometry_AddShape(&slab.geometry, &shape);
    MaterialStruct concrete;
    concrete.index = 7;
    concrete.name = "Concrete";
    concrete.rendering.surfaceColor.red = 1.0;
    slab.geometry.materials.push_back(concrete);
    EXPECT_EQ(1, Geometry_GetShapesCount(&slab.geometry));
    // With one shape only index 0 is valid; the count itself and a negative index both give null
    // instead of an error.
    EXPECT_EQ(nullptr, Geometry_GetShape(&slab.geometry, 1));
    EXPECT_EQ(nullptr, Geometry_GetShape(&slab.geometry, -1));
    Json::Value out;
    slab.ToJson(TElementInfo::kGeometry, out);
    Json::Value shapeJson;
    shape.ToJson(shapeJson);
    EXPECT_EQ(shapeJson, out["geometry"]["shapes"][0]);
    // Each material is written as the catalogue writes one.
    Json::Value concreteJson(Json::objectValue);
    concrete.ToJson(concreteJson);
    EXPECT_EQ(concreteJson, out["geometry"]["materials"][0]);
    // The material's index is written as id, its name goes inside texture, and a color part of 1.0
    // becomes 255.
    EXPECT_EQ(7, out["geometry"]["materials"][0]["id"].asInt());
    EXPECT_EQ("Concrete", out["geometry"]["materials"][0]["texture"]["name"].asString());
    EXPECT_EQ(255, out["geometry"]["materials"][0]["surface_color"]["r"].asInt());
}

TEST(Geometry, PathVerticesAreAppendedAsPointObjectsInOrder)
{
    Path3D path;
    path.points = {P(1, 2, 3), P(-4.5, 0, 1e300)};
    Json::Value out(Json::arrayValue);
    out.append("kept");
    JsonUtils::DumpPath3DVertices(path, out);
    EXPECT_EQ(kvtest::ParseJson(R"(["kept", {"x": 1.0, "y": 2.0, "z": 3.0}, {"x": -4.5, "y": 0.0, "z": 1e300}])"), out);
    // An empty path must leave the value untouched: null stays null and does not turn into an
    // empty array.
    Json::Value none;
    JsonUtils::DumpPath3DVertices(Path3D(), none);
    EXPECT_TRUE(none.isNull());
}
