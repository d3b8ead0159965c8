#pragma once

// The bounding box of a host polygon in its own frame.
#include "host/api/Drawing.h"

#include <vector>

namespace vanteo {

struct OrientedBounds
{
    double centerX = 0.0, centerY = 0.0, centerZ = 0.0;
    double sizeZ = 0.0, sizeX = 0.0, sizeY = 0.0;
    double angle = 0.0;
};

// The frame is that of the edge from vertex 2 to vertex 3 (counted from 1)
// turned by the extra angle; the angle is 0 when the two vertices coincide
// (or the contour has fewer than 3). The box covers the outer contour
// (coordinates 1 to pends[1]; all of them without contour ends), each vertex
// at its height (0 where heights has none; heights counts from 1 too).
OrientedBounds GetOrientedBounds(const std::vector<kvhost::Coord>& coords, const std::vector<int32_t>& pends,
                                 const std::vector<double>& heights, double extraAngle);

} // namespace vanteo
