#pragma once

#include "Foundation/KorvelExport.h"

#include <tinyxml.h>

// Where a terrain mesh made from a map file was placed: the TerrainPosition
// section of its user data.
struct KORVEL_API TerrainPosition
{
    double offset_x = 0;
    double offset_y = 0;
    double offset_z = 0;
    double rotation_z = 0;

    TerrainPosition() = default;
    explicit TerrainPosition(const TiXmlElement* element) { FromXml(element); }

    // 0 for a missing element or one that is not a number.
    void FromXml(const TiXmlElement* element);
    // OffsetX, OffsetY, OffsetZ, RotationZ, each found or appended.
    void ToXml(TiXmlElement* element) const;
};
