/*
 * Works on points, path segments, host polygons and text sizes for document creation. The vector
 * functions carry the point-in-polygon test, which the containment test applies to the corners of
 * the inner polygon. The path functions thin out, flatten or count segments, and the host helpers
 * convert between polygon memos and counts. State lasts between calls only in the caller's
 * TTextMeasurer, which keeps the fonts and the screen context for reuse.
 */
#include "Import/CreatorGeometry.h"

#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Documents/CDocumentCreatorBase.h"
#include "Documents/TACTransformation.h"
#include "OrientedBounds.h"
#include "Utils/CUtils.h"
#include "host/api/Drawing.h"
#include "host/api/HostApi.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace vanteo::importing {

namespace {
constexpr double kEqualPoints = 1e-5;
constexpr double kPlaneTolerance = 1e-5;
} // namespace

Point3DKV ScalePoint3D(const Point3DKV& p, double factor) { return {p.x * factor, p.y * factor, p.z * factor}; }

double VectorLength(const Point3DKV& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void NormalizeVector(Point3DKV& v)
{
    const double inverse = 1.0 / VectorLength(v);
    v = ScalePoint3D(v, inverse);
}

Point3DKV Subtract(const Point3DKV& a, const Point3DKV& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Point3DKV Cross(const Point3DKV& a, const Point3DKV& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const Point3DKV& a, const Point3DKV& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool PointsEqual(const Point3DKV& a, const Point3DKV& b)
{
    return std::fabs(a.x - b.x) <= kEqualPoints && std::fabs(a.y - b.y) <= kEqualPoints &&
           std::fabs(a.z - b.z) <= kEqualPoints;
}

bool PointsDiffer(const Point3DKV& a, const Point3DKV& b) { return !PointsEqual(a, b); }

// A range test, so the point kinds must stay numbered without a gap from kMove to kArc.
bool IsPointSegment(int32_t kind) { return kind >= TACPathSegment::kMove && kind <= TACPathSegment::kArc; }

std::vector<TACPathSegment> WithoutDuplicatePoints(const std::vector<TACPathSegment>& segments, int64_t& dropped,
                                                   int64_t& droppedArcs)
{
    constexpr double kDuplicatePoint = 1e-7;
    std::vector<TACPathSegment> kept;
    // Points into the input, not into `kept`, whose storage moves as it grows. It stays on the
    // last point kept, so small steps add up: with x at 0, 0.6e-7 and 1.2e-7 the second is
    // dropped, but the third is kept because it is compared with 0.
    const TACPathSegment* previous = nullptr;
    for (size_t s = 0; s < segments.size(); ++s) {
        const TACPathSegment& segment = segments[s];
        const bool point = IsPointSegment(segment.kind);
        // A closing can be dropped as a repeat but never becomes `previous`, since only point
        // kinds are remembered below.
        if (s > 0 && previous && (point || segment.kind == TACPathSegment::kClose) &&
            std::fabs(segment.x - previous->x) <= kDuplicatePoint &&
            std::fabs(segment.y - previous->y) <= kDuplicatePoint) {
            ++dropped;
            if (segment.kind == TACPathSegment::kArc)
                ++droppedArcs;
            continue;
        }
        kept.push_back(segment);
        if (point)
            previous = &segment;
    }
    return kept;
}

int32_t ForEachRegularizedPiece(kvhost::RegularizeKind kind, const kvhost::PolygonCounts& counts,
                                const kvhost::PolygonMemo& memo,
                                const std::function<void(const kvhost::PolygonCounts&, kvhost::PolygonMemo&)>& create)
{
    // Derives the number of entries from the byte size of the handle; a null handle counts as 0.
    const auto entries = [](auto** handle, size_t size) -> int32_t {
        return handle ? static_cast<int32_t>(kvhost::MemHandleSize(reinterpret_cast<char**>(handle)) / size) : 0;
    };
    std::vector<kvhost::RegularizedPolygon> pieces;
    const int32_t rc = kvhost::RegularizePolygon(kind, counts, memo, pieces);
    for (kvhost::RegularizedPolygon& piece : pieces) {
        if (rc == 0) {
            // The coordinate and sub-polygon arrays hold one entry more than their count, the arc
            // array does not: 5 coordinate entries give a count of 4.
            const kvhost::PolygonCounts pieceCounts{entries(piece.coords, sizeof(kvhost::Coord)) - 1,
                                                    entries(piece.pends, sizeof(int32_t)) - 1,
                                                    entries(piece.parcs, sizeof(kvhost::PolyArc))};
            // The memo only borrows the piece's handles. They are disposed of right after `create`
            // returns, so the callback must copy what it wants to keep.
            kvhost::PolygonMemo pieceMemo{piece.coords, piece.pends, piece.parcs, piece.vertexIDs};
            create(pieceCounts, pieceMemo);
        }
        // Runs for a failed regularisation too, so that pieces delivered along with an error code
        // are also released.
        kvhost::DisposeRegularizedPolygon(piece);
    }
    return rc;
}

Axis MakeAxis(const Point3DKV& origin, const Point3DKV& direction)
{
    Axis axis{origin, direction};
    NormalizeVector(axis.direction);
    return axis;
}

void FillPolylineFromSubPath(CACPolyline& polyline, const std::vector<TACPathSegment>& segments)
{
    polyline.points.clear();
    for (const TACPathSegment& s : segments) {
        // A closing adds the first point again, so the polyline ends where it began; the closing's
        // own coordinates are not used.
        if (s.kind == TACPathSegment::kClose && !segments.empty())
            polyline.points.push_back({segments.front().x, segments.front().y, segments.front().z});
        else
            polyline.points.push_back({s.x, s.y, s.z});
    }
}

int32_t CountSubPathArcs(const std::vector<TACPathSegment>& segments)
{
    int32_t count = 0;
    // A closing with a non-zero angle is itself an arc back to the start and is counted as one.
    for (const TACPathSegment& s : segments)
        if (s.kind == TACPathSegment::kArc || (s.kind == TACPathSegment::kClose && s.arcAngle != 0.0))
            ++count;
    return count;
}

namespace {

bool Differs(const Point3DKV& a, const Point3DKV& b)
{
    return std::fabs(a.x - b.x) > kPlaneTolerance || std::fabs(a.y - b.y) > kPlaneTolerance ||
           std::fabs(a.z - b.z) > kPlaneTolerance;
}

bool Finite(const Point3DKV& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The normalised direction of the first edge (from edge 0-1 on) that differs
// from `current`; false when there is none.
bool NextDirection(const std::vector<Point3DKV>& points, const Point3DKV* current, Point3DKV& out)
{
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        Point3DKV d = Subtract(points[k + 1], points[k]);
        if (VectorLength(d) == 0.0)
            continue;
        NormalizeVector(d);
        // An extremely short edge can have a length above zero whose inverse overflows, and
        // unusable coordinates give NaN; neither yields a direction.
        if (!Finite(d))
            continue;
        if (!current || Differs(d, *current)) {
            out = d;
            return true;
        }
    }
    return false;
}

} // namespace

// Cuts the outline with a line through q at right angles to an edge direction and counts the
// crossings on either side. For the square (0,0), (4,0), (4,4), (0,4) and q (1,2) the direction is
// (1,0,0); the line x = 1 meets the bottom edge ahead and the top edge behind, so ahead is 1 and q
// is inside. For q (1,5) both lie ahead and q is outside. An offset of q along polygonNormal has
// no influence, so q is taken as lying in the plane.
bool PointInPolygon3D(const std::vector<Point3DKV>& points, const Point3DKV& q)
{
    const size_t n = points.size();
    if (n <= 2)
        return false;
    // A polygon without a usable edge (all points one, or not finite) has no inside.
    Point3DKV normal;
    if (!NextDirection(points, nullptr, normal))
        return false;
    Point3DKV polygonNormal{0.0, 0.0, 0.0};
    bool haveNormal = false;
    // Takes the first three successive points that are not in line. The product is not normalised,
    // so the tolerance acts on a size like an area: perpendicular edges of 0.003 give 0.000009 and
    // do not count.
    for (size_t k = 0; k + 2 < n && !haveNormal; ++k) {
        const Point3DKV c = Cross(Subtract(points[k + 2], points[k + 1]), Subtract(points[k + 1], points[k]));
        if (std::fabs(c.x) > kPlaneTolerance || std::fabs(c.y) > kPlaneTolerance || std::fabs(c.z) > kPlaneTolerance) {
            polygonNormal = c;
            haveNormal = true;
        }
    }
    if (!haveNormal)
        return false;
    for (size_t attempt = 0; attempt < n; ++attempt) {
        // An earlier attempt ended with an odd number of crossings, as happens when the line runs
        // through a corner. The cut is repeated along the first edge direction that differs from
        // the current one.
        if (attempt > 0) {
            Point3DKV next;
            if (NextDirection(points, &normal, next))
                normal = next;
        }
        const Point3DKV side = Cross(polygonNormal, normal);
        const double planeValue = Dot(normal, q);
        int ahead = 0, behind = 0;
        for (size_t i = 0; i < n; ++i) {
            const Point3DKV& a = points[i == 0 ? n - 1 : i - 1];
            const Point3DKV& b = points[i];
            const Point3DKV edge = Subtract(b, a);
            const double denominator = Dot(normal, edge);
            // An edge parallel to the cutting line has no single crossing, and the division below
            // would be by zero.
            if (denominator == 0.0)
                continue;
            const double t = (planeValue - Dot(normal, a)) / denominator;
            // Written as a negated range so that a NaN is skipped as well.
            if (!(t >= -kPlaneTolerance && t <= 1.0 + kPlaneTolerance))
                continue;
            const Point3DKV crossing{a.x + t * edge.x, a.y + t * edge.y, a.z + t * edge.z};
            double distance = Dot(side, Subtract(crossing, q));
            // A crossing at q itself is set to zero and thereby counts as ahead.
            if (std::fabs(distance) <= kPlaneTolerance)
                distance = 0.0;
            if (distance >= 0.0)
                ++ahead;
            else
                ++behind;
        }
        // A closed outline crosses a line an even number of times, so only an even total is
        // trusted to decide; an odd one leads to the next attempt.
        if ((ahead + behind) % 2 == 0)
            return ahead % 2 == 1;
    }
    return false;
}

bool PolygonContainsPolygon(const std::vector<Point3DKV>& outer, const std::vector<Point3DKV>& inner)
{
    if (outer.size() <= 2 || inner.empty())
        return false;
    // Judges by the corners of `inner` alone; the edges between them are not examined, which
    // matters where `outer` is concave.
    return std::all_of(inner.begin(), inner.end(), [&](const Point3DKV& p) { return PointInPolygon3D(outer, p); });
}

void RemoveDocumentElement(CACDocument& document, CACDocumentElement* element)
{
    auto& list = document.elements;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it == element) {
            // The base of a reverse iterator lies one past its element, hence the step before
            // converting: for the last element, base() is end() and the stepped one is the element
            // itself. Erasing invalidates the loop's iterators, so the function returns at once.
            list.erase(std::next(it).base());
            delete element;
            return;
        }
}

ColorFractions ColorToFractions(uint32_t packed)
{
    // Red sits in bits 16 to 23, and the top byte is ignored: 0xFF8000 gives 1.0, about 0.502 and
    // 0.0.
    return ComponentsToFractions(static_cast<int32_t>((packed >> 16) & 0xFF),
                                 static_cast<int32_t>((packed >> 8) & 0xFF), static_cast<int32_t>(packed & 0xFF));
}

ColorFractions ComponentsToFractions(int32_t red, int32_t green, int32_t blue)
{
    return {red / 255.0, green / 255.0, blue / 255.0};
}

std::string DoubleToString(double value)
{
    // The first call only measures. The second writes its terminator onto the one the string
    // already has, hence size() + 1; a failed measurement leaves an empty string.
    const int length = std::snprintf(nullptr, 0, "%f", value);
    std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::snprintf(out.data(), out.size() + 1, "%f", value);
    return out;
}

kvos::FontHandle GetTextFont(TTextMeasurer& measurer, const std::string& faceName, double size)
{
    // The size enters the key with six decimals, so "Arial" at 12.5 is stored as "Arial12.500000"
    // and sizes equal to that precision share a font.
    const std::string key = faceName + DoubleToString(size);
    auto it = measurer.fonts.find(key);
    if (it != measurer.fonts.end())
        return it->second;
    kvos::FontRequest request;
    request.face = CUtils::StringUTF8ToWstring(faceName);
    // Converting an out-of-range or non-finite double to an integer is undefined, so such sizes
    // become INT32_MIN. Others lose their fraction: 12.7 asks for height 12.
    request.height = std::isfinite(size) && size >= static_cast<double>(INT32_MIN) && size < 2147483648.0
                         ? static_cast<int32_t>(size)
                         : INT32_MIN;
    request.quality = kvos::FontQuality::ClearType;
    request.pitch = kvos::FontPitch::Variable;
    kvos::FontHandle font = kvos::CreateFontFor(request);
    // Stored whatever the outcome, so a null handle is returned again for this key instead of a
    // new attempt.
    measurer.fonts[key] = font;
    return font;
}

int32_t MeasureTextWidth(TTextMeasurer& measurer, const std::string& text, const std::string& faceName, double size)
{
    kvos::FontHandle font = GetTextFont(measurer, faceName, size);
    if (!measurer.screenContext)
        measurer.screenContext = kvos::GetScreenContext();
    // Without a font the width is measured with whatever the context has selected.
    if (font)
        kvos::SelectFont(measurer.screenContext, font);
    const kvos::TextRect rect = kvos::CalculateTextRect(measurer.screenContext, CUtils::StringUTF8ToWstring(text));
    return rect.right - rect.left;
}

bool GetElementOrientedBounds(const kvhost::Guid& guid, double extraAngle, OrientedBounds& bounds)
{
    kvhost::PolygonCounts counts;
    kvhost::PolygonMemo memo;
    if (kvhost::GetElementPolygon(guid, counts, memo) != 0)
        return false;
    // Both arrays are copied before the memo is disposed of, including their extra entry: a count
    // of 4 copies 5 coordinates. `bounds` stays untouched when the host has no polygon.
    std::vector<kvhost::Coord> coords(*memo.coords, *memo.coords + counts.nCoords + 1);
    std::vector<int32_t> pends(*memo.pends, *memo.pends + counts.nSubPolys + 1);
    kvhost::DisposePolygonMemo(memo);
    bounds = GetOrientedBounds(coords, pends, {}, extraAngle);
    return true;
}

CACHatch* NewHatchFrom(const CACHatch& other)
{
    auto* hatch = new CACHatch(other.document);
    hatch->fill = other.fill;
    auto* boundary = new CACPath(other.document);
    if (const CACPath* from = other.boundary) {
        // The transformation is duplicated, so the two boundaries never share one object.
        if (from->transformation)
            boundary->transformation = new TACTransformation(*from->transformation);
        boundary->fill = from->fill;
        boundary->layerName = from->layerName;
        boundary->pattern = from->pattern;
    }
    hatch->boundary = boundary;
    return hatch;
}

} // namespace vanteo::importing
