// Insulation anchors: the outer faces of walls and the faces of slabs sent
// to the anchorage plug-in, the anchor layer prepared for its results, and
// the anchor objects removed.
#include "Anchorage.h"

#include "CommandParams.h"
#include "UndoableSession.h"

#include "Addon/PluginManager.h"
#include "Foundation/LogSite.h"
#include "Foundation/TFormatPackage.h"
#include "Utils/CUtils.h"
#include "host/api/ElementsApi.h"
#include "host/api/ProjectEnvironment.h"

#include <cfloat>
#include <cmath>
#include <exception>
#include <fstream>
#include <set>
#include <utility>

using namespace kvhost;

namespace ostrel {

namespace {

// Tolerance for lengths: box bounds, distances of planes from the origin, and also the components
// of unit normals.
constexpr double kLength = 1e-5;
// In radians, as AngleBetween returns them; 0.001 is about 0.06 degrees.
constexpr double kAngle = 0.001;
constexpr double kPi = 3.14159265358979323846;
// The bits of a layer's flags that are cleared for a session and put back after it; the other bits
// are not touched.
constexpr int32_t kLayerMask = 0x0017;
constexpr const char* kSite = "ostrel/src/ACAttributeHandler";
constexpr LogSite kLog(kSite);
// Used in two ways: searched for as text within the lines of the part's file, and compared whole
// with the ownUnId of a placed object's library part.
constexpr const char* kAnchorPartId = "{103E8D2C-8230-42E1-9597-46F84CCE28C0}-{B21C2BBA-BBC9-4F68-B749-1FC567147332}";
constexpr const char* kAnchorPartFile = "ETICS_anchor.gsm";

double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Of(const Point3DKV& p) { return {p.x, p.y, p.z}; }
Vec3 Of(const Vector3& p) { return {p.x, p.y, p.z}; }

// Looks the composite up in the request's list, where the sign of an id matters. For composite 7,
// an entry 7 gives 7, an entry -7 gives 0, and a list with neither gives -1. The first match wins;
// an id that is no integer counts as 0.
int32_t AnchorDefinition(const Json::Value& request, int32_t composite)
{
    const Json::Value& list = request["composites"];
    if (!list.isArray())
        return -1;
    for (const Json::Value& item : list) {
        const int32_t id = item["id"].isInt() ? item["id"].asInt() : 0;
        if (id == composite)
            return composite;
        if (-id == composite)
            return 0;
    }
    return -1;
}

// Compares boxes only, not outlines. Both bounds of the inner box must lie within the outer one on
// each axis, widened by kLength, so a box that shares an edge with the outer one still counts as
// inside.
bool Inside(const AABB& inner, const AABB& outer)
{
    auto within = [](double v, double lo, double hi) { return v >= lo - kLength && v <= hi + kLength; };
    return within(inner.minX, outer.minX, outer.maxX) && within(inner.maxX, outer.minX, outer.maxX) &&
           within(inner.minY, outer.minY, outer.maxY) && within(inner.maxY, outer.minY, outer.maxY) &&
           within(inner.minZ, outer.minZ, outer.maxZ) && within(inner.maxZ, outer.minZ, outer.maxZ);
}

// A null geometry becomes an array at the first append, so callers need not prepare it.
void AppendFace(Json::Value& geometry, const Poly3D& face, int32_t anchorDef)
{
    Json::Value item;
    face.ToJson(item);
    item["anchor_def"] = anchorDef;
    geometry.append(std::move(item));
}

// Objects of the project (or the selection) and the layers they are on.
int32_t SelectedOfType(int32_t type, std::vector<Guid>& out)
{
    out.clear();
    std::vector<Guid> selection;
    if (int32_t rc = GetSelection(selection))
        return rc;
    for (const Guid& g : selection) {
        Element e;
        // A selected element that cannot be read is left out; it does not fail the whole list.
        if (GetElement(g, e) == NoError && e.header.type == type)
            out.push_back(g);
    }
    return NoError;
}

int32_t ListOfType(int32_t type, bool onSelection, std::vector<Guid>& out)
{
    return onSelection ? SelectedOfType(type, out) : GetElementList(type, out);
}

// The anchor library part among the loaded libraries: its position in the
// list (from 1), 0 when no library holds it.
int32_t FindAnchorPart(int32_t& index)
{
    index = 0;
    std::vector<LibraryRecord> libraries;
    if (int32_t rc = GetLibraries(libraries))
        return rc;
    for (size_t i = 0; i < libraries.size(); ++i) {
        // A library without this file leaves the stream in a failed state, so the loop below is
        // not entered and the next library is tried.
        std::ifstream in(ToUtf8(libraries[i].location) + "/" + kAnchorPartFile);
        std::string line;
        while (in && std::getline(in, line))
            if (line.find(kAnchorPartId) != std::string::npos) {
                index = static_cast<int32_t>(i + 1);
                return NoError;
            }
    }
    return NoError;
}

// Swaps the masked bits of a layer with the remembered ones, so a second call with the same
// variable undoes the first. With flags 0x0115 and 0 remembered, the layer gets 0x0100 and 0x0115
// is remembered; the next call sets 0x0115 again. The variable changes only once the layer was
// modified.
int32_t ExchangeLayerFlags(int32_t layer, int32_t& remembered)
{
    Attribute a;
    if (int32_t rc = GetAttribute(AttributeKind_Layer, layer, a))
        return rc;
    const int32_t former = a.header.flags;
    a.header.flags = (a.header.flags & ~kLayerMask) | (remembered & kLayerMask);
    if (int32_t rc = ModifyAttribute(a))
        return rc;
    remembered = former;
    return NoError;
}

} // namespace

// A missing key yields the caller's default and is not added to the table.
std::u16string AnchorageTexts::GetAnchorageText(const std::u16string& key, const std::u16string& def) const
{
    auto it = texts_.find(key);
    return it == texts_.end() ? def : it->second;
}

void AnchorageTexts::SetAnchorageText(const std::u16string& key, const std::u16string& value) { texts_[key] = value; }

std::string GetAnchorageResultText() { return std::string(); }

// Faces that cannot be read are left out, so a position in the result need not be the position in
// the geometry. Anything but an array gives an empty list.
std::vector<AnchorItem> ReadAnchorItems(const Json::Value& geometry)
{
    std::vector<AnchorItem> items;
    if (!geometry.isArray())
        return items;
    for (Json::ArrayIndex i = 0; i < geometry.size(); ++i) {
        const Json::Value& item = geometry[i];
        if (!item.isObject())
            continue;
        AnchorItem read;
        // Caught per item, so one malformed face costs only itself and the rest are still read.
        try {
            read.face.FromJson(item);
        } catch (const std::exception&) {
            kLog.Error(__LINE__, "ReadAnchorItems",
                       TFormatPackage("AnchorComputer: item {0} is no face", static_cast<int>(i)));
            continue;
        }
        const Json::Value& def = item["anchor_def"];
        read.anchorDef = def.isInt() ? def.asInt() : 0;
        items.push_back(std::move(read));
    }
    return items;
}

// The angle lies between 0 and pi, whatever the lengths of the two vectors.
double AngleBetween(const Vec3& a, const Vec3& b)
{
    const double la = Length(a), lb = Length(b);
    if (la == 0.0 || lb == 0.0)
        return kPi / 2; // no direction: neither parallel nor opposite
    const double c = Dot(a, b) / (la * lb);
    // Rounding can push the quotient slightly beyond -1 or 1, where acos would return NaN and
    // every later comparison with it would be false.
    if (c <= -1)
        return kPi;
    if (c >= 1)
        return 0;
    return std::acos(c);
}

// Gives the unit normal on the left of the wall's direction, seen from above. A vertical wall from
// (0,0) to (5,0) has d = (5,0,0) and r = (0,0,1), so the cross product (0,5,0) becomes (0,1,0);
// mirrored, it is (0,-1,0). The output is written only on success.
int32_t GetWallReferenceNormal(const Guid& wall, Vec3& normal)
{
    Element w;
    if (int32_t rc = GetElement(wall, w))
        return rc;
    // Coordinates that are missing or not numeric count as 0, and z is always 0: the direction is
    // taken in plan.
    auto point = [&](const char* key) {
        const Json::Value& v = w.fields[key];
        return Vec3{v[0].isNumeric() ? v[0].asDouble() : 0.0, v[1].isNumeric() ? v[1].asDouble() : 0.0, 0.0};
    };
    const Vec3 s = point("begin"), e = point("end");
    const bool flipped = w.fields["mirrored"].isBool() && w.fields["mirrored"].asBool();
    const Vec3 d = flipped ? Vec3{s.x - e.x, s.y - e.y, 0} : Vec3{e.x - s.x, e.y - s.y, 0};
    double a = std::atan2(d.y, d.x);
    if (a < 0)
        a += 2 * kPi;
    const double slant = w.fields["slant_alpha"].isNumeric() ? w.fields["slant_alpha"].asDouble() : kPi / 2;
    // The line up the wall's side, square to its direction. At pi/2 it is vertical; at 60 degrees
    // and a = 0 it is (0, 0.5, 0.87), which tilts the normal to (0, 0.87, -0.5).
    const Vec3 r{-std::cos(slant) * std::sin(a), std::cos(slant) * std::cos(a), std::sin(slant)};
    const Vec3 n = Cross(r, d);
    const double l = Length(n);
    if (l == 0.0)
        return APIERR_BADPARS; // a wall of no length has no side
    normal = {n.x / l, n.y / l, n.z / l};
    return NoError;
}

// Appends flat, visible faces of the element's 3D bodies, in one of three ways. Without n it takes
// them all; with n alone, the outermost ones facing along n; with n and plane, those facing along
// or against n that lie in that plane, given as its distance from the origin along n. Faces
// already in the list stay.
int32_t CollectElementFaces(const Guid& element, std::vector<Poly3D>& faces, const Vec3* n, const double* plane)
{
    int32_t first = 0, last = 0;
    int32_t rc = Get3DInfo(element, first, last);
    if (rc != NoError)
        return rc;
    const size_t start = faces.size();
    double farthest = -DBL_MAX;
    const double nl = n ? Length(*n) : 1.0;
    // When first is 0 the loop ends at once, so a body number below 1 is never asked for.
    for (int32_t b = first; b <= last && b > 0; ++b) {
        Body body;
        rc = Get3DBody(b, body);
        if (rc != NoError)
            continue;
        for (const BodyPolygon& polygon : body.polygons) {
            // Normals are numbered from 1 and a negative number means the reversed one: -3 takes
            // normals[2] and negates it. The range check must come before the index is used.
            const int32_t ni = std::abs(polygon.normal);
            if (ni < 1 || ni > static_cast<int32_t>(body.normals.size()))
                continue;
            Vec3 normal = Of(body.normals[static_cast<size_t>(ni - 1)]);
            if (polygon.normal < 0)
                normal = {-normal.x, -normal.y, -normal.z};
            if (n) {
                const double angle = AngleBetween(*n, normal);
                const bool facing = angle <= kAngle;
                // Only the search in a given plane accepts reversed faces: a neighbour's face that
                // touches the wall looks the other way.
                const bool opposite = plane && kPi - angle <= kAngle;
                if (!facing && !opposite)
                    continue;
            }
            if (polygon.status & 3)
                continue; // invisible or curved
            Poly3D face;
            face.normal = {normal.x, normal.y, normal.z};
            face.flags = 0;
            std::vector<Point3DKV> contour;
            bool outlineDone = false, stopped = false, firstPoint = true;
            // Ends one contour. The first becomes the outline, each later one a hole, so the order
            // of the contours in the edge list decides their role.
            auto close = [&] {
                if (!outlineDone) {
                    face.outline.points = contour;
                    outlineDone = true;
                } else {
                    Path3D hole;
                    hole.points = contour;
                    face.holes.push_back(hole);
                }
                contour.clear();
            };
            // A 0 separates contours, and the sign of a reference tells the direction in which the
            // edge is walked: 4 takes edges[3] from v1, -4 the same edge from v2. Adding just the
            // start vertex of each edge is enough, since the next edge starts where this one ends.
            for (int32_t ref : polygon.edges) {
                if (ref == 0) {
                    close();
                    continue;
                }
                const int32_t ei = std::abs(ref);
                if (ei < 1 || ei > static_cast<int32_t>(body.edges.size()))
                    continue;
                const BodyEdge& edge = body.edges[static_cast<size_t>(ei - 1)];
                const int32_t vi = ref < 0 ? edge.v2 : edge.v1;
                if (vi < 1 || vi > static_cast<int32_t>(body.vertices.size()))
                    continue;
                const Vec3 v = Of(body.vertices[static_cast<size_t>(vi - 1)]);
                // One vertex is enough to place the polygon along n, because its normal was
                // already found parallel to n within kAngle.
                if (firstPoint && n) {
                    firstPoint = false;
                    const double d = Dot(*n, v) / nl;
                    if (!plane)
                        farthest = std::max(farthest, d);
                    else if (std::fabs(*plane - d) > kLength) {
                        // The break leaves only the edge loop; the flag then makes the polygon
                        // loop drop the half-built face.
                        stopped = true;
                        break;
                    }
                }
                firstPoint = false;
                contour.push_back({v.x, v.y, v.z});
            }
            if (stopped)
                continue;
            // Closes a last contour that no 0 followed. After a trailing 0 the contour is empty
            // and the outline done, so no empty hole is added.
            if (!contour.empty() || !outlineDone)
                close();
            if (face.outline.points.size() < 3)
                continue;
            faces.push_back(face);
        }
    }
    if (n && !plane) {
        // Only the outermost faces in the direction of the normal stay.
        std::vector<Poly3D> kept(faces.begin(), faces.begin() + static_cast<std::ptrdiff_t>(start));
        // Starts behind the faces the caller already had. With new faces at distances 0, 0.3 and
        // 0.3, farthest is 0.3 and the first is dropped. This has to wait until all bodies were
        // read, as a later one may reach farther out.
        for (size_t i = start; i < faces.size(); ++i) {
            const Vec3 p = Of(faces[i].outline.points.front());
            if (std::fabs(Dot(*n, p) / nl - farthest) <= kLength)
                kept.push_back(faces[i]);
        }
        faces.swap(kept);
    }
    return rc;
}

// For each wall, takes its outermost faces along the reference normal and the faces of connected
// walls in the same plane. Neighbour faces that look the opposite way and fit into a wall face
// become its holes; those looking the same way are added as faces of their own. A wall whose data
// cannot be read is skipped.
void AppendWallFaces(const std::vector<Guid>& walls, Json::Value& request)
{
    // Stays valid while members are added to request below, since JsonCpp keeps the members of an
    // object in a map.
    Json::Value& geometry = request["data"]["geometry"];
    for (const Guid& g : walls) {
        Element wall;
        if (GetElement(g, wall) != NoError)
            continue;
        request["composites"]; // made (null) once a wall was read, as the plug-in expects
        const int32_t anchorDef = AnchorDefinition(request, CompositeOf(wall));
        Vec3 n;
        if (GetWallReferenceNormal(g, n) != NoError)
            continue;
        std::vector<Poly3D> own;
        if (CollectElementFaces(g, own, &n, nullptr) != NoError)
            continue;
        double plane = 0.0;
        // The first face can stand for all: CollectElementFaces kept only faces within kLength of
        // the farthest distance.
        if (!own.empty() && !own.front().outline.points.empty()) {
            const Vec3 m = Of(own.front().normal), p = Of(own.front().outline.points.front());
            const double lm = Length(m);
            plane = lm == 0.0 ? 0.0 : Dot(m, p) / lm;
        }
        WallRelations relations;
        if (GetWallRelations(g, relations) != NoError)
            continue;
        std::vector<Poly3D> neighbours;
        for (int list = 0; list < 2; ++list)
            for (const Guid& other : relations.lists[static_cast<size_t>(list)]) {
                Vec3 on;
                if (GetWallReferenceNormal(other, on) != NoError)
                    continue;
                // A neighbour whose normal agrees on all three axes adds nothing here; one that
                // differs on a single axis is searched for faces in the plane.
                if (std::fabs(on.x - n.x) > kLength || std::fabs(on.y - n.y) > kLength ||
                    std::fabs(on.z - n.z) > kLength)
                    CollectElementFaces(other, neighbours, &n, &plane);
            }
        for (size_t i = 0; i < own.size(); ++i) {
            Poly3D& f = own[i];
            const AABB box = f.GetAABB();
            for (auto it = neighbours.begin(); it != neighbours.end();) {
                if (kPi - AngleBetween(Of(f.normal), Of(it->normal)) <= kAngle) {
                    const AABB gbox = it->GetAABB();
                    if (Inside(gbox, box)) {
                        // Only the neighbour's outline is cut out, and the entry is erased so that
                        // it cannot also be sent as a face. Erasing yields the next entry, hence
                        // the continue past the increment.
                        f.holes.push_back(it->outline);
                        it = neighbours.erase(it);
                        continue;
                    }
                    // An opposite face that fits into none of the wall's faces is dropped only at
                    // the last of them; until then a later face may still contain it.
                    if (i + 1 == own.size()) {
                        it = neighbours.erase(it);
                        continue;
                    }
                }
                ++it;
            }
            AppendFace(geometry, f, anchorDef);
        }
        // These lie in the wall's plane and are sent with the composite result of this wall, not
        // of the neighbour they came from.
        for (const Poly3D& g2 : neighbours)
            AppendFace(geometry, g2, anchorDef);
    }
}

// Sends all flat, visible faces of each slab, with no choice by direction. Their anchor definition
// is -1, the value AnchorDefinition gives for a composite that is not listed.
int32_t AppendSlabFaces(const std::vector<Guid>& slabs, Json::Value& request)
{
    Json::Value& geometry = request["data"]["geometry"];
    int32_t result = NoError;
    for (const Guid& g : slabs) {
        Element slab;
        if ((result = GetElement(g, slab)) != NoError)
            continue;
        std::vector<Poly3D> faces;
        if ((result = CollectElementFaces(g, faces, nullptr, nullptr)) != NoError)
            continue;
        for (const Poly3D& f : faces)
            AppendFace(geometry, f, -1);
    }
    return result;
}

// Fills the request with wall faces, then slab faces, and hands it to the plug-in. Without apply
// it ends there and the project stays as it was; with apply the reply must hold a non-empty
// geometry array, or APIERR_NOSEL is returned before a session is opened. The mode only chooses
// the default texts.
int32_t ACAttributeHandler::CreateAnchoringWrapper(AddonIdentification& caller, Json::Value& request, bool onSelection,
                                                   bool, bool apply, bool anchorageMode, const AnchorageTexts& texts)
{
    const char* function = "ACAttributeHandler::CreateAnchoringWrapper";
    std::vector<Guid> walls;
    if (int32_t rc = ListOfType(ElementType_Wall, onSelection, walls))
        return rc;
    AppendWallFaces(walls, request);
    std::vector<Guid> slabs;
    int32_t result = ListOfType(ElementType_Slab, onSelection, slabs);
    if (result == NoError)
        result = AppendSlabFaces(slabs, request);
    request["data"]["geometry"]; // always there, null when no face was added
    Json::Value reply;
    PluginManager::ExecutePluginStandalone(caller, L"AnchorComputer", request, reply);
    if (reply.isObject() && reply.isMember("error")) {
        // The plug-in failed: nothing is applied, and the caller hears of it.
        kLog.Error(__LINE__, function,
                   TFormatPackage("AnchorComputer: {0}", reply["error"].isString() ? reply["error"].asString()
                                                                                   : reply["error"].toStyledString()));
        return APIERR_GENERAL;
    }
    if (apply) {
        // JsonCpp allows access by name on objects and null only, so any other reply is replaced
        // by the null value and fails the array test below.
        const Json::Value& geometry = reply.isObject() ? reply["geometry"] : Json::Value::nullSingleton();
        if (!geometry.isArray() || geometry.empty())
            return APIERR_NOSEL;
        const std::u16string name =
            texts.GetAnchorageText(u"CREATE_ANCHORS", anchorageMode ? u"Create anchorage" : u"Create wind load");
        RunUndoableSession(kSite, function, name, [&]() -> int32_t {
            // The anchor layer, made visible and editable for the length of the session.
            const std::u16string layerName =
                texts.GetAnchorageText(u"ETICS_LAYER", anchorageMode ? u"ETICS - Anchors" : u"Wind load");
            int32_t index = 0;
            int32_t rc = SearchAttribute(AttributeKind_Layer, layerName, index);
            // An unknown name means that the layer is not there yet, so it is made. After any
            // other error the two flag steps are skipped, but the session goes on.
            if (rc == APIERR_BADNAME) {
                Attribute layer;
                layer.header.kind = AttributeKind_Layer;
                layer.header.name = layerName;
                layer.fields["intersection_group"] = 1;
                rc = CreateAttribute(layer);
                index = rc == NoError ? layer.header.index : 0;
            }
            int32_t remembered = 0;
            if (rc == NoError && index > 0) {
                Attribute layer;
                if (GetAttribute(AttributeKind_Layer, index, layer) == NoError) {
                    const int32_t flags = layer.header.flags;
                    layer.header.flags &= ~kLayerMask;
                    // The old flags are kept only if the change went through.
                    remembered = ModifyAttribute(layer) == NoError ? flags : 0;
                }
            }
            texts.GetAnchorageText(u"STANDARD", u"EN");
            texts.GetAnchorageText(u"LANGUAGE", u"");
            // Each returned face is read with its composite; no element stands for one yet.
            if (result == NoError)
                ReadAnchorItems(geometry);
            if (rc == NoError && index > 0) {
                Attribute layer;
                // Read anew, so that only the masked bits go back to their old state and the other
                // flags keep what they hold now.
                if (GetAttribute(AttributeKind_Layer, index, layer) == NoError) {
                    layer.header.flags = (layer.header.flags & ~kLayerMask) | (remembered & kLayerMask);
                    ModifyAttribute(layer);
                }
            }
            return NoError;
        });
    }
    return result;
}

// Deletes the placed anchors of the project or, without wholeProject, of the selection. Returns -1
// when no loaded library holds the anchor part, and NoError without opening a session when no
// object uses it.
int32_t ACAttributeHandler::RemoveAnchorageGSMObjects(bool wholeProject, const AnchorageTexts& texts)
{
    const char* function = "ACAttributeHandler::RemoveAnchorageGSMObjects";
    int32_t part = 0;
    if (int32_t rc = FindAnchorPart(part))
        return rc;
    if (part == 0)
        return -1;
    std::vector<Guid> objects;
    if (int32_t rc = ListOfType(ElementType_Object, !wholeProject, objects))
        return rc;
    std::vector<Guid> kept;
    std::map<int32_t, int32_t> layers; // index -> remembered flags
    for (const Guid& g : objects) {
        Element e;
        LibPart lib;
        if (GetElement(g, e) != NoError || GetLibPart(g, lib) != NoError || ToUtf8(lib.ownUnId) != kAnchorPartId)
            continue;
        kept.push_back(g);
        // emplace keeps one entry per layer however many anchors lie on it. This matters because
        // ExchangeLayerFlags is a swap: a second call for the same layer before the deletion would
        // undo the first.
        layers.emplace(e.header.layer, 0);
    }
    if (kept.empty())
        return NoError;
    const std::u16string name = ToHostString(ToUtf8(texts.GetAnchorageText(u"REMOVE_ANCHORS", u"Remove anchors")));
    // Carries the result of the deletion out of the session, whose own function returns NoError in
    // any case.
    int32_t deleted = NoError;
    RunUndoableSession(kSite, function, name, [&]() -> int32_t {
        // The bits start at 0, so this clears the masked flags of each layer before the deletion;
        // the same loop after it swaps the old ones back in, also when the deletion failed.
        for (auto& [layer, flags] : layers)
            ExchangeLayerFlags(layer, flags);
        deleted = DeleteElements(kept);
        for (auto& [layer, flags] : layers)
            ExchangeLayerFlags(layer, flags);
        return NoError;
    });
    return deleted;
}

} // namespace ostrel
