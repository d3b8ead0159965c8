// Per-kind conversion: what each element kind hands its hook and adds to the
// created box.
#include "BuildDocument.h"
#include "RecordingCreator.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>

using kvtest::Creator;
using kvtest::DocBuilder;

namespace {

constexpr double kPi = 3.14159265358979323846;

TACBoundingBox Box(double minX, double minY, double maxX, double maxY)
{
    TACBoundingBox b;
    b.minX = minX;
    b.minY = minY;
    b.maxX = maxX;
    b.maxY = maxY;
    return b;
}

void ExpectBox(const TACBoundingBox& box, double minX, double minY, double maxX, double maxY, double tolerance)
{
    EXPECT_NEAR(box.minX, minX, tolerance);
    EXPECT_NEAR(box.minY, minY, tolerance);
    EXPECT_NEAR(box.maxX, maxX, tolerance);
    EXPECT_NEAR(box.maxY, maxY, tolerance);
}

TEST(CreatorKinds, ArcUnderScale)
{
    DocBuilder b;
    b.Arc(0, 0, 1, 0, 90);
    Creator c;
    c.Run(b.doc, false, true, TACBoundingBox(), 2.0);
    const auto arc = c.Of("CreateArcElement").at(0);
    EXPECT_EQ(arc.v1, 2.0);
    EXPECT_EQ(arc.v2, 0.0);
    EXPECT_EQ(arc.v3, 90.0);
    EXPECT_EQ(arc.v4, 1.0);
    ExpectBox(c.GetCreatedDocumentAABB(), 0, 0, 2, 2, 1e-6);
    EXPECT_EQ(c.GetCreatedDocumentAABB().minZ, 0.0);
}

// A door swing placed turned and mirrored: the arc must land where its mapped
// points are, still counter-clockwise.
TEST(CreatorKinds, ArcsOfRotatedAndMirroredBlockPlacements)
{
    struct Case
    {
        const char* name;
        TACTransformation placement;
        double start, end;             // the hook's angles
        double minX, minY, maxX, maxY; // the box in host coordinates
    } cases[] = {
        {"plain", TACTransformation(), 0, 90, 0, 0, 1, 1},
        {"rotate(90)", TACTransformation::Rotation(kPi / 2), 90, 180, -1, 0, 0, 1},
        {"rotate(45)", TACTransformation::Rotation(kPi / 4), 45, 135, -std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5),
         1},
        {"scale(-1,1)", TACTransformation::Scale(-1, 1), 90, 180, -1, 0, 0, 1},
        {"scale(1,-1)", TACTransformation::Scale(1, -1), -90, 0, 0, -1, 1, 0},
        {"rotate(90) scale(-1,1)", TACTransformation::Rotation(kPi / 2) * TACTransformation::Scale(-1, 1), -180, -90,
         -1, -1, 0, 0},
    };
    for (const Case& k : cases) {
        DocBuilder b;
        b.OpenBlock("door");
        b.Arc(0, 0, 1, 0, 90);
        b.CloseBlock();
        b.Use("door")->SetTranformation(kvtest::Transform(k.placement));
        Creator c;
        c.Run(b.doc);
        const auto arc = c.Of("CreateArcElement").at(0);
        EXPECT_NEAR(arc.v2, k.start, 1e-4) << k.name;
        EXPECT_NEAR(arc.v3, k.end, 1e-4) << k.name;
        EXPECT_NEAR(arc.v1, 1.0, 1e-12) << k.name;
        ExpectBox(c.GetCreatedDocumentAABB(), k.minX, k.minY, k.maxX, k.maxY, 1e-6);
        // The hook's end points are the mapped end points of the arc.
        double sx = 1, sy = 0, ex = 0, ey = 1;
        k.placement.Apply(sx, sy);
        k.placement.Apply(ex, ey);
        const double a0 = arc.v2 * kPi / 180, a1 = arc.v3 * kPi / 180;
        const bool mirrored = k.placement.a * k.placement.d - k.placement.b * k.placement.c < 0;
        if (mirrored)
            std::swap(sx, ex), std::swap(sy, ey);
        EXPECT_NEAR(std::cos(a0), sx, 1e-6) << k.name;
        EXPECT_NEAR(std::sin(a0), sy, 1e-6) << k.name;
        EXPECT_NEAR(std::cos(a1), ex, 1e-6) << k.name;
        EXPECT_NEAR(std::sin(a1), ey, 1e-6) << k.name;
    }
}

TEST(CreatorKinds, ArcCrossingTheCropBoxIsKeptAndOneAwayIsDropped)
{
    DocBuilder b;
    TiXmlElement crossing("path"), away("path");
    b.Arc(0, 0, 10, 0, 180)->SetParsedXMLNode(&crossing); // both ends outside the box at its top
    b.Arc(0, 0, 10, 180, 270)->SetParsedXMLNode(&away);   // the lower left quarter
    Creator c;
    c.Run(b.doc, false, true, Box(-1, 9, 1, 11));
    EXPECT_EQ(c.Count("CreateArcElement"), 1u);
    ASSERT_EQ(c.GetXMLNodesOutsideCrop().size(), 1u);
    EXPECT_EQ(c.GetXMLNodesOutsideCrop()[0].node, &away);
    EXPECT_EQ(c.GetXMLNodesOutsideCrop()[0].creatorMark, 1);
    ExpectBox(c.GetCreatedDocumentAABB(), -10, 0, 10, 10, 1e-5);
}

TEST(CreatorKinds, ArcSweepsAcrossZeroAndFullTurns)
{
    struct Case
    {
        double start, end;
        double minX, minY, maxX, maxY;
    } cases[] = {
        {350, 10, std::cos(10 * kPi / 180), -std::sin(10 * kPi / 180), 1, std::sin(10 * kPi / 180)},
        {0, 360, -1, -1, 1, 1},
        {-90, 90, 0, -1, 1, 1},
        {30, 30, std::cos(kPi / 6), 0.5, std::cos(kPi / 6), 0.5},
    };
    for (const Case& k : cases) {
        DocBuilder b;
        b.Arc(0, 0, 1, k.start, k.end);
        Creator c;
        c.Run(b.doc, true);
        ExpectBox(c.GetCreatedDocumentAABB(), k.minX, k.minY, k.maxX, k.maxY, 1e-6);
    }
}

TEST(CreatorKinds, CircleRadiusIsTheMeanLengthOfTheMappedAxes)
{
    struct Case
    {
        const char* name;
        TACTransformation t;
        double radius;
    } cases[] = {
        {"identity", TACTransformation(), 1},
        {"rotate(90)", TACTransformation::Rotation(kPi / 2), 1},
        {"rotate(45)", TACTransformation::Rotation(kPi / 4), 1},
        {"scale(2,3)", TACTransformation::Scale(2, 3), 2.5},
        {"scale(-1,1)", TACTransformation::Scale(-1, 1), 1},
        {"rotate(30) scale(2)", TACTransformation::Rotation(kPi / 6) * TACTransformation::Scale(2, 2), 2},
    };
    for (const Case& k : cases) {
        DocBuilder b;
        b.Circle(1, 0, 1)->SetTranformation(kvtest::Transform(k.t));
        Creator c;
        c.Run(b.doc);
        const auto circle = c.Of("CreateCircleElement").at(0);
        EXPECT_NEAR(circle.v1, k.radius, 1e-12) << k.name;
        EXPECT_EQ(circle.v2, 0.0);
        EXPECT_EQ(circle.v3, 1.0);
        double x = 1, y = 0;
        k.t.Apply(x, y);
        EXPECT_NEAR(circle.p1.x, x, 1e-12) << k.name;
        EXPECT_NEAR(circle.p1.y, y, 1e-12) << k.name;
        ExpectBox(c.GetCreatedDocumentAABB(), x - k.radius, y - k.radius, x + k.radius, y + k.radius, 1e-12);
    }
}

TEST(CreatorKinds, SpecialSequencesInTexts)
{
    struct Case
    {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"%%C50", L"\u00D850"},        {L"%%c50", L"%%c50"},
        {L"%%p %%d", L"%%p %%d"},       {L"10%%P0.5 %%D %%C", L"10\u00B10.5 \u00B0 \u00D8"},
        {L"\u00E2 1", L"\u2248 1"},     {L"m\u00C2\u00B2 m\u00C2\u00B3", L"m\u00B2 m\u00B3"},
        {L"\u00CE\u0094h", L"\u0394h"}, {L"\u00C2 alone", L"\u00C2 alone"},
        {L"%%%%C", L"%%\u00D8"},        {L"", L""},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CDocumentCreatorBase::ConvertSpecialSequences(k.in), k.out);
        DocBuilder b;
        b.Text(k.in, 0, 0);
        Creator c;
        c.Run(b.doc);
        EXPECT_EQ(c.Of("CreateTextElement").at(0).text, k.out);
    }
}

TEST(CreatorKinds, TextPositionAngleAndHeight)
{
    struct Case
    {
        const char* name;
        double dirX, dirY;
        double textSize;
        double drawingScale;
        TACTransformation t;
        double angle, height, meanScale;
    } cases[] = {
        {"plain", 0, 0, 2.5, 100, TACTransformation(), 0, 25, 1},
        {"backwards along x", -1, 0, 2.5, 100, TACTransformation(), 0, 25, 1},
        {"upwards", 0, 1, 2.5, 100, TACTransformation(), kPi / 2, 25, 1},
        {"no size", 0, 0, -1, 100, TACTransformation(), 0, 1, 1},
        {"scaled", 0, 0, 2.5, 50, TACTransformation::Scale(2, 2), 0, 100, 2},
        {"turned", 0, -1, 1, 1000, TACTransformation::Rotation(kPi / 6), kPi / 6 - kPi / 2, 1, 1},
    };
    for (const Case& k : cases) {
        DocBuilder b;
        auto* text = b.Text(L"T", 3, 4);
        text->directionX = k.dirX;
        text->directionY = k.dirY;
        text->SetTranformation(kvtest::Transform(k.t));
        kvtest::Attributes(text)->textSize = k.textSize;
        Creator c;
        c.drawingScale = k.drawingScale;
        c.Run(b.doc);
        const auto hook = c.Of("CreateTextElement").at(0);
        double x = 3, y = 4;
        k.t.Apply(x, y);
        EXPECT_NEAR(hook.p1.x, x, 1e-12) << k.name;
        EXPECT_NEAR(hook.p1.y, y, 1e-12) << k.name;
        EXPECT_NEAR(hook.v3, k.angle, 1e-12) << k.name;
        EXPECT_NEAR(hook.v1, k.height, 1e-9) << k.name;
        EXPECT_NEAR(hook.v2, k.meanScale, 1e-12) << k.name;
        EXPECT_EQ(hook.element, text);
        const double m = 10 * k.meanScale;
        ExpectBox(c.GetCreatedDocumentAABB(), x - m, y - m, x + m, y + m, 1e-9);
    }
}

TEST(CreatorKinds, MultileaderIsCreatedWithoutCropOrBoxAndNotMeasured)
{
    DocBuilder b;
    auto* leader = b.Add<CACMultiLeader>();
    leader->text = L"%%D";
    leader->x = 1000;
    kvtest::Attributes(leader)->textSize = 2;
    {
        Creator c;
        c.Run(b.doc, true);
        EXPECT_TRUE(c.GetCreatedDocumentAABB().IsEmpty());
        EXPECT_EQ(c.maxTextSize, 1e-9);
        EXPECT_EQ(c.Count("GetDrawingScale"), 0u);
    }
    Creator c;
    c.Run(b.doc, false, true, Box(0, 0, 1, 1));
    const auto hook = c.Of("CreateMultileaderElement").at(0);
    EXPECT_EQ(hook.text, L"\u00B0");
    EXPECT_EQ(hook.p1.x, 1000.0);
    EXPECT_EQ(hook.v1, 20.0);
    EXPECT_TRUE(c.GetCreatedDocumentAABB().IsEmpty());
    EXPECT_TRUE(c.GetXMLNodesOutsideCrop().empty());
}

TEST(CreatorKinds, AreasWithoutCreateAreasStillMeasureAndCrop)
{
    DocBuilder b;
    TiXmlElement insideNode("path"), outsideNode("path"), polyNode("polyline"), hatchNode("path");
    b.Path({{{1, 1}, {2, 2}}})->SetParsedXMLNode(&insideNode);
    b.Path({{{50, 50}, {60, 60}}})->SetParsedXMLNode(&outsideNode);
    auto* poly = b.Add<CACPolyline>();
    poly->points = {{0, 0, 0}, {0, 0, 5}, {5, 0, 0}, {0, 0, 0}};
    poly->SetParsedXMLNode(&polyNode);
    auto* hatch = b.Add<CACHatch>();
    hatch->boundary = new CACPath(&b.doc);
    TACSubPath s;
    s.segments = {
        {TACPathSegment::kMove, 3, 3, 0, 0}, {TACPathSegment::kLine, 4, 3, 0, 0}, {TACPathSegment::kClose, 3, 3, 0, 0}};
    hatch->boundary->subPaths.push_back(s);
    hatch->SetParsedXMLNode(&hatchNode);
    for (bool areas : {false, true}) {
        Creator c;
        c.Run(b.doc, false, areas, Box(0, 0, 10, 10));
        EXPECT_EQ(c.Count("CreatePathElement"), areas ? 1u : 0u);
        EXPECT_EQ(c.Count("CreatePolylineElement"), areas ? 1u : 0u);
        EXPECT_EQ(c.Count("CreateHatchElement"), areas ? 1u : 0u);
        ExpectBox(c.GetCreatedDocumentAABB(), 0, 0, 5, 3, 0);
        ASSERT_EQ(c.GetXMLNodesOutsideCrop().size(), 1u);
        EXPECT_EQ(c.GetXMLNodesOutsideCrop()[0].node, &outsideNode);
        EXPECT_EQ(c.GetXMLNodesOutsideCrop()[0].subPathIndices, "");
        if (areas) {
            // Repeated points dropped (z not compared), each mapped.
            const auto points = c.Of("CreatePolylineElement")[0].points;
            ASSERT_EQ(points.size(), 3u);
            EXPECT_EQ(points[1].x, 5.0);
            EXPECT_EQ(points[2].x, 0.0);
        }
    }
}

TEST(CreatorKinds, ImageCornersAndTextureRecord)
{
    DocBuilder b;
    auto* image = b.Add<CACImage>();
    image->width = 4;
    image->height = 2;
    image->filePath = L"/tex/a.png";
    auto* turned = b.Add<CACImage>();
    turned->width = 4;
    turned->height = 2;
    turned->SetTranformation(kvtest::Transform(TACTransformation::Rotation(kPi / 2)));
    Creator c;
    c.Run(b.doc);
    const auto hooks = c.Of("CreateImageElement");
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].p1.x, 2.0);
    EXPECT_EQ(hooks[0].p1.y, 1.0);
    EXPECT_EQ(hooks[0].p2.x, 0.0);
    EXPECT_EQ(hooks[0].p2.y, 2.0);
    EXPECT_EQ(hooks[0].v1, 4.0);
    EXPECT_EQ(hooks[0].v2, 2.0);
    EXPECT_EQ(hooks[0].v3, 0.0);
    EXPECT_EQ(hooks[0].text, L"/tex/a.png");
    EXPECT_NEAR(hooks[1].v3, kPi / 2, 1e-12);
    ASSERT_EQ(c.textures.size(), 2u);
    const TTextureImageInfo& t = c.textures[0];
    EXPECT_EQ(t.centerX, 2.0);
    EXPECT_EQ(t.centerY, 1.0);
    EXPECT_EQ(t.cornerX, 0.0);
    EXPECT_EQ(t.cornerY, 2.0);
    EXPECT_EQ(t.anchorX, 0.0);
    EXPECT_EQ(t.anchorY, 0.0);
    EXPECT_EQ(t.width, 4.0);
    EXPECT_EQ(t.height, 2.0);
    EXPECT_EQ(t.filePath, L"/tex/a.png");
    EXPECT_NEAR(c.textures[1].centerX, -1.0, 1e-12);
    EXPECT_NEAR(c.textures[1].centerY, 2.0, 1e-12);
    ExpectBox(c.GetCreatedDocumentAABB(), -2, 0, 4, 4, 1e-12);
}

TEST(CreatorKinds, SplinesOutsideAreSkippedWithoutARecord)
{
    DocBuilder b;
    TiXmlElement node("spline");
    auto* outside = b.Add<CACSpline>();
    outside->controlPoints = {{50, 50, 0}, {60, 60, 1}};
    outside->SetParsedXMLNode(&node);
    auto* inside = b.Add<CACSpline>();
    inside->controlPoints = {{1, 1, 0}, {2, 3, 4}};
    b.Add<CACSpline>(); // no control points: an empty box, skipped too
    Creator c;
    c.Run(b.doc, false, false, Box(0, 0, 10, 10));
    EXPECT_EQ(c.Count("CreateSplineElement"), 1u); // whatever createAreas says
    EXPECT_TRUE(c.GetXMLNodesOutsideCrop().empty());
    ExpectBox(c.GetCreatedDocumentAABB(), 1, 1, 2, 3, 0);
    EXPECT_EQ(c.GetCreatedDocumentAABB().maxZ, 4.0);
}

TEST(CreatorKinds, DimensionsMeasureTheirPointsAndLine)
{
    DocBuilder b;
    TiXmlElement node("dimension");
    auto* inside = b.Add<CACDimension>();
    inside->points = {{1, 1, 0}, {3, 2, 0}};
    inside->startX = 0;
    inside->endX = 4;
    inside->endZ = 1;
    auto* outside = b.Add<CACDimension>();
    outside->startX = 40;
    outside->endX = 50;
    outside->SetParsedXMLNode(&node);
    Creator c;
    EXPECT_EQ(c.Run(b.doc, false, true, Box(0, 0, 10, 10)), 0);
    EXPECT_EQ(c.Count("CreateDimensionElement"), 1u);
    ASSERT_EQ(c.GetXMLNodesOutsideCrop().size(), 1u);
    ExpectBox(c.GetCreatedDocumentAABB(), 0, 0, 4, 2, 0);
    EXPECT_EQ(c.GetCreatedDocumentAABB().maxZ, 1.0);
}

} // namespace

namespace {

TEST(CreatorKinds, MarginsReachPastSidesTheCentreDoesNotPass)
{
    DocBuilder b;
    b.Line(0, 0, 10, 10);
    b.Circle(9.5, 5, 1);
    b.Text(L"t", 0.5, 5);
    Creator c;
    c.Run(b.doc, true);
    const TACBoundingBox& box = c.GetCreatedDocumentAABB();
    EXPECT_EQ(box.maxX, 10.5);
    EXPECT_EQ(box.minX, -9.5);
    EXPECT_EQ(box.maxY, 15.0);
}

} // namespace
