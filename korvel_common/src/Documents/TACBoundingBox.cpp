#include "Documents/TACBoundingBox.h"

namespace {

void ExtendAxis(double value, double margin, double& low, double& high)
{
    if (value < low - margin && value != -DBL_MAX)
        low = value - margin;
    if (value > high + margin && value != DBL_MAX)
        high = value + margin;
}

} // namespace

void TACBoundingBox::Reset()
{
    minX = minY = minZ = DBL_MAX;
    maxX = maxY = maxZ = -DBL_MAX;
}

void TACBoundingBox::Extend(const Point3DKV& point, double margin) { Extend(point.x, point.y, point.z, margin); }

void TACBoundingBox::Extend(double x, double y, double z, double margin)
{
    ExtendAxis(x, margin, minX, maxX);
    ExtendAxis(y, margin, minY, maxY);
    ExtendAxis(z, margin, minZ, maxZ);
}

void TACBoundingBox::Extend(const TACBoundingBox& box)
{
    if (box.IsEmpty())
        return;
    Extend(box.minX, box.minY, box.minZ, 0.0);
    Extend(box.maxX, box.maxY, box.maxZ, 0.0);
}

Point3DKV TACBoundingBox::GetCenter() const
{
    Point3DKV c;
    c.x = (minX + maxX) / 2.0;
    c.y = (minY + maxY) / 2.0;
    c.z = (minZ + maxZ) / 2.0;
    return c;
}
