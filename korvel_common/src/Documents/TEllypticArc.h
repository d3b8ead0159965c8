#pragma once

#include "Foundation/KorvelExport.h"

// An SVG-style elliptic arc from (x1, y1) to (x2, y2); radii kept absolute.
struct KORVEL_API TEllypticArc
{
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    double rx = 0.0;
    double ry = 0.0;
    double rotation = 0.0;
    bool largeArc = false;
    bool sweep = false;

    TEllypticArc() = default;
    // Chord and signed included angle (radians): a circular arc.
    TEllypticArc(double x1, double y1, double x2, double y2, double angle);
    TEllypticArc(double x1, double y1, double x2, double y2, double rx, double ry, double rotation, bool largeArc,
                 bool sweep);

    // The arc that turns the start point by angle (counter-clockwise for a
    // positive one, y up) about the centre.
    static TEllypticArc FromCenterNotation(double startX, double startY, double centerX, double centerY, double angle);

    // Signed included angle of the circle of the mean radius through both
    // ends; 0 for a point-sized arc.
    double GetArcAngle() const;
};
