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
    Put(out, "pen", pen);
    out["is_manual"] = is_manual;
    Put(out, "name", name);
    Put(out, "room_nr", room_nr);
    Put(out, "zone_category", zone_category);
    out["room_base_level"] = room_base_level;
    out["room_height"] = room_height;
    out["room_top_offset"] = room_top_offset;
    out["room_floor_thickness"] = room_floor_thickness;
    out["reduce_percent"] = reduce_percent;
    Put(out, "material", material);
    Put(out, "floor_pen", floor_pen);
    Put(out, "floor_bg_pen", floor_bg_pen);
    Put(out, "floor_fill", floor_fill);
    Put(out, "floor_contour_pen", floor_contour_pen);
    Put(out, "floor_contour_line", floor_contour_line);
    Put(out, "stamp", stamp);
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
    Json::Value& pos = out["pos"];
    pos["x"] = pos_x;
    pos["y"] = pos_y;
    Json::Value& refPos = out["refPos"];
    refPos["x"] = ref_x;
    refPos["Y"] = ref_y;
    for (const auto& [type, ids] : related) {
        if (ids.empty())
            continue;
        Json::Value& list = out[KorvelUserData::ToJsonName(ElementTypeToString(type), true)];
        for (const TStringId& id : ids)
            list.append(id.c_str());
    }
    if (!beam_parts.empty()) {
        Json::Value& list = out["beam_parts"];
        for (const TZoneBeamPart& p : beam_parts) {
            Json::Value item(Json::objectValue);
            item["guid"] = p.guid.c_str();
            item["a"] = p.a;
            item["b"] = p.b;
            list.append(std::move(item));
        }
    }
    if (!wall_parts.empty()) {
        Json::Value& list = out["wall_parts"];
        for (const TZoneWallPart& p : wall_parts) {
            Json::Value item(Json::objectValue);
            item["guid"] = p.guid.c_str();
            item["edge"] = p.edge;
            item["a"] = p.a;
            item["b"] = p.b;
            list.append(std::move(item));
        }
    }
    if (!niches.empty()) {
        Json::Value& list = out["niches"];
        for (const TZoneNiche& n : niches) {
            Json::Value item(Json::objectValue);
            item["height"] = n.height;
            item["polygons"] = n.polygons;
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
    Json::Value& area = out["area"];
    area["gross"] = area_gross;
    area["net"] = area_net;
    area["calculated"] = area_calculated;
    Json::Value& perimeter = out["perimeter"];
    perimeter["gross"] = perimeter_gross;
    perimeter["holes"] = perimeter_holes;
    perimeter["walls"] = perimeter_walls;
    perimeter["net"] = perimeter_net;
    Json::Value& corners = out["corners"];
    corners["total"] = corners_total;
    corners["concave"] = corners_concave;
    Json::Value& doors = out["doors"];
    doors["width"] = doors_width;
    doors["surface"] = doors_surface;
    out["walls"]["surface"] = walls_surface;
    Json::Value& windows = out["windows"];
    windows["width"] = windows_width;
    windows["surface"] = windows_surface;
    out["volume"] = volume;
}
