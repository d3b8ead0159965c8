#pragma once

#include "host/api/HostApi.h"

#include "Elements/TDoorInfo.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel {

struct Vec3
{
    double x = 0.0, y = 0.0, z = 0.0;
};
using Matrix3 = std::array<std::array<double, 3>, 3>;

// The point at t along S..E (t a fraction of the line or a distance), moved
// `side` to the right of the direction. A line of zero length gives S.
Vec3 PointOnLine(const Vec3& start, const Vec3& end, double t, bool fraction, double side);
// The direction S..E in 0 to 2π; 0 for a line of zero length.
double LineAngle(const Vec3& start, const Vec3& end);
// A rotation by `angle` about the x (0), y (1) or z (2) axis.
Matrix3 MakeAxisRotation(int axis, double angle);
// X(inclination) · Y(tilt) · Z(heading), for a row vector: the inclination
// and tilt about the parent's own axes, then the heading.
Matrix3 ComposeRotation(double inclination, double tilt, double heading);
// The row vector v times m.
Vec3 RowTimes(const Vec3& v, const Matrix3& m);

struct MeshFrame
{
    Vec3 centre;
    double along = 0.0, across = 0.0, vertical = 0.0;
    double heading = 0.0;
};
// The frame of a mesh's outline points: heading from its second to its third
// point plus the offset (0 when they coincide or there are fewer than three).
MeshFrame GetMeshFrame(const std::vector<Vec3>& outline, double headingOffset);

// Per host element type: the quantities a follower takes from its parent.
// `owner` is the element an opening sits in (null when there is none).
double GetStoryLevel(int32_t story);
Vec3 GetReferencePosition(const kvhost::Element& element, const kvhost::Element* owner, double origin, bool fraction,
                          int32_t reference, double verticalFactor);
double GetElementHeading(const kvhost::Element& element, const kvhost::Element* owner);
double GetElementInclination(const kvhost::Element& element);
double GetElementLength(const kvhost::Element& element);
double GetElementHeight(const kvhost::Element& element);
std::vector<Vec3> MeshOutline(const kvhost::Element& mesh);

// Writers: each changes the member only when the value differs and answers
// whether it did.
bool SetElementHeading(kvhost::Element& element, double heading);
bool SetElementInclination(kvhost::Element& element, double inclination);
bool SetElementLength(kvhost::Element& element, double length);
bool SetElementHeight(kvhost::Element& element, double height);
bool SetElementPosition(kvhost::Element& element, const kvhost::Element* owner, const Vec3& point);

// An opening's id and size (kOpeningSize) and its distance along its wall
// and elevation above its story, both corrected by its anchor kind
// (kOpeningPlacement); a polygonal wall also gives its unit direction.
enum : int
{
    kOpeningSize = 1,
    kOpeningPlacement = 2
};
void FillOpeningInfo(const kvhost::Element& opening, int what, TOpeningInfo& info);

// An identity resize of the object, so that the host applies its new size;
// a failure goes to the report window.
void ResizeObjectInPlace(const kvhost::Element& object);

} // namespace ostrel
