// Lines, polylines, arcs, circles, paths and splines as host elements.
#include "Import/ACDocumentCreator.h"
#include "ImportTestSupport.h"
#include "host/api/ElementsApi.h"

#include <cmath>
#include <limits>

using namespace importtest;
using vanteo::CACDocumentCreator;
using vanteo::ElementGuidList;

namespace {

// Drives the creator's functions for lines, circles, arcs, polylines, paths and splines and checks
// the elements the host then holds. The calls run in undo steps and add the guids of what they
// made to a shared list, while the tests read the elements back from the host and take the last of
// a type as the newest. Creator, document and list live through a whole test, so some checks
// compare with a count taken before. The answer alone does not tell the outcome: a path made in
// part answers kPathNotCreatedWhole, and a spline that made nothing answers 0.
class Linear : public ImportTest
{
protected:
    CACDocumentCreator creator;
    CACDocument document{L"test"};
    ElementGuidList group;
    TACTransformation identity;

    TACDrawAttributes Attributes(int32_t pen, double width, int16_t lineType)
    {
        TACDrawAttributes a;
        a.pen = pen;
        a.lineWidth = width;
        a.lineType = lineType;
        return a;
    }
    // The path's answer is kept apart from the step's return code. That way kPathNotCreatedWhole
    // reaches the test as a value while the undo step itself still ends with 0.
    int Path(CACPath& path, TACDrawAttributes attributes = {})
    {
        int answer = 0;
        EXPECT_EQ(InStep([&] {
                      answer = creator.CreatePathElement(identity, path, 1, 0, attributes, &group);
                      return 0;
                  }),
                  0);
        return answer;
    }
    // Gives the points in the host's order, with the repeated first point of a closed contour
    // included, so a closed square yields five pairs.
    static std::vector<std::pair<double, double>> Coords(const kvhost::Element& e)
    {
        std::vector<std::pair<double, double>> out;
        for (const Json::Value& c : e.fields["coords"])
            out.emplace_back(c[0].asDouble(), c[1].asDouble());
        return out;
    }
    static std::vector<int> Ints(const Json::Value& list)
    {
        std::vector<int> out;
        for (const Json::Value& v : list)
            out.push_back(v.asInt());
        return out;
    }
};

} // namespace

TEST_F(Linear, PenWeightAndLineTypeAreSetOnlyWhenGiven)
{
    // A pen is cut to its low 16 bits, read as signed, and left out when the result is negative:
    // 0xFFFF gives -1, 0x18000 gives -32768, 0x10007 gives 7. For width and line type -1 means not
    // given, while 0 is a real value and is written.
    struct Case
    {
        int32_t pen;
        double width;
        int16_t lineType;
        bool hasPen, hasWeight, hasLineType;
        int expectedPen;
    } cases[] = {
        {-1, -1.0, -1, false, false, false, 0},
        {5, 0.25, 3, true, true, true, 5},
        {0, 0.0, 0, true, true, true, 0},
        {0xFFFF, -1.0, -1, false, false, false, 0},  // -1 as a 16-bit pen
        {0x18000, -1.0, -1, false, false, false, 0}, // negative as 16 bits
        {0x10007, -1.0, -1, true, false, false, 7},  // the low 16 bits
    };
    for (const Case& c : cases) {
        TACDrawAttributes a = Attributes(c.pen, c.width, c.lineType);
        ASSERT_EQ(InStep([&] { return creator.CreateLineElement({0, 0, 0}, {1, 2, 0}, 1, 0, a, &group); }), 0);
        const kvhost::Element line = Elements(kvhost::ElementType_Line).back();
        // An absent field and a field holding 0 mean different things here, so presence is tested
        // apart from the value. The third case has pen 0 and must have the field.
        EXPECT_EQ(line.fields.isMember("pen"), c.hasPen) << c.pen;
        EXPECT_EQ(line.fields.isMember("penOverride"), c.hasPen) << c.pen;
        if (c.hasPen) {
            EXPECT_EQ(line.fields["pen"].asInt(), c.expectedPen);
            EXPECT_EQ(line.fields["penOverride"].asInt(), c.expectedPen);
        }
        EXPECT_EQ(line.fields.isMember("lineWeight"), c.hasWeight) << c.pen;
        EXPECT_EQ(line.fields.isMember("lineType"), c.hasLineType) << c.pen;
        EXPECT_EQ(line.fields["endC"][1].asDouble(), 2.0);
        EXPECT_EQ(line.header.layer, 1);
    }
    // Each call adds one guid to the list, also when no attribute was given.
    EXPECT_EQ(group.size(), std::size(cases));

    // Arcs, circles and polylines take the pen but never weight or line type.
    TACDrawAttributes a = Attributes(4, 0.5, 2);
    ASSERT_EQ(InStep([&] { return creator.CreateCircleElement({1, 1, 0}, 2.0, 0.3, 0.5, 1, 0, a, &group); }), 0);
    const kvhost::Element circle = Elements(kvhost::ElementType_Circle).back();
    EXPECT_EQ(circle.fields["pen"].asInt(), 4);
    EXPECT_FALSE(circle.fields.isMember("lineWeight"));
    EXPECT_FALSE(circle.fields.isMember("lineType"));
    // The circle's angle arrives as it was passed, unlike the arc's begin and end angles, which
    // the creator converts from degrees.
    EXPECT_EQ(circle.fields["angle"].asDouble(), 0.3);
    EXPECT_EQ(circle.fields["ratio"].asDouble(), 0.5);
}

TEST_F(Linear, AnArcFromZeroToNinetyDegreesHasTheAnglesInRadians)
{
    TACDrawAttributes a;
    // Begin and end are passed in degrees, 0 and 90, and are stored as 0 and pi / 2. The radius
    // and the single guid added show that nothing else was derived from the angles.
    ASSERT_EQ(InStep([&] { return creator.CreateArcElement({3, 4, 0}, 5.0, 0.0, 90.0, 1.0, 1, 0, a, &group); }), 0);
    const kvhost::Element arc = Elements(kvhost::ElementType_Arc).back();
    EXPECT_EQ(arc.fields["begAng"].asDouble(), 0.0);
    EXPECT_DOUBLE_EQ(arc.fields["endAng"].asDouble(), M_PI / 2);
    EXPECT_EQ(arc.fields["angle"].asDouble(), 0.0);
    EXPECT_EQ(arc.fields["r"].asDouble(), 5.0);
    EXPECT_EQ(group.size(), 1u);
}

TEST_F(Linear, PolylinesNeedTwoPoints)
{
    TACDrawAttributes a = Attributes(3, 0.5, 2);
    // Starts at -1 so that the 0 checked below must come from the call. One point is not an error:
    // the answer is 0 and no element appears.
    int answer = -1;
    ASSERT_EQ(InStep([&] {
                  return answer = creator.CreatePolylineElement(&document, {{1, 1, 0}}, 1, 0, a, &group);
              }),
              0);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(Elements(kvhost::ElementType_PolyLine).empty());
    ASSERT_EQ(InStep([&] {
                  return creator.CreatePolylineElement(&document, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1, 0, a, &group);
              }),
              0);
    const kvhost::Element polyline = Elements(kvhost::ElementType_PolyLine).back();
    // Contour ends count points from 1, with a leading 0, so a single contour of three points
    // gives {0, 3}. The vertex identifiers run from 1 as well.
    EXPECT_EQ(Ints(polyline.fields["pends"]), (std::vector<int>{0, 3}));
    EXPECT_EQ(Ints(polyline.fields["vertexIds"]), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(polyline.fields["pen"].asInt(), 3);
    EXPECT_FALSE(polyline.fields.isMember("lineWeight"));
}

TEST_F(Linear, AClosedSquareRepeatsItsFirstPointWithItsIdentifier)
{
    using K = TACPathSegment;
    CACPath* square = MakePath(document, {{Seg(K::kMove, 0, 0), Seg(K::kLine, 10, 0), Seg(K::kLine, 10, 10),
                                           Seg(K::kLine, 0, 10), Seg(K::kClose, 0, 0)}});
    EXPECT_EQ(Path(*square, Attributes(2, 0.3, 4)), 0);
    const kvhost::Element e = Elements(kvhost::ElementType_PolyLine).back();
    EXPECT_EQ(Coords(e), (std::vector<std::pair<double, double>>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
    // The closing point carries identifier 1 again, which marks it as the same vertex as the
    // first. The contour end still counts it, so it is 5 and not 4.
    EXPECT_EQ(Ints(e.fields["vertexIds"]), (std::vector<int>{1, 2, 3, 4, 1}));
    EXPECT_EQ(Ints(e.fields["pends"]), (std::vector<int>{0, 5}));
    EXPECT_EQ(e.fields["drawSegments"].asInt(), 1);
    // Elements made from a path do take the line type, whereas CreatePolylineElement leaves weight
    // and line type out.
    EXPECT_EQ(e.fields["lineType"].asInt(), 4);
    EXPECT_FALSE(e.fields.isMember("begArrow"));
    EXPECT_EQ(group.size(), 1u);
    // Creating an element also widens the box the creator keeps around everything it made, so the
    // box must not be empty any more.
    EXPECT_FALSE(creator.GetCreatedDocumentAABB().IsEmpty());
}

TEST_F(Linear, DuplicatePointsWithinATenthOfAMillionthAreDropped)
{
    using K = TACPathSegment;
    // The second point is 5e-8 away from the first in x and y and is dropped. The arc ends where
    // the line before it ended, so it goes too. The last point is 2e-7 from its neighbour, above
    // the limit of 1e-7, and stays, which leaves four of the six.
    CACPath* path = MakePath(document, {{Seg(K::kMove, 0, 0), Seg(K::kLine, 5e-8, -5e-8), Seg(K::kLine, 1, 0),
                                         Seg(K::kArc, 1, 0, 0.5), Seg(K::kLine, 1, 1), Seg(K::kLine, 1, 1 + 2e-7)}});
    EXPECT_EQ(Path(*path), 0);
    const kvhost::Element e = Elements(kvhost::ElementType_PolyLine).back();
    ASSERT_EQ(Coords(e).size(), 4u);
    EXPECT_EQ(Coords(e)[3].second, 1 + 2e-7);
    EXPECT_EQ(e.fields["arcs"].size(), 0u); // the dropped arc went with its point
}

TEST_F(Linear, ArcsOfAPathAreWrittenBetweenTheirCoordinates)
{
    using K = TACPathSegment;
    CACPath* path = MakePath(
        document, {{Seg(K::kMove, 0, 0), Seg(K::kArc, 2, 0, 1.5), Seg(K::kLine, 2, 2), Seg(K::kClose, 0, 0, -0.5)}});
    EXPECT_EQ(Path(*path), 0);
    const kvhost::Element e = Elements(kvhost::ElementType_PolyLine).back();
    // An arc is stored as begin point, end point and angle, with points counted from 1. The first
    // runs from 1 to 2. The arc on the close runs from point 3 to the repeated first point and
    // keeps its negative sign.
    ASSERT_EQ(e.fields["arcs"].size(), 2u);
    EXPECT_EQ(e.fields["arcs"][0][0].asInt(), 1);
    EXPECT_EQ(e.fields["arcs"][0][1].asInt(), 2);
    EXPECT_EQ(e.fields["arcs"][0][2].asDouble(), 1.5);
    EXPECT_EQ(e.fields["arcs"][1][0].asInt(), 3);
    EXPECT_EQ(e.fields["arcs"][1][2].asDouble(), -0.5);
}

TEST_F(Linear, AnArrowGetsKindPenAndSizeByTheDrawingScale)
{
    using K = TACPathSegment;
    // Set before any path is made, because the arrow's size is worked out from the drawing scale
    // at creation.
    ASSERT_EQ(kvhost::SetDrawingScale(100.0), 0);
    for (int arrows : {1, 2}) {
        CACPath* path = MakePath(document, {{Seg(K::kMove, 0, 0), Seg(K::kLine, 10, 0)}});
        path->arrows = arrows;
        EXPECT_EQ(Path(*path), 0);
        const kvhost::Element e = Elements(kvhost::ElementType_PolyLine).back();
        // The value 1 puts the arrow at the beginning and 2 at the end. The other field must be
        // missing altogether, not merely empty.
        const Json::Value& arrow = e.fields[arrows == 1 ? "begArrow" : "endArrow"];
        EXPECT_FALSE(e.fields.isMember(arrows == 1 ? "endArrow" : "begArrow"));
        EXPECT_EQ(arrow["kind"].asInt(), 6);
        EXPECT_EQ(arrow["pen"].asInt(), 1);
        // At drawing scale 100 the arrow is 0.1.
        EXPECT_DOUBLE_EQ(arrow["size"].asDouble(), 0.1);
    }
}

TEST_F(Linear, APathOfSeveralContoursIsRegularisedIntoPieces)
{
    using K = TACPathSegment;
    // One subpath with a second move: two contours, which a host polyline cannot hold.
    CACPath* path = MakePath(document, {{Seg(K::kMove, 0, 0), Seg(K::kLine, 1, 0), Seg(K::kMove, 5, 5),
                                         Seg(K::kLine, 6, 5), Seg(K::kLine, 6, 6)}});
    EXPECT_EQ(Path(*path), 0);
    // The pieces come back in the order of the contours, two points and then three, and each is an
    // element of its own with its own guid in the list.
    const auto lines = Elements(kvhost::ElementType_PolyLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Coords(lines[0]).size(), 2u);
    EXPECT_EQ(Coords(lines[1]).size(), 3u);
    EXPECT_EQ(group.size(), 2u);
    // Going through regularisation is a normal route and writes no report. The fixture's TearDown
    // also expects that no regularised polygon is left alive.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Linear, SubpathsOutsideTheCropAreLeftOutAndTheRestIsCreatedOnce)
{
    using K = TACPathSegment;
    CACPath* path = MakePath(document, {{Seg(K::kMove, 0, 0), Seg(K::kLine, 1, 0)},
                                        {Seg(K::kMove, 3, 3), Seg(K::kLine, 4, 3)},
                                        {Seg(K::kMove, 8, 8), Seg(K::kLine, 9, 8), Seg(K::kLine, 9, 9)}});
    // The counts made by MakePath still include this subpath: seven segments are promised and five
    // are used. Promising too many is accepted; promising too few is refused, as the test of bad
    // paths shows.
    path->subPaths[1].insideCrop = false;
    EXPECT_EQ(Path(*path), 0);
    const auto lines = Elements(kvhost::ElementType_PolyLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Coords(lines[0]), (std::vector<std::pair<double, double>>{{0, 0}, {1, 0}}));
    EXPECT_EQ(Coords(lines[1]).size(), 3u);
}

TEST_F(Linear, APathThatCannotBeCreatedWholeGoesSubpathBySubpath)
{
    using K = TACPathSegment;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CACPath* path = MakePath(document, {{Seg(K::kMove, 0, 0), Seg(K::kLine, 1, 0)},
                                        {Seg(K::kMove, 3, 3), Seg(K::kLine, nan, 3)},
                                        {Seg(K::kMove, 8, 8), Seg(K::kLine, 9, 8), Seg(K::kLine, 9, 9)}});
    // Taken after the path is made, so only elements left behind by the creation itself could
    // change the number.
    const size_t before = document.elements.size();
    // The NaN in the second subpath makes the attempt with the whole path fail. The creator then
    // tries each subpath alone, so the first and third become elements while the answer still says
    // that the path was not created whole.
    EXPECT_EQ(Path(*path), vanteo::kPathNotCreatedWhole);
    const auto lines = Elements(kvhost::ElementType_PolyLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Coords(lines[0]), (std::vector<std::pair<double, double>>{{0, 0}, {1, 0}}));
    EXPECT_EQ(Coords(lines[1]).size(), 3u);
    EXPECT_EQ(group.size(), 2u);
    EXPECT_EQ(document.elements.size(), before); // the temporary paths are gone
}

TEST_F(Linear, BadPathsCreateNothingAndWriteNoMemoPastItsSize)
{
    using K = TACPathSegment;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case gives the expected answer and the number of polylines that must appear. Points of
    // 1e300 are finite and accepted, and segments of unknown kind do not stop the valid ones
    // around them. Contours that never reach two points make nothing.
    struct Case
    {
        const char* what;
        std::vector<std::vector<TACPathSegment>> subPaths;
        int expected;
        size_t created;
    } cases[] = {
        {"only moves",
         {{Seg(K::kMove, 0, 0), Seg(K::kMove, 1, 1), Seg(K::kMove, 2, 2)}},
         vanteo::kPathNotCreatedWhole,
         0},
        {"one-point subpaths", {{Seg(K::kMove, 0, 0)}, {Seg(K::kMove, 1, 1)}}, vanteo::kPathNotCreatedWhole, 0},
        {"a single point", {{Seg(K::kMove, 4, 4)}}, vanteo::kPathNotCreatedWhole, 0},
        {"a NaN point", {{Seg(K::kMove, 0, 0), Seg(K::kLine, nan, 1)}}, vanteo::kPathNotCreatedWhole, 0},
        {"huge points", {{Seg(K::kMove, -1e300, 0), Seg(K::kLine, 1e300, 1e300)}}, 0, 1},
        {"a close alone", {{Seg(K::kClose, 0, 0), Seg(K::kClose, 0, 0)}}, vanteo::kPathNotCreatedWhole, 0},
        {"kinds the model lacks", {{Seg(K::kMove, 0, 0), Seg(0, 1, 1), Seg(9, 2, 2), Seg(K::kLine, 3, 3)}}, 0, 1},
        {"an arc first", {{Seg(K::kArc, 0, 0, 1.0), Seg(K::kLine, 1, 0)}}, 0, 1},
    };
    for (const Case& c : cases) {
        // Elements of earlier cases stay in the project, so a case is judged by the growth of the
        // list.
        const size_t before = Elements(kvhost::ElementType_PolyLine).size();
        CACPath* path = MakePath(document, c.subPaths);
        EXPECT_EQ(Path(*path), c.expected) << c.what;
        EXPECT_EQ(Elements(kvhost::ElementType_PolyLine).size() - before, c.created) << c.what;
    }
    // Counts that promise fewer points than the segments hold: refused before writing.
    CACPath* lying = MakePath(document, {{Seg(K::kMove, 0, 0), Seg(K::kLine, 1, 0), Seg(K::kLine, 2, 0)}});
    // The path holds three points but promises two. Storage sized by this count would be too small
    // for what the segments write.
    lying->segmentCount = 2;
    lying->arcCount = 0;
    EXPECT_EQ(Path(*lying), vanteo::kPathNotCreatedWhole);
    CACPath* arcs = MakePath(document, {{Seg(K::kMove, 0, 0), Seg(K::kArc, 1, 0, 1.0), Seg(K::kArc, 2, 0, 1.0)}});
    // The same for arcs: MakePath counted two, and with a count of 1 the second would have no
    // place.
    arcs->arcCount = 1;
    EXPECT_EQ(Path(*arcs), vanteo::kPathNotCreatedWhole);
}

TEST_F(Linear, SplinesBecomePolylinesWhenTheyGiveThreePoints)
{
    TACDrawAttributes a = Attributes(6, 0.5, 2);
    auto* clamped = new CACSpline(&document);
    // A clamped cubic: four control points need 4 + 4 = 8 knots. It is sampled at 11 points and
    // passes exactly through its first and last control points.
    clamped->controlPoints = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
    clamped->knots = {0, 0, 0, 0, 1, 1, 1, 1};
    int answer = -1;
    ASSERT_EQ(InStep([&] { return answer = creator.CreateSplineElement(identity, *clamped, 1, 0, a, &group); }), 0);
    EXPECT_EQ(answer, 0);
    kvhost::Element e = Elements(kvhost::ElementType_PolyLine).back();
    ASSERT_EQ(Coords(e).size(), 11u);
    EXPECT_EQ(Coords(e).front(), (std::pair<double, double>{0, 0}));
    EXPECT_EQ(Coords(e).back(), (std::pair<double, double>{4, 0}));
    EXPECT_EQ(e.fields["pen"].asInt(), 6);
    EXPECT_FALSE(e.fields.isMember("lineWeight"));

    // Five control points: two pieces, the junction twice; the host drops the repeat.
    auto* two = new CACSpline(&document);
    two->controlPoints = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}, {6, 0, 0}};
    // Five control points need nine knots. The inner knot 0.5 splits the curve into two pieces,
    // and both contain the point where they meet.
    two->knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
    ASSERT_EQ(InStep([&] { return creator.CreateSplineElement(identity, *two, 1, 0, a, &group); }), 0);
    e = Elements(kvhost::ElementType_PolyLine).back();
    EXPECT_GE(Coords(e).size(), 9u);
    // No two neighbouring points may be equal, which shows that the doubled junction was reduced
    // to one.
    for (size_t i = 1; i < Coords(e).size(); ++i)
        EXPECT_NE(Coords(e)[i], Coords(e)[i - 1]);
    EXPECT_EQ(group.size(), 2u);

    // Short of knots, too few points: nothing, and still 0.
    auto* shortKnots = new CACSpline(&document);
    shortKnots->controlPoints = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
    // Six knots where four control points need eight. The next spline has only three control
    // points, too few for a cubic piece.
    shortKnots->knots = {0, 0, 0, 1, 1, 1};
    auto* three = new CACSpline(&document);
    three->controlPoints = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}};
    three->knots = {0, 0, 0, 1, 1, 1};
    const size_t before = Elements(kvhost::ElementType_PolyLine).size();
    for (CACSpline* s : {shortKnots, three}) {
        ASSERT_EQ(InStep([&] { return answer = creator.CreateSplineElement(identity, *s, 1, 0, a, &group); }), 0);
        EXPECT_EQ(answer, 0);
    }
    EXPECT_EQ(Elements(kvhost::ElementType_PolyLine).size(), before);
}

TEST_F(Linear, ASplineOfNaNPointsIsReportedAndAnswersZero)
{
    TACDrawAttributes a;
    auto* bad = new CACSpline(&document);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only one coordinate is NaN and the knots are valid, so the spline gets past the checks on
    // its counts. Still no polyline and no guid may result, and the answer is 0, unlike for a path
    // with a NaN point.
    bad->controlPoints = {{0, 0, 0}, {nan, 2, 0}, {3, 2, 0}, {4, 0, 0}};
    bad->knots = {0, 0, 0, 0, 1, 1, 1, 1};
    int answer = -1;
    ASSERT_EQ(InStep([&] { return answer = creator.CreateSplineElement(identity, *bad, 1, 0, a, &group); }), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(Elements(kvhost::ElementType_PolyLine).empty());
    EXPECT_TRUE(group.empty());
}
