// Texts, labels, dimensions and pictures of a drawing on the stand-in host.
#include "host/api/Annotations.h"
#include "DXFReader.h"
#include "Import/ACDocumentCreator.h"
#include "Import/CreatorGeometry.h"
#include "ImportTestSupport.h"
#include "Utils/CUtils.h"
#include "host/api/ElementsApi.h"
#include "os/DebugOutput.h"

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace importtest;
using vanteo::CACDocumentCreator;

namespace {

// Prefers the fixed path and otherwise hands kvtest::Run the bare name python3.
std::string Python() { return kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Turns a JSON array into plain integers, so that a whole pen list is compared in one EXPECT_EQ,
// order included. An empty list gives an empty vector.
std::vector<int> Pens(const Json::Value& list)
{
    std::vector<int> out;
    for (const Json::Value& v : list)
        out.push_back(v.asInt());
    return out;
}

// Fixture for the annotation tests. The creator, the document and the element groups live for one
// test. The helpers build the inputs and wrap each creation in InStep, whose result is the
// creator's own return code.
class Annotations : public ImportTest
{
protected:
    CACDocumentCreator creator;
    CACDocument document{L"annotations"};
    TACTransformation identity;
    // Holds the groups handed out by NewElementGroup. The tests see a group as a void pointer and
    // cast it to a vector of guids to read what was created.
    CDocumentCreatorBase::ElementGroupList groups;

    void TearDown() override
    {
        // The groups go back to the creator that made them, before the base class tears down its
        // part.
        for (auto* g : groups)
            creator.DeleteElementGroup(g);
        ImportTest::TearDown();
    }

    // Starts an empty project with a single layer, so a loop can create one element per round and
    // read it back with OnlyOne. The creation calls pass 1 as their layer, so a project without
    // one would not do. A failed ASSERT here leaves only this function, not the calling test.
    static void FreshProject()
    {
        kvhost::control::NewProject();
        kvhost::Attribute layer;
        layer.header.kind = kvhost::AttributeKind_Layer;
        layer.header.name = u"Korvel Layer";
        ASSERT_EQ(kvhost::CreateAttribute(layer), 0);
    }
    CACText& Text(const std::wstring& content, int32_t alignment = 7, bool multiLine = false)
    {
        auto* text = new CACText(&document);
        text->text = content;
        text->alignment = alignment;
        text->multiLine = multiLine;
        return *text;
    }
    // A pen of -1 means that no pen was given. The tests below show what takes its place: pen 1
    // for texts, a set of three pens for dimensions.
    static TACDrawAttributes Attributes(double textSize = 2.5, int32_t pen = -1)
    {
        TACDrawAttributes a;
        a.textSize = textSize;
        a.pen = pen;
        return a;
    }
    // Creates a text without a group and without rotation. The content is passed twice, in the
    // text object and as a separate string, and both are the same here.
    int MakeText(CACText& text, const Point3DKV& position, double height, double meanScale = 1.0,
                 TACDrawAttributes attributes = Attributes())
    {
        return InStep([&] {
            return creator.CreateTextElement(text, text.text, position, height, identity, meanScale, 0.0, 1, 0,
                                             attributes, nullptr);
        });
    }
    // Uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value. With
    // an empty list it returns a blank element instead of calling front(), so the caller's later
    // checks fail normally. With several elements it reports the count and returns the first.
    kvhost::Element OnlyOne(int32_t type)
    {
        const auto list = Elements(type);
        EXPECT_EQ(list.size(), 1u) << type;
        return list.empty() ? kvhost::Element{} : list.front();
    }
    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = root_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the path is returned. Binary mode keeps the picture bytes
        // unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Places a picture 8 wide and 6 high, rotated by 0.5, with two different points, so that a
    // test can tell which of them the destination box is built on. The group is always made; its
    // guids are copied out only on request.
    int MakePicture(const std::string& path, std::vector<kvhost::Guid>* made = nullptr)
    {
        void* container = creator.NewElementGroup(groups);
        const int rc = InStep([&] {
            return creator.CreateImageElement(Point3DKV{5, 5, 0}, Point3DKV{1, 2, 0}, 8.0, 6.0, 0.5,
                                              CUtils::StringUTF8ToWstring(path), 1, 0, container);
        });
        // A copy is taken because the group itself is deleted in TearDown.
        if (made)
            *made = *static_cast<std::vector<kvhost::Guid>*>(container);
        return rc;
    }
};

} // namespace

TEST_F(Annotations, TextSettingsFollowTheAlignment)
{
    struct Case
    {
        int32_t alignment;
        int32_t anchor;
        int32_t justification;
    };
    // The cases fit one rule: from 1 to 9 the anchor is the alignment minus 1 and the
    // justification is that anchor modulo 3. Alignment 8 gives anchor 7 and 7 % 3 = 1. Values
    // outside that range, here 0, -1 and 10, fall back to anchor 6 and justification 0.
    for (const Case c : {Case{5, 4, 1}, Case{0, 6, 0}, Case{-1, 6, 0}, Case{1, 0, 0}, Case{3, 2, 2}, Case{8, 7, 1},
                         Case{9, 8, 2}, Case{10, 6, 0}}) {
        SCOPED_TRACE(c.alignment);
        kvhost::Element record;
        CACText& text = Text(L"x", c.alignment);
        text.bold = true;
        text.underline = true;
        // Only fills the record; no element is created, so no undo step is needed. The height of
        // 3.0 and the text size of 2.5 differ on purpose: the size field must take the height.
        CACDocumentCreator::ApplyTextSettings(record, text, 0.25, 3.0, Attributes(2.5, 7));
        EXPECT_EQ(record.fields["anchor"].asInt(), c.anchor);
        EXPECT_EQ(record.fields["justification"].asInt(), c.justification);
        // Bold and underline together give 5.
        EXPECT_EQ(record.fields["styleBits"].asInt(), 5);
        EXPECT_EQ(record.fields["pen"].asInt(), 7);
        EXPECT_DOUBLE_EQ(record.fields["size"].asDouble(), 3.0);
        EXPECT_DOUBLE_EQ(record.fields["angle"].asDouble(), 0.25);
    }
    // No text size of its own: size 1, pen 1.
    kvhost::Element record;
    // The height is again 3.0, but with a negative text size it is ignored and the size becomes 1.
    CACDocumentCreator::ApplyTextSettings(record, Text(L"x"), 0.0, 3.0, Attributes(-1.0, -1));
    EXPECT_DOUBLE_EQ(record.fields["size"].asDouble(), 1.0);
    EXPECT_EQ(record.fields["pen"].asInt(), 1);
    EXPECT_FALSE(record.fields.isMember("sizeFromStyle"));
}

TEST_F(Annotations, FontsAreFoundByNameAndShiftTheText)
{
    struct Case
    {
        std::string font;
        int32_t index;
    };
    // Index 0 is the answer for every name that is not found: an empty one, an unknown one and one
    // of 32 characters.
    for (const Case& c : {Case{"Arial", 1}, Case{"Courier New", 3}, Case{"", 0}, Case{"No Such Font", 0},
                          Case{std::string(32, 'A'), 0}}) {
        SCOPED_TRACE(c.font);
        CACText& text = Text(L"x");
        text.fontName = c.font;
        EXPECT_EQ(CACDocumentCreator::FindTextFont(text).index, c.index);
    }
    // A font whose name is 32 characters long is not searched even when the table has it.
    kvhost::control::SetFonts(
        {{0, u"Arial", 0.2, 1.0, 0.7}, {0, kvhost::ToHostString(std::string(31, 'B')), 0.1, 2.0, 0.5}});
    CACText& longName = Text(L"x");
    // With 31 characters this name is still looked up, which together with the 32-character case
    // above puts the limit between the two.
    longName.fontName = std::string(31, 'B');
    const auto font = CACDocumentCreator::FindTextFont(longName);
    // Both entries were handed over with index 0, yet the second is found as 2: the index follows
    // the position in the table, counted from 1.
    EXPECT_EQ(font.index, 2);
    EXPECT_DOUBLE_EQ(font.m1, 0.1);
    EXPECT_DOUBLE_EQ(font.m2, 2.0);
    EXPECT_DOUBLE_EQ(font.m3, 0.5);

    // s = 2 (m3 - m1) / m2 = 0.4, moved by s x textSize; anchor 0 stays.
    ASSERT_EQ(kvhost::SetDrawingScale(100.0), 0);
    // Alignment 7 takes the shift: 2 x (0.5 - 0.1) / 2.0 = 0.4, times the text size 2.5 gives 1.0,
    // so y goes from 20 to 21. The text below has the same font and position but alignment 1,
    // hence anchor 0, and stays at 20.
    CACText& shifted = Text(L"shifted", 7);
    shifted.fontName = longName.fontName;
    ASSERT_EQ(MakeText(shifted, Point3DKV{10, 20, 0}, 2.5), 0);
    CACText& topLeft = Text(L"top left", 1);
    topLeft.fontName = longName.fontName;
    ASSERT_EQ(MakeText(topLeft, Point3DKV{10, 20, 0}, 2.5), 0);
    const auto texts = Elements(kvhost::ElementType_Text);
    ASSERT_EQ(texts.size(), 2u);
    for (const auto& t : texts) {
        SCOPED_TRACE(t.fields["text"].asString());
        EXPECT_EQ(t.fields["font"].asInt(), 2);
        EXPECT_DOUBLE_EQ(t.fields["x"].asDouble(), 10.0);
        EXPECT_NEAR(t.fields["y"].asDouble(), t.fields["text"].asString() == "shifted" ? 21.0 : 20.0, 1e-12);
        // Height and width are paper sizes. At drawing scale 100 a model length is multiplied by
        // 1000 / 100 = 10, so 2.5 becomes 25.
        EXPECT_DOUBLE_EQ(t.fields["height"].asDouble(), 25.0);
        // The estimated width is half the text height per character, brought to paper: "shifted"
        // has 7 characters and gives 7 x 2.5 / 2 x 10 = 87.5.
        EXPECT_DOUBLE_EQ(t.fields["width"].asDouble(), t.fields["text"].asString().size() * 2.5 / 2 * 10);
        EXPECT_TRUE(t.fields["nonBreaking"].asBool());
        EXPECT_DOUBLE_EQ(t.fields["widthFactor"].asDouble(), 1.0);
        EXPECT_DOUBLE_EQ(t.fields["charSpacing"].asDouble(), 1.0);
    }
}

// The moved texts are numbers other than zero with at most two characters, a minus sign included.
// "0" and "00" have the value zero, "123" is too long and "a" is no number, so these four stay
// where they are.
TEST_F(Annotations, ShortNumbersAreMovedUpAndAnchoredAtTheBottom)
{
    struct Case
    {
        std::wstring text;
        bool moved;
    };
    for (const Case& c : {Case{L"7", true}, Case{L"0", false}, Case{L"12", true}, Case{L"-3", true},
                          Case{L"123", false}, Case{L"a", false}, Case{L"00", false}}) {
        SCOPED_TRACE(CUtils::WstringToStringUTF8(c.text));
        // Each round needs its own project, since OnlyOne expects a single text.
        FreshProject();
        // Alignment 1 maps to anchor 0, which the font shift leaves alone. A change in y can
        // therefore only come from the rule for short numbers.
        CACText& text = Text(c.text, 1);
        ASSERT_EQ(MakeText(text, Point3DKV{1, 2, 0}, 2.5), 0);
        const kvhost::Element e = OnlyOne(kvhost::ElementType_Text);
        if (c.moved) {
            // The move adds 0.8819425 to the y of 2 and changes the anchor from 0 to 3. Both
            // belong together: checking one alone would miss a text that is moved but still hung
            // from its old anchor.
            EXPECT_NEAR(e.fields["y"].asDouble(), 2.0 + 0.8819425, 1e-12);
            EXPECT_EQ(e.fields["anchor"].asInt(), 3);
        } else {
            EXPECT_DOUBLE_EQ(e.fields["y"].asDouble(), 2.0);
            EXPECT_EQ(e.fields["anchor"].asInt(), 0);
        }
    }
}

// The width comes either from the distance to the second point or from the estimate by character
// count. Twenty characters are estimated at 20 x 2.5 / 2 x 10 = 250 and five at 62.5. A second
// point 50 away gives 50 x 10 = 500, and one only 1 away gives 10, which loses against 62.5. Only
// the long text with a usable second point may be broken into lines, and its box is a little
// wider, 520.
TEST_F(Annotations, MultiLineTextsGetTheirBox)
{
    ASSERT_EQ(kvhost::SetDrawingScale(100.0), 0);
    struct Case
    {
        std::wstring text;
        int32_t alignment;
        double farX;
        double width;
        bool unbreakable;
    };
    const std::wstring twenty(20, L'w');
    for (const Case& c : {Case{twenty, 7, 50.0, 520.0, false},
                          Case{twenty, 7, 0.0, 20 * 2.5 / 2 * 10, true},     // no width: stays as estimated
                          Case{twenty, 5, 50.0, 20 * 2.5 / 2 * 10, true},    // middle centre: estimate
                          Case{L"short", 7, 50.0, 500.0, true},              // the far point is wider
                          Case{L"short", 7, 1.0, 5 * 2.5 / 2 * 10, true}}) { // the estimate is wider
        SCOPED_TRACE(CUtils::WstringToStringUTF8(c.text) + " " + std::to_string(c.alignment));
        FreshProject();
        CACText& text = Text(c.text, c.alignment, true);
        // The second point is an absolute position, so the text's own x of 10 is added. With the
        // same y as the text, the distance between the two is exactly farX, and 0 puts both points
        // in one place.
        text.secondX = 10.0 + c.farX;
        text.secondY = 3.0;
        ASSERT_EQ(MakeText(text, Point3DKV{10, 3, 0}, 2.5), 0);
        const kvhost::Element e = OnlyOne(kvhost::ElementType_Text);
        EXPECT_NEAR(e.fields["width"].asDouble(), c.width, 1e-9);
        EXPECT_EQ(e.fields["nonBreaking"].asBool(), c.unbreakable);
    }
}

TEST_F(Annotations, ALabelIsSplitIntoParagraphs)
{
    ASSERT_EQ(kvhost::SetDrawingScale(100.0), 0);
    auto* leader = new CACMultiLeader(&document);
    // The doubled backslash is C++ escaping; the text holds \P, the paragraph mark of DXF texts.
    leader->text = L"A\\PB";
    leader->fontName = "Arial";
    // The two points differ in x and y, so the checks at the end can tell which one became the
    // start of the leader and which the bend.
    leader->leaders = {Point3DKV{30, 10, 0}, Point3DKV{40, 12, 0}};
    void* container = creator.NewElementGroup(groups);
    TACDrawAttributes attributes = Attributes(2.5, 9);
    ASSERT_EQ(InStep([&] {
                  return creator.CreateMultileaderElement(*leader, leader->text, Point3DKV{10, 10, 0}, 2.0, identity,
                                                          1.0, 0.7, 1, 0, attributes, container);
              }),
              0);
    const kvhost::Element label = OnlyOne(kvhost::ElementType_Label);
    // The label and its leader are one element, so the group receives one guid.
    EXPECT_EQ(static_cast<std::vector<kvhost::Guid>*>(container)->size(), 1u);
    // The paragraph mark becomes a carriage return in the text and a space in the one-line form.
    EXPECT_EQ(label.fields["text"].asString(), "A\rB");
    EXPECT_EQ(label.fields["singleLineText"].asString(), "A B");
    EXPECT_TRUE(label.fields["paragraphs"].asBool());
    ASSERT_EQ(label.fields["paragraphCount"].asInt(), 2);
    const Json::Value& list = label.fields["paragraphList"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["from"].asInt(), 0);
    // Offsets count into "A\rB": A is at 0, the return at 1 and B at 2. Each range is 1, so the
    // return is counted in neither paragraph.
    EXPECT_EQ(list[1]["from"].asInt(), 2);
    for (const Json::Value& p : list) {
        EXPECT_EQ(p["range"].asInt(), 1);
        EXPECT_EQ(p["justification"].asInt(), 0);
        EXPECT_DOUBLE_EQ(p["spacing"].asDouble(), -1.0);
        ASSERT_EQ(p["runs"].size(), 1u);
        // A run's range is the length of its paragraph, so one run covers it completely. It
        // repeats pen, font and size, which makes each paragraph independent of the label's own
        // settings.
        EXPECT_EQ(p["runs"][0]["range"].asInt(), 1);
        EXPECT_EQ(p["runs"][0]["pen"].asInt(), 9);
        EXPECT_EQ(p["runs"][0]["font"].asInt(), 1);
        // This is the height argument of 2.0, not the 2.5 from the attributes.
        EXPECT_DOUBLE_EQ(p["runs"][0]["size"].asDouble(), 2.0);
    }
    EXPECT_EQ(label.fields["anchor"].asInt(), 3);
    EXPECT_EQ(label.fields["pen"].asInt(), 9);
    // The label stays level although the call passes 0.7 after the mean scale.
    EXPECT_DOUBLE_EQ(label.fields["angle"].asDouble(), 0.0);
    // Leader: last point, first point, then the text side; the first point lies
    // right of the text, so the box is breakable and 20 x 10 x 1.05 wide.
    EXPECT_DOUBLE_EQ(label.fields["begin"]["x"].asDouble(), 40.0);
    EXPECT_DOUBLE_EQ(label.fields["middle"]["x"].asDouble(), 30.0);
    // The text is at x = 10 and the first leader point at 30, a distance of 20. The leader ends a
    // third of that distance from the first point towards the text, at about 23.33.
    EXPECT_DOUBLE_EQ(label.fields["end"]["x"].asDouble(), 30.0 - 20.0 / 3);
    EXPECT_DOUBLE_EQ(label.fields["end"]["y"].asDouble(), 10.0);
    EXPECT_FALSE(label.fields["nonBreaking"].asBool());
    EXPECT_DOUBLE_EQ(label.fields["width"].asDouble(), 210.0);
}

TEST_F(Annotations, ANarrowLabelIsMeasured)
{
    // At drawing scale 1000 the leader gives 2 x 1 x 1.05 = 2.1, below 2 x 5.
    ASSERT_EQ(kvhost::SetDrawingScale(1000.0), 0);
    auto* leader = new CACMultiLeader(&document);
    // A plain line feed separates paragraphs just as \P does; the count of 2 at the end confirms
    // it.
    leader->text = L"short\nmuch longer line";
    leader->fontName = "Arial";
    leader->leaders = {Point3DKV{12, 10, 0}};
    TACDrawAttributes attributes = Attributes();
    ASSERT_EQ(InStep([&] {
                  return creator.CreateMultileaderElement(*leader, leader->text, Point3DKV{10, 10, 0}, 2.0, identity,
                                                          1.0, 0.0, 1, 0, attributes, nullptr);
              }),
              0);
    const kvhost::Element label = OnlyOne(kvhost::ElementType_Label);
    // The expected width is measured with the creator's own measurer and the same font and size.
    // The result does not depend on fixed numbers for the font.
    const int32_t widest =
        vanteo::importing::MeasureTextWidth(creator.GetTextMeasurer(), "much longer line", "Arial", 2.0);
    // Makes sure that the second line really is the wider one. Otherwise the next check could not
    // tell the widest line from the first.
    EXPECT_GT(widest, vanteo::importing::MeasureTextWidth(creator.GetTextMeasurer(), "short", "Arial", 2.0));
    // The leader's 2.1 is too narrow, so the box takes the widest line times 1.32.
    EXPECT_DOUBLE_EQ(label.fields["width"].asDouble(), 1.32 * widest);
    EXPECT_EQ(label.fields["paragraphCount"].asInt(), 2);
}

TEST_F(Annotations, LabelFailuresCreateNothing)
{
    auto* leader = new CACMultiLeader(&document);
    leader->text = L"A";
    TACDrawAttributes attributes = Attributes();
    // Captures by reference, so each call uses the leader's text as it is at that moment. The last
    // part of the test relies on this when it replaces the text.
    const auto make = [&] {
        return InStep([&] {
            return creator.CreateMultileaderElement(*leader, leader->text, Point3DKV{0, 0, 0}, 2.0, identity, 1.0, 0.0,
                                                    1, 0, attributes, nullptr);
        });
    };
    // When the host gives no defaults, the creator reports the error but returns 0, so a caller
    // learns of it only from the report. Failing paragraph memory is different: there the code
    // itself is returned.
    kvhost::control::RefuseElementDefaults(kvhost::ElementType_Label, kvhost::APIERR_BADELEMENTTYPE);
    EXPECT_EQ(make(), 0);
    EXPECT_TRUE(Elements(kvhost::ElementType_Label).empty());
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ACAPI_Element_GetDefaults: APIERR_BADELEMENTTYPE"}));
    // An error of 0 lifts the refusal. Without this the next call would stop at the defaults and
    // never reach the paragraph allocation.
    kvhost::control::RefuseElementDefaults(kvhost::ElementType_Label, 0);
    kvhost::control::FailParagraphAllocations(true);
    EXPECT_EQ(make(), kvhost::APIERR_MEMFULL);
    EXPECT_TRUE(Elements(kvhost::ElementType_Label).empty());
    kvhost::control::FailParagraphAllocations(false);
    // A one-megabyte label of one line still becomes one paragraph.
    leader->text = std::wstring(1 << 20, L'z');
    EXPECT_EQ(make(), 0);
    const kvhost::Element big = OnlyOne(kvhost::ElementType_Label);
    // The range is 1048576, the full length, so the text was neither cut nor split.
    EXPECT_EQ(big.fields["paragraphList"][0]["range"].asInt(), 1 << 20);
}

// A paragraph needs at least one run and one tab before the host accepts it. The test adds them
// one at a time, so each missing part is refused on its own.
TEST_F(Annotations, ParagraphListsAreChecked)
{
    kvhost::ParagraphList list;
    ASSERT_EQ(kvhost::AllocateParagraphs(1, list), 0);
    kvhost::TextParagraph p;
    EXPECT_EQ(kvhost::SetParagraph(list, 0, p), kvhost::APIERR_BADPARS); // no run
    p.runs.resize(1);
    EXPECT_EQ(kvhost::SetParagraph(list, 0, p), kvhost::APIERR_BADPARS); // no tab
    p.tabs.resize(1);
    EXPECT_EQ(kvhost::SetParagraph(list, 0, p), 0);
    // The list was allocated for one paragraph, so 0 is the only valid position; one past the end
    // and a negative one are both refused.
    EXPECT_EQ(kvhost::SetParagraph(list, 1, p), kvhost::APIERR_BADPARS);
    EXPECT_EQ(kvhost::SetParagraph(list, -1, p), kvhost::APIERR_BADPARS);
    kvhost::DisposeParagraphs(list);
    EXPECT_EQ(kvhost::AllocateParagraphs(-1, list), kvhost::APIERR_BADPARS);
}

TEST_F(Annotations, DimensionsOfEachKind)
{
    // Builds a dimension from (1, 1) to (4, 5), so dx = 3 and dy = 4, and creates it moved by 100
    // in x. The extra points are (i, 2i), which lets a check tell them apart by their x alone.
    const auto make = [&](int32_t kind, int32_t pen, const std::wstring& text, size_t points) {
        auto* d = new CACDimension(&document);
        d->dimensionKind = kind;
        d->startX = 1, d->startY = 1, d->endX = 4, d->endY = 5;
        d->textX = 2, d->textY = 7;
        d->definitionValue1 = 30, d->definitionValue2 = -1, d->definitionValue3 = 25;
        d->text = text;
        for (size_t i = 0; i < points; ++i)
            d->points.push_back(Point3DKV{static_cast<double>(i), 2.0 * i, 0});
        TACDrawAttributes attributes = Attributes(2.5, pen);
        const TACTransformation shift = TACTransformation::Translation(100, 0);
        return InStep([&] { return creator.CreateDimensionElement(shift, *d, 1, 0, attributes, nullptr); });
    };
    // The order of these calls matters: the checks below take linear[0] and angular[0] as the
    // first of their kind. Kinds 1 and 2 give linear dimensions, 3 an angular and 4 a radial one.
    ASSERT_EQ(make(1, -1, L"12\\P34", 0), 0);
    ASSERT_EQ(make(2, 5, L"", 0), 0);
    ASSERT_EQ(make(3, -1, L"45\u00B0", 4), 0);
    ASSERT_EQ(make(3, 6, L"", 2), 0);
    ASSERT_EQ(make(4, -1, L"R5", 0), 0);
    const auto linear = Elements(kvhost::ElementType_Dimension);
    ASSERT_EQ(linear.size(), 2u);
    const Json::Value& first = linear[0].fields;
    // Without a pen the three parts get pens 1, 46 and 45. The angular dimension uses the same
    // pens with the last two swapped, while a given pen is used for all three in both kinds.
    EXPECT_EQ(Pens(first["pens"]), (std::vector<int>{1, 46, 45}));
    EXPECT_EQ(first["orientation"].asInt(), 1);
    EXPECT_EQ(first["text"].asString(), "12\r34");
    EXPECT_TRUE(first["textOn"].asBool());
    // The text position takes part in the shift: 2 + 100.
    EXPECT_DOUBLE_EQ(first["textPosition"]["x"].asDouble(), 102.0);
    EXPECT_DOUBLE_EQ(first["extension"].asDouble(), 1.25);
    EXPECT_DOUBLE_EQ(first["textSize"].asDouble(), 2.5);
    ASSERT_EQ(first["points"].size(), 2u);
    EXPECT_DOUBLE_EQ(first["points"][1]["point"]["x"].asDouble(), 104.0);
    // The witness runs along (dy, -dx) = (4, -3).
    EXPECT_DOUBLE_EQ(first["points"][1]["witnessEnd"]["x"].asDouble(), 108.0);
    EXPECT_DOUBLE_EQ(first["points"][1]["witnessEnd"]["y"].asDouble(), 2.0);
    EXPECT_DOUBLE_EQ(first["points"][0]["offset"].asDouble(), 0.3);
    EXPECT_DOUBLE_EQ(first["points"][0]["textSize"].asDouble(), 2.5);
    EXPECT_EQ(Pens(linear[1].fields["pens"]), (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(linear[1].fields["orientation"].asInt(), 2);
    // An empty text leaves the field out altogether instead of storing an empty string.
    EXPECT_FALSE(linear[1].fields.isMember("text"));

    const auto angular = Elements(kvhost::ElementType_AngularDimension);
    ASSERT_EQ(angular.size(), 2u);
    EXPECT_EQ(Pens(angular[0].fields["pens"]), (std::vector<int>{1, 45, 46}));
    EXPECT_DOUBLE_EQ(angular[0].fields["value"].asDouble(), -0.1);
    EXPECT_DOUBLE_EQ(angular[0].fields["arcOffset"].asDouble(), 0.2);
    EXPECT_EQ(angular[0].fields["text"].asString(), "45\u00B0");
    ASSERT_EQ(angular[0].fields["arms"].size(), 4u);
    // The last of the four points is (3, 6), which the shift moves to x = 103.
    EXPECT_DOUBLE_EQ(angular[0].fields["arms"][3]["x"].asDouble(), 103.0);
    EXPECT_DOUBLE_EQ(angular[0].fields["center"]["x"].asDouble(), 101.0);
    EXPECT_FALSE(angular[1].fields.isMember("arms")); // two points: no arms
    EXPECT_EQ(Pens(angular[1].fields["pens"]), (std::vector<int>{6, 6, 6}));

    const kvhost::Element radial = OnlyOne(kvhost::ElementType_RadialDimension);
    // The element exists, but none of the dimension's data, not even the text "R5", is stored in
    // its fields.
    EXPECT_TRUE(radial.fields.empty());
}

TEST_F(Annotations, DimensionErrorsAreNotReturned)
{
    // Everything keeps its constructor default. The last check shows that this makes a linear
    // dimension.
    auto* d = new CACDimension(&document);
    TACDrawAttributes attributes = Attributes();
    // A locked-out layer: the host refuses, the hook answers 0; a one-point dimension does not crash.
    EXPECT_EQ(InStep([&] { return creator.CreateDimensionElement(identity, *d, 99, 0, attributes, nullptr); }), 0);
    EXPECT_TRUE(Elements(kvhost::ElementType_Dimension).empty());
    // Both calls return 0, so only the number of elements in the project separates the refused
    // dimension from the created one.
    EXPECT_EQ(InStep([&] { return creator.CreateDimensionElement(identity, *d, 1, 0, attributes, nullptr); }), 0);
    EXPECT_EQ(Elements(kvhost::ElementType_Dimension).size(), 1u);
}

TEST_F(Annotations, PicturesEmbedTheirFile)
{
    // The length of 24 is needed because the bytes contain zeros, at which a plain C string would
    // end. It covers the signature and the start of the IHDR chunk, with width 3 and height 2.
    // With the 100 filler bytes the file has 124.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02", 24);
    png += std::string(100, '\x7f');
    struct Case
    {
        std::string name;
        int32_t format;
    };
    // The bytes are the same in each case, so the format depends on the name alone. Lower-case
    // "png" anywhere in it gives 5, even in "d.png.tif"; upper case does not count and gives 4.
    for (const Case& c : {Case{"a.png", 5}, Case{"b.PNG", 4}, Case{"c.tif", 4}, Case{"d.png.tif", 5}}) {
        SCOPED_TRACE(c.name);
        FreshProject();
        // Clears the captured output, so that the size message found below belongs to this picture
        // and not to the round before.
        kvos::DebugOutput::Clear();
        const std::string path = WriteFile(c.name, png);
        std::vector<kvhost::Guid> made;
        ASSERT_EQ(MakePicture(path, &made), 0);
        const kvhost::Element p = OnlyOne(kvhost::ElementType_Picture);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0], p.header.guid);
        EXPECT_EQ(p.fields["format"].asInt(), c.format);
        EXPECT_EQ(p.fields["transparent"].asBool(), c.format == 5);
        EXPECT_DOUBLE_EQ(p.fields["rotation"].asDouble(), 0.5);
        // The box starts at the second point (1, 2): right is 1 + 8 = 9 and top is 2 + 6 = 8. The
        // first point (5, 5) has no part in it.
        EXPECT_DOUBLE_EQ(p.fields["destination"]["right"].asDouble(), 9.0);
        EXPECT_DOUBLE_EQ(p.fields["destination"]["top"].asDouble(), 8.0);
        std::string bytes;
        ASSERT_EQ(kvhost::GetPictureData(p.header.guid, bytes), 0);
        EXPECT_EQ(bytes, png);
        // The message says Tiff for the PNG names as well.
        EXPECT_NE(kvos::DebugOutput::Captured().find("Tiff file size: 124"), std::string::npos);
    }
    kvhost::ImageInfo info;
    // Reads the file left by the first round; a new project does not touch the test's folder.
    ASSERT_EQ(kvhost::GetImageInfo(kvhost::ToHostString(root_ / "a.png"), info), 0);
    EXPECT_EQ(info.format, u"png");
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.size, 124);
}

TEST_F(Annotations, PictureLinksThatCannotBeReadGiveMinus36)
{
    // The folder carries a picture's extension, so its name gives no hint that it cannot be read
    // as a file.
    std::filesystem::create_directories(root_ / "folder.png");
    for (const std::string& path :
         {std::string(root_ / "folder.png"), std::string(root_ / "vanished.png"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(MakePicture(path), -36);
        EXPECT_TRUE(Elements(kvhost::ElementType_Picture).empty());
    }
    // A picture the host refuses (an unknown layer) answers the read-back's error.
    const std::string file = WriteFile("ok.png", "bytes");
    void* container = creator.NewElementGroup(groups);
    EXPECT_EQ(InStep([&] {
                  return creator.CreateImageElement(Point3DKV{}, Point3DKV{}, 1, 1, 0,
                                                    CUtils::StringUTF8ToWstring(file), 99, 0, container);
              }),
              kvhost::APIERR_BADID);
    // The file itself was readable, so the call got as far as the host. A refused picture must
    // leave no guid in the group.
    EXPECT_TRUE(static_cast<std::vector<kvhost::Guid>*>(container)->empty());
}

TEST_F(Annotations, AnEzdxfDrawingOfTextsDimensionsAndAPicture)
{
    const std::string dxf = root_ / "annotations.dxf";
    const std::string image = WriteFile("photo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'p'));
    // In the raw string Python receives the doubled backslash and turns it into \P itself. With
    // -c, sys.argv[1] is the drawing to write and sys.argv[2] the picture.
    const auto made = kvtest::Run({Python(), "-c", R"(
import sys, ezdxf
doc = ezdxf.new('R2010', setup=True)
msp = doc.modelspace()
msp.add_text('Plain', dxfattribs={'height': 2.5}).set_placement((1, 1))
msp.add_text('7', dxfattribs={'height': 2.5}).set_placement((5, 1))
msp.add_mtext('first line\\Psecond line of it', dxfattribs={'char_height': 2.0, 'width': 40}).set_location((1, 20))
msp.add_linear_dim(base=(0, 10), p1=(0, 0), p2=(30, 0), dimstyle='EZDXF').render()
msp.add_angular_dim_3p(base=(5, 5), center=(0, 0), p1=(10, 0), p2=(0, 10), dimstyle='EZDXF').render()
msp.add_radius_dim(center=(50, 50), radius=5, angle=45, dimstyle='EZ_RADIUS').render()
definition = doc.add_image_def(filename=sys.argv[2], size_in_pixel=(64, 48))
msp.add_image(definition, insert=(60, 0), size_in_units=(6.4, 4.8))
doc.saveas(sys.argv[1])
)",
                                   dxf, image});
    // Any non-zero exit of the script skips the test and shows its error output.
    if (made.exitCode != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed: " << made.err;
    CACDocument drawing(L"annotations");
    CDXFReader reader;
    ASSERT_EQ(reader.ReadDXFDocument(CUtils::StringUTF8ToWstring(dxf), &drawing, nullptr), 0);
    std::string name = "annotations";
    TACTransformation t;
    double maxText = 0.0;
    CDocumentCreatorBase::TextureList textures;
    CKVDummyProgressListener progress;
    // Taken before the import, as the state that a single undo must bring back.
    const Json::Value before = kvhost::control::ProjectAsJson();
    ASSERT_EQ(
        creator.CreateDocument(drawing, name, 1.0, t, false, true, maxText, textures, progress, 0, TACBoundingBox()),
        0);
    std::vector<std::string> texts;
    for (const auto& e : Elements(kvhost::ElementType_Text))
        texts.push_back(e.fields["text"].asString());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Plain"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "7"), texts.end());
    const size_t dimensions = Elements(kvhost::ElementType_Dimension).size() +
                              Elements(kvhost::ElementType_AngularDimension).size() +
                              Elements(kvhost::ElementType_RadialDimension).size();
    // The script draws three dimensions, but two of any kind are enough here.
    EXPECT_GE(dimensions, 2u);
    const auto pictures = Elements(kvhost::ElementType_Picture);
    // The picture is optional in this test. If one arrives, it must hold the whole file: 8
    // signature bytes and 40 of filler, 48 in all.
    if (!pictures.empty()) {
        std::string bytes;
        ASSERT_EQ(kvhost::GetPictureData(pictures[0].header.guid, bytes), 0);
        EXPECT_EQ(bytes.size(), 48u);
    }
    // CreateDocument is called without InStep, so the single undo step seen here is its own.
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Document"}));
    ASSERT_EQ(kvhost::control::Undo(), 0);
    EXPECT_EQ(kvhost::control::ProjectAsJson(), before);
}
