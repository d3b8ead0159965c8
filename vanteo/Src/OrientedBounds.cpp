#include "OrientedBounds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vanteo {

OrientedBounds GetOrientedBounds(const std::vector<kvhost::Coord>& coords, const std::vector<int32_t>& pends,
                                 const std::vector<double>& heights, double extraAngle)
{
    OrientedBounds result;
    if (coords.size() < 2)
        return result;
    size_t last = coords.size() - 1;
    if (pends.size() >= 2 && pends[1] >= 1)
        last = std::min(last, static_cast<size_t>(pends[1]));

    double angle = 0.0;
    if (last >= 3) {
        const kvhost::Coord& v2 = coords[2];
        const kvhost::Coord& v3 = coords[3];
        if (v2.x != v3.x || v2.y != v3.y)
            angle = std::atan2(v3.y - v2.y, v3.x - v2.x) + extraAngle;
    }
    const double c = std::cos(angle), s = std::sin(angle);
    double minX = DBL_MAX, minY = DBL_MAX, minZ = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX, maxZ = -DBL_MAX;
    for (size_t i = 1; i <= last; ++i) {
        const double x = coords[i].x * c + coords[i].y * s;
        const double y = -coords[i].x * s + coords[i].y * c;
        const double z = i < heights.size() ? heights[i] : 0.0;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
        minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
    }
    const double mx = (minX + maxX) / 2.0, my = (minY + maxY) / 2.0;
    result.centerX = mx * c - my * s;
    result.centerY = mx * s + my * c;
    result.centerZ = (minZ + maxZ) / 2.0;
    result.sizeZ = maxZ - minZ;
    result.sizeX = maxX - minX;
    result.sizeY = maxY - minY;
    result.angle = angle;
    return result;
}

} // namespace vanteo
