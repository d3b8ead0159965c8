/*
 * Reads LWPOLYLINE and POLYLINE entities into lists of vertices and turns those into one sub-path
 * of moves, lines, arcs and an optional close. The constructors sort the pairs into header and
 * vertices and mirror the vertices at the end, so FillSegments, shared by both FillCACPath
 * overloads, works on final coordinates.
 */
#include "DXFPolyline.h"

#include "Documents/ACElements.h"

#include <cmath>

namespace {

bool IsVertexCode(int32_t code)
{
    return code == 10 || code == 20 || code == 30 || code == 40 || code == 41 || code == 42;
}

// Gives each vertex code its own bit for the set of codes already seen. The default stands for 42,
// so the code must have passed IsVertexCode.
int VertexCodeBit(int32_t code)
{
    switch (code) {
    case 10: return 1;
    case 20: return 2;
    case 30: return 4;
    case 40: return 8;
    case 41: return 16;
    default: return 32;
    }
}

// Seen from below: x and z change sign, and every arc turns the other way.
void MirrorVertices(std::vector<CDXFCoord>& vertices)
{
    for (CDXFCoord& v : vertices) {
        v.x = -v.x;
        v.z = -v.z;
        v.bulge = -v.bulge;
    }
}

void FillSegments(const CDXFEntity& entity, const std::vector<CDXFCoord>& vertices, int32_t flags, CACPath* path,
                  int32_t precision, const DXFTables& tables)
{
    ResolveDXFColor(entity, path, tables);
    const double t = DXFPrecisionThreshold(precision);
    TACSubPath subPath;
    int32_t lines = 0;
    int32_t arcs = 0;
    const size_t n = vertices.size();
    if (n >= 1) {
        const CDXFCoord& first = vertices.front();
        subPath.segments.push_back({TACPathSegment::kMove, first.x, first.y, first.z, 0.0});
    }
    for (size_t i = 1; i < n; ++i) {
        // The bulge belongs to the vertex where the segment starts, while the segment stores the
        // point where it ends.
        const double b = vertices[i - 1].bulge;
        const CDXFCoord& v = vertices[i];
        if (std::fabs(b) <= t) {
            subPath.segments.push_back({TACPathSegment::kLine, v.x, v.y, v.z, 0.0});
            ++lines;
        } else {
            subPath.segments.push_back({TACPathSegment::kArc, v.x, v.y, v.z, 4.0 * std::atan(b)});
            ++arcs;
        }
    }
    if ((flags & 1) != 0 && n >= 1) {
        const CDXFCoord& first = vertices.front();
        TACPathSegment close{TACPathSegment::kClose, first.x, first.y, first.z, 0.0};
        const double b = vertices.back().bulge;
        // The last vertex's bulge bends the closing segment, but only if there is a segment to
        // close, which takes at least two vertices. A closed triangle with one bulge of 1 on its
        // last vertex gives a move, two lines and a close with angle pi.
        if (lines + arcs > 0 && std::fabs(b) > t) {
            close.arcAngle = 4.0 * std::atan(b);
            ++arcs;
        }
        subPath.segments.push_back(close);
    }
    path->arcCount = arcs;
    // Has to be read before the segments are moved away in the next line. It counts the move and
    // the close as well.
    path->segmentCount = static_cast<int32_t>(subPath.segments.size());
    path->subPaths.push_back(std::move(subPath));
    path->layerName = entity.layerName;
    path->lineTypeName = entity.lineTypeName;
    path->lineTypeScale = entity.lineTypeScale;
}

} // namespace

CDXFLWPolyline::~CDXFLWPolyline() = default;
CDXFPolyline::~CDXFPolyline() = default;

CDXFLWPolyline::CDXFLWPolyline(const DXFEntry& pairs, bool objectCoordinates)
{
    DXFEntry header;
    std::vector<DXFEntry> groups;
    int held = 0;
    for (const DXFGroupPair* pair : pairs) {
        if (!IsVertexCode(pair->groupCode)) {
            header.push_back(pair);
            continue;
        }
        const int bit = VertexCodeBit(pair->groupCode);
        // A code that the current vertex already holds starts the next one. In 10, 20, 42, 10, 20
        // the second 10 opens group two, so a vertex may leave out optional codes.
        if (groups.empty() || (held & bit) != 0) {
            groups.emplace_back();
            held = 0;
        }
        groups.back().push_back(pair);
        held |= bit;
    }
    ReadDXFEntityCommon(*this, header);
    if (!pairs.empty())
        row = pairs.front()->lineNumber;
    for (const DXFGroupPair* pair : header) {
        switch (pair->groupCode) {
        case 39: thickness = DXFReadDouble(pair->value); break;
        case 43: constantWidth = DXFReadDouble(pair->value); break;
        case 70: flags = DXFReadInt(pair->value); break;
        default: break;
        }
    }
    // The start and end widths of the whole polyline are taken from its first vertex.
    if (!groups.empty()) {
        for (const DXFGroupPair* pair : groups.front()) {
            if (pair->groupCode == 40)
                startWidth = DXFReadDouble(pair->value);
            else if (pair->groupCode == 41)
                endWidth = DXFReadDouble(pair->value);
        }
    }
    vertices.reserve(groups.size());
    for (const DXFEntry& group : groups)
        vertices.emplace_back(group, *this);
    // Done after all vertices are read, and once, since a second pass would undo the first.
    if (objectCoordinates && IsMirrored())
        MirrorVertices(vertices);
}

// The first list holds the polyline's own pairs, each further list one vertex. No lists at all
// leave the defaults in place.
CDXFPolyline::CDXFPolyline(const std::vector<DXFEntry>& lists)
{
    if (lists.empty())
        return;
    ReadDXFEntityCommon(*this, lists.front());
    for (const DXFGroupPair* pair : lists.front()) {
        switch (pair->groupCode) {
        case 40: startWidth = DXFReadDouble(pair->value); break;
        case 41: endWidth = DXFReadDouble(pair->value); break;
        case 70: flags = DXFReadInt(pair->value); break;
        default: break;
        }
    }
    vertices.reserve(lists.size() - 1);
    for (size_t i = 1; i < lists.size(); ++i) {
        CDXFCoord vertex(lists[i], *this);
        // Compared as a whole value: a vertex with 16 and another bit set is kept.
        if (vertex.vertexFlags != 16)
            vertices.push_back(std::move(vertex));
    }
    // Polylines with one of these three bits set keep their coordinates as written.
    if ((flags & (8 | 16 | 64)) == 0 && IsMirrored())
        MirrorVertices(vertices);
}

double DXFPrecisionThreshold(int32_t precision)
{
    // Returns 0.01 exactly, where pow(0.1, 2) can be off in the last digits. Bulges up to the
    // threshold are drawn straight, so a precision of 3 keeps a bulge of 0.005 as an arc and 2
    // does not.
    if (precision == 2)
        return 0.01;
    return std::pow(0.1, precision);
}

void FillCACPath(const CDXFLWPolyline& polyline, CACPath* path, int32_t precision, const DXFTables& tables)
{
    FillSegments(polyline, polyline.vertices, polyline.flags, path, precision, tables);
    path->thickness = polyline.constantWidth * polyline.thickness;
}

void FillCACPath(const CDXFPolyline& polyline, CACPath* path, int32_t precision, const DXFTables& tables)
{
    FillSegments(polyline, polyline.vertices, polyline.flags, path, precision, tables);
}
