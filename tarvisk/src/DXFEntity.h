#pragma once

// What every DXF entity shares, the simple kinds and their conversions.
#include "DXFGroupPair.h"
#include "DXFTables.h"

#include <array>
#include <cstdint>
#include <string>

class CACArc;
class CACCircle;
class CACDocumentElement;
class CACLine;

enum DXFEntityKind : int32_t
{
    kDXFPolyline = 0,
    kDXFArc = 1,
    kDXFCircle = 2,
    kDXFLine = 3,
    kDXFSpline = 4,
    kDXFXLine = 5,
    kDXFRay = 6,
    kDXFDimension = 7,
    kDXFEllipse = 8,
    kDXFInsert = 9,
    kDXFVertex = 10,
    kDXFText = 11,
    kDXF3DSolid = 12,
    kDXFProxy = 13,
    kDXFArcAlignedText = 14,
    kDXFAttDef = 15,
    kDXFAttrib = 16,
    kDXFBody = 17,
    kDXFHatch = 18,
    kDXFImage = 19,
    kDXFLeader = 20,
    kDXFLWPolyline = 21,
    kDXFMLine = 22,
    kDXFMText = 23,
    kDXFOleFrame = 24,
    kDXFPoint = 25,
    kDXFRegion = 26,
    kDXFRText = 27,
    kDXFSeqEnd = 28,
    kDXFShape = 29,
    kDXFSolid = 30,
    kDXF3DFace = 31,
    kDXFTolerance = 32,
    kDXFTrace = 33,
    kDXFViewPortKind = 34,
    kDXFWipeout = 35,
    kDXFMultileader = 36,
    kDXFLTypeKind = 37,
};

class CDXFEntity
{
public:
    CDXFEntity() = default;
    CDXFEntity(const CDXFEntity&) = default;
    CDXFEntity& operator=(const CDXFEntity&) = default;
    virtual ~CDXFEntity();

    // The extrusion (0, 0, -1): its object coordinates have x and z negated.
    bool IsMirrored() const;
    // Layer and line type, which every converted element carries over.
    void CopyCommonTo(CACDocumentElement* element) const;

    double x = 0.0, y = 0.0, z = 0.0;
    int32_t row = 0;
    int32_t colorIndex = -1; // 256 by layer, 0 by block
    int32_t trueColor = -1;  // 0xRRGGBB
    std::wstring layerName;
    std::wstring lineTypeName;
    double lineTypeScale = 1.0;
    double extrusionX = 0.0, extrusionY = 0.0, extrusionZ = 0.0;
};

// A vertex: of a polyline, a leader or a hatch boundary.
class CDXFCoord : public CDXFEntity
{
public:
    CDXFCoord() = default;
    CDXFCoord(const DXFEntry& pairs, const CDXFEntity& parent);
    ~CDXFCoord() override;

    double arcAngle = 0.0;
    double bulge = 0.0;
    int32_t vertexFlags = 0;
};

class CDXFLine : public CDXFEntity
{
public:
    explicit CDXFLine(const DXFEntry& pairs);
    ~CDXFLine() override;

    double endX = 0.0, endY = 0.0, endZ = 0.0;
    double thickness = 0.0;
};

class CDXFCircle : public CDXFEntity
{
public:
    explicit CDXFCircle(const DXFEntry& pairs);
    ~CDXFCircle() override;

    double radius = 0.0;
};

class CDXFArc : public CDXFEntity
{
public:
    explicit CDXFArc(const DXFEntry& pairs);
    ~CDXFArc() override;

    double radius = 0.0;
    double startAngle = 0.0, endAngle = 0.0; // degrees
};

class CDXFInsert : public CDXFEntity
{
public:
    explicit CDXFInsert(const DXFEntry& pairs);
    ~CDXFInsert() override;

    double xScale = 1.0, yScale = 1.0, zScale = 1.0;
    double rotation = -1.7976931348623157e308; // none given
    std::wstring blockName;
};

class CDXFViewPort : public CDXFEntity
{
public:
    explicit CDXFViewPort(const DXFEntry& pairs);
    ~CDXFViewPort() override;

    double width = 0.0, height = 0.0, viewHeight = 0.0;
    bool active = false;
    double viewDirectionX = 0.0, viewDirectionY = 0.0, viewDirectionZ = 0.0;
    double viewCenterSumX = 0.0, viewCenterSumY = 0.0;
};

// Base fields from an entity's pairs; the extrusion stays as the caller set it.
void ReadDXFEntityCommon(CDXFEntity& entity, const DXFEntry& pairs);

// A DXF value text: UTF-8 when valid, else the drawing's code page
// (Windows-1250 unless a header names another).
std::wstring DXFTextToWide(const char* bytes);

// The code page of DXFTextToWide while it lives (a ConvertToUTF8 name), for
// the reading thread; the previous one comes back at the end.
class DXFCodePageScope
{
public:
    explicit DXFCodePageScope(const std::string& codePage);
    ~DXFCodePageScope();
    DXFCodePageScope(const DXFCodePageScope&) = delete;
    DXFCodePageScope& operator=(const DXFCodePageScope&) = delete;

private:
    std::string previous_;
};

// The colour of colour indexes 1..255 as 0xRRGGBB; -1 outside.
int32_t DXFAciPalette(int32_t index);
void ResolveDXFColor(const CDXFEntity& entity, CACDocumentElement* element, const DXFTables& tables);
int32_t DXFEntityKindFromName(const char* keyword);

void FillCACLine(const CDXFLine& line, CACLine* element, const DXFTables& tables);
void FillCACCircle(const CDXFCircle& circle, CACCircle* element, const DXFTables& tables);
void FillCACArc(const CDXFArc& arc, CACArc* element, const DXFTables& tables);
