// Filled areas from hatches: nesting (against GEOS), one area per outline,
// fills and pens, the stand-in's even-odd pieces; the host progress window.
#include "DXFReader.h"
#include "Import/ACDocumentCreator.h"
#include "Import/ACProgressWindow.h"
#include "Import/CreatorGeometry.h"
#include "ImportTestSupport.h"
#include "Utils/CUtils.h"
#include "host/api/Hatches.h"
#include "host/api/ProgressWindow.h"
#include "support/Json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>

using namespace importtest;
using vanteo::CACDocumentCreator;
using vanteo::ElementGuidList;

namespace {

// Prefers the interpreter at the fixed system path and otherwise takes the python3 found on the
// PATH. Which one runs matters: the tests that need shapely or ezdxf skip themselves when that
// interpreter can't import the module.
std::string Python() { return kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

using Ring = std::vector<std::pair<double, double>>;

// The four corners run counter-clockwise from the lower left, and the first is not repeated:
// Square(2, 2, 2) is (2,2), (4,2), (4,4), (2,4). Contour() adds the closing.
Ring Square(double x, double y, double size) { return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}; }

// A closed contour: a move, lines, a closing segment.
std::vector<TACPathSegment> Contour(const Ring& ring)
{
    // A ring of n points gives n + 1 segments, so a square has five: one move, three lines and the
    // close. The close needs no point of its own and gets 0, 0.
    std::vector<TACPathSegment> segments;
    for (size_t i = 0; i < ring.size(); ++i)
        segments.push_back(Seg(i == 0 ? TACPathSegment::kMove : TACPathSegment::kLine, ring[i].first, ring[i].second));
    segments.push_back(Seg(TACPathSegment::kClose, 0, 0));
    return segments;
}

// The rings keep their order as sub-paths of the boundary. The index pairs from FindNestedContours
// therefore refer directly to positions in the rings vector, which the larger tests below rely on.
CACHatch* MakeHatch(CACDocument& document, const std::vector<Ring>& rings)
{
    auto* hatch = new CACHatch(&document);
    std::vector<std::vector<TACPathSegment>> contours;
    for (const Ring& r : rings)
        contours.push_back(Contour(r));
    hatch->boundary = MakePath(document, contours);
    return hatch;
}

// GoogleTest builds a new fixture for each test, so creator, document and group are shared by the
// calls within one test but not between tests.
class Hatches : public ImportTest
{
protected:
    CACDocumentCreator creator;
    CACDocument document{L"test"};
    ElementGuidList group;
    TACTransformation identity;

    int Create(CACHatch& hatch, TACDrawAttributes attributes = {})
    {
        // Starts at -1 so that a step that never ran its lambda can't pass for a successful
        // creation.
        int answer = -1;
        // Two results are kept apart here. The lambda returns 0 whatever the creator answers, so
        // the step itself must succeed, while a failed creation reaches the caller through the
        // return value.
        EXPECT_EQ(InStep([&] {
                      answer = creator.CreateHatchElement(identity, hatch, 1, 0, attributes, &group);
                      return 0;
                  }),
                  0);
        return answer;
    }
    // Contour sizes (coordinates) of each filled area.
    static std::vector<std::vector<int>> Shapes()
    {
        // Reads back what the host holds, not what the document holds, so the result covers all
        // hatch elements created since the project was made.
        std::vector<std::vector<int>> out;
        for (const kvhost::Element& e : Elements(kvhost::ElementType_Hatch)) {
            std::vector<int> sizes;
            // The entries are running end positions with a leading start entry, so the size of a
            // contour is the difference of two neighbours: 0, 5, 10 gives {5, 5}, an area with one
            // hole. A square counts as 5, one more than its corners.
            const Json::Value& pends = e.fields["pends"];
            for (Json::ArrayIndex k = 1; k < pends.size(); ++k)
                sizes.push_back(pends[k].asInt() - pends[k - 1].asInt());
            out.push_back(sizes);
        }
        return out;
    }
};

} // namespace

TEST_F(Hatches, NestingGivesOneAreaPerOutlineWithItsHoles)
{
    // In a pair the first index is the containing contour and the second the contained one.
    // Nesting is listed through all levels: for a square in a square in a square, {0, 2} stands
    // beside {0, 1} and {1, 2}.
    struct Case
    {
        const char* name;
        std::vector<Ring> rings;
        std::vector<std::pair<int32_t, int32_t>> pairs; // after ordering
        std::vector<std::vector<int>> areas;            // contour sizes per created area
    };
    // The pairs use the positions after ordering, not those given here. In the last case the
    // second hole is given fourth, behind the separate square, yet its pair is {0, 2}: ordering
    // moves it up to its outline, and the separate square comes after it. In the second case the
    // outline moves in front of its hole in the same way.
    const std::vector<Case> cases = {
        {"square with a hole", {Square(0, 0, 10), Square(2, 2, 2)}, {{0, 1}}, {{5, 5}}},
        {"hole given first", {Square(2, 2, 2), Square(0, 0, 10)}, {{0, 1}}, {{5, 5}}},
        {"two separate squares", {Square(0, 0, 1), Square(5, 5, 1)}, {}, {{5}, {5}}},
        // A > B > C: one area of three contours; the host keeps A - B and C.
        {"island in a hole",
         {Square(0, 0, 10), Square(1, 1, 8), Square(3, 3, 2)},
         {{0, 1}, {0, 2}, {1, 2}},
         {{5, 5}, {5}}},
        {"two holes and a separate square",
         {Square(0, 0, 10), Square(1, 1, 2), Square(20, 0, 3), Square(5, 5, 2)},
         {{0, 1}, {0, 2}},
         {{5, 5, 5}, {5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shapes() counts the hatches of the whole project, so each case needs a project of its
        // own, and the layer is set up again in it.
        kvhost::control::NewProject();
        kvhost::Attribute layer;
        layer.header.kind = kvhost::AttributeKind_Layer;
        layer.header.name = u"Korvel Layer";
        ASSERT_EQ(kvhost::CreateAttribute(layer), 0);
        CACDocument d(L"d");
        CACHatch* hatch = MakeHatch(d, c.rings);
        // The ordered contours go into this second hatch. The source hatch is passed on to
        // CreateHatchElement further down, which has to arrive at the same nesting by itself.
        CACHatch* target = vanteo::importing::NewHatchFrom(*hatch);
        CACDocumentCreator::ContourPairs pairs;
        std::vector<int32_t> indices;
        CACDocumentCreator::OrderHatchContours(*hatch, *target, pairs, indices);
        ASSERT_EQ(target->boundary->subPaths.size(), c.rings.size());
        // The list can also pair a contour with itself. Such entries say nothing about nesting and
        // are left out; the others keep their order, and the comparison depends on it.
        std::vector<std::pair<int32_t, int32_t>> proper;
        for (const auto& p : pairs)
            if (p.first != p.second)
                proper.push_back(p);
        EXPECT_EQ(proper, c.pairs);
        // Taken only now, after both hatches of this case exist, so that a difference at the end
        // can come from CreateHatchElement alone.
        const size_t elementsBefore = d.elements.size();
        int answer = -1;
        ASSERT_EQ(InStep([&] {
                      TACDrawAttributes a;
                      answer = creator.CreateHatchElement(identity, *hatch, 1, 0, a, &group);
                      return 0;
                  }),
                  0);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(Shapes(), c.areas);
        EXPECT_EQ(d.elements.size(), elementsBefore); // working hatches and areas are gone again
    }
}

TEST_F(Hatches, TheRecordCarriesPensFillAndOrientation)
{
    AddPenTable();
    struct Case
    {
        int r, g, b;
        int pen; // -1: the nearest pen to the colour
    };
    for (const Case& c : {Case{255, 250, 250, 82}, Case{0, 0, 0, -1}}) {
        SCOPED_TRACE(c.r);
        kvhost::control::NewProject();
        kvhost::Attribute layer;
        layer.header.kind = kvhost::AttributeKind_Layer;
        layer.header.name = u"Korvel Layer";
        ASSERT_EQ(kvhost::CreateAttribute(layer), 0);
        AddPenTable();
        // Each case gets its own creator, made after the new project and its pen table. Nothing
        // the creator holds can then stem from the project of the case before.
        vanteo::CACDocumentCreator fresh;
        CACDocument d(L"d");
        CACHatch* hatch = MakeHatch(d, {Square(0, 0, 4)});
        hatch->red = c.r, hatch->green = c.g, hatch->blue = c.b;
        hatch->patternAngle = 30;
        int expectedPen = c.pen;
        // For black the expected pen comes from the creator's own search. This case thus checks
        // that the record uses that search, not which pen of the table is the nearest; the first
        // case does name a fixed pen.
        if (expectedPen < 0)
            expectedPen = fresh.AttributeCreator().FindNearestPen(vanteo::PenColor{0, 0, 0});
        int answer = -1;
        ASSERT_EQ(InStep([&] {
                      TACDrawAttributes a;
                      a.pen = 5; // replaced by the colour's pen
                      answer = fresh.CreateHatchElement(identity, *hatch, 1, 0, a, &group);
                      return 0;
                  }),
                  0);
        EXPECT_EQ(answer, 0);
        const auto areas = Elements(kvhost::ElementType_Hatch);
        ASSERT_EQ(areas.size(), 1u);
        const Json::Value& f = areas[0].fields;
        EXPECT_EQ(f["fillPen"].asInt(), expectedPen);
        EXPECT_EQ(f["fillPenOverride"].asInt(), expectedPen);
        // The contour pen and the background pen don't follow the hatch's colour: both cases
        // expect the same values, while the two fill pens above change with it.
        EXPECT_EQ(f["contourPen"].asInt(), 0);
        EXPECT_EQ(f["fillBackgroundPen"].asInt(), 121);
        EXPECT_EQ(f["fillIndex"].asInt(), 1); // no pattern lines, no solid fill: index 1
        // The pattern angle of 30 degrees arrives as a rotation matrix. Its first entries are cos
        // 30 = 0.8660, -sin 30 = -0.5 and, at the start of the second row, sin 30 = 0.5. Swapped
        // signs would mean a rotation the other way.
        const Json::Value& m = f["fillOrientation"]["matrix"];
        EXPECT_NEAR(m[0].asDouble(), std::cos(M_PI / 6), 1e-12);
        EXPECT_NEAR(m[1].asDouble(), -0.5, 1e-12);
        EXPECT_NEAR(m[2].asDouble(), 0.5, 1e-12);
        EXPECT_EQ(areas[0].header.layer, 1); // the defaults' layer, not the hook's
    }
}

TEST_F(Hatches, ASolidFillIsTheHostsLastOneAndAPatternMakesAVectorFill)
{
    kvhost::Attribute solid;
    solid.header.kind = kvhost::AttributeKind_Fill;
    solid.header.name = u"Solid";
    solid.fields["subtype"] = 2;
    // The index that the header holds after this call is the one the plain hatch must carry below.
    // In the test before, which creates no solid fill, a plain hatch ends at index 1 instead.
    ASSERT_EQ(kvhost::CreateAttribute(solid), 0);
    CACHatch* plain = MakeHatch(document, {Square(0, 0, 4)});
    EXPECT_EQ(Create(*plain), 0);
    CACHatch* patterned = MakeHatch(document, {Square(10, 0, 4)});
    patterned->patternName = L"ANSI31";
    TACHatchLine line;
    line.angle = 45;
    // The offset stands at right angles to the 45 degree line, and its length is the distance
    // between neighbouring lines: 2.2450640303 times the square root of 2 is 3.175.
    line.offsetX = -2.2450640303, line.offsetY = 2.2450640303;
    patterned->patternLines = {line};
    EXPECT_EQ(Create(*patterned), 0);
    const auto areas = Elements(kvhost::ElementType_Hatch);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].fields["fillIndex"].asInt(), solid.header.index);
    kvhost::Attribute fill;
    // The patterned area carries only an index, so the fill is looked up through it. Its name
    // shows that it was made from the hatch's pattern name.
    ASSERT_EQ(kvhost::GetAttribute(kvhost::AttributeKind_Fill, areas[1].fields["fillIndex"].asInt(), fill), 0);
    EXPECT_EQ(fill.header.name, u"ANSI31");
}

TEST_F(Hatches, NestingAgreesWithGeos)
{
    if (kvtest::Run({Python(), "-c", "import shapely.geometry"}).exitCode != 0)
        GTEST_SKIP() << "python3-shapely is not installed";
    // The fixed seed repeats the same polygons from run to run. That holds for one standard
    // library only, since the results of the distributions, unlike those of the generator, are
    // left to each implementation.
    std::mt19937 rng(38110);
    std::uniform_real_distribution<double> centre(0.0, 40.0), size(0.5, 12.0), jitter(-0.3, 0.3), radius(0.5, 1.0);
    CACDocument d(L"d");
    std::vector<Ring> rings;
    for (int i = 0; i < 80; ++i) {
        const double cx = centre(rng), cy = centre(rng), s = size(rng);
        const int corners = 3 + i % 9;
        Ring ring;
        for (int k = 0; k < corners; ++k) {
            // Before scaling, neighbouring corners differ by 1 plus two jitters, that is by 0.4 to
            // 1.6, so the angles always increase round the centre. The outlines, of 3 to 11
            // corners, therefore don't cross themselves. Larger jitter could break this, and GEOS
            // gives no dependable answer for invalid polygons.
            const double a = (k + 0.5 + jitter(rng)) * 2 * M_PI / corners;
            const double r = s * radius(rng);
            ring.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        rings.push_back(ring);
    }
    CACHatch* hatch = MakeHatch(d, rings);
    CACDocumentCreator::ContourPairs pairs;
    std::vector<int32_t> indices;
    CACDocumentCreator::FindNestedContours(*hatch, pairs, indices);
    Json::Value input(Json::arrayValue);
    for (const Ring& r : rings) {
        Json::Value ring(Json::arrayValue);
        for (const auto& p : r) {
            Json::Value xy(Json::arrayValue);
            xy.append(p.first), xy.append(p.second);
            ring.append(xy);
        }
        input.append(ring);
    }
    const std::string file = root_ / "rings.json";
    Json::StreamWriterBuilder builder;
    // Seventeen significant digits bring a double back unchanged, so GEOS judges the very
    // coordinates that FindNestedContours saw.
    builder["precision"] = 17;
    kvtest::WriteFile(file, Json::writeString(builder, input));
    // For every ordered pair: contains, and whether the outlines come close
    // (there the vertex test and GEOS may differ).
    const auto answer = kvtest::Run({Python(), "-c", R"(
import json, sys
from shapely.geometry import Polygon
polys = [Polygon(r) for r in json.load(open(sys.argv[1]))]
out = []
for p in polys:
    out.append([[p.contains(r), p.exterior.distance(r.exterior) < 1e-4] for r in polys])
print(json.dumps(out))
)",
                                     file});
    ASSERT_EQ(answer.exitCode, 0) << answer.err;
    Json::Value expected;
    std::istringstream stream(answer.out);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &expected, nullptr));
    std::set<std::pair<int32_t, int32_t>> found(pairs.begin(), pairs.end());
    int compared = 0, contained = 0;
    for (int p = 0; p < static_cast<int>(rings.size()); ++p)
        for (int r = 0; r < static_cast<int>(rings.size()); ++r) {
            // Crossing outlines have distance 0 and are skipped along with touching ones. What is
            // left are pairs where one polygon lies wholly inside the other or wholly apart from
            // it, and there both methods must agree.
            if (p == r || expected[p][r][1].asBool())
                continue;
            ++compared;
            const bool geos = expected[p][r][0].asBool();
            contained += geos ? 1 : 0;
            // Checked in both directions: a pair GEOS confirms must have been found, and one it
            // denies must be missing. The order counts too, as {p, r} says that p contains r.
            EXPECT_EQ(found.count({p, r}) == 1, geos) << p << " " << r;
        }
    // Keeps the comparison from passing on next to nothing. The 80 polygons give 80 * 79 = 6320
    // ordered pairs; more than 3000 must survive the skipping, and more than 20 of them must be
    // real containments.
    EXPECT_GT(compared, 3000);
    EXPECT_GT(contained, 20);
    // Every index in a pair is listed once.
    std::set<int32_t> listed(indices.begin(), indices.end());
    EXPECT_EQ(listed.size(), indices.size());
    for (const auto& pr : pairs)
        EXPECT_TRUE(listed.count(pr.first) && listed.count(pr.second));
}

TEST_F(Hatches, TenThousandContoursAreNestedWithoutBlowingUp)
{
    // A grid of squares, every tenth with a hole.
    std::vector<Ring> rings;
    // Squares of side 1 stand 3 apart in 100 rows of 100, so none touches another and the holes
    // added below are the only nesting.
    for (int i = 0; i < 10000; ++i)
        rings.push_back(Square((i % 100) * 3.0, (i / 100) * 3.0, 1.0));
    for (int i = 0; i < 10000; i += 10)
        rings.push_back(Square((i % 100) * 3.0 + 0.25, (i / 100) * 3.0 + 0.25, 0.5));
    CACHatch* hatch = MakeHatch(document, rings);
    CACDocumentCreator::ContourPairs pairs;
    std::vector<int32_t> indices;
    CACDocumentCreator::FindNestedContours(*hatch, pairs, indices);
    size_t proper = 0;
    for (const auto& p : pairs)
        if (p.first != p.second) {
            ++proper;
            // The holes follow the 10000 squares in the order of their outlines. Square 250, for
            // example, stands at column 50 of row 2, and its hole is contour 10000 + 250 / 10 =
            // 10025.
            EXPECT_EQ(p.first % 10, 0);
            EXPECT_EQ(p.second, 10000 + p.first / 10);
        }
    EXPECT_EQ(proper, 1000u);
}

TEST_F(Hatches, AThousandContoursBecomeAreasWithTheirHoles)
{
    std::vector<Ring> rings;
    for (int i = 0; i < 1000; ++i)
        rings.push_back(Square((i % 40) * 3.0, (i / 40) * 3.0, 1.0));
    for (int i = 0; i < 1000; i += 10)
        rings.push_back(Square((i % 40) * 3.0 + 0.25, (i / 40) * 3.0 + 0.25, 0.5));
    CACHatch* hatch = MakeHatch(document, rings);
    EXPECT_EQ(Create(*hatch), 0);
    const auto shapes = Shapes();
    // Of the 1100 contours the 100 holes become no areas of their own: 100 areas have two
    // contours, and the other 900 only their outline.
    EXPECT_EQ(shapes.size(), 1000u);
    EXPECT_EQ(std::count(shapes.begin(), shapes.end(), std::vector<int>{5, 5}), 100);
}

TEST_F(Hatches, BrokenContoursCreateWhatIsWholeAndNothingIsLeftBehind)
{
    // A contour of one point and one of NaNs beside a good square.
    CACHatch* hatch = MakeHatch(document, {Square(0, 0, 4)});
    TACSubPath dot;
    dot.insideCrop = true;
    dot.segments = {Seg(TACPathSegment::kMove, 9, 9), Seg(TACPathSegment::kClose, 0, 0)};
    TACSubPath nan;
    nan.insideCrop = true;
    // With a NaN as its left edge all four x coordinates are NaN, while the y coordinates stay
    // finite.
    nan.segments = Contour(Square(std::nan(""), 0, 1));
    hatch->boundary->subPaths.push_back(dot);
    hatch->boundary->subPaths.push_back(nan);
    // The two sub-paths were added past MakePath, so the path's total must be raised by hand: 2
    // segments for the dot and 5 for the NaN square.
    hatch->boundary->segmentCount += 7;
    // Contours that can't be used are dropped without an error: the answer is 0 and only the good
    // square arrives.
    EXPECT_EQ(Create(*hatch), 0);
    EXPECT_EQ(Shapes(), (std::vector<std::vector<int>>{{5}}));
    CACHatch* empty = new CACHatch(&document);
    empty->boundary = new CACPath(&document);
    // A boundary without sub-paths counts as success too and adds no area, so the host still holds
    // the one from before.
    EXPECT_EQ(Create(*empty), 0);
    EXPECT_EQ(Elements(kvhost::ElementType_Hatch).size(), 1u);
}

TEST_F(Hatches, EzdxfHatchesReachTheHostWithTheirPatterns)
{
    const std::string dxf = root_ / "hatches.dxf";
    // Draws a square with a hole in a line pattern and a triangle with a solid fill. The script's
    // only output is the number of lines that ezdxf's own ANSI31 has, which the test compares with
    // the fill in the host.
    const auto made = kvtest::Run({Python(), "-c", R"(
import sys, ezdxf
from ezdxf.tools import pattern
doc = ezdxf.new('R2010')
msp = doc.modelspace()
h = msp.add_hatch(color=1)
h.set_pattern_fill('ANSI31', scale=1)
h.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True, flags=1)
h.paths.add_polyline_path([(3, 3), (6, 3), (6, 6), (3, 6)], is_closed=True, flags=16)
s = msp.add_hatch(color=5)
s.set_solid_fill(color=5)
s.paths.add_polyline_path([(20, 0), (25, 0), (25, 5)], is_closed=True)
doc.saveas(sys.argv[1])
print(len(pattern.load()['ANSI31']))
)",
                                   dxf});
    if (made.exitCode != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed: " << made.err;
    CACDocument drawing(L"hatches");
    CDXFReader reader;
    ASSERT_EQ(reader.ReadDXFDocument(CUtils::StringUTF8ToWstring(dxf), &drawing, nullptr), 0);
    std::string name = "d";
    double maxText = 0;
    CDocumentCreatorBase::TextureList textures;
    CKVDummyProgressListener progress;
    TACTransformation t;
    ASSERT_EQ(
        creator.CreateDocument(drawing, name, 1.0, t, false, true, maxText, textures, progress, 0, TACBoundingBox()),
        0);
    // However many elements and fills the import makes, the user gets a single undo step.
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Document"}));
    const auto areas = Elements(kvhost::ElementType_Hatch);
    ASSERT_EQ(areas.size(), 2u);
    // A multiset, so that the check doesn't depend on the order of the areas: two contours for the
    // square with its hole, one for the triangle.
    std::multiset<size_t> contours;
    // Stays at -1 if no fill with lines is found, which can't equal the count that the script
    // printed.
    int patternLines = -1;
    for (const kvhost::Element& a : areas) {
        contours.insert(a.fields["pends"].size() - 1);
        kvhost::Attribute fill;
        if (kvhost::GetAttribute(kvhost::AttributeKind_Fill, a.fields["fillIndex"].asInt(), fill) == 0 &&
            fill.fields["lines"].isArray() && fill.fields["lines"].size() > 0)
            patternLines = static_cast<int>(fill.fields["lines"].size());
    }
    EXPECT_EQ(contours, (std::multiset<size_t>{1, 2}));
    EXPECT_EQ(patternLines, std::stoi(made.out));
}

TEST_F(Hatches, CorpusHatchesAreCreatedInOneStep)
{
    KVTEST_NEED_CORPORA();
    CACDocument drawing(L"corpus");
    CDXFReader reader;
    ASSERT_EQ(reader.ReadDXFDocument(CUtils::StringUTF8ToWstring(kvtest::Corpus("dxf/ezdxf/hatches_1.dxf")), &drawing,
                                     nullptr),
              0);
    std::string name = "d";
    double maxText = 0;
    CDocumentCreatorBase::TextureList textures;
    CKVDummyProgressListener progress;
    TACTransformation t;
    const int rc =
        creator.CreateDocument(drawing, name, 1.0, t, false, true, maxText, textures, progress, 0, TACBoundingBox());
    // Either of the two answers is accepted for this drawing; what matters is that at least one of
    // its hatches reached the host.
    EXPECT_TRUE(rc == 0 || rc == 1) << rc;
    EXPECT_GT(Elements(kvhost::ElementType_Hatch).size(), 0u);
}

// --- the host progress window ---

TEST_F(Hatches, TheProgressWindowTurnsCommandsIntoProcessWindowRequests)
{
    kvhost::control::ClearTranscript();
    vanteo::ACProgressWindow window(nullptr, nullptr);
    EXPECT_EQ(window.Show(L"Importing", 3), 0);
    EXPECT_EQ(window.NewProgressPhase(L"Reading"), 0);
    // The value is passed on as a share of the host's range of 1000: 42.7 of 100 becomes 427.
    window.SetProgressValue(42.7, 100.0, 0.0);
    kvhost::ProcessWindowState state = kvhost::control::GetProcessWindow();
    EXPECT_TRUE(state.open);
    EXPECT_EQ(state.title, u"Importing");
    EXPECT_EQ(state.phaseCount, 3);
    EXPECT_EQ(state.phaseText, u"Reading");
    EXPECT_EQ(state.maxValue, 1000);
    EXPECT_EQ(state.value, 427);

    // Another window's command and an unknown command make no request.
    vanteo::ACProgressWindow other(nullptr, nullptr);
    // Counted after the second window is made, so that only the two commands below could add a
    // line.
    const size_t lines = kvhost::control::TranscriptLines().size();
    // The two refusals differ: a command for another window returns false, while an unknown
    // command for this window returns true and is then ignored.
    EXPECT_FALSE(window.HandleProgressWindowCommand(other, ProgressWindowHandler::ECommandHide));
    EXPECT_TRUE(window.HandleProgressWindowCommand(window, static_cast<ProgressWindowHandler::Command>(14)));
    EXPECT_EQ(kvhost::control::TranscriptLines().size(), lines);
    EXPECT_TRUE(kvhost::control::GetProcessWindow().open);

    EXPECT_EQ(window.Hide(), 0);
    state = kvhost::control::GetProcessWindow();
    EXPECT_FALSE(state.open);
    EXPECT_EQ(state.closed, 1);
    const auto transcript = kvhost::control::TranscriptLines();
    // Other transcript lines are left out, but the order of the remaining ones counts: open,
    // phase, value, close. Clearing the transcript at the start of the test keeps earlier requests
    // out.
    std::vector<std::string> process;
    for (const std::string& line : transcript)
        if (line.rfind("process window", 0) == 0)
            process.push_back(line);
    EXPECT_EQ(process, (std::vector<std::string>{"process window opened: \"Importing\", 3 phases",
                                                 "process window phase 1: \"Reading\", max 1000, percent, value",
                                                 "process window value 427", "process window closed"}));
    // A value after closing is refused by the host and still counts as handled.
    EXPECT_TRUE(window.HandleProgressWindowCommand(window, ProgressWindowHandler::ECommandSetValue));
    // The return value only says that the command belonged to this window. That the host refused
    // it can be seen from the stored result alone.
    EXPECT_NE(window.GetHostResult(), 0);
}
