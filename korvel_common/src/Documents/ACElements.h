#pragma once

// The element classes of the drawing model. Each constructor takes the
// owning document first (see CACDocumentElement).
#include "Documents/ACDocumentRecords.h"
#include "Documents/CACDocumentElement.h"
#include "Utils/Point3DKV.h"

#include <cstdint>
#include <string>
#include <vector>

class KORVEL_API CACLine : public CACDocumentElement
{
public:
    explicit CACLine(CACDocument* document) : CACDocumentElement(document) {}
    ~CACLine() override;

    double startX = 0.0, startY = 0.0, startZ = 0.0;
    double endX = 0.0, endY = 0.0, endZ = 0.0;
};

class KORVEL_API CACDimension : public CACLine
{
public:
    explicit CACDimension(CACDocument* document) : CACLine(document) {}
    ~CACDimension() override;

    std::wstring text;
    double textX = 0.0, textY = 0.0;
    int32_t dimensionKind = 0;
    double definitionValue1 = 0.0, definitionValue2 = 0.0, definitionValue3 = 0.0;
    std::vector<Point3DKV> points;
};

class KORVEL_API CACCircle : public CACDocumentElement
{
public:
    explicit CACCircle(CACDocument* document) : CACDocumentElement(document) {}
    ~CACCircle() override;

    double centerX = 0.0, centerY = 0.0, radius = 0.0;
};

class KORVEL_API CACArc : public CACCircle
{
public:
    explicit CACArc(CACDocument* document) : CACCircle(document) {}
    ~CACArc() override;

    double startAngle = 0.0, endAngle = 0.0; // degrees
};

class KORVEL_API CACPolyline : public CACDocumentElement
{
public:
    explicit CACPolyline(CACDocument* document) : CACDocumentElement(document) {}
    ~CACPolyline() override;

    std::vector<Point3DKV> points;
};

class KORVEL_API CACPath : public CACDocumentElement
{
public:
    explicit CACPath(CACDocument* document) : CACDocumentElement(document) {}
    ~CACPath() override;

    int32_t arrows = 0; // 0 none, 1 at the start, 2 at the end
    int32_t segmentCount = 0;
    int32_t arcCount = 0;
    std::vector<TACSubPath> subPaths;
};

class KORVEL_API CACHatch : public CACDocumentElement
{
public:
    explicit CACHatch(CACDocument* document) : CACDocumentElement(document) {}
    ~CACHatch() override;

    std::wstring patternName;
    int32_t red = 0, green = 0, blue = 0;
    int32_t hatchStyle = 0;
    int32_t patternType = 0;
    double patternAngle = 0.0;
    double patternScale = 0.0;
    int32_t patternLineCount = 0;
    int32_t seedCount = 0;
    int32_t boundaryPathCount = 0;
    CACPath* boundary = nullptr; // owned by the document, not drawn by itself
    std::vector<TACHatchLine> patternLines;
    std::vector<Point3DKV> seedPoints;
};

class KORVEL_API CACText : public CACDocumentElement
{
public:
    explicit CACText(CACDocument* document);
    ~CACText() override;

    std::wstring text;
    double secondX = 0.0, secondY = 0.0, secondZ = 0.0;
    int32_t alignment = 7; // keypad: 1 top left ... 9 bottom right
    bool multiLine = false;
    double directionX = 0.0, directionY = 0.0, directionZ = 0.0;
    double x = 0.0, y = 0.0;
    bool bold = false, italic = false, underline = false;
    std::string fontName;
    int32_t plainText = 1;
};

class KORVEL_API CACMultiLeader : public CACText
{
public:
    explicit CACMultiLeader(CACDocument* document) : CACText(document) {}
    ~CACMultiLeader() override;

    std::vector<Point3DKV> leaders;
};

class KORVEL_API CACImage : public CACDocumentElement
{
public:
    explicit CACImage(CACDocument* document) : CACDocumentElement(document) {}
    ~CACImage() override;

    double x = 0.0, y = 0.0, height = 0.0, width = 0.0;
    std::wstring filePath; // a readable file, or the link as written
};

class KORVEL_API CACUse : public CACDocumentElement
{
public:
    explicit CACUse(CACDocument* document) : CACDocumentElement(document) {}
    ~CACUse() override;

    // The use's own transformation when it has one, else the base one.
    TACTransformation* GetTranformation() override;
    // Replaces the use transformation (the previous one is not freed).
    void SetTranformation(TACTransformation* value) override;

    double x = 0.0, y = 0.0, z = 0.0;
    std::string blockName;
    TACTransformation* useTransformation = nullptr; // owned
};

class KORVEL_API CACBlock : public CACDocumentElement
{
public:
    CACBlock(CACDocument* document, bool ownsElements);
    ~CACBlock() override;

    std::vector<CACDocumentElement*> blockElements;
    std::string id;
    std::string description;
    std::vector<TACPattern*> blockPatterns; // owned
    bool ownsElements = false;
};

class KORVEL_API CACGroup : public CACDocumentElement
{
public:
    explicit CACGroup(CACDocument* document) : CACDocumentElement(document) {}
    ~CACGroup() override;

    std::string id;
    std::string groupMode;
    std::string label;
    std::string layer;
    int32_t groupColor = -1;
};

// Closes the innermost open group.
class KORVEL_API CACGroupEnd : public CACDocumentElement
{
public:
    explicit CACGroupEnd(CACDocument* document) : CACDocumentElement(document) {}
    ~CACGroupEnd() override;
};

class KORVEL_API CACSpline : public CACDocumentElement
{
public:
    explicit CACSpline(CACDocument* document) : CACDocumentElement(document) {}
    ~CACSpline() override;

    std::vector<Point3DKV> controlPoints;
    std::vector<double> knots;
    int32_t degree = 3;
    std::vector<double> weights; // empty: not rational
};

class KORVEL_API CACViewPort : public CACDocumentElement
{
public:
    explicit CACViewPort(CACDocument* document) : CACDocumentElement(document) {}
    ~CACViewPort() override;

    double centerX = 0.0, centerY = 0.0, width = 0.0, height = 0.0, viewScale = 0.0;
    double viewDirectionX = 0.0, viewDirectionY = 0.0, viewDirectionZ = 0.0;
    double viewCenterX = 0.0, viewCenterY = 0.0;
};
