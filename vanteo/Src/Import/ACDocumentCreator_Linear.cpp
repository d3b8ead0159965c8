// Lines, polylines, arcs, circles, paths and splines.
#include "Import/ACDocumentCreator.h"
#include "host/api/Hatches.h"

#include "BSplineToPolyline.h"
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Documents/TACTransformation.h"
#include "Import/CreatorGeometry.h"
#include "Import/ImportReport.h"
#include "host/api/HostApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vanteo {

namespace {

// Turns the linear parts of an imported drawing into host elements. Simple shapes need a JSON
// record alone; polylines, paths and splines also need a polygon memo, a set of host handles that
// is allocated, filled, handed over at creation and then disposed of. A path is first tried as a
// whole and, when that fails, one subpath at a time. Polygons the host calls irregular are cut
// into pieces, each created as an element of its own. Elements join the caller's group by guid
// once the host has answered 0.
constexpr double kDegreesToRadians = 0.017453292519943295;

Json::Value Point(double x, double y)
{
    Json::Value p(Json::arrayValue);
    p.append(x);
    p.append(y);
    return p;
}

template <typename T>
T** NewHandle(size_t entries)
{
    return reinterpret_cast<T**>(kvhost::MemAllocHandle(entries * sizeof(T), true));
}

// Reads the room back from the handle in whole entries, so a write can be checked against what was
// really allocated. A null handle has room for 0 entries.
template <typename T>
size_t Entries(T** handle)
{
    return handle ? kvhost::MemHandleSize(reinterpret_cast<char**>(handle)) / sizeof(T) : 0;
}

// A memo sized for n coordinates, c contours and a arcs; false when the host
// has no memory for it.
bool AllocateMemo(kvhost::PolygonMemo& memo, size_t coordinates, size_t contours, size_t arcs)
{
    // Slot 0 of the coordinates, contour ends and vertex numbers is reserved and real entries
    // start at 1, hence the + 1. One contour of 4 points takes 5 coordinates, 2 ends and 5 vertex
    // numbers. Arcs are filled from slot 0 and need no extra one.
    memo.coords = NewHandle<kvhost::Coord>(coordinates + 1);
    memo.pends = NewHandle<int32_t>(contours + 1);
    memo.parcs = arcs ? NewHandle<kvhost::PolyArc>(arcs) : nullptr;
    memo.vertexIDs = NewHandle<uint32_t>(coordinates + 1);
    if (!memo.coords || !memo.pends || !memo.vertexIDs || (arcs && !memo.parcs)) {
        // Some handles may exist already; releasing them here leaves a caller that gets false with
        // nothing to free.
        kvhost::DisposePolygonMemo(memo);
        return false;
    }
    return true;
}

// One contour as the walk writes it.
struct ContourPoint
{
    kvhost::Coord coord;
    // Numbered from 1 across all contours of a path; a closing point repeats the number of its
    // contour's first point.
    uint32_t vertex = 0;
    bool arcBefore = false; // an arc from the point before to this one
    double arcAngle = 0.0;
};
using Contour = std::vector<ContourPoint>;

// The pieces of a regularised polygon, created one by one as the record says;
// answers how many were created.
int CreatePieces(kvhost::RegularizeKind kind, kvhost::Element& element, const kvhost::PolygonCounts& counts,
                 const kvhost::PolygonMemo& memo, CDocumentCreatorBase::ElementGroup container, const char* what,
                 int32_t& error)
{
    int created = 0;
    int32_t lastError = 0;
    // Each piece starts from a copy of the record with a cleared guid, so the pieces share type,
    // layer and attributes while each gets its own identity.
    const auto create = [&](const kvhost::PolygonCounts& pieceCounts, kvhost::PolygonMemo& pieceMemo) {
        kvhost::Element made = element;
        made.header.guid = kvhost::Guid{};
        const int32_t rc = kvhost::CreateDrawingElement(made, pieceCounts, &pieceMemo);
        if (rc == 0) {
            CACDocumentCreator::AddToGroup(container, made.header.guid);
            ++created;
        } else {
            importing::ReportApiErrorWithBeep(what, rc);
            lastError = rc;
        }
    };
    error = importing::ForEachRegularizedPiece(kind, counts, memo, create);
    if (error != 0) {
        importing::ReportApiErrorWithBeep(what, error);
        return 0;
    }
    // One created piece is enough for success: with 2 of 3 pieces refused, error is 0 and the
    // answer is 1. With all refused, error holds the code of the last refusal.
    error = created > 0 ? 0 : lastError;
    return created;
}

} // namespace

// The end points are written without a transformation, so the caller has to pass final
// coordinates; their z is left out.
int CACDocumentCreator::CreateLineElement(const Point3DKV& start, const Point3DKV& end, int32_t layer, int16_t story,
                                          TACDrawAttributes& attributes, ElementGroup container)
{
    kvhost::Element line = NewElementRecord(kvhost::ElementType_Line, layer, story, attributes, true);
    line.fields["begC"] = Point(start.x, start.y);
    line.fields["endC"] = Point(end.x, end.y);
    const int32_t rc = kvhost::CreateDrawingElement(line, {}, nullptr);
    if (rc == 0)
        AddToGroup(container, line.header.guid);
    return rc;
}

// Draws an open run of points: the first point is not repeated at the end. Fewer than 2 points
// draw nothing and answer 0, the same as success, so 0 does not prove that an element exists.
int CACDocumentCreator::CreatePolylineElement(CACDocument* /*document*/, const std::vector<Point3DKV>& points,
                                              int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                              ElementGroup container)
{
    if (points.size() < 2)
        return 0;
    kvhost::Element polyline = NewElementRecord(kvhost::ElementType_PolyLine, layer, story, attributes, false);
    const size_t n = points.size();
    // For 3 points the vertex numbers become {3, 1, 2, 3} and the contour ends {0, 3}; the
    // coordinates hold (-1, 0) in slot 0 and the points in slots 1 to 3.
    kvhost::PolygonMemo memo;
    if (!AllocateMemo(memo, n, 1, 0))
        return kvhost::APIERR_MEMFULL;
    (*memo.coords)[0] = kvhost::Coord{-1.0, 0.0};
    (*memo.vertexIDs)[0] = static_cast<uint32_t>(n);
    for (size_t i = 0; i < n; ++i) {
        (*memo.coords)[i + 1] = kvhost::Coord{points[i].x, points[i].y};
        (*memo.vertexIDs)[i + 1] = static_cast<uint32_t>(i + 1);
    }
    (*memo.pends)[0] = 0;
    (*memo.pends)[1] = static_cast<int32_t>(n);
    const kvhost::PolygonCounts counts{static_cast<int32_t>(n), 1, 0};
    const int32_t rc = kvhost::CreateDrawingElement(polyline, counts, &memo);
    if (rc == 0)
        AddToGroup(container, polyline.header.guid);
    kvhost::DisposePolygonMemo(memo);
    return rc;
}

// The two angles arrive in degrees and are stored in radians, so an arc from 0 to 90 becomes 0 to
// about 1.5708.
int CACDocumentCreator::CreateArcElement(const Point3DKV& center, double radius, double startAngle, double endAngle,
                                         double axisRatio, int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                         ElementGroup container)
{
    kvhost::Element arc = NewElementRecord(kvhost::ElementType_Arc, layer, story, attributes, false);
    arc.fields["origC"] = Point(center.x, center.y);
    arc.fields["r"] = radius;
    arc.fields["angle"] = 0.0;
    arc.fields["ratio"] = axisRatio;
    arc.fields["begAng"] = startAngle * kDegreesToRadians;
    arc.fields["endAng"] = endAngle * kDegreesToRadians;
    const int32_t rc = kvhost::CreateDrawingElement(arc, {}, nullptr);
    if (rc == 0)
        AddToGroup(container, arc.header.guid);
    return rc;
}

// axisAngle goes into the record as given, while CreateArcElement converts its begin and end
// angles from degrees.
int CACDocumentCreator::CreateCircleElement(const Point3DKV& center, double radius, double axisAngle, double axisRatio,
                                            int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                            ElementGroup container)
{
    kvhost::Element circle = NewElementRecord(kvhost::ElementType_Circle, layer, story, attributes, false);
    circle.fields["origC"] = Point(center.x, center.y);
    circle.fields["r"] = radius;
    circle.fields["angle"] = axisAngle;
    circle.fields["ratio"] = axisRatio;
    const int32_t rc = kvhost::CreateDrawingElement(circle, {}, nullptr);
    if (rc == 0)
        AddToGroup(container, circle.header.guid);
    return rc;
}

// Answers 0 for a path created whole, otherwise kPathNotCreatedWhole, even if its subpaths were
// then created one by one. That second attempt calls this method again with a path of one subpath,
// and the size test ends the recursion there.
int CACDocumentCreator::CreatePathElement(const TACTransformation& transformation, CACPath& path, int32_t layer,
                                          int16_t story, TACDrawAttributes& attributes, ElementGroup container)
{
    kvhost::Element polyline = NewElementRecord(kvhost::ElementType_PolyLine, layer, story, attributes, true);
    // 1 puts the arrow at the beginning and 2 at the end; other values draw none.
    if (path.arrows == 1 || path.arrows == 2) {
        Json::Value arrow;
        arrow["kind"] = kArrowKind;
        arrow["pen"] = kArrowPen;
        arrow["size"] = kArrowSize / GetDrawingScale();
        polyline.fields[path.arrows == 1 ? "begArrow" : "endArrow"] = arrow;
    }
    polyline.fields["drawSegments"] = 1;

    kvhost::PolygonCounts counts;
    kvhost::PolygonMemo memo;
    int32_t arcs = 0, coordinates = 0;
    const bool created =
        CreatePolygonElement(transformation, path, polyline, counts, memo, arcs, coordinates, attributes, container);
    // CreatePolygonElement leaves its memo allocated on success and on most failures, so it is
    // released here before either way out.
    kvhost::DisposePolygonMemo(memo);
    if (created)
        return 0;
    if (path.subPaths.size() <= 1)
        return kPathNotCreatedWhole;

    // Whole it would not go: each subpath on its own.
    for (const TACSubPath& sub : std::vector<TACSubPath>(path.subPaths)) {
        if (!sub.insideCrop)
            continue;
        auto* piece = new CACPath(path.document);
        // The piece gets a copy, so that it and the path do not point at the same transformation.
        if (path.transformation)
            piece->transformation = new TACTransformation(*path.transformation);
        piece->lineTypeName = path.lineTypeName;
        piece->layerName = path.layerName;
        piece->pattern = path.pattern;
        piece->subPaths.push_back(sub);
        // CreatePolygonElement derives its list sizes from these two counts, so they have to
        // describe this subpath alone. A count that is too low makes it refuse the piece.
        piece->segmentCount = static_cast<int32_t>(sub.segments.size());
        piece->arcCount = importing::CountSubPathArcs(sub.segments);
        CreatePathElement(transformation, *piece, layer, story, attributes, container);
        if (path.document)
            importing::RemoveDocumentElement(*path.document, piece);
        else
            delete piece;
    }
    return kPathNotCreatedWhole;
}

// The element type comes from the caller's record, so the same steps serve polylines and hatches.
// True needs both an error code of 0 and as many coordinates written as expected. The memo stays
// with the caller, who has to dispose of it after either answer.
bool CACDocumentCreator::CreatePolygonElement(const TACTransformation& transformation, CACPath& path,
                                              kvhost::Element& element, kvhost::PolygonCounts& counts,
                                              kvhost::PolygonMemo& memo, int32_t& arcsOut, int32_t& coordinatesOut,
                                              TACDrawAttributes& /*attributes*/, ElementGroup container)
{
    // 1. Duplicate points go (the first segment of a subpath stays).
    std::vector<TACSubPath> subPaths = path.subPaths;
    int64_t dropped = 0, droppedArcs = 0;
    for (TACSubPath& sub : subPaths) {
        if (!sub.insideCrop)
            continue;
        // The thinning works on a copy, so the path keeps its points for a later attempt by
        // subpath.
        sub.segments = importing::WithoutDuplicatePoints(sub.segments, dropped, droppedArcs);
    }
    // Only the subpaths drawn and the segments that write a point count: a
    // count over everything would call a path with a subpath outside the crop
    // a failure after creating it, and it would be created again piece by piece.
    int64_t drawn = 0;
    for (const TACSubPath& sub : path.subPaths)
        if (sub.insideCrop)
            for (const TACPathSegment& segment : sub.segments)
                if (segment.kind >= TACPathSegment::kClose && segment.kind <= TACPathSegment::kArc)
                    ++drawn;
    // The number of coordinates to expect. With a segmentCount of 8, of which 6 are drawn inside
    // the crop, and 1 duplicate dropped, m is 6 - 1 = 5.
    const int64_t m = std::min<int64_t>(path.segmentCount, drawn) - dropped;
    const int64_t a = static_cast<int64_t>(path.arcCount) - droppedArcs;
    coordinatesOut = static_cast<int32_t>(m);
    // A negative count is cut to 0 here, because it is later cast to size_t and would ask for an
    // enormous list.
    arcsOut = static_cast<int32_t>(a < 0 ? 0 : a);
    if (m <= 1)
        return false;

    // 2. The contours as they will be written.
    std::vector<Contour> contours;
    // Runs on through all contours. A square made of a move, three lines and a close is written
    // with the vertices 1, 2, 3, 4, 1.
    uint32_t vertex = 1;
    TACBoundingBox box;
    for (const TACSubPath& sub : subPaths) {
        if (!sub.insideCrop)
            continue;
        bool startNew = true;
        for (size_t s = 0; s < sub.segments.size(); ++s) {
            const TACPathSegment& segment = sub.segments[s];
            if (segment.kind == 0)
                continue;
            // The first segment needs no test, as startNew is already true for each subpath; a
            // later move splits the subpath into a further contour.
            if (segment.kind == TACPathSegment::kMove && s > 0)
                startNew = true;
            // The contour is opened before the kind is checked further down, so an unsupported
            // kind can leave an empty contour behind. The later loops skip those.
            if (startNew && segment.kind != TACPathSegment::kClose) {
                contours.emplace_back();
                startNew = false;
            }
            if (contours.empty() || contours.back().empty()) {
                if (segment.kind == TACPathSegment::kClose)
                    continue; // nothing to close yet
            }
            Contour& contour = contours.back();
            ContourPoint p;
            if (segment.kind == TACPathSegment::kClose) {
                // A close writes an extra coordinate at the first point and so counts towards m.
                // An arc angle on it makes the closing edge curved.
                p.coord = contour.front().coord;
                p.vertex = contour.front().vertex;
                p.arcBefore = segment.arcAngle != 0.0;
                p.arcAngle = segment.arcAngle;
            } else {
                if (segment.kind < TACPathSegment::kClose || segment.kind > TACPathSegment::kArc)
                    continue; // a kind the drawing model does not have
                double x = segment.x, y = segment.y;
                transformation.Apply(x, y);
                box.Extend(x, y, 0.0, 0.0);
                p.coord = kvhost::Coord{x, y};
                p.vertex = vertex++;
                // An arc needs a point to start from; as the first point of a contour it is kept
                // as a plain point.
                p.arcBefore = segment.kind == TACPathSegment::kArc && !contour.empty();
                p.arcAngle = segment.arcAngle;
            }
            contour.push_back(p);
        }
    }
    size_t written = 0, arcsWritten = 0, contourCount = 0;
    for (const Contour& c : contours) {
        if (c.empty())
            continue;
        ++contourCount;
        written += c.size();
        for (const ContourPoint& p : c)
            arcsWritten += p.arcBefore ? 1 : 0;
    }
    // The lists are sized from m and a: a path that would write more is refused.
    if (written > static_cast<uint64_t>(m) || arcsWritten > static_cast<uint64_t>(arcsOut) || contourCount == 0)
        return false;

    // 3. The memo, every write within what was allocated.
    kvhost::DisposePolygonMemo(memo);
    if (!AllocateMemo(memo, static_cast<size_t>(m), contourCount, static_cast<size_t>(arcsOut)))
        return false;
    // The limits come from the handles and not from m, so the checks below hold even if sizing and
    // writing drift apart.
    const size_t coordRoom = Entries(memo.coords), pendRoom = Entries(memo.pends), arcRoom = Entries(memo.parcs),
                 vertexRoom = Entries(memo.vertexIDs);
    (*memo.coords)[0] = kvhost::Coord{-1.0, 0.0};
    (*memo.pends)[0] = 0;
    size_t i = 1, k = 1, arc = 0;
    for (const Contour& c : contours) {
        if (c.empty())
            continue;
        for (const ContourPoint& p : c) {
            if (i >= coordRoom || i >= vertexRoom)
                return false;
            // An arc entry names the coordinate slots it joins: one that ends at slot 3 is stored
            // as 2 to 3, so it has to be written before i moves on.
            if (p.arcBefore) {
                if (arc >= arcRoom)
                    return false;
                (*memo.parcs)[arc++] =
                    kvhost::PolyArc{static_cast<int32_t>(i - 1), static_cast<int32_t>(i), p.arcAngle};
            }
            (*memo.coords)[i] = p.coord;
            (*memo.vertexIDs)[i] = p.vertex;
            ++i;
        }
        // A contour end is the slot of its last coordinate. Contours of 5 and 4 coordinates give
        // the ends {0, 5, 9}.
        if (k >= pendRoom)
            return false;
        (*memo.pends)[k++] = static_cast<int32_t>(i - 1);
    }
    (*memo.vertexIDs)[0] = static_cast<uint32_t>(i - 1);
    counts.nCoords = static_cast<int32_t>(i - 1);
    counts.nSubPolys = static_cast<int32_t>(contourCount);
    counts.nArcs = static_cast<int32_t>(arc);

    // 4. Create; an irregular polygon is regularised and created piece by piece.
    int32_t err = kvhost::CreateDrawingElement(element, counts, &memo);
    // CreatePieces overwrites err, so one created piece is enough for the polygon to count as
    // created.
    if (err == kvhost::APIERR_IRREGULARPOLY) {
        const kvhost::RegularizeKind kind = element.header.type == kvhost::ElementType_Hatch
                                                ? kvhost::Regularize_FilledArea
                                                : kvhost::Regularize_Polygon;
        CreatePieces(kind, element, counts, memo, container, "CreatePolygonElement", err);
    } else if (err == 0) {
        AddToGroup(container, element.header.guid);
        if (!box.IsEmpty())
            createdBox.Extend(box);
    }
    return err == 0 && counts.nCoords == m;
}

// The curve is flattened in the spline's own coordinates and its points are transformed
// afterwards. Each way out answers 0, so the code does not tell the caller whether a polyline was
// created.
int CACDocumentCreator::CreateSplineElement(const TACTransformation& transformation, CACSpline& spline, int32_t layer,
                                            int16_t story, TACDrawAttributes& attributes, ElementGroup container)
{
    const std::vector<Point3DKV> points =
        BSplineToPolyline(spline.knots, spline.controlPoints, spline.degree, spline.weights);
    if (points.size() < 3)
        return 0;
    kvhost::Element polyline = NewElementRecord(kvhost::ElementType_PolyLine, layer, story, attributes, false);
    const size_t n = points.size();
    kvhost::PolygonMemo memo;
    if (!AllocateMemo(memo, n, 1, 0))
        return 0;
    (*memo.coords)[0] = kvhost::Coord{-1.0, 0.0};
    (*memo.vertexIDs)[0] = static_cast<uint32_t>(n);
    for (size_t i = 0; i < n; ++i) {
        double x = points[i].x, y = points[i].y;
        transformation.Apply(x, y);
        (*memo.coords)[i + 1] = kvhost::Coord{x, y};
        (*memo.vertexIDs)[i + 1] = static_cast<uint32_t>(i + 1);
    }
    (*memo.pends)[0] = 0;
    (*memo.pends)[1] = static_cast<int32_t>(n);
    const kvhost::PolygonCounts counts{static_cast<int32_t>(n), 1, 0};
    int32_t err = kvhost::CreateDrawingElement(polyline, counts, &memo);
    if (err == kvhost::APIERR_IRREGULARPOLY)
        CreatePieces(kvhost::Regularize_Polyline, polyline, counts, memo, container, "CreateSplineElement", err);
    else if (err == 0)
        AddToGroup(container, polyline.header.guid);
    // Has to follow CreatePieces, which still cuts its pieces from this memo.
    kvhost::DisposePolygonMemo(memo);
    return 0;
}

} // namespace vanteo
