// Crop tests and the records of what lies outside the crop box.
#include "BuildDocument.h"
#include "RecordingCreator.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cfloat>

using kvtest::Creator;
using kvtest::DocBuilder;

namespace {

// Sets a height range of 1e8 either way, which holds the flat elements of these tests, so that x
// and y alone decide a case.
TACBoundingBox Box(double minX, double minY, double maxX, double maxY)
{
    TACBoundingBox b;
    b.minX = minX;
    b.minY = minY;
    b.maxX = maxX;
    b.maxY = maxY;
    b.minZ = -1e8;
    b.maxZ = 1e8;
    return b;
}

// Pins the tolerance of the box test on all four sides: a gap of 1e-5 still counts as inside and
// one of 2e-5 does not. The row ending on the left edge has no height either (y from 1 to 1), so a
// touching box without area must pass too. An empty element box is outside any crop box that is
// itself not empty.
TEST(CropTests, BoxTestTolerance)
{
    const TACBoundingBox crop = Box(0, 0, 10, 10);
    struct Case
    {
        const char* name;
        TACBoundingBox box;
        bool inside;
    } cases[] = {
        {"inside", Box(1, 1, 2, 2), true},
        {"overlapping", Box(-5, -5, 1, 1), true},
        {"covering", Box(-50, -50, 50, 50), true},
        {"left within 1e-5", Box(-3, 1, -1e-5, 2), true},
        {"left 2e-5 away", Box(-3, 1, -2e-5, 2), false},
        {"below within 1e-5", Box(1, -3, 2, -1e-5), true},
        {"below 2e-5 away", Box(1, -3, 2, -2e-5), false},
        {"right within 1e-5", Box(10 + 1e-5, 1, 12, 2), true},
        {"right 2e-5 away", Box(10 + 2e-5, 1, 12, 2), false},
        {"above within 1e-5", Box(1, 10 + 1e-5, 2, 12), true},
        {"above 2e-5 away", Box(1, 10 + 2e-5, 2, 12), false},
        {"ending on the left edge", Box(-5, 1, 0, 1), true},
        {"empty box", TACBoundingBox(), false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CDocumentCreatorBase::BoxInsideCrop(crop, k.box), k.inside) << k.name;
    // An empty crop box crops nothing, not even an empty element box.
    EXPECT_TRUE(CDocumentCreatorBase::BoxInsideCrop(TACBoundingBox(), TACBoundingBox()));
    // The last argument is a radius around the point. At x = -1 a radius of 1 just reaches the
    // edge at 0; at x = -1.1 it ends at -0.1, far beyond the tolerance.
    EXPECT_TRUE(CDocumentCreatorBase::PointInsideCrop(crop, Point3DKV{-1, 5, 0}, 1.0));
    EXPECT_FALSE(CDocumentCreatorBase::PointInsideCrop(crop, Point3DKV{-1.1, 5, 0}, 1.0));
    // The segment lies outside but for its end point on the edge x = 0, and touching is enough.
    EXPECT_TRUE(CDocumentCreatorBase::SegmentInsideCrop(crop, Point3DKV{-5, 5, 0}, Point3DKV{0, 5, 0}));
}

// Guards against treating a crop box whose z limits were never set as empty in height, which would
// drop all elements or switch cropping off.
TEST(CropTests, ACropBoxWithoutHeightsCropsAtEveryHeight)
{
    DocBuilder b;
    TiXmlElement high("line"), far("line");
    auto* h = b.Line(1, 1, 2, 2);
    // Both ends are raised, so the whole line is at height 5000 while x and y stay inside the crop
    // box.
    h->startZ = h->endZ = 5000;
    h->SetParsedXMLNode(&high);
    b.Line(50, 50, 60, 60)->SetParsedXMLNode(&far);
    TACBoundingBox crop; // x and y only
    crop.minX = 0;
    crop.minY = 0;
    crop.maxX = 10;
    crop.maxY = 10;
    Creator c;
    c.Run(b.doc, false, true, crop);
    // The high line is the one created; the far line fails on x and y and is recorded instead.
    EXPECT_EQ(c.Count("CreateLineElement"), 1u);
    ASSERT_EQ(c.GetXMLNodesOutsideCrop().size(), 1u);
    EXPECT_EQ(c.GetXMLNodesOutsideCrop()[0].node, &far);
}

TEST(CropRecords, PathsRecordTheirOutsideSubpaths)
{
    DocBuilder b;
    TiXmlElement partial("path"), outside("path");
    // Subpaths 0 and 3 are outside, 1 and 2 inside, so the path is kept in part.
    auto* p = b.Path({{{-50, 0}, {-40, 0}}, {{1, 1}, {2, 2}}, {{3, 3}, {4, 4}}, {{50, 50}, {60, 60}}});
    p->SetParsedXMLNode(&partial);
    // The two subpaths lie on either side of the crop box. Their joint box, x from -50 to 60 and y
    // from 0 to 60, covers it, so a test of the joint box alone would keep this path. It has to be
    // judged by its subpaths.
    auto* all = b.Path({{{-50, 0}, {-40, 0}}, {{50, 50}, {60, 60}}});
    all->SetParsedXMLNode(&outside);
    // The insideCrop marks sit on the path in the shared document, so the second round starts with
    // the marks the first one left, while its Creator and records are new.
    for (bool measure : {false, true}) {
        Creator c;
        c.Run(b.doc, measure, true, Box(0, 0, 10, 10));
        EXPECT_FALSE(p->subPaths[0].insideCrop);
        EXPECT_TRUE(p->subPaths[1].insideCrop);
        EXPECT_TRUE(p->subPaths[2].insideCrop);
        EXPECT_FALSE(p->subPaths[3].insideCrop);
        const auto& records = c.GetXMLNodesOutsideCrop();
        // The partial record is made in measuring runs too; the whole path
        // only by the crop test.
        ASSERT_EQ(records.size(), measure ? 1u : 2u);
        EXPECT_EQ(records[0].node, &partial);
        // Indices count from 0 in subpath order, and each is followed by a semicolon, the last one
        // included.
        EXPECT_EQ(records[0].subPathIndices, "0;3;");
        if (!measure) {
            EXPECT_EQ(records[1].node, &outside);
            // An empty index text means that the element is outside as a whole, not that nothing
            // of it is.
            EXPECT_EQ(records[1].subPathIndices, "");
            EXPECT_EQ(c.Count("CreatePathElement"), 1u);
            const TACBoundingBox& box = c.GetCreatedDocumentAABB();
            // The document box grows only by the subpaths that are drawn: from (1, 1) of subpath 1
            // to (4, 4) of subpath 2. The ends at -50 and 60 must not show.
            EXPECT_EQ(box.minX, 1.0);
            EXPECT_EQ(box.maxX, 4.0);
        }
    }
}

// Four elements outside make two records: line and circle share one node, and the two lines
// without a node share one null entry. The order is that of first appearance.
TEST(CropRecords, EachNodeIsRecordedOnceAndNullOnlyOnce)
{
    DocBuilder b;
    TiXmlElement shared("g");
    b.Line(50, 50, 60, 60)->SetParsedXMLNode(&shared);
    b.Circle(70, 70, 1)->SetParsedXMLNode(&shared);
    b.Line(80, 80, 90, 90); // no node
    b.Line(81, 80, 90, 90); // no node either
    Creator c;
    c.Run(b.doc, false, true, Box(0, 0, 10, 10));
    const auto& records = c.GetXMLNodesOutsideCrop();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].node, &shared);
    EXPECT_EQ(records[1].node, nullptr);
    // A next run starts a fresh list.
    c.Run(b.doc, false, true, Box(0, 0, 100, 100));
    // All four elements fit in the larger box, the circle reaching x = 71, so an entry here could
    // only be left over from the run before.
    EXPECT_TRUE(c.GetXMLNodesOutsideCrop().empty());
}

TEST(CropRecords, UsesAreDroppedOnlyWhenNothingOfThemIsInside)
{
    DocBuilder b;
    TiXmlElement partUse("use"), farUse("use"), emptyUse("use"), blockLine("line"), nestedUse("use");
    b.OpenBlock("part"); // one element outside, nine inside
    b.Line(50, 50, 60, 60)->SetParsedXMLNode(&blockLine);
    // These lines run from x = 1 to 2 at heights y = 0 to 8, all inside the crop box when the
    // block is used unshifted.
    for (int i = 0; i < 9; ++i)
        b.Line(1, i, 2, i);
    b.CloseBlock();
    b.OpenBlock("empty");
    b.CloseBlock();
    b.OpenBlock("outer"); // a use of "part" far away, then own content outside
    // Moved by 1000 in x, even the nine near lines of "part" land at x = 1001 and beyond, so this
    // nested use adds nothing visible to "outer".
    b.Use("part", 1000, 0)->SetParsedXMLNode(&nestedUse);
    b.Line(70, 70, 80, 80);
    b.CloseBlock();
    b.Use("part")->SetParsedXMLNode(&partUse);
    b.Use("part", 1000, 1000)->SetParsedXMLNode(&farUse);
    b.Use("empty")->SetParsedXMLNode(&emptyUse);
    // Given no node on purpose: once dropped, this use must appear as the null entry.
    b.Use("outer");
    Creator c;
    c.Run(b.doc, false, true, Box(0, 0, 10, 10));
    std::vector<TiXmlNode*> nodes;
    for (const auto& r : c.GetXMLNodesOutsideCrop())
        nodes.push_back(r.node);
    // Block content is never recorded; the partly visible use stays; the
    // outer use (content all outside, nested use included) has no node.
    EXPECT_EQ(nodes, (std::vector<TiXmlNode*>{&farUse, &emptyUse, nullptr}));
    // The nine lines come from the unshifted use of "part"; its tenth, at 50 to 60, is cropped
    // without a record.
    EXPECT_EQ(c.Count("CreateLineElement"), 9u);
    // In a measuring run only the use of the empty block is recorded.
    Creator m;
    m.Run(b.doc, true, true, Box(0, 0, 10, 10));
    ASSERT_EQ(m.GetXMLNodesOutsideCrop().size(), 1u);
    EXPECT_EQ(m.GetXMLNodesOutsideCrop()[0].node, &emptyUse);
}

TEST(CropBoxes, TransformedBoxesOfEachKind)
{
    DocBuilder b;
    Creator c;
    // The right factor acts first, so x becomes 2x + 10 and y stays as it is. The expected values
    // below follow from this.
    const TACTransformation t = TACTransformation::Translation(10, 0) * TACTransformation::Scale(2, 1);
    auto* poly = b.Add<CACPolyline>();
    // Repeated points and the return to the start must not disturb the box. x = 0 gives 10, x = 5
    // gives 20, and the height 3 passes through unchanged.
    poly->points = {{0, 0, 0}, {0, 0, 0}, {5, 0, 3}, {0, 0, 0}};
    TACBoundingBox box = CDocumentCreatorBase::GetTransformedAABB(c, t, *poly);
    EXPECT_EQ(box.minX, 10.0);
    EXPECT_EQ(box.maxX, 20.0);
    EXPECT_EQ(box.maxZ, 3.0);
    auto* spline = b.Add<CACSpline>();
    // The box is taken over the control points: x = -1 gives 8 and x = 1 gives 12.
    spline->controlPoints = {{1, 1, 1}, {-1, 2, 0}};
    box = CDocumentCreatorBase::GetTransformedAABB(c, t, *spline);
    EXPECT_EQ(box.minX, 8.0);
    EXPECT_EQ(box.maxX, 12.0);
    EXPECT_EQ(box.maxY, 2.0);
    auto* hatch = b.Add<CACHatch>();
    EXPECT_TRUE(CDocumentCreatorBase::GetTransformedAABB(c, t, *hatch).IsEmpty()); // no boundary
    auto* path = b.Path({{{0, 0}, {1, 1}}});
    // If the close counted, its x = 100 would push maxX to 210 instead of the 12 that x = 1 gives.
    path->subPaths[0].segments.push_back({TACPathSegment::kClose, 100, 100, 0, 0}); // a close does not count
    box = CDocumentCreatorBase::GetTransformedAABB(c, t, *path);
    EXPECT_EQ(box.maxX, 12.0);
    EXPECT_EQ(box.maxY, 1.0);
    // A line gets an empty box from this function, so an empty result does not prove that an
    // element has nothing to draw.
    EXPECT_TRUE(CDocumentCreatorBase::GetTransformedAABB(c, t, *b.Line(0, 0, 1, 1)).IsEmpty());
}

} // namespace
