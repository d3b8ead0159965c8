/*
 * Declares the data of slabs, roofs and shells in two layers. Plain structs hold the values, and
 * holder classes derive from them to add the JSON methods. The macro lines at the end combine the
 * holders into one record class per element type, with all three sharing the same quantities
 * holder.
 */
#pragma once

// Slabs, roofs and shells: the horizontal and free-form structures.
#include "Elements/TRecordInfo.h"

struct KORVEL_API TSlabAttributes
{
    TStringId contour_pen;
    TStringId contour_line;
    TStringId contour_section_pen;
    TStringId floor_fill_pen;
    TStringId floor_fill_bg_pen;
    TStringId floor_fill;
    TStructureRef structure;
};

struct KORVEL_API TShellBaseAttributes
{
    TStringId pen;
    TStringId line;
    TStringId contour_pen;
    TStringId contour_line;
    TStructureRef structure;
};

struct KORVEL_API TRoofAttributes : TShellBaseAttributes
{
    // The JSON carries names, not these numbers, so a new value also needs its text in
    // RoofTypeName and in TRoofAttributesHolder::SetFromJson.
    enum RoofType : int32_t
    {
        kPlane = 0,
        kPoly = 1
    };
    int32_t roof_type = kPlane;
};

struct KORVEL_API TShellAttributes : TShellBaseAttributes
{
    enum ShellType : int32_t
    {
        kExtruded = 0,
        kRevolved = 1,
        kRuled = 2
    };
    int32_t shell_type = kExtruded;
};

struct KORVEL_API THorizontalStructureQuantities
{
    TGrossNet volume;
    double perimeter = 0;
    double area = 0;
    double thickness = 0;
    TGrossNet interior_surface;
    TGrossNet exterior_surface;
    TGrossNet edge_surface;
    // Not part of the JSON that the holder writes.
    double min_opening_size = 0;
    void* composite = nullptr; // the holder's layer list (TCompositeQuantities), for the flat interface
};

// Holds no pointer to itself, so unlike the quantities holder it need not forbid copying.
class KORVEL_API TSlabAttributesHolder : public TSlabAttributes, public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;
};

class KORVEL_API TRoofAttributesHolder : public TRoofAttributes, public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;
};

class KORVEL_API TShellAttributesHolder : public TShellAttributes, public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;
};

// The three placement classes add nothing to the relation list; they inherit its handle and its
// ban on copying.
class KORVEL_API TSlabPlacementHolder : public TRelationsPlacementHolder
{};
class KORVEL_API TRoofPlacementHolder : public TRelationsPlacementHolder
{};
class KORVEL_API TShellPlacementHolder : public TRelationsPlacementHolder
{};

class KORVEL_API THorizontalStructureQuantitiesHolder : public THorizontalStructureQuantities,
                                                        public TCompositeQuantities
{
public:
    // The cast matters: TCompositeQuantities is the second base, so its address normally differs
    // from that of the whole object. Storing a bare this would give the flat interface a wrong
    // pointer.
    THorizontalStructureQuantitiesHolder() { composite = static_cast<TCompositeQuantities*>(this); }
    // A copy would carry a composite pointer into the object it was copied from.
    THorizontalStructureQuantitiesHolder(const THorizontalStructureQuantitiesHolder&) = delete;
    THorizontalStructureQuantitiesHolder& operator=(const THorizontalStructureQuantitiesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
};

// The last argument becomes the type the record passes to TElementInfo. The destructors are
// defined in TSlabInfo.cpp.
KORVEL_RECORD(TSlabInfo, TSlabAttributesHolder, TSlabPlacementHolder, THorizontalStructureQuantitiesHolder,
              kElementSlab)
KORVEL_RECORD(TRoofInfo, TRoofAttributesHolder, TRoofPlacementHolder, THorizontalStructureQuantitiesHolder,
              kElementRoof)
KORVEL_RECORD(TShellInfo, TShellAttributesHolder, TShellPlacementHolder, THorizontalStructureQuantitiesHolder,
              kElementShell)
