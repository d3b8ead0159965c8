/*
 * Parses DIMENSION and SPLINE entities, turns them into drawing elements, and samples a spline
 * element into a path. Both constructors let ReadDXFEntityCommon fill the shared fields, then walk
 * the same pairs again for their own codes, so the order of the pairs in the file matters.
 * CreateCACDimension allocates its element, while FillCACSpline writes into one its caller made.
 * Neither looks at the layer's plot flag, so a caller that cares must test it first.
 * SplineToDXFPath works from the element that FillCACSpline filled, not from the parsed entity.
 */
#include "DXFDimension.h"

#include "BSplineToPolyline.h"
#include "DXFText.h"
#include "Documents/ACElements.h"

#include <cmath>

CDXFDimension::~CDXFDimension() = default;
CDXFSpline::~CDXFSpline() = default;

CDXFDimension::CDXFDimension(const DXFEntry& pairs)
{
    ReadDXFEntityCommon(*this, pairs);
    // One scratch point collects x, y and z across pairs; a point is taken at
    // its y (some writers give no z) and its z, when one follows, updates it.
    CDXFCoord scratch;
    CDXFCoord arcPoint;
    bool hasArcPoint = false;
    int lastGroup = -1;
    // The group is the last digit of the code: 20 and 30 give 0 for the definition point, 21 and
    // 31 give 1 for the text point, 26 and 36 give 6 for the arc point. The rest, 3 to 5, append
    // to points.
    auto take = [&](int group, bool isZ) {
        CDXFCoord* target = nullptr;
        bool append = false;
        switch (group) {
        case 0: target = &definitionPoint; break;
        case 6:
            target = &arcPoint;
            hasArcPoint = true;
            break;
        case 1: target = &textPoint; break;
        default: append = true; break;
        }
        if (append) {
            // For 13, 23, 33 the y has already pushed the point, so the z must replace that entry;
            // pushing again would count the point twice and upset the two-point test in
            // CreateCACDimension.
            if (isZ && lastGroup == group && !points.empty())
                points.back() = scratch;
            else
                points.push_back(scratch);
        } else {
            *target = scratch;
        }
        // A z closes its point, so a following z can't overwrite it.
        lastGroup = isZ ? -1 : group;
    };
    for (const DXFGroupPair* pair : pairs) {
        const int32_t code = pair->groupCode;
        switch (code) {
        case 10:
        case 11:
        case 13:
        case 14:
        case 15:
        case 16:
            scratch.x = DXFReadDouble(pair->value);
            // A new x starts a new point, so a later z must not reach back to the one before.
            lastGroup = -1;
            break;
        case 20:
        case 21:
        case 23:
        case 24:
        case 25:
        case 26:
            scratch.y = DXFReadDouble(pair->value);
            take(code - 20, false);
            break;
        case 30:
        case 31:
        case 33:
        case 34:
        case 35:
        case 36:
            scratch.z = DXFReadDouble(pair->value);
            take(code - 30, true);
            break;
        case 1: text = DXFTextToWide(pair->value); break;
        case 2: blockName = DXFTextToWide(pair->value); break;
        case 3: styleName = DXFTextToWide(pair->value); break;
        case 50: rotation = DXFReadDouble(pair->value); break;
        case 70:
            // The higher bits are flags and are dropped: 33 gives 1, 162 gives 2.
            dimensionType = DXFReadInt(pair->value) & 15;
            // An angular dimension also counts its group 10 point among its points. It is copied
            // when the 70 arrives, so it has the value read so far and stands ahead of points that
            // come later.
            if (dimensionType == 2)
                points.push_back(definitionPoint);
            // The entry just pushed is now the last one; without this a z that follows would
            // overwrite it.
            lastGroup = -1;
            break;
        default: break;
        }
    }
    // Only an angular dimension's arc point stands for it; other kinds may
    // carry a 16 of zeros.
    if (hasArcPoint && dimensionType == 2)
        definitionPoint = arcPoint;
}

CACDimension* CreateCACDimension(const CDXFDimension& dimension, const DXFTables& tables, CACDocument* document)
{
    // Both deltas below need points 0 and 1. Nothing is allocated yet, so callers just get null.
    if (dimension.points.size() < 2)
        return nullptr;
    double dx = dimension.points[1].x - dimension.points[0].x;
    double dy = dimension.points[1].y - dimension.points[0].y;
    // The angles are compared exactly: 90 counts as vertical, but 89.999 or -90 is neither
    // vertical nor horizontal and keeps both deltas.
    const double r = dimension.rotation;
    const bool vertical = r == 90.0 || r == 270.0;
    const bool horizontal = r == 0.0 || r == 180.0 || r == 360.0;
    // A rotated dimension measures along one axis, so the other delta is dropped. Type 1 keeps
    // both and so follows the slant between its points.
    if (dimension.dimensionType != 1) {
        if (vertical)
            dx = 0.0;
        else if (horizontal)
            dy = 0.0;
    }
    const DXFDimStyle style = FindDXFDimStyle(tables, dimension.styleName);
    const std::wstring text = DecodeDXFTextFormatting(dimension.text, nullptr);

    auto* element = new CACDimension(document);
    // The line starts at the definition point and runs back by the measured delta. With points (0,
    // 0) and (30, 40), rotation 90 and definition point (50, 40), dx becomes 0 and dy stays 40, so
    // it goes from (50, 40) to (50, 0).
    element->startX = dimension.definitionPoint.x;
    element->startY = dimension.definitionPoint.y;
    element->startZ = 0.0;
    element->endX = element->startX - dx;
    element->endY = element->startY - dy;
    element->endZ = 0.0;
    element->text = text;
    element->textX = dimension.textPoint.x;
    element->textY = dimension.textPoint.y;
    element->definitionValue1 = style.extensionOffset;
    element->definitionValue2 = style.dimLineExtension;
    element->definitionValue3 = style.textHeight;
    ResolveDXFColor(dimension, element, tables);
    if (dimension.dimensionType != 1) {
        if (vertical)
            element->dimensionKind = 2;
        else if (horizontal)
            element->dimensionKind = 1;
    }
    // Runs after the axis test on purpose: an angular dimension with rotation 0 was just given
    // kind 1 and must end as 3.
    if (dimension.dimensionType == 2)
        element->dimensionKind = 3;
    else if (dimension.dimensionType == 4)
        element->dimensionKind = 4;
    for (const CDXFCoord& point : dimension.points)
        element->points.push_back({point.x, point.y, point.z});
    return element;
}

CDXFSpline::CDXFSpline(const DXFEntry& pairs)
{
    if (pairs.empty())
        return;
    ReadDXFEntityCommon(*this, pairs);
    // A control point has no end mark, so it is held back until the next 10, or the end of the
    // pairs, shows that it is complete.
    bool pending = false;
    Point3DKV point;
    for (const DXFGroupPair* pair : pairs) {
        switch (pair->groupCode) {
        case 10:
            if (pending)
                controlPoints.push_back(point);
            point.x = DXFReadDouble(pair->value);
            pending = true;
            break;
        case 20: point.y = DXFReadDouble(pair->value); break;
        case 30: point.z = DXFReadDouble(pair->value); break;
        case 40: knots.push_back(DXFReadDouble(pair->value)); break;
        case 41: weights.push_back(DXFReadDouble(pair->value)); break;
        case 71: degree = DXFReadInt(pair->value); break;
        case 72: knotCount = DXFReadInt(pair->value); break;
        case 73: controlPointCount = DXFReadInt(pair->value); break;
        default: break;
        }
    }
    // The last control point has no 10 after it; without this push it would be lost.
    if (pending)
        controlPoints.push_back(point);
}

void FillCACSpline(const CDXFSpline& spline, CACSpline* element, int32_t /*precision*/, const DXFTables& tables)
{
    ResolveDXFColor(spline, element, tables);
    // Fewer than two points make no curve, so the element then keeps the control points it had;
    // knots and degree are copied regardless.
    if (spline.controlPoints.size() >= 2)
        element->controlPoints = spline.controlPoints;
    element->knots = spline.knots;
    element->degree = spline.degree;
    // Weights count only when each control point has one.
    if (!element->controlPoints.empty() && spline.weights.size() == element->controlPoints.size())
        element->weights = spline.weights;
}

std::vector<TACPathSegment> SplineToDXFPath(const CACSpline& spline)
{
    std::vector<TACPathSegment> segments;
    const std::vector<Point3DKV> samples =
        BSplineToPolyline(spline.knots, spline.controlPoints, spline.degree, spline.weights);
    // front and back below need at least one sample; without any the path is empty.
    if (samples.empty())
        return segments;
    const Point3DKV& first = samples.front();
    const Point3DKV& last = samples.back();
    segments.push_back({TACPathSegment::kMove, first.x, first.y, first.z, 0.0});
    // Stops before the last sample, which the closing step handles. Five samples give a move,
    // three lines and then a close or a fourth line.
    for (size_t i = 1; i + 1 < samples.size(); ++i)
        segments.push_back({TACPathSegment::kLine, samples[i].x, samples[i].y, samples[i].z, 0.0});
    // Ends that meet within 1e-05 on each axis count as one point, and a close replaces the line
    // to the last sample.
    const bool closed = std::fabs(first.x - last.x) <= 1e-05 && std::fabs(first.y - last.y) <= 1e-05 &&
                        std::fabs(first.z - last.z) <= 1e-05;
    if (closed)
        segments.push_back({TACPathSegment::kClose, first.x, first.y, first.z, 0.0});
    else
        segments.push_back({TACPathSegment::kLine, last.x, last.y, last.z, 0.0});
    return segments;
}
