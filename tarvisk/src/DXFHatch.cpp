/*
 * Reads the group pairs of a HATCH entity into boundary paths, pattern lines and seed points, then
 * turns them into the path and fill of a drawn hatch. The constructor walks the pairs in order;
 * when a 72 starts a line, arc, ellipse or spline edge, an edge reader takes over, adds to the
 * current boundary and returns the index to go on from. Group coordinates are mirrored while
 * reading and not again in FillCACHatch. Ellipses are sampled during reading, while splines stay
 * whole until FillCACHatch samples them.
 */
#include "DXFHatch.h"

#include "DXFPolyline.h"
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegree = 0.017453292519943295;
// Absolute tolerance in drawing units, applied to x and y separately, within which two edge ends
// count as joined.
constexpr double kJoin = 1e-6;

// Goes through double so that a count written as 3.0 or 1e1 reads in full, and an oversized one is
// clamped instead of wrapping.
int32_t IntValue(const DXFGroupPair* pair) { return DXFCutToInt(DXFReadDouble(pair->value)); }

bool Near(double ax, double ay, double bx, double by)
{
    return std::fabs(ax - bx) <= kJoin && std::fabs(ay - by) <= kJoin;
}

// The point of a boundary's last edge: a vertex, or a spline's last control point.
bool LastPoint(const DXFHatchBoundary& boundary, double& x, double& y)
{
    // With no last point the callers keep a new edge in its written direction.
    if (boundary.edges.empty())
        return false;
    const CDXFEntity* last = boundary.edges.back().get();
    if (const auto* spline = dynamic_cast<const CDXFSpline*>(last)) {
        if (spline->controlPoints.empty())
            return false;
        x = spline->controlPoints.back().x;
        y = spline->controlPoints.back().y;
        return true;
    }
    x = last->x;
    y = last->y;
    return true;
}

// bulge bends the segment that leaves this vertex, arcAngle (in radians) the segment that arrives
// at it. Polyline paths set the first, arc edges the second.
std::unique_ptr<CDXFCoord> Vertex(double x, double y, double bulge = 0.0, double arcAngle = 0.0)
{
    auto vertex = std::make_unique<CDXFCoord>();
    vertex->x = x;
    vertex->y = y;
    vertex->bulge = bulge;
    vertex->arcAngle = arcAngle;
    return vertex;
}

// Counterclockwise sweep in radians between two angles in degrees. An end below the start wraps
// through 360: 350 to 10 gives 360 - 340 = 20 degrees, about 0.349. Equal angles give 0.
double Sweep(double start, double end)
{
    const double degrees = end >= start ? end - start : 360.0 - (start - end);
    return degrees * kDegree;
}

// Seen from below the arc's true angles a become 180 - a and it turns the
// other way; in the file's form (clockwise edges keep 360 - a) that is a
// half turn of the written angles with the direction flag inverted.
void MirrorArcAngles(double& start, double& end, bool& counterClockwise)
{
    // Example: counterclockwise 0 to 90 becomes 180 to 270 with the flag cleared. AddHatchArcEdge
    // reads that as 360 - 180 = 180 and 360 - 270 = 90, the mirrored quarter walked clockwise.
    const double shift = counterClockwise ? 180.0 : -180.0;
    start += shift;
    end += shift;
    counterClockwise = !counterClockwise;
}

} // namespace

CDXFHatch::~CDXFHatch() = default;

// The meaning of a code depends on the pairs before it. boundary points to the path opened by the
// latest 92 and is null before the first one and after a 98; line holds a pattern line whose
// dashes are still being collected.
CDXFHatch::CDXFHatch(const DXFEntry& pairs)
{
    ReadDXFEntityCommon(*this, pairs);
    const bool mirrored = IsMirrored();
    DXFHatchBoundary* boundary = nullptr;
    std::unique_ptr<TACHatchLine> line;
    double x = 0.0, y = 0.0;
    const size_t n = pairs.size();
    for (size_t i = 0; i < n; ++i) {
        const DXFGroupPair* pair = pairs[i];
        const int32_t code = pair->groupCode;
        switch (code) {
        case 1001: i = ReadHatchXData(*this, pairs, i); break;
        case 2: patternName = DXFTextToWide(pair->value); break;
        case 10:
            x = DXFReadDouble(pair->value);
            if (mirrored)
                x = -x;
            break;
        // A 20 completes the point begun by a 10. Without bulges the vertex is stored here; with
        // them it waits for its 42. After a 98 the point is a seed point. A point ahead of the
        // first 92 and the 98 fits neither case and is ignored.
        case 20:
            y = DXFReadDouble(pair->value);
            if (boundary != nullptr && boundary->hasBulge == 0)
                boundary->edges.push_back(Vertex(x, y));
            else if (seedCount != 0)
                seedPoints.push_back(Point3DKV{x, y, 0.0});
            break;
        case 40:
        case 41: patternScale = DXFReadDouble(pair->value); break;
        case 42:
            if (boundary != nullptr && boundary->hasBulge != 0) {
                // Mirrored arcs bulge to the other side.
                const double bulge = DXFReadDouble(pair->value);
                boundary->edges.push_back(Vertex(x, y, mirrored ? -bulge : bulge));
            }
            break;
        case 43:
            if (line)
                line->baseX = DXFReadDouble(pair->value);
            break;
        case 44:
            if (line)
                line->baseY = DXFReadDouble(pair->value);
            break;
        case 45:
            if (line)
                line->offsetX = DXFReadDouble(pair->value);
            break;
        case 46:
            if (line)
                line->offsetY = DXFReadDouble(pair->value);
            break;
        case 49:
            if (line) {
                line->dashes.push_back(DXFReadDouble(pair->value));
                // The line is stored once its last announced dash has arrived, and the reset makes
                // further 49 pairs count for nothing until the next 53.
                if (static_cast<int64_t>(line->dashes.size()) >= line->dashCount) {
                    patternLines.push_back(*line);
                    line.reset();
                }
            }
            break;
        case 52: patternAngle = DXFReadDouble(pair->value); break;
        case 75: hatchStyle = IntValue(pair); break;
        case 76: patternType = IntValue(pair); break;
        case 78: patternLineCount = IntValue(pair); break;
        case 91: boundaryPathCount = IntValue(pair); break;
        case 53:
            line = std::make_unique<TACHatchLine>();
            line->angle = DXFReadDouble(pair->value);
            break;
        case 79:
            if (line) {
                line->dashCount = IntValue(pair);
                // Without dashes no 49 would follow to store the line, so it is stored here.
                if (line->dashCount == 0) {
                    patternLines.push_back(*line);
                    line.reset();
                }
            }
            break;
        case 72:
            if (boundary == nullptr)
                break;
            // Code 72 has two meanings: in a polyline path it tells whether the vertices carry
            // bulges, in an edge path it is the type of the edge that starts here.
            if (polylinePath) {
                boundary->edgeType = 0;
                boundary->hasBulge = DXFReadDouble(pair->value) > 0.0 ? 1 : 0;
                break;
            }
            boundary->edgeType = IntValue(pair);
            switch (boundary->edgeType) {
            // The reader returns the last pair it used, so the loop's ++i lands on the pair after
            // the edge.
            case 1: i = ReadHatchLineEdge(*this, pairs, i, *boundary); break;
            case 2: i = ReadHatchArcEdge(*this, pairs, i, *boundary); break;
            case 3: i = ReadHatchEllipseEdge(*this, pairs, i, *boundary); break;
            case 4: i = ReadHatchSplineEdge(*this, pairs, i, *boundary); break;
            default: break;
            }
            break;
        case 73:
            if (boundary != nullptr)
                boundary->closed = true;
            break;
        case 92: {
            auto added = std::make_unique<DXFHatchBoundary>();
            added->pathFlags = IntValue(pair);
            // Bit 2 marks a polyline path: flags of 7 have it, flags of 5 do not. The 72 that
            // follows is read according to this.
            polylinePath = (added->pathFlags & 2) != 0;
            // The raw pointer stays valid while boundaryPaths grows, since moving a unique_ptr
            // does not move the boundary it owns.
            boundary = added.get();
            boundaryPaths.push_back(std::move(added));
            break;
        }
        case 93:
            if (boundary != nullptr)
                boundary->edgeCount = IntValue(pair);
            break;
        case 98:
            seedCount = IntValue(pair);
            // Ends the last path, so that the points after it go to seedPoints instead of its
            // edges.
            boundary = nullptr;
            break;
        default: break;
        }
    }
}

size_t ReadHatchLineEdge(CDXFHatch& hatch, const DXFEntry& pairs, size_t index, DXFHatchBoundary& boundary)
{
    const bool mirrored = hatch.IsMirrored();
    double x1 = 0.0, y1 = 0.0, x2 = 0.0;
    for (size_t j = index + 1; j < pairs.size(); ++j) {
        const DXFGroupPair* pair = pairs[j];
        const double v = DXFReadDouble(pair->value);
        switch (pair->groupCode) {
        case 10: x1 = mirrored ? -v : v; break;
        case 11: x2 = mirrored ? -v : v; break;
        case 20: y1 = v; break;
        case 21: {
            double ax = x1, ay = y1, ex = x2, ey = v;
            double px = 0.0, py = 0.0;
            // An edge may be written against the walking direction. If the last point meets this
            // line's end but not its start, the ends are swapped: after (5,0), a line from (9,0)
            // to (5,0) is stored as (5,0), (9,0). If neither end meets, the written order stays.
            if (LastPoint(boundary, px, py) && !Near(px, py, ax, ay) && Near(px, py, ex, ey)) {
                std::swap(ax, ex);
                std::swap(ay, ey);
            }
            boundary.edges.push_back(Vertex(ax, ay));
            boundary.edges.push_back(Vertex(ex, ey));
            return j;
        }
        default: break;
        }
    }
    return index;
}

size_t ReadHatchArcEdge(CDXFHatch& hatch, const DXFEntry& pairs, size_t index, DXFHatchBoundary& boundary)
{
    const bool mirrored = hatch.IsMirrored();
    double cx = 0.0, cy = 0.0, radius = 0.0, start = 0.0, end = 0.0;
    for (size_t j = index + 1; j < pairs.size(); ++j) {
        const DXFGroupPair* pair = pairs[j];
        const double v = DXFReadDouble(pair->value);
        switch (pair->groupCode) {
        case 10: cx = mirrored ? -v : v; break;
        case 20: cy = v; break;
        case 40: radius = v; break;
        case 50: start = v; break;
        case 51: end = v; break;
        case 73: {
            bool counterClockwise = v > 0.0;
            // The angles can be mirrored only now, because the way they shift depends on the
            // direction read from this pair.
            if (mirrored)
                MirrorArcAngles(start, end, counterClockwise);
            AddHatchArcEdge(boundary, cx, cy, radius, start, end, counterClockwise);
            return j;
        }
        default: break;
        }
    }
    return index;
}

// Tries to attach the arc to the last point in up to three passes. The first reads clockwise
// angles as 360 - a, the second as plain angles, since s and e were replaced by p and q, and the
// third is back at the first reading and stores the arc even if it joins nothing. Counterclockwise
// angles are the same in each pass.
void AddHatchArcEdge(DXFHatchBoundary& boundary, double cx, double cy, double radius, double start, double end,
                     bool counterClockwise)
{
    double s = start, e = end;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const double p = counterClockwise ? s : 360.0 - s;
        const double q = counterClockwise ? e : 360.0 - e;
        auto a = Vertex(cx + radius * std::cos(p * kDegree), cy + radius * std::sin(p * kDegree));
        auto z = Vertex(cx + radius * std::cos(q * kDegree), cy + radius * std::sin(q * kDegree));
        // Clockwise 0 to 90 runs from 360 down to 270, so its sweep of 90 degrees is stored as
        // about -1.571.
        double sweep = Sweep(s, e);
        if (!counterClockwise)
            sweep = -sweep;
        z->arcAngle = sweep;
        double px = 0.0, py = 0.0;
        const bool hasLast = LastPoint(boundary, px, py);
        if (!hasLast || Near(px, py, a->x, a->y) || (attempt == 3 && !Near(px, py, z->x, z->y))) {
            boundary.edges.push_back(std::move(a));
            boundary.edges.push_back(std::move(z));
            return;
        }
        if (Near(px, py, z->x, z->y)) {
            // Walked from its end back to its start.
            a->arcAngle = -sweep;
            // z now begins the edge; a sweep left on it would bend the joint with the edge before.
            z->arcAngle = 0.0;
            boundary.edges.push_back(std::move(z));
            boundary.edges.push_back(std::move(a));
            return;
        }
        s = p;
        e = q;
    }
}

// Turns the elliptical arc into plain vertices, which later become short lines. The points are
// computed unmirrored and x is negated per sample, so angles and direction need no mirroring.
size_t ReadHatchEllipseEdge(CDXFHatch& hatch, const DXFEntry& pairs, size_t index, DXFHatchBoundary& boundary)
{
    double cx = 0.0, cy = 0.0, mx = 0.0, my = 0.0, ratio = 0.0, start = 0.0, end = 0.0;
    for (size_t j = index + 1; j < pairs.size(); ++j) {
        const DXFGroupPair* pair = pairs[j];
        const double v = DXFReadDouble(pair->value);
        switch (pair->groupCode) {
        case 10: cx = v; break;
        case 20: cy = v; break;
        case 11: mx = v; break;
        case 21: my = v; break;
        case 40: ratio = v; break;
        case 50: start = v; break;
        case 51: end = v; break;
        case 73: {
            const bool counterClockwise = v > 0.0;
            // Clockwise edges keep 360 - a of their true angles.
            const double from = counterClockwise ? start : 360.0 - start;
            const double to = counterClockwise ? end : 360.0 - end;
            double span = counterClockwise ? to - from : from - to;
            // An overflowing number such as 1e999 reads as infinity and would leave no usable step
            // count. The edge is dropped, but its pairs count as used.
            if (!std::isfinite(span) || !std::isfinite(cx + cy + mx + my + ratio))
                return j;
            // Brings the span above 0 and up to 360. A full ellipse from 0 to 360 has a remainder
            // of 0 and becomes 360 again instead of an empty arc.
            span = std::fmod(span, 360.0);
            if (span <= 0.0)
                span += 360.0;
            // Angles are measured on the ellipse; the curve parameter follows them.
            auto parameter = [ratio](double degrees) {
                // With ratio 0.5, 45 degrees becomes atan2(1.414, 0.707), about 63.4 degrees; the
                // point there, (0.447, 0.5 * 0.894), does lie at 45. A ratio of 0 is replaced to
                // avoid dividing by it.
                const double a = degrees * kDegree;
                return std::atan2(std::sin(a) / (ratio == 0.0 ? 1.0 : ratio), std::cos(a));
            };
            const double t0 = parameter(from);
            double t1 = parameter(counterClockwise ? from + span : from - span);
            // atan2 stays within half a turn of 0, so t1 can fall on the wrong side of t0.
            // Counterclockwise 90 to 270 gives 90 and -90 degrees; adding a turn makes the second
            // 270.
            if (counterClockwise && t1 <= t0)
                t1 += 2.0 * M_PI;
            if (!counterClockwise && t1 >= t0)
                t1 -= 2.0 * M_PI;
            // At most 10 degrees apart, in angle and in the curve parameter.
            const double widest = std::max(span, std::fabs(t1 - t0) / kDegree);
            // 90 degrees gives 9 steps and 10 samples. The 1e-9 keeps a rounding error just above
            // 90 from adding a tenth step.
            const int steps = std::max(1, static_cast<int>(std::ceil(widest / 10.0 - 1e-9)));
            const double nx = -my * ratio, ny = mx * ratio; // minor axis
            std::vector<std::unique_ptr<CDXFCoord>> samples;
            for (int k = 0; k <= steps; ++k) {
                const double t = t0 + (t1 - t0) * k / steps;
                double px = cx + std::cos(t) * mx + std::sin(t) * nx;
                const double py = cy + std::cos(t) * my + std::sin(t) * ny;
                if (hatch.IsMirrored())
                    px = -px;
                samples.push_back(Vertex(px, py));
            }
            double lx = 0.0, ly = 0.0;
            // Compared after mirroring, because the stored last point is mirrored too. The samples
            // carry no arc angle, so reversing their order is enough to turn the edge round.
            if (LastPoint(boundary, lx, ly) && !Near(lx, ly, samples.front()->x, samples.front()->y) &&
                Near(lx, ly, samples.back()->x, samples.back()->y))
                std::reverse(samples.begin(), samples.end());
            for (auto& sample : samples)
                boundary.edges.push_back(std::move(sample));
            return j;
        }
        default: break;
        }
    }
    return index;
}

// Keeps control points, knots and weights for FillCACHatch to sample. A spline edge has no fixed
// last code: it ends with a 97 or just before the first code that does not belong to it. Unlike
// the other edges it is not turned round to meet the last point.
size_t ReadHatchSplineEdge(CDXFHatch& hatch, const DXFEntry& pairs, size_t index, DXFHatchBoundary& boundary)
{
    const bool mirrored = hatch.IsMirrored();
    auto spline = std::make_unique<CDXFSpline>();
    double x = 0.0;
    size_t used = index;
    bool ended = false;
    for (size_t j = index + 1; j < pairs.size(); ++j) {
        const DXFGroupPair* pair = pairs[j];
        const int32_t code = pair->groupCode;
        if (code == 10) {
            x = DXFReadDouble(pair->value);
            if (mirrored)
                x = -x;
        } else if (code == 20) {
            spline->controlPoints.push_back(Point3DKV{x, DXFReadDouble(pair->value), 0.0});
        } else if (code == 40) {
            spline->knots.push_back(DXFReadDouble(pair->value));
        } else if (code == 42) {
            spline->weights.push_back(DXFReadDouble(pair->value));
        } else if (code == 94) {
            spline->degree = IntValue(pair);
        } else if (code == 95) {
            spline->knotCount = IntValue(pair);
        } else if (code == 96) {
            spline->controlPointCount = IntValue(pair);
        } else if (code == 97) {
            used = j;
            ended = true;
            break;
        } else if (code != 73 && code != 74) {
            // Writers without fit data end the edge at its last control
            // point: the next edge or path begins here.
            used = j - 1;
            ended = true;
            break;
        }
    }
    if (!ended)
        used = index;
    boundary.edges.push_back(std::move(spline));
    return used;
}

// Reads boundaries held in extended data that opens with ACAD, HATCH and a 1002; with other data
// the hatch stays unchanged. The layout is positional, so the order and size of the skips matter,
// and skip stops at n when the list is short.
size_t ReadHatchXData(CDXFHatch& hatch, const DXFEntry& pairs, size_t index)
{
    const size_t n = pairs.size();
    auto skip = [n](size_t& r, size_t count) { r = std::min(n, r + count); };
    if (std::string(pairs[index]->value) != "ACAD")
        return std::min(n, index + 1);
    if (index + 2 >= n || std::string(pairs[index + 1]->value) != "HATCH" || pairs[index + 2]->groupCode != 1002)
        return std::min(n, index + 1);
    size_t r = index + 3;
    skip(r, 6);
    for (size_t f = r; f < n; ++f) {
        if (pairs[f]->groupCode == 1000) {
            hatch.patternName = DXFTextToWide(pairs[f]->value);
            r = f + 1;
            break;
        }
    }
    skip(r, 2);
    if (r < n) {
        // Without a 1071 here, the path count already held limits the loop below.
        if (pairs[r]->groupCode == 1071)
            hatch.boundaryPathCount = IntValue(pairs[r]);
        ++r;
    }
    for (int32_t path = 0; path < hatch.boundaryPathCount && r < n; ++path) {
        skip(r, 3);
        auto boundary = std::make_unique<DXFHatchBoundary>();
        if (r >= n)
            break;
        const DXFGroupPair* head = pairs[r++];
        int64_t count = -1;
        if (head->groupCode == 1071) {
            count = IntValue(head);
            boundary->edgeCount = static_cast<int32_t>(count);
            // The run of 1040 pairs shows how many numbers a vertex has: 12 for 4 vertices means
            // three, of which the third is skipped; 8 means two.
            size_t run = 0;
            while (r + run < n && pairs[r + run]->groupCode == 1040)
                ++run;
            // Vertices come from pairs actually there, whatever the count says.
            for (int64_t v = 0; v < count && r < n; ++v) {
                auto vertex = std::make_unique<CDXFCoord>();
                if (pairs[r]->groupCode == 1040)
                    vertex->x = DXFReadDouble(pairs[r]->value);
                if (r + 1 < n && pairs[r + 1]->groupCode == 1040)
                    vertex->y = DXFReadDouble(pairs[r + 1]->value);
                skip(r, 2);
                if (static_cast<int64_t>(run) == 3 * count)
                    skip(r, 1);
                boundary->edges.push_back(std::move(vertex));
            }
        }
        // A path cut short by the end of the pairs has fewer vertices than its count and is
        // dropped, as is one whose count was not given and stayed -1.
        if (count >= 0 && static_cast<int64_t>(boundary->edges.size()) == count)
            hatch.boundaryPaths.push_back(std::move(boundary));
        skip(r, 1);
    }
    return std::min(r, n == 0 ? 0 : n - 1);
}

int32_t AppendHatchVertexSegment(const CDXFCoord& vertex, const CDXFCoord& previous,
                                 std::vector<TACPathSegment>& segments, int32_t precision)
{
    const double threshold = DXFPrecisionThreshold(precision);
    // The bulge of the previous vertex wins over an arc angle on this one. A bulge is the tangent
    // of a quarter of the arc's angle, hence 4 * atan: 1 gives pi, a half circle. Bulges up to the
    // threshold become lines.
    if (std::fabs(previous.bulge) > threshold) {
        segments.push_back({TACPathSegment::kArc, vertex.x, vertex.y, vertex.z, 4.0 * std::atan(previous.bulge)});
        return 1;
    }
    if (vertex.arcAngle != 0.0) {
        segments.push_back({TACPathSegment::kArc, vertex.x, vertex.y, vertex.z, vertex.arcAngle});
        return 1;
    }
    segments.push_back({TACPathSegment::kLine, vertex.x, vertex.y, vertex.z, 0.0});
    return 0;
}

// Keeps the boundary one continuous figure. A move becomes a line unless the boundary is still
// empty, and a close is left out because FillCACHatch adds its own after the last edge.
int32_t AppendSplineSegments(std::vector<TACPathSegment>& segments, const std::vector<TACPathSegment>& spline)
{
    int32_t added = 0;
    for (TACPathSegment segment : spline) {
        if (segment.kind == TACPathSegment::kClose)
            continue;
        if (segment.kind == TACPathSegment::kMove && !segments.empty())
            segment.kind = TACPathSegment::kLine;
        segments.push_back(segment);
        ++added;
    }
    return added;
}

void FillCACHatch(const CDXFHatch& hatch, CACHatch* element, int32_t precision, const DXFTables& tables,
                  CACDocument* document)
{
    element->patternAngle = hatch.patternAngle;
    element->patternScale = hatch.patternScale;
    element->hatchStyle = hatch.hatchStyle;
    element->patternLineCount = hatch.patternLineCount;
    element->patternType = hatch.patternType;
    element->layerName = hatch.layerName;
    ResolveDXFColor(hatch, element, tables);

    // Later choices override earlier ones: the layer's colour, the hatch's own index from 1 to
    // 255, then the element's colour after ResolveDXFColor if above 0. With none of them fill
    // stays -1 and red, green and blue are left alone.
    int32_t fill = -1;
    if (!tables.layers.empty()) {
        const int32_t layerColor = DXFAciPalette(FindDXFLayer(tables, hatch.layerName).colorIndex);
        if (layerColor >= 0)
            fill = layerColor;
    }
    if (hatch.colorIndex >= 1 && hatch.colorIndex <= 255)
        fill = DXFAciPalette(hatch.colorIndex);
    if (element->color > 0)
        fill = element->color;
    if (fill >= 0) {
        element->red = (fill >> 16) & 255;
        element->green = (fill >> 8) & 255;
        element->blue = fill & 255;
    }

    element->patternName = hatch.patternName;
    element->seedCount = hatch.seedCount;
    // This is the count stated in the file, which can differ from the number of paths stored.
    element->boundaryPathCount = hatch.boundaryPathCount;

    CACPath* path = element->boundary;
    if (path != nullptr) {
        // Emptied first, so that filling the same element again replaces the path instead of
        // adding to it.
        path->subPaths.clear();
        path->arcCount = 0;
        path->segmentCount = 0;
        const double threshold = DXFPrecisionThreshold(precision);
        for (const auto& boundary : hatch.boundaryPaths) {
            std::vector<TACPathSegment> segments;
            CDXFCoord previous;
            int32_t m = 0;
            const size_t count = boundary->edges.size();
            for (size_t k = 0; k < count; ++k) {
                const CDXFEntity* edge = boundary->edges[k].get();
                const bool last = k + 1 == count;
                if (const auto* spline = dynamic_cast<const CDXFSpline*>(edge)) {
                    if (spline->knotCount > 0) {
                        // The spline is sampled through a temporary document element, so document
                        // must not be null here. The pointer has to leave document->elements
                        // before the delete, or the list could keep a dangling one.
                        auto* temporary = new CACSpline(document);
                        FillCACSpline(*spline, temporary, precision, tables);
                        path->segmentCount += AppendSplineSegments(segments, SplineToDXFPath(*temporary));
                        auto& elements = document->elements;
                        elements.erase(std::remove(elements.begin(), elements.end(), temporary), elements.end());
                        delete temporary;
                    }
                    if (last) {
                        segments.push_back({TACPathSegment::kClose, 0.0, 0.0, 0.0, 0.0});
                        ++path->segmentCount;
                    }
                    // A spline has no bulge to hand on; one left from an earlier vertex would bend
                    // the next segment.
                    previous.bulge = 0.0;
                    if (!segments.empty()) {
                        previous.x = segments.back().x;
                        previous.y = segments.back().y;
                        previous.z = segments.back().z;
                    }
                    continue;
                }
                // The cast holds because the readers add just CDXFCoord and CDXFSpline edges;
                // another kind would need its own branch before it.
                const auto* vertex = static_cast<const CDXFCoord*>(edge);
                ++path->segmentCount;
                if (k == 0) {
                    previous = *vertex;
                    segments.push_back({TACPathSegment::kMove, vertex->x, vertex->y, vertex->z, 0.0});
                    continue;
                }
                path->arcCount += AppendHatchVertexSegment(*vertex, previous, segments, precision);
                previous = *vertex;
                ++m;
                if (last) {
                    TACPathSegment close{TACPathSegment::kClose, 0.0, 0.0, 0.0, 0.0};
                    // The last vertex's bulge bends the closing segment back to the start. Arc
                    // edges leave bulge at 0, so their paths close with a straight one.
                    if (m > 0 && std::fabs(vertex->bulge) > threshold) {
                        close.arcAngle = 4.0 * std::atan(vertex->bulge);
                        ++path->arcCount;
                    }
                    segments.push_back(close);
                    ++path->segmentCount;
                }
            }
            path->subPaths.push_back(TACSubPath{std::move(segments), false});
        }
    }

    element->patternLines = hatch.patternLines;
    element->seedPoints = hatch.seedPoints;
}
