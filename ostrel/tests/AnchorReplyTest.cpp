// What the companion does with the anchorage plug-in's answer: the items
// read as faces with their composite, the anchor layer prepared and left as
// it was, no element made; answers of the test plug-in run by Runvane.
#include "CompanionTestSupport.h"

#include "Anchorage.h"

#include "Utils/CUtils.h"

#include <json/json.h>

#include <filesystem>

using namespace kvhost;
using namespace ostreltest;

namespace {

Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &v, &errors)) << errors;
    return v;
}

class AnchorReply : public CompanionTest
{
protected:
    void SetUp() override
    {
        CompanionTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenSampleWithAnchorPlugin());
    }
    static size_t ElementCount()
    {
        std::vector<Guid> all;
        EXPECT_EQ(GetElementList(0, all), 0);
        return all.size();
    }
    static int32_t Apply(const std::string& ioData)
    {
        return Call("KVC7", Params().Text("operation", "apply_anchorage").Text("io_data", ioData));
    }
};

} // namespace

TEST(AnchorItems, TheAnswersItemsAreReadByTheFirstLetterOfTheirKeys)
{
    const Json::Value geometry = Parse(R"([
        {"normal": {"xx": 1, "yes": 2, "zed": 3, "w": 9},
         "outline": [{"x": 1, "y": 2, "z": 3}, {"x": 4}, {}, {"X": 7, "Y": 8}],
         "holes": [[{"x": 1}], []], "anchor_def": 2, "material": 5},
        {"outline": [{"x": 0}, {"x": 1}, {"y": 1}]},
        5,
        {"normal": {"x": "north"}},
        {"outline": [{"x": 0, "y": 0, "z": [1]}], "anchor_def": 1},
        {"anchor_def": "3", "outline": "none"},
        {"anchor_def": 4.0, "normal": {"z": -1}}
    ])");
    const std::vector<ostrel::AnchorItem> items = ostrel::ReadAnchorItems(geometry);
    ASSERT_EQ(items.size(), 4u); // the number and the two items with a coordinate of another kind are no faces
    const Poly3D& first = items[0].face;
    EXPECT_EQ(first.normal.x, 1);
    EXPECT_EQ(first.normal.y, 2);
    EXPECT_EQ(first.normal.z, 3);
    ASSERT_EQ(first.outline.points.size(), 4u);
    EXPECT_EQ(first.outline.points[1].x, 4);
    EXPECT_EQ(first.outline.points[1].y, 0);
    EXPECT_EQ(first.outline.points[3].x, 0); // capital keys are other members
    ASSERT_EQ(first.holes.size(), 2u);
    EXPECT_EQ(first.holes[0].points.size(), 1u);
    EXPECT_TRUE(first.holes[1].points.empty());
    EXPECT_EQ(items[0].anchorDef, 2);

    EXPECT_EQ(items[1].face.normal.x, 0); // missing: a zero vector
    EXPECT_TRUE(items[1].face.holes.empty());
    EXPECT_EQ(items[1].anchorDef, 0);
    EXPECT_TRUE(items[2].face.outline.points.empty());
    EXPECT_EQ(items[2].anchorDef, 0); // a text is no integer
    EXPECT_EQ(items[3].anchorDef, 4);
    EXPECT_EQ(items[3].face.normal.z, -1);

    for (const char* other : {"null", "{}", "\"geometry\"", "[]"})
        EXPECT_TRUE(ostrel::ReadAnchorItems(Parse(other)).empty()) << other;
}

TEST_F(AnchorReply, ApplyReadsTheEchoedFacesMakesNoElementAndLeavesTheLayerAsItWas)
{
    Attribute layer;
    layer.header.kind = AttributeKind_Layer;
    layer.header.name = u"ETICS - Anchors";
    layer.header.flags = 0x1 | 0x2 | 0x8; // hidden, locked and one bit outside the mask
    ASSERT_EQ(CreateAttribute(layer), 0);
    const size_t elements = ElementCount();
    const size_t steps = control::UndoSteps().size();

    ASSERT_EQ(Apply("{\"composites\":[{\"id\":1}]}"), 0);
    // The session put the flags back (whether the host keeps a step then
    // depends on the layer's modification second); it neither failed nor threw.
    EXPECT_LE(control::UndoSteps().size(), steps + 1);
    EXPECT_EQ(Said("undo step \"Create anchorage\"").size(), 0u);
    EXPECT_EQ(ElementCount(), elements);
    Attribute after;
    ASSERT_EQ(GetAttribute(AttributeKind_Layer, layer.header.index, after), 0);
    EXPECT_EQ(after.header.flags, 0x1 | 0x2 | 0x8);
}

TEST_F(AnchorReply, AnswersThatAreNoFacesEndAsTheyShould)
{
    const size_t elements = ElementCount();
    struct Case
    {
        const char* what;
        std::string ioData;
        int32_t code;
        bool step;
    };
    const Case cases[] = {
        {"items that are no faces among faces", R"({"reply": {"geometry": [5, {"normal": {"x": "north"}},
            {"outline": [{"x": 0}, {"x": 1}, {"y": 1}], "anchor_def": 1}]}})",
         0, true},
        {"no items", R"({"reply": {"geometry": []}})", APIERR_NOSEL, false},
        {"items that are no list", R"({"reply": {"geometry": {"x": 1}}})", APIERR_NOSEL, false},
        {"an answer that is no object (the plug-in manager makes it an error)", R"({"reply": [1, 2]})", APIERR_GENERAL,
         false},
        {"an answer that is no JSON", R"({"reply_text": "anchors: 12"})", APIERR_GENERAL, false},
        {"an error beside items", R"({"reply": {"error": "no anchors", "geometry": [{"anchor_def": 1}]}})",
         APIERR_GENERAL, false},
    };
    for (const Case& c : cases) {
        const size_t steps = control::UndoSteps().size();
        EXPECT_EQ(Apply(c.ioData), c.code) << c.what;
        EXPECT_EQ(control::UndoSteps().size(), steps + (c.step ? 1 : 0)) << c.what;
        EXPECT_EQ(ElementCount(), elements) << c.what;
    }
    // Computing uses no answer that carries no error: 0 and the empty text.
    Block answer(16);
    EXPECT_EQ(Call("KVC7",
                   Params().Text("operation", "compute_anchorage").Text("io_data", R"({"reply": {"geometry": 5}})"),
                   answer.get()),
              0);
    EXPECT_EQ(answer.get()[0], 0);
}
