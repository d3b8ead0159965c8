#include "Documents/TACTransformation.h"

#include <cmath>
#include <stdexcept>

TACTransformation::TACTransformation(double a_, double b_, double c_, double d_, double tx_, double ty_)
    : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_)
{}

TACTransformation TACTransformation::Rotation(double radians)
{
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    return TACTransformation(cs, sn, -sn, cs, 0.0, 0.0);
}

TACTransformation TACTransformation::Translation(double x, double y)
{
    return TACTransformation(1.0, 0.0, 0.0, 1.0, x, y);
}

TACTransformation TACTransformation::Scale(double sx, double sy)
{
    return TACTransformation(sx, 0.0, 0.0, sy, 0.0, 0.0);
}

TACTransformation& TACTransformation::operator*=(const TACTransformation& m)
{
    const TACTransformation t = *this;
    a = t.a * m.a + t.c * m.b;
    b = t.b * m.a + t.d * m.b;
    c = t.a * m.c + t.c * m.d;
    d = t.b * m.c + t.d * m.d;
    tx = t.a * m.tx + t.c * m.ty + t.tx;
    ty = t.b * m.tx + t.d * m.ty + t.ty;
    return *this;
}

TACTransformation TACTransformation::operator*(const TACTransformation& m) const
{
    TACTransformation result = *this;
    result *= m;
    return result;
}

TACTransformation TACTransformation::Inverse() const
{
    const double det = a * d - b * c;
    if (det == 0.0 || !std::isfinite(det))
        throw std::runtime_error("Matrix is singular and cannot be inverted.");
    TACTransformation r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    r.tx = (c * ty - d * tx) / det;
    r.ty = (b * tx - a * ty) / det;
    return r;
}

void TACTransformation::Apply(double& x, double& y) const
{
    const double nx = a * x + c * y + tx;
    const double ny = b * x + d * y + ty;
    x = nx;
    y = ny;
}

bool TACTransformation::IsIdentity() const
{
    return a == 1.0 && b == 0.0 && c == 0.0 && d == 1.0 && tx == 0.0 && ty == 0.0;
}
