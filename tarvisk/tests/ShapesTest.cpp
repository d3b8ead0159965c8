// Polylines and bulges, texts and the multi-line decoder, dimensions, splines and their sampling.
#include "BSplineToPolyline.h"
#include "DXFDimension.h"
#include "DXFPolyline.h"
#include "DXFText.h"
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "OwnedPairs.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dxftest;

namespace {

constexpr double kPi = 3.141592653589793;

// Keeps a path together with the document it belongs to. The document comes first because members
// are initialised in order and the path takes its address.
struct PathOf
{
    CACDocument document{L"p.dxf"};
    CACPath* path = new CACPath(&document);
};

// Takes pairs the whole way to a filled path, with precision 9 and empty tables. The result is
// held by pointer so that the document never moves away from the address its path was given.
std::unique_ptr<PathOf> LwPath(const std::vector<Pair>& pairs)
{
    auto p = std::make_unique<PathOf>();
    const OwnedPairs owned(pairs);
    const CDXFLWPolyline polyline(owned.Entry());
    FillCACPath(polyline, p->path, 9, DXFTables());
    return p;
}

// Puts the keyword in front, where an entry has its code 0. The list is taken by value, so the
// caller's test case stays unchanged.
std::vector<Pair> WithKeyword(const char* keyword, std::vector<Pair> pairs)
{
    pairs.insert(pairs.begin(), {0, keyword});
    return pairs;
}

} // namespace

TEST(DxfPolylines, BulgesArcsAndClosing)
{
    // The 70 must stay at index 2, because the closed variant below changes it by position.
    const std::vector<Pair> open = {{0, "LWPOLYLINE"}, {90, "2"}, {70, "0"},  {10, "0"},
                                    {20, "0"},         {42, "1"}, {10, "10"}, {20, "0"}};
    auto p = LwPath(open);
    ASSERT_EQ(p->path->subPaths.size(), 1u);
    const auto& s = p->path->subPaths[0].segments;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].kind, TACPathSegment::kMove);
    EXPECT_EQ(s[1].kind, TACPathSegment::kArc);
    EXPECT_EQ(s[1].x, 10);
    // The bulge of a vertex bends the segment that leaves it. The angle is four times the arc
    // tangent of the bulge, so a bulge of 1 gives 4 * atan(1) = pi, a half circle.
    EXPECT_DOUBLE_EQ(s[1].arcAngle, kPi);

    std::vector<Pair> closed = open;
    closed[2].second = "1";
    auto c = LwPath(closed);
    const auto& cs = c->path->subPaths[0].segments;
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[2].kind, TACPathSegment::kClose);
    // Closing adds a segment back to the first vertex. It is straight here because the last vertex
    // has no bulge.
    EXPECT_EQ(cs[2].x, 0);
    EXPECT_EQ(cs[2].arcAngle, 0);
    EXPECT_EQ(c->path->arcCount, 1);
    // The move and the closing segment are counted too, so two vertices give three segments.
    EXPECT_EQ(c->path->segmentCount, 3);

    // Appended at the end, the bulge belongs to the last vertex and bends the closing segment. The
    // sign is kept: 4 * atan(-0.5) is about -1.85, and the closing arc raises arcCount to 2.
    closed.push_back({42, "-0.5"});
    auto b = LwPath(closed);
    EXPECT_DOUBLE_EQ(b->path->subPaths[0].segments[2].arcAngle, 4 * std::atan(-0.5));
    EXPECT_EQ(b->path->arcCount, 2);

    // Precision 9 puts the limit for a bulge at 1e-9: 1e-10 counts as straight, while 1e-8 still
    // makes an arc.
    auto tiny = LwPath({{0, "LWPOLYLINE"},
                        {10, "0"},
                        {20, "0"},
                        {42, "1e-10"},
                        {10, "1"},
                        {20, "0"},
                        {42, "1e-8"},
                        {10, "2"},
                        {20, "0"}});
    EXPECT_EQ(tiny->path->subPaths[0].segments[1].kind, TACPathSegment::kLine);
    EXPECT_EQ(tiny->path->subPaths[0].segments[2].kind, TACPathSegment::kArc);

    // Without vertices there is still one subpath, so code that takes subPaths[0] works, but the
    // closed flag adds no segment to it.
    auto none = LwPath({{0, "LWPOLYLINE"}, {70, "1"}});
    ASSERT_EQ(none->path->subPaths.size(), 1u);
    EXPECT_TRUE(none->path->subPaths[0].segments.empty());
}

TEST(DxfPolylines, WidthsThicknessAndVertexGroups)
{
    const OwnedPairs groups(
        {{0, "LWPOLYLINE"}, {10, "0"}, {20, "0"}, {42, "0.5"}, {10, "1"}, {20, "0"}, {10, "2"}, {20, "1"}});
    // A vertex starts at each code 10, so the 42 in between belongs to the first vertex and does
    // not add one.
    EXPECT_EQ(CDXFLWPolyline(groups.Entry()).vertices.size(), 3u);

    const OwnedPairs widths({{0, "LWPOLYLINE"},
                             {43, "0.35"},
                             {10, "0"},
                             {20, "0"},
                             {40, "0.5"},
                             {41, "0"},
                             {10, "1"},
                             {20, "0"},
                             {40, "7"},
                             {41, "9"}});
    const CDXFLWPolyline w(widths.Entry());
    // The widths come from the first vertex. They win over the constant width in 43, even when the
    // value is 0, and the 7 and 9 of the second vertex are ignored.
    EXPECT_EQ(w.startWidth, 0.5);
    EXPECT_EQ(w.endWidth, 0);
    auto t = LwPath({{0, "LWPOLYLINE"}, {43, "0.35"}, {10, "0"}, {20, "0"}});
    EXPECT_DOUBLE_EQ(t->path->thickness, 0.35);
    auto t2 = LwPath({{0, "LWPOLYLINE"}, {43, "0.35"}, {39, "2"}, {10, "0"}, {20, "0"}});
    // Code 39 multiplies the width: 0.35 * 2 = 0.7. Without it the width is used as it is.
    EXPECT_DOUBLE_EQ(t2->path->thickness, 0.7);

    // A leader's 40 and 41 before its first point land in the first group.
    const OwnedPairs leader({{0, "LEADER"}, {40, "3"}, {41, "4"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}});
    // The false turns off mirroring by the extrusion direction, as the last LWPOLYLINE check in
    // the next test shows.
    const CDXFLWPolyline l(leader.Entry(), false);
    EXPECT_EQ(l.startWidth, 3);
    EXPECT_EQ(l.vertices.size(), 2u);
}

TEST(DxfPolylines, PolylineVerticesSplineFramesAndMirror)
{
    const OwnedPairs head({{0, "POLYLINE"}, {70, "1"}, {210, "0"}, {220, "0"}, {230, "-1"}});
    // Flag 16 marks a control point of the spline frame. It is not on the drawn line, so this
    // vertex must be dropped and two remain.
    const OwnedPairs v1({{0, "VERTEX"}, {10, "9"}, {20, "9"}, {70, "16"}});
    const OwnedPairs v2({{0, "VERTEX"}, {10, "1"}, {20, "2"}, {42, "1"}});
    const OwnedPairs v3({{0, "VERTEX"}, {10, "3"}, {20, "4"}});
    const CDXFPolyline polyline({head.Entry(), v1.Entry(), v2.Entry(), v3.Entry()});
    ASSERT_EQ(polyline.vertices.size(), 2u);
    // An extrusion of -1 in z mirrors the drawing: x changes its sign and y stays.
    EXPECT_EQ(polyline.vertices[0].x, -1);
    EXPECT_EQ(polyline.vertices[0].y, 2);
    EXPECT_EQ(polyline.vertices[1].x, -3);

    // A 3D polyline is in world coordinates.
    const OwnedPairs head3d({{0, "POLYLINE"}, {70, "8"}, {230, "-1"}});
    const CDXFPolyline p3d({head3d.Entry(), v2.Entry()});
    EXPECT_EQ(p3d.vertices[0].x, 1);

    CACDocument document(L"p");
    auto* path = new CACPath(&document);
    FillCACPath(polyline, path, 9, DXFTables());
    const auto& s = path->subPaths[0].segments;
    // A move, the arc from the bulge of v2, and the closing segment from flag 1 in the head.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].kind, TACPathSegment::kArc);
    EXPECT_EQ(s[2].kind, TACPathSegment::kClose);

    const OwnedPairs lw({{0, "LWPOLYLINE"}, {230, "-1"}, {10, "5"}, {20, "6"}});
    EXPECT_EQ(CDXFLWPolyline(lw.Entry()).vertices[0].x, -5);
    EXPECT_EQ(CDXFLWPolyline(lw.Entry(), false).vertices[0].x, 5);

    // The threshold is 10 to the power of minus the precision.
    EXPECT_EQ(DXFPrecisionThreshold(2), 0.01);
    EXPECT_DOUBLE_EQ(DXFPrecisionThreshold(9), 1e-9);
}

TEST(DxfTexts, DecoderCodes)
{
    // Each case pairs a source with its plain text. Codes with an argument, such as \A or \H, run
    // to the semicolon, while \P and \L take none, so a later semicolon is text. Without its
    // semicolon only the \H goes and "2.5x" stays. Braces vanish as a group, but a lone closing
    // one is kept. \U+ needs four hexadecimal digits; with fewer, only the backslash and the U are
    // dropped.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"plain text; with semicolon", L"plain text; with semicolon"},
        {L"Line1\\PLine2", L"Line1\nLine2"},
        {L"a\\Pb;c", L"a\nb;c"},
        {L"{abc}", L"abc"},
        {L"{\\c255;Red}", L"Red"},
        {L"\\A1;12.5", L"12.5"},
        {L"a\\\\b\\{c\\}", L"a\\b{c}"},
        {L"\\U+0041\\U+010Dx", L"A\u010Dx"},
        {L"\\H2.5x;big", L"big"},
        {L"\\Lunder\\l \\Oover\\o \\Kstrike\\k", L"under over strike"},
        {L"a}b", L"a}b"},
        {L"x^Jy", L"xy"},
        {L"\\W0.8;{\\T1.1;spaced} text", L"spaced text"},
        {L"no semicolon \\H2.5x", L"no semicolon 2.5x"},
        {L"end\\", L"end"},
        {L"\\U+00", L"+00"},
    };
    // With a null element the codes are still removed, but there is nowhere to store the
    // formatting.
    for (const auto& [source, plain] : cases)
        EXPECT_EQ(DecodeDXFTextFormatting(source, nullptr), plain) << CUtils::WstringToStringUTF8(source);

    CACDocument document(L"t");
    auto* text = new CACText(&document);
    EXPECT_EQ(DecodeDXFTextFormatting(L"\\fArial|b1|i0;Bold{\\LUnder}", text), L"BoldUnder");
    EXPECT_EQ(text->fontName, "Arial");
    EXPECT_TRUE(text->bold);
    EXPECT_FALSE(text->italic);
    // The underline is set inside braces, yet it applies to the whole element, since the element
    // has one flag and not one per piece of text.
    EXPECT_TRUE(text->underline);
    // Any formatting found clears the flag; it stays 1 only for text without codes, as in the last
    // check.
    EXPECT_EQ(text->plainText, 0);

    auto* red = new CACText(&document);
    EXPECT_EQ(DecodeDXFTextFormatting(L"{\\c255;Red}", red), L"Red");
    // The decimal 255 is 0x0000FF, so the number after \c is stored without swapping its bytes.
    // The colour also outlasts the closing brace.
    EXPECT_EQ(red->GetColor(), 0x0000FF);
    auto* plain = new CACText(&document);
    DecodeDXFTextFormatting(L"nothing", plain);
    EXPECT_EQ(plain->plainText, 1);
}

TEST(DxfTexts, TextAlignmentAndSecondPoint)
{
    // Expected alignments count row by row from the top left: 1 to 3 top, 4 to 6 middle, 7 to 9
    // bottom.
    struct Case
    {
        std::vector<Pair> pairs;
        int32_t alignment;
    };
    // Code 72 picks the column and 73 the row. A missing 73 is not the same as 0: 72 of 2 alone
    // gives 6, the middle row, while 72 of 1 with 73 of 0 gives 8, the bottom row. An unknown 73,
    // such as 9, also lands in the bottom row. 72 of 4 gives 4 whatever row is asked for here.
    const std::vector<Case> cases = {
        {{}, 4},
        {{{72, "1"}, {73, "3"}}, 2},
        {{{72, "2"}}, 6},
        {{{72, "5"}}, 1},
        {{{72, "3"}}, 4},
        {{{72, "4"}, {73, "1"}}, 4},
        {{{72, "1"}, {73, "0"}}, 8},
        {{{72, "2"}, {73, "1"}}, 9},
        {{{73, "3"}}, 1},
        {{{73, "1"}}, 7},
        {{{72, "0"}, {73, "3"}}, 1},
        {{{73, "9"}}, 7},
    };
    CACDocument document(L"t");
    for (const Case& k : cases) {
        const OwnedPairs pairs(WithKeyword("TEXT", k.pairs));
        auto* element = new CACText(&document);
        FillCACText(CDXFText(pairs.Entry()), element, 9, DXFTables());
        EXPECT_EQ(element->alignment, k.alignment);
    }
    const OwnedPairs pairs({{0, "TEXT"}, {7, "Mono"}, {10, "1"}, {20, "10"}, {40, "2.5"}, {1, "a"}, {3, "b"}});
    auto* element = new CACText(&document);
    const CDXFText text(pairs.Entry());
    // Codes 1 and 3 are joined in the order they come in the file.
    EXPECT_EQ(text.text, L"ab");
    FillCACText(text, element, 9, DXFTables());
    // The second point lies one text height below the first: 10 - 2.5 = 7.5.
    EXPECT_DOUBLE_EQ(element->secondY, 7.5);
    // The tables are empty, so there is no style to look up and the style's name serves as the
    // font name.
    EXPECT_EQ(element->fontName, "Mono");
    ASSERT_NE(element->drawAttributes, nullptr);
    EXPECT_EQ(element->drawAttributes->textSize, 2.5);
    EXPECT_FALSE(element->multiLine);

    const OwnedPairs mirrored({{0, "TEXT"}, {10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}, {72, "1"}, {230, "-1"}});
    const CDXFText m(mirrored.Entry());
    // Mirroring applies to the insertion point and the alignment point alike, and again changes
    // only x.
    EXPECT_EQ(m.x, -1);
    EXPECT_EQ(m.alignX, -3);
    EXPECT_EQ(m.alignY, 4);
}

TEST(DxfTexts, MTextHeightsChunksAndMultileader)
{
    CACDocument document(L"t");
    // The returned element belongs to the outer document, so it can be checked after the pairs are
    // gone.
    auto fill = [&](const std::vector<Pair>& pairs) {
        const OwnedPairs owned(WithKeyword("MTEXT", pairs));
        auto* element = new CACText(&document);
        FillCACText(CDXFMText(owned.Entry()), element, 9, DXFTables());
        return element;
    };
    auto* a = fill({{10, "1"}, {20, "10"}, {40, "2"}, {41, "30"}, {71, "5"}, {3, "abc"}, {1, "def"}});
    EXPECT_EQ(a->text, L"abcdef");
    // Without a 43 the text height is taken: 10 - 2 = 8. The reference width in 41 gives the other
    // side: 1 + 30 = 31.
    EXPECT_EQ(a->secondY, 8);
    EXPECT_EQ(a->secondX, 31);
    EXPECT_EQ(a->alignment, 5);
    EXPECT_TRUE(a->multiLine);
    EXPECT_EQ(a->fontName, "");
    auto* b = fill({{20, "10"}, {40, "2"}, {43, "5"}});
    // A 43 holds the height of the whole block and wins over the text height: 10 - 5 = 5.
    EXPECT_EQ(b->secondY, 5);
    // Without a 71 the text is attached at its top left.
    EXPECT_EQ(b->alignment, 1);
    // The embedded column object does not move the text.
    auto* c = fill({{10, "1"}, {20, "2"}, {1, "x"}, {101, "Embedded Object"}, {10, "50"}, {11, "1"}, {40, "99"}});
    EXPECT_EQ(c->x, 1);
    // Reading stops at code 101, so the 99 after it is not taken as the height, and the x of 50 is
    // not taken either.
    EXPECT_EQ(c->drawAttributes->textSize, 0);

    // The same code means different things by place: the 304 in the context is the text, while the
    // one after LEADER{ must not replace it. Likewise the position comes from 12 and 22, and the
    // 10 and 20 inside the leader are its points.
    const OwnedPairs leader({{0, "MULTILEADER"},
                             {300, "CONTEXT_DATA{"},
                             {41, "2.5"},
                             {304, "Note\\Pmore"},
                             {12, "5"},
                             {22, "6"},
                             {32, "0"},
                             {173, "1"},
                             {302, "LEADER{"},
                             {304, "ignored"},
                             {10, "1"},
                             {20, "1"},
                             {30, "0"},
                             {10, "2"},
                             {20, "3"},
                             {30, "0"},
                             {10, "9"},
                             {20, "9"},
                             {30, "0"}});
    const CDXFMultileader ml(leader.Entry());
    EXPECT_EQ(ml.x, 5);
    EXPECT_EQ(ml.y, 6);
    // Three points are given but only the first two are kept.
    ASSERT_EQ(ml.points.size(), 2u);
    auto* element = new CACMultiLeader(&document);
    FillCACMultiLeader(ml, element, 9, DXFTables());
    // The text goes through the same decoder as MTEXT, so \P becomes a line break.
    EXPECT_EQ(element->text, L"Note\nmore");
    ASSERT_EQ(element->leaders.size(), 2u);
    EXPECT_EQ(element->leaders[1].y, 3);
    EXPECT_EQ(element->alignment, 1);
    EXPECT_EQ(element->secondY, 5);
}

TEST(DxfDimensions, KindsAndLines)
{
    struct Case
    {
        const char* type;
        const char* rotation;
        double endX, endY;
        int kind;
    };
    // The line starts at (10, 5), and the measured points are (0, 0) and (8, 3). A horizontal
    // dimension goes back by the x distance: 10 - 8 = 2, y stays 5. A vertical one goes back by
    // the y distance: 5 - 3 = 2, x stays 10. Aligned or oblique ones use both, giving (2, 2). The
    // flag 32 in the type is ignored, so 33 counts as 1, and 270 degrees counts as vertical.
    const std::vector<Case> cases = {
        {"0", "0", 2, 5, 1},   {"0", "90", 10, 2, 2},   {"1", "0", 2, 2, 0},
        {"33", "90", 2, 2, 0}, {"32", "270", 10, 2, 2}, {"0", "45", 2, 2, 0},
    };
    CACDocument document(L"d");
    for (const Case& k : cases) {
        const OwnedPairs pairs({{0, "DIMENSION"},
                                {3, "Missing"},
                                {10, "10"},
                                {20, "5"},
                                {30, "0"},
                                {11, "6"},
                                {21, "7"},
                                {31, "0"},
                                {70, k.type},
                                {1, "\\A1;12.5"},
                                {13, "0"},
                                {23, "0"},
                                {33, "0"},
                                {14, "8"},
                                {24, "3"},
                                {34, "0"},
                                {50, k.rotation}});
        // The dimension asks for the style "Missing", so this single style is used as the
        // fallback.
        const OwnedPairs tablePairs({{0, "DIMSTYLE"}, {2, "ISO"}, {40, "2"}, {42, "1"}, {44, "0.5"}, {140, "3"}});
        const DXFTables tables = BuildDXFTables(tablePairs.Entries());
        CACDimension* d = CreateCACDimension(CDXFDimension(pairs.Entry()), tables, &document);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->startX, 10);
        EXPECT_EQ(d->startY, 5);
        EXPECT_EQ(d->endX, k.endX) << k.type << " " << k.rotation;
        EXPECT_EQ(d->endY, k.endY) << k.type << " " << k.rotation;
        EXPECT_EQ(d->dimensionKind, k.kind) << k.type << " " << k.rotation;
        // Dimension text is decoded as well, which removes the alignment code in front.
        EXPECT_EQ(d->text, L"12.5");
        EXPECT_EQ(d->textX, 6);
        // The style values arrive multiplied by its scale of 2: 1 * 2 = 2, 0.5 * 2 = 1 and 3 * 2 =
        // 6.
        EXPECT_EQ(d->definitionValue1, 2);
        EXPECT_EQ(d->definitionValue2, 1);
        EXPECT_EQ(d->definitionValue3, 6);
        EXPECT_EQ(d->points.size(), 2u);
    }
    const OwnedPairs angular({{0, "DIMENSION"},
                              {10, "1"},
                              {20, "2"},
                              {30, "0"},
                              {70, "2"},
                              {13, "3"},
                              {23, "3"},
                              {33, "0"},
                              {14, "4"},
                              {24, "4"},
                              {34, "0"},
                              {15, "5"},
                              {25, "5"},
                              {35, "0"}});
    CACDimension* a = CreateCACDimension(CDXFDimension(angular.Entry()), DXFTables(), &document);
    ASSERT_NE(a, nullptr);
    // An angular dimension needs four points, not two, and the point from code 10 comes first.
    ASSERT_EQ(a->points.size(), 4u);
    EXPECT_EQ(a->points[0].x, 1);
    EXPECT_EQ(a->dimensionKind, 3);

    // Points without z are still points; a linear dimension's 16 of zeros changes nothing.
    const OwnedPairs flat({{0, "DIMENSION"},
                           {10, "10"},
                           {20, "5"},
                           {11, "6"},
                           {21, "7"},
                           {70, "32"},
                           {13, "0"},
                           {23, "0"},
                           {14, "8"},
                           {24, "3"},
                           {16, "0"},
                           {26, "0"},
                           {36, "0"},
                           {50, "0"}});
    CACDimension* f = CreateCACDimension(CDXFDimension(flat.Entry()), DXFTables(), &document);
    ASSERT_NE(f, nullptr);
    // Taking the zeros of code 16 as the start would give 0 here.
    EXPECT_EQ(f->startX, 10);
    EXPECT_EQ(f->endX, 2);
    EXPECT_EQ(f->textY, 7);
    const OwnedPairs arcPoint({{0, "DIMENSION"},
                               {10, "1"},
                               {20, "2"},
                               {30, "0"},
                               {70, "2"},
                               {13, "3"},
                               {23, "3"},
                               {33, "0"},
                               {14, "4"},
                               {24, "4"},
                               {34, "0"},
                               {16, "7"},
                               {26, "8"},
                               {36, "0"}});
    CACDimension* ap = CreateCACDimension(CDXFDimension(arcPoint.Entry()), DXFTables(), &document);
    ASSERT_NE(ap, nullptr);
    // For an angular dimension the point in code 16 does become the start, while the list of
    // points still begins with the one from code 10.
    EXPECT_EQ(ap->startX, 7);
    EXPECT_EQ(ap->points[0].x, 1);

    const OwnedPairs radius(
        {{0, "DIMENSION"}, {10, "1"}, {20, "2"}, {30, "0"}, {70, "4"}, {15, "5"}, {25, "5"}, {35, "0"}});
    // Taken before the call, to show that an unsupported kind returns null without leaving a
    // half-made element in the document.
    const size_t before = document.elements.size();
    EXPECT_EQ(CreateCACDimension(CDXFDimension(radius.Entry()), DXFTables(), &document), nullptr);
    EXPECT_EQ(document.elements.size(), before);
}

TEST(DxfSplines, ControlPointsKnotsDegreeAndWeights)
{
    // The third point has no 20 and the second no 30, to show how missing coordinates are filled
    // in. The knots and weights come before the points, so their order in the file does not matter
    // here.
    const OwnedPairs pairs(
        {{0, "SPLINE"}, {71, "2"}, {72, "6"}, {73, "3"}, {40, "0"},   {40, "0"}, {40, "0"},
         {40, "1"},     {40, "1"}, {40, "1"}, {41, "1"}, {41, "0.5"}, {41, "1"}, {10, "134.78612389"},
         {20, "1"},     {30, "0"}, {10, "2"}, {20, "2"}, {10, "3"},   {30, "5"}});
    const CDXFSpline spline(pairs.Entry());
    ASSERT_EQ(spline.controlPoints.size(), 3u);
    // Compared exactly, so the reader must not round coordinates.
    EXPECT_EQ(spline.controlPoints[0].x, 134.78612389);
    EXPECT_EQ(spline.controlPoints[2].y, 2); // y carries over
    EXPECT_EQ(spline.controlPoints[2].z, 5);
    EXPECT_EQ(spline.degree, 2);
    EXPECT_EQ(spline.knotCount, 6);

    CACDocument document(L"s");
    auto* element = new CACSpline(&document);
    FillCACSpline(spline, element, 9, DXFTables());
    EXPECT_EQ(element->degree, 2);
    EXPECT_EQ(element->weights, (std::vector<double>{1, 0.5, 1}));
    EXPECT_EQ(element->knots.size(), 6u);

    const OwnedPairs one({{0, "SPLINE"}, {10, "1"}, {20, "1"}, {40, "0.5"}});
    auto* single = new CACSpline(&document);
    FillCACSpline(CDXFSpline(one.Entry()), single, 9, DXFTables());
    // One point makes no curve: nothing is copied, the degree stays at its default of 3, and the
    // path made from it is empty.
    EXPECT_TRUE(single->controlPoints.empty());
    EXPECT_EQ(single->degree, 3);
    EXPECT_TRUE(SplineToDXFPath(*single).empty());
}

TEST(DxfSplines, BezierPiecesOfCubics)
{
    const std::vector<Point3DKV> four = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
    const auto one = BSplineToPolyline({0, 0, 0, 0, 1, 1, 1, 1}, four);
    // Ten steps give eleven points, both ends included, so index 5 is the middle of the curve: x =
    // (0 + 3*1 + 3*3 + 4) / 8 = 2 and y = (0 + 3*2 + 3*2 + 0) / 8 = 1.5.
    ASSERT_EQ(one.size(), 11u);
    EXPECT_EQ(one.front().x, 0);
    EXPECT_DOUBLE_EQ(one.back().x, 4);
    EXPECT_NEAR(one[5].x, 2, 1e-12);
    EXPECT_NEAR(one[5].y, 1.5, 1e-12);

    const std::vector<Point3DKV> five = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
    // The inner knot at 0.5 splits the curve into two pieces of eleven points. The joint is in
    // both, so points 10 and 11 coincide.
    const auto two = BSplineToPolyline({0, 0, 0, 0, 0.5, 1, 1, 1, 1}, five);
    ASSERT_EQ(two.size(), 22u); // symmetric: both pieces as long
    EXPECT_NEAR(two[10].x, two[11].x, 1e-12);
    EXPECT_NEAR(two[10].x, 2, 1e-12);

    // The default degree 3 needs at least four points and exactly points + 4 knots. Three points
    // are too few, and four points with six knots do not match.
    EXPECT_TRUE(BSplineToPolyline({0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}).empty());
    EXPECT_TRUE(BSplineToPolyline({0, 0, 0, 1, 1, 1}, four).empty());

    // Five equal knots at the start make a first piece of no length. It is skipped, so only the
    // eleven points of the real piece are left.
    const auto flagged = BSplineToPolyline({0, 0, 0, 0, 0, 1, 1, 1, 1}, five);
    ASSERT_EQ(flagged.size(), 11u);
    EXPECT_NEAR(flagged.back().x, 4, 1e-12);
}

TEST(DxfSplines, OtherDegreesAndRationalCurves)
{
    // Quadratic: the parabola through its Bézier form.
    const auto q = BSplineToPolyline({0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}, 2);
    ASSERT_EQ(q.size(), 11u);
    // From x = 2t and y = 4t(1 - t) follows y = x(2 - x), so each point can be checked without
    // knowing its parameter.
    for (const Point3DKV& p : q)
        EXPECT_NEAR(p.y, 2 * p.x * (2 - p.x) / 2, 1e-12);

    // A rational quarter circle.
    const double w = std::sqrt(0.5);
    const auto arc = BSplineToPolyline({0, 0, 0, 1, 1, 1}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 2, {1, w, 1});
    ASSERT_EQ(arc.size(), 11u);
    for (const Point3DKV& p : arc)
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12);

    // Equal weights are not rational; a cubic then takes the Bézier way with the same result.
    const std::vector<Point3DKV> four = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
    const auto plain = BSplineToPolyline({0, 0, 0, 0, 1, 1, 1, 1}, four);
    const auto weighted = BSplineToPolyline({0, 0, 0, 0, 1, 1, 1, 1}, four, 3, {2, 2, 2, 2});
    ASSERT_EQ(plain.size(), weighted.size());
    // Degree 1: a closed triangle becomes a move, lines and a close.
    CACDocument document(L"s");
    auto* element = new CACSpline(&document);
    element->degree = 1;
    element->controlPoints = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {0, 0, 0}};
    // Degree 1 with four points needs 4 + 1 + 1 = 6 knots.
    element->knots = {0, 0, 1, 2, 3, 3};
    const auto segments = SplineToDXFPath(*element);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().kind, TACPathSegment::kMove);
    EXPECT_EQ(segments.back().kind, TACPathSegment::kClose);
    // With the last point moved away from the first the curve is open, so the path must end in a
    // line, not a close.
    element->controlPoints.back() = {3, 3, 0};
    EXPECT_EQ(SplineToDXFPath(*element).back().kind, TACPathSegment::kLine);

    // Degrees a drawing never has, and nonsense numbers, give nothing or finite work.
    EXPECT_TRUE(BSplineToPolyline({0, 1}, {{0, 0, 0}, {1, 1, 0}}, 0).empty());
    // The counts do fit here, 100 + 99 + 1 = 200, so a check of the knot count alone would let
    // this through.
    EXPECT_TRUE(BSplineToPolyline(std::vector<double>(200, 0), std::vector<Point3DKV>(100), 99).empty());
    const double inf = INFINITY;
    // The values of the points are left open on purpose; what matters is that infinite and
    // undefined coordinates neither hang the sampling nor make it return nothing.
    const auto bad = BSplineToPolyline({0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {inf, 1, 0}, {NAN, 0, 0}, {1, 1, 0}});
    EXPECT_FALSE(bad.empty());
}
