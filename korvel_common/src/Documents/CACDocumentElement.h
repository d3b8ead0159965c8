#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <map>
#include <string>

class CACDocument;
class TiXmlNode;
struct TACDrawAttributes;
struct TACLineTypeShape;
struct TACPattern;
struct TACTransformation;

// Base of every drawing element. Constructing one appends it to its
// document's element list, so the document owns it from the start.
class KORVEL_API CACDocumentElement : public KVAllocated
{
public:
    explicit CACDocumentElement(CACDocument* document);
    virtual ~CACDocumentElement();

    CACDocumentElement(const CACDocumentElement&) = delete;
    CACDocumentElement& operator=(const CACDocumentElement&) = delete;

    // The placement (null for the identity). Setting does not free the
    // previous one; the caller keeps what it replaced.
    virtual TACTransformation* GetTranformation();
    virtual void SetTranformation(TACTransformation* value);

    int32_t GetColor() const { return color; }
    void SetColor(int32_t value)
    {
        color = value;
        colorSet = true;
    }
    bool IsColorSet() const { return colorSet; }

    int32_t GetParsedPositionRow() const { return parsedRow; }
    int32_t GetParsedPositionColumn() const { return parsedColumn; }
    void SetParsedPosition(int32_t row, int32_t column)
    {
        parsedRow = row;
        parsedColumn = column;
    }
    TiXmlNode* GetParsedXMLNode() const { return parsedXMLNode; }
    void SetParsedXMLNode(TiXmlNode* node) { parsedXMLNode = node; }
    TACPattern* GetPattern() const { return pattern; }
    void SetPattern(TACPattern* value) { pattern = value; }

    // The kept source attribute, or empty.
    std::string GetAttribute(const std::string& name) const;
    // Its leading base-10 integer cut to 32 bits, else the default.
    int32_t GetIntAttribute(const std::string& name, int32_t defaultValue) const;

    TACTransformation* transformation = nullptr; // owned
    int32_t parsedRow = -1;
    int32_t parsedColumn = 0;
    int32_t color = -1;
    bool colorSet = false;
    TiXmlNode* parsedXMLNode = nullptr;
    double thickness = -1.0;
    std::wstring lineTypeName;
    TACLineTypeShape* lineTypeShape = nullptr; // owned
    std::wstring layerName;
    double lineTypeScale = -1.0;
    std::string fill;
    TACDrawAttributes* drawAttributes = nullptr; // owned
    TACPattern* pattern = nullptr;
    std::map<std::string, std::string> attributes;
    CACDocument* document = nullptr;
};
