// Where a follower goes: points, headings and sizes read from and written to
// the host's element records.
#include "Geometry.h"

#include "ErrorReport.h"
#include "OpeningAnchor.h"

#include "host/api/Annotations.h"
#include "host/api/CompanionEdits.h"
#include "host/api/Drawing.h"

#include <cmath>
#include <utility>

using kvhost::Element;
using namespace kvhost;

namespace ostrel {

namespace {

// Reads and writes the geometry in the host's element records, so that one element can be placed,
// turned and sized after another. The Get functions turn a record into a point, an angle or a size
// according to its type; the Set functions change the fields of the record in memory and tell
// whether they wrote anything, which leaves storing it to the caller. GetReferencePosition adds
// the story level to heights and SetElementPosition takes it off again. The small helpers hide
// that points come as arrays or objects and that some elements have just a box.
constexpr double kPi = 3.14159265358979323846;

// A value that isn't a number, a missing field included, reads as def, so a sparse record yields
// defaults instead of an exception.
double Number(const Json::Value& v, double def = 0.0) { return v.isNumeric() ? v.asDouble() : def; }

// Accepts [x, y], [x, y, z] and an object with x, y and z. Whatever is missing stays 0, so a
// result of (0, 0) doesn't prove that the record holds a point.
Vec3 Point2(const Json::Value& v)
{
    Vec3 p;
    if (v.isArray() && v.size() >= 2) {
        p.x = Number(v[0]);
        p.y = Number(v[1]);
        if (v.size() >= 3)
            p.z = Number(v[2]);
    } else if (v.isObject()) {
        p.x = Number(v["x"]);
        p.y = Number(v["y"]);
        p.z = Number(v["z"]);
    }
    return p;
}

// The comparison is exact: a value that differs in its last bit is written and counts as a change.
// A slot that holds no number is written even when the value is 0.
bool SetNumber(Json::Value& slot, double value)
{
    if (slot.isNumeric() && slot.asDouble() == value)
        return false;
    slot = value;
    return true;
}

// The element is const, so looking up a missing key gives a null value and adds nothing to the
// record.
const Json::Value& F(const Element& e, const char* key) { return e.fields[key]; }

// Elements placed by a bounding box [x0, y0, z0, x1, y1, z1].
bool HasBox(const Element& e) { return F(e, "box").isArray() && F(e, "box").size() == 6; }
// Without a valid box every index reads as 0, which puts BoxCentre at the origin.
double Box(const Element& e, int i) { return HasBox(e) ? Number(F(e, "box")[i]) : 0.0; }

// This is the centre in plan; z is the lower face of the box, not its mid-height.
Vec3 BoxCentre(const Element& e) { return {(Box(e, 0) + Box(e, 3)) / 2, (Box(e, 1) + Box(e, 4)) / 2, Box(e, 2)}; }

// Shifts both corners by one step, so the size stays. The target is the plan centre at the height
// of the lower face: the box [0, 0, 0, 4, 2, 3] stands at (2, 1, 0), and a move to (5, 1, 1) makes
// it [3, 0, 1, 7, 2, 4].
bool MoveBox(Element& e, double x, double y, double z)
{
    if (!HasBox(e))
        return false;
    const Vec3 c = BoxCentre(e);
    const double dx = x - c.x, dy = y - c.y, dz = z - c.z;
    if (dx == 0 && dy == 0 && dz == 0)
        return false;
    Json::Value& box = e.fields["box"];
    box[0] = Box(e, 0) + dx;
    box[3] = Box(e, 3) + dx;
    box[1] = Box(e, 1) + dy;
    box[4] = Box(e, 4) + dy;
    box[2] = Box(e, 2) + dz;
    box[5] = Box(e, 5) + dz;
    return true;
}

Vec3 WallStart(const Element& w) { return Point2(F(w, "begin")); }
Vec3 WallEnd(const Element& w) { return Point2(F(w, "end")); }
bool WallFlipped(const Element& w) { return F(w, "mirrored").isBool() && F(w, "mirrored").asBool(); }

// An object's or lamp's position: its record's "position", else its placement's, else its box.
Vec3 Placement(const Element& e)
{
    if (F(e, "position").isArray())
        return Point2(F(e, "position"));
    const Json::Value& p = e.fields["placement"]["position"];
    if (p.isObject())
        return Point2(p);
    return BoxCentre(e);
}

double ObjectAngle(const Element& e)
{
    if (F(e, "angle").isNumeric())
        return Number(F(e, "angle"));
    return Number(e.fields["placement"]["angle"]);
}

// Measured in plan; a difference in z doesn't count.
double Distance(const Vec3& a, const Vec3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A point member in either form the records use ([x, y(, z)] or {x, y}),
// written back in the form it has; false when it already stands there.
bool SetPoint(Json::Value& slot, double x, double y)
{
    const Vec3 now = Point2(slot);
    // The test for array or object matters when the target is (0, 0): a missing point reads as (0,
    // 0) too and would otherwise stay missing.
    if ((slot.isArray() || slot.isObject()) && now.x == x && now.y == y)
        return false;
    if (slot.isObject()) {
        slot["x"] = x;
        slot["y"] = y;
    } else if (slot.isArray() && slot.size() >= 2) {
        // Replaces the first two entries in place, so a third one, the height, is kept.
        slot[0] = x;
        slot[1] = y;
    } else {
        slot = Json::Value(Json::arrayValue);
        slot.append(x);
        slot.append(y);
    }
    return true;
}

bool ShiftPoint(Json::Value& slot, double dx, double dy)
{
    // SetPoint would create a point in an empty slot; a shift must leave such a slot alone.
    if (!slot.isArray() && !slot.isObject())
        return false;
    const Vec3 p = Point2(slot);
    return SetPoint(slot, p.x + dx, p.y + dy);
}

// Lines of the drawing elements and the two points of a label.
Vec3 LineStart(const Element& e) { return Point2(F(e, e.header.type == ElementType_Line ? "begC" : "begin")); }
Vec3 LineEnd(const Element& e) { return Point2(F(e, e.header.type == ElementType_Line ? "endC" : "end")); }

// A beam's line: its own points when it has them, else along its box.
bool BeamHasLine(const Element& b) { return F(b, "begin").isArray() || F(b, "begin").isObject(); }
// A beam without points is taken to run along x at the middle of its box in y: the box [2, 0, 3,
// 8, 1, 4] gives the line from (2, 0.5) to (8, 0.5).
Vec3 BeamStart(const Element& b)
{
    return BeamHasLine(b) ? Point2(F(b, "begin")) : Vec3{Box(b, 0), (Box(b, 1) + Box(b, 4)) / 2, 0};
}
Vec3 BeamEnd(const Element& b)
{
    return BeamHasLine(b) ? Point2(F(b, "end")) : Vec3{Box(b, 3), (Box(b, 1) + Box(b, 4)) / 2, 0};
}

// A picture's bounding rectangle.
struct Rect
{
    double left = 0, bottom = 0, right = 0, top = 0;
};
Rect Destination(const Element& e)
{
    const Json::Value& d = F(e, "destination");
    return {Number(d["left"]), Number(d["bottom"]), Number(d["right"]), Number(d["top"])};
}

// The label point of a zone, else the centre of its outline.
Vec3 ZonePoint(const Element& z)
{
    if (F(z, "position").isArray() || F(z, "position").isObject())
        return Point2(F(z, "position"));
    Vec3 c;
    const Json::Value& polygon = F(z, "polygon");
    if (polygon.isArray() && polygon.size() > 0) {
        for (const Json::Value& p : polygon) {
            const Vec3 v = Point2(p);
            // This is the mean of the vertices, not the centroid of the area: many vertices on one
            // side pull the point towards it.
            c.x += v.x / polygon.size();
            c.y += v.y / polygon.size();
        }
    }
    return {c.x, c.y, 0};
}

// The reference point of a dimension.
const char* DimensionPointKey(int32_t type) { return type == ElementType_LevelDimension ? "position" : "center"; }
Vec3 DimensionPoint(const Element& d)
{
    // A linear dimension is held by its first measured point. Without a point list it falls back
    // to "center", the key that radial and angular ones use.
    if (d.header.type == ElementType_Dimension && F(d, "points").isArray() && F(d, "points").size() > 0)
        return Point2(F(d, "points")[0u]["point"]);
    return Point2(F(d, DimensionPointKey(d.header.type)));
}

// Moves every point member of an annotation by the same step, so that it
// keeps its shape; false when it has none.
bool ShiftAnnotation(Element& e, double dx, double dy)
{
    bool moved = false;
    Json::Value& f = e.fields;
    for (const char* key : {"position", "center", "textPosition", "begin", "middle", "end"})
        if (f.isMember(key))
            moved |= ShiftPoint(f[key], dx, dy);
    for (const char* list : {"points", "arms"})
        if (f[list].isArray())
            for (Json::Value& item : f[list]) {
                // An entry is either an object that wraps its point or the bare point itself. The
                // end of the witness line moves along with its point but doesn't count towards the
                // result.
                if (item.isObject() && item.isMember("point")) {
                    moved |= ShiftPoint(item["point"], dx, dy);
                    if (item.isMember("witnessEnd"))
                        ShiftPoint(item["witnessEnd"], dx, dy);
                } else {
                    moved |= ShiftPoint(item, dx, dy);
                }
            }
    return moved;
}

// A library parameter of a window or door: from its parameter list or its
// sample-style parameters; 0 when it has none.
double LibraryParameter(const Element& e, const char* name)
{
    // The first list entry of that name decides, even if its value isn't a number and so reads as
    // 0. The sample-style parameters are asked when the list lacks the name.
    const Json::Value& list = F(e, "lib_params");
    if (list.isArray())
        for (const Json::Value& p : list)
            if (p.isObject() && p["name"].isString() && p["name"].asString() == name)
                return Number(p["value"]);
    return Number(e.fields["attributes"]["par"][name]);
}

bool IsPolygonalWall(const Element* w)
{
    return w && w->header.type == ElementType_Wall && Number(F(*w, "wall_type")) == 2;
}

} // namespace

// With fraction set, t is a share of the length, otherwise a distance from s; neither is limited
// to the line's ends. side moves the point at right angles, to the right when looking from s to e.
// On the line from (0, 0) to (4, 0), t 0.25 as a fraction or 1 as a distance, with side 0.5, gives
// (1, -0.5). z is left for the caller to fill in.
Vec3 PointOnLine(const Vec3& s, const Vec3& e, double t, bool fraction, double side)
{
    const double dx = e.x - s.x, dy = e.y - s.y;
    const double length = std::hypot(dx, dy);
    if (length == 0.0)
        return {s.x, s.y, 0.0}; // no direction: the start, never a NaN
    Vec3 p;
    if (fraction) {
        p.x = s.x + t * dx;
        p.y = s.y + t * dy;
    } else {
        p.x = s.x + t * dx / length;
        p.y = s.y + t * dy / length;
    }
    if (side != 0.0) {
        p.x += side * dy / length;
        p.y += side * -dx / length;
    }
    return p;
}

// Gives the angle in plan, counter-clockwise from the x axis, from 0 to 2π. Dividing the smaller
// difference by the larger keeps the quotient within ±1 and avoids dividing by zero on a line
// along y. The step (0, -2) gives π/2 - (0 + π) = -π/2, which the last test lifts to 3π/2. Two
// equal points give 0.
double LineAngle(const Vec3& s, const Vec3& e)
{
    const double dx = e.x - s.x, dy = e.y - s.y;
    double angle = 0.0;
    if (std::fabs(dy) > std::fabs(dx))
        angle = kPi / 2 - (std::atan(dx / dy) + (dy < 0 ? kPi : 0.0));
    else if (std::fabs(dx) > 0)
        angle = std::atan(dy / dx) + (dx < 0 ? kPi : 0.0);
    if (angle < 0)
        angle += 2 * kPi;
    return angle;
}

Matrix3 MakeAxisRotation(int axis, double angle)
{
    // Rows are the turned axes: a row vector times the matrix turns by +angle.
    const double c = std::cos(angle), s = std::sin(angle);
    switch (axis) {
    case 0: return Matrix3{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
    case 1: return Matrix3{{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
    // The row vector (1, 0, 0) turned by π/2 becomes the first row, (0, 1, 0). Any axis number
    // other than 0 and 1 ends up here.
    default: return Matrix3{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
    }
}

namespace {

// For a row vector the product applies a first and b second, so swapping the arguments gives
// another rotation. The sums rely on m starting out as zeros.
Matrix3 Times(const Matrix3& a, const Matrix3& b)
{
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}

} // namespace

Matrix3 ComposeRotation(double inclination, double tilt, double heading)
{
    // A row vector meets X first: it is tilted in the parent's own frame (a
    // wall inclines about its own reference line) and then turned by the heading.
    return Times(Times(MakeAxisRotation(0, inclination), MakeAxisRotation(1, tilt)), MakeAxisRotation(2, heading));
}

// Takes v as a row, the form MakeAxisRotation builds its matrices for; used as a column, v would
// turn the other way.
Vec3 RowTimes(const Vec3& v, const Matrix3& m)
{
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Fits a rectangle around the outline, aligned with the edge from the second to the third vertex.
// The vertices are turned back by the heading, their extents are taken there, and the middle of
// the extents is turned forward again. For (0, 0), (4, 0), (4, 2), (0, 2) and offset 0 the edge
// points along y, so heading is π/2, along 2, across 4 and the centre (2, 1).
MeshFrame GetMeshFrame(const std::vector<Vec3>& outline, double headingOffset)
{
    MeshFrame frame;
    if (outline.empty())
        return frame;
    if (outline.size() >= 3) {
        const double dx = outline[2].x - outline[1].x, dy = outline[2].y - outline[1].y;
        // When the two vertices coincide in plan, or there are fewer than three, the frame keeps
        // its initial heading and headingOffset isn't added.
        if (dx != 0.0 || dy != 0.0)
            frame.heading = std::atan2(dy, dx) + headingOffset;
    }
    const double c = std::cos(-frame.heading), s = std::sin(-frame.heading);
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    for (size_t i = 0; i < outline.size(); ++i) {
        const double x = outline[i].x * c - outline[i].y * s;
        const double y = outline[i].x * s + outline[i].y * c;
        const double z = outline[i].z;
        // The first vertex sets both limits; starting from 0 would stretch the extents to the
        // origin.
        if (i == 0) {
            minX = maxX = x;
            minY = maxY = y;
            minZ = maxZ = z;
        }
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
        minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
    }
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    const double bc = std::cos(frame.heading), bs = std::sin(frame.heading);
    frame.centre = {cx * bc - cy * bs, cx * bs + cy * bc, (minZ + maxZ) / 2};
    frame.along = maxX - minX;
    frame.across = maxY - minY;
    frame.vertical = maxZ - minZ;
    return frame;
}

// A failed query and an unknown story both read as level 0, so a caller can't tell them from a
// story that lies at 0.
double GetStoryLevel(int32_t story)
{
    std::vector<Story> stories;
    if (GetStories(stories) != NoError)
        return 0.0;
    for (const Story& s : stories)
        if (s.index == story)
            return s.level;
    return 0.0;
}

// The vertices keep their order, which GetMeshFrame needs to take its heading from the second and
// third. A record without a polygon gives an empty outline.
std::vector<Vec3> MeshOutline(const Element& mesh)
{
    std::vector<Vec3> out;
    const Json::Value& polygon = F(mesh, "polygon");
    if (polygon.isArray())
        for (const Json::Value& p : polygon)
            out.push_back(Point2(p));
    return out;
}

// Finds the point that stands for x, with its height counted from the project's zero. origin and
// fraction choose the place along walls, beams, lines and labels, reference shifts it across a
// wall, and factor lifts it by a share of the element's height, so 0.5 means half-way up. A type
// without a case of its own gives (0, 0) in plan.
Vec3 GetReferencePosition(const Element& x, const Element* owner, double origin, bool fraction, int32_t reference,
                          double factor)
{
    Vec3 p;
    // Cleared for elements that sit in a wall: their height is built on the wall's, which already
    // contains its story level, and adding it again would count it twice.
    bool addLevel = true;
    switch (x.header.type) {
    case ElementType_Wall: {
        double side = 0.0;
        if (reference != -9999) {
            // reference works as a percentage of the thickness: with thickness 0.3 and offset 0.1,
            // 100 gives -0.1 and 0 gives 0.2, one full thickness apart. A mirrored wall turns the
            // sign. With -9999 this step is left out and the point stays on the wall's line.
            side = (100.0 - reference) / 100.0 * Number(F(x, "thickness")) - Number(F(x, "offset"));
            if (WallFlipped(x))
                side = -side;
        }
        p = PointOnLine(WallStart(x), WallEnd(x), origin, fraction, side);
        p.z = Number(F(x, "bottom"));
        break;
    }
    case ElementType_Column: p = BoxCentre(x); break;
    case ElementType_Beam:
        p = PointOnLine(BeamStart(x), BeamEnd(x), origin, fraction, 0);
        p.z = Box(x, 2);
        break;
    case ElementType_Window:
    case ElementType_Door:
        addLevel = false;
        if (IsPolygonalWall(owner)) {
            // Along the wall's direction from the opening's own start point.
            const Vec3 s = WallStart(*owner), t = WallEnd(*owner);
            const double length = Distance(s, t);
            // The distance counts from the opening's own start point, or from the start of the
            // wall if the record has none. reference has no effect in this branch.
            const Vec3 start = F(x, "start").isNull() ? s : Point2(F(x, "start"));
            const double along = Number(F(x, "position"));
            p.x = start.x + (length > 0 ? along * (t.x - s.x) / length : 0.0);
            p.y = start.y + (length > 0 ? along * (t.y - s.y) / length : 0.0);
            p.z = Number(F(*owner, "bottom")) + GetStoryLevel(owner->header.story);
        } else if (owner && owner->header.type == ElementType_Wall) {
            // The wall's case supplies the shift across, the bottom and the story level. factor is
            // passed as 0 because the height added at the end has to be the opening's, not the
            // wall's.
            p = GetReferencePosition(*owner, nullptr, Number(F(x, "position")), false, reference, 0.0);
        }
        if (owner)
            p.z += Number(F(x, "sill"));
        break;
    case ElementType_Opening:
        addLevel = false;
        if (owner && owner->header.type == ElementType_Wall) {
            TOpeningInfo info{TStringId()};
            FillOpeningInfo(x, kOpeningPlacement, info);
            p = GetReferencePosition(*owner, nullptr, info.placement.location, false, reference, 0.0);
            // lower is counted from the wall's bottom, which the wall's point already includes.
            p.z += info.placement.lower;
        }
        break;
    case ElementType_Object:
    case ElementType_Lamp: p = Placement(x); break;
    // A slab gives a height and no place in plan; SetElementPosition likewise writes just its top.
    case ElementType_Slab: p = {0, 0, Number(F(x, "top"))}; break;
    case ElementType_Dimension:
    case ElementType_RadialDimension:
    case ElementType_LevelDimension:
    case ElementType_AngularDimension:
        p = DimensionPoint(x);
        // For the other dimensions a z that came with the point is dropped, so they lie on their
        // story's level.
        p.z = x.header.type == ElementType_LevelDimension ? Number(F(x, "level")) : 0.0;
        break;
    case ElementType_Text: p = {Number(F(x, "x")), Number(F(x, "y")), 0}; break;
    case ElementType_Zone: p = ZonePoint(x); break;
    case ElementType_Arc:
    case ElementType_Circle:
        p = Point2(F(x, "origC"));
        p.z = 0;
        break;
    case ElementType_Drawing:
    case ElementType_Detail:
    case ElementType_ChangeMarker:
        p = Point2(F(x, "position"));
        p.z = 0;
        break;
    case ElementType_Picture: {
        const Rect r = Destination(x);
        p = {(r.left + r.right) / 2, (r.bottom + r.top) / 2, 0};
        break;
    }
    case ElementType_Morph:
        p = BoxCentre(x);
        p.z = 0;
        break;
    case ElementType_Label:
    case ElementType_Line: p = PointOnLine(LineStart(x), LineEnd(x), origin, fraction, 0); break;
    case ElementType_Hotspot:
        p = Point2(F(x, "position"));
        p.z = Number(F(x, "height"));
        break;
    case ElementType_CurtainWall:
    case ElementType_CurtainWallSegment:
    case ElementType_CurtainWallFrame:
    case ElementType_Shell:
    case ElementType_Skylight: p = BoxCentre(x); break;
    default: break;
    }
    if (addLevel)
        p.z += GetStoryLevel(x.header.story);
    // Types for which GetElementHeight has no case give 0 there, so factor doesn't lift them.
    if (factor != 0.0)
        p.z += GetElementHeight(x) * factor;
    return p;
}

double GetElementHeading(const Element& x, const Element* owner)
{
    switch (x.header.type) {
    case ElementType_Wall: {
        double a = LineAngle(WallStart(x), WallEnd(x));
        // A mirrored wall's heading is turned by half a circle and brought back into range: π/2
        // becomes -π/2 and then 3π/2.
        if (WallFlipped(x)) {
            a -= kPi;
            if (a < 0)
                a += 2 * kPi;
        }
        return a;
    }
    case ElementType_Column: return Number(F(x, "axis_angle"));
    case ElementType_Beam: return LineAngle(BeamStart(x), BeamEnd(x));
    case ElementType_Window:
    case ElementType_Door:
    // An opening takes the heading of its owner, mirroring included; without an owner it is 0.
    case ElementType_Opening: return owner ? GetElementHeading(*owner, nullptr) : 0.0;
    case ElementType_Object:
    case ElementType_Lamp: return ObjectAngle(x);
    case ElementType_Line: return LineAngle(LineStart(x), LineEnd(x));
    case ElementType_Arc: return (Number(F(x, "begAng")) + Number(F(x, "endAng"))) / 2;
    case ElementType_Camera:
    case ElementType_CurtainWall:
    case ElementType_CurtainWallSegment:
    case ElementType_CurtainWallFrame:
    case ElementType_Skylight: return Number(F(x, "angle"));
    default: return 0.0;
    }
}

double GetElementInclination(const Element& x)
{
    switch (x.header.type) {
    // slant_alpha is measured from the horizontal and the inclination from the upright: π/2 gives
    // 0 and π/3 gives π/6. A record without the field counts as upright.
    case ElementType_Wall: return kPi / 2 - Number(F(x, "slant_alpha"), kPi / 2);
    case ElementType_Column:
    case ElementType_Beam:
    case ElementType_Skylight: return Number(F(x, "slant_angle"));
    default: return 0.0;
    }
}

namespace {

// An opening's width and height.
std::pair<double, double> OpeningSize(const Element& opening)
{
    TOpeningInfo info{TStringId()};
    // FillOpeningInfo has the host complete a copy of the record, so asking for both length and
    // height of an opening does that work twice.
    FillOpeningInfo(opening, kOpeningSize, info);
    return {info.attributes.width, info.attributes.height};
}

} // namespace

double GetElementLength(const Element& x)
{
    switch (x.header.type) {
    case ElementType_Wall: return Distance(WallStart(x), WallEnd(x));
    case ElementType_Beam: return Distance(BeamStart(x), BeamEnd(x));
    case ElementType_Line:
    case ElementType_Label: return Distance(LineStart(x), LineEnd(x));
    // A column's length is its vertical extent, the same value that GetElementHeight gives.
    case ElementType_Column: return Box(x, 5) - Box(x, 2);
    case ElementType_Window:
    case ElementType_Door: {
        // The library parameter goes before the record's own width. A 0 stands for a missing
        // parameter, so one that is really 0 leads to the fallback too.
        const double par = LibraryParameter(x, "ac_wallhole_width");
        return par != 0.0 ? par : Number(F(x, "width"));
    }
    case ElementType_Object: return Box(x, 3) - Box(x, 0);
    case ElementType_Text:
    case ElementType_Drawing: return Number(F(x, "width"));
    case ElementType_Picture: {
        const Rect r = Destination(x);
        return r.right - r.left;
    }
    case ElementType_Opening: return OpeningSize(x).first;
    default: return 0.0;
    }
}

double GetElementHeight(const Element& x)
{
    switch (x.header.type) {
    case ElementType_Wall: return Number(F(x, "height"));
    case ElementType_Column: return Box(x, 5) - Box(x, 2);
    case ElementType_Window:
    case ElementType_Door: {
        const double par = LibraryParameter(x, "ac_wallhole_height");
        return par != 0.0 ? par : Number(F(x, "height"));
    }
    // An object's height is the extent of its box in y, not in z; SetElementHeight changes the
    // same side.
    case ElementType_Object: return Box(x, 4) - Box(x, 1);
    case ElementType_Text:
    case ElementType_Drawing: return Number(F(x, "height"));
    case ElementType_Picture: {
        const Rect r = Destination(x);
        return r.top - r.bottom;
    }
    case ElementType_Opening: return OpeningSize(x).second;
    default: return 0.0;
    }
}

bool SetElementHeading(Element& e, double heading)
{
    switch (e.header.type) {
    case ElementType_Column: return SetNumber(e.fields["axis_angle"], heading);
    case ElementType_Object:
    case ElementType_Lamp: {
        if (ObjectAngle(e) == heading)
            return false;
        // The angle can stand on the record, in its placement or in both, and each place in use is
        // written. ObjectAngle reads the record's first, so updating just one would let the two
        // disagree. If there is neither, the record gets one.
        if (F(e, "angle").isNumeric() || !e.fields["placement"].isObject())
            e.fields["angle"] = heading;
        if (e.fields["placement"].isObject())
            e.fields["placement"]["angle"] = heading;
        return true;
    }
    case ElementType_Camera:
    case ElementType_CurtainWall:
    case ElementType_CurtainWallSegment:
    case ElementType_CurtainWallFrame:
    case ElementType_Skylight: return SetNumber(e.fields["angle"], heading);
    case ElementType_Wall: {
        // The angle of a wall is its reference line's: turn it about its start.
        const Vec3 s = WallStart(e), t = WallEnd(e);
        const double length = Distance(s, t);
        const double now = LineAngle(s, t);
        // LineAngle answers from 0 to 2π, so an equal direction given outside that range, such as
        // -π/2 for 3π/2, isn't recognised and the end is written again.
        if (now == heading || length == 0.0)
            return false;
        // The end becomes a plain [x, y] pair whatever form it had. A wall from (0, 0) to (3, 0)
        // turned to π/2 then ends at (0, 3).
        e.fields["end"] = Json::Value(Json::arrayValue);
        e.fields["end"].append(s.x + length * std::cos(heading));
        e.fields["end"].append(s.y + length * std::sin(heading));
        return true;
    }
    default: return false;
    }
}

// Reverses the conversion of GetElementInclination: for a wall, inclination 0 is stored as π/2.
bool SetElementInclination(Element& e, double inclination)
{
    switch (e.header.type) {
    case ElementType_Wall: return SetNumber(e.fields["slant_alpha"], kPi / 2 - inclination);
    case ElementType_Column:
    case ElementType_Beam:
    case ElementType_Skylight: return SetNumber(e.fields["slant_angle"], inclination);
    default: return false;
    }
}

bool SetElementLength(Element& e, double length)
{
    switch (e.header.type) {
    case ElementType_Window:
    case ElementType_Door: return SetNumber(e.fields["width"], length);
    case ElementType_Object:
        // Without a box there is no length to set. The low x side stays and the high one moves, so
        // the box's centre shifts by half the change: a box from 2 to 6 given length 6 ends at 8,
        // and its centre goes from 4 to 5.
        if (!HasBox(e) || Box(e, 3) - Box(e, 0) == length)
            return false;
        e.fields["box"][3] = Box(e, 0) + length;
        return true;
    default: return false;
    }
}

bool SetElementHeight(Element& e, double height)
{
    switch (e.header.type) {
    case ElementType_Wall:
    case ElementType_Window:
    case ElementType_Door: return SetNumber(e.fields["height"], height);
    case ElementType_Column:
    case ElementType_Beam:
        // The lower face stays where it is and the top moves, so the element keeps its base
        // height.
        if (!HasBox(e) || Box(e, 5) - Box(e, 2) == height)
            return false;
        e.fields["box"][5] = Box(e, 2) + height;
        return true;
    case ElementType_Object:
        if (!HasBox(e) || Box(e, 4) - Box(e, 1) == height)
            return false;
        e.fields["box"][4] = Box(e, 1) + height;
        return true;
    default: return false;
    }
}

// Moves e to p, the counterpart of GetReferencePosition. Which point of e lands there depends on
// its type: a start, a box centre or a label point. owner matters for windows and doors alone.
// False means that nothing was written, because e already stands there or can't be moved this way.
bool SetElementPosition(Element& e, const Element* owner, const Vec3& p)
{
    // Records hold heights relative to their story, so the level comes off first: p.z 3.5 on a
    // story at 3 is stored as 0.5.
    const double z = p.z - GetStoryLevel(e.header.story);
    switch (e.header.type) {
    case ElementType_Wall: {
        bool changed = false;
        const Vec3 s = WallStart(e);
        if (s.x != p.x || s.y != p.y) {
            e.fields["begin"] = Json::Value(Json::arrayValue);
            e.fields["begin"].append(p.x);
            e.fields["begin"].append(p.y);
            changed = true;
        }
        changed |= SetNumber(e.fields["bottom"], z);
        return changed;
    }
    case ElementType_Column:
    case ElementType_Shell:
    case ElementType_Skylight:
    case ElementType_CurtainWall:
    case ElementType_CurtainWallSegment:
    case ElementType_CurtainWallFrame: return MoveBox(e, p.x, p.y, z);
    case ElementType_Beam:
        if (BeamHasLine(e)) {
            bool changed = SetPoint(e.fields["begin"], p.x, p.y);
            // The box's own centre is handed back as the target, so the box moves in height and
            // not in plan.
            if (HasBox(e))
                changed |= MoveBox(e, BoxCentre(e).x, BoxCentre(e).y, z);
            return changed;
        }
        // MoveBox aims the centre, while a beam without points is placed by its start on the low x
        // side; half the length makes up the difference. For a box from 2 to 8 and p.x 10 the
        // centre goes to 13 and the box spans 10 to 16.
        return MoveBox(e, p.x + (Box(e, 3) - Box(e, 0)) / 2, p.y, z);
    case ElementType_Window:
    case ElementType_Door: {
        if (!owner || owner->header.type != ElementType_Wall)
            return false;
        const Vec3 s = WallStart(*owner), t = WallEnd(*owner);
        const double length = Distance(s, t);
        if (length == 0.0)
            return false;
        // The dot product drops p onto the wall's line, so a distance across the wall has no
        // effect: on a wall from (0, 0) to (10, 0) the point (4, 0.2) gives 4. The zero length was
        // ruled out above because of this division.
        const double along = ((p.x - s.x) * (t.x - s.x) + (p.y - s.y) * (t.y - s.y)) / length;
        bool changed = SetNumber(e.fields["position"], along);
        changed |= SetNumber(e.fields["sill"], z - Number(F(*owner, "bottom")));
        return changed;
    }
    case ElementType_Object:
    case ElementType_Lamp: {
        const Vec3 now = Placement(e);
        if (now.x == p.x && now.y == p.y && now.z == z)
            return false;
        // The result can be ignored: the comparison with Placement has already shown that the
        // object moves, and a record without a box still gets its new position.
        MoveBox(e, p.x, p.y, z);
        // Each place that Placement reads is brought up to date. It prefers the record's own
        // array, so an old one left beside a new placement would hide the move. If there is
        // neither, the array is created.
        if (F(e, "position").isArray() || !e.fields["placement"]["position"].isObject()) {
            Json::Value position(Json::arrayValue);
            position.append(p.x);
            position.append(p.y);
            position.append(z);
            e.fields["position"] = position;
        }
        if (e.fields["placement"]["position"].isObject()) {
            Json::Value& pos = e.fields["placement"]["position"];
            pos["x"] = p.x;
            pos["y"] = p.y;
            pos["z"] = z;
        }
        return true;
    }
    case ElementType_Slab: return SetNumber(e.fields["top"], z);
    case ElementType_Dimension:
    case ElementType_RadialDimension:
    case ElementType_LevelDimension:
    case ElementType_AngularDimension: {
        const Vec3 now = DimensionPoint(e);
        bool changed = false;
        if (now.x != p.x || now.y != p.y) {
            // ShiftAnnotation moves members that exist, so a missing reference point is first
            // written where it was read, at (0, 0), and then shifted to p with the rest.
            if (e.header.type != ElementType_Dimension && !e.fields.isMember(DimensionPointKey(e.header.type)))
                SetPoint(e.fields[DimensionPointKey(e.header.type)], now.x, now.y);
            changed = ShiftAnnotation(e, p.x - now.x, p.y - now.y);
        }
        if (e.header.type == ElementType_LevelDimension)
            changed |= SetNumber(e.fields["level"], z);
        return changed;
    }
    case ElementType_Text: {
        bool changed = SetNumber(e.fields["x"], p.x);
        changed |= SetNumber(e.fields["y"], p.y);
        return changed;
    }
    case ElementType_Line: return SetPoint(e.fields["begC"], p.x, p.y);
    case ElementType_Label: {
        // The label keeps its shape: its start goes to the point.
        const Vec3 now = LineStart(e);
        if (now.x == p.x && now.y == p.y && e.fields.isMember("begin"))
            return false;
        // The shift needs a start to carry to p, so a label without one gets it here first.
        if (!e.fields.isMember("begin"))
            SetPoint(e.fields["begin"], now.x, now.y);
        ShiftAnnotation(e, p.x - now.x, p.y - now.y);
        return true; // the start at least was written
    }
    // Once position is written, ZonePoint takes it instead of the centre of the outline.
    case ElementType_Zone: return SetPoint(e.fields["position"], p.x, p.y);
    case ElementType_Arc:
    case ElementType_Circle: return SetPoint(e.fields["origC"], p.x, p.y);
    case ElementType_Drawing:
    case ElementType_Detail:
    case ElementType_ChangeMarker: return SetPoint(e.fields["position"], p.x, p.y);
    case ElementType_Picture: {
        const Rect r = Destination(e);
        // The centre's step is applied to all four sides, so the picture keeps its size.
        const double dx = p.x - (r.left + r.right) / 2, dy = p.y - (r.bottom + r.top) / 2;
        if (dx == 0 && dy == 0)
            return false;
        Json::Value& d = e.fields["destination"];
        d["left"] = r.left + dx;
        d["right"] = r.right + dx;
        d["bottom"] = r.bottom + dy;
        d["top"] = r.top + dy;
        return true;
    }
    case ElementType_Hotspot: {
        bool changed = SetPoint(e.fields["position"], p.x, p.y);
        changed |= SetNumber(e.fields["height"], z);
        return changed;
    }
    default: return false; // among them meshes, morphs and openings
    }
}

// what is a set of flags: size and placement can be asked for alone or together, and a part not
// asked for keeps what info held. The record is completed on a copy, so opening stays as it was.
void FillOpeningInfo(const Element& opening, int what, TOpeningInfo& info)
{
    // The host's complete record: the anchor point and kind, the sizes.
    Element record = opening;
    CompleteElementRecord(record);
    const Json::Value& f = record.fields;
    const double width = Number(f["width"]);
    // Without has_height the opening is as high as it is wide.
    const double height = f["has_height"].asBool() ? Number(f["height"]) : width;
    if (what & kOpeningSize) {
        info.header.id = opening.header.guid.ToText().c_str();
        info.attributes.width = width;
        info.attributes.height = height;
    }
    if (!(what & kOpeningPlacement))
        return;
    TOpeningPlacement& p = info.placement;
    Guid parent;
    Element wall;
    // If the parent isn't a wall that can be read, location and lower aren't set here and go on to
    // ShiftByAnchorKind as info held them.
    if (f["parent"].isString() && Guid::FromText(f["parent"].asString(), parent) && !parent.IsNull() &&
        GetElementRecord(parent, wall) == NoError && wall.header.type == ElementType_Wall) {
        const Vec3 anchor = Point2(f["anchor"]), s = WallStart(wall), t = WallEnd(wall);
        p.location = Distance(s, anchor);
        // The anchor's z counts from the project's zero, the wall's bottom from its story: an
        // anchor at 4.0 in a wall with bottom 0.2 on a story at 3.0 gives 0.8.
        p.lower = anchor.z - Number(F(wall, "bottom")) - GetStoryLevel(wall.header.story);
        const double length = Distance(s, t);
        if (IsPolygonalWall(&wall) && length > 0) {
            p.direction_x = (t.x - s.x) / length;
            p.direction_y = (t.y - s.y) / length;
        }
    }
    // Takes the size as well, which is why width and height are worked out even when just the
    // placement is asked for. It works on location and lower, so both have to be filled in before.
    ShiftByAnchorKind(static_cast<int>(Number(f["anchor_position"])), width, height, p.location, p.lower);
}

void ResizeObjectInPlace(const Element& object)
{
    const Vec3 p = Placement(object);
    EditRecord edit;
    edit.kind = Edit_Resize;
    edit.origin = {p.x, p.y, 0.0};
    // One unit away from the origin, so that the distances whose ratio sets the scale are 1 and
    // not 0.
    edit.begin = {p.x + 1.0, p.y, 0.0};
    edit.end = edit.begin; // ratio 1: the size stays, the host applies it again
    // A failure is reported to the user and goes no further; the caller gets no result.
    if (int32_t rc = EditElements({object.header.guid}, edit))
        ReportApiError("ACAPI_Element_Edit (resize)", rc);
}

} // namespace ostrel
