// Hatch boundaries, block placements of inserts and line types, on small
// drawings written here.
#include "DXFBlock.h"
#include "Documents/TACTransformation.h"
#include "DxfTestHelpers.h"
#include "support/LoggedErrors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <set>

using namespace dxftest;

namespace {

// Converting blocks and unknown entities prints to stdout, which would clutter the test log. As
// this uses GoogleTest's single stdout capture, it cannot be called while another capture is open.
Read ReadQuiet(const std::string& text)
{
    testing::internal::CaptureStdout();
    Read r = ReadText(text);
    testing::internal::GetCapturedStdout();
    return r;
}

// Like File, but with a BLOCKS section between TABLES and ENTITIES. An empty string leaves its
// section out altogether, so a test that wants a BLOCKS section without blocks must pass some
// other pair.
std::string Drawing(const std::string& blocks, const std::string& entities, const std::string& tables = "")
{
    std::string out;
    if (!tables.empty())
        out += Section("TABLES", tables);
    if (!blocks.empty())
        out += Section("BLOCKS", blocks);
    out += Section("ENTITIES", entities) + Pairs({{0, "EOF"}});
    return out;
}

// The base point is (0, 0), so an insert's point is also the full shift of the block's contents.
std::string Block(const std::string& name, const std::string& body)
{
    return Pairs({{0, "BLOCK"}, {8, "0"}, {2, name}, {10, "0"}, {20, "0"}}) + body + Pairs({{0, "ENDBLK"}});
}

// A negative colour leaves code 62 out and the layer decides; 0 is written and means by block.
// std::to_string keeps six decimals, so finer coordinates would be rounded in the file.
std::string Line(double x1, double y1, double x2, double y2, int color = -1)
{
    std::vector<Pair> p{{0, "LINE"}, {8, "0"}};
    if (color >= 0)
        p.push_back({62, std::to_string(color)});
    p.insert(p.end(),
             {{10, std::to_string(x1)}, {20, std::to_string(y1)}, {11, std::to_string(x2)}, {21, std::to_string(y2)}});
    return Pairs(p);
}

// The extra pairs come last, after the insertion point.
std::string Insert(const std::string& block, double x, double y, const std::vector<Pair>& more = {})
{
    std::vector<Pair> p{{0, "INSERT"}, {8, "0"}, {2, block}, {10, std::to_string(x)}, {20, std::to_string(y)}};
    p.insert(p.end(), more.begin(), more.end());
    return Pairs(p);
}

// The head is for pairs of the entity itself, such as colour or extrusion, and stands before the
// hatch's own point. The body follows the pattern name and is read as boundary paths, pattern
// lines, seeds or extended data.
std::string Hatch(const std::vector<Pair>& body, const std::vector<Pair>& head = {})
{
    std::vector<Pair> p{{0, "HATCH"}, {8, "0"}};
    p.insert(p.end(), head.begin(), head.end());
    p.insert(p.end(), {{10, "0"}, {20, "0"}, {30, "0"}, {2, "SOLID"}, {70, "1"}});
    p.insert(p.end(), body.begin(), body.end());
    return Pairs(p);
}

// Counts occurrences of the text in the logger's console buffer, so two in one line count as two.
int LogLines(const std::string& text)
{
    const std::string all = CUtils::WstringToStringUTF8(CKVLoggerTestAccess::ConsoleBuffer());
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++n;
    return n;
}

// The reference points into the document held by r, so r must stay alive while it is used. The
// drawing must have given a hatch with a boundary; neither pointer is checked here, while a
// missing path makes at() throw.
const std::vector<TACPathSegment>& Segments(const Read& r, size_t path = 0)
{
    return r.First<CACHatch>()->boundary->subPaths.at(path).segments;
}

// Code 72 names the edge type, 2 for an arc and 1 for a line in LineEdge. Angles are in degrees,
// and 73 says whether the arc runs counterclockwise.
std::vector<Pair> ArcEdge(double cx, double cy, double radius, double start, double end, bool ccw)
{
    return {{72, "2"},
            {10, std::to_string(cx)},
            {20, std::to_string(cy)},
            {40, std::to_string(radius)},
            {50, std::to_string(start)},
            {51, std::to_string(end)},
            {73, ccw ? "1" : "0"}};
}

std::vector<Pair> LineEdge(double x1, double y1, double x2, double y2)
{
    return {{72, "1"},
            {10, std::to_string(x1)},
            {20, std::to_string(y1)},
            {11, std::to_string(x2)},
            {21, std::to_string(y2)}};
}

// Flattens the parts in order, as a hatch body is a single run of pairs in which each 72 starts
// the next edge.
std::vector<Pair> Join(std::vector<std::vector<Pair>> parts)
{
    std::vector<Pair> out;
    for (auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The angle defaults to 0, so a move, line or close checked without one must carry no sweep.
void ExpectPoint(const TACPathSegment& s, int kind, double x, double y, double angle = 0.0)
{
    EXPECT_EQ(s.kind, kind);
    EXPECT_NEAR(s.x, x, 1e-9);
    EXPECT_NEAR(s.y, y, 1e-9);
    EXPECT_NEAR(s.arcAngle, angle, 1e-12);
}

} // namespace

// A bulge is the tangent of a quarter of the arc's angle and belongs to the vertex where the arc
// starts. The 1 on (10, 0) gives 4 * atan(1) = pi, a half circle ending at (10, 10).
TEST(DxfHatch, PolylineBoundaryWithBulge)
{
    const Read r = ReadQuiet(File(Hatch({{91, "1"},
                                         {92, "2"},
                                         {72, "1"},
                                         {73, "1"},
                                         {93, "3"},
                                         {10, "0"},
                                         {20, "0"},
                                         {42, "0"},
                                         {10, "10"},
                                         {20, "0"},
                                         {42, "1"},
                                         {10, "10"},
                                         {20, "10"},
                                         {42, "0"}})));
    ASSERT_EQ(r.result, 0);
    CACHatch* hatch = r.First<CACHatch>();
    ASSERT_NE(hatch, nullptr);
    const auto& s = Segments(r);
    ASSERT_EQ(s.size(), 4u);
    ExpectPoint(s[0], TACPathSegment::kMove, 0, 0);
    ExpectPoint(s[1], TACPathSegment::kLine, 10, 0);
    ExpectPoint(s[2], TACPathSegment::kArc, 10, 10, M_PI);
    ExpectPoint(s[3], TACPathSegment::kClose, 0, 0);
    EXPECT_EQ(hatch->boundary->arcCount, 1);
    // The move and the close count as segments too: move, line, arc, close.
    EXPECT_EQ(hatch->boundary->segmentCount, 4);
    EXPECT_EQ(hatch->boundaryPathCount, 1);
}

TEST(DxfHatch, LineEdgesJoinHeadToTail)
{
    // The third edge is written end first.
    const Read r = ReadQuiet(File(Hatch(Join({{{92, "1"}, {93, "4"}},
                                              LineEdge(0, 0, 10, 0),
                                              LineEdge(10, 0, 10, 10),
                                              LineEdge(0, 10, 10, 10),
                                              LineEdge(0, 10, 0, 0)}))));
    const auto& s = Segments(r);
    // Each edge adds both of its ends, so four edges give eight segments, and the close makes
    // nine. Corners therefore appear twice, as s[3] and s[4] do.
    ASSERT_EQ(s.size(), 9u);
    ExpectPoint(s[0], TACPathSegment::kMove, 0, 0);
    ExpectPoint(s[3], TACPathSegment::kLine, 10, 10);
    ExpectPoint(s[4], TACPathSegment::kLine, 10, 10);
    // The edge from (0, 10) to (10, 10) is turned round because its end, not its start, meets the
    // previous edge at (10, 10).
    ExpectPoint(s[5], TACPathSegment::kLine, 0, 10);
    ExpectPoint(s[6], TACPathSegment::kLine, 0, 10);
    ExpectPoint(s[8], TACPathSegment::kClose, 0, 0);
}

// From 350 to 10 counterclockwise the difference is -340, and a full turn is added: 20 degrees, or
// 0.349 radians. For a clockwise edge the angles themselves count clockwise, so 10 stands for -10:
// the arc starts at (cos 10, -sin 10) and sweeps -340 degrees to (cos 10, sin 10).
TEST(DxfHatch, ArcEdgeSweepsAndPlacement)
{
    struct Case
    {
        double start, end;
        bool ccw;
        double sweep, x0, y0, x1, y1;
    };
    const double c10 = std::cos(10 * M_PI / 180), s10 = std::sin(10 * M_PI / 180);
    const Case cases[] = {
        {350, 10, true, 0.3490658503988659, c10, -s10, c10, s10},
        {10, 350, true, 340 * M_PI / 180, c10, s10, c10, -s10},
        {10, 350, false, -340 * M_PI / 180, c10, -s10, c10, s10},
    };
    for (const Case& c : cases) {
        const Read r = ReadQuiet(File(Hatch(Join({{{92, "1"}, {93, "1"}}, ArcEdge(0, 0, 1, c.start, c.end, c.ccw)}))));
        const auto& s = Segments(r);
        ASSERT_EQ(s.size(), 3u);
        ExpectPoint(s[0], TACPathSegment::kMove, c.x0, c.y0);
        ExpectPoint(s[1], TACPathSegment::kArc, c.x1, c.y1, c.sweep);
    }
}

// In an ellipse edge 11 and 21 hold the end of the major axis and 40 the ratio of the axes, not a
// radius.
TEST(DxfHatch, EllipseEdgeIsSampledAndItsPairsAreNotHatchCodes)
{
    // Half an ellipse (major 4 along x, ratio 0.5), closed by a line.
    const Read r = ReadQuiet(File(Hatch(Join({{{92, "1"},
                                               {93, "2"},
                                               {72, "3"},
                                               {10, "0"},
                                               {20, "0"},
                                               {11, "4"},
                                               {21, "0"},
                                               {40, "0.5"},
                                               {50, "0"},
                                               {51, "180"},
                                               {73, "1"}},
                                              LineEdge(-4, 0, 4, 0)}))));
    CACHatch* hatch = r.First<CACHatch>();
    // Still 0, so none of the ellipse's pairs was taken for the hatch's scale.
    EXPECT_EQ(hatch->patternScale, 0.0);
    const auto& s = Segments(r);
    ASSERT_EQ(s.size(), 19u + 2u + 1u); // 19 samples, the line's two ends, close
    ExpectPoint(s[0], TACPathSegment::kMove, 4, 0);
    ExpectPoint(s[18], TACPathSegment::kLine, -4, 0);
    for (size_t i = 0; i < 19; ++i) {
        // Dividing by the half axes, 4 and 4 * 0.5 = 2, must put each sample on the unit circle.
        // The check on y then shows that the upper half was drawn.
        const double u = s[i].x / 4, v = s[i].y / 2;
        EXPECT_NEAR(u * u + v * v, 1.0, 1e-12);
        EXPECT_GE(s[i].y, -1e-12);
    }
}

// Eight knots fit four control points of degree 3, as 4 + 3 + 1 = 8. With four equal knots at each
// end the curve starts at the first control point and ends at the last. The next 72 has to end the
// spline edge, since no count of fit points comes before it.
TEST(DxfHatch, SplineEdgeWithoutFitDataEndsAtTheNextEdge)
{
    // As R2000 writers give it: no 97 after the control points.
    const Read r = ReadQuiet(
        File(Hatch(Join({{{92, "1"}, {93, "2"}, {72, "4"}, {94, "3"}, {73, "0"}, {74, "0"}, {95, "8"}, {96, "4"},
                          {40, "0"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}, {40, "1"},
                          {10, "0"}, {20, "0"}, {10, "1"}, {20, "2"}, {10, "3"}, {20, "2"}, {10, "4"}, {20, "0"}},
                         LineEdge(4, 0, 0, 0),
                         {{97, "0"}}}))));
    const auto& s = Segments(r);
    // At least a move, the spline's end, the line's two ends and the close. The number of samples
    // is not fixed, so the checks below count from the back.
    ASSERT_GE(s.size(), 5u);
    ExpectPoint(s.front(), TACPathSegment::kMove, 0, 0);
    ExpectPoint(s[s.size() - 3], TACPathSegment::kLine, 4, 0);
    ExpectPoint(s[s.size() - 2], TACPathSegment::kLine, 0, 0);
    EXPECT_EQ(s.back().kind, TACPathSegment::kClose);
    // The spline's inner samples rise above its chord; its last one is (4, 0).
    ExpectPoint(s[s.size() - 4], TACPathSegment::kLine, 4, 0);
    // Leaves out the first sample and the last four segments, which lie on the chord or close the
    // path. Adding to i avoids an unsigned underflow that size() - 4 could bring.
    for (size_t i = 1; i + 4 < s.size(); ++i)
        EXPECT_GT(s[i].y, 0.0);
}

// Negating x turns the slot over, so points such as (10, 10) become (-10, 10) and a
// counterclockwise half circle of pi becomes -pi. Mirroring the points without the sweep would
// bend the arcs to the wrong side of their lines.
TEST(DxfHatch, MirroredArcEdgesMeetTheirLines)
{
    // A slot: two lines and two half circles, seen from below.
    const Read r = ReadQuiet(File(Hatch(Join({{{92, "1"}, {93, "4"}},
                                              LineEdge(0, 0, 10, 0),
                                              ArcEdge(10, 5, 5, 270, 90, true),
                                              LineEdge(10, 10, 0, 10),
                                              ArcEdge(0, 5, 5, 90, 270, true)}),
                                        {{210, "0"}, {220, "0"}, {230, "-1"}})));
    const auto& s = Segments(r);
    ASSERT_EQ(s.size(), 9u);
    ExpectPoint(s[0], TACPathSegment::kMove, 0, 0);
    ExpectPoint(s[1], TACPathSegment::kLine, -10, 0);
    ExpectPoint(s[2], TACPathSegment::kLine, -10, 0);
    ExpectPoint(s[3], TACPathSegment::kArc, -10, 10, -M_PI);
    ExpectPoint(s[5], TACPathSegment::kLine, 0, 10);
    ExpectPoint(s[7], TACPathSegment::kArc, 0, 0, -M_PI);
}

// Each 53 opens a pattern line, 79 counts its dashes and 49 gives them. With a count of 0 the
// first line is solid. The fill comes from index 256, by layer, so it is the red of layer "0".
TEST(DxfHatch, SeedsPatternLinesAndFill)
{
    const std::string tables = LayerTable(Layer("0", 1));
    const Read r =
        ReadQuiet(File(Hatch({{10, "5"}, {20, "5"},    {92, "2"},  {72, "0"}, {93, "0"}, {78, "2"}, {53, "45"},
                              {43, "0"}, {44, "0"},    {45, "-1"}, {46, "1"}, {79, "0"}, {53, "0"}, {79, "2"},
                              {49, "1"}, {49, "-0.5"}, {98, "2"},  {10, "1"}, {20, "2"}, {10, "3"}, {20, "4"}},
                             {{62, "256"}}),
                       tables));
    CACHatch* hatch = r.First<CACHatch>();
    ASSERT_NE(hatch, nullptr);
    // The point (5, 5) ahead of the boundary is not a seed; only the two after code 98 are.
    ASSERT_EQ(hatch->seedPoints.size(), 2u);
    EXPECT_EQ(hatch->seedPoints[1].x, 3.0);
    ASSERT_EQ(hatch->patternLines.size(), 2u);
    EXPECT_TRUE(hatch->patternLines[0].dashes.empty());
    EXPECT_EQ(hatch->patternLines[0].offsetX, -1.0);
    EXPECT_EQ(hatch->patternLines[1].dashes, (std::vector<double>{1.0, -0.5}));
    EXPECT_EQ(hatch->red, 255);
    EXPECT_EQ(hatch->green, 0);
    EXPECT_EQ(hatch->blue, 0);
}

// Several bodies claim up to 1000000000 edges, knots, dashes or seeds and then supply one or two.
// The count in the file cannot be relied on, so reading has to end with the pairs that are there.
// The outcome in each case is still result 0 and a hatch element, not an error.
TEST(DxfHatch, BadInputReadsWithoutFault)
{
    const std::vector<std::vector<Pair>> bodies = {
        {{92, "1"}, {93, "5"}},                                  // a path without edges
        {{92, "1"}, {93, "1"}, {72, "1"}, {10, "1"}, {20, "2"}}, // an edge out of pairs
        {{92, "1"}, {72, "2"}, {10, "1"}},
        {{92, "1"}, {72, "3"}, {10, "1"}, {11, "nan"}, {40, "0"}, {73, "1"}},
        {{92, "1"}, {72, "4"}, {94, "1000000"}, {95, "1000000000"}, {96, "1000000000"}, {40, "0"}},
        {{53, "0"}, {79, "1000000000"}, {49, "1"}}, // claimed dashes
        {{98, "1000000000"}, {10, "1"}, {20, "1"}}, // claimed seeds
        {{1001, "ACAD"},
         {1000, "HATCH"},
         {1002, "{"},
         {1070, "1"},
         {1000, "ANSI31"},
         {1071, "1000000000"},
         {1070, "0"},
         {1071, "1000000000"},
         {1040, "1"}}, // extended data ending early
        {{1001, "ACAD"}},
        {{92, "7"}, {72, "1"}, {73, "1"}, {93, "1000000000"}, {10, "1"}, {20, "1"}, {42, "1e308"}},
    };
    for (const auto& body : bodies) {
        const Read r = ReadQuiet(File(Hatch(body)));
        EXPECT_EQ(r.result, 0);
        EXPECT_NE(r.First<CACHatch>(), nullptr);
    }
}

// The path from the extended data comes second, after the one given by code 92. Its four 1040
// values pair up as the points (5, 6) and (7, 8).
TEST(DxfHatch, ExtendedDataBoundariesFollowTheOthers)
{
    const Read r = ReadQuiet(File(Hatch(Join(
        {{{91, "1"}, {92, "1"}, {93, "1"}},
         LineEdge(0, 0, 1, 0),
         {{1001, "ACAD"}, {1000, "HATCH"}, {1002, "{"}, {1070, "1"}, {1070, "2"}, {1070, "3"}, {1070, "4"}, {1070, "5"},
          {1070, "6"},    {1000, "NET"},   {1070, "7"}, {1070, "8"}, {1071, "1"}, {1070, "9"}, {1070, "9"}, {1070, "9"},
          {1071, "2"},    {1040, "5"},     {1040, "6"}, {1040, "7"}, {1040, "8"}, {1002, "}"}}}))));
    CACHatch* hatch = r.First<CACHatch>();
    ASSERT_EQ(hatch->boundary->subPaths.size(), 2u);
    // The name in the extended data replaces the SOLID that Hatch writes under code 2.
    EXPECT_EQ(hatch->patternName, L"NET");
    const auto& s = Segments(r, 1);
    ASSERT_EQ(s.size(), 3u);
    ExpectPoint(s[0], TACPathSegment::kMove, 5, 6);
    ExpectPoint(s[1], TACPathSegment::kLine, 7, 8);
}

// The last argument of Layer is plot flag 0, and it is set on layer "0", the one Hatch writes.
TEST(DxfHatch, HatchOnUnplottedLayerYieldsNothing)
{
    const Read r = ReadQuiet(File(Hatch({{92, "1"}}), LayerTable(Layer("0", 1, 0))));
    EXPECT_EQ(r.First<CACHatch>(), nullptr);
}

// Each insert gets a CACBlock of its own under its own name, though both come from the single
// definition B.
TEST(DxfBlocks, TwoInsertsShareTheBlocksElements)
{
    const Read r = ReadQuiet(Drawing(Block("B", Line(0, 0, 1, 0) + Line(0, 0, 0, 1)),
                                     Line(5, 5, 6, 6) + Insert("B", 0, 0) + Insert("B", 3, 3)));
    const auto uses = r.All<CACUse>();
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_NE(dynamic_cast<CACLine*>(r.document->topElements.front()), nullptr);
    EXPECT_EQ(r.document->blocks.size(), 2u);
    std::set<std::string> names;
    for (CACUse* use : uses) {
        names.insert(use->blockName);
        // Six characters of "block_" and eight letters or digits. The name is generated, so tests
        // find a block through a use's blockName and not through B.
        ASSERT_EQ(use->blockName.size(), 14u);
        EXPECT_EQ(use->blockName.rfind("block_", 0), 0u);
        // The cast is needed because isalnum is undefined for a negative char.
        for (char c : use->blockName.substr(6))
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(names.size(), 2u);
    const CACBlock* a = r.document->blocks.at(uses[0]->blockName);
    const CACBlock* b = r.document->blocks.at(uses[1]->blockName);
    ASSERT_EQ(a->blockElements.size(), 2u);
    // This compares pointers: both blocks hold the very same elements, not equal copies. For that
    // reason a block must not own them, or the elements would be deleted twice.
    EXPECT_EQ(a->blockElements, b->blockElements);
    EXPECT_FALSE(a->ownsElements);
}

// Scaling comes first, then rotation, then the shift. In the first case (1, 0) scales to (2, 0),
// turns by 90 degrees to (0, 2) and moves by (10, 5) to (10, 7). The mirror comes after the shift:
// (1, 1) moves to (11, 6) and x becomes -11.
TEST(DxfBlocks, PlacementTranslatesRotatesAndScales)
{
    struct Case
    {
        std::vector<Pair> more;
        double px, py, x, y;
    };
    const Case cases[] = {
        {{{50, "90"}, {41, "2"}, {42, "3"}}, 1, 0, 10, 7},
        {{{50, "90"}, {41, "2"}, {42, "3"}}, 0, 1, 7, 5},
        {{}, 1, 1, 11, 6},
        {{{50, "0"}}, 1, 1, 11, 6},
        // Seen from below the block turns over: x runs the other way.
        {{{210, "0"}, {220, "0"}, {230, "-1"}}, 1, 1, -11, 6},
    };
    for (const Case& c : cases) {
        const Read r = ReadQuiet(Drawing(Block("B", Line(0, 0, 1, 0)), Insert("B", 10, 5, c.more)));
        CACUse* use = r.First<CACUse>();
        ASSERT_NE(use, nullptr);
        double x = c.px, y = c.py;
        use->GetTranformation()->Apply(x, y);
        EXPECT_NEAR(x, c.x, 1e-12);
        EXPECT_NEAR(y, c.y, 1e-12);
    }
}

// An insert inside a block becomes a top-level use with the combined transformation, 100 + 5 = 105
// and 0 + 1 = 1. It stands before the use of the block that contains it.
TEST(DxfBlocks, NestedPlacementsComeFirst)
{
    const Read r = ReadQuiet(
        Drawing(Block("A", Insert("B", 5, 1) + Line(0, 0, 1, 1)) + Block("B", Line(0, 0, 2, 0)), Insert("A", 100, 0)));
    const auto uses = r.All<CACUse>();
    ASSERT_EQ(uses.size(), 2u);
    double x = 0, y = 0;
    uses[0]->GetTranformation()->Apply(x, y);
    EXPECT_DOUBLE_EQ(x, 105.0);
    EXPECT_DOUBLE_EQ(y, 1.0);
    EXPECT_EQ(r.document->blocks.at(uses[0]->blockName)->blockElements.size(), 1u);
    // The line keeps the coordinates it has in B; the placement lives in the use's transformation
    // alone.
    EXPECT_EQ(dynamic_cast<CACLine*>(r.document->blocks.at(uses[0]->blockName)->blockElements[0])->endX, 2.0);
}

TEST(DxfBlocks, FirstPlacementDecidesColours)
{
    const std::string tables = LayerTable(Layer("0", 5) + Layer("L", 300));
    {
        const Read r = ReadQuiet(Drawing(Block("B", Line(0, 0, 1, 0, 0) + Line(0, 0, 0, 1, 2)),
                                         Insert("B", 0, 0, {{62, "1"}}) + Insert("B", 1, 1, {{62, "3"}}), tables));
        // Generated names make the first map entry either placement, which does not matter as both
        // share the elements.
        const CACBlock* block = r.document->blocks.begin()->second;
        // The element has colour 0, by block, and takes red from the first insert. The elements
        // are shared, so the second insert, with index 3, cannot colour them again. The other line
        // has index 2 of its own and stays yellow.
        EXPECT_EQ(block->blockElements[0]->GetColor(), 0xFF0000);
        EXPECT_EQ(block->blockElements[1]->GetColor(), 0xFFFF00);
    }
    {
        const Read r =
            ReadQuiet(Drawing(Block("B", Line(0, 0, 1, 0, 0)), Insert("B", 0, 0, {{420, "1193046"}}), tables));
        // The insert's true colour is passed on as it is: 1193046 is 0x123456.
        EXPECT_EQ(r.document->blocks.begin()->second->blockElements[0]->GetColor(), 1193046);
    }
    {
        // A layer colour outside the palette leaves the element uncoloured.
        const Read r =
            ReadQuiet(Drawing(Block("B", Line(0, 0, 1, 0, 0)), Pairs({{0, "INSERT"}, {8, "L"}, {2, "B"}}), tables));
        EXPECT_FALSE(r.document->blocks.begin()->second->blockElements[0]->IsColorSet());
    }
}

TEST(DxfBlocks, MissingBlocksSelfInsertsAndUnendedBlocks)
{
    {
        const Read r = ReadQuiet(Drawing(Block("B", Line(0, 0, 1, 0)), Insert("Nowhere", 0, 0)));
        // An unknown name falls back to the first block in the list, so the insert still places
        // something.
        EXPECT_EQ(r.All<CACUse>().size(), 1u);
    }
    {
        // The 999 pair makes the BLOCKS section non-empty, so it is written but holds no block.
        // There is nothing to fall back to, and the insert vanishes.
        const Read r = ReadQuiet(Drawing(Pairs({{999, "nothing"}}), Insert("B", 0, 0)));
        EXPECT_TRUE(r.All<CACUse>().empty());
    }
    {
        const Read r = ReadQuiet(Drawing(Block("S", Line(0, 0, 1, 0) + Insert("S", 1, 1)), Insert("S", 0, 0)));
        // The outer insert of S counts; the one inside S is skipped, which ends the recursion.
        EXPECT_EQ(r.All<CACUse>().size(), 1u);
    }
    {
        // Without ENDBLK a block ends before the section's last entry.
        const Read r = ReadQuiet(
            Drawing(Pairs({{0, "BLOCK"}, {2, "U"}}) + Line(0, 0, 1, 0) + Line(0, 0, 2, 0), Insert("U", 0, 0)));
        const auto uses = r.All<CACUse>();
        ASSERT_EQ(uses.size(), 1u);
        EXPECT_EQ(r.document->blocks.at(uses[0]->blockName)->blockElements.size(), 1u);
    }
}

// Both limits keep a small file from growing into a huge document. Placements up to the limit are
// kept, and the message is logged once, not for each placement left out.
TEST(DxfBlocks, FanOutAndDepthAreCapped)
{
    {
        // 100 x 100 x 100 placements of D would be a million.
        std::string a, b, c;
        for (int i = 0; i < 100; ++i) {
            a += Insert("B", i, 0);
            b += Insert("C", 0, i);
            c += Insert("D", i, i);
        }
        kvtest::LoggedErrors log;
        const Read r = ReadQuiet(
            Drawing(Block("A", a) + Block("B", b) + Block("C", c) + Block("D", Line(0, 0, 1, 0)), Insert("A", 0, 0)));
        EXPECT_EQ(r.All<CACUse>().size(), kDXFMaxPlacements);
        EXPECT_EQ(LogLines("100000 placements"), 1);
    }
    {
        std::string blocks;
        // Each block places the next one, so the chain of 80 goes past the depth limit of 64. N79
        // names a block N80 that does not exist, but the limit is reached before that matters.
        for (int i = 0; i < 80; ++i)
            blocks += Block("N" + std::to_string(i), Line(0, 0, 1, 0) + Insert("N" + std::to_string(i + 1), 1, 0));
        kvtest::LoggedErrors log;
        const Read r = ReadQuiet(Drawing(blocks, Insert("N0", 0, 0)));
        EXPECT_EQ(r.All<CACUse>().size(), kDXFMaxInsertDepth);
        EXPECT_EQ(LogLines("nested deeper than 64"), 1);
    }
}

// A name given by the entity comes first, and without one the layer's code 6 is used, as for the
// line on "P". The table then supplies the dashes and the scale.
TEST(DxfLineTypes, ResolvedAgainstTheTable)
{
    const std::string lineTypes = Pairs({{0, "TABLE"},
                                         {2, "LTYPE"},
                                         {0, "LTYPE"},
                                         {2, "CONTINUOUS"},
                                         {3, "Solid"},
                                         {73, "0"},
                                         {40, "0"},
                                         {0, "LTYPE"},
                                         {2, "DASHED"},
                                         {3, "Dashed __ __"},
                                         {73, "2"},
                                         {40, "0.75"},
                                         {49, "0.5"},
                                         {49, "-0.25"},
                                         {0, "LTYPE"},
                                         {2, "PLAIN"},
                                         {46, "2"},
                                         {0, "ENDTAB"}});
    const std::string layers = LayerTable(Layer("0", 7) + Pairs({{0, "LAYER"}, {2, "P"}, {6, "PLAIN"}}));
    // The line has no coordinates, as only its layer and line type matter here.
    auto lineOn = [](const std::string& layer, const std::string& type) {
        std::vector<Pair> p{{0, "LINE"}, {8, layer}};
        if (!type.empty())
            p.push_back({6, type});
        return Pairs(p);
    };
    const Read r = ReadQuiet(Drawing(
        Block("B", lineOn("0", "DASHED")),
        lineOn("0", "DASHED") + lineOn("0", "MISSING") + lineOn("P", "") + Insert("B", 0, 0), layers + lineTypes));
    const auto lines = r.All<CACLine>();
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_NE(lines[0]->lineTypeShape, nullptr);
    EXPECT_EQ(lines[0]->lineTypeName, L"DASHED");
    // The length covers dash and gap: 0.5 + 0.25 = 0.75, the gap being stored as a negative
    // number.
    EXPECT_EQ(lines[0]->lineTypeShape->patternLength, 0.75);
    EXPECT_EQ(lines[0]->lineTypeShape->description, L"Dashed __ __");
    EXPECT_EQ(lines[0]->lineTypeShape->dashLengths, (std::vector<double>{0.5, -0.25}));
    EXPECT_EQ(lines[0]->lineTypeScale, 1.0);
    // A name missing from the table is replaced by CONTINUOUS, here also the table's first type.
    // It has no dashes, and neither has PLAIN, so both leave the shape null.
    EXPECT_EQ(lines[1]->lineTypeName, L"CONTINUOUS");
    EXPECT_EQ(lines[1]->lineTypeShape, nullptr);
    EXPECT_EQ(lines[2]->lineTypeName, L"PLAIN");
    EXPECT_EQ(lines[2]->lineTypeShape, nullptr);
    // The scale comes from code 46 of the PLAIN entry; DASHED has none and stays at 1.
    EXPECT_EQ(lines[2]->lineTypeScale, 2.0);
    // Block contents are not on topElements and keep their names without patterns.
    const CACUse* use = r.First<CACUse>();
    EXPECT_TRUE(use->lineTypeName.empty());
    const CACDocumentElement* inner = r.document->blocks.at(use->blockName)->blockElements.at(0);
    EXPECT_EQ(inner->lineTypeShape, nullptr);

    // Without a line type table nothing can be looked up, so the name stays as written instead of
    // turning into CONTINUOUS.
    const Read none = ReadQuiet(File(lineOn("0", "DASHED")));
    EXPECT_EQ(none.First<CACLine>()->lineTypeName, L"DASHED");
    EXPECT_EQ(none.First<CACLine>()->lineTypeShape, nullptr);
}
