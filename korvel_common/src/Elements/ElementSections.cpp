#include "Elements/ElementSections.h"

#include "Elements/RecordJson.h"
#include "Foundation/KVException.h"
#include "Utils/JsonUtils.h"

#include <string>
#include <utility>

using RecordJson::operator""_key;

const char* RelationTypeToString(int32_t type)
{
    switch (type) {
    case TElementRelation::kBegin: return "begin";
    case TElementRelation::kEnd: return "end";
    case TElementRelation::kReferenceLine: return "reference line";
    case TElementRelation::kReferenceLineEndpoints: return "reference line endpoints";
    case TElementRelation::kIntersection: return "intersection";
    default: return "unknown";
    }
}

void TElementPlacement::ToJson(Json::Value& out) const
{
    if (relations.empty())
        return;
    Json::Value& list = out["relations"_key];
    for (const TElementRelation& relation : relations) {
        Json::Value item(Json::objectValue);
        item["type"_key] = Json::StaticString(RelationTypeToString(relation.type));
        item["id"_key] = relation.id.c_str();
        list.append(std::move(item));
    }
}

void TElementPlacement::SetFromJson(const Json::Value&) {}

void TCompositeQuantities::ToJson(Json::Value& out) const
{
    if (layers.empty())
        return;
    Json::Value& list = out["layers"_key];
    for (const TLayerQuantity& layer : layers) {
        Json::Value item(Json::objectValue);
        item["volume"_key] = layer.volume;
        if (layer.surface != 0)
            item["surface"_key] = layer.surface;
        if (!layer.building_material.IsEmpty())
            item["building_material"_key] = layer.building_material.c_str();
        if (layer.component >= 0)
            item["component"_key] = layer.component;
        list.append(std::move(item));
    }
}

TLayerQuantity& TCompositeQuantities::AddLayer()
{
    layers.emplace_back();
    return layers.back();
}

TLayerQuantity& TCompositeQuantities::AddLayer(const TLayerQuantity& layer)
{
    layers.push_back(layer);
    return layers.back();
}

void TStructureRef::ToJson(Json::Value& out) const
{
    switch (structure_type) {
    case kComposite:
        out["structure_type"_key] = Json::StaticString("composite");
        out["composite"_key] = id.c_str();
        break;
    case kProfile:
        out["structure_type"_key] = Json::StaticString("profile");
        out["profile"_key] = id.c_str();
        break;
    default:
        out["structure_type"_key] = Json::StaticString("basic");
        out["building_material"_key] = id.c_str();
        break;
    }
}

void TStructureRef::SetFromJson(const Json::Value& in)
{
    if (!in.isMember("structure_type"))
        return;
    const std::string type = in["structure_type"].asString();
    int32_t kind;
    const char* key;
    if (type == "basic") {
        kind = kBasic;
        key = "building_material";
    } else if (type == "composite") {
        kind = kComposite;
        key = "composite";
    } else if (type == "profile") {
        kind = kProfile;
        key = "profile";
    } else {
        std::string message("Invalid structure type: ");
        message += type;
        throw KVException(0, message);
    }
    TStringId newId;
    if (in.isMember(key))
        newId.Set(in[key].asString().c_str());
    structure_type = kind;
    id = newId;
}

const char* SolidOperationToString(int32_t operation)
{
    switch (operation) {
    case TSolidInfo::kSubtract: return "subtract";
    case TSolidInfo::kSubtractUp: return "substract_up";
    case TSolidInfo::kSubtractDown: return "subtract_down";
    case TSolidInfo::kIntersect: return "intersect";
    case TSolidInfo::kAdd: return "add";
    default: return "unknown";
    }
}

int32_t SolidOperationFromString(const std::string& text)
{
    if (text == "subtract")
        return TSolidInfo::kSubtract;
    if (text == "substract_up")
        return TSolidInfo::kSubtractUp;
    if (text == "subtract_down")
        return TSolidInfo::kSubtractDown;
    if (text == "add")
        return TSolidInfo::kAdd;
    return TSolidInfo::kIntersect;
}

void TSolidInfo::ToJson(Json::Value& out) const
{
    out["element"_key] = element.c_str();
    out["operation"_key] = Json::StaticString(SolidOperationToString(operation));
    out["ignore_holes"_key] = ignore_holes;
    out["operator_attributes"_key] = operator_attributes;
}

void TSolidInfo::SetFromJson(const Json::Value& in)
{
    *this = TSolidInfo();
    ReadStringIdMember(in, "element", element);
    if (in.isMember("operation"))
        operation = SolidOperationFromString(in["operation"].asString());
    ignore_holes = JsonUtils::GetMemberBoolValue(in, "ignore_holes", false);
    operator_attributes = JsonUtils::GetMemberBoolValue(in, "operator_attributes", false);
}

namespace {

void WriteList(const std::vector<TSolidInfo>& list, Json::StaticString key, Json::Value& out)
{
    for (const TSolidInfo& info : list) {
        Json::Value item(Json::objectValue);
        info.ToJson(item);
        out[key].append(std::move(item));
    }
}

void ReadList(const Json::Value& in, const char* key, std::vector<TSolidInfo>& list)
{
    if (!in.isMember(key))
        return;
    const Json::Value& items = in[key];
    list.clear();
    for (Json::ArrayIndex i = 0; i < items.size(); ++i) {
        TSolidInfo info;
        info.SetFromJson(items[i]);
        list.push_back(info);
    }
}

} // namespace

void TSolidOperations::ToJson(Json::Value& out) const
{
    WriteList(operators, "operators"_key, out);
    WriteList(targets, "targets"_key, out);
}

void TSolidOperations::SetFromJson(const Json::Value& in)
{
    ReadList(in, "operators", operators);
    ReadList(in, "targets", targets);
}
