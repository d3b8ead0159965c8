#include "Elements/TDoorInfo.h"

#include "Elements/RecordJson.h"

using namespace RecordJson;

TDoorInfo::~TDoorInfo() = default;
TWindowInfo::~TWindowInfo() = default;
TSkylightInfo::~TSkylightInfo() = default;
TOpeningInfo::~TOpeningInfo() = default;

namespace {

void OpeningToJson(const TOpeningAttributes& a, Json::Value& out)
{
    PutIfSet(out, "pen", a.pen);
    PutIfSet(out, "material", a.material);
    PutIfSet(out, "parent", a.parent);
    out["width"] = a.width;
    out["height"] = a.height;
    PutIfSet(out, "object", a.object);
    PutIfSet(out, "object_type", a.object_type);
    PutIfSet(out, "label", a.label);
    PutIfSet(out, "name", a.name);
}

void OpeningFromJson(TOpeningAttributes& a, const Json::Value& in)
{
    ReadStringIdMember(in, "pen", a.pen);
    ReadStringIdMember(in, "material", a.material);
    ReadStringIdMember(in, "parent", a.parent);
    a.width = Double(in, "width", a.width);
    a.height = Double(in, "height", a.height);
    ReadStringIdMember(in, "object", a.object);
    ReadStringIdMember(in, "object_type", a.object_type);
    ReadStringIdMember(in, "label", a.label);
}

const char* FixPointName(int32_t v)
{
    switch (v) {
    case TDoorPlacement::kBegin: return "begin";
    case TDoorPlacement::kCenter: return "center";
    case TDoorPlacement::kEnd: return "end";
    default: return "unkwnown";
    }
}

void DoorPlacementToJson(const TDoorPlacement& p, Json::Value& out)
{
    out["lower"] = p.lower;
    out["fix_point"] = FixPointName(p.fix_point);
    out["location"] = p.location;
    Json::Value& direction = out["direction"];
    direction["x"] = p.direction_x;
    direction["y"] = p.direction_y;
    out["direction_z"] = p.direction_z ? "as wall" : "vertical";
    out["reveal_offset"] = p.reveal_offset;
}

void DoorPlacementFromJson(TDoorPlacement& p, const Json::Value& in)
{
    p.lower = Double(in, "lower", p.lower);
    p.reveal_offset = Double(in, "reveal_offset", p.reveal_offset);
    p.location = Double(in, "location", p.location);
    if (in.isMember("direction")) {
        const Json::Value& d = in["direction"];
        p.direction_x = Double(d, "x", p.direction_x);
        p.direction_y = Double(d, "y", p.direction_y);
    }
    std::string text;
    if (Text(in, "direction_z", text))
        p.direction_z = text == "as wall";
    if (Text(in, "fix_point", text))
        p.fix_point = text == "center" ? TDoorPlacement::kCenter
                      : text == "end"  ? TDoorPlacement::kEnd
                                       : TDoorPlacement::kBegin;
}

void SizeToJson(const TSizePair& s, Json::Value& out)
{
    out["width"] = s.width;
    out["height"] = s.height;
}

void HeightToJson(const THeightTriple& h, Json::Value& out)
{
    out["nominal"] = h.nominal;
    out["reveal"] = h.reveal;
    out["opposite"] = h.opposite;
}

} // namespace

void TOpeningAttributesHolder::ToJson(Json::Value& out) const { OpeningToJson(*this, out); }

void TOpeningAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (in.isObject())
        OpeningFromJson(*this, in);
}

void TDoorAttributesHolder::ToJson(Json::Value& out) const
{
    OpeningToJson(*this, out);
    out["has_reveal"] = has_reveal;
    storage.ToJson(out);
}

void TDoorAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    OpeningFromJson(*this, in);
    has_reveal = Bool(in, "has_reveal", has_reveal);
    storage.SetFromJson(in["par"]);
}

void TSkylightAttributesHolder::ToJson(Json::Value& out) const
{
    OpeningToJson(*this, out);
    out["azimuth_angle"] = azimuth_angle;
    out["elevation_angle"] = elevation_angle;
}

void TSkylightAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    OpeningFromJson(*this, in);
    azimuth_angle = Double(in, "azimuth_angle", azimuth_angle);
    elevation_angle = Double(in, "elevation_angle", elevation_angle);
}

void TDoorPlacementHolder::ToJson(Json::Value& out) const { DoorPlacementToJson(*this, out); }

void TDoorPlacementHolder::SetFromJson(const Json::Value& in)
{
    if (in.isObject())
        DoorPlacementFromJson(*this, in);
}

void TOpeningPlacementHolder::ToJson(Json::Value& out) const
{
    DoorPlacementToJson(*this, out);
    out["vertical"] = vertical;
    out["shape_type"] = shape_type == kRectangular ? "rectangular" : shape_type == kCircular ? "circular" : "polygon";
}

void TOpeningPlacementHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    DoorPlacementFromJson(*this, in);
    vertical = Bool(in, "vertical", vertical);
    std::string text;
    if (Text(in, "shape_type", text)) {
        if (text == "polygon")
            shape_type = kPolygon;
        else if (text == "rectangular")
            shape_type = kRectangular;
        else if (text == "circular")
            shape_type = kCircular;
    }
}

void TDoorQuantitiesHolder::ToJson(Json::Value& out) const
{
    surface.ToJson(out["surface"]);
    volume.ToJson(out["volume"]);
    SizeToJson(reveal, out["reveal"]);
    SizeToJson(opposite, out["opposite"]);
    SizeToJson(nominal_reveal, out["nominal_reveal"]);
    SizeToJson(nominal_opposite, out["nominal_opposite"]);
    HeightToJson(sill_height, out["sill_height"]);
    HeightToJson(head_height, out["head_height"]);
    TCompositeQuantities::ToJson(out);
}

void TSkylightQuantitiesHolder::ToJson(Json::Value& out) const
{
    out["width"] = width;
    out["height"] = height;
    out["surface"] = surface;
    out["volume"] = volume;
    out["sill_height"] = sill_height;
    out["header_height"] = header_height;
    TCompositeQuantities::ToJson(out);
}
