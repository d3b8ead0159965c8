// The thermal export's steps between the host reads and the plug-in: shapes
// with layers and ids, unique materials, conditions by composite position,
// the summary and the stored file text.
#include "ThermalExport.h"

#include "UserData/KorvelUserData.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace thermal;

namespace {

// The colour 5 is there to be dropped: the export takes over only the faces, and the test expects
// -1.
Shape3D Box()
{
    Shape3D s;
    s.faces.resize(6);
    s.color = 5;
    return s;
}

// Material and composite can both be set, whatever the structure, so a test can show which one is
// used and which is ignored. The thickness 0.25 matters only for basic elements, as composites
// bring their own from the skins.
ElementInput Element(int32_t type, int32_t position, int structure, int32_t material, int32_t composite,
                     size_t shapes = 1)
{
    ElementInput e;
    e.type = type;
    e.position = position;
    e.structure = structure;
    e.buildingMaterial = material;
    e.composite = composite;
    e.thickness = 0.25;
    e.outsideNormal = {0, -1, 0};
    e.shapes.assign(shapes, Box());
    return e;
}

// Composite 1: plaster 4 and brick 1; composite 3: concrete 3; others fail.
bool ReadSkins(int32_t composite, std::vector<ThermalLayer>& skins)
{
    // On failure the skins are left untouched and false is returned; composite 2 serves as the
    // unreadable one in a later test.
    if (composite == 1)
        skins = {{0.015, 4}, {0.3, 1}};
    else if (composite == 3)
        skins = {{0.25, 3}};
    else
        return false;
    return true;
}

} // namespace

TEST(ThermalExport, ShapesGetLayersIdsAndTheMaterialsAreCollectedOnce)
{
    ThermalModel model;
    Indices indices;
    // Two shapes of one wall give two entries, each with the composite's two layers. Material 9
    // must not turn up anywhere, because a composite's materials come from its skins.
    AddElementShapes(model, Element(kWall, 0, kComposite, 9, 1, 2), ReadSkins, indices);
    AddElementShapes(model, Element(kWall, 1, kBasic, 1, 0), ReadSkins, indices);
    AddElementShapes(model, Element(kWall, 2, 2, 1, 0), ReadSkins, indices); // a profile: no shape
    AddElementShapes(model, Element(kSlab, 0, kComposite, 0, 3), ReadSkins, indices);
    // The beam names composite 3 and material 7, and both must be ignored.
    AddElementShapes(model, Element(kBeam, 4, kComposite, 7, 3), ReadSkins, indices);
    AddElementShapes(model, Element(kColumn, 0, kBasic, 7, 0, 0), ReadSkins, indices); // no shapes
    // The calls add 2, 1, 0, 1, 1 and 0 shapes, which makes 5.
    ASSERT_EQ(model.shapes.size(), 5u);

    const Shape3DP& wall = model.shapes[0];
    EXPECT_EQ(wall.faces.size(), 6u);
    EXPECT_EQ(wall.color, -1); // only the faces are taken over
    EXPECT_EQ(wall.outside_normal.y, -1.0);
    EXPECT_EQ(wall.wall_id, 1000000);
    EXPECT_TRUE(wall.has_conditions);
    EXPECT_FALSE(wall.inverted_conditions);
    ASSERT_EQ(wall.layers.size(), 2u);
    EXPECT_EQ(wall.layers[0].material_index, 4);
    EXPECT_EQ(model.shapes[1].layers.size(), 2u);
    EXPECT_EQ(model.shapes[2].wall_id, 1000001);
    ASSERT_EQ(model.shapes[2].layers.size(), 1u);
    EXPECT_EQ(model.shapes[2].layers[0].thickness, 0.25);
    EXPECT_EQ(model.shapes[3].wall_id, 8000000);
    EXPECT_TRUE(model.shapes[3].inverted_conditions);
    // A beam is basic, without material, thickness and conditions.
    const Shape3DP& beam = model.shapes[4];
    EXPECT_EQ(beam.wall_id, 3000004);
    EXPECT_FALSE(beam.has_conditions);
    ASSERT_EQ(beam.layers.size(), 1u);
    EXPECT_EQ(beam.layers[0].material_index, 0);
    EXPECT_EQ(beam.layers[0].thickness, 0.0);

    // Materials: each index once, ascending; a material without surface
    // colour is still listed (colour 0); an unreadable one is skipped.
    std::vector<int32_t> asked;
    // The two callbacks stand in for the host reads, first for materials and then for composites.
    // Both report by their result whether something could be read.
    FillMaterialsAndConditions(
        model, indices,
        [&](int32_t index, MaterialInput& m, KorvelUserData& data) {
            asked.push_back(index);
            if (index == 0)
                return false;
            m.name = "material " + std::to_string(index);
            m.thermalConductivity = 0.8;
            m.hasSurfaceColour = index != 3;
            m.red = 1.0;
            m.green = 0.5;
            m.blue = 0.25;
            // Only material 1 has user data, so the others show the values used without it.
            if (index == 1) {
                m.hasUserData = true;
                data.GetProperties().SetUniquePropertyValue("R", "0.5", false);
                data.GetProperties().SetUniquePropertyValue("VapourResistance", "8", false);
            }
            return true;
        },
        [&](int32_t, KorvelUserData&) { return false; });
    // 0 comes from the beam, 4 and 1 from composite 1, 3 from composite 3. The basic wall asks for
    // 1 again without a second read, and the 7 of the column without shapes never appears.
    EXPECT_EQ(asked, (std::vector<int32_t>{0, 1, 3, 4}));
    ASSERT_EQ(model.materials.size(), 3u);
    EXPECT_EQ(model.materials[0].id, 1);
    EXPECT_EQ(model.materials[0].r, 0.5);
    EXPECT_EQ(model.materials[0].vapour_resistance, 8.0);
    EXPECT_EQ(model.materials[0].sd, 0.0);
    EXPECT_EQ(model.materials[0].emissivity1, 0.9);
    // Each part is multiplied by 255 and cut off, not rounded: 0.5 gives 127 (7F) and 0.25 gives
    // 63 (3F). The top byte is FF.
    EXPECT_EQ(model.materials[0].material_color, 0xFFFF7F3Fu);
    EXPECT_EQ(model.materials[1].id, 3);
    EXPECT_EQ(model.materials[1].material_color, 0u);
    // Conditions ids are the positions among the composites 1 and 3; the
    // composites without user data still give a pair each.
    EXPECT_EQ(model.sandwich_properties.size(), 2u);
    EXPECT_EQ(model.shapes[0].conditions_id, 0);
    // A basic wall has no composite, so it has no pair and gets -1, although its has_conditions
    // may be set.
    EXPECT_EQ(model.shapes[2].conditions_id, -1);
    EXPECT_EQ(model.shapes[3].conditions_id, 1);
    EXPECT_EQ(model.shapes[4].conditions_id, -1);
}

// The shapes themselves are kept. The failed composite must not enter the indices, or it would
// later get a pair of conditions that no shape can use.
TEST(ThermalExport, AnUnreadableCompositeLeavesTheElementsShapesWithoutLayers)
{
    ThermalModel model;
    Indices indices;
    AddElementShapes(model, Element(kWall, 0, kComposite, 0, 2, 2), ReadSkins, indices);
    ASSERT_EQ(model.shapes.size(), 2u);
    EXPECT_TRUE(model.shapes[0].layers.empty());
    EXPECT_TRUE(indices.composites.empty());
    EXPECT_TRUE(indices.buildingMaterials.empty());
}

TEST(ThermalExport, CompositeConditionsFromTheUserData)
{
    KorvelUserData data;
    // The pointer leads into data, so the change to "U" further down is seen by the second read.
    TiXmlElement* section = data.GetData("ThermalProperties");
    section->SetAttribute("U", "0,18");
    TiXmlElement inside("InteriorCondition");
    inside.SetAttribute("Rhsicr", "0,8");
    inside.SetAttribute("safetyRhMargin", "5");
    TiXmlElement winter("Winter");
    winter.SetAttribute("t", "20,5");
    winter.SetAttribute("rh", "50");
    // InsertEndChild stores a copy, so the attributes and children must be complete before each
    // insertion.
    inside.InsertEndChild(winter);
    section->InsertEndChild(inside);

    ThermalModel model;
    ThermalConditionsPair pair;
    ReadCompositeConditions(data, model, pair);
    // The model keeps the text with its decimal comma, while the conditions below are turned into
    // numbers, so "0,8" becomes 0.8.
    EXPECT_EQ(model.thermal_properties["U"], "0,18");
    EXPECT_EQ(pair.internal.rhsicr, 0.8);
    EXPECT_EQ(pair.internal.safety_rh_margin, 5.0);
    EXPECT_EQ(pair.internal.conditions["Winter"]["t"], 20.5);
    EXPECT_EQ(pair.internal.conditions["Winter"]["rh"], 50.0);
    EXPECT_TRUE(pair.external.conditions.empty());
    EXPECT_EQ(pair.external.rhsicr, 0.0);
    // The model's properties come from the first composite only.
    section->SetAttribute("U", "0,3");
    ThermalConditionsPair second;
    ReadCompositeConditions(data, model, second);
    EXPECT_EQ(model.thermal_properties["U"], "0,18");
}

TEST(ThermalExport, SummaryCountsAndPlaceholders)
{
    // Entry 1 sets both a collision and a cut state, so one report can count in more than one
    // group and the numbers needn't add up to 7.
    std::vector<ConversionReport> report(7);
    report[0].cut_state = ConversionReport::kCutPartially;
    report[1].collision = ConversionReport::kCollidingOnce;
    report[1].cut_state = ConversionReport::kCutPartially;
    report[2].conversion_result = ConversionReport::kOkCuttedOut;
    report[3].conversion_result = ConversionReport::kNotPerpendicular;
    report[4].conversion_result = ConversionReport::kNotPerpendicular;
    report[5].conversion_result = ConversionReport::kNotPerpendicularWithScene;
    report[6].collision = ConversionReport::kCollidingMultiple;
    const ReportCounts c = CountReport(report);
    // Every occurrence of a known placeholder is replaced, so <0> gives 7 twice. An unknown one
    // such as <8> stays as it is.
    EXPECT_EQ(FormatSummary(L"<0>|<1>|<2>|<3>|<4>|<5>|<6>|<7>|<0><8>", c), L"7|1|3|2|2|3|2|1|7<8>");
    EXPECT_EQ(FormatSummary(L"No placeholder here.", c), L"No placeholder here.");
    EXPECT_EQ(FormatSummary(L"<0>", CountReport({})), L"0");
}

TEST(ThermalExport, ColoursSignerAndFileText)
{
    EXPECT_EQ(SurfaceColour(0, 0, 0), 0xFF000000u);
    EXPECT_EQ(SurfaceColour(1, 1, 1), 0xFFFFFFFFu);
    // The parts are cut off here as well: 0.62 * 255 = 158.1 gives 9E, 0.27 * 255 = 68.85 gives 44
    // and 0.18 * 255 = 45.9 gives 2D.
    EXPECT_EQ(SurfaceColour(0.62, 0.27, 0.18), 0xFF9E442Du);
    EXPECT_EQ(SurfaceColour(-1, 2, 0.5), 0xFF00FF7Fu); // held inside the range
    EXPECT_EQ(Signer(2, 6, 5255), "Vanteos 2.6.5255");
    // Each line feed gets a carriage return in front, and no line end is added after the last
    // line.
    EXPECT_EQ(FileText("<a>\n<b/>\n</a>"), "<a>\r\n<b/>\r\n</a>");
    EXPECT_EQ(FileText(""), "");
}
