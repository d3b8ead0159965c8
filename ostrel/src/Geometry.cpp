// Where a follower goes: points, headings and sizes read from and written to
// the host's element records.
#include "Geometry.h"

#include "ErrorReport.h"

#include "host/api/CompanionEdits.h"

#include <cmath>

using kvhost::Element;
using namespace kvhost;

namespace ostrel {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Number(const Json::Value& v, double def = 0.0) { return v.isNumeric() ? v.asDouble() : def; }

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

bool SetNumber(Json::Value& slot, double value)
{
    if (slot.isNumeric() && slot.asDouble() == value)
        return false;
    slot = value;
    return true;
}

const Json::Value& F(const Element& e, const char* key) { return e.fields[key]; }

// Elements placed by a bounding box [x0, y0, z0, x1, y1, z1].
bool HasBox(const Element& e) { return F(e, "box").isArray() && F(e, "box").size() == 6; }
double Box(const Element& e, int i) { return HasBox(e) ? Number(F(e, "box")[i]) : 0.0; }

Vec3 BoxCentre(const Element& e) { return {(Box(e, 0) + Box(e, 3)) / 2, (Box(e, 1) + Box(e, 4)) / 2, Box(e, 2)}; }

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

double Distance(const Vec3& a, const Vec3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

} // namespace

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
    const double c = std::cos(angle), s = std::sin(angle);
    switch (axis) {
    case 0:
        return Matrix3{{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    case 1:
        return Matrix3{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    default:
        return Matrix3{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
    }
}

namespace {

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
    return Times(Times(MakeAxisRotation(2, heading), MakeAxisRotation(1, tilt)), MakeAxisRotation(0, inclination));
}

Vec3 RowTimes(const Vec3& v, const Matrix3& m)
{
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

MeshFrame GetMeshFrame(const std::vector<Vec3>& outline, double headingOffset)
{
    MeshFrame frame;
    if (outline.empty())
        return frame;
    if (outline.size() >= 3) {
        const double dx = outline[2].x - outline[1].x, dy = outline[2].y - outline[1].y;
        if (dx != 0.0 || dy != 0.0)
            frame.heading = std::atan2(dy, dx) + headingOffset;
    }
    const double c = std::cos(-frame.heading), s = std::sin(-frame.heading);
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    for (size_t i = 0; i < outline.size(); ++i) {
        const double x = outline[i].x * c - outline[i].y * s;
        const double y = outline[i].x * s + outline[i].y * c;
        const double z = outline[i].z;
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

std::vector<Vec3> MeshOutline(const Element& mesh)
{
    std::vector<Vec3> out;
    const Json::Value& polygon = F(mesh, "polygon");
    if (polygon.isArray())
        for (const Json::Value& p : polygon)
            out.push_back(Point2(p));
    return out;
}

Vec3 GetReferencePosition(const Element& x, const Element* owner, double origin, bool fraction, int32_t reference,
                          double factor)
{
    Vec3 p;
    bool addLevel = true;
    switch (x.header.type) {
    case ElementType_Wall: {
        double side = 0.0;
        if (reference != -9999) {
            side = (100.0 - reference) / 100.0 * Number(F(x, "thickness")) - Number(F(x, "offset"));
            if (WallFlipped(x))
                side = -side;
        }
        p = PointOnLine(WallStart(x), WallEnd(x), origin, fraction, side);
        p.z = Number(F(x, "bottom"));
        break;
    }
    case ElementType_Column:
        p = BoxCentre(x);
        break;
    case ElementType_Beam: {
        const Vec3 s{Box(x, 0), (Box(x, 1) + Box(x, 4)) / 2, 0}, e{Box(x, 3), (Box(x, 1) + Box(x, 4)) / 2, 0};
        p = PointOnLine(s, e, origin, fraction, 0);
        p.z = Box(x, 2);
        break;
    }
    case ElementType_Window:
    case ElementType_Door:
        addLevel = false;
        if (owner && owner->header.type == ElementType_Wall) {
            p = GetReferencePosition(*owner, nullptr, Number(F(x, "position")), false, reference, 0.0);
            p.z += Number(F(x, "sill"));
        }
        break;
    case ElementType_Opening:
        addLevel = false;
        if (owner && owner->header.type == ElementType_Wall) {
            p = GetReferencePosition(*owner, nullptr, Number(x.fields["placement"]["location"]), false, reference,
                                     0.0);
            p.z += Number(x.fields["placement"]["lower"]);
        }
        break;
    case ElementType_Object:
    case ElementType_Lamp:
        p = Placement(x);
        break;
    case ElementType_Slab:
        p = {0, 0, Number(F(x, "top"))};
        break;
    case ElementType_Mesh:
        p = {0, 0, Number(F(x, "level"))};
        break;
    case ElementType_Shell:
    case ElementType_Skylight:
    case ElementType_CurtainWall:
        p = BoxCentre(x);
        break;
    default:
        break;
    }
    if (addLevel)
        p.z += GetStoryLevel(x.header.story);
    if (factor != 0.0)
        p.z += GetElementHeight(x) * factor;
    return p;
}

double GetElementHeading(const Element& x, const Element* owner)
{
    switch (x.header.type) {
    case ElementType_Wall: {
        double a = LineAngle(WallStart(x), WallEnd(x));
        if (WallFlipped(x)) {
            a -= kPi;
            if (a < 0)
                a += 2 * kPi;
        }
        return a;
    }
    case ElementType_Column:
        return Number(F(x, "axis_angle"));
    case ElementType_Beam:
        return Number(F(x, "angle"));
    case ElementType_Window:
    case ElementType_Door:
    case ElementType_Opening:
        return owner ? GetElementHeading(*owner, nullptr) : 0.0;
    case ElementType_Object:
    case ElementType_Lamp:
        return ObjectAngle(x);
    case ElementType_CurtainWall:
    case ElementType_Skylight:
        return Number(F(x, "angle"));
    default:
        return 0.0;
    }
}

double GetElementInclination(const Element& x)
{
    switch (x.header.type) {
    case ElementType_Wall:
        return kPi / 2 - Number(F(x, "slant_alpha"), kPi / 2);
    case ElementType_Column:
    case ElementType_Beam:
    case ElementType_Skylight:
        return Number(F(x, "slant_angle"));
    default:
        return 0.0;
    }
}

double GetElementLength(const Element& x)
{
    switch (x.header.type) {
    case ElementType_Wall:
        return Distance(WallStart(x), WallEnd(x));
    case ElementType_Beam:
        return std::fabs(Box(x, 3) - Box(x, 0));
    case ElementType_Column:
        return Box(x, 5) - Box(x, 2);
    case ElementType_Window:
    case ElementType_Door: {
        const double par = Number(x.fields["attributes"]["par"]["ac_wallhole_width"]);
        return par != 0.0 ? par : Number(F(x, "width"));
    }
    case ElementType_Object:
        return Box(x, 3) - Box(x, 0);
    case ElementType_Opening:
        return Number(x.fields["attributes"]["width"]);
    default:
        return 0.0;
    }
}

double GetElementHeight(const Element& x)
{
    switch (x.header.type) {
    case ElementType_Wall:
        return Number(F(x, "height"));
    case ElementType_Column:
        return Box(x, 5) - Box(x, 2);
    case ElementType_Window:
    case ElementType_Door: {
        const double par = Number(x.fields["attributes"]["par"]["ac_wallhole_height"]);
        return par != 0.0 ? par : Number(F(x, "height"));
    }
    case ElementType_Object:
        return Box(x, 4) - Box(x, 1);
    case ElementType_Opening:
        return Number(x.fields["attributes"]["height"]);
    default:
        return 0.0;
    }
}

bool SetElementHeading(Element& e, double heading)
{
    switch (e.header.type) {
    case ElementType_Column:
        return SetNumber(e.fields["axis_angle"], heading);
    case ElementType_Object:
    case ElementType_Lamp: {
        if (ObjectAngle(e) == heading)
            return false;
        if (F(e, "angle").isNumeric() || !e.fields["placement"].isObject())
            e.fields["angle"] = heading;
        if (e.fields["placement"].isObject())
            e.fields["placement"]["angle"] = heading;
        return true;
    }
    case ElementType_CurtainWall:
    case ElementType_Skylight:
        return SetNumber(e.fields["angle"], heading);
    case ElementType_Wall: {
        // The angle of a wall is its reference line's: turn it about its start.
        const Vec3 s = WallStart(e), t = WallEnd(e);
        const double length = Distance(s, t);
        const double now = LineAngle(s, t);
        if (now == heading || length == 0.0)
            return false;
        e.fields["end"] = Json::Value(Json::arrayValue);
        e.fields["end"].append(s.x + length * std::cos(heading));
        e.fields["end"].append(s.y + length * std::sin(heading));
        return true;
    }
    default:
        return false;
    }
}

bool SetElementInclination(Element& e, double inclination)
{
    switch (e.header.type) {
    case ElementType_Wall:
        return SetNumber(e.fields["slant_alpha"], kPi / 2 - inclination);
    case ElementType_Column:
    case ElementType_Beam:
    case ElementType_Skylight:
        return SetNumber(e.fields["slant_angle"], inclination);
    default:
        return false;
    }
}

bool SetElementLength(Element& e, double length)
{
    switch (e.header.type) {
    case ElementType_Window:
    case ElementType_Door:
        return SetNumber(e.fields["width"], length);
    case ElementType_Object:
        if (!HasBox(e) || Box(e, 3) - Box(e, 0) == length)
            return false;
        e.fields["box"][3] = Box(e, 0) + length;
        return true;
    default:
        return false;
    }
}

bool SetElementHeight(Element& e, double height)
{
    switch (e.header.type) {
    case ElementType_Wall:
    case ElementType_Window:
    case ElementType_Door:
        return SetNumber(e.fields["height"], height);
    case ElementType_Column:
    case ElementType_Beam:
        if (!HasBox(e) || Box(e, 5) - Box(e, 2) == height)
            return false;
        e.fields["box"][5] = Box(e, 2) + height;
        return true;
    case ElementType_Object:
        if (!HasBox(e) || Box(e, 4) - Box(e, 1) == height)
            return false;
        e.fields["box"][4] = Box(e, 1) + height;
        return true;
    default:
        return false;
    }
}

bool SetElementPosition(Element& e, const Element* owner, const Vec3& p)
{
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
        return MoveBox(e, p.x, p.y, z);
    case ElementType_Beam:
        return MoveBox(e, p.x + (Box(e, 3) - Box(e, 0)) / 2, p.y, z);
    case ElementType_Window:
    case ElementType_Door: {
        if (!owner || owner->header.type != ElementType_Wall)
            return false;
        const Vec3 s = WallStart(*owner), t = WallEnd(*owner);
        const double length = Distance(s, t);
        if (length == 0.0)
            return false;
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
        MoveBox(e, p.x, p.y, z);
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
    case ElementType_Slab:
        return SetNumber(e.fields["top"], z);
    case ElementType_Mesh:
        return SetNumber(e.fields["level"], z);
    default:
        return false;
    }
}

void ResizeObjectInPlace(const Element& object)
{
    const Vec3 p = Placement(object);
    EditRecord edit;
    edit.kind = Edit_Resize;
    edit.origin = {p.x, p.y, 0.0};
    edit.begin = {p.x + 1.0, p.y, 0.0};
    edit.end = edit.begin; // ratio 1: the size stays, the host applies it again
    if (int32_t rc = EditElements({object.header.guid}, edit))
        ReportApiError("ACAPI_Element_Edit (resize)", rc);
}

} // namespace ostrel
