#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class VfkData;

struct VfkPoint
{
    double x = 0;
    double y = 0;
};

// A point of a line with the way it connects to its neighbours: 3 and 4
// straight, 15 a circle through the first three points, 152 a circle of the
// given radius around the first point, 16 the middle point of an arc, 17
// anything else. A pointIndex of -1 marks a point the file did not give.
struct VfkPointRef
{
    int32_t pointIndex = -1;
    int32_t connectionCode = 17;
    double parameter = 0;
};

struct VfkLabel
{
    float angle = 0;            // degrees
    int32_t referencePoint = 1; // text anchor 1..9
    std::string text;           // UTF-8
    double x = 0;
    double y = 0;
    float size = 1;
    int32_t typeCode = 0; // also the symbol number
};

struct VfkLine
{
    std::vector<VfkPointRef> points;
    std::string id1;
    std::string id2;
    int32_t typeCode = 0;
};

struct VfkPolyline
{
    std::vector<VfkPointRef> points;
};

struct VfkMapLine
{
    std::vector<VfkPointRef> points;
    int32_t typeCode = 21800;
};

struct VfkArrow
{
    float angle = 0;
    double x = 0;
    double y = 0;
};

// The points of one stitched outline and the reference each came from.
struct VfkOutline
{
    std::vector<const VfkPoint*> coordinates;
    std::vector<VfkPointRef> references;

    size_t size() const { return references.size(); }
};

struct KORVEL_API VfkParcel
{
    std::string id;
    VfkLabel number;
    std::vector<VfkLabel> furtherLabels;
    VfkLabel landUseSymbol;
    std::vector<VfkArrow> arrows;
    bool multiRing = false;
    std::vector<int32_t> boundaryLines; // into VfkData::parcelBoundaries
    VfkData* owner = nullptr;

    void AddArrow(double x, double y, float angle);
    void OrderBoundaries();
    int BuildOutline(VfkOutline& outline) const;
};

struct KORVEL_API VfkBuilding
{
    std::string id;
    VfkLabel houseNumber;
    VfkLabel symbol;
    std::vector<int32_t> outlines; // into VfkData::buildingOutlines
    bool multiRing = false;
    int32_t typeCode = 0;
    VfkData* owner = nullptr;

    void OrderOutlines();
    int BuildOutline(VfkOutline& outline) const;
};

struct KORVEL_API VfkBpej
{
    std::string code;
    std::vector<VfkLabel> labels;
    std::vector<int32_t> boundaryLines; // into VfkData::bpejBoundaries
    VfkData* owner = nullptr;

    // The unit's lines in stored order, unstitched.
    int CollectBoundaries(std::vector<const VfkLine*>& lines) const;
};

struct VfkBuildingType
{
    int32_t code = 0;
    std::string name;
    std::string abbreviation;
};

// The cadastre map between the reader, which fills it once, and the SVG
// writer. Records point into the model, so it is neither copied nor moved.
class KORVEL_API VfkData
{
public:
    VfkData();
    ~VfkData();
    VfkData(const VfkData&) = delete;
    VfkData& operator=(const VfkData&) = delete;

    void Clear(uint64_t fileSize);

    int32_t AddPoint(double x, double y);
    int32_t AddParcelBoundary(const std::vector<VfkPointRef>& points, const std::string& id1, const std::string& id2,
                              int32_t typeCode);
    void AddLineToParcel(const std::string& parcelId, int32_t lineIndex);
    int32_t AddBpejBoundary(const std::vector<VfkPointRef>& points, const std::string& code1, const std::string& code2);
    void AddLineToBpej(const std::string& code, int32_t lineIndex);
    int32_t AddBuildingOutline(const std::vector<VfkPointRef>& points);
    void AddMapLine(const std::vector<VfkPointRef>& points, int32_t typeCode);
    void AddMapLabel(const VfkLabel& label);
    void SetBuildingType(int32_t code, const std::string& name, const std::string& abbreviation);

    VfkParcel* FindParcel(const std::string& id);
    VfkBpej* FindBpej(const std::string& code);
    VfkBuilding& GetBuilding(const std::string& id);

    // Drops missing points (warning on standard output), orders boundaries
    // into chains, supplies default building types, computes the extent.
    void Finalize();

    // Among order[from..], the line with an end at point (by index, else by
    // equal coordinates); otherEnd gets its far end. -1 when none. Lines
    // without points never match.
    template <class Line>
    int FindConnectedLine(const std::vector<int32_t>& order, const std::vector<Line>& table, int32_t point, size_t from,
                          int32_t& otherEnd) const;

    // Writes the map; false when the file cannot be created or written.
    bool WriteSvg(const std::wstring& path, int32_t units, bool centerOrigin, double originX, double originY) const;

    bool HasExtent() const { return minX <= maxX && minY <= maxY; }

    std::map<std::string, VfkParcel> parcels;
    std::map<std::string, VfkBpej> bpejUnits;
    std::map<std::string, VfkBuilding> buildings;
    std::map<int32_t, VfkBuildingType> buildingTypes;
    std::vector<VfkPoint> points;
    std::vector<VfkLine> parcelBoundaries;
    std::vector<VfkLine> bpejBoundaries;
    std::vector<VfkPolyline> buildingOutlines;
    std::vector<VfkLabel> mapLabels;
    std::vector<VfkMapLine> mapLines;
    double minX;
    double minY;
    double maxX;
    double maxY;

    // The chain ordering of a parcel's or a building's lines.
    template <class Line>
    void OrderChains(std::vector<int32_t>& order, const std::vector<Line>& table, bool& multiRing) const;
};

template <class Line>
int VfkData::FindConnectedLine(const std::vector<int32_t>& order, const std::vector<Line>& table, int32_t point,
                               size_t from, int32_t& otherEnd) const
{
    for (size_t k = from; k < order.size(); ++k) {
        const auto& refs = table[static_cast<size_t>(order[k])].points;
        if (refs.empty())
            continue;
        const int32_t a = refs.front().pointIndex;
        const int32_t b = refs.back().pointIndex;
        if (point == a) {
            otherEnd = b;
            return static_cast<int>(k);
        }
        if (point == b) {
            otherEnd = a;
            return static_cast<int>(k);
        }
    }
    if (point < 0 || static_cast<size_t>(point) >= points.size())
        return -1;
    const VfkPoint& p = points[static_cast<size_t>(point)];
    auto same = [&](int32_t index) {
        if (index < 0 || static_cast<size_t>(index) >= points.size())
            return false;
        const VfkPoint& q = points[static_cast<size_t>(index)];
        return q.x == p.x && q.y == p.y;
    };
    for (size_t k = from; k < order.size(); ++k) {
        const auto& refs = table[static_cast<size_t>(order[k])].points;
        if (refs.empty())
            continue;
        const int32_t a = refs.front().pointIndex;
        const int32_t b = refs.back().pointIndex;
        if (same(a)) {
            otherEnd = b;
            return static_cast<int>(k);
        }
        if (same(b)) {
            otherEnd = a;
            return static_cast<int>(k);
        }
    }
    return -1;
}
