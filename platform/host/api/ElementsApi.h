#pragma once

// Element data beyond the generic record: per-type facts worked out from an
// element's fields (see README "Element fields"), quantities, 3D bodies, IFC
// data, solid links, relations and memos; databases, drawing scale, zoom,
// current tool and point picking. Main thread only, like every host call.
#include "host/api/HostErrors.h"
#include "host/api/HostExport.h"
#include "host/api/HostTypes.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvhost {

// The element with its per-type record complete: every key the add-ons read,
// worked out from the element's own fields or defaulted.
KVHOST_API int32_t GetElementRecord(const Guid& guid, Element& element);
// Completes the per-type record of an element that is not in the project (a favourite's).
KVHOST_API void CompleteElementRecord(Element& element);

// --- Quantities ---
// One entry per skin of the element's structure (a column's or beam's per
// segment), in the structure's order.
struct QuantityComposite
{
    int32_t buildingMaterial = 0;
    double volume = 0;
    double projectedArea = 0;
    Guid part; // the element part the skin belongs to (null for the element itself)
};

// Named values of the element's type (e.g. "volume_gross", "area").
struct Quantities
{
    Json::Value values{Json::objectValue};
    std::vector<QuantityComposite> composites;
};

// APIERR_BADPARS for types without quantities (openings, meshes...).
KVHOST_API int32_t GetQuantities(const Guid& guid, double minOpeningSize, Quantities& out);
// The quantities of element parts (segments of a column or beam), in order.
KVHOST_API int32_t GetPartQuantities(const Guid& guid, const std::vector<Guid>& parts, double minOpeningSize,
                                     std::vector<Quantities>& out);

// --- 3D model ---
struct Vector3
{
    double x = 0, y = 0, z = 0;
};

struct BodyEdge
{
    int32_t v1 = 0, v2 = 0;         // vertex indices from 1
    int32_t pgon1 = -1, pgon2 = -1; // the polygons on its sides, -1 none
    int32_t color = 0;
};

struct BodyPolygon
{
    std::vector<int32_t> edges; // edge indices from 1, negative reversed, 0 ends a contour
    int32_t normal = 0;         // normal index from 1, negative: the normal reversed
    int32_t status = 0;         // 1 invisible, 2 curved, 0x10 concave, 0x20 holes concave, 0x40 holes convex
    int32_t material = 0;       // surface material index
};

struct Body
{
    int32_t status = 1;   // 1 closed, 2 curved
    int32_t color = 0;    // a pen
    int32_t material = 0; // surface material index
    bool deleted = false;
    std::array<double, 12> tmx{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; // row major 3x4
    std::vector<Vector3> vertices;                                  // from 1 in the indices above
    std::vector<Vector3> normals;
    std::vector<BodyEdge> edges;
    std::vector<BodyPolygon> polygons;
};

// Builds the element's 3D model; its bodies are read by index until the next call.
KVHOST_API int32_t Get3DInfo(const Guid& guid, int32_t& firstBody, int32_t& lastBody);
// APIERR_DELETED (with the record filled) for a body marked deleted.
KVHOST_API int32_t Get3DBody(int32_t index, Body& body);

// --- IFC ---
struct IfcPropertyValue
{
    int32_t primitive = 4; // 0 integer, 1 real, 2 boolean, 3 logical, 4 string
    double real = 0;
    int64_t integer = 0;
    bool boolean = false;
    std::u16string text;
    std::u16string valueType; // e.g. u"IfcLengthMeasure"
};

struct IfcProperty
{
    std::u16string set, name, description;
    int32_t kind = 0; // 0 single, 1 list, 2 bounded, 3 enumerated, 4 table
    IfcPropertyValue nominal, lower, upper;
    std::vector<IfcPropertyValue> list, possible, selected, defining, defined;
};

struct IfcAttribute
{
    std::u16string name, type, value;
};

KVHOST_API int32_t GetIfcProperties(const Guid& guid, bool storedOnly, std::vector<IfcProperty>& out);
// APIERR_BADPARS for element types the IFC export does not map.
KVHOST_API int32_t GetIfcAttributes(const Guid& guid, bool storedOnly, std::vector<IfcAttribute>& out);

// --- Solid element operations ---
KVHOST_API int32_t GetSolidLinkOperators(const Guid& target, std::vector<Guid>& operators);
KVHOST_API int32_t GetSolidLinkTargets(const Guid& op, std::vector<Guid>& targets);
// Flags: 1 operator attributes, 4 ignore holes. Operation: 'SSUB', 'SSUU', 'SSUD', 'SINT', 'SADD'.
KVHOST_API int32_t GetSolidLinkFlags(const Guid& target, const Guid& op, int32_t& flags);
KVHOST_API int32_t GetSolidLinkOperation(const Guid& target, const Guid& op, uint32_t& operation);

// Links op to target (a change of the project: needs an undoable command).
KVHOST_API int32_t CreateSolidLink(const Guid& target, const Guid& op, uint32_t operation, int32_t flags);

// --- Relations ---
struct WallRelations
{
    std::array<std::vector<Guid>, 5> lists; // begin, end, reference line, reference line endpoints, intersection
};
KVHOST_API int32_t GetWallRelations(const Guid& wall, WallRelations& out);

struct Coord2
{
    double x = 0, y = 0;
};

struct PolyArc
{
    int32_t begIndex = 0, endIndex = 0;
    double angle = 0;
};

// A polygon in the host's form: coordinates from index 1 (item 0 unused), each
// contour closed by repeating its first point; ends[i] the closing index of
// contour i (ends[0] = 0).
struct HostPolygon
{
    std::vector<Coord2> coords;
    std::vector<int32_t> ends;
    std::vector<PolyArc> arcs;
};

struct ZoneRelations
{
    std::map<int32_t, std::vector<Guid>> elements; // by host type
    struct Niche
    {
        double height = 0;
        HostPolygon polygon;
    };
    std::vector<Niche> niches;
    struct WallPart
    {
        Guid guid;
        int32_t edge = 0;
        double a = 0, b = 0;
    };
    std::vector<WallPart> wallParts, curtainWallParts;
    struct BeamPart
    {
        Guid guid;
        double a = 0, b = 0;
    };
    std::vector<BeamPart> beamParts;
};
KVHOST_API int32_t GetZoneRelations(const Guid& zone, ZoneRelations& out);

// Doors (type 5) or windows (type 4) that sit in the wall.
KVHOST_API int32_t GetConnectedElements(const Guid& wall, int32_t type, std::vector<Guid>& out);

// --- Memos ---
struct Segment
{
    Guid guid;
    int32_t structure = 0; // 0 basic, 1 composite, 2 profile
    int32_t buildingMaterial = 0, profile = 0;
    bool circular = false;
    bool endsOverridden = false;
    int32_t endsMaterial = 0;
    double veneerThickness = 0;
    int32_t veneerBuildingMaterial = 0;
    // Beams: overridden surface materials of the sides (0: not overridden).
    int32_t left = 0, right = 0, top = 0, bottom = 0, ends = 0;
};

// One additional parameter of a library part.
struct LibParam
{
    std::string name;
    int32_t typeCode = 0; // 1..17 (12 text, 13 boolean, 14 separator, 15 title)
    int32_t typeMod = 0;  // 2: array
    int32_t dim1 = 0, dim2 = 0;
    double value = 0;
    std::u16string text;
    std::vector<double> values;        // number arrays, row by row
    std::vector<std::u16string> texts; // text arrays, row by row
};

struct ElementMemo
{
    std::vector<Segment> segments;
    std::vector<LibParam> params;
};
KVHOST_API int32_t GetElementMemo(const Guid& guid, ElementMemo& memo);
// Puts the memo's parameters into the element record (before a create or change).
KVHOST_API int32_t SetMemoParameters(Element& element, const std::vector<LibParam>& params);

struct LibPart
{
    std::u16string ownUnId, parentUnId, docName;
    bool placeable = false, isTemplate = false, missing = false;
};
// APIERR_BADID when the element has no library part.
KVHOST_API int32_t GetLibPart(const Guid& guid, LibPart& part);

// --- Databases and view ---
enum DatabaseKind : int32_t
{
    Database_FloorPlan = 1,
    Database_Section = 2,
    Database_Worksheet = 9,
    Database_3D = 20
};

struct DatabaseInfo
{
    int32_t kind = 0;
    int32_t index = 0;
    Guid guid;
    std::u16string name;
};

KVHOST_API int32_t GetCurrentDatabase(DatabaseInfo& info);
// The database of the kind (and, for worksheets, the guid or index).
KVHOST_API int32_t ChangeCurrentDatabase(const DatabaseInfo& info);
KVHOST_API int32_t GetWorksheetDatabases(std::vector<Guid>& guids);
KVHOST_API int32_t GetDatabaseInfo(DatabaseInfo& info); // by guid

struct TraceReference
{
    double offsetX = 0, offsetY = 0, angle = 0, fourth = 0;
    Guid database;
};
KVHOST_API int32_t GetTraceReference(TraceReference& out);

KVHOST_API int32_t GetDrawingScale(double& scale);
KVHOST_API int32_t SetDrawingScale(double scale);

struct Box2
{
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
KVHOST_API int32_t GetZoom(Box2& box);
KVHOST_API int32_t SetZoom(const Box2& box);

KVHOST_API int32_t ChangeCurrentTool(int32_t type, int32_t variation);

// Point picking: the answer queue gives "x y z" (or "x y"); no or an empty
// answer cancels (APIERR_CANCEL).
KVHOST_API int32_t GetPoint(const std::string& prompt, Vector3& point);

} // namespace kvhost

namespace kvhost::control {

struct ViewState
{
    DatabaseInfo database;
    Box2 zoom;
    int32_t toolType = 0, toolVariation = 0;
    TraceReference trace;
    std::vector<std::string> prompts; // point-picking prompts shown
};
KVHOST_API ViewState GetViewState();
KVHOST_API void SetViewState(const ViewState& state);
// Adds a worksheet database; its guid is written back.
KVHOST_API void AddWorksheet(DatabaseInfo& info);
// Back to the floor plan, no worksheets, an empty zoom (control::Reset calls it).
KVHOST_API void ResetView();

} // namespace kvhost::control
