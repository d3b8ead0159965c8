/*
 * Lays out the data of columns and beams in two layers. Plain structs hold the values and reach
 * the segment lists through void pointers; the holder classes derive from them, own the lists and
 * add the JSON conversion. Each holder sets those pointers to its own members on construction,
 * which is why holders can't be copied. The record macro at the end joins the attribute, placement
 * and quantity holders into one record per element type.
 */
#pragma once

// Columns and beams, made of segments that each carry their own attributes
// and quantities.
#include "Elements/TRecordInfo.h"

#include <deque>

// Extrusion types of column and beam segments.
enum TExtrusionType : int32_t
{
    // JSON carries names for these values, so a new type also needs its text in both ExtrusionName
    // and ExtrusionFromText.
    kExtrusionRectangle = 0,
    kExtrusionCircle = 1,
    kExtrusionProfile = 2
};

struct KORVEL_API TColumnSegmentAttributes
{
    TStringId id;
    TStructureRef structure;
    // A plain int32_t can hold numbers outside TExtrusionType; such a value is written as "invalid
    // extrusion type".
    int32_t column_type = kExtrusionRectangle;
    TStringId ends_material;
    TStringId veneer_building_material;
};

struct KORVEL_API TColumnAttributes
{
    TStringId core_pen;
    TStringId veneer_line_pen;
    // Null in a bare TColumnAttributes. Code that reads it has to cast it to
    // TSegmentList<TColumnSegmentAttributes>*.
    void* segments = nullptr; // the holder's segment list, for the flat interface
};

struct KORVEL_API TBeamSegmentAttributes
{
    TStringId id;
    TStructureRef structure;
    int32_t beam_type = kExtrusionRectangle;
    TStringId left_building_material;
    TStringId right_building_material;
    TStringId top_building_material;
    TStringId bottom_building_material;
    TStringId ends_building_material;
};

struct KORVEL_API TBeamAttributes
{
    TStringId pen;
    TStringId line;
    TStringId ref_pen;
    TStringId ref_line;
    void* segments = nullptr;
};

struct KORVEL_API TColumnSegmentQuantity
{
    TGrossNet core_volume;
    TGrossNet core_surface;
    TGrossNet core_top_surface;
    TGrossNet core_bottom_surface;
    // A gross value above 0 here is what makes the veneer figures appear in JSON.
    TGrossNet veneer_volume;
    TGrossNet veneer_surface;
    TGrossNet veneer_top_surface;
    TGrossNet veneer_bottom_surface;
    double area = 0;
    TRange range; // filled by the host; never in JSON
};

// The inherited members describe the whole column in the same form as one segment, which lets one
// function write both.
struct KORVEL_API TColumnQuantities : TColumnSegmentQuantity
{
    double perimeter = 0;
    void* segments = nullptr;
    // Holds the address of the holder's TCompositeQuantities base, so it must be cast back to
    // exactly that type.
    void* composite = nullptr;
};

struct KORVEL_API TBeamSegmentQuantity
{
    TGrossNet volume;
    TRange length;
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
    // Counts towards the net surface in JSON together with the four sides.
    double ends = 0;
};

struct KORVEL_API TBeamQuantities : TBeamSegmentQuantity
{
    void* segments = nullptr;
    void* composite = nullptr;
};

// Segment lists keep their elements in place, so a reference from
// AddSegment stays valid.
template <class T>
using TSegmentList = std::deque<T>;

// Copying is deleted because segments points into the object itself: a member-wise copy would
// still refer to the list of its source.
class KORVEL_API TColumnAttributesHolder : public TColumnAttributes, public IJsonDeSerializable
{
public:
    TColumnAttributesHolder() { segments = &segment_list; }
    TColumnAttributesHolder(const TColumnAttributesHolder&) = delete;
    TColumnAttributesHolder& operator=(const TColumnAttributesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
    // A present "segments" replaces the segment list.
    void SetFromJson(const Json::Value& in) override;
    // The reference holds while further segments are added, but not past a SetFromJson that
    // replaces the list.
    TColumnSegmentAttributes& AddSegment() { return segment_list.emplace_back(); }

    TSegmentList<TColumnSegmentAttributes> segment_list;
};

class KORVEL_API TBeamAttributesHolder : public TBeamAttributes, public IJsonDeSerializable
{
public:
    TBeamAttributesHolder() { segments = &segment_list; }
    TBeamAttributesHolder(const TBeamAttributesHolder&) = delete;
    TBeamAttributesHolder& operator=(const TBeamAttributesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
    // A present "segments" replaces the segment list.
    void SetFromJson(const Json::Value& in) override;
    TBeamSegmentAttributes& AddSegment() { return segment_list.emplace_back(); }

    TSegmentList<TBeamSegmentAttributes> segment_list;
};

class KORVEL_API TColumnQuantitiesHolder : public TColumnQuantities, public TCompositeQuantities
{
public:
    TColumnQuantitiesHolder()
    {
        segments = &segment_list;
        // The cast must come before the conversion to void*: the composite base lies at its own
        // offset in the holder, and a bare this would store the address of the whole object.
        composite = static_cast<TCompositeQuantities*>(this);
    }
    TColumnQuantitiesHolder(const TColumnQuantitiesHolder&) = delete;
    TColumnQuantitiesHolder& operator=(const TColumnQuantitiesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
    TColumnSegmentQuantity& AddSegment() { return segment_list.emplace_back(); }

    TSegmentList<TColumnSegmentQuantity> segment_list;
};

class KORVEL_API TBeamQuantitiesHolder : public TBeamQuantities, public TCompositeQuantities
{
public:
    TBeamQuantitiesHolder()
    {
        segments = &segment_list;
        // As for columns, stores the address of the base and not that of the holder.
        composite = static_cast<TCompositeQuantities*>(this);
    }
    TBeamQuantitiesHolder(const TBeamQuantitiesHolder&) = delete;
    TBeamQuantitiesHolder& operator=(const TBeamQuantitiesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
    TBeamSegmentQuantity& AddSegment() { return segment_list.emplace_back(); }

    TSegmentList<TBeamSegmentQuantity> segment_list;
};

// Columns and beams add nothing to the relations placement; each has its own type to name in its
// record.
class KORVEL_API TColumnPlacementHolder : public TRelationsPlacementHolder
{};
class KORVEL_API TBeamPlacementHolder : public TRelationsPlacementHolder
{};

KORVEL_RECORD(TColumnInfo, TColumnAttributesHolder, TColumnPlacementHolder, TColumnQuantitiesHolder, kElementColumn)
KORVEL_RECORD(TBeamInfo, TBeamAttributesHolder, TBeamPlacementHolder, TBeamQuantitiesHolder, kElementBeam)
