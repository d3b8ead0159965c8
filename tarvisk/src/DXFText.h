#pragma once

// TEXT, MTEXT and MULTILEADER entities, and the multi-line text decoder.
#include "DXFEntity.h"

#include <string>
#include <vector>

class CACMultiLeader;
class CACText;

class CDXFText : public CDXFEntity
{
public:
    explicit CDXFText(const DXFEntry& pairs);
    ~CDXFText() override;

    std::wstring text;
    std::wstring styleName;
    double height = 0.0;
    double alignX = 0.0, alignY = 0.0, alignZ = 0.0;
    int32_t horizontalAlignment = -1;
    int32_t verticalAlignment = 2;
};

class CDXFMText : public CDXFEntity
{
public:
    explicit CDXFMText(const DXFEntry& pairs);
    ~CDXFMText() override;

    std::wstring text;
    std::wstring styleName;
    double directionX = 0.0, directionY = 0.0, directionZ = 0.0;
    double nominalHeight = 0.0;
    double boxHeight = -1.0;
    double referenceWidth = 0.0;
    int32_t attachment = 1; // keypad order; top left when not given
};

class CDXFMultileader : public CDXFEntity
{
public:
    explicit CDXFMultileader(const DXFEntry& pairs);
    ~CDXFMultileader() override;

    std::wstring text;
    double textHeight = 0.0;
    std::vector<CDXFCoord> points;
};

void FillCACText(const CDXFText& text, CACText* element, int32_t precision, const DXFTables& tables);
void FillCACText(const CDXFMText& text, CACText* element, int32_t precision, const DXFTables& tables);
void FillCACMultiLeader(const CDXFMultileader& leader, CACMultiLeader* element, int32_t precision,
                        const DXFTables& tables);

// The plain text of a value with multi-line text codes; the codes' font,
// bold, italic, underline and colour go to the element when there is one.
std::wstring DecodeDXFTextFormatting(const std::wstring& source, CACText* element);
