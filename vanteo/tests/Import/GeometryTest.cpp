// The creator's geometry helpers; the containment tests against GEOS (shapely).
#include "Import/ACDocumentCreator.h"
#include "Import/CreatorGeometry.h"
#include "ImportTestSupport.h"
#include "OrientedBounds.h"
#include "support/Json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cmath>
#include <random>
#include <sstream>

using namespace importtest;
using namespace vanteo::importing;

namespace {

// Checks the helpers behind document creation: containment, vectors, subpaths, hatch copies, text
// measuring and oriented bounds. For containment, random polygons and points go out as JSON, a
// Python process runs shapely over them, and the answers are matched by polygon and point
// position. The other tests use small shapes whose results can be worked out by hand. The random
// numbers come from a fixed seed, so a failing case can be repeated.
std::string Python() { return kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// The static local starts Python once per process and keeps the answer for later calls.
bool HaveShapely()
{
    static const bool have = kvtest::Run({Python(), "-c", "import shapely.geometry"}).exitCode == 0;
    return have;
}

// A simple polygon: a star around the origin with random radii.
std::vector<Point3DKV> RandomStar(std::mt19937& rng, int corners)
{
    std::uniform_real_distribution<double> radius(1.0, 10.0), jitter(-0.3, 0.3);
    std::vector<Point3DKV> points;
    for (int i = 0; i < corners; ++i) {
        // Corner i stays between 0.2 and 0.8 of its own sector, since 0.5 is shifted by at most
        // 0.3. The angles therefore always rise and the outline cannot cross itself. With three
        // corners a gap can reach 1.6 sectors, or 192 degrees, which may leave the origin outside,
        // but a triangle is still simple.
        const double a = (i + 0.5 + jitter(rng)) * 2 * M_PI / corners;
        const double r = radius(rng);
        points.push_back({r * std::cos(a), r * std::sin(a), 0.0});
    }
    return points;
}

// Adds nothing to ImportTest; it gives these tests a suite name of their own.
class Geometry : public ImportTest
{};

} // namespace

TEST_F(Geometry, PointInPolygonAgreesWithGeos)
{
    if (!HaveShapely())
        GTEST_SKIP() << "python3-shapely is not installed";
    std::mt19937 rng(20261219);
    // The range goes beyond the largest radius of 10, so there are also points outside any star.
    std::uniform_real_distribution<double> coordinate(-11.0, 11.0);
    Json::Value cases(Json::arrayValue);
    std::vector<std::vector<Point3DKV>> polygons;
    std::vector<std::vector<Point3DKV>> queries;
    for (int p = 0; p < 60; ++p) {
        // 3 + p % 12 runs from 3 to 14 corners, so sixty polygons cover each count five times.
        polygons.push_back(RandomStar(rng, 3 + p % 12));
        // An empty list is added along with each polygon, so that both vectors share the index p.
        queries.emplace_back();
        Json::Value c;
        for (const Point3DKV& v : polygons.back()) {
            Json::Value xy(Json::arrayValue);
            xy.append(v.x), xy.append(v.y);
            c["polygon"].append(xy);
        }
        for (int q = 0; q < 50; ++q) {
            queries.back().push_back({coordinate(rng), coordinate(rng), 0.0});
            Json::Value xy(Json::arrayValue);
            xy.append(queries.back().back().x), xy.append(queries.back().back().y);
            c["points"].append(xy);
        }
        cases.append(c);
    }
    const std::string input = root_ / "cases.json";
    Json::StreamWriterBuilder builder;
    // Seventeen significant digits bring a double back unchanged, so shapely works on the same
    // coordinates.
    builder["precision"] = 17;
    kvtest::WriteFile(input, Json::writeString(builder, cases));
    const auto answer = kvtest::Run({Python(), "-c", R"(
import json, sys
from shapely.geometry import Polygon, Point
out = []
for c in json.load(open(sys.argv[1])):
    poly = Polygon(c["polygon"])
    out.append([[poly.contains(Point(p)), poly.exterior.distance(Point(p))] for p in c["points"]])
print(json.dumps(out))
)",
                                     input});
    ASSERT_EQ(answer.exitCode, 0) << answer.err;
    Json::Value expected;
    std::istringstream stream(answer.out);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &expected, nullptr));
    int compared = 0;
    for (size_t p = 0; p < polygons.size(); ++p) {
        std::vector<Point3DKV> inside;
        for (size_t q = 0; q < queries[p].size(); ++q) {
            // Each answer is a pair: whether the point is contained, and its distance from the
            // outline.
            const Json::Value& e = expected[static_cast<int>(p)][static_cast<int>(q)];
            if (e[1].asDouble() < 1e-4)
                continue; // on the boundary the tolerances differ
            ++compared;
            EXPECT_EQ(PointInPolygon3D(polygons[p], queries[p][q]), e[0].asBool()) << "polygon " << p << " point " << q;
            if (e[0].asBool())
                inside.push_back(queries[p][q]);
        }
        // The inner polygon of the points inside is contained; add one outside and it is not.
        if (!inside.empty()) {
            // The points are in random order and the star may be concave, so edges between them
            // can leave it. True is still expected, because the inner polygon's vertices decide
            // and not its edges.
            EXPECT_TRUE(PolygonContainsPolygon(polygons[p], inside)) << p;
            // No star reaches further than 10 from the origin, so this point is outside each of
            // them.
            inside.push_back({50.0, 50.0, 0.0});
            EXPECT_FALSE(PolygonContainsPolygon(polygons[p], inside)) << p;
        }
    }
    // 60 polygons with 50 points make 3000 cases. More than 2500 must remain after those near an
    // outline are dropped, or the comparison would mean little.
    EXPECT_GT(compared, 2500);
}

TEST_F(Geometry, ContainmentEdgesAndPlanesOtherThanXY)
{
    const std::vector<Point3DKV> square{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    // Two points enclose no area and so contain nothing, even a point lying on the line between
    // them.
    EXPECT_FALSE(PolygonContainsPolygon({{0, 0, 0}, {1, 0, 0}}, {{0.5, 0, 0}}));
    // An empty inner polygon counts as not contained.
    EXPECT_FALSE(PolygonContainsPolygon(square, {}));
    EXPECT_TRUE(PolygonContainsPolygon(square, {{1, 1, 0}, {3, 3, 0}}));
    EXPECT_FALSE(PointInPolygon3D({{0, 0, 0}, {1, 1, 0}}, {0.5, 0.5, 0}));
    // A square standing in the xz plane.
    const std::vector<Point3DKV> wall{{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
    // Every y is 0, so dropping z would flatten this wall to a line. The test has to work in the
    // polygon's own plane.
    EXPECT_TRUE(PointInPolygon3D(wall, {2, 0, 2}));
    EXPECT_FALSE(PointInPolygon3D(wall, {5, 0, 2}));
    // A ray through a vertex is tried again along another edge direction.
    const std::vector<Point3DKV> diamond{{0, -2, 0}, {2, 0, 0}, {0, 2, 0}, {-2, 0, 0}};
    EXPECT_TRUE(PointInPolygon3D(diamond, {0, 0, 0}));
    EXPECT_FALSE(PointInPolygon3D(diamond, {3, 0, 0}));
    // A repeated first point, all points equal, points that are not finite: no crash.
    EXPECT_TRUE(PointInPolygon3D({{0, 0, 0}, {0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {1, 1, 0}));
    // Equal points define no plane, and the answer is then false, even for that very point.
    EXPECT_FALSE(PointInPolygon3D({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, {1, 1, 0}));
    const double nan = std::nan("");
    EXPECT_FALSE(PointInPolygon3D({{nan, 0, 0}, {nan, 1, 0}, {nan, 1, 1}}, {0, 0, 0}));
}

TEST_F(Geometry, VectorsAndPoints)
{
    // The tolerance applies to each axis by itself and includes its limit: 1e-5 on all three is
    // still equal, although the distance is about 1.7e-5, while 1.1e-5 on one axis differs.
    EXPECT_TRUE(PointsEqual({0, 0, 0}, {1e-5, -1e-5, 1e-5}));
    EXPECT_TRUE(PointsDiffer({0, 0, 0}, {0, 1.1e-5, 0}));
    // 9 + 16 + 144 = 169, the square of 13. The vector below has length 5, so its z becomes 4 / 5
    // = 0.8.
    EXPECT_DOUBLE_EQ(VectorLength({3, 4, 12}), 13.0);
    Point3DKV v{0, 3, 4};
    NormalizeVector(v);
    EXPECT_DOUBLE_EQ(v.z, 0.8);
    const Axis axis = MakeAxis({1, 2, 3}, {0, 0, 5});
    // MakeAxis brings its direction to length 1, from 5 here.
    EXPECT_EQ(axis.direction.z, 1.0);
    EXPECT_EQ(ScalePoint3D({1, 2, 3}, 2).z, 6.0);
    TACTransformation t;
    EXPECT_TRUE(t.IsIdentity());
    t.tx = 1e-12;
    // The identity test is exact; even a shift of 1e-12 counts.
    EXPECT_FALSE(t.IsIdentity());
    const ColorFractions c = ColorToFractions(0xFF8000);
    EXPECT_EQ(c.red, 1.0);
    EXPECT_DOUBLE_EQ(c.green, 128 / 255.0);
    EXPECT_EQ(c.blue, 0.0);
    // Components run from 0 to 255, so 51 / 255 = 0.2.
    EXPECT_DOUBLE_EQ(ComponentsToFractions(51, 0, 255).red, 0.2);
    EXPECT_EQ(DoubleToString(1.5), "1.500000");
    // Large numbers are written out in full with six decimals, not with an exponent.
    EXPECT_EQ(DoubleToString(-1e20), "-100000000000000000000.000000");
}

TEST_F(Geometry, SubpathsToPolylinesAndArcCounts)
{
    using K = TACPathSegment;
    CACDocument d(L"d");
    CACPolyline& line = *new CACPolyline(&d);
    // This point must be gone afterwards, as filling replaces what the polyline held.
    line.points = {{9, 9, 9}};
    const std::vector<TACPathSegment> square{Seg(K::kMove, 0, 0), Seg(K::kLine, 1, 0), Seg(K::kLine, 1, 1),
                                             Seg(K::kClose, 7, 7)};
    FillPolylineFromSubPath(line, square);
    // A move, two lines and a close make four points. The close returns to the start at (0, 0) and
    // ignores its own coordinates (7, 7).
    ASSERT_EQ(line.points.size(), 4u);
    EXPECT_EQ(line.points[3].x, 0.0);
    EXPECT_EQ(line.points[3].y, 0.0);
    // The kArc segment and the close with 1.0 count as arcs. The close with 0.0 is a straight
    // edge, so the result is 2.
    EXPECT_EQ(CountSubPathArcs(
                  {Seg(K::kMove, 0, 0), Seg(K::kArc, 1, 0, 0.5), Seg(K::kClose, 0, 0, 0.0), Seg(K::kClose, 0, 0, 1.0)}),
              2);
}

TEST_F(Geometry, TemporaryElementsAreRemovedFromTheDocument)
{
    CACDocument d(L"d");
    // The constructor enters each element in its document, which is what the counts in this test
    // rest on.
    auto* first = new CACLine(&d);
    auto* second = new CACLine(&d);
    RemoveDocumentElement(d, second);
    ASSERT_EQ(d.elements.size(), 1u);
    EXPECT_EQ(d.elements[0], first);
    CACDocument other(L"other");
    auto* stranger = new CACLine(&other);
    RemoveDocumentElement(d, stranger); // not in the list: left alone
    EXPECT_EQ(other.elements.size(), 1u);

    auto* hatch = new CACHatch(&d);
    hatch->fill = "red";
    hatch->patternName = L"ANSI31";
    hatch->boundary = new CACPath(&d);
    hatch->boundary->transformation = new TACTransformation(2, 0, 0, 2, 1, 1);
    hatch->boundary->layerName = L"Hatches";
    hatch->boundary->subPaths.resize(3);
    // The copy joins the same document and takes over the fill and the boundary's layer and
    // transformation, but not the pattern name or the subpaths.
    CACHatch* copy = NewHatchFrom(*hatch);
    EXPECT_EQ(copy->document, &d);
    EXPECT_EQ(copy->fill, "red");
    EXPECT_TRUE(copy->patternName.empty());
    ASSERT_NE(copy->boundary, nullptr);
    EXPECT_NE(copy->boundary, hatch->boundary);
    EXPECT_TRUE(copy->boundary->subPaths.empty());
    EXPECT_EQ(copy->boundary->layerName, L"Hatches");
    // The transformation must be an object of its own with equal values, or changing one boundary
    // would also move the other.
    ASSERT_NE(copy->boundary->transformation, hatch->boundary->transformation);
    EXPECT_EQ(copy->boundary->transformation->tx, 1.0);
    EXPECT_EQ(d.elements.size(), 5u); // line, hatch, boundary, copy, its boundary
}

TEST_F(Geometry, OneFontPerFaceAndSize)
{
    vanteo::CACDocumentCreator creator;
    TTextMeasurer& measurer = creator.GetTextMeasurer();
    // The counters are compared as differences, so text measured before this point does not
    // matter.
    const auto before = kvos::GetTextMeasuringCounts();
    const int32_t a = MeasureTextWidth(measurer, "Hello", "Arial", 10.0);
    const int32_t b = MeasureTextWidth(measurer, "Hello", "Arial", 10.0);
    const int32_t wider = MeasureTextWidth(measurer, "Hello, world", "Arial", 10.0);
    MeasureTextWidth(measurer, "Hello", "Arial", 12.0);
    EXPECT_EQ(a, b);
    EXPECT_GT(wider, a);
    EXPECT_EQ(MeasureTextWidth(measurer, "", "Arial", 10.0), 0);
    const auto after = kvos::GetTextMeasuringCounts();
    // The texts at size 10 share one font and size 12 adds a second. The empty text adds none, and
    // a single context serves all calls.
    EXPECT_EQ(after.fontsCreated - before.fontsCreated, 2);
    EXPECT_EQ(after.contextsObtained - before.contextsObtained, 1);
    // The key is the face name followed directly by the size with six decimals.
    EXPECT_EQ(measurer.fonts.count("Arial10.000000"), 1u);
    // Sizes outside 32 bits do not overflow.
    MeasureTextWidth(measurer, "x", "Arial", 1e300);
    MeasureTextWidth(measurer, "x", "Arial", std::nan(""));
}

TEST_F(Geometry, OrientedBoundsFollowTheSecondEdge)
{
    // A 4 x 2 rectangle turned by 30 degrees, centre (10, 5).
    const double a = M_PI / 6, c = std::cos(a), s = std::sin(a);
    // Entry 0 is not a vertex; the vertices start at index 1. In the last case below its x of -1
    // would otherwise make the width 4 and not 3.
    std::vector<kvhost::Coord> coords{{-1, 0}};
    for (auto [x, y] : std::vector<std::pair<double, double>>{{-2, -1}, {2, -1}, {2, 1}, {-2, 1}, {-2, -1}})
        coords.push_back({10 + x * c - y * s, 5 + x * s + y * c});
    // Vertex 2 to vertex 3 runs along the short side: the frame's x axis is the rectangle's y.
    const vanteo::OrientedBounds b = vanteo::GetOrientedBounds(coords, {0, 5}, {0, 1, 2, 3, 4, 5}, 0.0);
    // In the rectangle's own frame vertex 2 is (2, -1) and vertex 3 is (2, 1), so the edge points
    // along its y axis: 30 + 90 = 120 degrees. Sizes are measured in that frame, which puts the
    // short side, 2, in sizeX.
    EXPECT_NEAR(b.angle, a + M_PI / 2, 1e-12);
    EXPECT_NEAR(b.centerX, 10, 1e-9);
    EXPECT_NEAR(b.centerY, 5, 1e-9);
    // Entry 0 of the heights is skipped too, leaving 1 to 5: the centre is (1 + 5) / 2 = 3 and the
    // size 5 - 1 = 4.
    EXPECT_NEAR(b.centerZ, 3, 1e-12);
    EXPECT_NEAR(b.sizeX, 2, 1e-9);
    EXPECT_NEAR(b.sizeY, 4, 1e-9);
    EXPECT_NEAR(b.sizeZ, 4, 1e-12);
    // The last argument is added to the edge's angle: 120 - 90 = 30 degrees, which brings the long
    // side back to sizeX.
    const vanteo::OrientedBounds turned = vanteo::GetOrientedBounds(coords, {0, 5}, {}, -M_PI / 2);
    EXPECT_NEAR(turned.angle, a, 1e-12);
    EXPECT_NEAR(turned.sizeX, 4, 1e-9);
    // Coinciding vertices 2 and 3: angle 0, the extra angle unused.
    std::vector<kvhost::Coord> flat{{-1, 0}, {0, 0}, {1, 1}, {1, 1}, {3, 2}};
    const vanteo::OrientedBounds axis = vanteo::GetOrientedBounds(flat, {}, {}, 0.7);
    EXPECT_EQ(axis.angle, 0.0);
    // Measured along the plain axes, x runs from 0 to 3 and y from 0 to 2.
    EXPECT_EQ(axis.sizeX, 3.0);
    EXPECT_EQ(axis.sizeY, 2.0);
}

TEST_F(Geometry, OrientedBoundsOfAHostElement)
{
    vanteo::CACDocumentCreator creator;
    TACDrawAttributes attributes;
    vanteo::ElementGuidList group;
    ASSERT_EQ(
        InStep([&] {
            // The group list receives the guid of the new element, which the lookup below needs.
            return creator.CreatePolylineElement(nullptr, {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}}, 1, 0, attributes, &group);
        }),
        0);
    ASSERT_EQ(group.size(), 1u);
    vanteo::OrientedBounds b;
    ASSERT_TRUE(GetElementOrientedBounds(group[0], 0.0, b));
    // The second edge runs from (4, 0) to (4, 2), straight up, so the angle is 90 degrees. The
    // height of 2 becomes sizeX and the width of 4 becomes sizeY.
    EXPECT_NEAR(b.angle, M_PI / 2, 1e-12);
    EXPECT_NEAR(b.sizeX, 2, 1e-12);
    EXPECT_NEAR(b.sizeY, 4, 1e-12);
    // A new guid belongs to no element, and that is answered with false.
    EXPECT_FALSE(GetElementOrientedBounds(kvhost::NewGuid(), 0.0, b));
}
