/*
 * Stores the cadastre map in flat tables and links its records by index: lines refer to points,
 * and parcels, BPEJ units and buildings refer to lines. The Add methods append to a table and
 * return the new index, and parcels and units come into being when the first line names them. Once
 * everything is read, Finalize has to run: it removes missing points, sorts the lines of parcels
 * and buildings into chains and computes the extent. Indices stay valid because the tables only
 * grow until Clear empties them all together.
 */
#include "Documents/Cadastre/VfkData.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Start value of the inverted extent: with the minimum at the largest double and the maximum at
// its negative, the first point replaces both.
constexpr double kLargest = std::numeric_limits<double>::max();

struct DefaultType
{
    int32_t code;
    const char* name;
    const char* abbreviation;
};

// Used by Finalize only when no building type has been set at all.
const DefaultType kDefaultTypes[] = {
    {1, "budova s číslem popisným", "č.p."},
    {2, "budova s číslem evidenčním", "č.e."},
    {3, "budova bez čísla popisného nebo evidenčního", "bez čp/če"},
    {4, "rozestavěná budova", "rozestav."},
    {5, "poschoďová garáž", "posch.gar"},
    {6, "vodní dílo", "vod.dílo"},
};

// Removes the references the file did not give, printing warning(i) for
// each, i being its 0-based position before any removal.
template <class Warning>
void DropMissing(std::vector<VfkPointRef>& refs, Warning warning)
{
    // Complete lines, with no index below 0, return here without a copy being made.
    if (std::none_of(refs.begin(), refs.end(), [](const VfkPointRef& r) { return r.pointIndex < 0; }))
        return;
    std::vector<VfkPointRef> kept;
    kept.reserve(refs.size());
    // For the indices 7, -1, 9 this prints warning(1) and keeps 7 and 9 in their order.
    for (size_t i = 0; i < refs.size(); ++i) {
        if (refs[i].pointIndex >= 0)
            kept.push_back(refs[i]);
        else
            std::fputs((warning(i) + "\n").c_str(), stdout);
    }
    refs.swap(kept);
}

} // namespace

// HasExtent is false in this state, as the minimum is above the maximum, and it stays so if no
// points arrive.
VfkData::VfkData() : minX(kLargest), minY(kLargest), maxX(-kLargest), maxY(-kLargest) {}

VfkData::~VfkData() = default;

// Returns the model to its starting state for a new file. Pointers and references obtained from
// FindParcel, FindBpej or GetBuilding dangle after this.
void VfkData::Clear(uint64_t fileSize)
{
    parcels.clear();
    bpejUnits.clear();
    buildings.clear();
    buildingTypes.clear();
    points.clear();
    parcelBoundaries.clear();
    bpejBoundaries.clear();
    buildingOutlines.clear();
    mapLabels.clear();
    mapLines.clear();
    minX = minY = kLargest;
    maxX = maxY = -kLargest;
    // Room for the boundary lines a file of this size usually holds; capped
    // so that a huge size claim cannot exhaust memory up front.
    const uint64_t wanted = std::min<uint64_t>(fileSize * 2 / 1000, 1u << 24);
    // A file of 5,000,000 bytes asks for 10,000 lines; the cap is 16,777,216. Capacity left from
    // an earlier, larger file is kept.
    if (parcelBoundaries.capacity() < wanted)
        parcelBoundaries.reserve(static_cast<size_t>(wanted));
}

// The 0-based index returned is what VfkPointRef::pointIndex holds. Equal coordinates are not
// merged, so one place can have several indices, which is why FindConnectedLine falls back to
// comparing coordinates.
int32_t VfkData::AddPoint(double x, double y)
{
    points.push_back({x, y});
    return static_cast<int32_t>(points.size() - 1);
}

// Stores the line once and enters its index with the parcels on both sides, so neighbours share
// one record. The warnings in Finalize print both ids.
int32_t VfkData::AddParcelBoundary(const std::vector<VfkPointRef>& refs, const std::string& id1, const std::string& id2,
                                   int32_t typeCode)
{
    VfkLine line;
    line.points = refs;
    line.id1 = id1;
    line.id2 = id2;
    line.typeCode = typeCode;
    parcelBoundaries.push_back(std::move(line));
    const auto index = static_cast<int32_t>(parcelBoundaries.size() - 1);
    AddLineToParcel(id1, index);
    AddLineToParcel(id2, index);
    return index;
}

void VfkData::AddLineToParcel(const std::string& parcelId, int32_t lineIndex)
{
    // An empty id means no parcel to enter, so a line may belong to a single parcel.
    if (parcelId.empty())
        return;
    auto found = parcels.find(parcelId);
    if (found != parcels.end()) {
        found->second.boundaryLines.push_back(lineIndex);
        return;
    }
    // The map inserts a default record here, so id and owner must be filled in; without the owner
    // OrderBoundaries would do nothing. Map nodes do not move, so pointers to other parcels
    // survive the insertion.
    VfkParcel& parcel = parcels[parcelId];
    parcel.id = parcelId;
    parcel.owner = this;
    parcel.boundaryLines.push_back(lineIndex);
}

// Works as AddParcelBoundary does, with codes in place of ids; the line's typeCode keeps its
// default 0.
int32_t VfkData::AddBpejBoundary(const std::vector<VfkPointRef>& refs, const std::string& code1,
                                 const std::string& code2)
{
    VfkLine line;
    line.points = refs;
    line.id1 = code1;
    line.id2 = code2;
    bpejBoundaries.push_back(std::move(line));
    const auto index = static_cast<int32_t>(bpejBoundaries.size() - 1);
    AddLineToBpej(code1, index);
    AddLineToBpej(code2, index);
    return index;
}

void VfkData::AddLineToBpej(const std::string& code, int32_t lineIndex)
{
    if (code.empty())
        return;
    auto found = bpejUnits.find(code);
    if (found != bpejUnits.end()) {
        found->second.boundaryLines.push_back(lineIndex);
        return;
    }
    VfkBpej& unit = bpejUnits[code];
    unit.code = code;
    unit.owner = this;
    unit.boundaryLines.push_back(lineIndex);
}

// Only stores the outline. The returned index still has to be put into a building's outlines list
// before OrderOutlines can see it.
int32_t VfkData::AddBuildingOutline(const std::vector<VfkPointRef>& refs)
{
    buildingOutlines.push_back({refs});
    return static_cast<int32_t>(buildingOutlines.size() - 1);
}

// Finalize does not filter these references, so a pointIndex of -1 can remain in them.
void VfkData::AddMapLine(const std::vector<VfkPointRef>& refs, int32_t typeCode)
{
    mapLines.push_back({refs, typeCode});
}

void VfkData::AddMapLabel(const VfkLabel& label) { mapLabels.push_back(label); }

// A repeated code overwrites the earlier name and abbreviation. A single call is enough to keep
// the whole default table out.
void VfkData::SetBuildingType(int32_t code, const std::string& name, const std::string& abbreviation)
{
    VfkBuildingType& type = buildingTypes[code];
    type.code = code;
    type.name = name;
    type.abbreviation = abbreviation;
}

// The pointer aims into the map and holds until Clear; null means that no line has named this
// parcel.
VfkParcel* VfkData::FindParcel(const std::string& id)
{
    auto found = parcels.find(id);
    return found == parcels.end() ? nullptr : &found->second;
}

VfkBpej* VfkData::FindBpej(const std::string& code)
{
    auto found = bpejUnits.find(code);
    return found == bpejUnits.end() ? nullptr : &found->second;
}

// Unlike the Find methods this one creates a missing record, so asking for an unknown id adds a
// building.
VfkBuilding& VfkData::GetBuilding(const std::string& id)
{
    auto found = buildings.find(id);
    if (found != buildings.end())
        return found->second;
    VfkBuilding& building = buildings[id];
    building.id = id;
    building.owner = this;
    return building;
}

// The record keeps the angle first, so the values are reordered here.
void VfkParcel::AddArrow(double x, double y, float angle) { arrows.push_back({angle, x, y}); }

template <class Line>
void VfkData::OrderChains(std::vector<int32_t>& order, const std::vector<Line>& table, bool& multiRing) const
{
    // Lines left without points have no ends: they go last and take no part.
    auto firstEmpty = std::stable_partition(
        order.begin(), order.end(), [&](int32_t index) { return !table[static_cast<size_t>(index)].points.empty(); });
    const size_t n = static_cast<size_t>(firstEmpty - order.begin());
    if (n == 0)
        return;
    std::vector<int32_t> active(order.begin(), firstEmpty);
    const int32_t start = table[static_cast<size_t>(active[0])].points.front().pointIndex;
    int32_t cur = table[static_cast<size_t>(active[0])].points.back().pointIndex;
    // Position j is settled and i = j + 1 is being filled. Writing j + 1 < n avoids n - 1 and ends
    // at once for a single line.
    for (size_t j = 0; j + 1 < n; ++j) {
        size_t i = j + 1;
        int32_t other = cur;
        const int k = FindConnectedLine(active, table, cur, i, other);
        if (k < 0) {
            // Nothing touches the current end, so the line already at i opens a new chain and the
            // search goes on from its last point.
            multiRing = true;
            cur = table[static_cast<size_t>(active[i])].points.back().pointIndex;
            continue;
        }
        if (static_cast<size_t>(k) != i)
            std::swap(active[static_cast<size_t>(k)], active[i]);
        cur = other;
        if (i >= 3 && i < n - 1 && cur == start) {
            multiRing = true;
            ++j;
            i = j + 1;
            cur = table[static_cast<size_t>(active[i])].points.back().pointIndex;
        }
    }
    // Only the first n entries are replaced; the lines without points keep their places behind
    // them.
    std::copy(active.begin(), active.end(), order.begin());
}

// The template body is in this source file, so code elsewhere can link only to the instances named
// here. Another line type needs its own entry.
template void VfkData::OrderChains<VfkLine>(std::vector<int32_t>&, const std::vector<VfkLine>&, bool&) const;
template void VfkData::OrderChains<VfkPolyline>(std::vector<int32_t>&, const std::vector<VfkPolyline>&, bool&) const;

void VfkParcel::OrderBoundaries()
{
    // A parcel without an owner has no table to resolve its indices and is left as it is.
    if (owner)
        owner->OrderChains(boundaryLines, owner->parcelBoundaries, multiRing);
}

void VfkBuilding::OrderOutlines()
{
    if (owner)
        owner->OrderChains(outlines, owner->buildingOutlines, multiRing);
}

// Missing points must go before the ordering: FindConnectedLine compares end indices directly, so
// two unrelated ends of -1 would count as connected.
void VfkData::Finalize()
{
    for (VfkLine& line : parcelBoundaries) {
        DropMissing(line.points, [&](size_t i) {
            return "[Warning]: Parcel border polyline point missing (point index = " + std::to_string(i) +
                   ", parcel ID1 = " + line.id1 + ", parcel ID2 = " + line.id2 + ")";
        });
    }
    for (VfkPolyline& outline : buildingOutlines) {
        DropMissing(outline.points, [](size_t i) {
            return "[Warning]: General polyline point missing (point index = " + std::to_string(i) + ")";
        });
    }
    // BPEJ lines are filtered like the others but not chained; CollectBoundaries offers them in
    // stored order.
    for (VfkLine& line : bpejBoundaries) {
        DropMissing(line.points, [](size_t i) {
            return "[Warning]: BPEJ polyline point missing (point index = " + std::to_string(i) + ")";
        });
    }

    for (auto& [id, parcel] : parcels)
        parcel.OrderBoundaries();
    for (auto& [id, building] : buildings)
        building.OrderOutlines();

    if (buildingTypes.empty()) {
        for (const DefaultType& type : kDefaultTypes)
            SetBuildingType(type.code, type.name, type.abbreviation);
    }

    // Every stored point counts, whether a line uses it or not.
    for (const VfkPoint& p : points) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
}
