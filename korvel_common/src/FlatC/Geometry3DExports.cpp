// Flat C functions over the geometry records, for integrations in other
// languages. Handles are the objects themselves; indices are checked, so a
// wrong one gives null or leaves the output as it was.
#include "Elements/Geometry3D.h"
#include "Elements/TElementInfo.h"
#include "FlatC/AutomationString.h"

#include <json/writer.h>

#include <new>

namespace {

// Keeps a failed allocation from crossing the C boundary as an exception: the caller gets null
// instead. The caller owns the object and gives it back through the matching Delete function.
template <class T>
T* Create()
{
    try {
        return new T();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Refuses negative indices before the cast to size_t. With three entries 0 to 2 pass and 3 does
// not; an empty list refuses every index.
template <class V>
bool InRange(const V& list, int index)
{
    return index >= 0 && size_t(index) < list.size();
}

} // namespace

extern "C" {

KORVEL_API Path3D* Path3D_Create() { return Create<Path3D>(); }
KORVEL_API void Path3D_Delete(Path3D* path) { delete path; }

KORVEL_API void Path3D_Append(Path3D* path, const Point3DKV* point)
{
    if (path && point)
        path->points.push_back(*point);
}

KORVEL_API int Path3D_GetPointCount(Path3D* path) { return path ? int(path->points.size()) : 0; }

KORVEL_API void Path3D_GetPoint(Path3D* path, int index, Point3DKV* out)
{
    if (path && out && InRange(path->points, index))
        *out = path->points[size_t(index)];
}

KORVEL_API void Path3D_Reset(Path3D* path)
{
    if (path)
        path->Reset();
}

KORVEL_API void Path3D_GetAABB(Path3D* path, int force, AABB* out)
{
    if (path && out)
        *out = path->GetAABB(force != 0);
}

KORVEL_API Poly3D* Poly3D_Create() { return Create<Poly3D>(); }
KORVEL_API void Poly3D_Delete(Poly3D* poly) { delete poly; }

KORVEL_API void Poly3D_GetNormal(Poly3D* poly, Point3DKV* out)
{
    if (poly && out)
        *out = poly->normal;
}

KORVEL_API void Poly3D_SetNormal(Poly3D* poly, const Point3DKV* in)
{
    if (poly && in)
        poly->normal = *in;
}

// The outline stays a part of the polygon: the pointer ends with it and must not go to
// Path3D_Delete. Changes made through it change the polygon.
KORVEL_API Path3D* Poly3D_GetOutline(Poly3D* poly) { return poly ? &poly->outline : nullptr; }

KORVEL_API void Poly3D_SetOutline(Poly3D* poly, const Path3D* path)
{
    // Passing the polygon its own outline, as Poly3D_GetOutline returns it, changes nothing.
    if (poly && path && &poly->outline != path) {
        // The box is copied along with the points, so that the outline does not keep the box of
        // its former points.
        poly->outline.points = path->points;
        poly->outline.box = path->box;
    }
}

KORVEL_API void Poly3D_AppendHole(Poly3D* poly, const Path3D* path)
{
    if (poly && path) {
        // The polygon takes a copy, so path still belongs to the caller.
        Path3D copy(*path);
        poly->holes.push_back(std::move(copy));
    }
}

KORVEL_API int Poly3D_GetHolesCount(Poly3D* poly) { return poly ? int(poly->holes.size()) : 0; }

// Borrowed from the polygon's own list, so the caller must not delete it. Fetch it again after
// Poly3D_AppendHole, as a growing list may move its entries.
KORVEL_API Path3D* Poly3D_GetHole(Poly3D* poly, int index)
{
    return poly && InRange(poly->holes, index) ? &poly->holes[size_t(index)] : nullptr;
}

KORVEL_API void Poly3D_GetAABB(Poly3D* poly, AABB* out)
{
    if (poly && out)
        *out = poly->GetAABB();
}

KORVEL_API Shape3D* Shape3D_Create() { return Create<Shape3D>(); }
KORVEL_API void Shape3D_Delete(Shape3D* shape) { delete shape; }

KORVEL_API void Shape3D_AddFace(Shape3D* shape, const Poly3D* face)
{
    if (shape && face) {
        // Copied before the list grows, so face may even be one of this shape's own faces.
        Poly3D copy(*face);
        shape->faces.push_back(std::move(copy));
    }
}

KORVEL_API int Shape3D_GetFacesCount(Shape3D* shape) { return shape ? int(shape->faces.size()) : 0; }

KORVEL_API Poly3D* Shape3D_GetFace(Shape3D* shape, int index)
{
    return shape && InRange(shape->faces, index) ? &shape->faces[size_t(index)] : nullptr;
}

KORVEL_API KVBSTR Shape3D_ToJson(Shape3D* shape)
{
    if (!shape)
        return MakeAutomationString("{}\n");
    Json::Value out;
    shape->ToJson(out);
    Json::FastWriter writer;
    // FastWriter ends its text with a line feed itself, so the fixed text for a null value carries
    // one too.
    return MakeAutomationString(out.isNull() ? std::string("{}\n") : writer.write(out));
}

KORVEL_API void Geometry_GetNormal(TElementInfo::Geometry* geometry, Point3DKV* out)
{
    if (geometry && out)
        *out = geometry->outside_normal;
}

KORVEL_API void Geometry_SetNormal(TElementInfo::Geometry* geometry, const Point3DKV* in)
{
    if (geometry && in)
        geometry->outside_normal = *in;
}

KORVEL_API void Geometry_AddShape(TElementInfo::Geometry* geometry, const Shape3D* shape)
{
    if (geometry && shape) {
        Shape3D copy(*shape);
        geometry->shapes.push_back(std::move(copy));
    }
}

KORVEL_API int Geometry_GetShapesCount(TElementInfo::Geometry* geometry)
{
    return geometry ? int(geometry->shapes.size()) : 0;
}

// Lets the caller edit the shape in place; the geometry keeps ownership, and Geometry_AddShape may
// make the pointer stale.
KORVEL_API Shape3D* Geometry_GetShape(TElementInfo::Geometry* geometry, int index)
{
    return geometry && InRange(geometry->shapes, index) ? &geometry->shapes[size_t(index)] : nullptr;
}

} // extern "C"
