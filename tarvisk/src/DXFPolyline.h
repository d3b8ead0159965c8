#pragma once

// LWPOLYLINE, POLYLINE with its vertices, and LEADER: one path each.
#include "DXFEntity.h"

#include <vector>

class CACPath;

class CDXFLWPolyline : public CDXFEntity
{
public:
    // A LEADER's points are world coordinates: objectCoordinates false.
    explicit CDXFLWPolyline(const DXFEntry& pairs, bool objectCoordinates = true);
    ~CDXFLWPolyline() override;

    double startWidth = 0.0, endWidth = 0.0;
    int32_t flags = 0; // 1 closed
    double constantWidth = 0.0;
    double thickness = 1.0;
    std::vector<CDXFCoord> vertices;
};

class CDXFPolyline : public CDXFEntity
{
public:
    // The POLYLINE's pairs first, then one list per VERTEX up to SEQEND.
    explicit CDXFPolyline(const std::vector<DXFEntry>& lists);
    ~CDXFPolyline() override;

    double startWidth = 0.0, endWidth = 0.0;
    int32_t flags = 0; // 1 closed; 8, 16, 64: 3D kinds in world coordinates
    std::vector<CDXFCoord> vertices;
};

// 0.1 to the power of the precision.
double DXFPrecisionThreshold(int32_t precision);

void FillCACPath(const CDXFLWPolyline& polyline, CACPath* path, int32_t precision, const DXFTables& tables);
void FillCACPath(const CDXFPolyline& polyline, CACPath* path, int32_t precision, const DXFTables& tables);
