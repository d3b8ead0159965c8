/*
 * Turns parsed drawing elements into created ones, with one method per kind. Nearly all of them
 * take the same path: map the geometry, build a box, test it against cropBox, pass the element on
 * to the matching creation call and grow createdBox. In measure mode the crop test and the
 * creation are skipped while createdBox still grows. An element outside the crop returns 0 before
 * createdBox is touched and, splines aside, is recorded through AddXMLNodeOutsideCrop.
 * Multileaders take part in neither the crop test nor the box.
 */
#include "Documents/CDocumentCreatorBase.h"

#include "Utils/CUtils.h"

#include <cmath>

namespace {

// The degree conversion of drawings uses this value, not a longer pi.
constexpr double kDrawingPi = 3.1415926;

double ToRadians(double degrees) { return degrees * 2.0 * kDrawingPi / 360.0; }

double ToDegrees(double radians) { return radians * 360.0 / (2.0 * kDrawingPi); }

// Both corners go in as plain points. An empty box is left out, because its corner values do not
// stand for real positions.
void ExtendBy(TACBoundingBox& target, const TACBoundingBox& box)
{
    if (!box.IsEmpty()) {
        target.Extend(box.minX, box.minY, box.minZ, 0.0);
        target.Extend(box.maxX, box.maxY, box.maxZ, 0.0);
    }
}

// The box of everything within margin of the point. (Extend with a margin
// would skip a point whose margin reaches past a side it does not pass.)
void ExtendAround(TACBoundingBox& target, const Point3DKV& p, double margin)
{
    target.Extend(p.x - margin, p.y - margin, p.z - margin, 0.0);
    target.Extend(p.x + margin, p.y + margin, p.z + margin, 0.0);
}

} // namespace

std::wstring CDocumentCreatorBase::ConvertSpecialSequences(const std::wstring& text)
{
    static const struct
    {
        const wchar_t* from;
        const wchar_t* to;
    } kSequences[] = {
        {L"%%P", L"\u00B1"},          {L"%%C", L"\u00D8"},          {L"%%D", L"\u00B0"},
        {L"\u00E2", L"\u2248"},       {L"\u00C2\u00B2", L"\u00B2"}, {L"\u00C2\u00B3", L"\u00B3"},
        {L"\u00CE\u0094", L"\u0394"},
    };
    std::wstring result = text;
    for (const auto& s : kSequences)
        CUtils::ReplaceAllSubstrings(result, s.from, s.to);
    return result;
}

int CDocumentCreatorBase::CreateLine(const TACTransformation& te, CACLine& line, int32_t layer, int16_t story,
                                     TACDrawAttributes& attributes, ElementGroup container)
{
    const Point3DKV start = MapPoint(te, line.startX, line.startY, line.startZ);
    const Point3DKV end = MapPoint(te, line.endX, line.endY, line.endZ);
    // Zero is returned both for a measuring run and for a line outside the crop, so it does not
    // tell the two apart.
    int result = 0;
    if (!measureOnly) {
        if (!SegmentInsideCrop(cropBox, start, end)) {
            AddXMLNodeOutsideCrop(line);
            return 0;
        }
        // Reached only after the crop test has passed and before the element is created, so a
        // creation call that returns 0 still counts as inside.
        NoteInsideCrop();
        result = CreateLineElement(start, end, layer, story, attributes, container);
    }
    createdBox.Extend(start, 0.0);
    createdBox.Extend(end, 0.0);
    return result;
}

// Returns the tight box of the arc and hands back its end points through start and end. The end
// points alone are not enough: an arc from 30 to 200 degrees also reaches the top and the left of
// its circle, which the axis loop adds. The z of the center is not used; the whole box lies at z
// 0.
TACBoundingBox CDocumentCreatorBase::BoxOfArc(const Point3DKV& center, double radius, double startDegrees,
                                              double endDegrees, Point3DKV& start, Point3DKV& end) const
{
    const double s = ToRadians(startDegrees);
    const double e = ToRadians(endDegrees);
    start = Point3DKV{center.x + radius * std::cos(s), center.y + radius * std::sin(s), 0.0};
    end = Point3DKV{center.x + radius * std::cos(e), center.y + radius * std::sin(e), 0.0};
    TACBoundingBox box;
    box.Extend(start, 0.0);
    box.Extend(end, 0.0);
    // Counter-clockwise sweep from start to end; equal angles sweep nothing,
    // a difference of a whole turn or more the full circle.
    double sweep = endDegrees - startDegrees;
    // Infinite or NaN angles have no quadrants to walk, and casting NaN to int below would be
    // undefined.
    if (!std::isfinite(sweep))
        return box;
    if (sweep >= 360.0) {
        sweep = 360.0;
    } else {
        // Brings the difference into the range from 0 up to 360: 350 to 10 degrees gives -340,
        // which becomes a sweep of 20.
        sweep = std::fmod(sweep, 360.0);
        if (sweep < 0.0)
            sweep += 360.0;
    }
    // Every axis direction the sweep passes: 0, 90, 180, 270 degrees.
    const double first = std::ceil(startDegrees / 90.0);
    // Five steps are enough: a full circle that starts on an axis meets that axis again at 360
    // degrees. From 350 with a sweep of 20, the first axis is 360, which is 10 away and is added;
    // the next is 100 away and ends the loop.
    for (int k = 0; k < 5; ++k) {
        const double axis = (first + k) * 90.0;
        if (axis - startDegrees > sweep)
            break;
        // The second fmod folds negative multiples into 0 to 3: axis -90 has the index -1, which
        // becomes 3, the downward direction.
        const int quadrant = int(std::fmod(std::fmod(first + k, 4.0) + 4.0, 4.0));
        const double dx = quadrant == 0 ? 1.0 : (quadrant == 2 ? -1.0 : 0.0);
        const double dy = quadrant == 1 ? 1.0 : (quadrant == 3 ? -1.0 : 0.0);
        box.Extend(center.x + radius * dx, center.y + radius * dy, 0.0, 0.0);
    }
    return box;
}

int CDocumentCreatorBase::CreateArc(const TACTransformation& te, CACArc& arc, int32_t layer, int16_t story,
                                    TACDrawAttributes& attributes, ElementGroup container)
{
    const Point3DKV center = MapPoint(te, arc.centerX, arc.centerY, 0.0);
    // Under an uneven map the arc stays circular, with the mean of the two axis scales applied to
    // its radius.
    const double radius = arc.radius * MeanScale(te);
    // The arc turns with the map, and a mirroring map reverses it, so it
    // stays counter-clockwise where its mapped points are.
    const double theta = ToDegrees(std::atan2(te.b, te.a));
    const double det = te.a * te.d - te.b * te.c;
    double startAngle = arc.startAngle + theta;
    double endAngle = arc.endAngle + theta;
    // A negative determinant means the map mirrors, so the two ends swap roles. With a=1 and d=-1,
    // theta is 0 and an arc from 0 to 90 becomes one from -90 to 0, still counter-clockwise.
    if (det < 0.0) {
        startAngle = theta - arc.endAngle;
        endAngle = theta - arc.startAngle;
    }
    Point3DKV start, end;
    const TACBoundingBox box = BoxOfArc(center, radius, startAngle, endAngle, start, end);
    int result = 0;
    if (!measureOnly) {
        if (!BoxInsideCrop(cropBox, box)) {
            AddXMLNodeOutsideCrop(arc);
            return 0;
        }
        NoteInsideCrop();
        result = CreateArcElement(center, radius, startAngle, endAngle, 1.0, layer, story, attributes, container);
    }
    ExtendBy(createdBox, box);
    return result;
}

int CDocumentCreatorBase::CreateCircle(const TACTransformation& te, CACCircle& circle, int32_t layer, int16_t story,
                                       TACDrawAttributes& attributes, ElementGroup container)
{
    const Point3DKV center = MapPoint(te, circle.centerX, circle.centerY, 0.0);
    const double radius = circle.radius * MeanScale(te);
    int result = 0;
    if (!measureOnly) {
        // The radius serves as the margin, so the test uses the square around the circle. A circle
        // near a crop corner can pass although its outline does not touch the crop.
        if (!PointInsideCrop(cropBox, center, radius)) {
            AddXMLNodeOutsideCrop(circle);
            return 0;
        }
        NoteInsideCrop();
        result = CreateCircleElement(center, radius, 0.0, 1.0, layer, story, attributes, container);
    }
    ExtendAround(createdBox, center, radius);
    return result;
}

namespace {

struct TextPlacement
{
    Point3DKV position;
    double angle = 0.0;
    double meanScale = 1.0;
    double height = 1.0;
};

// Works out where a text goes, its angle in radians and its height, for plain texts and
// multileaders alike.
TextPlacement PlaceText(const TACTransformation& te, const CACText& text, const TACDrawAttributes& attributes,
                        double drawingScale)
{
    TextPlacement p;
    p.position = CDocumentCreatorBase::MapPoint(te, text.x, text.y, 0.0);
    p.angle = std::atan2(te.b, te.a);
    // The direction of the text is added to the rotation of the map. A direction without a y part
    // adds nothing.
    if (text.directionY != 0.0)
        p.angle += std::atan2(text.directionY, text.directionX);
    p.meanScale = CDocumentCreatorBase::MeanScale(te);
    // A size of -1 means none is set and gives the height 1 without any scaling. Otherwise a size
    // of 2.5 at drawing scale 100 and mean scale 2 gives 2.5 * 10 * 2 = 50.
    p.height = attributes.textSize == -1.0 ? 1.0 : attributes.textSize * (1000.0 / drawingScale) * p.meanScale;
    return p;
}

} // namespace

int CDocumentCreatorBase::CreateText(const TACTransformation& te, CACText& text, int32_t layer, int16_t story,
                                     TACDrawAttributes& attributes, ElementGroup container)
{
    const TextPlacement p = PlaceText(te, text, attributes, GetDrawingScale());
    // The extent of the lettering is not measured. A fixed margin around the insertion point,
    // scaled with the map, stands in for it in both the crop test and createdBox.
    const double margin = 10.0 * p.meanScale;
    int result = 0;
    if (!measureOnly) {
        if (!PointInsideCrop(cropBox, p.position, margin)) {
            AddXMLNodeOutsideCrop(text);
            return 0;
        }
        NoteInsideCrop();
        result = CreateTextElement(text, ConvertSpecialSequences(text.text), p.position, p.height, te, p.meanScale,
                                   p.angle, layer, story, attributes, container);
    }
    ExtendAround(createdBox, p.position, margin);
    return result;
}

// Follows the measure argument rather than measureOnly. There is no crop test, so a leader is
// created wherever it lies, and createdBox does not grow by it.
int CDocumentCreatorBase::CreateMultileader(const TACTransformation& te, CACMultiLeader& leader, int32_t layer,
                                            int16_t story, TACDrawAttributes& attributes, ElementGroup container,
                                            bool measure)
{
    if (measure)
        return 0;
    const TextPlacement p = PlaceText(te, leader, attributes, GetDrawingScale());
    return CreateMultileaderElement(leader, ConvertSpecialSequences(leader.text), p.position, p.height, te, p.meanScale,
                                    p.angle, layer, story, attributes, container);
}

int CDocumentCreatorBase::CreateDimension(const TACTransformation& te, CACDimension& dimension, int32_t layer,
                                          int16_t story, TACDrawAttributes& attributes, ElementGroup container,
                                          bool measure)
{
    // The box covers the mapped definition points together with the start and end points, so a
    // dimension without any definition points still has a box.
    TACBoundingBox box;
    for (const Point3DKV& p : dimension.points)
        box.Extend(MapPoint(te, p.x, p.y, p.z), 0.0);
    box.Extend(MapPoint(te, dimension.startX, dimension.startY, dimension.startZ), 0.0);
    box.Extend(MapPoint(te, dimension.endX, dimension.endY, dimension.endZ), 0.0);
    int result = 0;
    // Here too the argument decides, not measureOnly. CreateDimensionElement receives the unmapped
    // dimension together with te, unlike the line and arc calls, which receive mapped points.
    if (!measure) {
        if (!BoxInsideCrop(cropBox, box)) {
            AddXMLNodeOutsideCrop(dimension);
            return 0;
        }
        NoteInsideCrop();
        result = CreateDimensionElement(te, dimension, layer, story, attributes, container);
    }
    ExtendBy(createdBox, box);
    return result;
}

int CDocumentCreatorBase::CreateImage(const TACTransformation& te, CACImage& image, int32_t layer, int16_t story,
                                      TextureList& textures, ElementGroup container)
{
    const Point3DKV o = MapPoint(te, image.x, image.y, 0.0);
    const Point3DKV x = MapPoint(te, image.x + image.width, image.y, 0.0);
    const Point3DKV y = MapPoint(te, image.x, image.y + image.height, 0.0);
    const Point3DKV xy = MapPoint(te, image.x + image.width, image.y + image.height, 0.0);
    // All four corners are needed, since under a rotation any of them can be the outermost.
    TACBoundingBox box;
    box.Extend(o, 0.0);
    box.Extend(x, 0.0);
    box.Extend(y, 0.0);
    box.Extend(xy, 0.0);
    int result = 0;
    if (!measureOnly) {
        if (!BoxInsideCrop(cropBox, box)) {
            AddXMLNodeOutsideCrop(image);
            return 0;
        }
        NoteInsideCrop();
        TTextureImageInfo info;
        // Angle and size come from the mapped edges, so an uneven scale reaches width and height
        // separately. A 4 by 3 image at the origin, turned by 90 degrees and scaled by 2, gives
        // width 8, height 6 and the center (-3, 4).
        info.angle = std::atan2(x.y - o.y, x.x - o.x);
        info.width = std::hypot(x.x - o.x, x.y - o.y);
        info.height = std::hypot(y.x - o.x, y.y - o.y);
        // The middle of the diagonal is the center under any affine map, including one with shear.
        info.centerX = (o.x + xy.x) / 2.0;
        info.centerY = (o.y + xy.y) / 2.0;
        info.cornerX = y.x;
        info.cornerY = y.y;
        info.anchorX = o.x;
        info.anchorY = o.y;
        info.filePath = image.filePath;
        // The entry is added before the element is created and stays even if that call returns 0.
        // A measuring run adds none.
        textures.push_back(info);
        const Point3DKV center{info.centerX, info.centerY, 0.0};
        result =
            CreateImageElement(center, y, info.width, info.height, info.angle, image.filePath, layer, story, container);
    }
    ExtendBy(createdBox, box);
    return result;
}

int CDocumentCreatorBase::CreateHatch(const TACTransformation& te, CACHatch& hatch, int32_t layer, int16_t story,
                                      TACDrawAttributes& attributes, ElementGroup container)
{
    // Runs before creation because it also sets insideCrop on the sub-paths of the boundary. A
    // hatch without a boundary gets an empty box, which fails as soon as a crop is set.
    const TACBoundingBox box = GetTransformedAABB(*this, te, hatch);
    int result = 0;
    if (!measureOnly) {
        if (!BoxInsideCrop(cropBox, box)) {
            AddXMLNodeOutsideCrop(hatch);
            return 0;
        }
        NoteInsideCrop();
        // With createAreas off the hatch still counts as inside the crop and still grows
        // createdBox; only the element itself is left out.
        if (createAreas)
            result = CreateHatchElement(te, hatch, layer, story, attributes, container);
    }
    ExtendBy(createdBox, box);
    return result;
}

int CDocumentCreatorBase::CreatePath(const TACTransformation& te, CACPath& path, int32_t layer, int16_t story,
                                     TACDrawAttributes& attributes, ElementGroup container)
{
    // With a crop set, this box covers just the sub-paths that touch it, so createdBox grows by
    // those and not by the whole path.
    const TACBoundingBox box = GetTransformedAABB(*this, te, path);
    int result = 0;
    if (!measureOnly) {
        if (!BoxInsideCrop(cropBox, box)) {
            AddXMLNodeOutsideCrop(path);
            return 0;
        }
        NoteInsideCrop();
        if (createAreas)
            result = CreatePathElement(te, path, layer, story, attributes, container);
    }
    ExtendBy(createdBox, box);
    return result;
}

int CDocumentCreatorBase::CreatePolyline(const TACTransformation& te, CACPolyline& polyline, int32_t layer,
                                         int16_t story, TACDrawAttributes& attributes, ElementGroup container)
{
    const TACBoundingBox box = GetTransformedAABB(*this, te, polyline);
    int result = 0;
    if (!measureOnly) {
        if (!BoxInsideCrop(cropBox, box)) {
            AddXMLNodeOutsideCrop(polyline);
            return 0;
        }
        NoteInsideCrop();
        if (createAreas) {
            std::vector<Point3DKV> points;
            points.reserve(polyline.points.size());
            for (size_t i = 0; i < polyline.points.size(); ++i) {
                const Point3DKV& p = polyline.points[i];
                // Drops the same repeats as the box calculation: points equal to their predecessor
                // in x and y, whatever their z.
                if (i > 0 && p.x == polyline.points[i - 1].x && p.y == polyline.points[i - 1].y)
                    continue;
                points.push_back(MapPoint(te, p.x, p.y, p.z));
            }
            result = CreatePolylineElement(polyline.document, points, layer, story, attributes, container);
        }
    }
    ExtendBy(createdBox, box);
    return result;
}

int CDocumentCreatorBase::CreateSpline(const TACTransformation& te, CACSpline& spline, int32_t layer, int16_t story,
                                       TACDrawAttributes& attributes, ElementGroup container)
{
    // Control points bound the curve from outside, so the box can be larger than the curve, and a
    // spline near the crop may pass without reaching it.
    const TACBoundingBox box = GetTransformedSplineAABB(*this, te, spline);
    int result = 0;
    if (!measureOnly) {
        // A spline outside is only skipped: it leaves no record.
        if (!BoxInsideCrop(cropBox, box))
            return 0;
        NoteInsideCrop();
        // Unlike hatches, paths and polylines, splines are created whatever createAreas says.
        result = CreateSplineElement(te, spline, layer, story, attributes, container);
    }
    ExtendBy(createdBox, box);
    return result;
}
