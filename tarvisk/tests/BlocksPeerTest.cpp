// Block placements and hatch boundaries checked against ezdxf: the world
// points of every placed element, through its placement, against ezdxf's
// expansion of the inserts, and hatch boundaries against ezdxf's paths;
// GDAL's inlined blocks for the counts and extents of lines.
#include "DumpJson.h"
#include "DxfTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <sstream>

using namespace dxftest;

namespace {

// The source folder is fixed at build time, so the tests run from any working directory. The first
// argument of the script picks its job: make, compare, hatches or ltype.
std::string BlocksPeer() { return std::string(KORVEL_SOURCE_DIR) + "/tarvisk/tests/peers/dxf_blocks_peer.py"; }

Read ReadQuietly(const std::string& path)
{
    testing::internal::CaptureStdout();
    Read r = ReadPath(path);
    testing::internal::GetCapturedStdout();
    return r;
}

// The parameter is the name handed to the script's make job, and also the stem of the file it
// writes.
class DxfBlocksFixture : public testing::TestWithParam<std::string>
{};

// The parameter is the name of a corpus file without its extension.
class DxfHatchCorpus : public testing::TestWithParam<std::string>
{};

// The first string goes to the script's ltype job, the second is the line type name the line must
// then carry.
class DxfLineTypeShape : public testing::TestWithParam<std::pair<std::string, std::string>>
{};

struct Extent
{
    // The box starts inside out, so the first point sets all four sides. Without any point it
    // stays that way and cannot match a real extent. The lower start is -DBL_MAX because DBL_MIN
    // is a small positive number.
    double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
    int count = 0;
    void Add(double x, double y)
    {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
};

// Apply changes x and y in place; they are copies here, so the caller's values stay as they were.
void AddPoint(Extent& extent, double x, double y, const TACTransformation& t)
{
    t.Apply(x, y);
    extent.Add(x, y);
}

// Angles are in radians. Each point goes through the placement by itself, because unequal scales
// turn a circle into an ellipse, which a moved centre and a scaled radius could not describe.
void AddArc(Extent& extent, double cx, double cy, double r, double from, double sweep, const TACTransformation& t)
{
    // Both ends are included. On a full circle the points lie half a degree apart, so an extreme
    // is missed by at most a quarter degree, about 0.00001 of the radius.
    for (int i = 0; i <= 720; ++i) {
        const double a = from + sweep * i / 720.0;
        AddPoint(extent, cx + r * std::cos(a), cy + r * std::sin(a), t);
    }
}

// Every drawn point of an element, arcs densely, through the placement.
void AddElement(Extent& extent, CACDocumentElement* e, const TACTransformation& t)
{
    // Kinds without a branch below add nothing to the extent.
    if (auto* line = dynamic_cast<CACLine*>(e)) {
        AddPoint(extent, line->startX, line->startY, t);
        AddPoint(extent, line->endX, line->endY, t);
    } else if (auto* arc = dynamic_cast<CACArc*>(e)) {
        // Arcs run counterclockwise in degrees and may pass zero: from 350 to 10 the difference is
        // -340, and adding 360 gives the true sweep of 20.
        double sweep = arc->endAngle - arc->startAngle;
        if (sweep < 0)
            sweep += 360.0;
        AddArc(extent, arc->centerX, arc->centerY, arc->radius, arc->startAngle * M_PI / 180, sweep * M_PI / 180, t);
    } else if (auto* circle = dynamic_cast<CACCircle*>(e)) {
        AddArc(extent, circle->centerX, circle->centerY, circle->radius, 0.0, 2 * M_PI, t);
    } else if (auto* hatch = dynamic_cast<CACHatch*>(e)) {
        for (const TACSubPath& sub : hatch->boundary->subPaths) {
            // A segment stores only where it ends, so the end of the one before is carried along
            // as the start of an arc.
            double px = 0, py = 0;
            for (const TACPathSegment& s : sub.segments) {
                // Closing leads back to a point already counted and cannot widen the extent.
                if (s.kind == TACPathSegment::kClose)
                    continue;
                if (s.kind == TACPathSegment::kArc) {
                    // The circle through both ends with that included angle.
                    const double dx = s.x - px, dy = s.y - py, chord = std::hypot(dx, dy);
                    // A chord is 2 r sin(angle / 2), solved here for r. For a quarter turn from
                    // (1, 0) to (0, 1) the chord is 1.414, r is 1, the distance h from chord to
                    // centre is 0.707, and the centre comes out at (0, 0).
                    const double r = chord / (2 * std::sin(std::fabs(s.arcAngle) / 2));
                    const double h = r * std::cos(s.arcAngle / 2) * (s.arcAngle < 0 ? -1 : 1);
                    const double cx = (px + s.x) / 2 - h * dy / chord * (s.arcAngle < 0 ? -1 : 1);
                    const double cy = (py + s.y) / 2 + h * dx / chord * (s.arcAngle < 0 ? -1 : 1);
                    AddArc(extent, cx, cy, std::fabs(r), std::atan2(py - cy, px - cx), s.arcAngle, t);
                }
                // For a straight piece the ends are its extremes, so no points between them are
                // needed.
                AddPoint(extent, s.x, s.y, t);
                px = s.x;
                py = s.y;
            }
        }
    }
}

} // namespace

TEST_P(DxfBlocksFixture, PlacesWhatEzdxfExpands)
{
    if (!HaveEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    kvtest::TempDir dir;
    const std::string dxf = dir / (GetParam() + ".dxf");
    const kvtest::ProcessResult made = kvtest::Run({Python(), BlocksPeer(), "make", GetParam(), dxf});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const Read r = ReadQuietly(dxf);
    ASSERT_EQ(r.result, 0);
    ASSERT_FALSE(r.document->topElements.empty());
    const std::string dump = dir / "ours.json";
    // The script cannot see the document in memory, so it goes over as JSON, next to the same DXF
    // file that ezdxf reads for itself.
    kvtest::WriteFile(dump, DocumentJson(*r.document));
    const kvtest::ProcessResult compared = kvtest::Run({Python(), BlocksPeer(), "compare", dxf, dump});
    // The exit code is the verdict; the script's output is shown only when it fails.
    EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
}

TEST_P(DxfBlocksFixture, ExtentAsGdalInlinesIt)
{
    if (!HaveEzdxf() || !kvtest::HaveProgram("ogrinfo"))
        GTEST_SKIP() << "python3-ezdxf or gdal-bin is not installed";
    if (GetParam() == "hatches_R2000")
        GTEST_SKIP() << "GDAL runs a spline edge without fit data into the next edge";
    kvtest::TempDir dir;
    const std::string dxf = dir / (GetParam() + ".dxf");
    ASSERT_EQ(kvtest::Run({Python(), BlocksPeer(), "make", GetParam(), dxf}).exitCode, 0);
    const Read r = ReadQuietly(dxf);
    ASSERT_EQ(r.result, 0);

    Extent ours;
    // Elements that are not placements are counted, to be set against GDAL's features together
    // with the inserts.
    int direct = 0;
    for (CACDocumentElement* e : r.document->topElements) {
        auto* use = dynamic_cast<CACUse*>(e);
        if (use == nullptr) {
            ++direct;
            AddElement(ours, e, TACTransformation());
            continue;
        }
        // The lookup throws when the document lacks the block, which fails the test at once. Each
        // use brings its own transformation, so a block placed twice is measured in both places.
        for (CACDocumentElement* inner : r.document->blocks.at(use->blockName)->blockElements)
            AddElement(ours, inner, *use->useTransformation);
    }
    // GDAL makes one feature of every entity and every insert of the drawing.
    DXFSections sections;
    // The file is read a second time as raw pairs because the features follow the INSERT entities
    // of the file, not the number of uses made from them.
    ASSERT_EQ(CDXFReader().ReadFileToSections(CUtils::StringUTF8ToWstring(dxf), sections, nullptr), 0);
    int inserts = 0;
    // Only code 0 names an entity; the same word as the value of another code, such as a text,
    // must not count.
    for (const DXFGroupPair& pair : sections.entities())
        if (pair.groupCode == 0 && std::string(pair.value) == "INSERT")
            ++inserts;

    // With inlining the driver prints the geometry of the blocks where they are placed. Without it
    // there would be no coordinates to compare for them.
    const kvtest::ProcessResult info =
        kvtest::Run({"ogrinfo", "-ro", "-al", "-q", "--config", "DXF_INLINE_BLOCKS", "TRUE", dxf});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    Extent theirs;
    int features = 0;
    std::istringstream in(info.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("OGRFeature(", 0) == 0)
            ++features;
        // Geometry lines are indented and have a parenthesis. Attribute lines such as Layer
        // (String) = 0 have both too, and are told apart by the equals sign.
        if (line.rfind("  ", 0) != 0 || line.find('(') == std::string::npos || line.find(" = ") != std::string::npos)
            continue;
        // The third number has to be known about: read as pairs, 1 2 3 4 5 6 would become (1, 2),
        // (3, 4), (5, 6) instead of two points with a height.
        const bool is3d = line.find(" Z ") != std::string::npos || line.find(" Z(") != std::string::npos;
        std::string coords = line.substr(line.find('('));
        // With commas and parentheses blanked, the rings and parts of a geometry run together into
        // one list of numbers, which is enough for an extent.
        for (char& c : coords)
            if (c == ',' || c == '(' || c == ')' || std::isalpha(static_cast<unsigned char>(c)))
                c = ' ';
        std::istringstream c(coords);
        double x, y, z;
        while (c >> x >> y) {
            if (is3d)
                c >> z;
            theirs.Add(x, y);
        }
    }
    // One feature is expected for each element drawn directly and one for each insert, however
    // much its block holds.
    EXPECT_EQ(features, direct + inserts);
    // GDAL draws curves as polylines, a few degrees a piece.
    const double tolerance = 2e-3 * std::max({1.0, theirs.maxX - theirs.minX, theirs.maxY - theirs.minY});
    // For a lone circle of radius 10 the tolerance is 0.002 * 20 = 0.04, while a polyline of 4
    // degrees a piece falls short of it by at most 10 * (1 - cos 2°), about 0.006.
    EXPECT_NEAR(ours.minX, theirs.minX, tolerance);
    EXPECT_NEAR(ours.minY, theirs.minY, tolerance);
    EXPECT_NEAR(ours.maxX, theirs.maxX, tolerance);
    EXPECT_NEAR(ours.maxY, theirs.maxY, tolerance);
}

// Both tests of the fixture run for every name, so each file is made anew in a folder of its own.
INSTANTIATE_TEST_SUITE_P(Fixtures, DxfBlocksFixture,
                         testing::Values("door_R2000", "door_R2018", "nested_R2000", "nested_R2018", "hatches_R2000",
                                         "hatches_R2018"));

TEST_P(DxfHatchCorpus, HatchBoundariesLieOnEzdxfs)
{
    KVTEST_NEED_CORPORA();
    if (!HaveEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    const std::string path = kvtest::Corpus("dxf/ezdxf/" + GetParam() + ".dxf");
    const Read r = ReadQuietly(path);
    ASSERT_EQ(r.result, 0);
    kvtest::TempDir dir;
    const std::string dump = dir / "ours.json";
    kvtest::WriteFile(dump, DocumentJson(*r.document));
    // No make job is needed here, as the drawing comes from the corpus.
    const kvtest::ProcessResult compared = kvtest::Run({Python(), BlocksPeer(), "hatches", path, dump});
    EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
}

INSTANTIATE_TEST_SUITE_P(Files, DxfHatchCorpus,
                         testing::Values("hatches_1", "hatches_2", "clockwise_arcs_hatch", "hatch_issues",
                                         "transform_hatch_pattern", "colors", "dimension_in_nested_blocks",
                                         "multi_insert_with_attribs"));

TEST_P(DxfLineTypeShape, ShapeLineTypesGetTheirNames)
{
    if (!HaveEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    kvtest::TempDir dir;
    const std::string dxf = dir / "ltype.dxf";
    ASSERT_EQ(kvtest::Run({Python(), BlocksPeer(), "ltype", GetParam().first, dxf}).exitCode, 0);
    const Read r = ReadQuietly(dxf);
    ASSERT_EQ(r.result, 0);
    CACLine* line = r.First<CACLine>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(CUtils::WstringToStringUTF8(line->lineTypeName), GetParam().second);
    // This has to stop the test when it fails, since the next lines go through the pointer.
    ASSERT_NE(line->lineTypeShape, nullptr);
    EXPECT_DOUBLE_EQ(line->lineTypeShape->patternLength, 0.2);
    // In DXF a length of 0 is a dot and a negative one a gap, so the pattern is a point followed
    // by a gap of 0.2, which is also the whole pattern length.
    EXPECT_EQ(line->lineTypeShape->dashLengths, (std::vector<double>{0.0, -0.2}));
    EXPECT_DOUBLE_EQ(line->lineTypeScale, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Fonts, DxfLineTypeShape,
                         testing::Values(std::make_pair(std::string("lower"), std::string("BATTING")),
                                         std::make_pair(std::string("upper"), std::string("MYBATT"))),
                         [](const testing::TestParamInfo<std::pair<std::string, std::string>>& info) {
                             // Without this the cases would be numbered; the first string holds
                             // letters only, as GoogleTest requires of a name.
                             return info.param.first;
                         });
