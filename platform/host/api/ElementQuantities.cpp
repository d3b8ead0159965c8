// The quantities of elements, from their plan, heights and structure.
#include "host/api/ElementsInternal.h"

#include <algorithm>
#include <cmath>

namespace kvhost {
namespace elements {
namespace {

// Skins of an element's structure: building material and thickness.
std::vector<std::pair<int32_t, double>> Skins(const Json::Value& f, double thickness)
{
    std::vector<std::pair<int32_t, double>> out;
    if (Int(f, "structure") == 1) {
        auto kinds = HostState().project.attributes.find(AttributeKind_Composite);
        if (kinds != HostState().project.attributes.end()) {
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

} // namespace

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

namespace {

// What every type's quantities start from: the record and the box of its fields.
struct Measured
{
    const detail::ElementRecord& r;
    const Json::Value& f;
    int32_t type;
    double minOpening;
    double box[6];
    bool hasBox;
    double dx, dy, dz;
};

// Walls: the openings of at least the minimum size are cut from the net values.
void WallQuantities(const Measured& m, Quantities& q)
{
    const Json::Value& f = m.f;
    Json::Value& v = q.values;
    const WallPlan w = PlanOfWall(f);
    const double t = Num(f, "thickness"), h = Num(f, "height"), len = w.length;
    double holesArea = 0;
    for (const detail::ElementRecord* o : InWall(m.r.element.header.guid)) {
        const Json::Value& of = RecordOf(*o);
        const double a = Num(of, "width") * Num(of, "height");
        if (a >= m.minOpening)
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
}

// Slabs, roofs and shells: a plan polygon times a thickness.
void PlateQuantities(const Measured& m, Quantities& q)
{
    const Json::Value& f = m.f;
    Json::Value& v = q.values;
    std::vector<P2> poly = PolygonOf(f["polygon"]);
    if (poly.empty() && m.hasBox)
        poly = BoxContour(m.box);
    const double area = std::fabs(SignedArea(poly)), per = Perimeter(poly);
    const double t = m.type == ElementType_Shell && m.hasBox ? m.dz : Num(f, "thickness");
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
}

// Columns and beams: their box.
void MemberQuantities(const Measured& m, Quantities& q)
{
    const Json::Value& f = m.f;
    Json::Value& v = q.values;
    const double vol = m.dx * m.dy * m.dz;
    v["volume_gross"] = vol;
    v["volume_net"] = vol;
    v["core_volume_gross"] = vol;
    v["core_volume_net"] = vol;
    v["core_surface_gross"] = 2 * (m.dx + m.dy) * m.dz;
    v["core_surface_net"] = 2 * (m.dx + m.dy) * m.dz;
    v["core_top_surface"] = m.dx * m.dy;
    v["core_bottom_surface"] = m.dx * m.dy;
    v["area"] = m.dx * m.dy;
    v["perimeter"] = 2 * (m.dx + m.dy);
    const double len = std::max(m.dx, m.dy), side = std::min(m.dx, m.dy);
    v["length_left"] = len;
    v["length_right"] = len;
    v["top_surface"] = len * side;
    v["bottom_surface"] = len * side;
    v["left_surface"] = len * m.dz;
    v["right_surface"] = len * m.dz;
    v["end_surface"] = 2 * side * m.dz;
    q.composites.push_back({Int(f, "building_material", 1), vol, m.dx * m.dy, Guid{}});
}

// Doors, windows and skylights: as deep as the wall they sit in.
void OpeningQuantities(const Measured& m, Quantities& q)
{
    const Json::Value& f = m.f;
    Json::Value& v = q.values;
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
}

void ObjectQuantities(const Measured& m, Quantities& q)
{
    Json::Value& v = q.values;
    v["volume"] = m.dx * m.dy * m.dz;
    v["surface"] = 2 * (m.dx * m.dy + m.dx * m.dz + m.dy * m.dz);
}

void ZoneQuantities(const Measured& m, Quantities& q)
{
    const Json::Value& f = m.f;
    Json::Value& v = q.values;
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
}

void QuantitiesOf(const detail::ElementRecord& r, double minOpening, Quantities& q)
{
    const Json::Value& f = RecordOf(r);
    Measured m{r, f, r.element.header.type, minOpening, {0, 0, 0, 0, 0, 0}, false, 0, 0, 0};
    m.hasBox = BoxOf(f, m.box);
    m.dx = m.box[3] - m.box[0];
    m.dy = m.box[4] - m.box[1];
    m.dz = m.box[5] - m.box[2];
    switch (m.type) {
    case ElementType_Wall: WallQuantities(m, q); break;
    case ElementType_Slab:
    case ElementType_Roof:
    case ElementType_Shell: PlateQuantities(m, q); break;
    case ElementType_Column:
    case ElementType_Beam: MemberQuantities(m, q); break;
    case ElementType_Door:
    case ElementType_Window:
    case ElementType_Skylight: OpeningQuantities(m, q); break;
    case ElementType_Object:
    case ElementType_Lamp: ObjectQuantities(m, q); break;
    case ElementType_Zone: ZoneQuantities(m, q); break;
    default: break;
    }
}

} // namespace
} // namespace elements

using namespace elements;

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
        auto it =
            std::find_if(memo.segments.begin(), memo.segments.end(), [&](const Segment& s) { return s.guid == part; });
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

} // namespace kvhost
