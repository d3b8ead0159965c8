// Element memos (segments, library part parameters) and library parts.
#include "host/api/ElementsInternal.h"

namespace kvhost {
namespace {

using namespace elements;

Guid DerivedGuid(const Guid& base, int index)
{
    Guid g = base;
    g.bytes[15] = static_cast<uint8_t>(g.bytes[15] ^ (index + 1));
    g.bytes[14] = static_cast<uint8_t>(g.bytes[14] ^ 0x5A);
    return g;
}

void ParamsFromSample(const Json::Value& par, std::vector<LibParam>& out)
{
    for (const std::string& name : par.getMemberNames()) {
        const Json::Value& v = par[name];
        LibParam p;
        p.name = name;
        if (v.isArray() && !v.empty()) {
            p.typeMod = 2;
            const bool rows = v[0].isArray();
            p.dim1 = static_cast<int32_t>(v.size());
            p.dim2 = rows ? static_cast<int32_t>(v[0].size()) : 1;
            const Json::Value& first = rows ? v[0][0] : v[0];
            p.typeCode = first.isString() ? 12 : first.isBool() ? 13 : 4;
            auto add = [&](const Json::Value& x) {
                if (p.typeCode == 12)
                    p.texts.push_back(ToHostString(x.asString()));
                else
                    p.values.push_back(x.isBool() ? (x.asBool() ? 1 : 0) : x.asDouble());
            };
            for (const Json::Value& row : v) {
                if (rows)
                    for (const Json::Value& x : row)
                        add(x);
                else
                    add(row);
            }
        } else if (v.isString()) {
            p.typeCode = 12;
            p.text = ToHostString(v.asString());
        } else if (v.isBool()) {
            p.typeCode = 13;
            p.value = v.asBool() ? 1 : 0;
        } else {
            p.typeCode = 4;
            p.value = v.asDouble();
        }
        out.push_back(p);
    }
}

} // namespace

int32_t GetElementMemo(const Guid& guid, ElementMemo& memo)
{
    KVH_MAIN_ONLY("GetElementMemo");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    memo = ElementMemo{};
    const Json::Value& f = r->element.fields;
    const Json::Value& segs = f.isMember("segments") ? f["segments"] : f["attributes"]["segments"];
    int i = 0;
    for (const Json::Value& s : segs) {
        Segment seg;
        seg.guid = s.isMember("guid") ? GuidOf(s["guid"]) : DerivedGuid(guid, i);
        seg.structure = StructureFrom(s);
        seg.buildingMaterial = Int(s, "building_material");
        seg.profile = Int(s, "profile");
        const std::string kind = s.isMember("column_type") ? s["column_type"].asString() : s["beam_type"].asString();
        seg.circular = kind == "circle";
        seg.endsOverridden = s.isMember("ends_material");
        seg.endsMaterial = Int(s, "ends_material");
        seg.veneerBuildingMaterial = Int(s, "veneer_building_material");
        seg.veneerThickness = Num(s, "veneer_thickness", seg.veneerBuildingMaterial ? 0.02 : 0);
        seg.left = Int(s, "left_building_material");
        seg.right = Int(s, "right_building_material");
        seg.top = Int(s, "top_building_material");
        seg.bottom = Int(s, "bottom_building_material");
        seg.ends = Int(s, "ends_building_material");
        memo.segments.push_back(seg);
        ++i;
    }
    if (f["lib_params"].isArray()) {
        for (const Json::Value& p : f["lib_params"]) {
            LibParam lp;
            lp.name = p["name"].asString();
            lp.typeCode = Int(p, "type");
            lp.typeMod = Int(p, "mod");
            lp.dim1 = Int(p, "dim1");
            lp.dim2 = Int(p, "dim2");
            lp.value = Num(p, "value");
            lp.text = ToHostString(p["text"].asString());
            for (const Json::Value& v : p["values"])
                v.isString() ? lp.texts.push_back(ToHostString(v.asString())) : lp.values.push_back(v.asDouble());
            memo.params.push_back(lp);
        }
    } else {
        ParamsFromSample(f["attributes"]["par"], memo.params);
    }
    return NoError;
}

int32_t SetMemoParameters(Element& element, const std::vector<LibParam>& params)
{
    KVH_MAIN_ONLY("SetMemoParameters");
    Json::Value list(Json::arrayValue);
    for (const LibParam& p : params) {
        Json::Value v;
        v["name"] = p.name;
        v["type"] = p.typeCode;
        v["mod"] = p.typeMod;
        v["dim1"] = p.dim1;
        v["dim2"] = p.dim2;
        v["value"] = p.value;
        v["text"] = ToUtf8(p.text);
        Json::Value values(Json::arrayValue);
        for (double d : p.values)
            values.append(d);
        for (const std::u16string& t : p.texts)
            values.append(ToUtf8(t));
        v["values"] = values;
        list.append(v);
    }
    element.fields["lib_params"] = list;
    return NoError;
}

int32_t GetLibPart(const Guid& guid, LibPart& part)
{
    KVH_MAIN_ONLY("GetLibPart");
    const detail::ElementRecord* r = Find(guid);
    if (!r)
        return APIERR_BADID;
    const Json::Value& f = r->element.fields;
    const Json::Value& lp = f["library_part"];
    const Json::Value& at = f["attributes"];
    if (lp.isObject()) {
        part.ownUnId = ToHostString(lp["own"].asString());
        part.parentUnId = ToHostString(lp["parent"].asString());
        part.docName = ToHostString(lp["document_name"].asString());
        part.placeable = Bool(lp, "placeable");
        part.isTemplate = Bool(lp, "template");
        part.missing = Bool(lp, "missing");
        return NoError;
    }
    // An element written through the host names its part by the part's index.
    const Json::Value& parts = HostState().project.extra["library_parts"];
    const Json::Value& index = f["library_part_index"];
    if (index.isInt() && parts.isArray() && index.asInt() >= 1 && index.asUInt() <= parts.size()) {
        const Json::Value& p = parts[index.asUInt() - 1];
        part.ownUnId = ToHostString(p["own"].asString());
        part.parentUnId = ToHostString(p["parent"].asString());
        part.docName = ToHostString(p["name"].asString());
        part.placeable = Bool(p, "placeable");
        part.isTemplate = Bool(p, "template");
        part.missing = Bool(p, "missing");
        return NoError;
    }
    if (!at["object"].isString())
        return APIERR_BADID;
    part.ownUnId = ToHostString(at["object"].asString());
    part.parentUnId = ToHostString(at["object_type"].asString());
    part.docName = ToHostString(at.isMember("document_name") ? at["document_name"].asString() : f["name"].asString());
    part.placeable = Bool(at, "is_placeable");
    part.isTemplate = Bool(at, "is_template");
    part.missing = Bool(at, "missing_definition");
    return NoError;
}

} // namespace kvhost
