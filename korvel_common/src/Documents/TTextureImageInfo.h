#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// One raster image placed by a drawing, in host coordinates.
struct KORVEL_API TTextureImageInfo
{
    double centerX = 0.0;
    double centerY = 0.0;
    double cornerX = 0.0; // the mapped corner (x, y + height)
    double cornerY = 0.0;
    double anchorX = 0.0; // the mapped corner (x, y)
    double anchorY = 0.0;
    double width = 0.0;
    double height = 0.0;
    double angle = 0.0; // radians, direction of the mapped x edge
    std::wstring filePath;
};
