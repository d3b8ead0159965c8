#pragma once

// Drawing elements (lines, polylines, arcs, circles) with their polygon memos,
// polygon regularisation, element groups, pen tables, attribute enumeration,
// definitions, attribute folders and moves. Same rules as HostApi.h: main
// thread only, a host result code for every call.
#include "host/api/HostApi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvhost {

enum DrawingElementType : int32_t
{
    ElementType_Line = 19,
    ElementType_PolyLine = 20,
    ElementType_Arc = 21,
    ElementType_Circle = 22,
};

// One memo coordinate and one memo arc: 16 bytes each, as the memo counts them.
struct Coord
{
    double x = 0.0;
    double y = 0.0;
};
// Arcs are the host's PolyArc (begin and end coordinate, angle).
static_assert(sizeof(Coord) == 16 && sizeof(PolyArc) == 16, "memo records are 16 bytes");

// The polygon part of an element memo: host handles (MemAllocHandle), each
// list starting with entry 0 (a dummy coordinate, contour end 0, the vertex
// identifier header). Arcs have no dummy entry.
struct PolygonMemo
{
    Coord** coords = nullptr;
    int32_t** pends = nullptr;
    PolyArc** parcs = nullptr;
    uint32_t** vertexIDs = nullptr;
};

struct PolygonCounts
{
    int32_t nCoords = 0;
    int32_t nSubPolys = 0;
    int32_t nArcs = 0;
};

// Frees the handles of the memo and sets them to null.
KVHOST_API void DisposePolygonMemo(PolygonMemo& memo);

// Creates a drawing element. Lines, arcs and circles need no memo (null);
// a polyline takes its polygon from the memo, sized as counts say:
// coordinates (n + 1) x 16 bytes, contour ends (contours + 1) x 4, arcs
// arcs x 16, vertex identifiers (n + 1) x 4. Answers
//  APIERR_BADPARS       a list shorter than the counts say, or a count below 0;
//  APIERR_BADPOLY       contour ends that do not run 0 < ... = n, an arc whose
//                       ends are not neighbouring coordinates of one contour,
//                       a coordinate that is not finite, fewer than 2 coordinates;
//  APIERR_IRREGULARPOLY more than one contour, or two neighbouring coordinates
//                       of a contour that are equal (regularise, then create).
KVHOST_API int32_t CreateDrawingElement(Element& element, const PolygonCounts& counts, const PolygonMemo* memo);
// The polygon of a polyline as a fresh memo (the caller disposes it).
KVHOST_API int32_t GetElementPolygon(const Guid& guid, PolygonCounts& counts, PolygonMemo& memo);

// One regularised polygon: host handles whose sizes give its counts
// (coordinates / 16 - 1, contour ends / 4 - 1, arcs / 16).
struct RegularizedPolygon
{
    Coord** coords = nullptr;
    int32_t** pends = nullptr;
    PolyArc** parcs = nullptr;
    uint32_t** vertexIDs = nullptr;
};

enum RegularizeKind : int32_t
{
    Regularize_Polygon = 1,
    Regularize_Polyline = 2
};

// Every contour becomes a piece of its own, equal neighbouring coordinates
// are dropped, and a piece of fewer than 2 coordinates goes. Answers
// APIERR_BADPARS / APIERR_BADPOLY as CreateDrawingElement for a broken memo,
// APIERR_IRREGULARPOLY when no piece is left. Each piece must be released.
KVHOST_API int32_t RegularizePolygon(RegularizeKind kind, const PolygonCounts& counts, const PolygonMemo& memo,
                                     std::vector<RegularizedPolygon>& pieces);
KVHOST_API void DisposeRegularizedPolygon(RegularizedPolygon& piece);
// Regularised pieces not released yet.
KVHOST_API long LiveRegularizedPolygons();

// Puts the elements (at least 2, all existing, none grouped yet) into one new
// group; needs an undoable command. The group's guid is written to `group`.
KVHOST_API int32_t GroupElements(const std::vector<Guid>& elements, const Guid& parentGroup, int32_t flags,
                                 Guid* group = nullptr);
// The elements of a group, in creation order.
KVHOST_API int32_t GetGroupElements(const Guid& group, std::vector<Guid>& elements);

// The callback is called once per attribute of the kind, in index order.
KVHOST_API int32_t EnumerateAttributes(int32_t kind, const std::function<void(const Attribute&)>& callback);

// The item lists of an attribute (a pen table's pens: objects "index",
// "description", "width", "color" [r, g, b] in 0..1). A held definitions
// record owns a host block until released.
struct AttributeDefinitions
{
    Json::Value items{Json::nullValue};
    char** block = nullptr;
};
KVHOST_API int32_t GetAttributeDefinitions(int32_t kind, int32_t index, AttributeDefinitions& definitions);
KVHOST_API void DisposeAttributeDefinitions(AttributeDefinitions& definitions);

// Pen-table flags of an attribute header.
enum PenTableFlag : int32_t
{
    PenTable_InModel = 1,
    PenTable_InLayout = 2
};
constexpr int kPensPerTable = 255;

// Attribute folders: a path of names under the root of an attribute kind.
struct AttributeFolder
{
    int32_t kind = AttributeKind_None;
    std::vector<std::u16string> path;
    Guid guid;
};
// Creates every missing folder of the path (an empty path is the root);
// the folder's guid is written back.
KVHOST_API int32_t CreateAttributeFolder(AttributeFolder& folder);
// Moves the attributes (by their header guids) and the folders into the target
// folder, which must exist. APIERR_BADID for an unknown guid.
KVHOST_API int32_t MoveAttributesAndFolders(const std::vector<AttributeFolder>& folders,
                                            const std::vector<Guid>& attributes, const AttributeFolder& target);
// The folder path an attribute lies in (empty: the root).
KVHOST_API int32_t GetAttributeFolderPath(int32_t kind, int32_t index, std::vector<std::u16string>& path);

namespace control {
// A pen table of 255 pens for tests and samples: pen i has the colour
// ((i * 37) % 256, (i * 91) % 256, (i * 173) % 256) / 255 and width i / 100.
KVHOST_API Attribute StandardPenTable(const std::u16string& name, int32_t flags);
} // namespace control

} // namespace kvhost
