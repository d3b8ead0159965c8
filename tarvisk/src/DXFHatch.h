#pragma once

// HATCH entities: boundary paths, pattern lines, seed points and fill.
#include "DXFDimension.h"
#include "DXFEntity.h"
#include "Documents/ACDocumentRecords.h"
#include "Utils/Point3DKV.h"

#include <memory>
#include <vector>

class CACDocument;
class CACHatch;

// One boundary path; its edges are vertices (CDXFCoord) or spline edges.
struct DXFHatchBoundary
{
    int32_t pathFlags = 0; // 92
    int32_t edgeCount = 0; // 93
    int32_t hasBulge = 0;  // 72 of a polyline path
    bool closed = false;   // 73
    int32_t edgeType = 0;  // latest 72 of an edge path
    std::vector<std::unique_ptr<CDXFEntity>> edges;
};

class CDXFHatch : public CDXFEntity
{
public:
    explicit CDXFHatch(const DXFEntry& pairs);
    ~CDXFHatch() override;

    std::wstring patternName;
    int32_t hatchStyle = 0;
    int32_t patternType = 0;
    double patternAngle = 0.0;
    double patternScale = 0.0;
    int32_t patternLineCount = 0;
    int32_t seedCount = 0;
    int32_t boundaryPathCount = 0;
    std::vector<std::unique_ptr<DXFHatchBoundary>> boundaryPaths;
    std::vector<TACHatchLine> patternLines;
    std::vector<Point3DKV> seedPoints;
    bool polylinePath = false;
};

// Each reads forward from the pair at index and returns the last index it
// used, or index itself when the pairs ran out first.
size_t ReadHatchLineEdge(CDXFHatch& hatch, const DXFEntry& pairs, size_t index, DXFHatchBoundary& boundary);
size_t ReadHatchArcEdge(CDXFHatch& hatch, const DXFEntry& pairs, size_t index, DXFHatchBoundary& boundary);
size_t ReadHatchEllipseEdge(CDXFHatch& hatch, const DXFEntry& pairs, size_t index, DXFHatchBoundary& boundary);
size_t ReadHatchSplineEdge(CDXFHatch& hatch, const DXFEntry& pairs, size_t index, DXFHatchBoundary& boundary);
size_t ReadHatchXData(CDXFHatch& hatch, const DXFEntry& pairs, size_t index);

// The two vertices of an arc edge, joined to the boundary's last point.
void AddHatchArcEdge(DXFHatchBoundary& boundary, double cx, double cy, double radius, double start, double end,
                     bool counterClockwise);

void FillCACHatch(const CDXFHatch& hatch, CACHatch* element, int32_t precision, const DXFTables& tables,
                  CACDocument* document);
// One segment for a boundary vertex; returns the arcs it made (0 or 1).
int32_t AppendHatchVertexSegment(const CDXFCoord& vertex, const CDXFCoord& previous,
                                 std::vector<TACPathSegment>& segments, int32_t precision);
// Joins a spline edge's samples to a boundary; returns how many it appended.
int32_t AppendSplineSegments(std::vector<TACPathSegment>& segments, const std::vector<TACPathSegment>& spline);
