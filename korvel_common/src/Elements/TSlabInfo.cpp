/*
 * Writes slabs, roofs and shells as JSON and reads their attributes back. Roofs and shells share
 * one pair of functions for their common keys and add a type name of their own, while slabs have a
 * separate set of keys. One quantities class serves all three and is only written.
 */
#include "Elements/TSlabInfo.h"

#include "Elements/RecordJson.h"

using namespace RecordJson;

namespace {

void ShellBaseToJson(const TShellBaseAttributes& a, Json::Value& out)
{
    PutIfSet(out, "pen"_key, a.pen);
    PutIfSet(out, "line"_key, a.line);
    PutIfSet(out, "contour_pen"_key, a.contour_pen);
    PutIfSet(out, "contour_line"_key, a.contour_line);
    // The structure gets the same object, not a nested one, so its keys stand beside the pens and
    // lines.
    a.structure.ToJson(out);
}

void ShellBaseFromJson(TShellBaseAttributes& a, const Json::Value& in)
{
    ReadStringIdMember(in, "pen", a.pen);
    ReadStringIdMember(in, "line", a.line);
    ReadStringIdMember(in, "contour_pen", a.contour_pen);
    ReadStringIdMember(in, "contour_line", a.contour_line);
    a.structure.SetFromJson(in);
}

// The field is a plain int32_t and may hold a value outside the enum, which the default case
// covers. The result must be a literal, because the caller passes it on without a copy.
const char* RoofTypeName(int32_t type)
{
    switch (type) {
    case TRoofAttributes::kPlane: return "plane";
    case TRoofAttributes::kPoly: return "poly";
    default: return "invalid roof type";
    }
}

const char* ShellTypeName(int32_t type)
{
    switch (type) {
    case TShellAttributes::kExtruded: return "extruded";
    case TShellAttributes::kRevolved: return "revolved";
    case TShellAttributes::kRuled: return "ruled";
    default: return "invalid shell type";
    }
}

} // namespace

void TSlabAttributesHolder::ToJson(Json::Value& out) const
{
    PutIfSet(out, "contour_pen"_key, contour_pen);
    PutIfSet(out, "contour_line"_key, contour_line);
    PutIfSet(out, "contour_section_pen"_key, contour_section_pen);
    PutIfSet(out, "floor_fill_pen"_key, floor_fill_pen);
    PutIfSet(out, "floor_fill_bg_pen"_key, floor_fill_bg_pen);
    PutIfSet(out, "floor_fill"_key, floor_fill);
    structure.ToJson(out);
}

void TSlabAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    ReadStringIdMember(in, "contour_pen", contour_pen);
    ReadStringIdMember(in, "contour_line", contour_line);
    ReadStringIdMember(in, "contour_section_pen", contour_section_pen);
    ReadStringIdMember(in, "floor_fill_pen", floor_fill_pen);
    ReadStringIdMember(in, "floor_fill_bg_pen", floor_fill_bg_pen);
    ReadStringIdMember(in, "floor_fill", floor_fill);
    structure.SetFromJson(in);
}

void TRoofAttributesHolder::ToJson(Json::Value& out) const
{
    // StaticString keeps the pointer and copies nothing, which is right only for text that
    // outlives the JSON value.
    out["roof_type"_key] = Json::StaticString(RoofTypeName(roof_type));
    ShellBaseToJson(*this, out);
}

void TRoofAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    ShellBaseFromJson(*this, in);
    std::string text;
    // Any text other than "poly" means a plane roof, including the "invalid roof type" that ToJson
    // can write. If Text returns false, the present type stays.
    if (Text(in, "roof_type", text))
        roof_type = text == "poly" ? kPoly : kPlane;
}

void TShellAttributesHolder::ToJson(Json::Value& out) const
{
    out["shell_type"_key] = Json::StaticString(ShellTypeName(shell_type));
    ShellBaseToJson(*this, out);
}

void TShellAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    ShellBaseFromJson(*this, in);
    std::string text;
    // "revolved" gives 1, "ruled" gives 2 and any other text 0, extruded. A new shell type needs a
    // branch here and a case in ShellTypeName.
    if (Text(in, "shell_type", text))
        shell_type = text == "revolved" ? kRevolved : text == "ruled" ? kRuled : kExtruded;
}

void THorizontalStructureQuantitiesHolder::ToJson(Json::Value& out) const
{
    volume.ToJson(out["volume"_key]);
    // Perimeter and area are left out unless positive, so a missing key stands for zero. Thickness
    // is written even when it is 0.
    if (perimeter > 0)
        out["perimeter"_key] = perimeter;
    if (area > 0)
        out["area"_key] = area;
    out["thickness"_key] = thickness;
    interior_surface.ToJson(out["interior_surface"_key]);
    exterior_surface.ToJson(out["exterior_surface"_key]);
    edge_surface.ToJson(out["edge_surface"_key]);
    // Adds the composite part to the same object, through the base version to avoid calling this
    // override again.
    TCompositeQuantities::ToJson(out);
}

TSlabInfo::~TSlabInfo() = default;
TRoofInfo::~TRoofInfo() = default;
TShellInfo::~TShellInfo() = default;
