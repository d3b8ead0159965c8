/*
 * Holds the table records as plain values that own their strings and numbers, so they remain
 * usable after the pairs they came from are gone. The member defaults are what a record keeps when
 * its group code is absent, and a handle of -1 means that none was read.
 */
#pragma once

// The TABLES section: layers, line types, text styles and dimension styles.
#include "DXFGroupPair.h"

#include <cstdint>
#include <string>
#include <vector>

// Values 0 to 7 are positions in the name list of DXFTableKindFromName, so they must change
// together. Only layers, line types, text styles and dimension styles are kept in DXFTables.
enum DXFTableKind : int32_t
{
    kDXFLayer = 0,
    kDXFLType = 1,
    kDXFStyle = 2,
    kDXFUcs = 3,
    kDXFView = 4,
    kDXFVPort = 5,
    kDXFAppId = 6,
    kDXFBlockRecord = 7,
    kDXFDimStyle = 8,
};

// Handles are hexadecimal; 64 bits hold the longer ones too.
struct DXFTableEntry
{
    int64_t handle = -1;         // 5
    int64_t dimStyleHandle = -1; // 105
};

struct DXFLayer : DXFTableEntry
{
    std::wstring name;
    std::wstring lineTypeName;
    int32_t colorIndex = -1; // negative: switched off
    int32_t plotFlag = 1;
};

struct DXFLineType : DXFTableEntry
{
    int64_t styleHandle = -1;
    std::wstring name;
    std::wstring description;
    int32_t elementCount = 0;
    double patternLength = 0.0;
    double shapeScale = 1.0;
    int32_t shapeNumber = 0;
    int32_t elementType = 0;
    bool absoluteRotation = false;
    double rotation = 0.0;
    // One length for each code 49, in file order. elementCount is read separately and is not
    // compared with this size.
    std::vector<double> dashLengths;
};

struct DXFTextStyle : DXFTableEntry
{
    std::wstring name;
    int32_t flags = 0;
    double fixedHeight = 0.0;
    double widthFactor = 1.0;
    int32_t generationFlags = 0;
    double lastHeight = 0.0;
    std::wstring fontFile;
    std::wstring bigFontFile;
};

struct DXFDimStyle : DXFTableEntry
{
    std::wstring name;
    int32_t flags = 0;
    // Already applied to the six sizes below when BuildDXFTables returns the record.
    double dimScale = 1.0;
    double arrowSize = 0.0;
    double extensionOffset = 0.0;
    double dimLineIncrement = 0.0;
    double extensionExtension = 0.0;
    double dimLineExtension = 0.0;
    double textHeight = 0.0;
};

struct DXFTables
{
    std::vector<DXFLayer> layers;
    std::vector<DXFLineType> lineTypes;
    std::vector<DXFTextStyle> textStyles;
    std::vector<DXFDimStyle> dimStyles;
};

int32_t DXFTableKindFromName(const char* value);
DXFTables BuildDXFTables(const DXFEntryList& entries);
// The named record, else the first one, else a record with the defaults.
DXFLayer FindDXFLayer(const DXFTables& tables, const std::wstring& name);
DXFDimStyle FindDXFDimStyle(const DXFTables& tables, const std::wstring& name);
