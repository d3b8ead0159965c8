// The drawing model: ownership, attribute reads, transformations, boxes, arcs.
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Documents/TACBoundingBox.h"
#include "Documents/TACTransformation.h"
#include "Documents/TEllypticArc.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

TEST(DocumentModel, NewDocumentDefaultsAndOwnership)
{
    auto* d = new CACDocument(L"/plans/a.svg");
    EXPECT_EQ(d->name, L"/plans/a.svg");
    EXPECT_EQ(d->units, 1.0);
    EXPECT_EQ(d->originX, 0.0);
    EXPECT_EQ(d->originY, 0.0);
    EXPECT_TRUE(d->elements.empty());
    EXPECT_TRUE(d->patterns.empty());
    EXPECT_TRUE(d->blocks.empty());
    // Room for many elements is reserved up front. The capacity may be larger, hence no exact
    // comparison.
    EXPECT_GE(d->elements.capacity(), 8192u);

    // Made and never listed anywhere: still freed with the document (ASan
    // reports a leak or a double free otherwise).
    auto* line = new CACLine(d);
    // With false the block only refers to its elements, and the circle added next is freed by the
    // document alone.
    auto* block = new CACBlock(d, false);
    block->blockElements.push_back(new CACCircle(d));
    // Patterns, transformations, draw attributes and line type shapes are not elements. Each is
    // made with plain new here and has to be freed by the object it is hung on.
    block->blockPatterns.push_back(new TACPattern);
    auto* use = new CACUse(d);
    use->useTransformation = new TACTransformation;
    line->drawAttributes = new TACDrawAttributes;
    line->transformation = new TACTransformation;
    line->lineTypeShape = new TACLineTypeShape;
    d->patterns.push_back(new TACPattern);
    d->blocks["b"] = block;
    // Line, block, circle and use: an element enters the document's list in its own constructor,
    // without a call by the test.
    EXPECT_EQ(d->elements.size(), 4u);
    EXPECT_EQ(line->document, d);
    delete d;
}

TEST(DocumentModel, BlockThatOwnsItsElementsFreesThemOnce)
{
    auto* d = new CACDocument(L"x");
    // With true the block claims the line as well, which the document also lists. Both references
    // must lead to a single delete.
    auto* block = new CACBlock(d, true);
    block->blockElements.push_back(new CACLine(d));
    delete d; // the document frees each element once
}

// The constructor enters the element into its document, so a null document is refused with an
// exception of exactly this type and text.
TEST(DocumentModel, ElementNeedsADocument)
{
    EXPECT_EQ(kvtest::ThrownText<std::invalid_argument>([] { CACLine line(nullptr); }),
              "A drawing element needs its document");
}

TEST(DocumentModel, Defaults)
{
    // The document is on the stack and frees the elements below at the end of the test, so none of
    // them is deleted by hand.
    CACDocument d(L"x");
    auto* text = new CACText(&d);
    // A text counts as having a colour from the start, although the value is -1, whereas a line
    // does so only after SetColor. The colour value alone does not tell the two states apart.
    EXPECT_TRUE(text->IsColorSet());
    EXPECT_EQ(text->GetColor(), -1);
    EXPECT_EQ(text->alignment, 7);
    EXPECT_EQ(text->plainText, 1);
    auto* line = new CACLine(&d);
    EXPECT_FALSE(line->IsColorSet());
    EXPECT_EQ(line->GetParsedPositionRow(), -1);
    EXPECT_EQ(line->GetParsedPositionColumn(), 0);
    EXPECT_EQ(line->thickness, -1.0);
    EXPECT_EQ(line->lineTypeScale, -1.0);
    line->SetColor(0x102030);
    EXPECT_TRUE(line->IsColorSet());
    EXPECT_EQ(line->GetColor(), 0x102030);
    TACDrawAttributes a;
    EXPECT_EQ(a.pen, -1);
    EXPECT_EQ(a.color, 0u);
    EXPECT_EQ(a.lineWidth, -1.0);
    EXPECT_EQ(a.lineType, -1);
    EXPECT_EQ(a.textSize, -1.0);
    EXPECT_EQ((new CACGroup(&d))->groupColor, -1);
}

TEST(DocumentModel, IntAttributes)
{
    CACDocument d(L"x");
    auto* e = new CACLine(&d);
    // Reading skips leading spaces and stops at the first character that does not fit, so "12abc"
    // gives 12 and "+3.9" gives 3. 4294967297 is 2 to the power of 32 plus 1, of which the low 32
    // bits leave 1. The twenty nines do not fit in 64 bits and give the default.
    e->attributes = {{"a", "12abc"}, {"b", "abc"}, {"c", "  -7"}, {"d", "4294967297"}, {"e", "99999999999999999999"},
                     {"f", ""},      {"g", "+3.9"}};
    struct Case
    {
        const char* name;
        int32_t expected;
    } cases[] = {{"a", 12}, {"b", -5}, {"c", -7}, {"d", 1}, {"e", -5}, {"f", -5}, {"g", 3}, {"missing", -5}};
    // The default of -5 is not the value of any readable entry, so a result of -5 means that the
    // default was used.
    for (const Case& c : cases)
        EXPECT_EQ(e->GetIntAttribute(c.name, -5), c.expected) << c.name;
    EXPECT_EQ(e->GetAttribute("a"), "12abc");
    EXPECT_EQ(e->GetAttribute("missing"), "");
}

TEST(DocumentModel, UseTransformationIsSeparateFromBase)
{
    CACDocument d(L"x");
    auto* use = new CACUse(&d);
    auto* base = new TACTransformation(TACTransformation::Translation(1, 2));
    // The base transformation is written to the field directly, since SetTranformation on a use
    // sets the other one. The getter returns the base only until the use has its own.
    use->transformation = base;
    EXPECT_EQ(use->GetTranformation(), base);
    auto* own = new TACTransformation(TACTransformation::Scale(2, 2));
    use->SetTranformation(own);
    EXPECT_EQ(use->GetTranformation(), own);
    // Setting the own transformation must neither replace nor free the base, which the use still
    // holds.
    EXPECT_EQ(use->transformation, base);
    EXPECT_EQ(use->useTransformation, own);

    auto* line = new CACLine(&d);
    auto* t = new TACTransformation;
    // An element that is not a use has one transformation, and the setter fills that.
    line->SetTranformation(t);
    EXPECT_EQ(line->GetTranformation(), t);
}

TEST(Transformation, ProductRotationInverse)
{
    double x = 1, y = 0;
    // A positive angle turns the x axis towards the y axis: (1, 0) goes to (0, 1).
    TACTransformation::Rotation(kPi / 2).Apply(x, y);
    EXPECT_NEAR(x, 0, 1e-12);
    EXPECT_NEAR(y, 1, 1e-12);

    // t *= m: m acts first.
    TACTransformation t = TACTransformation::Translation(10, 0);
    // The rotation takes (1, 0) to (0, 1), then the shift gives (10, 1). In the opposite order the
    // result would be (0, 11).
    t *= TACTransformation::Rotation(kPi / 2);
    x = 1, y = 0;
    t.Apply(x, y);
    EXPECT_NEAR(x, 10, 1e-12);
    EXPECT_NEAR(y, 1, 1e-12);

    // The determinant is 2 * 3 - 1 * (-1) = 7, so the matrix can be inverted; it mixes scale,
    // shear and shift so that each entry of the inverse matters.
    TACTransformation m(2, 1, -1, 3, 5, -7);
    const TACTransformation inv = m.Inverse();
    // The product is compared with a tolerance because rounding may leave it slightly off the
    // identity.
    const TACTransformation id = m * inv;
    for (double v : {id.a - 1, id.b, id.c, id.d - 1, id.tx, id.ty})
        EXPECT_NEAR(v, 0, 1e-12);
    x = 3, y = 4;
    m.Apply(x, y);
    inv.Apply(x, y);
    EXPECT_NEAR(x, 3, 1e-12);
    EXPECT_NEAR(y, 4, 1e-12);

    // 1 * 4 - 2 * 2 = 0: the two rows are multiples of each other. The scale by 0 below has the
    // determinant 0 as well.
    EXPECT_EQ(kvtest::ThrownText<std::runtime_error>([] { TACTransformation(1, 2, 2, 4, 0, 0).Inverse(); }),
              "Matrix is singular and cannot be inverted.");
    EXPECT_EQ(kvtest::ThrownText<std::runtime_error>([] { TACTransformation::Scale(0, 1).Inverse(); }),
              "Matrix is singular and cannot be inverted.");
}

// No tolerance applies: a shift of 1e-12 already counts as a transformation. A product that is the
// identity only up to rounding may therefore fail this test.
TEST(Transformation, IsIdentityIsExact)
{
    EXPECT_TRUE(TACTransformation().IsIdentity());
    TACTransformation t;
    t.tx = 1e-12;
    EXPECT_FALSE(t.IsIdentity());
    EXPECT_FALSE(TACTransformation::Rotation(1e-9).IsIdentity());
}

TEST(BoundingBox, ExtendResetSizesCentre)
{
    TACBoundingBox box;
    EXPECT_TRUE(box.IsEmpty());
    // The radius widens the box in z as well as in x and y, so one point with radius 1 makes a
    // cube of side 2.
    box.Extend(Point3DKV{0, 0, 0}, 1.0);
    EXPECT_EQ(box.minX, -1);
    EXPECT_EQ(box.minY, -1);
    EXPECT_EQ(box.minZ, -1);
    EXPECT_EQ(box.maxX, 1);
    EXPECT_EQ(box.maxY, 1);
    EXPECT_EQ(box.maxZ, 1);

    TACBoundingBox open;
    // Coordinates are judged one by one: x is unbounded and leaves minX at its empty value, while
    // y = 5 is still taken.
    open.Extend(-DBL_MAX, 5, 0, 0);
    EXPECT_EQ(open.minX, DBL_MAX); // unbounded minimum ignored
    EXPECT_EQ(open.maxX, -DBL_MAX);
    EXPECT_EQ(open.minY, 5);
    TACBoundingBox high;
    high.Extend(-DBL_MAX, 0, 0, 0);
    // The unbounded value before must leave no trace, so 3 becomes both the minimum and the
    // maximum.
    high.Extend(3, 0, 0, 0);
    EXPECT_EQ(high.minX, 3);
    EXPECT_EQ(high.maxX, 3);

    TACBoundingBox a;
    a.Extend(0, 0, 0, 0);
    a.Extend(10, 4, 2, 0);
    EXPECT_EQ(a.GetSizeX(), 10);
    EXPECT_EQ(a.GetSizeY(), 4);
    EXPECT_EQ(a.GetSizeZ(), 2);
    EXPECT_EQ(a.GetCenter().x, 5);
    EXPECT_EQ(a.GetCenter().y, 2);
    EXPECT_EQ(a.GetCenter().z, 1);
    TACBoundingBox b;
    b.Extend(-5, 1, 1, 0);
    a.Extend(b);
    EXPECT_EQ(a.minX, -5);
    // The limits of an empty box are reversed, with the minimum at DBL_MAX and the maximum at
    // -DBL_MAX.
    a.Extend(TACBoundingBox()); // an empty box changes nothing
    EXPECT_EQ(a.minX, -5);
    EXPECT_EQ(a.maxX, 10);
    a.Reset();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.reserved, 0);
}

// The chord is 10 in all rows but two. Radius 5 makes it a diameter, so the angle is half a turn.
// With radius 10 the half angle is asin(5 / 10), which gives 60 degrees, or 300 with the large
// flag. The sweep flag sets the sign. Radii too small to span the chord grow until it is a
// diameter, and then the large flag makes no difference.
TEST(EllypticArc, ArcAngles)
{
    struct Case
    {
        double x1, y1, x2, y2, rx, ry;
        bool large, sweep;
        double expected;
    } cases[] = {
        {0, 0, 10, 0, 5, 5, false, true, kPi},
        {0, 0, 10, 0, 5, 5, false, false, -kPi},
        {0, 0, 10, 0, 10, 10, false, true, 2 * std::asin(0.5)},
        {0, 0, 10, 0, 10, 10, true, true, 2 * kPi - 2 * std::asin(0.5)},
        {0, 0, 10, 0, 1, 1, false, true, kPi}, // radii too small: clamped
        {0, 0, 10, 0, 1, 1, true, false, -kPi},
        {0, 0, 10, 0, 0, 0, false, true, kPi}, // radii 0, distinct ends
        {3, 3, 3, 3, 0, 0, false, true, 0},    // radii 0, one point: no NaN
        {3, 3, 3, 3, 0, 0, true, false, 0},
        {0, 0, 10, 0, -5, -5, false, true, kPi}, // radii kept absolute
    };
    for (const Case& c : cases) {
        const double got = TEllypticArc(c.x1, c.y1, c.x2, c.y2, c.rx, c.ry, 0, c.large, c.sweep).GetArcAngle();
        EXPECT_FALSE(std::isnan(got));
        EXPECT_NEAR(got, c.expected, 1e-12) << c.x1 << "," << c.rx << " large " << c.large << " sweep " << c.sweep;
    }
}

TEST(EllypticArc, ChordAndCentreForms)
{
    // Built from the end points and a signed angle: the sign gives the sweep flag, and the radius
    // is 10 / (2 * sin 45°) = 10 / sqrt(2).
    const TEllypticArc quarter(0, 0, 10, 0, -kPi / 2);
    EXPECT_FALSE(quarter.sweep);
    EXPECT_FALSE(quarter.largeArc);
    EXPECT_NEAR(quarter.rx, 10 / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(quarter.rx, quarter.ry);
    EXPECT_NEAR(quarter.GetArcAngle(), -kPi / 2, 1e-12);

    // 270 degrees is more than half a turn, so the large flag must be set; otherwise GetArcAngle
    // would return the 90 degrees of the short way round.
    const TEllypticArc big(0, 0, 10, 0, 1.5 * kPi);
    EXPECT_TRUE(big.sweep);
    EXPECT_TRUE(big.largeArc);
    EXPECT_NEAR(big.GetArcAngle(), 1.5 * kPi, 1e-9);

    // A quarter turn about the origin at radius 1 leads from (1, 0) to (0, 1). The form with end
    // points is derived from that and must give the same angle back.
    const TEllypticArc c = TEllypticArc::FromCenterNotation(1, 0, 0, 0, kPi / 2);
    EXPECT_NEAR(c.x2, 0, 1e-12);
    EXPECT_NEAR(c.y2, 1, 1e-12);
    EXPECT_NEAR(c.rx, 1, 1e-12);
    EXPECT_NEAR(c.GetArcAngle(), kPi / 2, 1e-12);
}

} // namespace
