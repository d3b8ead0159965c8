#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>

class TiXmlNode;

// One XML element of a drawing to drop, or to trim, in a cropped copy.
struct KORVEL_API TXMLRemoveInfo
{
    TiXmlNode* node = nullptr;
    // "0;2;": the subpaths of the element's d to drop; empty drops the
    // whole element.
    std::string subPathIndices;
    int32_t creatorMark = 0;
};
