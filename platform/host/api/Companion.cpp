// What the companion add-on asks of the host beyond the common calls: the
// 'GOFS' query, the registration's first call, and its seams.
#include "host/api/HostState.h"

#include <cstring>

namespace kvhost {

using namespace detail;

int32_t GetEnvironmentBytes(uint32_t code, std::string& bytes)
{
    KVH_MAIN_ONLY("GetEnvironmentBytes");
    if (code != FourCC("GOFS"))
        return APIERR_BADPARS;
    const Json::Value& offset = S().project.settings["project_offset"];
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
    S().registrationCalls.push_back((m ? m->name : std::string("host")) + ":" + (details ? "set" : "null"));
    return NoError;
}

namespace control {

std::vector<std::string> RegistrationCalls() { return S().registrationCalls; }

void RefuseServiceRegistration(uint32_t code) { S().refusedServices.insert(code); }

} // namespace control

} // namespace kvhost

// --- element IFC properties (seam): kept in the element's fields, so undo
// and the project file carry them ---
namespace kvhost {

namespace {

constexpr const char* kIfcField = "ifc_properties";

Json::Value ValueToJson(const CompanionIfcValue& v)
{
    Json::Value out(Json::objectValue);
    out["primitive"] = v.primitiveType;
    out["integer"] = static_cast<Json::Int64>(v.integer);
    out["real"] = v.real;
    out["boolean"] = v.boolean;
    out["string"] = ToUtf8(v.string);
    out["type"] = ToUtf8(v.valueType);
    return out;
}

CompanionIfcValue ValueFromJson(const Json::Value& j)
{
    CompanionIfcValue v;
    if (!j.isObject())
        return v;
    v.primitiveType = j.get("primitive", 4).isInt() ? j.get("primitive", 4).asInt() : 4;
    v.integer = j.get("integer", 0).isInt64() ? j.get("integer", 0).asInt64() : 0;
    v.real = j.get("real", 0.0).isNumeric() ? j.get("real", 0.0).asDouble() : 0.0;
    v.boolean = j.get("boolean", false).isBool() && j.get("boolean", false).asBool();
    v.string = ToHostString(j.get("string", "").isString() ? j.get("string", "").asString() : std::string());
    v.valueType = ToHostString(j.get("type", "").isString() ? j.get("type", "").asString() : std::string());
    return v;
}

Json::Value ListToJson(const std::vector<CompanionIfcValue>& list)
{
    Json::Value out(Json::arrayValue);
    for (const auto& v : list)
        out.append(ValueToJson(v));
    return out;
}

std::vector<CompanionIfcValue> ListFromJson(const Json::Value& j)
{
    std::vector<CompanionIfcValue> out;
    if (j.isArray())
        for (const auto& v : j)
            out.push_back(ValueFromJson(v));
    return out;
}

Json::Value PropertyToJson(const CompanionIfcProperty& p)
{
    Json::Value out(Json::objectValue);
    out["set"] = ToUtf8(p.propertySet);
    out["name"] = ToUtf8(p.name);
    out["description"] = ToUtf8(p.description);
    out["kind"] = p.propertyType;
    out["single"] = ValueToJson(p.single);
    out["lower"] = ValueToJson(p.lower);
    out["upper"] = ValueToJson(p.upper);
    out["set_point"] = ValueToJson(p.setPoint);
    out["list"] = ListToJson(p.list);
    out["enumeration"] = ListToJson(p.enumerationValues);
    out["values"] = ListToJson(p.values);
    out["defining"] = ListToJson(p.defining);
    out["defined"] = ListToJson(p.defined);
    return out;
}

CompanionIfcProperty PropertyFromJson(const Json::Value& j)
{
    CompanionIfcProperty p;
    auto text = [&](const char* key) {
        return ToHostString(j.get(key, "").isString() ? j.get(key, "").asString() : std::string());
    };
    p.propertySet = text("set");
    p.name = text("name");
    p.description = text("description");
    p.propertyType = j.get("kind", 0).isInt() ? j.get("kind", 0).asInt() : 0;
    p.single = ValueFromJson(j["single"]);
    p.lower = ValueFromJson(j["lower"]);
    p.upper = ValueFromJson(j["upper"]);
    p.setPoint = ValueFromJson(j["set_point"]);
    p.list = ListFromJson(j["list"]);
    p.enumerationValues = ListFromJson(j["enumeration"]);
    p.values = ListFromJson(j["values"]);
    p.defining = ListFromJson(j["defining"]);
    p.defined = ListFromJson(j["defined"]);
    return p;
}

ElementRecord* FindElement(const Guid& guid)
{
    auto it = S().project.elements.find(guid);
    return it == S().project.elements.end() ? nullptr : &it->second;
}

} // namespace

int32_t CompanionGetIfcProperties(const Guid& element, std::vector<CompanionIfcProperty>& properties)
{
    KVH_MAIN_ONLY("CompanionGetIfcProperties");
    ElementRecord* rec = FindElement(element);
    if (!rec)
        return APIERR_BADID;
    properties.clear();
    const Json::Value& list = rec->element.fields[kIfcField];
    if (list.isArray())
        for (const auto& j : list)
            if (j.isObject())
                properties.push_back(PropertyFromJson(j));
    return NoError;
}

int32_t CompanionSetIfcProperty(const Guid& element, const CompanionIfcProperty& property)
{
    KVH_MAIN_ONLY("CompanionSetIfcProperty");
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    ElementRecord* rec = FindElement(element);
    if (!rec)
        return APIERR_BADID;
    if (property.name.empty())
        return APIERR_BADNAME;
    Json::Value& list = rec->element.fields[kIfcField];
    if (!list.isArray())
        list = Json::Value(Json::arrayValue);
    const std::string set = ToUtf8(property.propertySet), name = ToUtf8(property.name);
    for (auto& j : list) {
        if (j.get("set", "").asString() == set && j.get("name", "").asString() == name) {
            j = PropertyToJson(property);
            return NoError;
        }
    }
    list.append(PropertyToJson(property));
    return NoError;
}

int32_t CompanionRemoveIfcProperty(const Guid& element, const std::u16string& propertySet, const std::u16string& name)
{
    KVH_MAIN_ONLY("CompanionRemoveIfcProperty");
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    ElementRecord* rec = FindElement(element);
    if (!rec)
        return APIERR_BADID;
    Json::Value& list = rec->element.fields[kIfcField];
    if (!list.isArray())
        return APIERR_BADNAME;
    const std::string set = ToUtf8(propertySet), n = ToUtf8(name);
    Json::Value kept(Json::arrayValue);
    bool removed = false;
    for (const auto& j : list) {
        if (!removed && j.get("set", "").asString() == set && j.get("name", "").asString() == n)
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
