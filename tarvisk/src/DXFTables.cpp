/*
 * Builds the table records from the split entries of the TABLES section. The value of an entry's
 * first pair selects a reader, which starts from a record with the defaults and overwrites fields
 * as their group codes appear, so the last of several equal codes wins. Records are collected in
 * file order and own their data. The lookups scan that order and return copies, which a caller can
 * change without touching the tables.
 */
#include "DXFTables.h"

#include "Utils/CUtils.h"

#include <cstring>

namespace {

// Table names are plain UTF-8; anything else is empty (the converter logs it).
std::wstring Name(const DXFGroupPair* pair) { return CUtils::StringUTF8ToWstring(pair->value); }

// Makes its own pass over the entry, so the readers need not handle these two codes. A handle that
// does not appear stays -1.
void ReadCommon(DXFTableEntry& record, const DXFEntry& entry)
{
    for (const DXFGroupPair* pair : entry) {
        if (pair->groupCode == 5)
            record.handle = DXFReadHex(pair->value);
        else if (pair->groupCode == 105)
            record.dimStyleHandle = DXFReadHex(pair->value);
    }
}

DXFLayer ReadLayer(const DXFEntry& entry)
{
    DXFLayer layer;
    ReadCommon(layer, entry);
    for (const DXFGroupPair* pair : entry) {
        switch (pair->groupCode) {
        case 2: layer.name = Name(pair); break;
        case 6: layer.lineTypeName = Name(pair); break;
        case 62: layer.colorIndex = DXFReadInt(pair->value); break;
        case 290: layer.plotFlag = DXFReadInt(pair->value); break;
        default: break;
        }
    }
    return layer;
}

// The order of the pairs matters here, because codes 75 and 50 are interpreted by the element type
// read before them. Scalar fields keep the values of the last element that sets them, while dash
// lengths add up.
DXFLineType ReadLineType(const DXFEntry& entry)
{
    DXFLineType type;
    ReadCommon(type, entry);
    for (const DXFGroupPair* pair : entry) {
        switch (pair->groupCode) {
        case 340: type.styleHandle = DXFReadHex(pair->value); break;
        case 2: type.name = Name(pair); break;
        case 3: type.description = Name(pair); break;
        case 73: type.elementCount = DXFReadInt(pair->value); break;
        case 40: type.patternLength = DXFReadDouble(pair->value); break;
        case 46: type.shapeScale = DXFReadDouble(pair->value); break;
        case 75:
            // Counts only when an earlier 74 had the bit 4. A 74 of 5 followed by a 75 of 132
            // stores 132, whereas after a 74 of 2 the number is ignored.
            if (type.elementType & 4)
                type.shapeNumber = DXFReadInt(pair->value);
            break;
        case 74: type.elementType = DXFReadInt(pair->value); break;
        case 50:
            // The flag is only ever set, so one element with the bit 1 marks the whole line type,
            // even if later elements lack the bit.
            if (type.elementType & 1)
                type.absoluteRotation = true;
            type.rotation = DXFReadDouble(pair->value);
            break;
        case 49: type.dashLengths.push_back(DXFReadDouble(pair->value)); break;
        default: break;
        }
    }
    return type;
}

DXFTextStyle ReadTextStyle(const DXFEntry& entry)
{
    DXFTextStyle style;
    ReadCommon(style, entry);
    for (const DXFGroupPair* pair : entry) {
        switch (pair->groupCode) {
        case 2: style.name = Name(pair); break;
        case 70: style.flags = DXFReadInt(pair->value); break;
        case 40: style.fixedHeight = DXFReadDouble(pair->value); break;
        case 41: style.widthFactor = DXFReadDouble(pair->value); break;
        case 71: style.generationFlags = DXFReadInt(pair->value); break;
        case 42: style.lastHeight = DXFReadDouble(pair->value); break;
        case 3: style.fontFile = Name(pair); break;
        case 4: style.bigFontFile = Name(pair); break;
        default: break;
        }
    }
    return style;
}

// Returns sizes already multiplied by dimScale, so users of the record must not apply the scale
// again.
DXFDimStyle ReadDimStyle(const DXFEntry& entry)
{
    DXFDimStyle style;
    ReadCommon(style, entry);
    for (const DXFGroupPair* pair : entry) {
        switch (pair->groupCode) {
        case 2: style.name = Name(pair); break;
        case 70: style.flags = DXFReadInt(pair->value); break;
        case 40: style.dimScale = DXFReadDouble(pair->value); break;
        case 41: style.arrowSize = DXFReadDouble(pair->value); break;
        case 42: style.extensionOffset = DXFReadDouble(pair->value); break;
        case 43: style.dimLineIncrement = DXFReadDouble(pair->value); break;
        case 44: style.extensionExtension = DXFReadDouble(pair->value); break;
        case 46: style.dimLineExtension = DXFReadDouble(pair->value); break;
        case 140: style.textHeight = DXFReadDouble(pair->value); break;
        default: break;
        }
    }
    // Done after the loop because code 40 may come after the sizes it applies to. With a scale of
    // 50, an arrow size of 2.5 becomes 125.
    style.arrowSize *= style.dimScale;
    style.extensionOffset *= style.dimScale;
    style.dimLineIncrement *= style.dimScale;
    style.extensionExtension *= style.dimScale;
    style.dimLineExtension *= style.dimScale;
    style.textHeight *= style.dimScale;
    // Tested after scaling, so the borrowed value is not scaled twice. An extension of 1.25 at
    // scale 50 gives 62.5 for both fields.
    if (style.dimLineExtension == 0.0)
        style.dimLineExtension = style.extensionExtension;
    return style;
}

} // namespace

// For the first eight names the index is the DXFTableKind value, so both orders must stay the
// same. DIMSTYLE is compared in full instead of as a prefix. TABLE and ENDTAB match nothing and
// give -1.
int32_t DXFTableKindFromName(const char* value)
{
    static const char* const kPrefixes[] = {"LAYER", "LTYPE", "STYLE", "UCS", "VIEW", "VPORT", "APPID", "BLOCK_RECORD"};
    for (int32_t i = 0; i < 8; ++i)
        if (DXFStartsWith(value, kPrefixes[i]))
            return i;
    if (std::strcmp(value, "DIMSTYLE") == 0)
        return kDXFDimStyle;
    return -1;
}

DXFTables BuildDXFTables(const DXFEntryList& entries)
{
    DXFTables tables;
    for (const DXFEntry& entry : entries) {
        // Calling front() on an empty vector is undefined, so this test has to come first.
        if (entry.empty())
            continue;
        switch (DXFTableKindFromName(entry.front()->value)) {
        case kDXFLayer: tables.layers.push_back(ReadLayer(entry)); break;
        case kDXFLType: tables.lineTypes.push_back(ReadLineType(entry)); break;
        case kDXFStyle: tables.textStyles.push_back(ReadTextStyle(entry)); break;
        case kDXFDimStyle: tables.dimStyles.push_back(ReadDimStyle(entry)); break;
        default: break;
        }
    }
    return tables;
}

// Names are compared exactly, including case, and the first of several equal names wins. A caller
// that must tell a real match from the fallback has to compare the name of the result.
DXFLayer FindDXFLayer(const DXFTables& tables, const std::wstring& name)
{
    for (const DXFLayer& layer : tables.layers)
        if (layer.name == name)
            return layer;
    return tables.layers.empty() ? DXFLayer() : tables.layers.front();
}

DXFDimStyle FindDXFDimStyle(const DXFTables& tables, const std::wstring& name)
{
    for (const DXFDimStyle& style : tables.dimStyles)
        if (style.name == name)
            return style;
    return tables.dimStyles.empty() ? DXFDimStyle() : tables.dimStyles.front();
}
