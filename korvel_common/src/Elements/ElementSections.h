#pragma once

#include "Elements/JsonSerializable.h"
#include "Elements/TStringId.h"
#include "Foundation/KorvelExport.h"

#include <json/value.h>

#include <cstdint>
#include <vector>

// Sections shared by several element records.

// How an element is tied to another one.
struct KORVEL_API TElementRelation
{
    enum : int32_t
    {
        kBegin = 0,
        kEnd = 1,
        kReferenceLine = 2,
        kReferenceLineEndpoints = 3,
        kIntersection = 4,
    };
    int32_t type = kBegin;
    TStringId id;
};

// "begin", "end", "reference line", "reference line endpoints",
// "intersection"; "unknown" for other values.
KORVEL_API const char* RelationTypeToString(int32_t type);

// Base of most placement holders. The relations come from the host and are
// only written; reading JSON changes nothing here.
class KORVEL_API TElementPlacement : public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;

    void AddRelation(const TElementRelation& relation) { relations.push_back(relation); }

    std::vector<TElementRelation> relations;
};

struct KORVEL_API TLayerQuantity
{
    double volume = 0;
    double surface = 0;
    TStringId building_material;
    int32_t component = 0;
};

// The layers of a composite structure, written after a quantities holder's
// own keys as "layers".
class KORVEL_API TCompositeQuantities : public IJsonSerializable
{
public:
    // Writes "layers" only (holders write their keys, then call this).
    void ToJson(Json::Value& out) const override;

    // The reference is valid until the next AddLayer.
    TLayerQuantity& AddLayer();
    TLayerQuantity& AddLayer(const TLayerQuantity& layer);
    // The caller keeps index below GetLayersCount.
    TLayerQuantity& GetLayer(int index) { return layers[static_cast<size_t>(index)]; }
    const TLayerQuantity& GetLayer(int index) const { return layers[static_cast<size_t>(index)]; }
    int GetLayersCount() const { return static_cast<int>(layers.size()); }
    bool HasLayers() const { return !layers.empty(); }

    std::vector<TLayerQuantity> layers;
};

// What an element is built of: a basic material, a composite or a profile.
struct KORVEL_API TStructureRef
{
    enum : int32_t
    {
        kBasic = 0,
        kComposite = 1,
        kProfile = 2,
    };
    int32_t structure_type = kBasic;
    TStringId id;

    // "structure_type" and the id under "building_material", "composite" or
    // "profile", into the holder's object.
    void ToJson(Json::Value& out) const;
    // Nothing changes without "structure_type"; an unknown type throws
    // KVException "Invalid structure type: <text>" and leaves this as it was.
    void SetFromJson(const Json::Value& in);
};

struct KORVEL_API TSolidInfo
{
    enum : int32_t
    {
        kSubtract = 0,
        kSubtractUp = 1,
        kSubtractDown = 2,
        kIntersect = 3,
        kAdd = 4,
    };
    TStringId element;
    int32_t operation = kIntersect;
    bool ignore_holes = false;
    bool operator_attributes = false;

    void ToJson(Json::Value& out) const;
    // Starts from the defaults, then applies what in holds.
    void SetFromJson(const Json::Value& in);
};

// "subtract", "substract_up" (spelt so in the format), "subtract_down",
// "intersect", "add"; "unknown" for other values.
KORVEL_API const char* SolidOperationToString(int32_t operation);
// The reverse; any other text is intersect.
KORVEL_API int32_t SolidOperationFromString(const std::string& text);

// The solid element operations the element takes part in.
class KORVEL_API TSolidOperations : public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    // "operators" and "targets", each when present, replace their list.
    void SetFromJson(const Json::Value& in) override;

    std::vector<TSolidInfo> operators;
    std::vector<TSolidInfo> targets;
};
