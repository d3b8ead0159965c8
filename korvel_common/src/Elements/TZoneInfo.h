#pragma once

// Zones (rooms): their attributes, reference points, bounding elements and
// room figures.
#include "Elements/TRecordInfo.h"

#include <map>
#include <vector>

struct KORVEL_API TZoneAttributes
{
    TStringId pen;
    TLongStringId name;
    TStringId room_nr;
    TStringId zone_category;
    double room_base_level = 0;
    double room_height = 0;
    double room_top_offset = 0;
    double room_floor_thickness = 0;
    double reduce_percent = 0;
    TStringId material;
    TStringId floor_pen;
    TStringId floor_bg_pen;
    TStringId floor_fill;
    TStringId floor_contour_pen;
    TStringId floor_contour_line;
    TStringId stamp;
    bool is_manual = false;
};

struct KORVEL_API TZoneWallPart
{
    TStringId guid;
    int32_t edge = 0;
    double a = 0;
    double b = 0;
};

struct KORVEL_API TZoneBeamPart
{
    TStringId guid;
    double a = 0;
    double b = 0;
};

struct KORVEL_API TZoneNiche
{
    double height = 0;
    Json::Value polygons; // the host's, written unchanged
};

class KORVEL_API TZonePlacement
{
public:
    TZonePlacement() : placement(this) {}
    TZonePlacement(const TZonePlacement& other) : placement(this) { *this = other; }
    TZonePlacement& operator=(const TZonePlacement& other);

    void AddRelatedElement(TElementType type, const TStringId& id) { related[type].push_back(id); }

    void* placement;
    double pos_x = 0, pos_y = 0;
    double ref_x = 0, ref_y = 0;
    std::vector<TZoneWallPart> wall_parts;
    std::vector<TZoneBeamPart> beam_parts;
    std::vector<TZoneNiche> niches;
    std::map<TElementType, std::vector<TStringId>> related;
};

struct KORVEL_API TZoneQuantities
{
    double area_gross = 0;
    double perimeter_gross = 0;
    double perimeter_holes = 0;
    double perimeter_walls = 0;
    int32_t corners_total = 0;
    int32_t corners_concave = 0;
    double walls_surface = 0;
    double doors_width = 0;
    double doors_surface = 0;
    double windows_width = 0;
    double windows_surface = 0;
    double area_net = 0;
    double perimeter_net = 0;
    double volume = 0;
    double area_calculated = 0;
};

class KORVEL_API TZoneAttributesHolder : public TZoneAttributes, public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;
};

class KORVEL_API TZonePlacementHolder : public TZonePlacement, public IJsonDeSerializable
{
public:
    void ToJson(Json::Value& out) const override;
    // The points only; lists and related elements come from the host.
    void SetFromJson(const Json::Value& in) override;
};

class KORVEL_API TZoneQuantitiesHolder : public TZoneQuantities, public IJsonSerializable
{
public:
    void ToJson(Json::Value& out) const override;
};

KORVEL_RECORD(TZoneInfo, TZoneAttributesHolder, TZonePlacementHolder, TZoneQuantitiesHolder, kElementZone)
