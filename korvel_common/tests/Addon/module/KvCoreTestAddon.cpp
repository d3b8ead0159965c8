// The core test add-on: an AddonBase inside the stand-in host that serves the
// project's elements of all thirteen types on the local web API. Web requests run on the host's main
// thread (KV_CORE_TEST_WORKER_THREADS=1 keeps them on the server's workers);
// writes run inside one undoable command each. At start it says its address
// and an issued token on korvel-host's console socket, as the browser host
// program does.
#include "Addon/AddonBase.h"
#include "Addon/AttributeHandlerBase.h"
#include "Addon/CAddOnLogic.h"
#include "Addon/ElementHandlerBase.h"
#include "Addon/NativeProgressWindow.h"
#include "Addon/StatusHandlerBase.h"
#include "Elements/Geometry3D.h"
#include "Foundation/KVException.h"
#include "Utils/CUtils.h"

#include <filesystem>
#include <fstream>
#include <json/reader.h>

#include "host/ConsoleSocket.h"
#include "host/api/HostApi.h"
#include "host/tests/support/TestModuleEntries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

using namespace kvhost;

namespace {

// Host renovation codes: 0 existing, 1 to be demolished, 2 new.
int32_t RenovationFromHost(int32_t code)
{
    // A code outside the three known ones becomes kUndefined instead of an error, so an element
    // with such a code can still be read.
    switch (code) {
    case 0: return TElementInfoHeader::kExisting;
    case 1: return TElementInfoHeader::kDemolished;
    case 2: return TElementInfoHeader::kNew;
    default: return TElementInfoHeader::kUndefined;
    }
}

// The way back has no undefined code on the host's side: kExisting, kUndefined and other values
// are all written as 0.
int32_t RenovationToHost(int32_t renovation)
{
    switch (renovation) {
    case TElementInfoHeader::kDemolished: return 1;
    case TElementInfoHeader::kNew: return 2;
    default: return 0;
    }
}

// Turns a host return code into an exception that carries the code and the name of the failed
// call. The element handlers can then run host calls one after another without passing codes
// along.
void Check(int32_t rc, const char* what)
{
    if (rc != NoError)
        throw KVException(rc, what);
}

// Text that does not parse and text that parses to the null guid are both refused here, so the
// host calls below receive a real guid.
Guid GuidOf(const std::string& id)
{
    Guid guid;
    if (!Guid::FromText(id, guid) || guid.IsNull())
        throw KVException(APIERR_BADID, "No element with the id " + id);
    return guid;
}

// Host fields are free JSON, so a missing key and a value that is not a number both give the
// fallback. With {"height": "2.5"} the result is the fallback, since the text is not converted.
double Number(const Json::Value& fields, const char* key, double fallback = 0.0)
{
    return fields.isMember(key) && fields[key].isNumeric() ? fields[key].asDouble() : fallback;
}

// The one table that pairs the add-on's types with the host's. A type without a case throws, and
// TypeOfHost calls this for each type in its own list, so a type added there needs its case here
// first.
int32_t HostTypeOf(TElementType type)
{
    switch (type) {
    case kElementWall: return ElementType_Wall;
    case kElementSlab: return ElementType_Slab;
    case kElementColumn: return ElementType_Column;
    case kElementBeam: return ElementType_Beam;
    case kElementRoof: return ElementType_Roof;
    case kElementShell: return ElementType_Shell;
    case kElementDoor: return ElementType_Door;
    case kElementWindow: return ElementType_Window;
    case kElementSkylight: return ElementType_Skylight;
    case kElementLamp: return ElementType_Lamp;
    case kElementObject: return ElementType_Object;
    case kElementOpening: return ElementType_Opening;
    case kElementZone: return ElementType_Zone;
    default: throw KVException("Unsupported element type");
    }
}

TElementType TypeOfHost(int32_t type)
{
    // The reverse lookup searches through HostTypeOf instead of keeping a second table, so the two
    // directions cannot drift apart. A host type outside the list gives kElementUnknown, which
    // GetOf then reports as a wrong type.
    const TElementType all[] = {kElementWall,   kElementSlab,    kElementColumn, kElementBeam,     kElementRoof,
                                kElementShell,  kElementDoor,    kElementWindow, kElementSkylight, kElementLamp,
                                kElementObject, kElementOpening, kElementZone};
    for (TElementType t : all)
        if (HostTypeOf(t) == type)
            return t;
    return kElementUnknown;
}

// The element's box from its host fields: "box" itself, a "polygon" with a
// thickness or height, or an opening's "position" along its host wall.
bool BoxOf(const Json::Value& f, AABB& box)
{
    // The forms are tried in order and the first that fits wins: an explicit box, then a polygon,
    // then a position. The caller's box is emptied first because Extend only grows it.
    box.Reset();
    if (f["box"].isArray() && f["box"].size() == 6) {
        box.Extend(f["box"][0].asDouble(), f["box"][1].asDouble(), f["box"][2].asDouble(), 0);
        box.Extend(f["box"][3].asDouble(), f["box"][4].asDouble(), f["box"][5].asDouble(), 0);
        return true;
    }
    if (f["polygon"].isArray() && !f["polygon"].empty()) {
        // "top" is the upper face when there is a thickness and the base when there is a height.
        // Top 3.0 with thickness 0.3 spans 2.7 to 3.0, while top 0 with height 2.5 spans 0 to 2.5.
        const double top = Number(f, "top");
        const double height = f.isMember("thickness") ? Number(f, "thickness") : Number(f, "height");
        for (const Json::Value& p : f["polygon"])
            if (p.isArray() && p.size() >= 2) {
                box.Extend(p[0].asDouble(), p[1].asDouble(), top - (f.isMember("thickness") ? height : 0), 0);
                box.Extend(p[0].asDouble(), p[1].asDouble(), top + (f.isMember("thickness") ? 0 : height), 0);
            }
        // Points with fewer than two coordinates are skipped, so a polygon made up only of those
        // leaves the box empty and counts as no box.
        return !box.IsEmpty();
    }
    if (f.isMember("position") && f["position"].isNumeric()) {
        // The box is in the wall's own frame: x runs along the wall and y is a fixed 0.1 to each
        // side. Position 2, width 1, sill 0.9 and height 1.2 give x 1.5 to 2.5 and z 0.9 to 2.1.
        const double at = Number(f, "position"), w = Number(f, "width"), h = Number(f, "height"),
                     sill = Number(f, "sill");
        box.Extend(at - w / 2, -0.1, sill, 0);
        box.Extend(at + w / 2, 0.1, sill + h, 0);
        return true;
    }
    return false;
}

// A closed box of six faces, outside normals.
Shape3D BoxShape(const AABB& b)
{
    // Index 0 is the lower bound and index 1 the upper one on each axis, so a corner is named by
    // three indices in the face lists below.
    const double x[2] = {b.minX, b.maxX}, y[2] = {b.minY, b.maxY}, z[2] = {b.minZ, b.maxZ};
    Shape3D shape;
    auto face = [&](Point3DKV n, std::initializer_list<Point3DKV> pts) {
        Poly3D f;
        f.normal = n;
        f.outline.points.assign(pts.begin(), pts.end());
        shape.faces.push_back(f);
    };
    // Each outline runs counterclockwise when seen from outside, so its winding agrees with the
    // normal given beside it. For this bottom face the first two edges go along +y and +x, and
    // their cross product points to -z. Keep the point order when changing a face.
    face({0, 0, -1}, {{x[0], y[0], z[0]}, {x[0], y[1], z[0]}, {x[1], y[1], z[0]}, {x[1], y[0], z[0]}});
    face({0, 0, 1}, {{x[0], y[0], z[1]}, {x[1], y[0], z[1]}, {x[1], y[1], z[1]}, {x[0], y[1], z[1]}});
    face({0, -1, 0}, {{x[0], y[0], z[0]}, {x[1], y[0], z[0]}, {x[1], y[0], z[1]}, {x[0], y[0], z[1]}});
    face({0, 1, 0}, {{x[0], y[1], z[0]}, {x[0], y[1], z[1]}, {x[1], y[1], z[1]}, {x[1], y[1], z[0]}});
    face({-1, 0, 0}, {{x[0], y[0], z[0]}, {x[0], y[0], z[1]}, {x[0], y[1], z[1]}, {x[0], y[1], z[0]}});
    face({1, 0, 0}, {{x[1], y[0], z[0]}, {x[1], y[1], z[0]}, {x[1], y[1], z[1]}, {x[1], y[0], z[1]}});
    return shape;
}

void StructureFromHost(const Json::Value& f, TStructureRef& structure)
{
    // Composite wins over profile, and profile over building material, when several keys are
    // present. With none of them the structure keeps what the record already had.
    if (f.isMember("composite")) {
        structure.structure_type = TStructureRef::kComposite;
        structure.id.Set(static_cast<int>(Number(f, "composite")));
    } else if (f.isMember("profile")) {
        structure.structure_type = TStructureRef::kProfile;
        structure.id.Set(static_cast<int>(Number(f, "profile")));
    } else if (f.isMember("building_material")) {
        structure.structure_type = TStructureRef::kBasic;
        structure.id.Set(static_cast<int>(Number(f, "building_material")));
    }
}

template <class Record>
void DoorFromHost(const Json::Value& f, const std::string& name, double dx, double dy, double dz, Record& d)
{
    // Doors and windows share this template because their records have the same member names. The
    // name is taken from the host field even when a saved section exists.
    d.attributes.name.Set(name.c_str());
    // A saved "attributes" section has already been read into the record by RecordFromHost, so the
    // plain fields count only for elements that have none. The placement below follows the same
    // rule with its own key.
    if (!f.isMember("attributes")) {
        d.attributes.width = Number(f, "width");
        d.attributes.height = Number(f, "height");
        d.attributes.parent.Set(f["wall"].asString().c_str());
    }
    if (!f.isMember("placement")) {
        d.placement.location = Number(f, "position");
        d.placement.lower = Number(f, "sill");
    }
    // Surface is width by height, and volume adds the depth. A box of 1.0 by 0.2 by 2.1 gives a
    // surface of 2.1 and a volume of 0.42, each set for both values of the pair.
    d.quantities.surface.Set(dx * dz, dx * dz);
    d.quantities.volume.Set(dx * dy * dz, dx * dy * dz);
    d.quantities.reveal = {dz, dx};
}

// The host keeps library parameters as it stores them, not as JSON text:
// the JSON form does not read back the same (an empty array is written as
// null, which reads as a text).
Json::Value StorageToHost(const TParametersStorage& s)
{
    Json::Value out(Json::objectValue);
    for (const TObjectParameter& p : s.parameters) {
        // Number and integers are both written whatever the parameter's type is. StorageFromHost
        // uses the type to decide which of them to read back.
        Json::Value item(Json::objectValue);
        item["name"] = p.name.c_str();
        item["type"] = p.type;
        item["number"] = p.Number();
        for (int i = 0; i < 3; ++i)
            item["ints"].append(p.Int(i));
        out["parameters"].append(item);
    }
    // With no strings, reals or parameters the key is not created at all. The reader loops over a
    // missing key zero times, so an empty list comes back empty.
    for (int i = 0; i < s.GetStringCount(); ++i)
        out["strings"].append(CUtils::WstringToStringUTF8(s.GetStringParam(i)));
    for (double r : s.reals)
        out["reals"].append(r);
    return out;
}

void StorageFromHost(const Json::Value& in, TParametersStorage& s)
{
    // The storage starts afresh, because the attributes section may already have filled it and the
    // pushes below would add to that content.
    s = TParametersStorage();
    for (const Json::Value& text : in["strings"])
        s.AddStringParam(text.asString());
    for (const Json::Value& r : in["reals"])
        s.reals.push_back(r.asDouble());
    for (const Json::Value& item : in["parameters"]) {
        TObjectParameter p;
        p.name.Set(item["name"].asString().c_str());
        p.type = item["type"].asInt();
        // Numbers and booleans carry their value in "number", the other types in three integers.
        // This test has to stay in step with what StorageToHost writes for each parameter.
        if (p.type == TObjectParameter::kNumber || p.type == TObjectParameter::kBoolean)
            p.SetNumber(item["number"].asDouble());
        else
            for (int i = 0; i < 3; ++i)
                p.SetInt(i, item["ints"][i].asInt());
        s.parameters.push_back(p);
    }
}

// The header's type alone decides the cast, so it must match the record's real class. Types
// without library parameters give null, which both callers test before use.
TParametersStorage* StorageOf(TElementInfo& record)
{
    switch (record.header.type) {
    case kElementDoor: return &static_cast<TDoorInfo&>(record).attributes.storage;
    case kElementWindow: return &static_cast<TWindowInfo&>(record).attributes.storage;
    case kElementSkylight: return &static_cast<TSkylightInfo&>(record).attributes.storage;
    case kElementObject: return &static_cast<TObjectInfo&>(record).attributes.storage;
    case kElementLamp: return &static_cast<TLampInfo&>(record).attributes.storage;
    default: return nullptr;
    }
}

// What the host keeps of a record beyond its own fields: the sections in the
// record's JSON, which the host's fields fill in where they say more.
void RecordFromHost(const Element& e, int32_t flags, TElementInfo& record)
{
    const Json::Value& f = e.fields;
    // The saved sections are read first and the host's own fields afterwards, so a field that is
    // applied replaces the saved value. Turning the order round would let old section data hide a
    // change made in the host.
    record.GetAttributes().SetFromJson(f["attributes"]);
    record.GetPlacement().SetFromJson(f["placement"]);
    // The parameters are read after the attributes section, so the host's storage form decides the
    // final content.
    if (TParametersStorage* storage = StorageOf(record); storage && f.isMember("parameters"))
        StorageFromHost(f["parameters"], *storage);
    const std::string name = f["name"].asString();
    AABB box;
    // Without a box all three extents stay 0. The quantities derived from them then become 0, and
    // no shape is added even when geometry was asked for.
    const bool hasBox = BoxOf(f, box);
    const double dx = hasBox ? box.maxX - box.minX : 0, dy = hasBox ? box.maxY - box.minY : 0;
    const double dz = hasBox ? box.maxZ - box.minZ : 0;
    if ((flags & TElementInfo::kGeometry) && hasBox)
        record.geometry.shapes.push_back(BoxShape(box));
    switch (record.header.type) {
    case kElementSlab:
    case kElementRoof:
    case kElementShell: {
        // One reference serves three record classes, so their quantities must share a type. The
        // casts rely on the header type, which GetOf has compared with the host element before
        // this runs.
        auto& q = record.header.type == kElementSlab   ? static_cast<TSlabInfo&>(record).quantities
                  : record.header.type == kElementRoof ? static_cast<TRoofInfo&>(record).quantities
                                                       : static_cast<TShellInfo&>(record).quantities;
        // Slabs and roofs take their structure from the plain fields only while no section has
        // been saved. A shell gets none from the fields.
        if (!f.isMember("attributes")) {
            if (record.header.type == kElementSlab)
                StructureFromHost(f, static_cast<TSlabInfo&>(record).attributes.structure);
            else if (record.header.type == kElementRoof)
                StructureFromHost(f, static_cast<TRoofInfo&>(record).attributes.structure);
        }
        // The thickness field wins over the box's depth for this value only, and the volume and
        // edge surface still use the box. A box of 4 by 5 by 0.3 gives area 20, perimeter 18,
        // volume 6 and edge surface 18 * 0.3 = 5.4.
        q.thickness = Number(f, "thickness", dz);
        q.area = dx * dy;
        q.perimeter = 2 * (dx + dy);
        q.volume.Set(dx * dy * dz, dx * dy * dz);
        q.interior_surface.Set(dx * dy, dx * dy);
        q.exterior_surface.Set(dx * dy, dx * dy);
        q.edge_surface.Set(q.perimeter * dz, q.perimeter * dz);
        break;
    }
    case kElementColumn: {
        auto& c = static_cast<TColumnInfo&>(record);
        c.quantities.area = dx * dy;
        c.quantities.perimeter = 2 * (dx + dy);
        c.quantities.core_volume.Set(dx * dy * dz, dx * dy * dz);
        // The segment list comes from the attributes section read above, and the height is split
        // evenly over it. A column of height 3 with a footprint of 0.16 and two segments gets 0.24
        // for each. With no segments the loop does not run, so there is no division by zero.
        for (size_t i = 0; i < c.attributes.segment_list.size(); ++i) {
            const double part = dz / double(c.attributes.segment_list.size());
            c.quantities.AddSegment().core_volume.Set(dx * dy * part, dx * dy * part);
        }
        break;
    }
    case kElementBeam: {
        auto& b = static_cast<TBeamInfo&>(record);
        b.quantities.volume.Set(dx * dy * dz, dx * dy * dz);
        // The beam is taken to run along x, so its length is the box's x extent. The segments
        // share that length evenly, as the column's share its height.
        b.quantities.length.Set(dx, dx);
        b.quantities.top = b.quantities.bottom = dx * dy;
        for (size_t i = 0; i < b.attributes.segment_list.size(); ++i) {
            TBeamSegmentQuantity& s = b.quantities.AddSegment();
            s.length.Set(dx / double(b.attributes.segment_list.size()), dx / double(b.attributes.segment_list.size()));
        }
        break;
    }
    case kElementDoor: DoorFromHost(f, name, dx, dy, dz, static_cast<TDoorInfo&>(record)); break;
    case kElementWindow: DoorFromHost(f, name, dx, dy, dz, static_cast<TWindowInfo&>(record)); break;
    case kElementSkylight: {
        // A skylight is measured in plan, so its height is the box's y extent and not the z extent
        // used for doors and windows.
        auto& k = static_cast<TSkylightInfo&>(record);
        k.attributes.name.Set(name.c_str());
        k.quantities.width = dx;
        k.quantities.height = dy;
        k.quantities.surface = dx * dy;
        break;
    }
    case kElementOpening: {
        auto& o = static_cast<TOpeningInfo&>(record);
        // An opening that is described by its position gets width by height here, since its box
        // spans the width in x and the height in z.
        o.quantities.surface.Set(dx * dz, dx * dz);
        break;
    }
    case kElementObject:
    case kElementLamp: {
        auto& q = record.header.type == kElementObject ? static_cast<TObjectInfo&>(record).quantities
                                                       : static_cast<TLampInfo&>(record).quantities;
        // Both values are those of the whole box. Extents of 1, 2 and 3 give volume 6 and surface
        // 2 * (2 + 3 + 6) = 22.
        q.volume = dx * dy * dz;
        q.surface = 2 * (dx * dy + dx * dz + dy * dz);
        break;
    }
    case kElementZone: {
        auto& z = static_cast<TZoneInfo&>(record);
        // Name, number, category and height come from the plain fields only until a section has
        // been saved. The manual flag below is read from its host field in both cases, and a
        // missing flag counts as false.
        if (!f.isMember("attributes")) {
            z.attributes.name.Set(name.c_str());
            z.attributes.room_nr.Set(f["number"].asString().c_str());
            z.attributes.zone_category.Set(static_cast<int>(Number(f, "category")));
            z.attributes.room_height = Number(f, "height");
        }
        z.attributes.is_manual = f["manual"].asBool();
        // This replaces the reference point from the placement section. RecordToHost writes "ref"
        // next to that section, so a saved point comes back through this field.
        if (f["ref"].isArray() && f["ref"].size() == 2) {
            z.placement.ref_x = f["ref"][0].asDouble();
            z.placement.ref_y = f["ref"][1].asDouble();
        }
        const Json::Value& related = f["related"];
        // "related" is an object whose keys are element type names, each with an array of element
        // ids. The key is turned into a type once and used for all ids under it.
        for (auto it = related.begin(); it != related.end(); ++it) {
            const TElementType t = ElementTypeFromString(it.name().c_str());
            for (const Json::Value& id : *it)
                z.placement.AddRelatedElement(t, TStringId(id.asString().c_str()));
        }
        for (const Json::Value& w : f["wall_parts"])
            z.placement.wall_parts.push_back(
                {TStringId(w["guid"].asString().c_str()), w["edge"].asInt(), w["a"].asDouble(), w["b"].asDouble()});
        // Gross, net and calculated area all get the area of the box, and both perimeters its
        // outline. The corner count is the number of polygon points, or 0 without a polygon.
        z.quantities.area_gross = z.quantities.area_net = z.quantities.area_calculated = dx * dy;
        z.quantities.perimeter_gross = z.quantities.perimeter_net = 2 * (dx + dy);
        z.quantities.corners_total = f["polygon"].isArray() ? static_cast<int32_t>(f["polygon"].size()) : 0;
        // The volume uses the room height and not the box's z extent, so it must come after the
        // attributes are filled. A box of 4 by 5 with a room height of 2.5 gives 50.
        z.quantities.volume = dx * dy * z.attributes.room_height;
        break;
    }
    default: break;
    }
}

// Stores the record as the two JSON sections that RecordFromHost reads first. Once "attributes"
// exists, plain fields such as width, category or composite are no longer taken over for the types
// that check for it. The host's other fields in the element are left as they were.
void RecordToHost(TElementInfo& record, Element& e)
{
    Json::Value& f = e.fields;
    Json::Value attributes(Json::objectValue), placement(Json::objectValue);
    record.GetAttributes().ToJson(attributes);
    record.GetPlacement().ToJson(placement);
    // The section is stored without "par". The library parameters go under "parameters" in the
    // form StorageToHost builds.
    attributes.removeMember("par");
    f["attributes"] = attributes;
    f["placement"] = placement;
    // A type without library parameters leaves any "parameters" field as it is.
    if (const TParametersStorage* storage = StorageOf(record))
        f["parameters"] = StorageToHost(*storage);
    if (record.header.type == kElementZone) {
        // Its reference point is written with "Y" and read with "y".
        const auto& z = static_cast<const TZoneInfo&>(record);
        f["ref"][0] = z.placement.ref_x;
        f["ref"][1] = z.placement.ref_y;
    }
}

// Serves walls itself and the other twelve types through small nested handlers made by the macro
// below. Those only forward to the shared static methods ListOf, DeleteOf, GetOf and SetOf. Walls
// have code of their own because they are stored as plain host fields, not as JSON sections.
class CoreElementHandler : public ElementHandlerBase, public IWallHandler
{
public:
    IWallHandler* GetWallHandler() override { return this; }
// Each use defines the getter, the nested handler and its member in one go. The nested struct has
// no pointer to the outer object, which is why the methods it forwards to must be static. Each
// line but the last needs its closing backslash.
#define KV_SERVE(Name, Plural, Record, Type)                                                                           \
    I##Name##Handler* Get##Name##Handler() override { return &Name##s_; }                                              \
    struct Name##Serving : I##Name##Handler                                                                            \
    {                                                                                                                  \
        int32_t GetFeatures(TElementType) override { return kList | kGet | kModify | kCreate | kDelete; }              \
        void List##Plural(std::vector<std::string>& ids) override { ListOf(Type, ids); }                               \
        void Delete##Plural(const std::vector<std::string>& ids) override { DeleteOf(ids); }                           \
        void Get##Name(int32_t flags, Record& record) override { GetOf(flags, record); }                               \
        std::string Set##Name(int32_t flags, Record& record) override { return SetOf(flags, record); }                 \
    } Name##s_;
    // The record and the type in a line belong together. The type is used for listing, while
    // reading and writing go by the type in the record's own header.
    KV_SERVE(Slab, Slabs, TSlabInfo, kElementSlab)
    KV_SERVE(Shell, Shells, TShellInfo, kElementShell)
    KV_SERVE(Roof, Roofs, TRoofInfo, kElementRoof)
    KV_SERVE(Column, Columns, TColumnInfo, kElementColumn)
    KV_SERVE(Beam, Beams, TBeamInfo, kElementBeam)
    KV_SERVE(Door, Doors, TDoorInfo, kElementDoor)
    KV_SERVE(Window, Windows, TWindowInfo, kElementWindow)
    KV_SERVE(Skylight, Skylights, TSkylightInfo, kElementSkylight)
    KV_SERVE(Lamp, Lamps, TLampInfo, kElementLamp)
    KV_SERVE(Object, Objects, TObjectInfo, kElementObject)
    KV_SERVE(Opening, Openings, TOpeningInfo, kElementOpening)
    KV_SERVE(Zone, Zones, TZoneInfo, kElementZone)
#undef KV_SERVE

    static void ListOf(TElementType type, std::vector<std::string>& ids)
    {
        // The ids are added to the caller's list, which is not cleared first.
        std::vector<Guid> guids;
        Check(GetElementList(HostTypeOf(type), guids), "GetElementList");
        for (const Guid& g : guids)
            ids.push_back(g.ToText());
    }

    static void DeleteOf(const std::vector<std::string>& ids)
    {
        std::vector<Guid> guids;
        // All ids are turned into guids before the host is asked to delete, so one bad id throws
        // while the project is still unchanged.
        for (const std::string& id : ids)
            guids.push_back(GuidOf(id));
        Check(kvhost::DeleteElements(guids), "DeleteElements");
    }

    static void HeaderFromHost(const Element& e, TElementInfo& record)
    {
        record.header.floor = e.header.story;
        record.header.layer = e.header.layer;
        record.header.renovation = RenovationFromHost(e.header.renovation);
        // The group travels as guid text, so an element without a group carries the text of
        // whatever guid the host has there.
        record.header.group.Set(e.header.group.ToText().c_str());
    }

    static void UserDataFromHost(const Guid& guid, TElementInfo& record)
    {
        // A failed read and empty bytes both mean that there is no user data, and the record keeps
        // what it had. Only bytes that are present but cannot be read raise an error.
        UserData data;
        if (GetElementUserData(guid, data) == NoError && !data.bytes.empty() &&
            record.user_data.ReadFromMemory(data.bytes.c_str()) != 0)
            throw KVException(APIERR_BADVALUE, "The element's user data is no user-data document");
    }

    static void GetOf(int32_t flags, TElementInfo& record)
    {
        Element e;
        // The caller must have set the header's id and type. The id finds the element, and the
        // type says which record class is being filled.
        const Guid guid = GuidOf(static_cast<const char*>(record.header.id));
        Check(GetElement(guid, e), "GetElement");
        // The type has to be checked before the record is filled, since RecordFromHost and
        // StorageOf cast by the header's type. A door's id sent to the slab route ends here with
        // an error.
        if (TypeOfHost(e.header.type) != record.header.type)
            throw KVException(APIERR_BADELEMENTTYPE,
                              std::string("The element is no ") + ElementTypeToString(record.header.type));
        if (flags & TElementInfo::kUserData)
            UserDataFromHost(guid, record);
        HeaderFromHost(e, record);
        RecordFromHost(e, flags, record);
    }

    static std::string SetOf(int32_t flags, TElementInfo& record)
    {
        // An empty id means a new element. It starts from the host's defaults for the type, and an
        // existing one from its current state, so fields that the record does not cover survive
        // the write.
        const std::string id = static_cast<const char*>(record.header.id);
        Element e;
        if (id.empty())
            Check(GetElementDefaults(HostTypeOf(record.header.type), e), "GetElementDefaults");
        else
            Check(GetElement(GuidOf(id), e), "GetElement");
        // INT32_MIN stands for a floor that was not given, because 0 and negative floors are real
        // values. For the layer, 0 plays that part. The renovation has no such mark and is written
        // each time.
        if (record.header.floor != INT32_MIN)
            e.header.story = record.header.floor;
        if (record.header.layer != 0)
            e.header.layer = record.header.layer;
        e.header.renovation = RenovationToHost(record.header.renovation);
        RecordToHost(record, e);
        // CreateElement puts the new guid into the element's header. The user data and the
        // returned id below depend on it, so the element must be created before either.
        if (id.empty())
            Check(CreateElement(e), "CreateElement");
        else
            Check(ChangeElement(e), "ChangeElement");
        if (flags & TElementInfo::kUserData) {
            UserData data;
            record.user_data.Serialize(data.bytes);
            Check(SetElementUserData(e.header.guid, data), "SetElementUserData");
        }
        // The id is copied at the start, so this returns the caller's own text for a change and
        // the new guid's text for a creation.
        return id.empty() ? e.header.guid.ToText() : id;
    }

    int32_t GetFeatures(TElementType) override { return kList | kGet | kModify | kCreate | kDelete; }

    void ListWalls(std::vector<std::string>& ids) override
    {
        std::vector<Guid> guids;
        Check(GetElementList(ElementType_Wall, guids), "GetElementList");
        for (const Guid& g : guids)
            ids.push_back(g.ToText());
    }

    void DeleteWalls(const std::vector<std::string>& ids) override
    {
        // As in DeleteOf, a bad id stops the call before anything is deleted.
        std::vector<Guid> guids;
        for (const std::string& id : ids)
            guids.push_back(GuidOf(id));
        Check(kvhost::DeleteElements(guids), "DeleteElements");
    }

    // Fills the wall from plain host fields and derives the quantities from its reference line,
    // height and thickness. The header's id must be set, and the steps after the type check count
    // on a real wall.
    void GetWall(int32_t flags, TWallInfo& wall) override
    {
        Element e;
        const Guid guid = GuidOf(static_cast<const char*>(wall.header.id));
        Check(GetElement(guid, e), "GetElement");
        if (flags & TElementInfo::kUserData) {
            UserData data;
            if (GetElementUserData(guid, data) == NoError && !data.bytes.empty() &&
                wall.user_data.ReadFromMemory(data.bytes.c_str()) != 0)
                throw KVException(APIERR_BADVALUE, "The wall's user data is no user-data document");
        }
        if (e.header.type != ElementType_Wall)
            throw KVException(APIERR_BADELEMENTTYPE, "The element is no wall");
        wall.header.floor = e.header.story;
        wall.header.layer = e.header.layer;
        wall.header.renovation = RenovationFromHost(e.header.renovation);
        wall.header.group.Set(e.header.group.ToText().c_str());
        const Json::Value& f = e.fields;
        wall.attributes.contour_pen.Set(static_cast<int>(Number(f, "contour_pen")));
        wall.attributes.contour_line.Set(static_cast<int>(Number(f, "contour_line")));
        // The structure type is 1 for a composite and 0 for a building material, and SetWall picks
        // the key to write by the same codes. When both keys are present the composite wins.
        if (f.isMember("composite")) {
            wall.attributes.structure.structure_type = 1;
            wall.attributes.structure.id.Set(static_cast<int>(Number(f, "composite")));
        } else if (f.isMember("building_material")) {
            wall.attributes.structure.structure_type = 0;
            wall.attributes.structure.id.Set(static_cast<int>(Number(f, "building_material")));
        }
        wall.attributes.wall_type = static_cast<int32_t>(Number(f, "wall_type"));
        TWallPlacementHolder& p = wall.placement;
        // A begin or end that is not a pair of values leaves the record's own coordinates in
        // place.
        if (f["begin"].isArray() && f["begin"].size() == 2) {
            p.beg_x = f["begin"][0].asDouble();
            p.beg_y = f["begin"][1].asDouble();
        }
        if (f["end"].isArray() && f["end"].size() == 2) {
            p.end_x = f["end"][0].asDouble();
            p.end_y = f["end"][1].asDouble();
        }
        p.height = Number(f, "height");
        p.thickness = Number(f, "thickness");
        // A missing end thickness means a wall of even thickness, so the start value is used. This
        // is the other half of the rule in SetWall, which drops the field in that case.
        p.thicknes_end = Number(f, "thickness_end", p.thickness);
        p.offset = Number(f, "offset");
        p.bottom_offset = Number(f, "bottom");
        p.top_offset = Number(f, "top_offset");
        p.slant_alpha = Number(f, "slant_alpha");
        p.slant_beta = Number(f, "slant_beta");
        // Only a JSON boolean counts here, so a number such as 1 reads as not mirrored.
        p.mirrored = f.isMember("mirrored") && f["mirrored"].isBool() && f["mirrored"].asBool();
        // Half the thickness plus the offset: a thickness of 0.3 and an offset of 0.05 give 0.15 +
        // 0.05 = 0.2.
        p.offset_from_outside = p.thickness / 2 + p.offset;
        if (flags & TElementInfo::kGeometry) {
            // The wall as a box along its reference line's bounds.
            AABB box;
            // Min and max make the box independent of the direction the wall was drawn in. A wall
            // from (5, 0) to (0, 0), 0.3 thick and 2.8 high, gives x -0.15 to 5.15, y -0.15 to
            // 0.15 and z 0 to 2.8. For a slanting line the box covers the whole rectangle around
            // it.
            box.Extend(std::min(p.beg_x, p.end_x) - p.thickness / 2, std::min(p.beg_y, p.end_y) - p.thickness / 2,
                       p.bottom_offset, 0);
            box.Extend(std::max(p.beg_x, p.end_x) + p.thickness / 2, std::max(p.beg_y, p.end_y) + p.thickness / 2,
                       p.bottom_offset + p.height, 0);
            wall.geometry.shapes.push_back(BoxShape(box));
        }
        TWallQuantitiesHolder& q = wall.quantities;
        // The length is the straight distance between the two ends: from (0, 0) to (3, 4) it is 5.
        // With height 2.8 and thickness 0.3 the volume is 4.2, each side surface 14 and the edge
        // surface 1.68.
        const double length = std::hypot(p.end_x - p.beg_x, p.end_y - p.beg_y);
        q.length.Set(length, length);
        q.height.Set(p.height, p.height);
        q.thickness.Set(p.thickness, p.thicknes_end);
        q.volume.Set(length * p.height * p.thickness, length * p.height * p.thickness);
        q.interior_surface.Set(length * p.height, length * p.height);
        q.exterior_surface.Set(length * p.height, length * p.height);
        q.edge_surface = 2 * p.height * p.thickness;
    }

    // Writes the wall's values as plain fields over the host's defaults or the current element.
    // Empty id, unset floor and layer, and the returned id follow the same rules as in SetOf.
    std::string SetWall(int32_t flags, TWallInfo& wall) override
    {
        const std::string id = static_cast<const char*>(wall.header.id);
        Element e;
        if (id.empty())
            Check(GetElementDefaults(ElementType_Wall, e), "GetElementDefaults");
        else
            Check(GetElement(GuidOf(id), e), "GetElement");
        if (wall.header.floor != INT32_MIN)
            e.header.story = wall.header.floor;
        if (wall.header.layer != 0)
            e.header.layer = wall.header.layer;
        e.header.renovation = RenovationToHost(wall.header.renovation);
        Json::Value& f = e.fields;
        const TWallPlacementHolder& p = wall.placement;
        f["begin"][0] = p.beg_x;
        f["begin"][1] = p.beg_y;
        f["end"][0] = p.end_x;
        f["end"][1] = p.end_y;
        f["height"] = p.height;
        f["thickness"] = p.thickness;
        // The end thickness is stored only when it is set and differs from the start. Otherwise an
        // old value has to be removed, or GetWall would still report a tapering wall.
        if (p.thicknes_end != p.thickness && p.thicknes_end != 0)
            f["thickness_end"] = p.thicknes_end;
        else
            f.removeMember("thickness_end");
        f["offset"] = p.offset;
        f["bottom"] = p.bottom_offset;
        f["top_offset"] = p.top_offset;
        f["slant_alpha"] = p.slant_alpha;
        f["slant_beta"] = p.slant_beta;
        f["mirrored"] = p.mirrored;
        f["wall_type"] = wall.attributes.wall_type;
        f["contour_pen"] = static_cast<int>(wall.attributes.contour_pen);
        f["contour_line"] = static_cast<int>(wall.attributes.contour_line);
        const int structure = static_cast<int>(wall.attributes.structure.id);
        // Both keys go first so that one at most remains. If a wall changed from composite to
        // building material and the old key stayed, GetWall would still find the composite. A
        // structure id of 0 leaves the wall with neither.
        f.removeMember("composite");
        f.removeMember("building_material");
        if (structure)
            f[wall.attributes.structure.structure_type == 1 ? "composite" : "building_material"] = structure;
        if (id.empty())
            Check(CreateElement(e), "CreateElement");
        else
            Check(ChangeElement(e), "ChangeElement");
        // The user data is attached by guid, so for a new wall this can only follow CreateElement.
        if (flags & TElementInfo::kUserData) {
            UserData data;
            wall.user_data.Serialize(data.bytes);
            Check(SetElementUserData(e.header.guid, data), "SetElementUserData");
        }
        return id.empty() ? e.header.guid.ToText() : id;
    }
};

// The host's attributes on the attribute routes. Pens are the entries of the
// first pen table; the other served types are host attributes of one kind.
// An attribute's JSON is {"id", "name", "guid"} and the host's fields.
class CoreAttributeHandler : public AttributeHandlerBase
{
public:
    void GetSupportedAttributeTypes(std::set<TAttributeType>& types) override
    {
        // Pens and stories are served too, but KindOf has no host kind for them. The methods below
        // therefore handle these two before they come to the general path.
        types = {kAttributePen,          kAttributeLayer,    kAttributeLine,
                 kAttributeFill,         kAttributeSandwich, kAttributeSurfaceMaterial,
                 kAttributeZoneCategory, kAttributePenTable, kAttributeBuildingMaterial,
                 kAttributeStory};
    }

    static int32_t KindOf(TAttributeType type)
    {
        switch (type) {
        case kAttributeLayer: return AttributeKind_Layer;
        case kAttributeLine: return AttributeKind_Linetype;
        case kAttributeFill: return AttributeKind_Fill;
        case kAttributeSandwich: return AttributeKind_Composite;
        case kAttributeSurfaceMaterial: return AttributeKind_Material;
        case kAttributeZoneCategory: return AttributeKind_ZoneCategory;
        case kAttributePenTable: return AttributeKind_PenTable;
        case kAttributeBuildingMaterial: return AttributeKind_BuildingMaterial;
        default: return AttributeKind_None;
        }
    }

    static Json::Value AttributeJson(const Attribute& a, int32_t flags)
    {
        // The host's fields are copied first and then id, name and guid are set, so the header's
        // values win over fields with the same names.
        Json::Value out = a.fields;
        // A pen table's pens are sent only when the contents are asked for.
        if (a.header.kind == AttributeKind_PenTable && !(flags & kContents))
            out.removeMember("pens");
        out["id"] = std::to_string(a.header.index);
        out["name"] = ToUtf8(a.header.name);
        out["guid"] = a.header.guid.ToText();
        if (flags & kUserData) {
            UserData data;
            KorvelUserData user;
            // User data that is missing, empty or unreadable only leaves the "user_data" key out,
            // and the attribute itself is still returned.
            if (GetAttributeUserData(a.header.kind, a.header.index, data) == NoError && !data.bytes.empty() &&
                user.ReadFromMemory(data.bytes.c_str()) == 0) {
                Json::Value u(Json::objectValue);
                user.ToJson(u);
                out["user_data"] = u;
            }
        }
        return out;
    }

    static bool HasUserData(const Attribute& a)
    {
        UserData data;
        return kvhost::GetAttributeUserData(a.header.kind, a.header.index, data) == NoError && !data.bytes.empty();
    }

    static int PenTable(Attribute& table) { return kvhost::GetAttribute(AttributeKind_PenTable, 1, table); }

    // In an array the id is not used as a key, so a client finds it only in the item itself. Both
    // forms get the same item.
    static void Add(Json::Value& out, int32_t flags, const std::string& id, const Json::Value& item)
    {
        if (flags & kArray)
            out.append(item);
        else
            out[id] = item;
    }

    int ListAttributes(TAttributeType type, int32_t flags, Json::Value& out) override
    {
        // The result gets its kind before anything is read, so an empty list is sent as [] or {}
        // and not as null.
        out = Json::Value(flags & kArray ? Json::arrayValue : Json::objectValue);
        if (type == kAttributeStory) {
            std::vector<Story> stories;
            if (const int rc = GetStories(stories))
                return rc;
            for (const Story& s : stories)
                Add(out, flags, std::to_string(s.index), StoryJson(s));
            return 0;
        }
        if (type == kAttributePen) {
            Attribute table;
            if (const int rc = PenTable(table))
                return rc;
            // A pen is known by its own "index" value and not by its place in the array.
            for (const Json::Value& pen : table.fields["pens"])
                Add(out, flags, std::to_string(pen["index"].asInt()), PenJson(pen));
            return 0;
        }
        std::vector<int32_t> indices;
        if (const int rc = GetAttributeIndices(KindOf(type), indices))
            return rc;
        for (int32_t index : indices) {
            Attribute a;
            if (const int rc = kvhost::GetAttribute(KindOf(type), index, a))
                return rc;
            // Attributes without user data are dropped before their JSON is built. Stories and
            // pens have returned by now, so this filter does not touch them.
            if ((flags & kFilterUserData) && !HasUserData(a))
                continue;
            Add(out, flags, std::to_string(index), AttributeJson(a, flags));
        }
        return 0;
    }

    static Json::Value PenJson(const Json::Value& pen)
    {
        Json::Value out = pen;
        out["id"] = std::to_string(pen["index"].asInt());
        return out;
    }

    static Json::Value StoryJson(const Story& s)
    {
        Json::Value out(Json::objectValue);
        out["id"] = std::to_string(s.index);
        out["name"] = ToUtf8(s.name);
        out["level"] = s.level;
        return out;
    }

    int GetAttribute(TAttributeType type, const std::string& id, int32_t flags, Json::Value& out) override
    {
        // Text that is not a number becomes 0, and so does an empty id. Story indices can include
        // 0, which is why the story search also asks for a non-empty id.
        const int index = std::atoi(id.c_str());
        if (type == kAttributeStory) {
            std::vector<Story> stories;
            // If the stories cannot be read, the list stays without a match and the answer is a
            // bad index.
            GetStories(stories);
            for (const Story& s : stories)
                if (s.index == index && !id.empty()) {
                    out = StoryJson(s);
                    return 0;
                }
            return APIERR_BADINDEX;
        }
        if (type == kAttributePen) {
            Attribute table;
            if (const int rc = PenTable(table))
                return rc;
            for (const Json::Value& pen : table.fields["pens"])
                if (pen["index"].asInt() == index) {
                    out = PenJson(pen);
                    return 0;
                }
            return APIERR_BADINDEX;
        }
        Attribute a;
        if (const int rc = kvhost::GetAttribute(KindOf(type), index, a))
            return rc;
        out = AttributeJson(a, flags);
        return 0;
    }

    // Runs the write as one undoable command. The id is passed by reference, so a newly made
    // attribute reports its number to the caller through it.
    int HandleSetAttribute(TAttributeType type, std::string& id, const Json::Value& in) override
    {
        if (type == kAttributeStory)
            return APIERR_NOTSUPPORTED;
        if (!in.isObject())
            return APIERR_BADPARS;
        int32_t result = NoError;
        const std::u16string name = ToHostString(std::string("Set ") + AttributeTypeToString(type));
        const int32_t rc = CallUndoableCommand(name, [&]() -> int32_t {
            result = SetInHost(type, id, in);
            return result;
        });
        // The write's own error goes first because it says what failed. The command's code counts
        // only when the write itself went well, or when the command failed without running it.
        return result != NoError ? result : rc;
    }

    // Must run inside an undoable command, which HandleSetAttribute provides. An id names what to
    // change, and an empty one asks for a new attribute and is filled in on the way.
    static int32_t SetInHost(TAttributeType type, std::string& id, const Json::Value& in)
    {
        if (type == kAttributePen) {
            Attribute table;
            if (const int rc = PenTable(table))
                return rc;
            // A pen has no host attribute of its own, so it is changed inside the table's fields
            // and the whole table is written back at the end.
            Json::Value& pens = table.fields["pens"];
            // Index 0 stands for no particular pen and leads to a new one.
            const int index = id.empty() ? 0 : std::atoi(id.c_str());
            Json::Value* target = nullptr;
            int highest = 0;
            // One pass finds the pen asked for and the highest number in use. The pointer stays
            // good because the array grows only when no pen was found.
            for (Json::Value& pen : pens) {
                highest = std::max(highest, pen["index"].asInt());
                if (index && pen["index"].asInt() == index)
                    target = &pen;
            }
            if (index && !target)
                return APIERR_BADINDEX;
            if (!target) {
                // A new pen gets the number after the highest, and gaps are not filled: with pens
                // 1, 2 and 5 it becomes 6.
                target = &pens.append(Json::Value(Json::objectValue));
                (*target)["index"] = highest + 1;
                id = std::to_string(highest + 1);
            }
            // Only the keys that were sent are replaced. The pen's number is protected, since
            // changing it could make two pens share one.
            for (const std::string& key : in.getMemberNames())
                if (key != "index" && key != "id")
                    (*target)[key] = in[key];
            return ModifyAttribute(table);
        }
        Attribute a;
        // A new attribute needs its kind and name before it is created. For an existing one the
        // host's current state is read, so that fields which were not sent are kept.
        if (id.empty()) {
            a.header.kind = KindOf(type);
            a.header.name = ToHostString(in["name"].asString());
        } else if (const int rc = kvhost::GetAttribute(KindOf(type), std::atoi(id.c_str()), a)) {
            return rc;
        }
        // Id, guid and user data are not copied into the fields, because AttributeJson adds them
        // itself from the header and the user-data store. The name belongs in the header and not
        // in the fields.
        for (const std::string& key : in.getMemberNames()) {
            if (key == "name")
                a.header.name = ToHostString(in[key].asString());
            else if (key != "id" && key != "guid" && key != "user_data")
                a.fields[key] = in[key];
        }
        if (!id.empty())
            return ModifyAttribute(a);
        // The id is filled in only after the host has created the attribute and given it an index,
        // so after a failure it stays empty.
        const int rc = CreateAttribute(a);
        if (rc == NoError)
            id = std::to_string(a.header.index);
        return rc;
    }

    int GetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& user) override
    {
        UserData data;
        if (const int rc = kvhost::GetAttributeUserData(KindOf(type), std::atoi(id.c_str()), data))
            return rc;
        // An attribute without user data is no error: the result is 0 and the caller's object is
        // left as it was.
        return data.bytes.empty() ? 0 : user.ReadFromMemory(data.bytes.c_str());
    }

    int SetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& user) override
    {
        UserData data;
        user.Serialize(data.bytes);
        return kvhost::SetAttributeUserData(KindOf(type), std::atoi(id.c_str()), data);
    }

private:
    // The members of this name hide the host's function inside the class. This overload lets
    // AttributeJson, which is static, make its unqualified call with a host kind and index.
    static int GetAttributeUserData(int32_t kind, int32_t index, UserData& data)
    {
        return kvhost::GetAttributeUserData(kind, index, data);
    }
};

// The host's selection and pens as status sections.
class CoreStatusHandler : public StatusHandlerBase
{
public:
    // Registers both sections with the add-on that is being served. The methods below supply their
    // content.
    explicit CoreStatusHandler(AddonBase& addon) : StatusHandlerBase(addon)
    {
        addon.RegisterRequestHandler(*this, L"selection", 0);
        addon.RegisterRequestHandler(*this, L"pens", 0);
    }
    bool DoGetSelection(Json::Value& out, bool) override
    {
        std::vector<Guid> guids;
        // A failed read is reported as false. With nothing selected the list is still made first,
        // so the client receives an empty array and not null.
        if (GetSelection(guids) != NoError)
            return false;
        out["elements"] = Json::Value(Json::arrayValue);
        for (const Guid& g : guids)
            out["elements"].append(g.ToText());
        return true;
    }
    bool DoGetPens(Json::Value& out) override
    {
        // The pens section is an empty array here, and the pens themselves are served by the
        // attribute handler.
        out = Json::Value(Json::arrayValue);
        return true;
    }
};

// Ties the handlers above to the add-on base class and adds the package import and the undo steps.
// The Init methods create the element, attribute and status handlers for the base class.
class CoreTestAddon : public AddonBase
{
public:
    // WorkerThreads has to be static, because it is called for the base class's arguments before
    // this object exists. Its negation asks for requests on the main thread.
    CoreTestAddon() : AddonBase(!WorkerThreads(), true, 3600, KVVersion()) {}
    // The server is stopped here and not left to the base class. By the time the base destructor
    // runs, the overrides of this class are gone, and a request could no longer reach them.
    ~CoreTestAddon() override { StopServer(); }

    static bool WorkerThreads()
    {
        const char* v = std::getenv("KV_CORE_TEST_WORKER_THREADS");
        // Only the exact text "1" switches the workers on. An unset variable, or one with other
        // text, keeps requests on the main thread.
        return v && std::string(v) == "1";
    }

    void CheckPrerequisites() override {}
    void DoProcessCompleted() override {}
    // A package is a folder with "walls.json", an array of host wall fields;
    // its walls go in as one undo step. The report lists the folder's files.
    bool DoProcessFilesOfDirectory(const std::wstring& folder, std::wstring& result, void*) override
    {
        std::vector<std::string> files;
        const std::filesystem::path root(CUtils::WstringToStringUTF8(folder));
        // Subfolders are included, and paths are kept relative with forward slashes. A folder with
        // walls.json and sub/a.txt gives "files: sub/a.txt walls.json".
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file())
                files.push_back(std::filesystem::relative(e.path(), root).generic_string());
        // The file system lists entries in no fixed order, so the names are sorted to make the
        // report the same each time.
        std::sort(files.begin(), files.end());
        result = L"files:";
        for (const std::string& f : files)
            result += L" " + CUtils::StringUTF8ToWstring(f);
        // The file list is already in the result, so the caller gets it even when walls.json is
        // missing or is not an array.
        std::ifstream in(CUtils::WstringToStringUTF8(folder) + "/walls.json", std::ios::binary);
        if (!in)
            return false;
        Json::Value walls;
        Json::CharReaderBuilder builder;
        std::string errors;
        if (!Json::parseFromStream(builder, in, &walls, &errors) || !walls.isArray()) {
            result += L"\nwalls.json is not a JSON array";
            return false;
        }
        int created = 0;
        // All walls share this one command. The first failed creation ends the loop and passes its
        // code on, and the walls after it are not tried.
        const int32_t rc = CallUndoableCommand(u"Process package", [&]() -> int32_t {
            for (const Json::Value& fields : walls) {
                Element e;
                e.header.type = ElementType_Wall;
                e.header.layer = 1;
                // The array's entry becomes the wall's fields as it stands. Type and layer are set
                // here and do not come from the package.
                e.fields = fields;
                if (const int32_t code = CreateElement(e))
                    return code;
                ++created;
            }
            return NoError;
        });
        // Counts the creations that succeeded, also when a later wall failed. If the third of five
        // fails, the report says 2 and the method returns false.
        result += L"\nwalls: " + std::to_wstring(created);
        return rc == NoError;
    }
    bool DoPelluraExportRRFFile() override
    {
        ++rrfExports_;
        return true;
    }
    int rrfExports_ = 0;
    void InitAdditionalHandlers(std::vector<MHTTPRequestHandler*>&) override {}
    CProgressWindowBase* CreateProgressWindow(void* hostWindow) override
    {
        return new NativeProgressWindow(*this, hostWindow, L"Korvel core test add-on");
    }
    ElementHandlerBase* InitElementHandler() override { return new CoreElementHandler; }
    AttributeHandlerBase* InitAttributeHandler() override { return new CoreAttributeHandler; }
    MHTTPRequestHandler* InitStatusHandler() override { return new CoreStatusHandler(*this); }

    // Each write is one undo step of the host, named by the operation.
    void ExecuteUndoableOperation(UndoableOperation* operation) override
    {
        if (!operation)
            return;
        // Host commands are started here only from the main thread. From a worker the call goes to
        // the base class, and this direct path is not taken.
        if (!IsCurrentThreadMain()) {
            AddonBase::ExecuteUndoableOperation(operation);
            return;
        }
        const std::u16string name = ToHostString(CUtils::WstringToStringUTF8(operation->GetName()));
        // The operation's host writes happen inside the command, so they form one undo step under
        // its name. The handlers' create, change and delete calls count on being run this way.
        CallUndoableCommand(name, [operation]() -> int32_t {
            operation->Execute();
            return NoError;
        });
    }
};

// Owned by this module from the end of a successful Initialize until FreeData. It is null outside
// that span, so the menu and selection callbacks test it first.
CoreTestAddon* addon = nullptr;

int32_t CheckEnvironment(EnvironmentRecord* environment)
{
    environment->addonName = u"Korvel core test add-on";
    environment->addonDescription = u"Serves the project's elements on the local web API";
    return AddonType_Normal;
}

// The menu of the browser: its items open routes or close the browser.
constexpr int16_t kBrowserMenu = 32500;

int32_t RegisterInterface() { return RegisterMenu(kBrowserMenu, 0, 0, 0); }

int32_t OnBrowserMenu(const MenuParams* params)
{
    // The host may call a menu item while no add-on exists, for example after a failed start.
    if (!addon || !params)
        return APIERR_GENERAL;
    switch (params->itemIndex) {
    // The command answers 0 for success, and other results become the host's general error.
    case 1: return addon->ExecuteAddonCommand(Korvan::kMaterial) == 0 ? NoError : APIERR_GENERAL;
    case 2: return addon->ExecuteAddonCommand(Korvan::kDetail) == 0 ? NoError : APIERR_GENERAL;
    case 3: addon->CloseCefWindow(); return NoError;
    case 4: {
        // Two phases of made-up work in the add-on's progress window.
        ProgressOperation operation(*addon, addon->GetAddonName(), 2);
        // The operation was announced with two phases, and each call here starts the next one. The
        // first runs through 25, 50, 75 and 100 percent, while the second stops at 50 so that the
        // window is also closed from a half-filled state.
        operation.NewProgressPhase(L"Downloading");
        for (int step = 1; step <= 4; ++step)
            operation.SetProgressValue(step * 25.0, 100.0, 0.0);
        operation.NewProgressPhase(L"Processing");
        operation.SetProgressValue(50.0, 100.0, 0.0);
        operation.EndProgress();
        return NoError;
    }
    default: return NoError;
    }
}

int32_t OnSelection(const SelectionInfo*)
{
    // A selection change can arrive when there is no add-on, and it is then ignored without an
    // error.
    if (addon)
        addon->SelectionChanged(nullptr);
    return NoError;
}

int32_t Initialize()
{
    // Exceptions must not leave this function, since the host expects a return code. They are
    // written to its report and become a general error.
    try {
        void* window = nullptr;
        GetMainWindow(window);
        // Tests lay the browser host program into a folder of their own.
        if (const char* folder = std::getenv("KV_CORE_TEST_MODULE_DIR"))
            CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(std::string(folder) + "/libKorvel_Common.so"));
        // A local owner holds the add-on until all has started. If a step throws or no port is
        // found, it is destroyed on the way out, and its destructor stops the server.
        auto made = std::make_unique<CoreTestAddon>();
        // The web service (plug-in checks) a test may point at this machine.
        made->InitAddon(window, "archicad", nullptr, std::getenv("KV_CORE_TEST_SERVER"), false);
        // Search for a port starts at 24000 unless the environment names another start, which lets
        // a test choose its own.
        int first = 24000;
        if (const char* port = std::getenv("KV_CORE_TEST_FIRST_PORT"))
            first = std::atoi(port);
        made->InitServer(first, 100, nullptr, 0, nullptr, 0);
        std::vector<int> ports = made->GetPorts();
        // Without a port nothing can be served, so the start fails before a token is made or an
        // address announced.
        if (ports.empty())
            return APIERR_GENERAL;
        // The token is made by the running add-on and sent with the address, so whoever reads the
        // line has both things needed to call the web API.
        const std::string token = made->GenerateCEFAccessToken();
        // Not waited for: the host reads it once this start is over.
        consolesocket::SendLine("address http://127.0.0.1:" + std::to_string(ports.front()) + "/ token " + token, 0);
        // The global takes over before the callbacks are installed, because both of them work
        // through it. From here on FreeData is responsible for deleting the add-on.
        addon = made.release();
        InstallMenuHandler(kBrowserMenu, OnBrowserMenu);
        InstallSelectionHandler(OnSelection);
        return NoError;
    } catch (const std::exception& e) {
        WriteReport(ToHostString(std::string("core test add-on: ") + e.what()), false);
        return APIERR_GENERAL;
    }
}

// Background services and server stop before the object is deleted, so neither can use it
// afterwards. Setting the pointer to null makes a second call harmless and lets late callbacks see
// that the add-on is gone.
int32_t FreeData()
{
    if (addon) {
        addon->StopConcurrentServices();
        addon->StopServer();
        delete addon;
        addon = nullptr;
    }
    return NoError;
}

} // namespace

// Hands the four functions to the host as the module's entries. Being in an unnamed namespace,
// they are not visible by name outside this source.
KVHOST_TEST_MODULE_ENTRIES(CheckEnvironment, RegisterInterface, Initialize, FreeData)
