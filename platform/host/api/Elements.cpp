// Element data the other element files share: the readers of an element's
// fields, the element record itself, and its IFC data.
#include "host/api/ElementsInternal.h"

namespace kvhost {
namespace elements {

double Num(const Json::Value& v, const char* key, double fallback)
{
    const Json::Value& x = v[key];
    return x.isNumeric() ? x.asDouble() : x.isBool() ? (x.asBool() ? 1 : 0) : fallback;
}

int32_t Int(const Json::Value& v, const char* key, int32_t fallback)
{
    const Json::Value& x = v[key];
    if (x.isNumeric())
        return static_cast<int32_t>(x.asDouble());
    if (x.isString()) {
        try {
            return std::stoi(x.asString());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

bool Bool(const Json::Value& v, const char* key, bool fallback)
{
    const Json::Value& x = v[key];
    return x.isBool() ? x.asBool() : x.isNumeric() ? x.asDouble() != 0 : fallback;
}

Guid GuidOf(const Json::Value& v)
{
    Guid g;
    if (v.isString())
        Guid::FromText(v.asString(), g);
    return g;
}

const detail::ElementRecord* Find(const Guid& guid)
{
    auto it = HostState().project.elements.find(guid);
    return it == HostState().project.elements.end() ? nullptr : &it->second;
}

double StoryLevel(int32_t story)
{
    for (const Story& s : HostState().project.stories)
        if (s.index == story)
            return s.level;
    return 0;
}

int32_t StructureFrom(const Json::Value& f)
{
    const std::string s = f["structure_type"].asString();
    if (s == "composite")
        return 1;
    if (s == "profile")
        return 2;
    if (s == "basic")
        return 0;
    if (f["composite"].isNumeric())
        return 1;
    if (f["profile"].isNumeric())
        return 2;
    return 0;
}

bool BoxOf(const Json::Value& f, double box[6])
{
    const Json::Value& b = f["box"];
    if (!b.isArray() || b.size() != 6)
        return false;
    for (Json::ArrayIndex i = 0; i < 6; ++i)
        box[i] = b[i].asDouble();
    return true;
}

bool IsOpeningType(int32_t type) { return type != 0 && type == OpeningTypeCode(control::GetSettings().hostVersion); }

std::vector<const detail::ElementRecord*> InWall(const Guid& wall)
{
    std::vector<const detail::ElementRecord*> out;
    const std::string text = wall.ToText();
    if (text.empty())
        return out;
    for (const auto& [g, r] : HostState().project.elements) {
        const int32_t t = r.element.header.type;
        if ((t == ElementType_Door || t == ElementType_Window) && RecordOf(r)["wall"].asString() == text)
            out.push_back(&r);
    }
    return out;
}

namespace {

IfcPropertyValue ValueFrom(const Json::Value& v)
{
    IfcPropertyValue out;
    const std::string p = v["primitive"].asString();
    out.primitive = p == "integer" ? 0 : p == "real" ? 1 : p == "boolean" ? 2 : p == "logical" ? 3 : 4;
    out.valueType = ToHostString(v["type"].asString());
    const Json::Value& x = v["value"];
    switch (out.primitive) {
    case 0:
    case 3: out.integer = x.isNumeric() ? x.asInt64() : 0; break;
    case 1: out.real = x.isNumeric() ? x.asDouble() : 0; break;
    case 2: out.boolean = x.isBool() && x.asBool(); break;
    default: out.text = ToHostString(x.isString() ? x.asString() : x.toStyledString()); break;
    }
    return out;
}

std::vector<IfcPropertyValue> ValuesFrom(const Json::Value& list)
{
    std::vector<IfcPropertyValue> out;
    for (const Json::Value& v : list)
        out.push_back(ValueFrom(v));
    return out;
}

} // namespace
} // namespace elements

using namespace elements;

int32_t GetElementRecord(const Guid& guid, Element& element)
{
    KVH_MAIN_ONLY("GetElementRecord");
    const detail::ElementRecord* r = Find(guid);
    if (!r || !detail::InCurrentDatabase(*r))
        return APIERR_BADID;
    element = CompleteOf(*r);
    return NoError;
}

int32_t GetIfcProperties(const Guid& guid, bool, std::vector<IfcProperty>& out)
{
    KVH_MAIN_ONLY("GetIfcProperties");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    out.clear();
    for (const Json::Value& p : r->element.fields["ifc_properties"]) {
        IfcProperty h;
        h.set = ToHostString(p["set"].asString());
        h.name = ToHostString(p["name"].asString());
        h.description = ToHostString(p["description"].asString());
        const std::string kind = p["kind"].asString();
        h.kind = kind == "list" ? 1 : kind == "bounded" ? 2 : kind == "enumerated" ? 3 : kind == "table" ? 4 : 0;
        h.nominal = ValueFrom(p["nominal"]);
        h.lower = ValueFrom(p["lower"]);
        h.upper = ValueFrom(p["upper"]);
        h.list = ValuesFrom(p["list"]);
        h.possible = ValuesFrom(p["possible"]);
        h.selected = ValuesFrom(p["selected"]);
        h.defining = ValuesFrom(p["defining"]);
        h.defined = ValuesFrom(p["defined"]);
        out.push_back(h);
    }
    return NoError;
}

int32_t GetIfcAttributes(const Guid& guid, bool, std::vector<IfcAttribute>& out)
{
    KVH_MAIN_ONLY("GetIfcAttributes");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    if (!HasQuantities(r->element.header.type) && !IsOpeningType(r->element.header.type))
        return APIERR_BADPARS;
    out.clear();
    const Json::Value& attrs = r->element.fields["ifc_attributes"];
    if (attrs.isArray()) {
        for (const Json::Value& a : attrs)
            out.push_back({ToHostString(a["name"].asString()), ToHostString(a["type"].asString()),
                           ToHostString(a["value"].asString())});
        return NoError;
    }
    out.push_back({u"GlobalId", u"IfcGloballyUniqueId", ToHostString(guid.ToText())});
    out.push_back({u"Name", u"IfcLabel", ToHostString(r->element.fields["name"].asString())});
    return NoError;
}

} // namespace kvhost
