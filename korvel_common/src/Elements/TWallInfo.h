#pragma once

#include "Elements/TElementInfo.h"

// The record of walls and its three sections. Lengths in model units
// (metres), angles in radians; nothing is converted.
struct KORVEL_API TWallAttributes
{
    enum WallType : int32_t
    {
        kNormal = 0,
        kPoly = 1,
        kTrapezoid = 2
    };

    TStringId contour_pen;
    TStringId contour_line;
    TStringId contour_pen_3d;
    TStringId below_view_line;
    TStructureRef structure;
    int32_t wall_type = kNormal;
    TBool3 has_doors;
    TBool3 has_windows;
};

struct KORVEL_API TWallPlacement
{
    void* placement = nullptr; // the holder's relation list (TElementPlacement), for the flat interface
    double beg_x = 0, beg_y = 0;
    double end_x = 0, end_y = 0;
    double height = 0;
    double offset_from_outside = 0;
    double offset = 0;
    double bottom_offset = 0;
    double top_offset = 0;
    double slant_alpha = 0;
    double slant_beta = 0;
    double thickness = 0;
    double thicknes_end = 0;
    bool mirrored = false;
};

struct KORVEL_API TWallQuantities
{
    TGrossNet volume;
    double perimeter = 0;
    double area = 0;
    TRange length;
    TRange height;
    TRange thickness;
    TGrossNet interior_surface;
    TGrossNet exterior_surface;
    double edge_surface = 0;
    double min_opening_size = 0;
    void* composite = nullptr; // the holder's layer list (TCompositeQuantities), for the flat interface
};

class KORVEL_API TWallAttributesHolder : public TWallAttributes, public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;
};

class KORVEL_API TWallPlacementHolder : public TWallPlacement, public TElementPlacement
{
public:
    TWallPlacementHolder() { placement = static_cast<TElementPlacement*>(this); }
    TWallPlacementHolder(const TWallPlacementHolder&) = delete;
    TWallPlacementHolder& operator=(const TWallPlacementHolder&) = delete;
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;
};

class KORVEL_API TWallQuantitiesHolder : public TWallQuantities, public TCompositeQuantities
{
public:
    TWallQuantitiesHolder() { composite = static_cast<TCompositeQuantities*>(this); }
    TWallQuantitiesHolder(const TWallQuantitiesHolder&) = delete;
    TWallQuantitiesHolder& operator=(const TWallQuantitiesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
};

class KORVEL_API TWallInfo : public TElementInfo
{
public:
    explicit TWallInfo(const TStringId& id);
    ~TWallInfo() override;

    const IJsonDeSerializable& GetAttributes() const override { return attributes; }
    IJsonDeSerializable& GetAttributes() override { return attributes; }
    const IJsonDeSerializable& GetPlacement() const override { return placement; }
    IJsonDeSerializable& GetPlacement() override { return placement; }
    const IJsonSerializable& GetQuantities() const override { return quantities; }

    TWallAttributesHolder attributes;
    TWallPlacementHolder placement;
    TWallQuantitiesHolder quantities;
};
