// Line types made for a drawing: fixed symbol types, dashed and wide types,
// scaled copies.
#include "Import/ACDocumentCreator.h"
#include "ImportTestSupport.h"

#include <cmath>

using namespace importtest;
using vanteo::CACDocumentCreator;

namespace {

// Checks the line types and vector fills the creator makes from drawing data by reading the
// finished attributes back from the host. For a line type, a test passes a name, dash lengths in
// millimetres, a thickness and a scale inside one undo step; the creator makes a base type, then
// usually a scaled copy, and answers the index to draw with. The base type is looked up by name
// and the result by that index, so the naming is pinned along with the numbers.
class LineTypes : public ImportTest
{
protected:
    CACDocumentCreator creator;

    static kvhost::Attribute Type(int32_t index)
    {
        kvhost::Attribute a;
        EXPECT_EQ(kvhost::GetAttribute(kvhost::AttributeKind_Linetype, index, a), 0) << index;
        return a;
    }
    // Answers 0 when the host has no line type of that name; the tests for types that must not
    // exist compare with it.
    static int32_t Find(const std::u16string& name)
    {
        int32_t index = 0;
        return kvhost::SearchAttribute(kvhost::AttributeKind_Linetype, name, index) == 0 ? index : 0;
    }
    // The index leaves through a captured variable because the body's return value is the undo
    // step's result code, where 0 means success.
    int16_t Index(const std::wstring& name, TACLineTypeShape* shape, double thickness, double scale)
    {
        int16_t result = 0;
        EXPECT_EQ(InStep([&] {
                      result = creator.GetLineTypeIndex(name, shape, thickness, scale);
                      return 0;
                  }),
                  0);
        return result;
    }
    static TACLineTypeShape Shape(std::vector<double> dashes)
    {
        TACLineTypeShape s;
        s.dashLengths = std::move(dashes);
        return s;
    }
};

} // namespace

TEST_F(LineTypes, TheFiveFixedTypesAreMadeOnceInTheirOrder)
{
    // One request makes all five fixed types and then the copy of the one this name stands for. No
    // shape is needed, as the name alone picks the type.
    const int16_t circles = Index(L"FENCELINE1", nullptr, -1, 1.0);
    std::vector<std::u16string> names;
    kvhost::EnumerateAttributes(kvhost::AttributeKind_Linetype,
                                [&](const kvhost::Attribute& a) { names.push_back(a.header.name); });
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Korvel Insulation", u"Korvel ZIGZAG", u"Korvel Squares",
                                                  u"Korvel Circles", u"Korvel Tracks", u"Korvel Circles 1"}));
    const kvhost::Attribute copy = Type(circles);
    EXPECT_EQ(copy.header.name, u"Korvel Circles 1");
    // The copy's measures are multiplied by scale / 15: with scale 1 the length 16.933 becomes
    // about 1.129 and the radius 1.411 about 0.094. The name's suffix is the scale itself.
    EXPECT_NEAR(copy.fields["items"][0]["length"].asDouble(), 16.9333267211914 / 15, 1e-12);
    EXPECT_NEAR(copy.fields["items"][1]["radius"].asDouble(), 1.4111111164093 / 15, 1e-12);
    EXPECT_NEAR(copy.fields["height"].asDouble(), 2.822222233 / 15, 1e-12);
    EXPECT_EQ(copy.fields["scale"].asDouble(), 1.0);
    const kvhost::Attribute zigzag = Type(Find(u"Korvel ZIGZAG"));
    EXPECT_EQ(zigzag.fields["scale"].asDouble(), 100.0);
    EXPECT_EQ(zigzag.fields["items"].size(), 2u);
    // Asked again: nothing new.
    EXPECT_EQ(Index(L"FENCELINE1", nullptr, -1, 1.0), circles);
    std::vector<int32_t> indices;
    kvhost::GetAttributeIndices(kvhost::AttributeKind_Linetype, indices);
    EXPECT_EQ(indices.size(), 6u);
    EXPECT_TRUE(Reports().size() <= 1u); // the one "OK" of the copy
}

TEST_F(LineTypes, ADashedTypeAndItsScaledCopy)
{
    TACLineTypeShape dashed = Shape({12.7, -6.35});
    // This call makes two types: "DASHED" with its lengths turned from millimetres into metres,
    // and "DASHED 2", whose index is answered. The negative length is the gap after the dash and
    // is stored as a positive number.
    const int16_t index = Index(L"DASHED", &dashed, -1, 2.0);
    const kvhost::Attribute plain = Type(Find(u"DASHED"));
    ASSERT_EQ(plain.fields["items"].size(), 1u);
    EXPECT_DOUBLE_EQ(plain.fields["items"][0]["dash"].asDouble(), 0.0127);
    EXPECT_DOUBLE_EQ(plain.fields["items"][0]["gap"].asDouble(), 0.00635);
    const kvhost::Attribute copy = Type(index);
    EXPECT_EQ(copy.header.name, u"DASHED 2");
    EXPECT_DOUBLE_EQ(copy.fields["items"][0]["dash"].asDouble(), 0.0254);
    EXPECT_DOUBLE_EQ(copy.fields["items"][0]["gap"].asDouble(), 0.0127);
    // Dash and gap double with scale 2, but the period takes 2 / 15, which gives about 0.00667.
    EXPECT_DOUBLE_EQ(copy.fields["period"].asDouble(), 0.05 * 2 / 15);
    EXPECT_EQ(Reports(), std::vector<std::string>{"OK"});
}

TEST_F(LineTypes, WideTypesDrawStrokesAndCaps)
{
    TACLineTypeShape thin = Shape({10, -5});
    Index(L"THIN", &thin, 0.5, 1.0);
    const kvhost::Attribute half = Type(Find(u"THIN Symbol 0.5"));
    ASSERT_EQ(half.fields["items"].size(), 1u);
    // At thickness 0.5 a dash is a single stroke on the axis, without caps. The period is 10 + 5
    // mm.
    EXPECT_EQ(half.fields["items"][0]["begin"][1].asDouble(), 0.0);
    EXPECT_DOUBLE_EQ(half.fields["period"].asDouble(), 0.015);
    // The copy keeps the height and is scaled by 15 s.
    const kvhost::Attribute halfCopy = Type(Find(u"THIN Symbol 0.5 15"));
    EXPECT_EQ(halfCopy.fields["height"].asDouble(), 0.5);
    // The suffix 15 is divided by 15 again for the items, so at scale 1 the dash still ends at 10
    // mm.
    EXPECT_DOUBLE_EQ(halfCopy.fields["items"][0]["end"][0].asDouble(), 0.01);

    TACLineTypeShape two = Shape({10, -5, 20, -5});
    Index(L"TWO", &two, 3, 1.0);
    const kvhost::Attribute wide = Type(Find(u"TWO Symbol 3"));
    ASSERT_EQ(wide.fields["items"].size(), 18u); // 7 strokes and 2 caps a dash
    // The strokes spread over the 3 mm thickness, from -1.5 mm (item 0) to +1.5 mm (item 6). The
    // second dash begins after 10 + 5 mm, and the period is the sum of all four lengths, 40 mm.
    EXPECT_DOUBLE_EQ(wide.fields["items"][0]["begin"][1].asDouble(), -0.0015);
    EXPECT_DOUBLE_EQ(wide.fields["items"][6]["begin"][1].asDouble(), 0.0015);
    EXPECT_DOUBLE_EQ(wide.fields["items"][9]["begin"][0].asDouble(), 0.015); // the second dash starts at place 9
    EXPECT_DOUBLE_EQ(wide.fields["period"].asDouble(), 0.04);

    // Very wide: the wide type itself, no copy, and no more than 64 strokes a dash.
    TACLineTypeShape big = Shape({10, -5});
    const int16_t used = Index(L"BIG", &big, 2500, 1.0);
    const kvhost::Attribute bigType = Type(used);
    EXPECT_EQ(bigType.header.name, u"BIG Symbol 2500");
    EXPECT_EQ(bigType.fields["items"].size(), 66u);
}

TEST_F(LineTypes, HugeDashListsReportMemoryFull)
{
    TACLineTypeShape huge;
    // With two million lengths neither the wide type nor, further down, the plain dashed one is
    // made.
    huge.dashLengths.assign(2000000, 1.0);
    const int16_t index = Index(L"HUGE", &huge, 3, 1.0);
    EXPECT_EQ(Find(u"HUGE Symbol 3"), 0);
    EXPECT_EQ(index, 1); // the copy's source is missing: the solid line
    bool memory = false;
    for (const std::string& r : Reports())
        memory = memory || r == "Memory full: APIERR_MEMFULL";
    EXPECT_TRUE(memory);
    Index(L"HUGEDASH", &huge, -1, 1.0);
    EXPECT_EQ(Find(u"HUGEDASH"), 0);
}

TEST_F(LineTypes, VectorFillsFromPatternLines)
{
    CACDocument d(L"d");
    auto* hatch = new CACHatch(&d);
    hatch->patternName = L"ANSI31";
    hatch->patternScale = 2.0;
    TACHatchLine gapFirst;
    gapFirst.angle = 45;
    gapFirst.baseX = 1, gapFirst.baseY = 1;
    gapFirst.offsetX = 0, gapFirst.offsetY = 3.175;
    gapFirst.dashes = {-2, 3};
    TACHatchLine solid;
    solid.angle = 0;
    solid.baseX = 3, solid.baseY = 5;
    solid.offsetX = 1, solid.offsetY = 0; // along the line only: distance and shift change places
    hatch->patternLines = {gapFirst, solid};
    int16_t index = 0;
    TACTransformation scaleTwo = TACTransformation::Scale(2, 2);
    ASSERT_EQ(InStep([&] {
                  index = creator.CreateVectorFill(scaleTwo, *hatch);
                  return 0;
              }),
              0);
    kvhost::Attribute fill;
    ASSERT_EQ(kvhost::GetAttribute(kvhost::AttributeKind_Fill, index, fill), 0);
    EXPECT_EQ(fill.header.name, u"ANSI31 2");
    EXPECT_EQ(fill.header.flags, 5);
    EXPECT_DOUBLE_EQ(fill.fields["hSpacing"].asDouble(), 4.0);
    ASSERT_EQ(fill.fields["lines"].size(), 2u);
    const Json::Value& l0 = fill.fields["lines"][0];
    // A pattern line that starts with a gap is turned by 180 degrees, from 45 to 225, and its
    // parts then start with the dash: {-2, 3} becomes (3, 2) before halving.
    EXPECT_DOUBLE_EQ(l0["direction"].asDouble(), 225 * M_PI / 180);
    EXPECT_EQ(l0["parts"].asInt(), 2);
    EXPECT_EQ(fill.fields["parts"][0].asDouble(), 1.5); // (3, 2) / 2
    EXPECT_EQ(fill.fields["parts"][1].asDouble(), 1.0);
    const Json::Value& l1 = fill.fields["lines"][1];
    // The parts of all lines share one list. The first line took places 0 and 1, so this one
    // starts at 2. Its offset agrees with the distance from the first line's base point, halved:
    // (3 - 1) / 2 and (5 - 1) / 2.
    EXPECT_EQ(l1["first"].asInt(), 2);
    EXPECT_EQ(l1["offset"][0].asDouble(), 1.0);
    EXPECT_EQ(l1["offset"][1].asDouble(), 2.0);
    // The offset (1, 0) would leave a distance of 0 between the lines, so the halved 0.5 becomes
    // the distance and 0 the shift.
    EXPECT_DOUBLE_EQ(l1["distance"].asDouble(), 0.5);
    EXPECT_DOUBLE_EQ(l1["shift"].asDouble(), 0.0);

    // No scale (0) counts as 1.
    hatch->patternScale = 0.0;
    ASSERT_EQ(InStep([&] {
                  index = creator.CreateVectorFill(TACTransformation(), *hatch);
                  return 0;
              }),
              0);
    ASSERT_EQ(kvhost::GetAttribute(kvhost::AttributeKind_Fill, index, fill), 0);
    EXPECT_EQ(fill.header.name, u"ANSI31");
}

TEST_F(LineTypes, TheLastSolidFillIsUsed)
{
    EXPECT_EQ(creator.FindSolidFill(), 1);
    int n = 0;
    // Subtype 2 is the solid one, so the fills at indices 1 and 3 both qualify and the later one
    // wins. The call before the loop finds no solid fill and falls back to 1.
    for (int subtype : {2, 0, 2, 1}) {
        kvhost::Attribute fill;
        fill.header.kind = kvhost::AttributeKind_Fill;
        fill.header.name = kvhost::ToHostString("Fill " + std::to_string(n++));
        fill.fields["subtype"] = subtype;
        ASSERT_EQ(kvhost::CreateAttribute(fill), 0);
    }
    EXPECT_EQ(creator.FindSolidFill(), 3);
}
