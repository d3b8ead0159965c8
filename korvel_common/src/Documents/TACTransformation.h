#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

// A 2D affine map: x' = a x + c y + tx, y' = b x + d y + ty. The identity on
// construction.
struct KORVEL_API TACTransformation : KVAllocated
{
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    TACTransformation() = default;
    TACTransformation(double a, double b, double c, double d, double tx, double ty);

    // Counter-clockwise in y-up coordinates; radians.
    static TACTransformation Rotation(double radians);
    static TACTransformation Translation(double tx, double ty);
    static TACTransformation Scale(double sx, double sy);

    // t *= m: m acts on a point first, t afterwards.
    TACTransformation& operator*=(const TACTransformation& m);
    TACTransformation operator*(const TACTransformation& m) const;

    // Throws std::runtime_error "Matrix is singular and cannot be inverted."
    // when the determinant is 0.
    TACTransformation Inverse() const;

    void Apply(double& x, double& y) const;

    // Exact comparison with the identity.
    bool IsIdentity() const;
};
