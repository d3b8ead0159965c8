/*
 * Converts points, paths, faces and bodies to and from JSON and applies axis swaps, negations and
 * matrices to them. Calls run downwards: a shape passes the work to its faces, a face to its
 * outline and holes, and these to the point functions at the top. Changes to a face go through
 * ForEachPoint, which treats the normal like a point. Readers take what they recognise and quietly
 * ignore values of another JSON type at the container level.
 */
#include "Elements/Geometry3D.h"

#include "Elements/RecordJson.h"

#include <utility>

using RecordJson::operator""_key;

// A coordinate with no matching key keeps the value it had. Only the first letter counts, so "x2"
// also sets x, and where several keys match, the last one visited wins.
void PointFromJson(const Json::Value& in, Point3DKV& point)
{
    if (!in.isObject())
        return;
    for (auto it = in.begin(); it != in.end(); ++it) {
        const std::string key = it.name();
        if (key.empty())
            continue;
        switch (key[0]) {
        case 'x': point.x = it->asDouble(); break;
        case 'y': point.y = it->asDouble(); break;
        case 'z': point.z = it->asDouble(); break;
        default: break;
        }
    }
}

void PointToJson(const Point3DKV& point, Json::Value& out)
{
    out["x"_key] = point.x;
    out["y"_key] = point.y;
    out["z"_key] = point.z;
}

namespace {

// Any axis number other than 0 and 1 selects z.
double& Axis(Point3DKV& p, int a) { return a == 0 ? p.x : (a == 1 ? p.y : p.z); }

// The normal gets the same operation as the points, which suits purely linear changes; a
// translation must not go through here. Cached path boxes are not updated, which is why
// Poly3D::GetAABB forces a recount.
void ForEachPoint(Poly3D& poly, void (*op)(Point3DKV&, const void*), const void* arg)
{
    op(poly.normal, arg);
    for (Point3DKV& p : poly.outline.points)
        op(p, arg);
    for (Path3D& hole : poly.holes)
        for (Point3DKV& p : hole.points)
            op(p, arg);
}

void WritePoint(std::ostream& os, const Point3DKV& p) { os << "[" << p.x << ";" << p.y << ";" << p.z << "]\n"; }

} // namespace

void SwapPointAxes(Point3DKV& p, int a, int b) { std::swap(Axis(p, a), Axis(p, b)); }

void NegatePointAxis(Point3DKV& p, int a)
{
    double& v = Axis(p, a);
    v = -v;
}

void TransformPoint(Point3DKV& p, const Matrix3KV& t)
{
    const double* m = t.m;
    // All three results need the old coordinates, so they are read from a copy. With the matrix
    // {0,1,0, -1,0,0, 0,0,1}, point (1,0,0) becomes (0,1,0).
    const Point3DKV q = p;
    p.x = q.x * m[0] + q.y * m[3] + q.z * m[6];
    p.y = q.x * m[1] + q.y * m[4] + q.z * m[7];
    p.z = q.x * m[2] + q.y * m[5] + q.z * m[8];
}

// Appends to out without clearing it; a path without points leaves out as it was.
void Path3D::ToJson(Json::Value& out) const
{
    for (const Point3DKV& p : points) {
        Json::Value point(Json::objectValue);
        PointToJson(p, point);
        out.append(std::move(point));
    }
}

void Path3D::FromJson(const Json::Value& in)
{
    // Cleared before the type check, so a missing or unsuitable value gives an empty path.
    points.clear();
    if (!in.isArray() && !in.isObject())
        return;
    for (const Json::Value& element : in) {
        // An element that is not an object still adds a point, so positions match those in the
        // JSON.
        Point3DKV p;
        PointFromJson(element, p);
        points.push_back(p);
    }
}

const AABB& Path3D::GetAABB(bool force)
{
    // DBL_MAX in minX marks a box that was never computed. Once it is filled, later changes to
    // points show only with force.
    if (force || box.minX == DBL_MAX) {
        box.Reset();
        for (const Point3DKV& p : points)
            box.Extend(p, 0.0);
    }
    return box;
}

void Path3D::Reset()
{
    points.clear();
    box.Reset();
}

Poly3D::~Poly3D() = default;

void Poly3D::Dump(std::ostream& os, const std::string& prefix) const
{
    os << prefix << "normal vector:\n" << prefix << "  ";
    WritePoint(os, normal);
    os << prefix << "outline:\n";
    for (size_t i = 0; i < outline.points.size(); ++i) {
        os << prefix << "  Outline point " << i << ": ";
        WritePoint(os, outline.points[i]);
    }
    os << prefix << "holes:\n";
    for (size_t i = 0; i < holes.size(); ++i) {
        os << prefix << "  Hole " << i << ":\n";
        for (size_t k = 0; k < holes[i].points.size(); ++k) {
            os << prefix << "    Hole point " << k << ": ";
            WritePoint(os, holes[i].points[k]);
        }
    }
}

// Only the outline counts, not the holes. The result is a copy, so later recounts do not alter it.
AABB Poly3D::GetAABB() { return outline.GetAABB(true); }

void Poly3D::ToJson(Json::Value& out) const
{
    PointToJson(normal, out["normal"_key]);
    outline.ToJson(out["outline"_key]);
    if (!holes.empty()) {
        Json::Value& list = out["holes"_key];
        for (const Path3D& hole : holes) {
            // Starts as null and becomes an array with the first point, so a hole without points
            // is written as null. FromJson reads that back as an empty hole, and the number of
            // holes stays the same.
            Json::Value h;
            hole.ToJson(h);
            list.append(std::move(h));
        }
    }
    out["flags"_key] = Json::Int(flags);
    // The booleans repeat single bits of flags: flags 5 gives is_concave and is_invisible true,
    // the other two false.
    out["is_concave"_key] = (flags & kConcave) != 0;
    out["is_curved"_key] = (flags & kCurved) != 0;
    out["is_holes_concave"_key] = (flags & kHolesConcave) != 0;
    out["is_invisible"_key] = (flags & kInvisible) != 0;
    if (material >= 0)
        out["material"_key] = material;
}

// Takes the normal, outline and holes; flags and material keep their values. A missing normal is
// kept too, while a missing outline or holes list empties the old one.
void Poly3D::FromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    if (in.isMember("normal"))
        PointFromJson(in["normal"], normal);
    outline.FromJson(in["outline"]);
    holes.clear();
    const Json::Value& h = in["holes"];
    if (h.isArray() || h.isObject()) {
        for (const Json::Value& element : h) {
            holes.emplace_back();
            holes.back().FromJson(element);
        }
    }
}

void Poly3D::SwapAxes(int a, int b)
{
    // A lambda that captures nothing converts to the plain function pointer ForEachPoint takes, so
    // both axes travel through its untyped argument.
    const int ab[2] = {a, b};
    ForEachPoint(
        *this,
        [](Point3DKV& p, const void* arg) {
            const int* axes = static_cast<const int*>(arg);
            SwapPointAxes(p, axes[0], axes[1]);
        },
        ab);
}

void Poly3D::NegateAxis(int a)
{
    ForEachPoint(
        *this, [](Point3DKV& p, const void* arg) { NegatePointAxis(p, *static_cast<const int*>(arg)); }, &a);
}

void Poly3D::Transform(const Matrix3KV& m)
{
    ForEachPoint(
        *this, [](Point3DKV& p, const void* arg) { TransformPoint(p, *static_cast<const Matrix3KV*>(arg)); }, &m);
}

void Shape3D::SwapAxes(int a, int b)
{
    for (Poly3D& f : faces)
        f.SwapAxes(a, b);
}

void Shape3D::NegateAxis(int a)
{
    for (Poly3D& f : faces)
        f.NegateAxis(a);
}

void Shape3D::Transform(const Matrix3KV& m)
{
    for (Poly3D& f : faces)
        f.Transform(m);
}

void Shape3D::ToJson(Json::Value& out) const
{
    if (!faces.empty()) {
        Json::Value& list = out["faces"_key];
        for (const Poly3D& f : faces) {
            Json::Value face(Json::objectValue);
            f.ToJson(face);
            list.append(std::move(face));
        }
    }
    if (!edges.empty()) {
        Json::Value& list = out["edges"_key];
        for (const Edge3D& e : edges) {
            Json::Value edge(Json::objectValue);
            PointToJson(e.beg, edge["beg"_key]);
            PointToJson(e.end, edge["end"_key]);
            // Color 0 counts as set for an edge, whereas the body's own color below is written
            // only from 1 up.
            if (e.color >= 0)
                edge["color"_key] = e.color;
            list.append(std::move(edge));
        }
    }
    out["flags"_key] = Json::Int(flags);
    out["is_curved"_key] = (flags & kCurved) != 0;
    out["is_opened"_key] = (flags & kOpened) != 0;
    if (color > 0)
        out["color"_key] = color;
    if (material >= 0)
        out["material"_key] = material;
}

void Shape3D::FromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    const Json::Value& f = in["faces"];
    if (!f.isArray() && !f.isObject())
        return;
    // Faces are added behind those already held, so read into an empty shape to get just the ones
    // in the JSON.
    for (const Json::Value& element : f) {
        faces.emplace_back();
        faces.back().FromJson(element);
    }
}
