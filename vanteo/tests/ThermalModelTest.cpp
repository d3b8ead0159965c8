// The thermal model's JSON both ways, its fixed-point boxes and its report
// texts; a large model goes through python3's json and back unchanged.
#include "ThermalModel.h"

#include "Utils/JsonWriter.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Texts from here are compared whole against literals and against each other, so the writer's
// member order and number format are part of what the tests check.
std::string Compact(const Json::Value& v) { return JsonWriter(JsonWriter::Compact()).Write(v); }

// Where two long texts first differ, with a little context; empty when equal.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    // The scan stops at the first unequal byte or at the end of the shorter text. If one text is a
    // prefix of the other, i ends at the shorter length and the texts still count as different.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return std::string();
    // Starts up to 60 bytes before the difference. With i = 100 the excerpt covers bytes 40 to
    // 159; with i = 10 the subtraction would wrap below zero, so it starts at 0. As from never
    // exceeds i, it is within both texts and substr cannot throw.
    const size_t from = i > 60 ? i - 60 : 0;
    return "at " + std::to_string(i) + ": ..." + a.substr(from, 120) + "\n  vs ..." + b.substr(from, 120);
}

// A unit square at height z, with its corners counter-clockwise seen from above, which agrees with
// the normal (0, 0, 1). The default material -1 stands for no material and is not written to the
// JSON.
Poly3D Square(double z, int32_t material = -1)
{
    Poly3D p;
    p.normal = {0, 0, 1};
    p.material = material;
    p.outline.points = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
    return p;
}

// The index makes the shapes differ. For i = 1 the faces lie at 0.1 and 0.4, inverted_conditions
// is true, wall_id is 1000001 and conditions_id is 1 % 3 - 1 = 0. Over a run of shapes
// conditions_id goes through -1, 0 and 1, so the negative value takes part in the round trip too.
Shape3DP SampleShape(int i)
{
    Shape3D base;
    base.faces = {Square(i * 0.1), Square(i * 0.1 + 0.3, 2)};
    base.faces[1].holes.push_back(Path3D());
    base.faces[1].holes[0].points = {{0.2, 0.2, 0}, {0.4, 0.2, 0}, {0.3, 0.4, 0}};
    base.color = 7; // not taken over
    Shape3DP s(base);
    s.outside_normal = {1, 0, 0};
    s.layers = {{0.015, 4}, {0.3, 1}};
    s.boundary_faces = {{1, true}};
    s.rotation = 0.5;
    s.has_conditions = true;
    s.inverted_conditions = (i % 2) == 1;
    s.wall_id = 1000000 + i;
    s.conditions_id = i % 3 - 1;
    return s;
}

} // namespace

TEST(ThermalModel, FixedPointBoxesTruncateAtTheBoundary)
{
    // The stored integer counts ten-thousandths and is cut toward zero: 0.00015 becomes 1.5 and
    // then 1, -0.00015 becomes -1 where rounding down would give -2, and 12.34567 becomes 123456
    // where rounding to nearest would give 123457. A value too large for 64 bits, such as 1e300,
    // stops at the largest integer, which reads back as that integer divided by 10000.
    struct Row
    {
        double in;
        int64_t stored;
        double out;
    } rows[] = {
        {0.00015, 1, 0.0001},
        {-0.00015, -1, -0.0001},
        {12.34567, 123456, 12.3456},
        {0.0, 0, 0.0},
        {1e300, std::numeric_limits<int64_t>::max(), 922337203685477.6},
    };
    for (const Row& r : rows) {
        // Three of the six coordinates are given, so one box shows both the conversion and what
        // happens to the coordinates left out.
        Json::Value in;
        in["min"]["x"] = r.in;
        in["min"]["y"] = 2.0;
        in["max"]["z"] = r.in;
        FixedAABB box;
        box.FromJson(in);
        EXPECT_EQ(box.min[0], r.stored) << r.in;
        EXPECT_EQ(box.min[1], 20000);
        EXPECT_EQ(box.max[2], r.stored);
        // Members not given keep the empty box's ends.
        EXPECT_EQ(box.min[2], std::numeric_limits<int64_t>::max());
        // An empty box has its min at the largest integer and its max at the smallest, the reverse
        // of a real box.
        EXPECT_EQ(box.max[0], std::numeric_limits<int64_t>::min());
        Json::Value out;
        box.ToJson(out);
        EXPECT_DOUBLE_EQ(out["min"]["x"].asDouble(), r.out) << r.in;
    }
    EXPECT_TRUE(FixedAABB().IsEmpty());
}

TEST(ThermalModel, EmptyListsWriteNoMemberAndANewModelSignsAsKorvel)
{
    ThermalModel model;
    Json::Value out;
    model.ToJson(out);
    // The project name is written even when empty, while empty lists and maps leave no trace.
    // Members come out in alphabetical order, which the comparison relies on.
    EXPECT_EQ(Compact(out), R"({"project_name":"","signer":"Korvel"})");
    model.materials.emplace_back();
    model.materials[0].name = "Brick";
    model.thermal_properties["a"] = "b";
    Json::Value more;
    model.ToJson(more);
    EXPECT_EQ(more.getMemberNames(),
              (std::vector<std::string>{"materials", "project_name", "signer", "thermal_properties"}));
    // A reader keeps the signer when none is given; the name empties.
    ThermalModel read;
    // A name set beforehand shows that a missing project_name overwrites the field, whereas a
    // missing signer does not.
    read.project_name = "old";
    // The materials come as an object instead of an array. The reader takes the member's value as
    // a material, and the name is the "Wool" inside it, not the key "m".
    read.FromJson(kvtest::ParseJson(R"({"materials":{"m":{"name":"Wool"}}})"));
    EXPECT_EQ(read.signer, "Korvel");
    EXPECT_EQ(read.project_name, "");
    ASSERT_EQ(read.materials.size(), 1u);
    EXPECT_EQ(read.materials[0].name, "Wool");
    EXPECT_EQ(read.materials[0].emissivity1, 0.9);
    EXPECT_EQ(read.materials[0].id, 0);
}

TEST(ThermalModel, RecordsWriteTheirMembersAndReadTheirDefaults)
{
    // Points: any member starting with x, y or z sets that coordinate.
    Shape3DP shape;
    // The coordinate names "xx" and "yo" are matched by their first letter, and "w" matches none,
    // so z stays 0. The face carries a material and flags although the reader ignores both, and
    // the layer and boundary face each lack one member, so that their defaults show.
    shape.FromJson(kvtest::ParseJson(R"({"outside_normal":{"xx":1.5,"yo":-2,"w":9},
        "faces":[{"normal":{"z1":1},"outline":[{"x":1,"y":2,"z":3}],"material":5,"flags":3}],
        "layers":[{"thickness":0.2}],"boundary_faces":[{"face_index":2}]})"));
    EXPECT_EQ(shape.outside_normal.x, 1.5);
    EXPECT_EQ(shape.outside_normal.y, -2.0);
    EXPECT_EQ(shape.outside_normal.z, 0.0);
    ASSERT_EQ(shape.faces.size(), 1u);
    EXPECT_EQ(shape.faces[0].normal.z, 1.0);
    // Since a face's material is written but not read, a face that has one does not survive a
    // round trip.
    EXPECT_EQ(shape.faces[0].material, -1); // not read
    EXPECT_EQ(shape.faces[0].flags, 0u);
    ASSERT_EQ(shape.layers.size(), 1u);
    EXPECT_EQ(shape.layers[0].material_index, 0);
    ASSERT_EQ(shape.boundary_faces.size(), 1u);
    EXPECT_FALSE(shape.boundary_faces[0].is_internal);
    EXPECT_EQ(shape.boundary_faces[0].face_index, 2);
    EXPECT_FALSE(shape.has_conditions);

    // A face without material writes none; a shape of colour 0 no "color".
    Shape3DP written = SampleShape(1);
    Json::Value out;
    written.ToJson(out);
    EXPECT_FALSE(out["faces"][0].isMember("material"));
    EXPECT_EQ(out["faces"][1]["material"].asInt(), 2);
    // The base shape had colour 7. Its absence here shows that building a Shape3DP from a Shape3D
    // leaves the colour at 0.
    EXPECT_FALSE(out.isMember("color"));
    EXPECT_FALSE(out.isMember("material"));
    EXPECT_EQ(out["wall_id"].asInt(), 1000001);
    EXPECT_EQ(out["conditions_id"].asInt(), 0);
    // Doubles are written with 17 significant digits, enough to read back to the same bits. That
    // is why 0.3 appears as 0.29999999999999999.
    EXPECT_EQ(
        Compact(out["layers"]),
        R"([{"material_index":4,"thickness":0.014999999999999999},{"material_index":1,"thickness":0.29999999999999999}])");
    EXPECT_EQ(Compact(out["boundary_faces"]), R"([{"face_index":1,"is_internal":true}])");
    EXPECT_TRUE(out["inverted_conditions"].asBool());

    // The material's colour is an unsigned 0xAARRGGBB.
    ThermalMaterial m;
    m.id = 3;
    m.material_color = 0xFF8040C0u;
    Json::Value mj;
    m.ToJson(mj);
    // 0xFF8040C0 is above the signed 32-bit range. Written through a signed int it would turn
    // negative, and asUInt would throw.
    EXPECT_EQ(mj["material_color"].asUInt(), 0xFF8040C0u);
    // The count ties the test to the set of members: a field added to or dropped from the written
    // material has to change this number.
    EXPECT_EQ(mj.getMemberNames().size(), 12u);
    ThermalMaterial back;
    back.FromJson(mj);
    EXPECT_EQ(back.material_color, 0xFF8040C0u);
    EXPECT_EQ(back.id, 3);

    // Conditions: the two numbers default to 0; named values pass through.
    ThermalConditionsPair pair;
    pair.FromJson(
        kvtest::ParseJson(R"({"internal":{"rhsicr":0.8,"conditions":{"winter":{"t":20.5,"rh":50}}},"external":{}})"));
    EXPECT_EQ(pair.internal.rhsicr, 0.8);
    EXPECT_EQ(pair.internal.safety_rh_margin, 0.0);
    EXPECT_EQ(pair.internal.conditions["winter"]["t"], 20.5);
    Json::Value pj;
    pair.ToJson(pj);
    // Unlike the model's lists, an empty conditions map is written, as an empty object beside the
    // two zeros.
    EXPECT_EQ(Compact(pj["external"]), R"({"conditions":{},"rhsicr":0.0,"safety_rh_margin":0.0})");

    // Cut plane from a host equation; a plane without normal keeps the origin.
    const ThermalCutPlane plane = ThermalCutPlane::FromPlane(0, 0, 2, 3);
    // The normal keeps its length of 2 and is not scaled to 1.
    EXPECT_EQ(plane.normal.z, 2.0);
    EXPECT_EQ(plane.a.z, 3.0);
    // With a normal of length 0, a division by that length would give NaN, which JSON has no
    // number for; the point has to stay at 0 instead.
    const ThermalCutPlane none = ThermalCutPlane::FromPlane(0, 0, 0, 3);
    EXPECT_EQ(none.a.x, 0.0);
    EXPECT_FALSE(std::isnan(none.a.z));

    // Blocks and boundaries.
    Block3D block;
    EXPECT_EQ(block.material_id, -1);
    block.FromJson(kvtest::ParseJson(R"({"material_name":"Brick","lambda":0.8,"min":{"x":1},"color":16777215})"));
    EXPECT_EQ(block.material_name, "Brick");
    EXPECT_EQ(block.min[0], 10000);
    EXPECT_EQ(block.color, 16777215u);
    EXPECT_EQ(block.emissivity2, 0.9);
    Boundary3D boundary;
    boundary.FromJson(kvtest::ParseJson(R"({"max":{"y":-0.5}})"));
    // A boundary's material defaults to 0, whereas a block's material_id starts at -1.
    EXPECT_EQ(boundary.material, 0);
    EXPECT_EQ(boundary.max[1], -5000);
}

TEST(ThermalModel, ReportTextsBothWays)
{
    // Rows 0 to 2 have a text for all four codes. In row 3 the codes for cut and collision have
    // run out of texts, and in the last row no code has one; such a member is left out and no
    // placeholder is written.
    struct Row
    {
        int result, cut, perp, collision;
        const char* json;
    } rows[] = {
        {0, 0, 0, 0,
         R"({"collision":"not colliding","conversion_result":"ok","cut_state":"none","deviation":0.0,"perpendicular":"not perpendicular","shape_id":0})"},
        {1, 1, 1, 1,
         R"({"collision":"colliding once","conversion_result":"ok, cutted out","cut_state":"cut out","deviation":0.0,"perpendicular":"perpendicular as wall","shape_id":0})"},
        {2, 2, 2, 2,
         R"({"collision":"colliding multiple","conversion_result":"not perpendicular","cut_state":"cut partially","deviation":0.0,"perpendicular":"perpendicular as slab","shape_id":0})"},
        {3, 3, 3, 3,
         R"({"conversion_result":"not perpendicular with scene","deviation":0.0,"perpendicular":"not in perpendicular system","shape_id":0})"},
        {-1, 4, 9, 7, R"({"deviation":0.0,"shape_id":0})"},
    };
    for (const Row& r : rows) {
        ConversionReport entry;
        entry.conversion_result = r.result;
        entry.cut_state = r.cut;
        entry.perpendicular = r.perp;
        entry.collision = r.collision;
        Json::Value out;
        entry.ToJson(out);
        EXPECT_EQ(Compact(out), r.json);
        ConversionReport back;
        back.FromJson(out);
        // A code without a text was not written, so the fresh report keeps its 0: result -1, cut
        // 4, perpendicular 9 and collision 7 all come back as 0.
        EXPECT_EQ(back.conversion_result, r.result >= 0 && r.result <= 3 ? r.result : 0);
        EXPECT_EQ(back.cut_state, r.cut <= 2 ? r.cut : 0);
        EXPECT_EQ(back.perpendicular, r.perp <= 3 ? r.perp : 0);
        EXPECT_EQ(back.collision, r.collision <= 2 ? r.collision : 0);
    }
    // An unknown text leaves the field as it was.
    ConversionReport entry;
    // Starts from 2 and not the default 0, so that a reset by the unknown text would be noticed.
    entry.cut_state = 2;
    entry.FromJson(kvtest::ParseJson(R"({"cut_state":"sliced","shape_id":12,"deviation":0.25})"));
    EXPECT_EQ(entry.cut_state, 2);
    EXPECT_EQ(entry.shape_id, 12);
    EXPECT_EQ(entry.deviation, 0.25);
}

TEST(ThermalModel, WrongTypesRaiseTheLibrarysError)
{
    ThermalModel model;
    // The exception from the JSON library passes through FromJson unchanged, so callers have to
    // expect it when the input comes from outside.
    EXPECT_THROW(model.FromJson(kvtest::ParseJson(R"({"report":[{"shape_id":"many"}]})")), Json::Exception);
    ThermalModel other;
    EXPECT_THROW(other.FromJson(kvtest::ParseJson(R"({"materials":[{"density":[1]}]})")), Json::Exception);
}

TEST(ThermalModel, TenThousandShapesThroughPython)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is needed";
    ThermalModel model;
    model.project_name = "Haus \xc3\xa4";
    model.signer = "Vanteos 2.6.5255";
    // Face materials and flags are written but not read: none here.
    for (int i = 0; i < 10000; ++i) {
        model.shapes.push_back(SampleShape(i));
        // SampleShape gives this face material 2, which would be in the first text but not in the
        // second, and the comparison at the end would fail.
        model.shapes.back().faces[1].material = -1;
    }
    model.materials.resize(2);
    model.materials[0].id = 1;
    model.materials[0].name = "Brick";
    model.materials[1].id = 4;
    // The largest 32-bit value checks that the colour stays unsigned on its way through another
    // JSON reader.
    model.materials[1].material_color = 0xFFFFFFFFu;
    model.cut_planes.push_back(ThermalCutPlane::FromPlane(1, 0, 0, -2));
    model.thermal_properties["U"] = "0,18";
    model.sandwich_properties.resize(1);
    model.sandwich_properties[0].internal.conditions["winter"]["t"] = 20;
    model.blocks.resize(1);
    model.blocks[0].FromJson(kvtest::ParseJson(R"({"min":{"x":0,"y":0,"z":0},"max":{"x":1,"y":2,"z":3}})"));
    model.outside_boundaries.resize(1);
    model.report.resize(2);
    model.report[1].conversion_result = 1;
    Json::Value out;
    model.ToJson(out);
    const std::string text = Compact(out);

    // python3 reads it, and what it writes back reads into the same model.
    const kvtest::ProcessResult py =
        kvtest::Run({"python3", "-c",
                     "import json,sys\n"
                     "d=json.load(sys.stdin)\n"
                     "print(len(d['shapes']), d['shapes'][9999]['wall_id'], d['report'][1]['conversion_result'],"
                     " d['materials'][1]['material_color'], d['project_name'] == 'Haus \\u00e4')\n"
                     "print(json.dumps(d))\n"},
                    text);
    // Python formats numbers its own way and escapes non-ASCII letters, so its text is not
    // compared with ours directly. It is read into a second model, and that model's text is
    // compared.
    ASSERT_EQ(py.exitCode, 0);
    const size_t split = py.out.find('\n');
    ASSERT_NE(split, std::string::npos);
    // The wall id is 1000000 + 9999, and 4294967295 is 0xFFFFFFFF. The final True means the UTF-8
    // bytes of the project name were decoded as the one letter intended.
    EXPECT_EQ(py.out.substr(0, split), "10000 1009999 ok, cutted out 4294967295 True");

    ThermalModel back;
    back.FromJson(kvtest::ParseJson(py.out.substr(split + 1)));
    ASSERT_EQ(back.shapes.size(), 10000u);
    Json::Value again;
    back.ToJson(again);
    // Comparing through FirstDifference keeps a failure down to two short excerpts instead of
    // printing the text of ten thousand shapes twice.
    EXPECT_EQ(FirstDifference(Compact(again), text), "");
}
