/*
 * Declares plain geometry data that nests by value: a body holds faces and edges, a face holds an
 * outline path and hole paths, and a path holds points. Copying a body therefore copies everything
 * beneath it. The data members are public and can be changed directly, so a path's cached box does
 * not follow its points by itself. Axis arguments are 0 for x, 1 for y and anything else for z.
 */
#pragma once

// 3D geometry of element records: paths, planar faces with holes and bodies.
#include "Documents/TACBoundingBox.h"
#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"
#include "Utils/Point3DKV.h"

#include <json/value.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using AABB = TACBoundingBox;

// Nine doubles in row order; a point is the row vector times the matrix.
struct Matrix3KV
{
    // The default is the identity. Row r, column c is m[3 * r + c], so m[0] to m[2] say where the
    // x axis goes.
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Reads x, y and z by the first letter of each key; other keys are skipped.
KORVEL_API void PointFromJson(const Json::Value& in, Point3DKV& point);
KORVEL_API void PointToJson(const Point3DKV& point, Json::Value& out);

KORVEL_API void SwapPointAxes(Point3DKV& p, int a, int b);
KORVEL_API void NegatePointAxis(Point3DKV& p, int a);
KORVEL_API void TransformPoint(Point3DKV& p, const Matrix3KV& m);

// Has virtual methods but no virtual destructor; being final, it cannot be deleted through a
// pointer to a Path3D base.
class KORVEL_API Path3D final : public KVAllocated
{
public:
    virtual void ToJson(Json::Value& out) const;
    virtual void FromJson(const Json::Value& in);

    // The cached box; recomputed when forced or never computed.
    const AABB& GetAABB(bool force);
    void Reset();

    std::vector<Point3DKV> points;
    // Filled by GetAABB; after changing points, ask with force true.
    AABB box;
};

class KORVEL_API Poly3D : public KVAllocated
{
public:
    // The bits differ from those of Shape3D: kCurved is 2 here and 1 there, so flags must not be
    // passed from one to the other.
    enum Flags : uint32_t
    {
        kInvisible = 1,
        kCurved = 2,
        kConcave = 4,
        kHolesConcave = 8
    };

    Poly3D() = default;
    Poly3D(const Poly3D&) = default;
    // The declared destructor would suppress the implicit moves, so they are requested here. With
    // noexcept, a growing vector of faces moves them instead of copying.
    Poly3D(Poly3D&&) noexcept = default;
    Poly3D& operator=(const Poly3D&) = default;
    Poly3D& operator=(Poly3D&&) noexcept = default;
    virtual ~Poly3D();

    virtual void Dump(std::ostream& os, const std::string& prefix) const;
    virtual AABB GetAABB();
    virtual void ToJson(Json::Value& out) const;
    virtual void FromJson(const Json::Value& in);

    void SwapAxes(int a, int b);
    void NegateAxis(int a);
    void Transform(const Matrix3KV& m);

    Point3DKV normal;
    uint32_t flags = 0;
    // A negative value means no material and is left out of the JSON; 0 is a real material number.
    int32_t material = -1;
    Path3D outline;
    std::vector<Path3D> holes;
};

struct KORVEL_API Edge3D
{
    Point3DKV beg;
    Point3DKV end;
    int32_t color = -1;
};

class KORVEL_API Shape3D : public KVAllocated
{
public:
    enum Flags : uint32_t
    {
        kCurved = 1,
        kOpened = 2
    };

    Shape3D() = default;
    Shape3D(const Shape3D&) = default;
    Shape3D(Shape3D&&) = default;
    Shape3D& operator=(const Shape3D&) = default;
    Shape3D& operator=(Shape3D&&) = default;
    virtual ~Shape3D() = default;

    virtual void SwapAxes(int a, int b);
    virtual void NegateAxis(int a);
    virtual void Transform(const Matrix3KV& m);
    virtual void ToJson(Json::Value& out) const;
    virtual void FromJson(const Json::Value& in);

    std::vector<Poly3D> faces;
    std::vector<Edge3D> edges;
    uint32_t flags = 0;
    int32_t color = -1;
    int32_t material = -1;
};
