// --- ostrel: the resize edit and the library-part switch of the companion.
#include "host/api/CompanionEdits.h"
#include "host/api/HostState.h"

#include <cmath>

namespace kvhost {

using namespace detail;

namespace {

double Num(const Json::Value& v, double def = 0.0) { return v.isNumeric() ? v.asDouble() : def; }

bool HasBox(const Json::Value& f) { return f.isMember("box") && f["box"].isArray() && f["box"].size() == 6; }

// x' = o + r (x - o) for the plan coordinates of a point [x, y, ...] or {x, y, ...}.
void ScalePoint(Json::Value& p, const Vector3& o, double r)
{
    if (p.isArray() && p.size() >= 2) {
        p[0] = o.x + r * (Num(p[0]) - o.x);
        p[1] = o.y + r * (Num(p[1]) - o.y);
    } else if (p.isObject() && p.isMember("x") && p.isMember("y")) {
        p["x"] = o.x + r * (Num(p["x"]) - o.x);
        p["y"] = o.y + r * (Num(p["y"]) - o.y);
    }
}

void SetParam(Json::Value& params, const char* name, double value)
{
    if (!params.isArray())
        return;
    for (Json::Value& p : params)
        if (p["name"].asString() == name)
            p["value"] = value;
}

LibParam ParamFrom(const Json::Value& p)
{
    LibParam lp;
    lp.name = p["name"].asString();
    lp.typeCode = p["type"].isInt() ? p["type"].asInt() : 0;
    lp.typeMod = p["mod"].isInt() ? p["mod"].asInt() : 0;
    lp.dim1 = p["dim1"].isInt() ? p["dim1"].asInt() : 0;
    lp.dim2 = p["dim2"].isInt() ? p["dim2"].asInt() : 0;
    lp.value = Num(p["value"]);
    lp.text = ToHostString(p["text"].asString());
    for (const Json::Value& v : p["values"])
        v.isString() ? lp.texts.push_back(ToHostString(v.asString())) : lp.values.push_back(Num(v));
    return lp;
}

const Json::Value* LibraryPartAt(int32_t index)
{
    const Json::Value& list = HostState().project.extra["library_parts"];
    if (!list.isArray() || index < 1 || index > static_cast<int32_t>(list.size()))
        return nullptr;
    return &list[static_cast<Json::ArrayIndex>(index - 1)];
}

} // namespace

int32_t EditElements(const std::vector<Guid>& guids, const EditRecord& edit)
{
    KVH_MAIN_ONLY("EditElements");
    if (edit.kind != Edit_Resize)
        return APIERR_NOTSUPPORTED;
    const double from = std::hypot(edit.begin.x - edit.origin.x, edit.begin.y - edit.origin.y);
    const double to = std::hypot(edit.end.x - edit.origin.x, edit.end.y - edit.origin.y);
    if (from == 0.0 || !std::isfinite(to / from))
        return APIERR_BADPARS;
    const double r = to / from;
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    auto& elements = HostState().project.elements;
    for (const Guid& g : guids) {
        auto it = elements.find(g);
        if (it == elements.end())
            return APIERR_BADID;
        const int32_t type = it->second.element.header.type;
        if (type != ElementType_Object && type != ElementType_Lamp)
            return APIERR_BADELEMENTTYPE;
    }
    for (const Guid& g : guids) {
        Element& e = elements.Edit(g)->element;
        Json::Value& f = e.fields;
        if (f.isMember("position"))
            ScalePoint(f["position"], edit.origin, r);
        if (f.isMember("placement") && f["placement"].isObject() && f["placement"].isMember("position"))
            ScalePoint(f["placement"]["position"], edit.origin, r);
        if (HasBox(f)) {
            Json::Value& box = f["box"];
            for (Json::ArrayIndex i : {0u, 3u})
                box[i] = edit.origin.x + r * (Num(box[i]) - edit.origin.x);
            for (Json::ArrayIndex i : {1u, 4u})
                box[i] = edit.origin.y + r * (Num(box[i]) - edit.origin.y);
            // The part's size parameters follow the box the element now has.
            if (f.isMember("lib_params")) {
                SetParam(f["lib_params"], "A", Num(box[3]) - Num(box[0]));
                SetParam(f["lib_params"], "B", Num(box[4]) - Num(box[1]));
            }
        }
        EmitElementEvent(ElementEvent_Edited, g, e.header.type);
    }
    return NoError;
}

int32_t GetLibraryPartDefaults(int32_t index, std::vector<LibParam>& params)
{
    KVH_MAIN_ONLY("GetLibraryPartDefaults");
    const Json::Value* part = LibraryPartAt(index);
    if (!part)
        return APIERR_BADINDEX;
    params.clear();
    for (const Json::Value& p : (*part)["params"])
        params.push_back(ParamFrom(p));
    return NoError;
}

int32_t SetElementLibraryPart(Element& element, int32_t index, const std::vector<LibParam>& params)
{
    KVH_MAIN_ONLY("SetElementLibraryPart");
    const Json::Value* found = LibraryPartAt(index);
    if (!found)
        return APIERR_BADINDEX;
    const Json::Value part = *found; // the list may move while the record is written
    Json::Value lp(Json::objectValue);
    lp["own"] = part["own"].asString();
    lp["parent"] = part["parent"].asString();
    lp["document_name"] = part["name"].asString();
    lp["placeable"] = part["placeable"].asBool();
    lp["template"] = part["template"].asBool();
    lp["missing"] = part["missing"].asBool();
    element.fields["library_part"] = lp;
    if (element.fields.isMember("attributes") && element.fields["attributes"].isObject() &&
        element.fields["attributes"].isMember("object") && element.fields["attributes"]["object"].isString())
        element.fields["attributes"]["object"] = part["own"].asString(); // the sample's form names the part too
    return SetMemoParameters(element, params);
}

} // namespace kvhost
