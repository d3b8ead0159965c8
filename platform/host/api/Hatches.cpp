// Filled areas: defaults, creation with holes, even-odd regularisation.
#include "host/api/Hatches.h"
#include "host/api/HostState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvhost {
using namespace detail;

namespace {

// Supplies default fields and an empty memo for a filled area, creates one from a polygon memo,
// and splits a memo by the even-odd rule into outer contours with their holes. Rings turns the
// memo's contours into closed index lists for the last two: creation runs it strictly and refuses
// bad contours, regularisation runs it leniently and repairs or drops them. Containment is judged
// by RingInside, which relies on rings that do not cross.
constexpr double kSamePoint = 1e-9;

struct Ring
{
    std::vector<int32_t> indices; // memo coordinate indices, closed (last = first coordinate)
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

bool Same(const Coord& a, const Coord& b)
{
    return std::fabs(a.x - b.x) <= kSamePoint && std::fabs(a.y - b.y) <= kSamePoint;
}

// The ring must hold at least one index, because the first one seeds the box.
void Bounds(Ring& ring, const Coord* coords)
{
    ring.minX = ring.maxX = coords[ring.indices.front()].x;
    ring.minY = ring.maxY = coords[ring.indices.front()].y;
    for (int32_t i : ring.indices) {
        ring.minX = std::min(ring.minX, coords[i].x);
        ring.maxX = std::max(ring.maxX, coords[i].x);
        ring.minY = std::min(ring.minY, coords[i].y);
        ring.maxY = std::max(ring.maxY, coords[i].y);
    }
}

// Even-odd crossing test against a closed ring.
bool Inside(const Ring& ring, const Coord* coords, const Coord& q)
{
    // Points outside the box are settled here without walking the edges.
    if (q.x < ring.minX || q.x > ring.maxX || q.y < ring.minY || q.y > ring.maxY)
        return false;
    bool in = false;
    for (size_t k = 1; k < ring.indices.size(); ++k) {
        const Coord& a = coords[ring.indices[k - 1]];
        const Coord& b = coords[ring.indices[k]];
        // Counts edges crossed to the right of q. The strict test on both ends counts a shared
        // vertex once and skips horizontal edges, so the division is never by zero. In a square
        // from (0,0) to (4,4), q (1,2) crosses only the edge at x = 4, so one toggle leaves it
        // inside.
        if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

// A ring lies inside another when a point of it does (rings that do not cross).
bool RingInside(const Ring& inner, const Ring& outer, const Coord* coords)
{
    if (inner.minX < outer.minX || inner.maxX > outer.maxX || inner.minY < outer.minY || inner.maxY > outer.maxY)
        return false;
    // The middle of the first edge: a vertex may touch the other ring.
    const Coord& a = coords[inner.indices[0]];
    const Coord& b = coords[inner.indices[1]];
    return Inside(outer, coords, Coord{(a.x + b.x) / 2, (a.y + b.y) / 2});
}

// A 2x2 rotation stored row by row: cos, -sin, sin, cos; angle 0 gives the identity.
Json::Value Matrix(double angle)
{
    Json::Value m(Json::arrayValue);
    m.append(std::cos(angle));
    m.append(-std::sin(angle));
    m.append(std::sin(angle));
    m.append(std::cos(angle));
    return m;
}

template <typename T>
T** NewHandle(size_t entries)
{
    return reinterpret_cast<T**>(MemAllocHandle(entries * sizeof(T), true));
}

} // namespace

int32_t GetFilledAreaDefaults(Element& element, PolygonMemo& memo)
{
    KVH_MAIN_ONLY("GetFilledAreaDefaults");
    if (int32_t rc = GetElementDefaults(ElementType_Hatch, element))
        return rc;
    Json::Value& f = element.fields;
    f["contourPen"] = 1;
    f["contourPenOverride"] = 1;
    f["contourLineType"] = 1;
    f["contourLineWeight"] = 0.0;
    f["fillPen"] = 1;
    f["fillPenOverride"] = 1;
    f["fillBackgroundPen"] = 0;
    f["fillIndex"] = 1;
    f["buildingMaterial"] = 0;
    f["showArea"] = 0;
    f["areaTextAngle"] = 0;
    f["areaTextPen"] = 1;
    f["areaTextSize"] = 2.5;
    f["displayOrder"] = 0;
    f["fillOrientation"]["type"] = 0;
    f["fillOrientation"]["flags"] = 0;
    f["fillOrientation"]["matrix"] = Matrix(0.0);
    // Overwrites the memo without disposing of it, so handles it already held remain the caller's
    // to release.
    memo = PolygonMemo{};
    // One entry each, since index 0 is a reserved place and real coordinates start at 1.
    memo.coords = NewHandle<Coord>(1);
    memo.pends = NewHandle<int32_t>(1);
    memo.vertexIDs = NewHandle<uint32_t>(1);
    // Some handles may exist when another failed, so the whole memo is disposed of before the
    // error.
    if (!memo.coords || !memo.pends || !memo.vertexIDs) {
        DisposePolygonMemo(memo);
        return APIERR_MEMFULL;
    }
    return NoError;
}

namespace detail {

namespace {

// The contours of a checked memo as closed rings; false when one is not.
bool Rings(const PolygonCounts& counts, const PolygonMemo& memo, std::vector<Ring>& rings, bool strict)
{
    const Coord* coords = *memo.coords;
    const int32_t* pends = *memo.pends;
    for (int32_t k = 1; k <= counts.nSubPolys; ++k) {
        Ring ring;
        // Each contour starts one past the previous closing index: with pends 0, 5, 10 the second
        // covers coordinates 6 to 10.
        for (int32_t i = pends[k - 1] + 1; i <= pends[k]; ++i) {
            // Repeated neighbouring points make a zero-length edge: strict refuses them, lenient
            // keeps the first.
            if (!ring.indices.empty() && Same(coords[ring.indices.back()], coords[i])) {
                if (strict)
                    return false;
                continue;
            }
            ring.indices.push_back(i);
        }
        const bool closed = ring.indices.size() > 1 && Same(coords[ring.indices.front()], coords[ring.indices.back()]);
        if (!closed) {
            if (strict)
                return false;
            // Closes the ring by repeating the first index, so no coordinate is added to the memo.
            if (!ring.indices.empty())
                ring.indices.push_back(ring.indices.front());
        }
        // Three corners plus the closing entry make 4, the smallest ring with an area.
        if (ring.indices.size() < 4) {
            if (strict)
                return false;
            continue;
        }
        Bounds(ring, coords);
        rings.push_back(std::move(ring));
    }
    return true;
}

} // namespace

int32_t CreateFilledAreaElement(Element& element, const PolygonCounts& counts, const PolygonMemo* memo)
{
    if (!memo)
        return APIERR_BADPARS;
    // Must precede Rings, which dereferences the memo's handles and trusts the counts.
    if (int32_t rc = CheckDrawingPolygon(counts, *memo))
        return rc;
    if (!element.fields.isObject())
        return APIERR_BADPARS;
    std::vector<Ring> rings;
    if (!Rings(counts, *memo, rings, true))
        return APIERR_IRREGULARPOLY;
    const Coord* coords = *memo->coords;
    // The first contour is the outline. Every other one must lie inside it and not inside another
    // hole, so islands within holes are refused here.
    for (size_t h = 1; h < rings.size(); ++h) {
        if (!RingInside(rings[h], rings[0], coords))
            return APIERR_IRREGULARPOLY;
        for (size_t o = 1; o < rings.size(); ++o)
            if (o != h && RingInside(rings[h], rings[o], coords))
                return APIERR_IRREGULARPOLY;
    }
    // The polygon goes into a copy, so the caller's element gets only the new guid and its fields
    // stay as they were.
    Element stored = element;
    StoreDrawingPolygon(stored, counts, *memo);
    const int32_t rc = CreateElement(stored);
    element.header.guid = stored.header.guid;
    return rc;
}

int32_t RegularizeFilledArea(const PolygonCounts& counts, const PolygonMemo& memo,
                             std::vector<RegularizedPolygon>& pieces)
{
    std::vector<Ring> rings;
    // The result can be ignored: lenient mode never returns false, it just leaves out contours
    // that are too small.
    Rings(counts, memo, rings, false);
    const Coord* coords = *memo.coords;
    const size_t n = rings.size();
    // Depth: how many rings hold the ring; the parent is the holder one level up.
    std::vector<int32_t> depth(n, 0);
    std::vector<std::vector<size_t>> holders(n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (i != j && RingInside(rings[i], rings[j], coords)) {
                ++depth[i];
                holders[i].push_back(j);
            }
    std::vector<std::vector<size_t>> holes(n);
    for (size_t i = 0; i < n; ++i) {
        // Even depth is filled, odd depth is a hole. Of three nested rings with depths 0, 1 and 2,
        // the second becomes a hole of the first and the third starts its own piece.
        if (depth[i] % 2 == 0)
            continue;
        for (size_t j : holders[i])
            if (depth[j] == depth[i] - 1) {
                holes[j].push_back(i);
                break;
            }
    }
    for (size_t o = 0; o < n; ++o) {
        if (depth[o] % 2 != 0)
            continue;
        std::vector<size_t> parts{o};
        parts.insert(parts.end(), holes[o].begin(), holes[o].end());
        std::vector<int32_t> order; // old coordinate indices in the piece's order
        // Starts with 0 so that each later entry is the 1-based closing index of its contour, the
        // form pends uses.
        std::vector<int32_t> ends{0};
        for (size_t r : parts) {
            order.insert(order.end(), rings[r].indices.begin(), rings[r].indices.end());
            ends.push_back(static_cast<int32_t>(order.size()));
        }
        std::vector<PolyArc> arcs;
        for (int32_t a = 0; a < counts.nArcs; ++a) {
            const PolyArc& arc = (*memo.parcs)[a];
            // Finds the arc's two coordinates as neighbours in the new order. Item i - 1 of order
            // becomes coordinate i of the piece, so with order 6, 7, 8, 9, 6 an arc from 7 to 8
            // becomes 2 to 3. Positions in ends are skipped because the pair would join two
            // contours, and an arc without a match is dropped.
            for (size_t i = 1; i < order.size(); ++i)
                if (order[i - 1] == arc.begIndex && order[i] == arc.endIndex &&
                    std::find(ends.begin(), ends.end(), static_cast<int32_t>(i)) == ends.end()) {
                    arcs.push_back(PolyArc{static_cast<int32_t>(i), static_cast<int32_t>(i + 1), arc.angle});
                    break;
                }
        }
        RegularizedPolygon piece;
        piece.coords = NewHandle<Coord>(order.size() + 1);
        piece.pends = NewHandle<int32_t>(ends.size());
        piece.parcs = NewHandle<PolyArc>(arcs.size());
        piece.vertexIDs = NewHandle<uint32_t>(order.size() + 1);
        // A failure releases this piece and all those already in the list, so the caller gets no
        // partial result.
        if (!piece.coords || !piece.pends || !piece.parcs || !piece.vertexIDs) {
            DisposeRegularizedPolygon(piece);
            for (RegularizedPolygon& p : pieces)
                DisposeRegularizedPolygon(p);
            pieces.clear();
            return APIERR_MEMFULL;
        }
        CountRegularizedPiece();
        (*piece.coords)[0] = Coord{-1.0, 0.0};
        (*piece.vertexIDs)[0] = static_cast<uint32_t>(order.size());
        // Shifts to 1-based places and numbers the vertex ids afresh from 1, so the memo's own ids
        // do not carry over.
        for (size_t i = 0; i < order.size(); ++i) {
            (*piece.coords)[i + 1] = coords[order[i]];
            (*piece.vertexIDs)[i + 1] = static_cast<uint32_t>(i + 1);
        }
        std::memcpy(*piece.pends, ends.data(), ends.size() * sizeof(int32_t));
        if (!arcs.empty())
            std::memcpy(*piece.parcs, arcs.data(), arcs.size() * sizeof(PolyArc));
        pieces.push_back(piece);
    }
    // Nothing is left when every contour was dropped as too small.
    return pieces.empty() ? APIERR_IRREGULARPOLY : NoError;
}

} // namespace detail

} // namespace kvhost
