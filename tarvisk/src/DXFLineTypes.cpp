/*
 * Gives the top elements of a document their final line type. The type comes from the element's
 * own name, else from its layer, else from the first table entry, and its dashes, name and scale
 * are put on the element. A type that draws a known shape of the standard shape file gets that
 * shape's fixed name instead.
 */
#include "DXFLineTypes.h"

#include "Documents/ACDocumentRecords.h"
#include "Documents/CACDocument.h"
#include "Documents/CACDocumentElement.h"
#include "Foundation/MKVProgressListener.h"

namespace {

// The shapes of the standard shape file have line types of their own.
const wchar_t* ShapeLineTypeName(int32_t shapeNumber)
{
    switch (shapeNumber) {
    case 130: return L"TRACKS";
    case 131: return L"ZIGZAG";
    case 132: return L"FENCELINE2";
    case 133: return L"FENCELINE1";
    case 134: return L"BATTING";
    default: return nullptr;
    }
}

const DXFLineType& ByName(const DXFTables& tables, const std::wstring& name)
{
    // The match is exact, case included; an unknown name ends at the first entry.
    for (const DXFLineType& type : tables.lineTypes)
        if (type.name == name)
            return type;
    return tables.lineTypes.front();
}

} // namespace

DXFLineType ResolveDXFLineType(const DXFTables& tables, const std::wstring& lineTypeName, const std::wstring& layerName)
{
    if (!lineTypeName.empty())
        return ByName(tables, lineTypeName);
    for (const DXFLayer& layer : tables.layers) {
        if (layer.name == layerName) {
            // The first layer of that name decides; if it has no line type, later duplicates are
            // not tried.
            if (!layer.lineTypeName.empty())
                return ByName(tables, layer.lineTypeName);
            break;
        }
    }
    return tables.lineTypes.front();
}

DXFTextStyle FindDXFTextStyleByHandle(const DXFTables& tables, int64_t handle)
{
    for (const DXFTextStyle& style : tables.textStyles) {
        // A style without a handle of its own (-1) is matched through dimStyleHandle.
        if (style.handle == handle || (style.handle == -1 && style.dimStyleHandle == handle))
            return style;
    }
    return tables.textStyles.front();
}

void ApplyDXFComplexLineTypes(CACDocument* document, const DXFTables& tables, MKVProgressListener* listener)
{
    if (document == nullptr)
        return;
    const size_t count = document->topElements.size();
    for (size_t i = 0; i < count; ++i) {
        if (listener != nullptr && i % 10000 == 0)
            listener->SetProgressValue(static_cast<double>(i), static_cast<double>(count), 0.0);
        CACDocumentElement* element = document->topElements[i];
        // The lookup below falls back on front(), which needs at least one entry.
        if (tables.lineTypes.empty())
            return;
        if (element->lineTypeName.empty() && element->layerName.empty())
            continue;
        const DXFLineType type = ResolveDXFLineType(tables, element->lineTypeName, element->layerName);
        if (!type.dashLengths.empty()) {
            auto* shape = new TACLineTypeShape();
            shape->patternLength = type.patternLength;
            shape->description = type.description;
            shape->dashLengths = type.dashLengths;
            // The element owns its shape, so the former one is freed before the pointer is
            // replaced.
            delete element->lineTypeShape;
            element->lineTypeShape = shape;
        }
        element->lineTypeName = type.name;
        // Scales in place: a second run over the same document would multiply again.
        element->lineTypeScale *= type.shapeScale;
        if (type.styleHandle != -1 && !tables.textStyles.empty()) {
            const DXFTextStyle style = FindDXFTextStyleByHandle(tables, type.styleHandle);
            const wchar_t* shapeName = ShapeLineTypeName(type.shapeNumber);
            // For example, shape 131 from this font file renames the line type to ZIGZAG.
            if (style.fontFile == L"ltypeshp.shx" && shapeName != nullptr)
                element->lineTypeName = shapeName;
        }
    }
}
