#pragma once

// DIMENSION and SPLINE entities.
#include "DXFEntity.h"
#include "Utils/Point3DKV.h"

#include <vector>

class CACDimension;
class CACDocument;
class CACSpline;
struct TACPathSegment;

class CDXFDimension : public CDXFEntity
{
public:
    explicit CDXFDimension(const DXFEntry& pairs);
    ~CDXFDimension() override;

    std::wstring text;
    std::wstring blockName;
    std::wstring styleName;
    CDXFCoord textPoint;
    CDXFCoord definitionPoint;
    std::vector<CDXFCoord> points;
    int32_t dimensionType = 0; // low four bits of 70
    double rotation = 0.0;     // degrees
};

class CDXFSpline : public CDXFEntity
{
public:
    CDXFSpline() = default; // a hatch edge fills it itself
    explicit CDXFSpline(const DXFEntry& pairs);
    ~CDXFSpline() override;

    int32_t degree = 3;
    int32_t knotCount = 0;
    int32_t controlPointCount = 0;
    std::vector<double> knots;
    std::vector<Point3DKV> controlPoints;
    std::vector<double> weights;
};

// A new dimension of the document, or none with fewer than two points.
CACDimension* CreateCACDimension(const CDXFDimension& dimension, const DXFTables& tables, CACDocument* document);
void FillCACSpline(const CDXFSpline& spline, CACSpline* element, int32_t precision, const DXFTables& tables);
// The sampled spline as a move, lines and a close or a last line.
std::vector<TACPathSegment> SplineToDXFPath(const CACSpline& spline);
