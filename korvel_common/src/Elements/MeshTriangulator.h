#pragma once

// Planar Delaunay triangulation of terrain points: the lower hull of the
// points lifted onto the paraboloid z = x² + y², built incrementally with
// exact predicates on the scaled integer coordinates. Every call keeps its
// own working state, so meshes on different threads triangulate at once.
#include "Foundation/KorvelExport.h"

#include <array>
#include <cstddef>
#include <vector>

namespace MeshTriangulator {

using Triple = std::array<int, 3>;

// xy holds count pairs (x, y). Each coordinate v becomes floor(v * scale + 0.5)
// with the product in single precision. Points on one scaled position form
// one vertex (the first of them in input order is used); non-finite points are
// left out. Fewer than three points, or points all on one line, give nothing.
// With clockwise set, each triple runs clockwise with y up. Throws KVException
// when the scaled coordinates span more than the exact predicates cover
// (2^31 units on an axis) or when an internal consistency check fails.
KORVEL_API std::vector<Triple> Triangulate(const float* xy, size_t count, float scale, bool clockwise);

} // namespace MeshTriangulator
