#pragma once

#include "Elements/TStringId.h"
#include "Foundation/KorvelExport.h"
#include "Utils/Point3DKV.h"

#include <json/value.h>
#include <tinyxml.h>

#include <cstdint>

// How an element follows its parent element: the ElementSynchronisation
// section of its user data. Plain data (copied whole by the flat C layer).
struct KORVEL_API ElementSynchronisationInfo
{
    enum : int32_t
    {
        kSyncNone = 0,
        kSyncCartesian = 1,
        kSyncPlane = 2,
    };
    enum : int32_t
    {
        kReferenceExterior = 100,
        kReferenceInterior = 0,
        kReferenceCenter = 50,
        kReferenceUnknown = -9999,
    };

    TStringId target;
    TStringId parent;
    double position_origin = 0;
    double heading_offset = 0;
    double inclination_offset = 0;
    Point3DKV position_offset;
    int32_t sync_position = kSyncNone;
    bool sync_heading = false;
    bool sync_inclination = false;
    bool sync_floor = false;
    bool sync_parent_mirror = false;
    bool flipped_mirror = false;
    int32_t position_reference = 0;
    bool sync_existence = false;
    bool sync_length = false;
    bool sync_height = false;
    double position_origin_z = 0;
    bool preserve_type = false;
    TLongStringId preserved_type;
    bool enabled = true;
    TLongStringId sync_length_param;
    TLongStringId sync_height_param;
    bool sync_top_texture = false;

    ElementSynchronisationInfo() = default;
    // The record of the section for the element with the id target.
    ElementSynchronisationInfo(const TiXmlElement* element, const char* target);

    // Absent children give the defaults. A stored Target naming another
    // element disables the record.
    void FromXml(const TiXmlElement* element);
    // Sets each child (found or appended); other children stay.
    void ToXml(TiXmlElement* element) const;
    // Applies the keys present; the JSON library's errors pass through.
    void SetFromJson(const Json::Value& in);
    // Enabled, and at least one thing is synchronised (the mirror flags alone
    // are not enough).
    bool IsEnabled() const;
};
