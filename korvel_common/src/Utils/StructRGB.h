#pragma once

#include <cstdint>

// A colour as read from text ("r,g,b"); components are not limited to 0..255.
struct StructRGB
{
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
};
