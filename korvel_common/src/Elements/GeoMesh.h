#pragma once

// A terrain map: surveyed points loaded from a text file, their outline and,
// on request, their planar Delaunay triangulation.
#include "Elements/Geometry3D.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>
#include <vector>

// One triangle of a mesh as the host's mesh records lay it out: nineteen
// 32-bit integers.
struct KORVEL_API KVTriangle
{
    struct Edge
    {
        int32_t first;
        int32_t second;
        int32_t reserved;
    };
    Edge edges[3];
    int32_t index;
    int32_t corners[3];
    int32_t vertices[3];
    int32_t further[3];
};
static_assert(sizeof(KVTriangle) == 19 * sizeof(int32_t), "KVTriangle is nineteen integers");

class KORVEL_API GeoMesh : public KVAllocated
{
public:
    GeoMesh() = default;
    GeoMesh(const GeoMesh&) = delete;
    GeoMesh& operator=(const GeoMesh&) = delete;

    // A new mesh with everything of this one, triangles computed first.
    GeoMesh* Copy() const;

    // 0 when loaded; 1 when a line is not a point or the file holds no point.
    // A successful load replaces whatever an earlier one left.
    int LoadFromFile(const std::wstring& path, bool sort);
    bool IsValid() const { return !outline_.points.empty(); }

    const AABB& GetAABB() const { return bounds_; }
    const Path3D& GetOutline() const { return outline_; }
    const Path3D& GetInnerPoints() const { return innerPoints_; }
    const Path3D& GetAllPoints() const { return allPoints_; }
    void SetOutline(const Path3D& path);
    void SetAllPoints(const Path3D& path);

    void SetBase(double x, double y, double z, double rotationZ) const;
    double GetBaseX() const { return baseX_; }
    double GetBaseY() const { return baseY_; }
    double GetBaseZ() const { return baseZ_; }
    double GetBaseRotationZ() const { return baseRotationZ_; }
    bool HasBaseOffset() const { return baseX_ != 0 || baseY_ != 0 || baseX_ != baseX_ || baseY_ != baseY_; }

    std::wstring GetFilename() const { return filename_; }

    // Computed on the first call (and again while it yields nothing).
    const std::vector<KVTriangle>& GetAsTriangles() const;

private:
    AABB bounds_;
    Path3D outline_;
    Path3D innerPoints_;
    Path3D allPoints_;
    mutable std::vector<KVTriangle> triangles_;
    std::wstring filename_;
    mutable double baseX_ = 0, baseY_ = 0, baseZ_ = 0, baseRotationZ_ = 0;
};
