#pragma once

#include "Foundation/KorvelExport.h"
#include "Utils/Point3DKV.h"

#include <cfloat>
#include <cstdint>

// An axis-aligned 3D box; empty when min is +DBL_MAX and max -DBL_MAX.
struct KORVEL_API TACBoundingBox
{
    double minX = DBL_MAX;
    double minY = DBL_MAX;
    double minZ = DBL_MAX;
    double maxX = -DBL_MAX;
    double maxY = -DBL_MAX;
    double maxZ = -DBL_MAX;
    int64_t reserved = 0;

    void Reset();
    // A coordinate of +/-DBL_MAX stands for "unbounded" and moves only the
    // opposite side.
    void Extend(const Point3DKV& point, double margin);
    void Extend(double x, double y, double z, double margin);
    // Takes in a non-empty box.
    void Extend(const TACBoundingBox& box);

    bool IsEmpty() const { return minX > maxX; }
    double GetSizeX() const { return maxX - minX; }
    double GetSizeY() const { return maxY - minY; }
    double GetSizeZ() const { return maxZ - minZ; }
    Point3DKV GetCenter() const;
};
