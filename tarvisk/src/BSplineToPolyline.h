#pragma once

// Samples a B-spline into points in curve order, from its start to its end.
#include "Utils/Point3DKV.h"

#include <vector>

// Empty when the spline cannot be sampled (too few control points or knots).
// Weights (one per control point) make it rational; empty means none.
std::vector<Point3DKV> BSplineToPolyline(const std::vector<double>& knots, const std::vector<Point3DKV>& controlPoints,
                                         int degree = 3, const std::vector<double>& weights = {});
