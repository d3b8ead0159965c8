/*
 * Turns a B-spline into a polyline whose number of points per piece follows the piece's length.
 * The entry point decides whether the weights matter, then sends plain cubics through a conversion
 * to Bézier pieces and other splines through de Boor's evaluation. Both routes end in the same
 * sampler, which takes a piece count, a skip mask and a function evaluating piece k at a parameter
 * from 0 to 1. The arithmetic relies on knots in nondecreasing order. Too few points or knots, or
 * a degree out of range, give an empty result.
 */
#include "BSplineToPolyline.h"

#include <cmath>
#include <functional>

namespace {

// Beyond this a degree is not a drawing's; evaluating it would only cost time.
constexpr int kMaxDegree = 32;

// The ratio belongs to a: 1 returns a, 0 returns b, and 0.25 between x values 0 and 8 gives 6.
Point3DKV Mix(double r, const Point3DKV& a, const Point3DKV& b)
{
    return {r * a.x + (1.0 - r) * b.x, r * a.y + (1.0 - r) * b.y, r * a.z + (1.0 - r) * b.z};
}

double Distance(const Point3DKV& a, const Point3DKV& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Points per piece: 3 to 10 steps by the piece's share of the longest.
int Steps(double length, double longest)
{
    if (!(longest > 0.0) || !std::isfinite(longest))
        return 3;
    const double ratio = length * 10.0 / longest;
    // The negation also catches a NaN ratio, which must not reach the cast below. A length of 4.7
    // against a longest of 10 gets 4 steps.
    if (!(ratio >= 3.0))
        return 3;
    if (ratio >= 10.0)
        return 10;
    return static_cast<int>(ratio);
}

// Measures every piece by 10 chords and samples each by its share.
std::vector<Point3DKV> SamplePieces(size_t pieces, const std::vector<bool>& skip,
                                    const std::function<Point3DKV(size_t, double)>& at)
{
    std::vector<double> lengths(pieces, 0.0);
    double longest = 0.0;
    for (size_t k = 0; k < pieces; ++k) {
        if (skip[k])
            continue;
        Point3DKV previous = at(k, 0.0);
        double length = 0.0;
        for (int j = 1; j <= 10; ++j) {
            const Point3DKV point = at(k, j / 10.0);
            length += Distance(previous, point);
            previous = point;
        }
        lengths[k] = length;
        // A NaN length fails this comparison, so it cannot become the longest.
        if (length > longest)
            longest = length;
    }
    std::vector<Point3DKV> result;
    for (size_t k = 0; k < pieces; ++k) {
        if (skip[k])
            continue;
        const int steps = Steps(lengths[k], longest);
        // Both ends are included, so the joint of two neighbouring pieces comes out twice.
        for (int j = 0; j <= steps; ++j)
            result.push_back(at(k, static_cast<double>(j) / steps));
    }
    return result;
}

// Cubic, not rational: the curve cut into Bézier pieces, one per knot span.
std::vector<Point3DKV> CubicByBezierPieces(const std::vector<double>& t, const std::vector<Point3DKV>& p)
{
    const size_t n = p.size();
    // The highest knot read below is t[n + 2], so n + 3 knots are enough, one fewer than ByDeBoor
    // asks for at degree 3.
    if (n <= 3 || t.size() < n + 3)
        return {};
    // Slots 3k + 1 to 3k + 4 are the Bézier points of piece k, and neighbours share one. The first
    // and last slots only help to compute the curve's two ends. With 4 control points and knots
    // 0,0,0,0,1,1,1,1, slots 1 to 4 become the control points themselves.
    std::vector<Point3DKV> s(3 * n - 6);
    const size_t pieces = n - 3;
    std::vector<bool> skip(pieces, false);

    // When this is zero, sorted knots make t[4] - t[2] zero too, so piece 0 is skipped below and
    // the unset s[0] is not used.
    if (t[4] - t[1] != 0.0) {
        const double r = (t[4] - t[3]) / (t[4] - t[1]);
        s[0] = Mix(r, p[0], p[1]);
    }
    for (size_t i = 0; i + 4 <= n; ++i) {
        const double d = t[i + 5] - t[i + 2];
        if (d == 0.0) {
            skip[i] = true;
        } else {
            const double r = (t[i + 5] - t[i + 3]) / d;
            s[3 * i + 2] = Mix(r, p[i + 1], p[i + 2]);
            const double r2 = (t[i + 5] - t[i + 4]) / d;
            s[3 * i + 3] = Mix(r2, p[i + 1], p[i + 2]);
            const double e = t[i + 4] - t[i + 2];
            if (e == 0.0) {
                skip[i] = true;
            } else {
                const double q = (t[i + 3] - t[i + 2]) / e;
                s[3 * i + 1] = Mix(q, s[3 * i + 2], s[3 * i]);
            }
        }
        // The start of piece i is also the end of the piece before, so both go when it cannot be
        // computed. With sorted knots both spans have zero length then.
        if (skip[i] && i > 0)
            skip[i - 1] = true;
    }
    // The loop computes where each piece starts; the end of the last piece, s[3n - 8], needs this
    // extra round with the index at n - 3.
    const size_t m = n - 3;
    const double d = t[m + 5] - t[m + 2];
    if (d == 0.0) {
        skip[m - 1] = true;
    } else {
        const double r = (t[m + 5] - t[m + 3]) / d;
        s[3 * n - 7] = Mix(r, p[n - 2], p[n - 1]);
        const double e = t[m + 4] - t[m + 2];
        if (e == 0.0) {
            skip[m - 1] = true;
        } else {
            const double q = (t[m + 3] - t[m + 2]) / e;
            s[3 * n - 8] = Mix(q, s[3 * n - 7], s[3 * n - 9]);
        }
    }

    auto at = [&](size_t k, double u) {
        const Point3DKV& q0 = s[3 * k + 1];
        const Point3DKV& q1 = s[3 * k + 2];
        const Point3DKV& q2 = s[3 * k + 3];
        const Point3DKV& q3 = s[3 * k + 4];
        auto axis = [u](double a0, double a1, double a2, double a3) {
            const double e = a1 - a0;
            const double d = a2 - 2.0 * a1 + a0;
            const double c = a3 - 3.0 * a2 + 3.0 * a1 - a0;
            // The Bézier polynomial in nested form, a0 + 3eu + 3du² + cu³. Values 0, 1, 2, 3 at u
            // = 0.5 give 1.5.
            return ((c * u) * u + 3.0 * (d * u + e)) * u + a0;
        };
        return Point3DKV{axis(q0.x, q1.x, q2.x, q3.x), axis(q0.y, q1.y, q2.y, q3.y), axis(q0.z, q1.z, q2.z, q3.z)};
    };
    return SamplePieces(pieces, skip, at);
}

// Any degree, rational or not: de Boor's evaluation in each knot span.
std::vector<Point3DKV> ByDeBoor(const std::vector<double>& t, const std::vector<Point3DKV>& p, int degree,
                                const std::vector<double>& weights)
{
    const size_t n = p.size();
    if (degree < 1 || degree > kMaxDegree)
        return {};
    const size_t deg = static_cast<size_t>(degree);
    if (n <= deg || t.size() < n + deg + 1)
        return {};
    std::vector<size_t> spans;
    // Spans of zero length draw nothing, and leaving them out keeps the divisors of the evaluation
    // above zero for sorted knots.
    for (size_t i = deg; i < n; ++i)
        if (t[i + 1] > t[i])
            spans.push_back(i);
    const bool rational = !weights.empty();
    std::vector<double> hx(deg + 1), hy(deg + 1), hz(deg + 1), hw(deg + 1);
    auto at = [&](size_t piece, double f) {
        const size_t k = spans[piece];
        const double u = t[k] + (t[k + 1] - t[k]) * f;
        for (size_t j = 0; j <= deg; ++j) {
            const size_t index = j + k - deg;
            const double w = rational ? weights[index] : 1.0;
            hx[j] = p[index].x * w;
            hy[j] = p[index].y * w;
            hz[j] = p[index].z * w;
            hw[j] = w;
        }
        for (size_t r = 1; r <= deg; ++r) {
            // Runs downwards because entry j needs entry j - 1 from the previous round; upwards it
            // would read a value already overwritten.
            for (size_t j = deg; j >= r; --j) {
                const double left = t[j + k - deg];
                const double alpha = (u - left) / (t[j + 1 + k - r] - left);
                hx[j] = (1.0 - alpha) * hx[j - 1] + alpha * hx[j];
                hy[j] = (1.0 - alpha) * hy[j - 1] + alpha * hy[j];
                hz[j] = (1.0 - alpha) * hz[j - 1] + alpha * hz[j];
                hw[j] = (1.0 - alpha) * hw[j - 1] + alpha * hw[j];
            }
        }
        // Coordinates were multiplied by their weights on loading, so the blended weight is
        // divided out here; without weights it is 1.
        const double w = hw[deg];
        return Point3DKV{hx[deg] / w, hy[deg] / w, hz[deg] / w};
    };
    return SamplePieces(spans.size(), std::vector<bool>(spans.size(), false), at);
}

} // namespace

std::vector<Point3DKV> BSplineToPolyline(const std::vector<double>& knots, const std::vector<Point3DKV>& controlPoints,
                                         int degree, const std::vector<double>& weights)
{
    bool rational = false;
    if (weights.size() == controlPoints.size() && !weights.empty()) {
        bool usable = true;
        for (double w : weights) {
            if (!(w > 0.0) || !std::isfinite(w))
                usable = false;
            // Equal weights cancel out in the division, so 2, 2, 2, 2 counts as not rational and a
            // cubic keeps the Bézier route.
            if (w != weights.front())
                rational = true;
        }
        // Weights that are not all positive cannot be evaluated; drawn as if none.
        if (!usable)
            rational = false;
    }
    if (degree == 3 && !rational)
        return CubicByBezierPieces(knots, controlPoints);
    return ByDeBoor(knots, controlPoints, degree, rational ? weights : std::vector<double>());
}
