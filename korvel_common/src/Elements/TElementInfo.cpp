/*
 * Converts whole element records to and from JSON and creates the record class that fits an
 * element type. Writing starts with the header and adds the sections chosen by flags, with the
 * placement, attributes and quantities supplied by the concrete record. Reading updates the
 * sections present in the input and leaves the others alone. The two creation functions share one
 * switch over the element types: one returns a record on the heap, the other lends a local record
 * to a callback.
 */
#include "Elements/TElementInfo.h"

#include "Elements/RecordJson.h"
#include "Elements/TElementInfoTypes.h"
#include "Foundation/KVException.h"
#include "Utils/JsonUtils.h"

#include <string>
#include <utility>

using RecordJson::operator""_key;

namespace {

bool IsEmpty(const TStringId& id) { return !static_cast<bool>(id); }

void WriteIdIfSet(Json::Value& out, Json::StaticString key, const TStringId& id)
{
    // Leaves the member out for an empty id, so its absence in the JSON means "not set".
    if (!IsEmpty(id))
        out[key] = static_cast<const char*>(id);
}

} // namespace

// ---------------------------------------------------------------------------
// Header

const char* TElementInfoHeader::RenovationName(int32_t renovation)
{
    // Literals again, as the caller stores the pointer in a StaticString. Numbers outside the four
    // values give "invalid renovation", which reads back as kUndefined.
    switch (renovation) {
    case kUndefined: return "undefined";
    case kNew: return "new";
    case kExisting: return "existing";
    case kDemolished: return "demolished";
    default: return "invalid renovation";
    }
}

void TElementInfoHeader::ToJson(Json::Value& out) const
{
    // The id is written even when empty, unlike the optional ids below.
    out["id"_key] = static_cast<const char*>(id);
    out["type"_key] = Json::StaticString(ElementTypeToString(type));
    WriteIdIfSet(out, "group"_key, group);
    WriteIdIfSet(out, "hotlink"_key, hotlink);
    out["floor"_key] = floor;
    out["layer"_key] = layer;
    out["renovation"_key] = Json::StaticString(RenovationName(renovation));
    WriteIdIfSet(out, "renovation_filter"_key, renovation_filter);
    WriteIdIfSet(out, "team_owner"_key, team_owner);
    WriteIdIfSet(out, "team_lock"_key, team_lock);
}

void TElementInfoHeader::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    ReadStringIdMember(in, "id", id);
    // Changes the header's type alone. The class of the record was fixed at creation, so a
    // TWallInfo keeps its wall attributes whatever type the text names.
    if (in.isMember("type"))
        type = ElementTypeFromString(in["type"].asString().c_str());
    ReadStringIdMember(in, "group", group);
    ReadStringIdMember(in, "hotlink", hotlink);
    floor = JsonUtils::GetMemberIntValue(in, "floor", floor);
    layer = JsonUtils::GetMemberIntValue(in, "layer", layer);
    if (in.isMember("renovation")) {
        const std::string text = in["renovation"].asString();
        // A present text that matches none of the three, such as "undefined" or a misspelt one,
        // sets kUndefined; without the member the old value stays.
        renovation = text == "new"          ? kNew
                     : text == "existing"   ? kExisting
                     : text == "demolished" ? kDemolished
                                            : kUndefined;
    }
    ReadStringIdMember(in, "renovation_filter", renovation_filter);
    ReadStringIdMember(in, "team_owner", team_owner);
    ReadStringIdMember(in, "team_lock", team_lock);
}

// ---------------------------------------------------------------------------
// Record

TElementInfo::TElementInfo(const TStringId& id, TElementType type)
{
    header.id = id;
    header.type = type;
}

TElementInfo::~TElementInfo() = default;

void TElementInfo::ToJson(int32_t flags, Json::Value& out)
{
    // The header doesn't depend on flags: with flags 0 it is the one section written.
    header.ToJson(out["header"_key]);
    if (flags & kGeometry) {
        Json::Value& g = out["geometry"_key];
        Json::Value& normal = g["outside_normal"_key];
        normal["x"_key] = geometry.outside_normal.x;
        normal["y"_key] = geometry.outside_normal.y;
        normal["z"_key] = geometry.outside_normal.z;
        // The check comes before the indexing, which would otherwise leave a null "shapes" member.
        // The first append turns that null into an array.
        if (!geometry.shapes.empty()) {
            Json::Value& shapes = g["shapes"_key];
            for (const Shape3D& shape : geometry.shapes) {
                Json::Value item(Json::objectValue);
                shape.ToJson(item);
                shapes.append(std::move(item));
            }
        }
        if (!geometry.materials.empty()) {
            Json::Value& materials = g["materials"_key];
            for (const MaterialStruct& material : geometry.materials) {
                Json::Value item(Json::objectValue);
                material.ToJson(item);
                materials.append(std::move(item));
            }
        }
    }
    if (flags & kPlacement) {
        Json::Value& p = out["placement"_key];
        // Starts the section as an empty object, so a part that writes nothing, like a skylight's
        // placement, gives {} and not null. It also drops what out held under this key before.
        p = Json::Value(Json::objectValue);
        GetPlacement().ToJson(p);
    }
    if (flags & kAttributes) {
        Json::Value& a = out["attributes"_key];
        a = Json::Value(Json::objectValue);
        GetAttributes().ToJson(a);
    }
    // Quantities and geometry go out only; SetFromJson looks at neither.
    if (flags & kQuantities) {
        Json::Value& q = out["quantities"_key];
        q = Json::Value(Json::objectValue);
        GetQuantities().ToJson(q);
    }
    if (flags & kUserData) {
        Json::Value& u = out["user_data"_key];
        u = Json::Value(Json::objectValue);
        user_data.ToJson(u);
    }
    if (flags & kIfc) {
        Json::Value& i = out["ifc"_key];
        i = Json::Value(Json::objectValue);
        ifc.ToJSON(i);
    }
    if (flags & kSolidOperations) {
        Json::Value& s = out["solid_operations"_key];
        s = Json::Value(Json::objectValue);
        solid_operations.ToJson(s);
    }
}

void TElementInfo::SetFromJson(const Json::Value& in)
{
    // Input that is no object is ignored as a whole.
    if (!in.isObject())
        return;
    // Sections are applied one after another without rollback: if a later one throws, the earlier
    // ones keep their new values.
    if (in.isMember("header"))
        header.SetFromJson(in["header"]);
    if (in.isMember("placement"))
        GetPlacement().SetFromJson(in["placement"]);
    if (in.isMember("attributes"))
        GetAttributes().SetFromJson(in["attributes"]);
    if (in.isMember("user_data"))
        user_data.SetFromJson(in["user_data"]);
    // "ifc" is accepted and changes nothing.
    if (in.isMember("solid_operations"))
        solid_operations.SetFromJson(in["solid_operations"]);
}

// ---------------------------------------------------------------------------
// Factory

namespace {

// A record class, and whether its quantities take the smallest opening size.
template <class Record, bool MinOpening = false>
struct Kind
{
    using Type = Record;
    static void Prepare(Record& record, double minOpeningSize)
    {
        // The branch not taken is discarded at compile time, so a record class without
        // min_opening_size in its quantities still compiles. For a wall 0.5 is stored; for a door
        // the same argument has no effect.
        if constexpr (MinOpening)
            record.quantities.min_opening_size = minOpeningSize;
        else
            (void)record, (void)minOpeningSize;
    }
};

// Calls make with the kind of the type's record.
template <class Make>
decltype(auto) ByType(TElementType type, Make&& make)
{
    // Passes make an empty Kind object whose type names the record class; no record exists yet.
    // With the deduced return type, make must return the same type for every case. A new element
    // type needs a line here to be creatable by either function below.
    switch (type) {
    case kElementWall: return make(Kind<TWallInfo, true>{});
    case kElementSlab: return make(Kind<TSlabInfo, true>{});
    case kElementRoof: return make(Kind<TRoofInfo, true>{});
    case kElementShell: return make(Kind<TShellInfo, true>{});
    case kElementColumn: return make(Kind<TColumnInfo>{});
    case kElementBeam: return make(Kind<TBeamInfo>{});
    case kElementDoor: return make(Kind<TDoorInfo>{});
    case kElementWindow: return make(Kind<TWindowInfo>{});
    case kElementSkylight: return make(Kind<TSkylightInfo>{});
    case kElementLamp: return make(Kind<TLampInfo>{});
    case kElementObject: return make(Kind<TObjectInfo>{});
    case kElementOpening: return make(Kind<TOpeningInfo>{});
    case kElementZone: return make(Kind<TZoneInfo>{});
    // Thrown before make is called, so an unsupported type creates nothing.
    default: throw KVException("Unsupported element type");
    }
}

} // namespace

TElementInfoPtr ElementInfoFactory(TElementType type, const TStringId& id, double minOpeningSize)
{
    // The return type is spelled out because each record class would otherwise give its own
    // unique_ptr type, and ByType could not deduce a single one.
    return ByType(type, [&](auto kind) -> TElementInfoPtr {
        using K = decltype(kind);
        auto record = std::make_unique<typename K::Type>(id);
        // Sets the smallest opening size before the record is handed out, so the caller never sees
        // one without it.
        K::Prepare(*record, minOpeningSize);
        return record;
    });
}

void WithElementInfo(TElementType type, const TStringId& id, double minOpeningSize,
                     const std::function<void(TElementInfo&)>& use)
{
    ByType(type, [&](auto kind) {
        using K = decltype(kind);
        // The record is a local variable that ends with this call, also when use throws. The
        // callback must not keep the reference or pointers into the record; ElementInfoFactory
        // serves callers that need it longer.
        typename K::Type record(id);
        K::Prepare(record, minOpeningSize);
        use(record);
    });
}
