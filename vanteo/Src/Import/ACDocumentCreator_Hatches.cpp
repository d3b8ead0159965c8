// Filled areas from hatches: fill, pen, contour nesting, one area per outline.
#include "Import/ACDocumentCreator.h"

#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Import/CreatorGeometry.h"
#include "host/api/Hatches.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vanteo {

namespace {

constexpr int32_t kNearWhitePen = 82;
constexpr int16_t kFillPen = 82;
constexpr int16_t kFillBackgroundPen = 121;
constexpr double kWhiteDistance = 0.25;
constexpr double kDegree = 0.017453292519943295;

// The contour's points; a closing segment counts as its first point.
std::vector<Point3DKV> ContourPoints(const TACSubPath& sub)
{
    std::vector<Point3DKV> points;
    points.reserve(sub.segments.size());
    for (const TACPathSegment& s : sub.segments) {
        // Segments of other kinds add nothing, and a close before the first point is skipped
        // because there is no point to repeat yet.
        if (importing::IsPointSegment(s.kind))
            points.push_back(Point3DKV{s.x, s.y, s.z});
        else if (s.kind == TACPathSegment::kClose && !points.empty())
            points.push_back(points.front());
    }
    return points;
}

struct Box
{
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool flat = false; // every point at one height: the test looks straight down
};

// An empty contour gives a zero box with flat unset, so callers must look at the point list before
// they rely on the extents.
Box BoxOf(const std::vector<Point3DKV>& points)
{
    Box b;
    if (points.empty())
        return b;
    b.minX = b.maxX = points[0].x;
    b.minY = b.maxY = points[0].y;
    b.flat = true;
    for (const Point3DKV& p : points) {
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
        // Heights are compared exactly. One differing height or non-finite coordinate clears flat,
        // and the contour then gives up the box shortcuts and is tested against all the others.
        if (p.z != points[0].z || !std::isfinite(p.x) || !std::isfinite(p.y))
            b.flat = false;
    }
    return b;
}

// For a flat outer contour every crossing of the test lies within the box
// widened by the edge tolerance; a point beyond it cannot be inside, so the
// exact test is only run where it can answer true.
double Margin(const Box& outer) { return 1e-4 * (std::max(outer.maxX - outer.minX, outer.maxY - outer.minY) + 1.0); }

// True means the exact test can be left out; false decides nothing. An outer contour that is not
// flat gets false because the box argument does not hold for it.
bool CannotContain(const Box& outer, const Box& inner)
{
    if (!outer.flat)
        return false;
    const double margin = Margin(outer);
    return inner.minX < outer.minX - margin || inner.maxX > outer.maxX + margin || inner.minY < outer.minY - margin ||
           inner.maxY > outer.maxY + margin;
}

// Copies the look of a boundary without its contours and counts, which the caller fills in. The
// transformation is duplicated, so the two paths do not share one object.
CACPath* NewBoundaryLike(const CACPath& from, CACDocument* document)
{
    auto* path = new CACPath(document);
    if (from.transformation)
        path->transformation = new TACTransformation(*from.transformation);
    path->fill = from.fill;
    path->layerName = from.layerName;
    path->pattern = from.pattern;
    return path;
}

// Does nothing when either pointer is null. A path made without a document therefore needs another
// owner, as in CreateFilledArea.
void Release(CACDocument* document, CACDocumentElement* element)
{
    if (element && document)
        importing::RemoveDocumentElement(*document, element);
}

// The working hatch with its boundary, removed from the document at the end.
struct WorkingHatch
{
    CACHatch* hatch = nullptr;
    CACDocument* document = nullptr;
    explicit WorkingHatch(const CACHatch& from) : hatch(importing::NewHatchFrom(from)), document(from.document) {}
    ~WorkingHatch()
    {
        if (hatch) {
            // The boundary goes first, because its pointer is read from the hatch.
            Release(document, hatch->boundary);
            Release(document, hatch);
        }
    }
    // A second holder of the same pointers would remove the hatch twice.
    WorkingHatch(const WorkingHatch&) = delete;
    WorkingHatch& operator=(const WorkingHatch&) = delete;
};

} // namespace

// Appends (outer, inner) index pairs, and lists each contour that occurs in a pair once in
// indices, in order of first appearance. Neither list is cleared here; that is up to the caller.
// Fewer than two contours leave both untouched.
void CACDocumentCreator::FindNestedContours(const CACHatch& hatch, ContourPairs& pairs, std::vector<int32_t>& indices)
{
    if (!hatch.boundary || hatch.boundary->subPaths.size() < 2)
        return;
    const std::vector<TACSubPath>& contours = hatch.boundary->subPaths;
    const size_t n = contours.size();
    std::vector<std::vector<Point3DKV>> points(n);
    std::vector<Box> boxes(n);
    for (size_t i = 0; i < n; ++i) {
        points[i] = ContourPoints(contours[i]);
        boxes[i] = BoxOf(points[i]);
    }
    // Contours by their left edge: a flat outer contour only looks at those
    // starting within its widened box.
    std::vector<size_t> byLeft(n);
    for (size_t i = 0; i < n; ++i)
        byLeft[i] = i;
    std::sort(byLeft.begin(), byLeft.end(), [&](size_t a, size_t b) { return boxes[a].minX < boxes[b].minX; });
    std::vector<char> listed(n, 0);
    std::vector<size_t> candidates;
    for (size_t p = 0; p < n; ++p) {
        // Two points enclose no area, so such a contour cannot be an outer one. It can still be
        // found as an inner one below.
        if (points[p].size() <= 2)
            continue;
        candidates.clear();
        if (boxes[p].flat) {
            const double margin = Margin(boxes[p]);
            // The binary search relies on byLeft being sorted by minX. An outer box 10 wide and 4
            // high has a margin of 1e-4 * 11 = 0.0011, so with its left edge at 0 it looks at
            // contours starting from -0.0011 to 10.0011.
            auto from = std::lower_bound(byLeft.begin(), byLeft.end(), boxes[p].minX - margin,
                                         [&](size_t i, double x) { return boxes[i].minX < x; });
            for (auto it = from; it != byLeft.end() && boxes[*it].minX <= boxes[p].maxX + margin; ++it)
                candidates.push_back(*it);
            // Back to index order, so that pairs come out in the same order as from the full scan
            // in the other branch. The contour order built from the pairs depends on it.
            std::sort(candidates.begin(), candidates.end());
        } else {
            for (size_t r = 0; r < n; ++r)
                candidates.push_back(r);
        }
        // The contour itself is among the candidates, so a pair of p with p is possible;
        // CreateFilledArea passes over it.
        for (size_t r : candidates) {
            if (points[r].empty() || CannotContain(boxes[p], boxes[r]))
                continue;
            if (!importing::PolygonContainsPolygon(points[p], points[r]))
                continue;
            pairs.emplace_back(static_cast<int32_t>(p), static_cast<int32_t>(r));
            if (!listed[p]) {
                listed[p] = 1;
                indices.push_back(static_cast<int32_t>(p));
            }
            if (!listed[r]) {
                listed[r] = 1;
                indices.push_back(static_cast<int32_t>(r));
            }
        }
    }
}

// Fills target's boundary with the contours of hatch, outer ones first, and returns the pairs
// numbered in that new order. The source hatch is left as it was.
void CACDocumentCreator::OrderHatchContours(const CACHatch& hatch, CACHatch& target, ContourPairs& pairs,
                                            std::vector<int32_t>& indices)
{
    if (!hatch.boundary || !target.boundary)
        return;
    // 1. A copy without duplicate points, as the polygon will be written.
    WorkingHatch copy(hatch);
    CACPath& copied = *copy.hatch->boundary;
    int64_t dropped = 0, droppedArcs = 0;
    for (const TACSubPath& sub : hatch.boundary->subPaths) {
        TACSubPath kept;
        kept.insideCrop = sub.insideCrop;
        kept.segments = importing::WithoutDuplicatePoints(sub.segments, dropped, droppedArcs);
        copied.subPaths.push_back(std::move(kept));
    }
    // The stored counts are lowered by what was dropped over all contours: 12 segments with 3
    // dropped become 9. They stop at zero if the stored count was smaller than the number dropped.
    copied.segmentCount = static_cast<int32_t>(std::max<int64_t>(0, hatch.boundary->segmentCount - dropped));
    copied.arcCount = static_cast<int32_t>(std::max<int64_t>(0, hatch.boundary->arcCount - droppedArcs));

    // 2. and 3. The contours in pairs first: outer ones in pair order, then inner ones.
    ContourPairs found;
    std::vector<int32_t> foundIndices;
    FindNestedContours(*copy.hatch, found, foundIndices);
    CACPath& out = *target.boundary;
    out.segmentCount = copied.segmentCount;
    out.arcCount = copied.arcCount;
    out.subPaths.clear();
    std::vector<char> placed(copied.subPaths.size(), 0);
    // Places each contour once, however many pairs name it. With four contours and the pairs (2,0)
    // and (2,1) the order becomes 2, 0, 1, 3.
    auto place = [&](int32_t index) {
        if (index < 0 || static_cast<size_t>(index) >= placed.size() || placed[index])
            return;
        placed[index] = 1;
        out.subPaths.push_back(copied.subPaths[index]);
    };
    for (const auto& pair : found)
        place(pair.first);
    for (const auto& pair : found)
        place(pair.second);
    // Contours in no pair follow last, so none is lost.
    for (size_t i = 0; i < copied.subPaths.size(); ++i)
        place(static_cast<int32_t>(i));

    // 4. The nesting again, in the target's order.
    pairs.clear();
    // The pairs found above number the contours of the copy; after the reordering those numbers
    // would point at the wrong ones.
    indices.clear();
    FindNestedContours(target, pairs, indices);
}

// Picks fill and pen, then leaves the geometry to CreateFilledArea. A hatch without pattern lines
// gets the solid fill, any other a vectorial fill built from its lines.
int CACDocumentCreator::CreateHatchElement(const TACTransformation& transformation, CACHatch& hatch, int32_t layer,
                                           int16_t story, TACDrawAttributes& attributes, ElementGroup container)
{
    const int16_t fill = hatch.patternLines.empty() ? FindSolidFill() : CreateVectorFill(transformation, hatch);
    const importing::ColorFractions c = importing::ComponentsToFractions(hatch.red, hatch.green, hatch.blue);
    const double distance =
        std::sqrt((1.0 - c.red) * (1.0 - c.red) + (1.0 - c.green) * (1.0 - c.green) + (1.0 - c.blue) * (1.0 - c.blue));
    const int pen =
        distance > kWhiteDistance ? attributeCreator.FindNearestPen(PenColor{c.red, c.green, c.blue}) : kNearWhitePen;
    // The pen is set on a copy, so the caller's attributes keep their own.
    TACDrawAttributes withPen = attributes;
    withPen.pen = pen;
    return CreateFilledArea(transformation, hatch, layer, story, withPen, container, fill);
}

int CACDocumentCreator::CreateFilledArea(const TACTransformation& transformation, CACHatch& hatch, int32_t /*layer*/,
                                         int16_t /*story*/, TACDrawAttributes& attributes, ElementGroup container,
                                         int16_t fillIndex)
{
    // 1. The record from the defaults.
    kvhost::Element record;
    kvhost::PolygonMemo memo;
    const bool haveDefaults = kvhost::GetFilledAreaDefaults(record, memo) == 0;
    if (!haveDefaults) {
        record = kvhost::Element{};
        record.header.type = kvhost::ElementType_Hatch;
    }
    Json::Value& f = record.fields;
    if (!f.isObject())
        f = Json::Value(Json::objectValue);
    f["contourPen"] = 0;
    f["contourPenOverride"] = 0;
    int16_t fillPen = kFillPen;
    // The pen must be positive and stay so in 16 bits: 40000 would turn into -25536, so the
    // default fill pen is kept instead.
    if (attributes.pen > 0 && static_cast<int16_t>(attributes.pen) >= 0)
        fillPen = static_cast<int16_t>(attributes.pen);
    f["fillPen"] = fillPen;
    f["fillPenOverride"] = fillPen;
    f["fillBackgroundPen"] = kFillBackgroundPen;
    f["fillIndex"] = fillIndex;
    f["buildingMaterial"] = 1;
    f["contourLineWeight"] = 0.1;
    f["showArea"] = 0;
    // The angle is in degrees. The matrix is written row by row as cos, -sin, sin, cos, so 90
    // degrees gives about 0, -1, 1, 0.
    const double theta = hatch.patternAngle * kDegree;
    Json::Value matrix(Json::arrayValue);
    matrix.append(std::cos(theta));
    matrix.append(-std::sin(theta));
    matrix.append(std::sin(theta));
    matrix.append(std::cos(theta));
    f["fillOrientation"]["type"] = 0;
    f["fillOrientation"]["flags"] = 8;
    f["fillOrientation"]["matrix"] = matrix;
    f["areaTextAngle"] = 45;
    f["areaTextPen"] = 179;
    f["areaTextSize"] = 2.0;
    f["displayOrder"] = 0;

    // 2. The contours in nesting order.
    WorkingHatch working(hatch);
    ContourPairs pairs;
    std::vector<int32_t> indices;
    OrderHatchContours(hatch, *working.hatch, pairs, indices);
    const std::vector<TACSubPath>& contours = working.hatch->boundary->subPaths;
    const size_t n = contours.size();
    // Partners are noted in both directions, so a contour knows those around it as well as those
    // within it.
    std::vector<std::vector<int32_t>> partners(n);
    std::vector<char> paired(n, 0);
    for (const auto& pair : pairs) {
        if (pair.first < 0 || pair.second < 0 || static_cast<size_t>(pair.first) >= n ||
            static_cast<size_t>(pair.second) >= n)
            continue;
        paired[pair.first] = paired[pair.second] = 1;
        partners[pair.first].push_back(pair.second);
        partners[pair.second].push_back(pair.first);
    }

    // 3. One area per contour not used yet, with the contours paired with it.
    std::vector<char> used(n, 0);
    for (size_t m = 0; m < n; ++m) {
        std::vector<size_t> area;
        // Outer contours come first in the order, so they collect their holes before the holes get
        // their own turn. With pairs (0,1) and (0,2), contour 0 makes one area of 0, 1 and 2, and
        // the turns of 1 and 2 are skipped as used.
        if (paired[m]) {
            if (used[m])
                continue;
            area.push_back(m);
            for (int32_t other : partners[m]) {
                // A contour found inside itself is not its own hole.
                if (static_cast<size_t>(other) == m || used[other])
                    continue;
                used[other] = 1;
                area.push_back(static_cast<size_t>(other));
            }
            used[m] = 1;
        } else {
            area.push_back(m);
        }
        CACPath* path = NewBoundaryLike(*working.hatch->boundary, hatch.document);
        // With a document the path is removed through Release after use; without one, this pointer
        // deletes it at the end of the turn.
        std::unique_ptr<CACPath> owned(hatch.document ? nullptr : path);
        // Summed in 64 bits and capped when stored, so a huge area cannot wrap to a negative
        // count.
        int64_t segments = 0, arcs = 0;
        for (size_t c : area) {
            path->subPaths.push_back(contours[c]);
            segments += static_cast<int64_t>(contours[c].segments.size());
            arcs += importing::CountSubPathArcs(contours[c].segments);
        }
        path->segmentCount = static_cast<int32_t>(std::min<int64_t>(segments, INT32_MAX));
        path->arcCount = static_cast<int32_t>(std::min<int64_t>(arcs, INT32_MAX));
        kvhost::Element made = record;
        // Each area starts from the same record, and an empty guid keeps it from carrying the
        // identity of the defaults.
        made.header.guid = kvhost::Guid{};
        kvhost::PolygonCounts counts;
        int32_t arcCount = 0, coordinates = 0;
        CreatePolygonElement(transformation, *path, made, counts, memo, arcCount, coordinates, attributes, container);
        Release(hatch.document, path);
    }

    // 4.
    kvhost::DisposePolygonMemo(memo);
    return 0;
}

} // namespace vanteo
