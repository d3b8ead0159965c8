// The 3D bodies of elements, from their plan and heights.
#include "host/api/ElementsInternal.h"

#include <algorithm>
#include <cmath>

namespace kvhost {
namespace elements {

// Entries that are not arrays of at least two values are skipped, so a point's index here can
// differ from its index in the record. Values after the second are ignored, and a null or empty
// list gives an empty contour.
std::vector<P2> PolygonOf(const Json::Value& poly)
{
    std::vector<P2> out;
    for (const Json::Value& p : poly)
        if (p.isArray() && p.size() >= 2)
            out.push_back({p[0].asDouble(), p[1].asDouble()});
    return out;
}

// Shoelace sum with the last point joined to the first: positive for a counter-clockwise contour,
// negative for a clockwise one. The corners (0,0), (2,0), (2,1), (0,1) add 0 + 2 + 2 + 0, halved
// to 2. An empty contour gives 0, as the loop with its modulo never runs.
double SignedArea(const std::vector<P2>& c)
{
    double a = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const P2 &p = c[i], &q = c[(i + 1) % c.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

// The closing side counts too, so a contour of two points yields twice their distance.
double Perimeter(const std::vector<P2>& c)
{
    double l = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const P2 &p = c[i], &q = c[(i + 1) % c.size()];
        l += std::hypot(q.x - p.x, q.y - p.y);
    }
    return l;
}

namespace {

// A closed prism over a plan contour between two heights.
Body Prism(std::vector<P2> c, double z0, double z1, int32_t color, int32_t material)
{
    Body b;
    b.color = color;
    b.material = material;
    // Too few points or no height gives a body without vertices, edges or polygons. BodiesOf still
    // adds it to its list, so it takes up an index.
    if (c.size() < 3 || z1 <= z0)
        return b;
    // The edge signs and side normals below hold only for a counter-clockwise contour, so a
    // clockwise one is turned round first.
    if (SignedArea(c) < 0)
        std::reverse(c.begin(), c.end());
    const int n = static_cast<int>(c.size());
    for (const P2& p : c)
        b.vertices.push_back({p.x, p.y, z0});
    for (const P2& p : c)
        b.vertices.push_back({p.x, p.y, z1});
    // Edges: bottom ring 1..n, top ring n+1..2n, uprights 2n+1..3n.
    for (int i = 0; i < n; ++i)
        b.edges.push_back({i + 1, (i + 1) % n + 1, -1, -1, color});
    for (int i = 0; i < n; ++i)
        b.edges.push_back({n + i + 1, n + (i + 1) % n + 1, -1, -1, color});
    for (int i = 0; i < n; ++i)
        b.edges.push_back({i + 1, n + i + 1, -1, -1, color});
    // Edge numbers are 1-based and their sign is the direction of travel, hence abs(e) - 1 for the
    // lookup; with a 0-based number, edge 0 could not be reversed. The normal's number is 1-based
    // as well, but the polygon index written into the edges is 0-based, with -1 for none. Each
    // edge borders exactly two polygons, so the first fills pgon1 and the second pgon2.
    auto polygon = [&](std::vector<int32_t> edges, Vector3 normal) {
        b.normals.push_back(normal);
        BodyPolygon p;
        p.edges = std::move(edges);
        p.normal = static_cast<int32_t>(b.normals.size());
        p.material = material;
        b.polygons.push_back(p);
        const int32_t index = static_cast<int32_t>(b.polygons.size()) - 1;
        for (int32_t e : b.polygons.back().edges) {
            BodyEdge& edge = b.edges[static_cast<size_t>(std::abs(e) - 1)];
            (edge.pgon1 < 0 ? edge.pgon1 : edge.pgon2) = index;
        }
    };
    std::vector<int32_t> bottom, top;
    // The bottom faces down, so its ring runs backwards over reversed edges: -4, -3, -2, -1 for
    // four points.
    for (int i = n - 1; i >= 0; --i)
        bottom.push_back(-(i + 1));
    for (int i = 0; i < n; ++i)
        top.push_back(n + i + 1);
    polygon(bottom, {0, 0, -1});
    polygon(top, {0, 0, 1});
    for (int i = 0; i < n; ++i) {
        const P2 &p = c[static_cast<size_t>(i)], &q = c[static_cast<size_t>((i + 1) % n)];
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        // The side's direction turned right by 90 degrees, which points outwards on a
        // counter-clockwise contour: the side (0,0) to (2,0) gets (0, -1, 0). Two equal
        // neighbouring points give a zero normal instead of a division by zero.
        const Vector3 normal{len > 0 ? (q.y - p.y) / len : 0, len > 0 ? -(q.x - p.x) / len : 0, 0};
        // bottom edge forward, upright at the far end up, top edge back, upright at the start down
        polygon({i + 1, 2 * n + (i + 1) % n + 1, -(n + i + 1), -(2 * n + i + 1)}, normal);
    }
    return b;
}

} // namespace

// The box holds the minimum x, y, z and then the maximum x, y, z. The corners run
// counter-clockwise from the minimum one.
std::vector<P2> BoxContour(const double box[6])
{
    return {{box[0], box[1]}, {box[3], box[1]}, {box[3], box[4]}, {box[0], box[4]}};
}

WallPlan PlanOfWall(const Json::Value& f)
{
    WallPlan w;
    w.beg = {f["begin"][0].asDouble(), f["begin"][1].asDouble()};
    w.end = {f["end"][0].asDouble(), f["end"][1].asDouble()};
    w.length = std::hypot(w.end.x - w.beg.x, w.end.y - w.beg.y);
    // A wall of zero length keeps the initial dir and left of WallPlan, which avoids dividing by
    // zero.
    if (w.length > 0) {
        w.dir = {(w.end.x - w.beg.x) / w.length, (w.end.y - w.beg.y) / w.length};
        w.left = {-w.dir.y, w.dir.x};
    }
    const double t = Num(f, "thickness"), o = Num(f, "offset");
    // Both sides are distances along `left`, and mirroring puts them on the other side of the
    // reference line. Offset 0.1 and thickness 0.3 give 0.1 and 0.4, or -0.1 and -0.4 when
    // mirrored.
    const double sign = Bool(f, "mirrored") ? -1 : 1;
    w.side0 = sign * o;
    w.side1 = sign * (o + t);
    return w;
}

// The part of the wall between two distances from its begin point; a negative b stands for the
// wall's full length. A mirrored wall comes out clockwise, which Prism corrects.
std::vector<P2> WallContour(const WallPlan& w, double a, double b)
{
    if (b < 0)
        b = w.length;
    auto at = [&](double along, double side) {
        return P2{w.beg.x + w.dir.x * along + w.left.x * side, w.beg.y + w.dir.y * along + w.left.y * side};
    };
    return {at(a, w.side0), at(b, w.side0), at(b, w.side1), at(a, w.side1)};
}

namespace {

std::vector<Body> BodiesOf(const detail::ElementRecord& r)
{
    const Json::Value& f = RecordOf(r);
    const int32_t type = r.element.header.type;
    const double level = StoryLevel(r.element.header.story);
    const int32_t pen = Int(f, "contour_pen", 1);
    // "surface" wins over "material", and 1 is used when the record has neither.
    const int32_t material = Int(f, "surface", Int(f, "material", 1));
    std::vector<Body> out;
    double box[6];
    switch (type) {
    case ElementType_Wall: {
        const WallPlan w = PlanOfWall(f);
        const double z0 = level + Num(f, "bottom");
        out.push_back(Prism(WallContour(w), z0, z0 + Num(f, "height"), pen, material));
        break;
    }
    case ElementType_Slab: {
        // A slab hangs down from its top level, while roofs and zones rise from their base: top 0
        // and thickness 0.2 on a story at 3 give 2.8 to 3.
        const double top = level + Num(f, "top");
        out.push_back(Prism(PolygonOf(f["polygon"]), top - Num(f, "thickness"), top, pen, material));
        break;
    }
    case ElementType_Roof:
    case ElementType_Zone: {
        const double z0 = level + Num(f, type == ElementType_Zone ? "base_level" : "elevation");
        const double h = Num(f, type == ElementType_Zone ? "height" : "thickness");
        out.push_back(Prism(PolygonOf(f["polygon"]), z0, z0 + h, pen, material));
        break;
    }
    case ElementType_Door:
    case ElementType_Window: {
        // The opening has no place without its wall, so an unknown wall leaves the list empty and
        // Get3DInfo answers APIERR_NO3D.
        const detail::ElementRecord* wall = Find(GuidOf(f["wall"]));
        if (!wall)
            break;
        const Json::Value& wf = RecordOf(*wall);
        const WallPlan w = PlanOfWall(wf);
        // The position is the middle of the opening along the wall: position 2 and width 1 cover
        // 1.5 to 2.5. Height counts from the wall's story and bottom, not from the opening's own
        // story.
        const double pos = Num(f, "position"), width = Num(f, "width");
        const double z0 = StoryLevel(wall->element.header.story) + Num(wf, "bottom") + Num(f, "sill");
        out.push_back(
            Prism(WallContour(w, pos - width / 2, pos + width / 2), z0, z0 + Num(f, "height"), pen, material));
        break;
    }
    default:
        if (BoxOf(f, box))
            out.push_back(Prism(BoxContour(box), box[2], box[5], pen, material));
        break;
    }
    // Bodies are marked, not removed, so the others keep their index. The numbers are 0-based
    // here, unlike those of Get3DBody, and numbers past the end are ignored.
    for (const Json::Value& d : f["deleted_bodies"]) {
        const Json::ArrayIndex i = d.asUInt();
        if (i < out.size())
            out[i].deleted = true;
    }
    return out;
}

} // namespace
} // namespace elements

using namespace elements;

// Builds the bodies afresh and keeps them as the one current list that Get3DBody reads, so call
// this first and finish with one element before asking for the next. An unknown guid leaves the
// former list in place. Deleted bodies count in lastBody.
int32_t Get3DInfo(const Guid& guid, int32_t& firstBody, int32_t& lastBody)
{
    KVH_MAIN_ONLY("Get3DInfo");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    V().bodies = BodiesOf(*r);
    if (V().bodies.empty())
        return APIERR_NO3D;
    firstBody = 1;
    lastBody = static_cast<int32_t>(V().bodies.size());
    return NoError;
}

// Indices run from 1 to the lastBody of the latest Get3DInfo. A deleted body answers
// APIERR_DELETED and leaves `body` untouched, so a loop over the range has to go on past that
// code.
int32_t Get3DBody(int32_t index, Body& body)
{
    KVH_MAIN_ONLY("Get3DBody");
    if (index < 1 || index > static_cast<int32_t>(V().bodies.size()))
        return APIERR_BADINDEX;
    const Body& b = V().bodies[static_cast<size_t>(index - 1)];
    if (b.deleted)
        return APIERR_DELETED;
    body = b;
    return NoError;
}

} // namespace kvhost
