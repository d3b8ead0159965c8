#pragma once

// The value records of the drawing model that elements hold.
#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>
#include <vector>

// Per-element drawing attributes; -1 (or empty) means inherit.
struct KORVEL_API TACDrawAttributes : KVAllocated
{
    int32_t pen = -1;   // a 16-bit host pen index
    uint32_t color = 0; // 0xRRGGBB
    double lineWidth = -1.0;
    int16_t lineType = -1;
    double textSize = -1.0;
    double scale = 1.0; // written by the creator
    std::string fontFamily;
};

// A fill pattern; its drawing is every element whose pattern points here.
struct KORVEL_API TACPattern : KVAllocated
{
    std::string id;
    std::string patternUnits;
    double width = 0.0;
    double height = 0.0;
};

// A complex line type: dashes positive, gaps negative.
struct KORVEL_API TACLineTypeShape : KVAllocated
{
    double patternLength = 0.0;
    std::wstring description;
    std::vector<double> dashLengths;
};

// One line family of a hatch pattern.
struct KORVEL_API TACHatchLine
{
    double angle = 0.0;
    double baseX = 0.0;
    double baseY = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    int32_t dashCount = 0;
    std::vector<double> dashes;
};

struct KORVEL_API TACPathSegment
{
    enum Kind : int32_t
    {
        kClose = 1,
        kMove = 2,
        kLine = 3,
        kCubic = 4,
        kQuadratic = 5,
        kArc = 6
    };

    int32_t kind = kMove;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double arcAngle = 0.0; // signed included angle of an arc ending here
};

struct KORVEL_API TACSubPath
{
    std::vector<TACPathSegment> segments; // the first one a move
    bool insideCrop = false;
};
