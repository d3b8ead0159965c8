// Element data worked out from the element's fields: the per-type record with
// its defaults, quantities, 3D bodies, IFC data, solid links, relations, memos;
// and the view state (databases, drawing scale, zoom, tool, point picking).
#include "host/api/ElementsApi.h"
#include "host/api/HostApi.h"
#include "host/api/HostState.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace kvhost {
namespace {

using detail::S;

struct View
{
    control::ViewState state;
    std::vector<DatabaseInfo> worksheets;
    std::vector<Body> bodies; // the model of the last Get3DInfo
};

View& V()
{
    static View view;
    return view;
}

double Num(const Json::Value& v, const char* key, double fallback = 0)
{
    const Json::Value& x = v[key];
    return x.isNumeric() ? x.asDouble() : x.isBool() ? (x.asBool() ? 1 : 0) : fallback;
}

int32_t Int(const Json::Value& v, const char* key, int32_t fallback = 0)
{
    const Json::Value& x = v[key];
    if (x.isNumeric())
        return static_cast<int32_t>(x.asDouble());
    if (x.isString()) {
        try {
            return std::stoi(x.asString());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

bool Bool(const Json::Value& v, const char* key, bool fallback = false)
{
    const Json::Value& x = v[key];
    return x.isBool() ? x.asBool() : x.isNumeric() ? x.asDouble() != 0 : fallback;
}

Guid GuidOf(const Json::Value& v)
{
    Guid g;
    if (v.isString())
        Guid::FromText(v.asString(), g);
    return g;
}

const detail::ElementRecord* Find(const Guid& guid)
{
    auto it = S().project.elements.find(guid);
    return it == S().project.elements.end() ? nullptr : &it->second;
}

double StoryLevel(int32_t story)
{
    for (const Story& s : S().project.stories)
        if (s.index == story)
            return s.level;
    return 0;
}

// The structure kind named by framework-style keys.
int32_t StructureFrom(const Json::Value& f)
{
    const std::string s = f["structure_type"].asString();
    if (s == "composite")
        return 1;
    if (s == "profile")
        return 2;
    if (s == "basic")
        return 0;
    if (f["composite"].isNumeric())
        return 1;
    if (f["profile"].isNumeric())
        return 2;
    return 0;
}

void Default(Json::Value& f, const char* key, const Json::Value& value)
{
    if (!f.isMember(key))
        f[key] = value;
}

Json::Value Pair(double a, double b)
{
    Json::Value v(Json::arrayValue);
    v.append(a);
    v.append(b);
    return v;
}

// Box [x0, y0, z0, x1, y1, z1] of the fields; false without one.
bool BoxOf(const Json::Value& f, double box[6])
{
    const Json::Value& b = f["box"];
    if (!b.isArray() || b.size() != 6)
        return false;
    for (Json::ArrayIndex i = 0; i < 6; ++i)
        box[i] = b[i].asDouble();
    return true;
}

// Fills the per-type record: every key the add-ons read, from the element's own
// keys, the framework-style sections of the sample, or defaults.
void Normalize(const Element& element, Json::Value& f)
{
    const int32_t type = element.header.type;
    const Json::Value at = f["attributes"];
    const Json::Value pl = f["placement"];
    for (const char* k : {"hotlink", "renovation_filter"})
        Default(f, k, "");
    Default(f, "team_owner", 0);
    Default(f, "team_lock", 0);
    auto fromAt = [&](const char* key, const char* atKey, const Json::Value& fallback) {
        if (!f.isMember(key))
            f[key] = at.isMember(atKey) ? Json::Value(Int(at, atKey, fallback.asInt())) : fallback;
    };
    switch (type) {
    case ElementType_Wall:
        Default(f, "begin", Pair(0, 0));
        Default(f, "end", Pair(1, 0));
        Default(f, "thickness", 0.3);
        Default(f, "thickness_end", f["thickness"]);
        Default(f, "height", 3.0);
        Default(f, "bottom", 0.0);
        Default(f, "top_offset", 0.0);
        Default(f, "offset", 0.0);
        Default(f, "offset_from_outside", 0.0);
        Default(f, "mirrored", false);
        Default(f, "profile_type", 1);
        Default(f, "slant_alpha", 1.5707963267948966);
        Default(f, "slant_beta", 1.5707963267948966);
        Default(f, "structure", StructureFrom(f));
        Default(f, "building_material", 1);
        Default(f, "composite", 0);
        Default(f, "profile", 0);
        for (const char* k : {"contour_pen", "contour_line", "contour_pen_3d", "below_view_line"})
            Default(f, k, 1);
        Default(f, "wall_type", 0);
        break;
    case ElementType_Slab:
        Default(f, "polygon", Json::Value(Json::arrayValue));
        Default(f, "thickness", 0.2);
        Default(f, "top", 0.0);
        Default(f, "structure", StructureFrom(f));
        Default(f, "building_material", 1);
        Default(f, "composite", 0);
        for (const char* k : {"contour_pen", "contour_line", "contour_section_pen", "floor_fill_pen",
                              "floor_fill_bg_pen", "floor_fill"})
            Default(f, k, 1);
        break;
    case ElementType_Roof:
    case ElementType_Shell:
        Default(f, "polygon", Json::Value(Json::arrayValue));
        Default(f, "thickness", type == ElementType_Roof ? 0.3 : 0.2);
        Default(f, "pitch", 0.0);
        Default(f, "elevation", 0.0);
        Default(f, "roof_type", 0);
        if (!f.isMember("shell_type")) {
            const std::string s = at["shell_type"].asString();
            f["shell_type"] = s == "revolved" ? 1 : s == "ruled" ? 2 : 0;
        }
        Default(f, "structure", StructureFrom(at.isMember("structure_type") ? at : f));
        fromAt("building_material", "building_material", 1);
        Default(f, "composite", 0);
        fromAt("pen", "pen", 1);
        fromAt("line", "line", 1);
        fromAt("contour_pen", "contour_pen", 1);
        fromAt("contour_line", "contour_line", 1);
        break;
    case ElementType_Column:
        fromAt("core_pen", "core_pen", 1);
        fromAt("veneer_line_pen", "veneer_line_pen", 1);
        Default(f, "structure", 0);
        Default(f, "building_material", 1);
        Default(f, "profile", 0);
        break;
    case ElementType_Beam:
        fromAt("pen", "pen", 1);
        fromAt("line", "line", 1);
        fromAt("ref_pen", "ref_pen", 1);
        fromAt("ref_line", "ref_line", 1);
        Default(f, "structure", 0);
        Default(f, "building_material", 1);
        Default(f, "profile", 0);
        break;
    case ElementType_Door:
    case ElementType_Window:
    case ElementType_Skylight: {
        if (!f.isMember("wall"))
            f["wall"] = at["parent"].isString() ? at["parent"] : Json::Value("");
        Default(f, "position", Num(pl, "location", 0));
        Default(f, "width", Num(at, "width", 1.0));
        Default(f, "height", Num(at, "height", 1.0));
        Default(f, "sill", Num(pl, "lower", 0));
        Default(f, "has_reveal", Bool(at, "has_reveal"));
        fromAt("pen", "pen", 1);
        if (!f.isMember("material"))
            f["material"] = f.isMember("surface") ? f["surface"] : Json::Value(Int(at, "material", 0));
        const std::string fix = pl["fix_point"].asString();
        Default(f, "anchor", fix == "begin" ? -1 : fix == "end" ? 1 : 0);
        Default(f, "direction", Pair(Num(pl["direction"], "x", 0), Num(pl["direction"], "y", 1)));
        Default(f, "vertical_direction", pl["direction_z"].asString() == "vertical");
        Default(f, "azimuth_angle", Num(at, "azimuth_angle", 0));
        Default(f, "elevation_angle", Num(at, "elevation_angle", 0));
        break;
    }
    case ElementType_Object:
    case ElementType_Lamp: {
        double box[6];
        const bool hasBox = BoxOf(f, box);
        const Json::Value& pos = pl["position"];
        if (!f.isMember("position")) {
            Json::Value p(Json::arrayValue);
            p.append(pos.isObject() ? Num(pos, "x") : hasBox ? (box[0] + box[3]) / 2 : 0);
            p.append(pos.isObject() ? Num(pos, "y") : hasBox ? (box[1] + box[4]) / 2 : 0);
            p.append(pos.isObject() ? Num(pos, "z") : hasBox ? box[2] : 0);
            f["position"] = p;
        }
        Default(f, "offset", Pair(0, 0));
        Default(f, "angle", Num(pl, "angle", 0));
        Default(f, "fixed_angle", 0);
        Default(f, "reflected", false);
        Default(f, "x_ratio", Num(pl, "x_ratio", 1));
        Default(f, "y_ratio", Num(pl, "y_ratio", 1));
        fromAt("line", "line", 1);
        fromAt("material", "material", 0);
        fromAt("pen", "pen", 1);
        if (!f.isMember("light_colour")) {
            const Json::Value& c = at["light_colour"];
            Json::Value v(Json::arrayValue);
            v.append(Num(c, "red", 1));
            v.append(Num(c, "green", 1));
            v.append(Num(c, "blue", 1));
            f["light_colour"] = v;
        }
        break;
    }
    case ElementType_Zone: {
        Default(f, "polygon", Json::Value(Json::arrayValue));
        double cx = 0, cy = 0;
        const Json::Value& poly = f["polygon"];
        for (const Json::Value& p : poly) {
            cx += p[0].asDouble() / poly.size();
            cy += p[1].asDouble() / poly.size();
        }
        Default(f, "position", Pair(cx, cy));
        Default(f, "ref_position", f["position"]);
        Default(f, "pen", 1);
        Default(f, "is_manual", false);
        Default(f, "number", "");
        Default(f, "category", 1);
        Default(f, "base_level", 0.0);
        Default(f, "height", 2.75);
        Default(f, "top_offset", 0.0);
        Default(f, "floor_thickness", 0.0);
        Default(f, "reduce_percent", 0.0);
        Default(f, "material", 1);
        for (const char* k : {"floor_pen", "floor_bg_pen", "floor_fill", "floor_contour_pen", "floor_contour_line"})
            Default(f, k, 1);
        Default(f, "stamp", "");
        break;
    }
    // --- followers ---
    // Placed by a point: hotspots with their height, level dimensions with their level.
    case ElementType_Hotspot:
    case ElementType_Camera:
    case ElementType_Drawing:
    case ElementType_Detail:
    case ElementType_ChangeMarker:
    case ElementType_LevelDimension:
        Default(f, "position", Pair(0, 0));
        if (type == ElementType_Hotspot)
            Default(f, "height", 0.0);
        if (type == ElementType_LevelDimension)
            Default(f, "level", 0.0);
        if (type == ElementType_Camera)
            Default(f, "angle", 0.0);
        if (type == ElementType_Drawing) {
            Default(f, "width", 0.0);
            Default(f, "height", 0.0);
        }
        break;
    // Placed by their box, turned by an angle.
    case ElementType_CurtainWall:
    case ElementType_CurtainWallSegment:
    case ElementType_CurtainWallFrame:
        Default(f, "angle", 0.0);
        break;
    default:
        if (type != 0 && type == OpeningTypeCode(control::GetSettings().hostVersion)) {
            double box[6] = {0, 0, 0, 0, 0, 0};
            BoxOf(f, box);
            if (!f.isMember("parent"))
                f["parent"] = at["parent"].isString() ? at["parent"] : Json::Value("");
            if (!f.isMember("anchor")) {
                Json::Value a(Json::arrayValue);
                a.append((box[0] + box[3]) / 2);
                a.append((box[1] + box[4]) / 2);
                a.append((box[2] + box[5]) / 2);
                f["anchor"] = a;
            }
            Default(f, "width", Num(at, "width", box[3] - box[0]));
            Default(f, "height", Num(at, "height", box[5] - box[2]));
            Default(f, "has_height", true);
            const std::string shape = pl["shape_type"].asString();
            Default(f, "shape", shape == "circular" ? 1 : shape == "polygon" ? 2 : 0);
            Default(f, "direction_type", Bool(pl, "vertical") ? 0 : 1);
            Default(f, "anchor_position", 4);
        }
        break;
    }
}

// --- geometry ---

struct P2
{
    double x, y;
};

std::vector<P2> PolygonOf(const Json::Value& poly)
{
    std::vector<P2> out;
    for (const Json::Value& p : poly)
        if (p.isArray() && p.size() >= 2)
            out.push_back({p[0].asDouble(), p[1].asDouble()});
    return out;
}

double SignedArea(const std::vector<P2>& c)
{
    double a = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const P2 &p = c[i], &q = c[(i + 1) % c.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

double Perimeter(const std::vector<P2>& c)
{
    double l = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const P2 &p = c[i], &q = c[(i + 1) % c.size()];
        l += std::hypot(q.x - p.x, q.y - p.y);
    }
    return l;
}

// A closed prism over a plan contour between two heights.
Body Prism(std::vector<P2> c, double z0, double z1, int32_t color, int32_t material)
{
    Body b;
    b.color = color;
    b.material = material;
    if (c.size() < 3 || z1 <= z0)
        return b;
    if (SignedArea(c) < 0)
        std::reverse(c.begin(), c.end());
    const int n = static_cast<int>(c.size());
    for (const P2& p : c)
        b.vertices.push_back({p.x, p.y, z0});
    for (const P2& p : c)
        b.vertices.push_back({p.x, p.y, z1});
    // Edges: bottom ring 1..n, top ring n+1..2n, uprights 2n+1..3n.
    for (int i = 0; i < n; ++i)
        b.edges.push_back({i + 1, (i + 1) % n + 1, -1, -1, color});
    for (int i = 0; i < n; ++i)
        b.edges.push_back({n + i + 1, n + (i + 1) % n + 1, -1, -1, color});
    for (int i = 0; i < n; ++i)
        b.edges.push_back({i + 1, n + i + 1, -1, -1, color});
    auto polygon = [&](std::vector<int32_t> edges, Vector3 normal) {
        b.normals.push_back(normal);
        BodyPolygon p;
        p.edges = std::move(edges);
        p.normal = static_cast<int32_t>(b.normals.size());
        p.material = material;
        b.polygons.push_back(p);
        const int32_t index = static_cast<int32_t>(b.polygons.size()) - 1;
        for (int32_t e : b.polygons.back().edges) {
            BodyEdge& edge = b.edges[static_cast<size_t>(std::abs(e) - 1)];
            (edge.pgon1 < 0 ? edge.pgon1 : edge.pgon2) = index;
        }
    };
    std::vector<int32_t> bottom, top;
    for (int i = n - 1; i >= 0; --i)
        bottom.push_back(-(i + 1));
    for (int i = 0; i < n; ++i)
        top.push_back(n + i + 1);
    polygon(bottom, {0, 0, -1});
    polygon(top, {0, 0, 1});
    for (int i = 0; i < n; ++i) {
        const P2 &p = c[static_cast<size_t>(i)], &q = c[static_cast<size_t>((i + 1) % n)];
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        const Vector3 normal{len > 0 ? (q.y - p.y) / len : 0, len > 0 ? -(q.x - p.x) / len : 0, 0};
        // bottom edge forward, upright at the far end up, top edge back, upright at the start down
        polygon({i + 1, 2 * n + (i + 1) % n + 1, -(n + i + 1), -(2 * n + i + 1)}, normal);
    }
    return b;
}

std::vector<P2> BoxContour(const double box[6])
{
    return {{box[0], box[1]}, {box[3], box[1]}, {box[3], box[4]}, {box[0], box[4]}};
}

// A wall's plan: the band beside its reference line.
struct WallPlan
{
    P2 beg, end;
    double length = 0;
    P2 dir{1, 0}, left{0, 1}; // unit vectors
    double side0 = 0, side1 = 0; // offsets of the two faces towards `left`
};

WallPlan PlanOfWall(const Json::Value& f)
{
    WallPlan w;
    w.beg = {f["begin"][0].asDouble(), f["begin"][1].asDouble()};
    w.end = {f["end"][0].asDouble(), f["end"][1].asDouble()};
    w.length = std::hypot(w.end.x - w.beg.x, w.end.y - w.beg.y);
    if (w.length > 0) {
        w.dir = {(w.end.x - w.beg.x) / w.length, (w.end.y - w.beg.y) / w.length};
        w.left = {-w.dir.y, w.dir.x};
    }
    const double t = Num(f, "thickness"), o = Num(f, "offset");
    const double sign = Bool(f, "mirrored") ? -1 : 1;
    w.side0 = sign * o;
    w.side1 = sign * (o + t);
    return w;
}

std::vector<P2> WallContour(const WallPlan& w, double a = 0, double b = -1)
{
    if (b < 0)
        b = w.length;
    auto at = [&](double along, double side) {
        return P2{w.beg.x + w.dir.x * along + w.left.x * side, w.beg.y + w.dir.y * along + w.left.y * side};
    };
    return {at(a, w.side0), at(b, w.side0), at(b, w.side1), at(a, w.side1)};
}

const Element& CompleteOf(const detail::ElementRecord& r);

// The complete per-type record, made once per change of the element.
const Json::Value& RecordOf(const detail::ElementRecord& r)
{
    return CompleteOf(r).fields;
}

bool IsOpeningType(int32_t type)
{
    return type != 0 && type == OpeningTypeCode(control::GetSettings().hostVersion);
}

std::vector<const detail::ElementRecord*> InWall(const Guid& wall)
{
    std::vector<const detail::ElementRecord*> out;
    const std::string text = wall.ToText();
    if (text.empty())
        return out;
    for (const auto& [g, r] : S().project.elements) {
        const int32_t t = r.element.header.type;
        if ((t == ElementType_Door || t == ElementType_Window) && RecordOf(r)["wall"].asString() == text)
            out.push_back(&r);
    }
    return out;
}

std::vector<Body> BodiesOf(const detail::ElementRecord& r)
{
    const Json::Value& f = RecordOf(r);
    const int32_t type = r.element.header.type;
    const double level = StoryLevel(r.element.header.story);
    const int32_t pen = Int(f, "contour_pen", 1);
    const int32_t material = Int(f, "surface", Int(f, "material", 1));
    std::vector<Body> out;
    double box[6];
    switch (type) {
    case ElementType_Wall: {
        const WallPlan w = PlanOfWall(f);
        const double z0 = level + Num(f, "bottom");
        out.push_back(Prism(WallContour(w), z0, z0 + Num(f, "height"), pen, material));
        break;
    }
    case ElementType_Slab: {
        const double top = level + Num(f, "top");
        out.push_back(Prism(PolygonOf(f["polygon"]), top - Num(f, "thickness"), top, pen, material));
        break;
    }
    case ElementType_Roof:
    case ElementType_Zone: {
        const double z0 = level + Num(f, type == ElementType_Zone ? "base_level" : "elevation");
        const double h = Num(f, type == ElementType_Zone ? "height" : "thickness");
        out.push_back(Prism(PolygonOf(f["polygon"]), z0, z0 + h, pen, material));
        break;
    }
    case ElementType_Door:
    case ElementType_Window: {
        const detail::ElementRecord* wall = Find(GuidOf(f["wall"]));
        if (!wall)
            break;
        const Json::Value& wf = RecordOf(*wall);
        const WallPlan w = PlanOfWall(wf);
        const double pos = Num(f, "position"), width = Num(f, "width");
        const double z0 = StoryLevel(wall->element.header.story) + Num(wf, "bottom") + Num(f, "sill");
        out.push_back(Prism(WallContour(w, pos - width / 2, pos + width / 2), z0, z0 + Num(f, "height"), pen,
                            material));
        break;
    }
    default:
        if (BoxOf(f, box))
            out.push_back(Prism(BoxContour(box), box[2], box[5], pen, material));
        break;
    }
    for (const Json::Value& d : f["deleted_bodies"]) {
        const Json::ArrayIndex i = d.asUInt();
        if (i < out.size())
            out[i].deleted = true;
    }
    return out;
}

// Skins of an element's structure: building material and thickness.
std::vector<std::pair<int32_t, double>> Skins(const Json::Value& f, double thickness)
{
    std::vector<std::pair<int32_t, double>> out;
    if (Int(f, "structure") == 1) {
        auto kinds = S().project.attributes.find(AttributeKind_Composite);
        if (kinds != S().project.attributes.end()) {
            auto it = kinds->second.find(Int(f, "composite"));
            if (it != kinds->second.end())
                for (const Json::Value& s : it->second.attribute.fields["skins"])
                    out.emplace_back(Int(s, "building_material"), Num(s, "thickness"));
        }
        if (!out.empty())
            return out;
    }
    out.emplace_back(Int(f, "building_material", 1), thickness);
    return out;
}

bool HasQuantities(int32_t type)
{
    switch (type) {
    case ElementType_Wall:
    case ElementType_Slab:
    case ElementType_Roof:
    case ElementType_Shell:
    case ElementType_Column:
    case ElementType_Beam:
    case ElementType_Door:
    case ElementType_Window:
    case ElementType_Skylight:
    case ElementType_Object:
    case ElementType_Lamp:
    case ElementType_Zone: return true;
    default: return false;
    }
}

void QuantitiesOf(const detail::ElementRecord& r, double minOpening, Quantities& q)
{
    const Json::Value& f = RecordOf(r);
    Json::Value& v = q.values;
    const int32_t type = r.element.header.type;
    double box[6] = {0, 0, 0, 0, 0, 0};
    const bool hasBox = BoxOf(f, box);
    const double dx = box[3] - box[0], dy = box[4] - box[1], dz = box[5] - box[2];
    switch (type) {
    case ElementType_Wall: {
        const WallPlan w = PlanOfWall(f);
        const double t = Num(f, "thickness"), h = Num(f, "height"), len = w.length;
        double holesArea = 0;
        for (const detail::ElementRecord* o : InWall(r.element.header.guid)) {
            const Json::Value& of = RecordOf(*o);
            const double a = Num(of, "width") * Num(of, "height");
            if (a >= minOpening)
                holesArea += a;
        }
        v["volume_gross"] = len * t * h;
        v["volume_net"] = (len * h - holesArea) * t;
        v["perimeter"] = 2 * (len + t);
        v["area"] = len * t;
        v["length_ref"] = len;
        v["length_opposite"] = len;
        v["height_min"] = h;
        v["height_max"] = h;
        v["ref_side_surface_gross"] = len * h;
        v["ref_side_surface_net"] = len * h - holesArea;
        v["opposite_side_surface_gross"] = len * h;
        v["opposite_side_surface_net"] = len * h - holesArea;
        v["edge_surface"] = 2 * t * h + 2 * len * t;
        for (const auto& [bm, st] : Skins(f, t))
            q.composites.push_back({bm, len * h * st, len * st, Guid{}});
        break;
    }
    case ElementType_Slab:
    case ElementType_Roof:
    case ElementType_Shell: {
        std::vector<P2> poly = PolygonOf(f["polygon"]);
        if (poly.empty() && hasBox)
            poly = BoxContour(box);
        const double area = std::fabs(SignedArea(poly)), per = Perimeter(poly);
        const double t = type == ElementType_Shell && hasBox ? dz : Num(f, "thickness");
        v["volume_gross"] = area * t;
        v["volume_net"] = area * t;
        v["perimeter"] = per;
        v["area"] = area;
        v["top_surface_gross"] = area;
        v["top_surface_net"] = area;
        v["bottom_surface_gross"] = area;
        v["bottom_surface_net"] = area;
        v["edge_surface_gross"] = per * t;
        v["edge_surface_net"] = per * t;
        for (const auto& [bm, st] : Skins(f, t))
            q.composites.push_back({bm, area * st, area, Guid{}});
        break;
    }
    case ElementType_Column:
    case ElementType_Beam: {
        const double vol = dx * dy * dz;
        v["volume_gross"] = vol;
        v["volume_net"] = vol;
        v["core_volume_gross"] = vol;
        v["core_volume_net"] = vol;
        v["core_surface_gross"] = 2 * (dx + dy) * dz;
        v["core_surface_net"] = 2 * (dx + dy) * dz;
        v["core_top_surface"] = dx * dy;
        v["core_bottom_surface"] = dx * dy;
        v["area"] = dx * dy;
        v["perimeter"] = 2 * (dx + dy);
        const double len = std::max(dx, dy), side = std::min(dx, dy);
        v["length_left"] = len;
        v["length_right"] = len;
        v["top_surface"] = len * side;
        v["bottom_surface"] = len * side;
        v["left_surface"] = len * dz;
        v["right_surface"] = len * dz;
        v["end_surface"] = 2 * side * dz;
        q.composites.push_back({Int(f, "building_material", 1), vol, dx * dy, Guid{}});
        break;
    }
    case ElementType_Door:
    case ElementType_Window:
    case ElementType_Skylight: {
        const double w = Num(f, "width"), h = Num(f, "height");
        double t = 0;
        if (const detail::ElementRecord* wall = Find(GuidOf(f["wall"])))
            t = Num(RecordOf(*wall), "thickness");
        v["surface"] = w * h;
        v["volume"] = w * h * t;
        v["width"] = w;
        v["height"] = h;
        v["sill_height"] = Num(f, "sill");
        v["head_height"] = Num(f, "sill") + h;
        break;
    }
    case ElementType_Object:
    case ElementType_Lamp:
        v["volume"] = dx * dy * dz;
        v["surface"] = 2 * (dx * dy + dx * dz + dy * dz);
        break;
    case ElementType_Zone: {
        const std::vector<P2> poly = PolygonOf(f["polygon"]);
        const double area = std::fabs(SignedArea(poly)), per = Perimeter(poly);
        v["area"] = area;
        v["net_area"] = area;
        v["calc_area"] = area * (1 - Num(f, "reduce_percent") / 100);
        v["perimeter"] = per;
        v["holes_perimeter"] = 0.0;
        v["walls_perimeter"] = per;
        v["net_perimeter"] = per;
        v["corners"] = static_cast<int>(poly.size());
        v["concave_corners"] = 0;
        v["volume"] = area * Num(f, "height");
        break;
    }
    default: break;
    }
}

int32_t Operation(const std::string& text, uint32_t& code)
{
    if (text.size() != 4)
        return APIERR_BADVALUE;
    code = (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
    return NoError;
}

const Json::Value* SolidLink(const Guid& target, const Guid& op)
{
    const detail::ElementRecord* t = Find(target);
    if (!t)
        return nullptr;
    const std::string text = op.ToText();
    for (const Json::Value& l : t->element.fields["solid_operators"])
        if (l["element"].asString() == text)
            return &l;
    return nullptr;
}

IfcPropertyValue ValueFrom(const Json::Value& v)
{
    IfcPropertyValue out;
    const std::string p = v["primitive"].asString();
    out.primitive = p == "integer" ? 0 : p == "real" ? 1 : p == "boolean" ? 2 : p == "logical" ? 3 : 4;
    out.valueType = ToHostString(v["type"].asString());
    const Json::Value& x = v["value"];
    switch (out.primitive) {
    case 0:
    case 3: out.integer = x.isNumeric() ? x.asInt64() : 0; break;
    case 1: out.real = x.isNumeric() ? x.asDouble() : 0; break;
    case 2: out.boolean = x.isBool() && x.asBool(); break;
    default: out.text = ToHostString(x.isString() ? x.asString() : x.toStyledString()); break;
    }
    return out;
}

std::vector<IfcPropertyValue> ValuesFrom(const Json::Value& list)
{
    std::vector<IfcPropertyValue> out;
    for (const Json::Value& v : list)
        out.push_back(ValueFrom(v));
    return out;
}

int32_t HostTypeOfName(const std::string& name)
{
    if (name == "curtain_wall")
        return ElementType_CurtainWall;
    return ElementTypeFromName(name);
}

Guid DerivedGuid(const Guid& base, int index)
{
    Guid g = base;
    g.bytes[15] = static_cast<uint8_t>(g.bytes[15] ^ (index + 1));
    g.bytes[14] = static_cast<uint8_t>(g.bytes[14] ^ 0x5A);
    return g;
}

void ParamsFromSample(const Json::Value& par, std::vector<LibParam>& out)
{
    for (const std::string& name : par.getMemberNames()) {
        const Json::Value& v = par[name];
        LibParam p;
        p.name = name;
        if (v.isArray() && !v.empty()) {
            p.typeMod = 2;
            const bool rows = v[0].isArray();
            p.dim1 = static_cast<int32_t>(v.size());
            p.dim2 = rows ? static_cast<int32_t>(v[0].size()) : 1;
            const Json::Value& first = rows ? v[0][0] : v[0];
            p.typeCode = first.isString() ? 12 : first.isBool() ? 13 : 4;
            auto add = [&](const Json::Value& x) {
                if (p.typeCode == 12)
                    p.texts.push_back(ToHostString(x.asString()));
                else
                    p.values.push_back(x.isBool() ? (x.asBool() ? 1 : 0) : x.asDouble());
            };
            for (const Json::Value& row : v) {
                if (rows)
                    for (const Json::Value& x : row)
                        add(x);
                else
                    add(row);
            }
        } else if (v.isString()) {
            p.typeCode = 12;
            p.text = ToHostString(v.asString());
        } else if (v.isBool()) {
            p.typeCode = 13;
            p.value = v.asBool() ? 1 : 0;
        } else {
            p.typeCode = 4;
            p.value = v.asDouble();
        }
        out.push_back(p);
    }
}

} // namespace

// --- per-type record ---

void CompleteElementRecord(Element& element) { Normalize(element, element.fields); }

namespace {

const Element& CompleteOf(const detail::ElementRecord& r)
{
    int32_t version;
    {
        std::lock_guard<std::mutex> hold(S().lock);
        version = S().settings.hostVersion;
    }
    if (!r.complete || r.completeVersion != version) {
        auto made = std::make_shared<Element>(r.element);
        Normalize(*made, made->fields);
        r.complete = std::move(made);
        r.completeVersion = version;
    }
    return *r.complete;
}

} // namespace

int32_t GetElementRecord(const Guid& guid, Element& element)
{
    KVH_MAIN_ONLY("GetElementRecord");
    const detail::ElementRecord* r = Find(guid);
    if (!r || !detail::InCurrentDatabase(*r))
        return APIERR_BADID;
    element = CompleteOf(*r);
    return NoError;
}

int32_t GetQuantities(const Guid& guid, double minOpeningSize, Quantities& out)
{
    KVH_MAIN_ONLY("GetQuantities");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    if (!HasQuantities(r->element.header.type))
        return APIERR_BADPARS;
    out = Quantities{};
    QuantitiesOf(*r, minOpeningSize, out);
    return NoError;
}

int32_t GetPartQuantities(const Guid& guid, const std::vector<Guid>& parts, double minOpeningSize,
                          std::vector<Quantities>& out)
{
    KVH_MAIN_ONLY("GetPartQuantities");
    ElementMemo memo;
    if (int32_t rc = GetElementMemo(guid, memo))
        return rc;
    const detail::ElementRecord* r = Find(guid);
    Quantities whole;
    QuantitiesOf(*r, minOpeningSize, whole);
    out.clear();
    const double share = parts.empty() ? 0 : 1.0 / static_cast<double>(parts.size());
    for (const Guid& part : parts) {
        auto it = std::find_if(memo.segments.begin(), memo.segments.end(),
                               [&](const Segment& s) { return s.guid == part; });
        if (it == memo.segments.end())
            return APIERR_BADID;
        Quantities q;
        for (const std::string& key : whole.values.getMemberNames())
            q.values[key] = whole.values[key].isDouble() ? whole.values[key].asDouble() * share : whole.values[key];
        q.composites.push_back({it->buildingMaterial, Num(q.values, "volume_gross"), Num(q.values, "area"), part});
        out.push_back(q);
    }
    return NoError;
}

int32_t Get3DInfo(const Guid& guid, int32_t& firstBody, int32_t& lastBody)
{
    KVH_MAIN_ONLY("Get3DInfo");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    V().bodies = BodiesOf(*r);
    if (V().bodies.empty())
        return APIERR_NO3D;
    firstBody = 1;
    lastBody = static_cast<int32_t>(V().bodies.size());
    return NoError;
}

int32_t Get3DBody(int32_t index, Body& body)
{
    KVH_MAIN_ONLY("Get3DBody");
    if (index < 1 || index > static_cast<int32_t>(V().bodies.size()))
        return APIERR_BADINDEX;
    const Body& b = V().bodies[static_cast<size_t>(index - 1)];
    if (b.deleted)
        return APIERR_DELETED;
    body = b;
    return NoError;
}

int32_t GetIfcProperties(const Guid& guid, bool, std::vector<IfcProperty>& out)
{
    KVH_MAIN_ONLY("GetIfcProperties");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    out.clear();
    for (const Json::Value& p : r->element.fields["ifc_properties"]) {
        IfcProperty h;
        h.set = ToHostString(p["set"].asString());
        h.name = ToHostString(p["name"].asString());
        h.description = ToHostString(p["description"].asString());
        const std::string kind = p["kind"].asString();
        h.kind = kind == "list" ? 1 : kind == "bounded" ? 2 : kind == "enumerated" ? 3 : kind == "table" ? 4 : 0;
        h.nominal = ValueFrom(p["nominal"]);
        h.lower = ValueFrom(p["lower"]);
        h.upper = ValueFrom(p["upper"]);
        h.list = ValuesFrom(p["list"]);
        h.possible = ValuesFrom(p["possible"]);
        h.selected = ValuesFrom(p["selected"]);
        h.defining = ValuesFrom(p["defining"]);
        h.defined = ValuesFrom(p["defined"]);
        out.push_back(h);
    }
    return NoError;
}

int32_t GetIfcAttributes(const Guid& guid, bool, std::vector<IfcAttribute>& out)
{
    KVH_MAIN_ONLY("GetIfcAttributes");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    if (!HasQuantities(r->element.header.type) && !IsOpeningType(r->element.header.type))
        return APIERR_BADPARS;
    out.clear();
    const Json::Value& attrs = r->element.fields["ifc_attributes"];
    if (attrs.isArray()) {
        for (const Json::Value& a : attrs)
            out.push_back({ToHostString(a["name"].asString()), ToHostString(a["type"].asString()),
                           ToHostString(a["value"].asString())});
        return NoError;
    }
    out.push_back({u"GlobalId", u"IfcGloballyUniqueId", ToHostString(guid.ToText())});
    out.push_back({u"Name", u"IfcLabel", ToHostString(r->element.fields["name"].asString())});
    return NoError;
}

int32_t GetSolidLinkOperators(const Guid& target, std::vector<Guid>& operators)
{
    KVH_MAIN_ONLY("GetSolidLinkOperators");
    const detail::ElementRecord* t = Find(target);
    if (!t)
        return APIERR_BADID;
    operators.clear();
    for (const Json::Value& l : t->element.fields["solid_operators"])
        operators.push_back(GuidOf(l["element"]));
    return NoError;
}

int32_t GetSolidLinkTargets(const Guid& op, std::vector<Guid>& targets)
{
    KVH_MAIN_ONLY("GetSolidLinkTargets");
    if (!Find(op))
        return APIERR_BADID;
    targets.clear();
    const std::string text = op.ToText();
    for (const auto& [g, r] : S().project.elements)
        for (const Json::Value& l : r.element.fields["solid_operators"])
            if (l["element"].asString() == text)
                targets.push_back(g);
    return NoError;
}

int32_t GetSolidLinkFlags(const Guid& target, const Guid& op, int32_t& flags)
{
    KVH_MAIN_ONLY("GetSolidLinkFlags");
    const Json::Value* l = SolidLink(target, op);
    if (!l)
        return APIERR_LINKNOTEXIST;
    flags = Int(*l, "flags");
    return NoError;
}

int32_t GetSolidLinkOperation(const Guid& target, const Guid& op, uint32_t& operation)
{
    KVH_MAIN_ONLY("GetSolidLinkOperation");
    const Json::Value* l = SolidLink(target, op);
    if (!l)
        return APIERR_LINKNOTEXIST;
    return Operation((*l)["operation"].asString(), operation);
}

int32_t CreateSolidLink(const Guid& target, const Guid& op, uint32_t operation, int32_t flags)
{
    KVH_MAIN_ONLY("CreateSolidLink");
    if (int32_t rc = detail::ChangeAllowed(false))
        return rc;
    if (!Find(target) || !Find(op) || target == op)
        return APIERR_BADID;
    Json::Value& links = S().project.elements.Edit(target)->element.fields["solid_operators"];
    const std::string text = op.ToText();
    for (const Json::Value& l : links)
        if (l["element"].asString() == text)
            return APIERR_LINKEXIST;
    Json::Value l;
    l["element"] = text;
    const char code[5] = {static_cast<char>(operation >> 24), static_cast<char>(operation >> 16),
                          static_cast<char>(operation >> 8), static_cast<char>(operation), 0};
    l["operation"] = code;
    l["flags"] = flags;
    links.append(l);
    return NoError;
}

int32_t GetWallRelations(const Guid& wall, WallRelations& out)
{
    KVH_MAIN_ONLY("GetWallRelations");
    const detail::ElementRecord* r = Find(wall);
    if (!r || r->element.header.type != ElementType_Wall)
        return APIERR_BADID;
    out = WallRelations{};
    const WallPlan me = PlanOfWall(RecordOf(*r));
    auto near = [](P2 a, P2 b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-6; };
    auto onInterior = [](P2 p, const WallPlan& w) {
        const double along = (p.x - w.beg.x) * w.dir.x + (p.y - w.beg.y) * w.dir.y;
        const double side = (p.x - w.beg.x) * w.left.x + (p.y - w.beg.y) * w.left.y;
        return std::fabs(side) < 1e-6 && along > 1e-6 && along < w.length - 1e-6;
    };
    for (const auto& [g, o] : S().project.elements) {
        if (g == wall || o.element.header.type != ElementType_Wall || o.element.header.story != r->element.header.story)
            continue;
        // The raw fields hold what the plan needs; no full record per neighbour.
        const WallPlan w = PlanOfWall(o.element.fields);
        if (near(me.beg, w.beg) || near(me.beg, w.end) || onInterior(me.beg, w))
            out.lists[0].push_back(g);
        if (near(me.end, w.beg) || near(me.end, w.end) || onInterior(me.end, w))
            out.lists[1].push_back(g);
        if (onInterior(w.beg, me) || onInterior(w.end, me))
            out.lists[2].push_back(g);
    }
    return NoError;
}

int32_t GetZoneRelations(const Guid& zone, ZoneRelations& out)
{
    KVH_MAIN_ONLY("GetZoneRelations");
    const detail::ElementRecord* r = Find(zone);
    if (!r || r->element.header.type != ElementType_Zone)
        return APIERR_BADID;
    out = ZoneRelations{};
    const Json::Value& f = r->element.fields;
    const Json::Value& related = f["related"];
    if (related.isObject())
        for (const std::string& name : related.getMemberNames())
            for (const Json::Value& g : related[name])
                out.elements[HostTypeOfName(name)].push_back(GuidOf(g));
    for (const Json::Value& n : f["niches"]) {
        ZoneRelations::Niche niche;
        niche.height = Num(n, "height");
        niche.polygon.coords.push_back({});
        niche.polygon.ends.push_back(0);
        const std::vector<P2> c = PolygonOf(n["polygon"]);
        for (const P2& p : c)
            niche.polygon.coords.push_back({p.x, p.y});
        if (!c.empty())
            niche.polygon.coords.push_back({c.front().x, c.front().y});
        niche.polygon.ends.push_back(static_cast<int32_t>(niche.polygon.coords.size()) - 1);
        out.niches.push_back(niche);
    }
    for (const Json::Value& w : f["wall_parts"])
        out.wallParts.push_back({GuidOf(w["guid"]), Int(w, "edge"), Num(w, "a"), Num(w, "b")});
    for (const Json::Value& w : f["curtain_wall_parts"])
        out.curtainWallParts.push_back({GuidOf(w["guid"]), Int(w, "edge"), Num(w, "a"), Num(w, "b")});
    for (const Json::Value& b : f["beam_parts"])
        out.beamParts.push_back({GuidOf(b["guid"]), Num(b, "a"), Num(b, "b")});
    return NoError;
}

int32_t GetConnectedElements(const Guid& wall, int32_t type, std::vector<Guid>& out)
{
    KVH_MAIN_ONLY("GetConnectedElements");
    const detail::ElementRecord* r = Find(wall);
    if (!r)
        return APIERR_BADID;
    if (type != ElementType_Door && type != ElementType_Window)
        return APIERR_BADELEMENTTYPE;
    out.clear();
    for (const detail::ElementRecord* o : InWall(wall))
        if (o->element.header.type == type)
            out.push_back(o->element.header.guid);
    return NoError;
}

int32_t GetElementMemo(const Guid& guid, ElementMemo& memo)
{
    KVH_MAIN_ONLY("GetElementMemo");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    memo = ElementMemo{};
    const Json::Value& f = r->element.fields;
    const Json::Value& segs = f.isMember("segments") ? f["segments"] : f["attributes"]["segments"];
    int i = 0;
    for (const Json::Value& s : segs) {
        Segment seg;
        seg.guid = s.isMember("guid") ? GuidOf(s["guid"]) : DerivedGuid(guid, i);
        seg.structure = StructureFrom(s);
        seg.buildingMaterial = Int(s, "building_material");
        seg.profile = Int(s, "profile");
        const std::string kind = s.isMember("column_type") ? s["column_type"].asString() : s["beam_type"].asString();
        seg.circular = kind == "circle";
        seg.endsOverridden = s.isMember("ends_material");
        seg.endsMaterial = Int(s, "ends_material");
        seg.veneerBuildingMaterial = Int(s, "veneer_building_material");
        seg.veneerThickness = Num(s, "veneer_thickness", seg.veneerBuildingMaterial ? 0.02 : 0);
        seg.left = Int(s, "left_building_material");
        seg.right = Int(s, "right_building_material");
        seg.top = Int(s, "top_building_material");
        seg.bottom = Int(s, "bottom_building_material");
        seg.ends = Int(s, "ends_building_material");
        memo.segments.push_back(seg);
        ++i;
    }
    if (f["lib_params"].isArray()) {
        for (const Json::Value& p : f["lib_params"]) {
            LibParam lp;
            lp.name = p["name"].asString();
            lp.typeCode = Int(p, "type");
            lp.typeMod = Int(p, "mod");
            lp.dim1 = Int(p, "dim1");
            lp.dim2 = Int(p, "dim2");
            lp.value = Num(p, "value");
            lp.text = ToHostString(p["text"].asString());
            for (const Json::Value& v : p["values"])
                v.isString() ? lp.texts.push_back(ToHostString(v.asString())) : lp.values.push_back(v.asDouble());
            memo.params.push_back(lp);
        }
    } else {
        ParamsFromSample(f["attributes"]["par"], memo.params);
    }
    return NoError;
}

int32_t SetMemoParameters(Element& element, const std::vector<LibParam>& params)
{
    KVH_MAIN_ONLY("SetMemoParameters");
    Json::Value list(Json::arrayValue);
    for (const LibParam& p : params) {
        Json::Value v;
        v["name"] = p.name;
        v["type"] = p.typeCode;
        v["mod"] = p.typeMod;
        v["dim1"] = p.dim1;
        v["dim2"] = p.dim2;
        v["value"] = p.value;
        v["text"] = ToUtf8(p.text);
        Json::Value values(Json::arrayValue);
        for (double d : p.values)
            values.append(d);
        for (const std::u16string& t : p.texts)
            values.append(ToUtf8(t));
        v["values"] = values;
        list.append(v);
    }
    element.fields["lib_params"] = list;
    return NoError;
}

int32_t GetLibPart(const Guid& guid, LibPart& part)
{
    KVH_MAIN_ONLY("GetLibPart");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    const Json::Value& f = r->element.fields;
    const Json::Value& lp = f["library_part"];
    const Json::Value& at = f["attributes"];
    if (lp.isObject()) {
        part.ownUnId = ToHostString(lp["own"].asString());
        part.parentUnId = ToHostString(lp["parent"].asString());
        part.docName = ToHostString(lp["document_name"].asString());
        part.placeable = Bool(lp, "placeable");
        part.isTemplate = Bool(lp, "template");
        part.missing = Bool(lp, "missing");
        return NoError;
    }
    // An element written through the host names its part by the part's index.
    const Json::Value& parts = S().project.extra["library_parts"];
    const Json::Value& index = f["library_part_index"];
    if (index.isInt() && parts.isArray() && index.asInt() >= 1 && index.asUInt() <= parts.size()) {
        const Json::Value& p = parts[index.asUInt() - 1];
        part.ownUnId = ToHostString(p["own"].asString());
        part.parentUnId = ToHostString(p["parent"].asString());
        part.docName = ToHostString(p["name"].asString());
        part.placeable = Bool(p, "placeable");
        part.isTemplate = Bool(p, "template");
        part.missing = Bool(p, "missing");
        return NoError;
    }
    if (!at["object"].isString())
        return APIERR_BADID;
    part.ownUnId = ToHostString(at["object"].asString());
    part.parentUnId = ToHostString(at["object_type"].asString());
    part.docName = ToHostString(at.isMember("document_name") ? at["document_name"].asString() : f["name"].asString());
    part.placeable = Bool(at, "is_placeable");
    part.isTemplate = Bool(at, "is_template");
    part.missing = Bool(at, "missing_definition");
    return NoError;
}

// --- databases and view ---

int32_t GetCurrentDatabase(DatabaseInfo& info)
{
    KVH_MAIN_ONLY("GetCurrentDatabase");
    info = V().state.database;
    if (info.kind == 0)
        info.kind = Database_FloorPlan;
    return NoError;
}

int32_t ChangeCurrentDatabase(const DatabaseInfo& info)
{
    KVH_MAIN_ONLY("ChangeCurrentDatabase");
    switch (info.kind) {
    case Database_FloorPlan:
    case Database_3D: V().state.database = DatabaseInfo{info.kind, 0, Guid{}, {}}; return NoError;
    case Database_Worksheet:
    case Database_Section:
        for (const DatabaseInfo& w : V().worksheets)
            if (w.kind == info.kind && (w.guid == info.guid || (info.guid.IsNull() && w.index == info.index))) {
                V().state.database = w;
                return NoError;
            }
        return APIERR_BADDATABASE;
    default: return APIERR_BADDATABASE;
    }
}

int32_t GetWorksheetDatabases(std::vector<Guid>& guids)
{
    KVH_MAIN_ONLY("GetWorksheetDatabases");
    guids.clear();
    for (const DatabaseInfo& w : V().worksheets)
        if (w.kind == Database_Worksheet)
            guids.push_back(w.guid);
    return NoError;
}

int32_t GetDatabaseInfo(DatabaseInfo& info)
{
    KVH_MAIN_ONLY("GetDatabaseInfo");
    for (const DatabaseInfo& w : V().worksheets)
        if (w.guid == info.guid) {
            info = w;
            return NoError;
        }
    return APIERR_BADDATABASE;
}

int32_t GetTraceReference(TraceReference& out)
{
    KVH_MAIN_ONLY("GetTraceReference");
    out = V().state.trace;
    return out.database.IsNull() ? APIERR_BADDATABASE : NoError;
}

int32_t GetDrawingScale(double& scale)
{
    KVH_MAIN_ONLY("GetDrawingScale");
    scale = Num(S().project.settings, "drawing_scale", 100);
    return NoError;
}

int32_t SetDrawingScale(double scale)
{
    KVH_MAIN_ONLY("SetDrawingScale");
    if (!(scale > 0))
        return APIERR_BADPARS;
    S().project.settings["drawing_scale"] = scale;
    return NoError;
}

int32_t GetZoom(Box2& box)
{
    KVH_MAIN_ONLY("GetZoom");
    box = V().state.zoom;
    return NoError;
}

int32_t SetZoom(const Box2& box)
{
    KVH_MAIN_ONLY("SetZoom");
    if (!(box.xMax >= box.xMin) || !(box.yMax >= box.yMin))
        return APIERR_BADPARS;
    V().state.zoom = box;
    std::ostringstream line;
    line << "zoom " << box.xMin << " " << box.yMin << " " << box.xMax << " " << box.yMax;
    control::Say(line.str());
    return NoError;
}

int32_t ChangeCurrentTool(int32_t type, int32_t variation)
{
    KVH_MAIN_ONLY("ChangeCurrentTool");
    if (type != 0 && ElementTypeName(type).empty())
        return APIERR_BADELEMENTTYPE;
    V().state.toolType = type;
    V().state.toolVariation = variation;
    return NoError;
}

int32_t GetPoint(const std::string& prompt, Vector3& point)
{
    KVH_MAIN_ONLY("GetPoint");
    V().state.prompts.push_back(prompt);
    control::Say("pick a point: " + prompt);
    auto& answers = S().answers;
    if (answers.empty())
        return APIERR_CANCEL;
    const std::string a = answers.front();
    answers.pop_front();
    std::istringstream in(a);
    in.imbue(std::locale::classic());
    Vector3 p;
    if (!(in >> p.x >> p.y))
        return APIERR_CANCEL;
    if (!(in >> p.z))
        p.z = 0;
    point = p;
    return NoError;
}

namespace detail {

Guid CurrentElementDatabase()
{
    const DatabaseInfo& d = V().state.database;
    return d.kind == Database_Worksheet || d.kind == Database_Section ? d.guid : Guid{};
}

} // namespace detail

} // namespace kvhost

namespace kvhost::control {

ViewState GetViewState() { return V().state; }

void SetViewState(const ViewState& state) { V().state = state; }

void AddWorksheet(DatabaseInfo& info)
{
    if (info.kind == 0)
        info.kind = Database_Worksheet;
    if (info.guid.IsNull())
        info.guid = NewGuid();
    info.index = static_cast<int32_t>(V().worksheets.size()) + 1;
    V().worksheets.push_back(info);
}

void ResetView()
{
    V() = View{};
}

} // namespace kvhost::control
