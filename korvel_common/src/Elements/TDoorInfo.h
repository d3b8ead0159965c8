/*
 * Describes elements that sit in a host as plain data structs with holder classes on top that add
 * JSON. Openings are the base form: door and skylight attributes extend the opening's attributes,
 * while the opening's placement extends the door's. Holders that own parameters or composite
 * figures publish them through void pointers into themselves and therefore can't be copied. The
 * records at the end combine the holders, several of which serve more than one element type.
 */
#pragma once

// Doors, windows, skylights and empty openings: elements placed into a host
// element.
#include "Elements/TObjectInfo.h"
#include "Elements/TRecordInfo.h"

struct KORVEL_API TOpeningAttributes
{
    TStringId pen;
    TStringId material;
    double width = 0;
    double height = 0;
    TLongStringId object;
    TLongStringId object_type;
    TStringId parent;
    TStringId label;
    TLongStringId name;
    // Door and skylight holders point it at their own storage, so it is valid no longer than the
    // holder lives.
    void* parameters = nullptr; // null for openings
};

struct KORVEL_API TDoorAttributes : TOpeningAttributes
{
    bool has_reveal = false;
};

struct KORVEL_API TSkylightAttributes : TOpeningAttributes
{
    double azimuth_angle = 0;
    double elevation_angle = 0;
};

struct KORVEL_API TDoorPlacement
{
    // The values travel in an int32_t field and appear in JSON as "begin", "center" and "end".
    enum FixPoint : int32_t
    {
        kBegin = 0,
        kCenter = 1,
        kEnd = 2
    };
    double lower = 0;
    // A new placement is centred, and stays so when the JSON has no "fix_point".
    int32_t fix_point = kCenter;
    double location = 0;
    double direction_x = 0;
    double direction_y = 0;
    double reveal_offset = 0;
    bool direction_z = false; // set: as wall; clear: vertical
};

// Deriving from the door placement lets the same two functions write and read the shared members
// of both.
struct KORVEL_API TOpeningPlacement : TDoorPlacement
{
    enum ShapeType : int32_t
    {
        kRectangular = 0,
        kCircular = 1,
        kPolygon = 2
    };
    // Holds a ShapeType value as a plain number; ToJson treats numbers outside the enum as a
    // polygon.
    int32_t shape_type = kRectangular;
    bool vertical = false;
};

// Height first, then width.
struct KORVEL_API TSizePair
{
    // The order matters for brace initialisation: TSizePair{2.1, 0.9} is 2.1 high and 0.9 wide.
    double height = 0;
    double width = 0;
};

struct KORVEL_API THeightTriple
{
    double nominal = 0;
    double reveal = 0;
    double opposite = 0;
};

struct KORVEL_API TDoorQuantities
{
    TGrossNet surface;
    TGrossNet volume;
    TSizePair reveal;
    TSizePair opposite;
    TSizePair nominal_reveal;
    TSizePair nominal_opposite;
    THeightTriple sill_height;
    THeightTriple head_height;
    // Set by the holder to its TCompositeQuantities base and null in a bare struct; cast it back
    // to that type.
    void* composite = nullptr;
};

struct KORVEL_API TSkylightQuantities
{
    double width = 0;
    double height = 0;
    double surface = 0;
    double volume = 0;
    double sill_height = 0;
    double header_height = 0;
    void* composite = nullptr;
};

// Has no pointer into itself, as parameters stays null, so unlike the door and skylight holders it
// doesn't delete copying.
class KORVEL_API TOpeningAttributesHolder : public TOpeningAttributes, public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;
};

class KORVEL_API TDoorAttributesHolder : public TDoorAttributes, public IJsonDeSerializable
{
public:
    // Ties the flat pointer to this object's storage. A copy would carry the address of the
    // source's storage, hence the deleted copy operations below.
    TDoorAttributesHolder() { parameters = &storage; }
    TDoorAttributesHolder(const TDoorAttributesHolder&) = delete;
    TDoorAttributesHolder& operator=(const TDoorAttributesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;

    TParametersStorage storage;
};

class KORVEL_API TSkylightAttributesHolder : public TSkylightAttributes, public IJsonDeSerializable
{
public:
    // The host reaches the parameters through this pointer, although ToJson leaves them out.
    TSkylightAttributesHolder() { parameters = &storage; }
    TSkylightAttributesHolder(const TSkylightAttributesHolder&) = delete;
    TSkylightAttributesHolder& operator=(const TSkylightAttributesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;

    TParametersStorage storage; // never in JSON
};

class KORVEL_API TDoorPlacementHolder : public TDoorPlacement, public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    // Absent "fix_point" and "direction_z" keep their values.
    void SetFromJson(const Json::Value& in) override;
};

class KORVEL_API TOpeningPlacementHolder : public TOpeningPlacement, public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;
};

// Skylights have no placement data. The empty methods still satisfy the interface, and the record
// writes "placement" as {}.
class KORVEL_API TSkylightPlacementHolder : public IJsonDeSerializable
{
public:
    void ToJson(Json::Value&) const override {}
    void SetFromJson(const Json::Value&) override {}
};

class KORVEL_API TDoorQuantitiesHolder : public TDoorQuantities, public TCompositeQuantities
{
public:
    // Converts to the base before the address becomes a void*, because the base need not start
    // where the holder does.
    TDoorQuantitiesHolder() { composite = static_cast<TCompositeQuantities*>(this); }
    TDoorQuantitiesHolder(const TDoorQuantitiesHolder&) = delete;
    TDoorQuantitiesHolder& operator=(const TDoorQuantitiesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
};

class KORVEL_API TSkylightQuantitiesHolder : public TSkylightQuantities, public TCompositeQuantities
{
public:
    TSkylightQuantitiesHolder() { composite = static_cast<TCompositeQuantities*>(this); }
    TSkylightQuantitiesHolder(const TSkylightQuantitiesHolder&) = delete;
    TSkylightQuantitiesHolder& operator=(const TSkylightQuantitiesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
};

// Windows use the door's holders unchanged and differ in the element type. Openings share the
// door's quantities but have their own attributes and placement.
KORVEL_RECORD(TDoorInfo, TDoorAttributesHolder, TDoorPlacementHolder, TDoorQuantitiesHolder, kElementDoor)
KORVEL_RECORD(TWindowInfo, TDoorAttributesHolder, TDoorPlacementHolder, TDoorQuantitiesHolder, kElementWindow)
KORVEL_RECORD(TSkylightInfo, TSkylightAttributesHolder, TSkylightPlacementHolder, TSkylightQuantitiesHolder,
              kElementSkylight)
KORVEL_RECORD(TOpeningInfo, TOpeningAttributesHolder, TOpeningPlacementHolder, TDoorQuantitiesHolder, kElementOpening)
