#include "Documents/TEllypticArc.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
} // namespace

TEllypticArc::TEllypticArc(double x1_, double y1_, double x2_, double y2_, double angle)
    : x1(x1_), y1(y1_), x2(x2_), y2(y2_)
{
    sweep = angle > 0.0;
    largeArc = std::fabs(angle) > kPi;
    const double chord = std::hypot(x2 - x1, y2 - y1);
    const double radius = (chord / 2.0) / std::fabs(std::sin(angle / 2.0));
    rx = ry = radius;
    rotation = 0.0;
}

TEllypticArc::TEllypticArc(double x1_, double y1_, double x2_, double y2_, double rx_, double ry_, double rotation_,
                           bool largeArc_, bool sweep_)
    : x1(x1_), y1(y1_), x2(x2_), y2(y2_), rx(std::fabs(rx_)), ry(std::fabs(ry_)), rotation(rotation_),
      largeArc(largeArc_), sweep(sweep_)
{}

TEllypticArc TEllypticArc::FromCenterNotation(double startX, double startY, double centerX, double centerY,
                                              double angle)
{
    const double dx = startX - centerX;
    const double dy = startY - centerY;
    const double endX = std::cos(angle) * dx - std::sin(angle) * dy + centerX;
    const double endY = std::sin(angle) * dx + std::cos(angle) * dy + centerY;
    return TEllypticArc(startX, startY, endX, endY, angle);
}

double TEllypticArc::GetArcAngle() const
{
    const double r = (rx + ry) / 2.0;
    const double chord = std::hypot(x2 - x1, y2 - y1);
    // Radii 0 and coincident ends: nothing is swept (0 / 0 otherwise).
    if (r == 0.0 && chord == 0.0)
        return 0.0;
    double s = (chord / 2.0) / r;
    if (std::isnan(s))
        return 0.0;
    s = std::clamp(s, -1.0, 1.0);
    const double t = 2.0 * std::asin(s);
    const double swept = largeArc ? kTwoPi - t : t;
    return sweep ? swept : -swept;
}
