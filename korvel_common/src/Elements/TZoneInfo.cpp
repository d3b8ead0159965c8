#include "Elements/TZoneInfo.h"

#include "Elements/RecordJson.h"
#include "UserData/KorvelUserData.h"

#include <utility>

using namespace RecordJson;

TZoneInfo::~TZoneInfo() = default;

TZonePlacement& TZonePlacement::operator=(const TZonePlacement& other)
{
    if (this == &other)
        return *this;
    placement = other.placement;
    pos_x = other.pos_x;
    pos_y = other.pos_y;
    ref_x = other.ref_x;
    ref_y = other.ref_y;
    wall_parts = other.wall_parts;
    beam_parts = other.beam_parts;
    niches = other.niches;
    related.clear();
    related = other.related;
    return *this;
}

void TZoneAttributesHolder::ToJson(Json::Value& out) const
{
    Put(out, "pen"_key, pen);
    out["is_manual"_key] = is_manual;
    Put(out, "name"_key, name);
    Put(out, "room_nr"_key, room_nr);
    Put(out, "zone_category"_key, zone_category);
    out["room_base_level"_key] = room_base_level;
    out["room_height"_key] = room_height;
    out["room_top_offset"_key] = room_top_offset;
    out["room_floor_thickness"_key] = room_floor_thickness;
    out["reduce_percent"_key] = reduce_percent;
    Put(out, "material"_key, material);
    Put(out, "floor_pen"_key, floor_pen);
    Put(out, "floor_bg_pen"_key, floor_bg_pen);
    Put(out, "floor_fill"_key, floor_fill);
    Put(out, "floor_contour_pen"_key, floor_contour_pen);
    Put(out, "floor_contour_line"_key, floor_contour_line);
    Put(out, "stamp"_key, stamp);
}

void TZoneAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    ReadStringIdMember(in, "pen", pen);
    ReadStringIdMember(in, "name", name);
    ReadStringIdMember(in, "room_nr", room_nr);
    ReadStringIdMember(in, "zone_category", zone_category);
    room_base_level = Double(in, "room_base_level", room_base_level);
    room_height = Double(in, "room_height", room_height);
    room_top_offset = Double(in, "room_top_offset", room_top_offset);
    room_floor_thickness = Double(in, "room_floor_thickness", room_floor_thickness);
    reduce_percent = Double(in, "reduce_percent", reduce_percent);
    ReadStringIdMember(in, "material", material);
    ReadStringIdMember(in, "floor_pen", floor_pen);
    ReadStringIdMember(in, "floor_bg_pen", floor_bg_pen);
    ReadStringIdMember(in, "floor_fill", floor_fill);
    ReadStringIdMember(in, "floor_contour_pen", floor_contour_pen);
    ReadStringIdMember(in, "floor_contour_line", floor_contour_line);
    ReadStringIdMember(in, "stamp", stamp);
}

void TZonePlacementHolder::ToJson(Json::Value& out) const
{
    Json::Value& pos = out["pos"_key];
    pos["x"_key] = pos_x;
    pos["y"_key] = pos_y;
    Json::Value& refPos = out["refPos"_key];
    refPos["x"_key] = ref_x;
    refPos["Y"_key] = ref_y;
    for (const auto& [type, ids] : related) {
        if (ids.empty())
            continue;
        Json::Value& list = out[KorvelUserData::ToJsonName(ElementTypeToString(type), true)];
        for (const TStringId& id : ids)
            list.append(id.c_str());
    }
    if (!beam_parts.empty()) {
        Json::Value& list = out["beam_parts"_key];
        for (const TZoneBeamPart& p : beam_parts) {
            Json::Value item(Json::objectValue);
            item["guid"_key] = p.guid.c_str();
            item["a"_key] = p.a;
            item["b"_key] = p.b;
            list.append(std::move(item));
        }
    }
    if (!wall_parts.empty()) {
        Json::Value& list = out["wall_parts"_key];
        for (const TZoneWallPart& p : wall_parts) {
            Json::Value item(Json::objectValue);
            item["guid"_key] = p.guid.c_str();
            item["edge"_key] = p.edge;
            item["a"_key] = p.a;
            item["b"_key] = p.b;
            list.append(std::move(item));
        }
    }
    if (!niches.empty()) {
        Json::Value& list = out["niches"_key];
        for (const TZoneNiche& n : niches) {
            Json::Value item(Json::objectValue);
            item["height"_key] = n.height;
            item["polygons"_key] = n.polygons;
            list.append(std::move(item));
        }
    }
}

void TZonePlacementHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    if (in.isMember("pos")) {
        pos_x = Double(in["pos"], "x", pos_x);
        pos_y = Double(in["pos"], "y", pos_y);
    }
    if (in.isMember("refPos")) {
        ref_x = Double(in["refPos"], "x", ref_x);
        ref_y = Double(in["refPos"], "y", ref_y);
    }
}

void TZoneQuantitiesHolder::ToJson(Json::Value& out) const
{
    Json::Value& area = out["area"_key];
    area["gross"_key] = area_gross;
    area["net"_key] = area_net;
    area["calculated"_key] = area_calculated;
    Json::Value& perimeter = out["perimeter"_key];
    perimeter["gross"_key] = perimeter_gross;
    perimeter["holes"_key] = perimeter_holes;
    perimeter["walls"_key] = perimeter_walls;
    perimeter["net"_key] = perimeter_net;
    Json::Value& corners = out["corners"_key];
    corners["total"_key] = corners_total;
    corners["concave"_key] = corners_concave;
    Json::Value& doors = out["doors"_key];
    doors["width"_key] = doors_width;
    doors["surface"_key] = doors_surface;
    out["walls"_key]["surface"_key] = walls_surface;
    Json::Value& windows = out["windows"_key];
    windows["width"_key] = windows_width;
    windows["surface"_key] = windows_surface;
    out["volume"_key] = volume;
}
