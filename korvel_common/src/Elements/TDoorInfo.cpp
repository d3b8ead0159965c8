/*
 * Writes and reads the JSON of doors, windows, skylights and openings. Free functions handle the
 * members these elements share, and each holder calls them before it adds its own. Reading works
 * as an update: numbers and flags missing from the input keep their present value, and input that
 * is no object changes nothing. Quantities are written but not read.
 */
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
    // Empty ids are left out, while width and height are written even when 0.
    PutIfSet(out, "pen"_key, a.pen);
    PutIfSet(out, "material"_key, a.material);
    PutIfSet(out, "parent"_key, a.parent);
    out["width"_key] = a.width;
    out["height"_key] = a.height;
    PutIfSet(out, "object"_key, a.object);
    PutIfSet(out, "object_type"_key, a.object_type);
    PutIfSet(out, "label"_key, a.label);
    PutIfSet(out, "name"_key, a.name);
}

void OpeningFromJson(TOpeningAttributes& a, const Json::Value& in)
{
    ReadStringIdMember(in, "pen", a.pen);
    ReadStringIdMember(in, "material", a.material);
    ReadStringIdMember(in, "parent", a.parent);
    // The present value is passed as the fallback, so a missing "width" leaves it alone.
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
    out["lower"_key] = p.lower;
    // FixPointName returns literals, which StaticString relies on since it stores just the
    // pointer.
    out["fix_point"_key] = Json::StaticString(FixPointName(p.fix_point));
    out["location"_key] = p.location;
    Json::Value& direction = out["direction"_key];
    direction["x"_key] = p.direction_x;
    direction["y"_key] = p.direction_y;
    out["direction_z"_key] = p.direction_z ? "as wall" : "vertical";
    out["reveal_offset"_key] = p.reveal_offset;
}

void DoorPlacementFromJson(TDoorPlacement& p, const Json::Value& in)
{
    p.lower = Double(in, "lower", p.lower);
    p.reveal_offset = Double(in, "reveal_offset", p.reveal_offset);
    p.location = Double(in, "location", p.location);
    // x and y fall back separately: {"direction": {"x": 1}} sets direction_x to 1 and leaves
    // direction_y.
    if (in.isMember("direction")) {
        const Json::Value& d = in["direction"];
        p.direction_x = Double(d, "x", p.direction_x);
        p.direction_y = Double(d, "y", p.direction_y);
    }
    std::string text;
    // When the member is present, every text other than "as wall" clears the flag, and so does
    // null, which reads as the empty text.
    if (Text(in, "direction_z", text))
        p.direction_z = text == "as wall";
    // A present but unknown text selects kBegin: "middle" moves a centred door to the begin point,
    // whereas a missing member keeps the centre.
    if (Text(in, "fix_point", text))
        p.fix_point = text == "center" ? TDoorPlacement::kCenter
                      : text == "end"  ? TDoorPlacement::kEnd
                                       : TDoorPlacement::kBegin;
}

void SizeToJson(const TSizePair& s, Json::Value& out)
{
    // Members are set by name, so the order of the fields in TSizePair has no effect on the JSON.
    out["width"_key] = s.width;
    out["height"_key] = s.height;
}

void HeightToJson(const THeightTriple& h, Json::Value& out)
{
    out["nominal"_key] = h.nominal;
    out["reveal"_key] = h.reveal;
    out["opposite"_key] = h.opposite;
}

} // namespace

void TOpeningAttributesHolder::ToJson(Json::Value& out) const { OpeningToJson(*this, out); }

void TOpeningAttributesHolder::SetFromJson(const Json::Value& in)
{
    // Guards the member lookups below it: JsonCpp's isMember and operator[] with a key fail on
    // arrays, numbers and texts.
    if (in.isObject())
        OpeningFromJson(*this, in);
}

void TDoorAttributesHolder::ToJson(Json::Value& out) const
{
    OpeningToJson(*this, out);
    out["has_reveal"_key] = has_reveal;
    // The parameters are written into the door's own object, not into a member made here; reading
    // hands the storage the "par" member.
    storage.ToJson(out);
}

void TDoorAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    OpeningFromJson(*this, in);
    has_reveal = Bool(in, "has_reveal", has_reveal);
    // On a const object a missing "par" yields a null value, so the storage is called in that case
    // too and gets null.
    storage.SetFromJson(in["par"]);
}

void TSkylightAttributesHolder::ToJson(Json::Value& out) const
{
    // Width, height and the ids come from the shared function; the two angles are all a skylight
    // adds.
    OpeningToJson(*this, out);
    out["azimuth_angle"_key] = azimuth_angle;
    out["elevation_angle"_key] = elevation_angle;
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
    out["vertical"_key] = vertical;
    // Any number other than kRectangular and kCircular is written as "polygon".
    out["shape_type"_key] = shape_type == kRectangular ? "rectangular"
                            : shape_type == kCircular  ? "circular"
                                                       : "polygon";
}

void TOpeningPlacementHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    // An opening's placement derives from the door's, so the shared function fills the common
    // members in place.
    DoorPlacementFromJson(*this, in);
    vertical = Bool(in, "vertical", vertical);
    std::string text;
    // Unlike "fix_point", an unknown text changes nothing here: "oval" leaves a circular opening
    // circular.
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
    surface.ToJson(out["surface"_key]);
    volume.ToJson(out["volume"_key]);
    // Each size becomes an object of its own with "width" and "height", created by the indexing.
    SizeToJson(reveal, out["reveal"_key]);
    SizeToJson(opposite, out["opposite"_key]);
    SizeToJson(nominal_reveal, out["nominal_reveal"_key]);
    SizeToJson(nominal_opposite, out["nominal_opposite"_key]);
    HeightToJson(sill_height, out["sill_height"_key]);
    HeightToJson(head_height, out["head_height"_key]);
    // Adds the composite figures to the same object as the members above. The class name is needed
    // to reach the base version instead of this override.
    TCompositeQuantities::ToJson(out);
}

void TSkylightQuantitiesHolder::ToJson(Json::Value& out) const
{
    out["width"_key] = width;
    out["height"_key] = height;
    // Surface and volume are single numbers for skylights, where doors leave the writing of theirs
    // to TGrossNet.
    out["surface"_key] = surface;
    out["volume"_key] = volume;
    out["sill_height"_key] = sill_height;
    out["header_height"_key] = header_height;
    TCompositeQuantities::ToJson(out);
}
