// What the companion add-on asks of the host beyond the common calls: the
// 'GOFS' query, the registration's first call, and its seams.
#include "host/api/CompanionApi.h"
#include "host/api/HostState.h"

#include <cstring>

namespace kvhost {

using namespace detail;

int32_t GetEnvironmentBytes(uint32_t code, std::string& bytes)
{
    KVH_MAIN_ONLY("GetEnvironmentBytes");
    if (code != FourCC("GOFS"))
        return APIERR_BADPARS;
    const Json::Value& offset = HostState().project.settings["project_offset"];
    double xy[2] = {0.0, 0.0};
    for (Json::ArrayIndex i = 0; i < 2; ++i)
        if (offset.isArray() && offset.size() > i && offset[i].isNumeric())
            xy[i] = offset[i].asDouble();
    bytes.assign(reinterpret_cast<const char*>(xy), sizeof(xy));
    return NoError;
}

int32_t RegistrationBegins(const void* details)
{
    KVH_MAIN_ONLY("RegistrationBegins");
    Module* m = CurrentModule();
    HostState().registrationCalls.push_back((m ? m->name : std::string("host")) + ":" + (details ? "set" : "null"));
    return NoError;
}

namespace control {

std::vector<std::string> RegistrationCalls() { return HostState().registrationCalls; }

void RefuseServiceRegistration(uint32_t code) { HostState().refusedServices.insert(code); }

} // namespace control

} // namespace kvhost

// --- element IFC property writes: in the element's "ifc_properties", the
// form GetIfcProperties reads ---
namespace kvhost {

namespace {

const char* PrimitiveName(int32_t primitive)
{
    switch (primitive) {
    case 0: return "integer";
    case 1: return "real";
    case 2: return "boolean";
    case 3: return "logical";
    default: return "string";
    }
}

const char* KindName(int32_t kind)
{
    switch (kind) {
    case 1: return "list";
    case 2: return "bounded";
    case 3: return "enumerated";
    case 4: return "table";
    case 5: return "reference";
    default: return "single";
    }
}

Json::Value ValueJson(const IfcPropertyValue& v)
{
    Json::Value out(Json::objectValue);
    out["primitive"] = PrimitiveName(v.primitive);
    out["type"] = ToUtf8(v.valueType);
    switch (v.primitive) {
    case 0:
    case 3: out["value"] = static_cast<Json::Int64>(v.integer); break;
    case 1: out["value"] = v.real; break;
    case 2: out["value"] = v.boolean; break;
    default: out["value"] = ToUtf8(v.text); break;
    }
    return out;
}

Json::Value ValuesJson(const std::vector<IfcPropertyValue>& list)
{
    Json::Value out(Json::arrayValue);
    for (const auto& v : list)
        out.append(ValueJson(v));
    return out;
}

Json::Value PropertyJson(const IfcProperty& p)
{
    Json::Value out(Json::objectValue);
    out["set"] = ToUtf8(p.set);
    out["name"] = ToUtf8(p.name);
    out["description"] = ToUtf8(p.description);
    out["kind"] = KindName(p.kind);
    out["nominal"] = ValueJson(p.nominal);
    out["lower"] = ValueJson(p.lower);
    out["upper"] = ValueJson(p.upper);
    out["list"] = ValuesJson(p.list);
    out["possible"] = ValuesJson(p.possible);
    out["selected"] = ValuesJson(p.selected);
    out["defining"] = ValuesJson(p.defining);
    out["defined"] = ValuesJson(p.defined);
    return out;
}

// The element to change.
ElementRecord* FindElement(const Guid& guid) { return HostState().project.elements.Edit(guid); }

bool Same(const Json::Value& j, const std::string& set, const std::string& name)
{
    return j.isObject() && j["set"].isString() && j["set"].asString() == set && j["name"].isString() &&
           j["name"].asString() == name;
}

} // namespace

int32_t SetIfcProperty(const Guid& element, const IfcProperty& property)
{
    KVH_MAIN_ONLY("SetIfcProperty");
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    ElementRecord* rec = FindElement(element);
    if (!rec)
        return APIERR_BADID;
    if (property.name.empty())
        return APIERR_BADNAME;
    Json::Value& list = rec->element.fields["ifc_properties"];
    if (!list.isArray())
        list = Json::Value(Json::arrayValue);
    const std::string set = ToUtf8(property.set), name = ToUtf8(property.name);
    for (auto& j : list)
        if (Same(j, set, name)) {
            j = PropertyJson(property);
            return NoError;
        }
    list.append(PropertyJson(property));
    return NoError;
}

int32_t RemoveIfcProperty(const Guid& element, const std::u16string& propertySet, const std::u16string& name)
{
    KVH_MAIN_ONLY("RemoveIfcProperty");
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    ElementRecord* rec = FindElement(element);
    if (!rec)
        return APIERR_BADID;
    Json::Value& list = rec->element.fields["ifc_properties"];
    if (!list.isArray())
        return APIERR_BADNAME;
    const std::string set = ToUtf8(propertySet), n = ToUtf8(name);
    Json::Value kept(Json::arrayValue);
    bool removed = false;
    for (const auto& j : list) {
        if (!removed && Same(j, set, n))
            removed = true;
        else
            kept.append(j);
    }
    list = kept;
    return removed ? NoError : APIERR_BADNAME;
}

} // namespace kvhost

// --- view rebuilds (seam) ---
namespace kvhost {

int32_t CompanionRebuildView(int32_t database)
{
    KVH_MAIN_ONLY("CompanionRebuildView");
    if (database != 1 && database != 4)
        return APIERR_BADDATABASE;
    control::Say(database == 1 ? "view rebuilt: floor plan" : "view rebuilt: 3D");
    return NoError;
}

} // namespace kvhost
