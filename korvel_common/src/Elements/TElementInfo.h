#pragma once

#include "Catalogue/CatalogueRecords.h"
#include "Elements/ElementSections.h"
#include "Elements/ElementTypes.h"
#include "Elements/ElementValues.h"
#include "Elements/Geometry3D.h"
#include "Elements/JsonSerializable.h"
#include "Elements/TStringId.h"
#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"
#include "Ifc/IFCUserData.h"
#include "UserData/KorvelUserData.h"
#include "Utils/Point3DKV.h"

#include <json/value.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The header of an element record: the facts every element type shares.
struct KORVEL_API TElementInfoHeader
{
    enum Renovation : int32_t
    {
        kUndefined = -1,
        kNew = 0,
        kExisting = 1,
        kDemolished = 2
    };

    TStringId id;
    TElementType type = TElementType(0);
    TStringId group;
    TStringId hotlink;
    int32_t floor = INT32_MIN; // never set
    int32_t layer = 0;
    int32_t renovation = kExisting;
    TStringId renovation_filter;
    TStringId team_owner;
    TStringId team_lock;

    void ToJson(Json::Value& out) const;
    // Applies the keys present; an absent key leaves its field.
    void SetFromJson(const Json::Value& in);

    static const char* RenovationName(int32_t renovation);
};

// A host-neutral record of one element, as the local web API exchanges it.
// The concrete record of a type adds its attributes, placement and
// quantities sections.
class KORVEL_API TElementInfo : public KVAllocated
{
public:
    // Section flags of element requests.
    enum Section : int32_t
    {
        kGeometry = 1,
        kPlacement = 2,
        kAttributes = 4,
        kQuantities = 8,
        kUserData = 16,
        kIfc = 32,
        kSolidOperations = 64,
        kArray = 4096, // the list form of a reply; no part of a record
    };

    struct Geometry
    {
        Point3DKV outside_normal;
        std::vector<Shape3D> shapes;
        std::vector<MaterialStruct> materials;
    };

    TElementInfo(const TStringId& id, TElementType type);
    virtual ~TElementInfo();

    TElementInfo(const TElementInfo&) = delete;
    TElementInfo& operator=(const TElementInfo&) = delete;

    virtual const IJsonDeSerializable& GetAttributes() const = 0;
    virtual IJsonDeSerializable& GetAttributes() = 0;
    virtual const IJsonDeSerializable& GetPlacement() const = 0;
    virtual IJsonDeSerializable& GetPlacement() = 0;
    virtual const IJsonSerializable& GetQuantities() const = 0;

    // The element's JSON: "header", then the sections the flags name.
    void ToJson(int32_t flags, Json::Value& out);
    // Applies "header" and each section present in the element's JSON.
    void SetFromJson(const Json::Value& in);

    TElementInfoHeader header;
    IFCUserData ifc;
    KorvelUserData user_data;
    Geometry geometry;
    TSolidOperations solid_operations;
};

using TElementInfoPtr = std::unique_ptr<TElementInfo>;

// A new record of the concrete class of the type; KVException "Unsupported
// element type" for types without a record.
KORVEL_API TElementInfoPtr ElementInfoFactory(TElementType type, const TStringId& id, double minOpeningSize);
// The same record made in place for the time of one use: reading a list
// element by element needs no block of the heap per element.
KORVEL_API void WithElementInfo(TElementType type, const TStringId& id, double minOpeningSize,
                                const std::function<void(TElementInfo&)>& use);
