#include "Elements/TWallInfo.h"

#include "Elements/RecordJson.h"
#include "Utils/JsonUtils.h"

using RecordJson::operator""_key;

namespace {

const char* WallTypeName(int32_t type)
{
    switch (type) {
    case TWallAttributes::kNormal: return "normal";
    case TWallAttributes::kPoly: return "poly";
    case TWallAttributes::kTrapezoid: return "trapezoid";
    default: return "invalid wall type";
    }
}

void ReadPoint(const Json::Value& in, double& x, double& y)
{
    x = JsonUtils::GetMemberDoubleValue(in, "x", 0.0);
    y = JsonUtils::GetMemberDoubleValue(in, "y", 0.0);
}

} // namespace

TWallInfo::TWallInfo(const TStringId& id) : TElementInfo(id, kElementWall) {}

TWallInfo::~TWallInfo() = default;

void TWallAttributesHolder::ToJson(Json::Value& out) const
{
    if (contour_pen)
        out["contour_pen"_key] = static_cast<const char*>(contour_pen);
    if (contour_line)
        out["contour_line"_key] = static_cast<const char*>(contour_line);
    if (contour_pen_3d)
        out["contour_pen_3d"_key] = static_cast<const char*>(contour_pen_3d);
    if (below_view_line)
        out["below_view_line"_key] = static_cast<const char*>(below_view_line);
    structure.ToJson(out);
    out["wall_type"_key] = Json::StaticString(WallTypeName(wall_type));
    if (has_doors.IsSet())
        out["has_doors"_key] = static_cast<bool>(has_doors);
    if (has_windows.IsSet())
        out["has_windows"_key] = static_cast<bool>(has_windows);
}

void TWallAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    ReadStringIdMember(in, "contour_pen", contour_pen);
    ReadStringIdMember(in, "contour_line", contour_line);
    ReadStringIdMember(in, "contour_pen_3d", contour_pen_3d);
    ReadStringIdMember(in, "below_view_line", below_view_line);
    if (in.isMember("wall_type")) {
        const std::string text = in["wall_type"].asString();
        wall_type = text == "poly" ? kPoly : text == "trapezoid" ? kTrapezoid : kNormal;
    }
    structure.SetFromJson(in);
}

void TWallPlacementHolder::ToJson(Json::Value& out) const
{
    TElementPlacement::ToJson(out);
    Json::Value& line = out["ref_line"_key];
    Json::Value& beg = line["beg"_key];
    beg["x"_key] = beg_x;
    beg["y"_key] = beg_y;
    Json::Value& end = line["end"_key];
    end["x"_key] = end_x;
    end["y"_key] = end_y;
    out["height"_key] = height;
    out["offset_from_outside"_key] = offset_from_outside;
    out["offset"_key] = offset;
    out["bottom_offset"_key] = bottom_offset;
    out["top_offset"_key] = top_offset;
    if (slant_alpha != 0) {
        out["slant_alpha"_key] = slant_alpha;
        if (slant_beta != 0)
            out["slant_beta"_key] = slant_beta;
    }
    out["thickness"_key] = thickness;
    if (thicknes_end != thickness)
        out["thicknes_end"_key] = thicknes_end;
    out["mirrored"_key] = mirrored;
}

void TWallPlacementHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    if (in.isMember("ref_line") && in["ref_line"].isObject()) {
        const Json::Value& line = in["ref_line"];
        if (line.isMember("beg"))
            ReadPoint(line["beg"], beg_x, beg_y);
        if (line.isMember("end"))
            ReadPoint(line["end"], end_x, end_y);
    }
    height = JsonUtils::GetMemberDoubleValue(in, "height", height);
    offset = JsonUtils::GetMemberDoubleValue(in, "offset", offset);
    bottom_offset = JsonUtils::GetMemberDoubleValue(in, "bottom_offset", bottom_offset);
    top_offset = JsonUtils::GetMemberDoubleValue(in, "top_offset", top_offset);
    slant_alpha = JsonUtils::GetMemberDoubleValue(in, "slant_alpha", slant_alpha);
    slant_beta = JsonUtils::GetMemberDoubleValue(in, "slant_beta", slant_beta);
    thickness = JsonUtils::GetMemberDoubleValue(in, "thickness", thickness);
    thicknes_end = JsonUtils::GetMemberDoubleValue(in, "thicknes_end", thicknes_end);
    mirrored = JsonUtils::GetMemberBoolValue(in, "mirrored", mirrored);
}

void TWallQuantitiesHolder::ToJson(Json::Value& out) const
{
    volume.ToJson(out["volume"_key]);
    if (perimeter > 0)
        out["perimeter"_key] = perimeter;
    if (area > 0)
        out["area"_key] = area;
    length.ToJson(out["length"_key]);
    height.ToJson(out["height"_key]);
    thickness.ToJson(out["thickness"_key]);
    interior_surface.ToJson(out["interior_surface"_key]);
    exterior_surface.ToJson(out["exterior_surface"_key]);
    out["edge_surface"_key] = edge_surface;
    TCompositeQuantities::ToJson(out);
}
