/*
 * Answers element and attribute reads out of a JSON fixture, so that decoration code can run
 * without a host project. An element read looks up the id the caller put in the record's header,
 * fills the common parts, then copies quantities and layers. The attribute class serves building
 * materials and composites, and reports failure by status code where the element class throws.
 * Both keep their own copy of the fixture, and note single reads before looking anything up, so
 * failed reads show in their figures too. Neither can be written through.
 */
#pragma once

// Element and attribute handlers of the decoration tests: they answer
// records from a JSON fixture, as the host's would from the project.
//
// Fixture: {"walls": [element...], "windows", "doors", "slabs", "objects",
// "lamps": likewise, "building_materials": {id: {"name", "user_data"}},
// "composites": {id: {"user_data"}}, "fail_material_names": bool}.
// An element: {"id", "attributes": {section JSON}, "quantities": {...},
// "layers": [[material text, surface, volume]...], "ifc": XML text,
// "user_data": XML text, "parameters": {"par" JSON}}.
#include "Addon/AttributeHandlerBase.h"
#include "Addon/ElementHandlerBase.h"
#include "Elements/TColumnInfo.h"
#include "Elements/TDoorInfo.h"
#include "Elements/TObjectInfo.h"
#include "Elements/TSlabInfo.h"
#include "Elements/TWallInfo.h"
#include "Foundation/KVException.h"
#include "UserData/KorvelUserData.h"

#include <json/json.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace decotest {

// Reads v[a], or v[a][b] when b is given, and turns a missing or non-numeric entry into 0. A
// fixture can so name just the quantities a test needs: with {"area": 12.5}, area reads 12.5 and
// length 0.
inline double D(const Json::Value& v, const char* a, const char* b = nullptr)
{
    const Json::Value& x = b ? v[a][b] : v[a];
    return x.isNumeric() ? x.asDouble() : 0;
}

// One object stands behind all six handler interfaces; a getter returns it or null depending on
// whether the fixture has that kind's key.
class FixtureElements : public ElementHandlerBase,
                        public IWallHandler,
                        public ISlabHandler,
                        public IDoorHandler,
                        public IWindowHandler,
                        public IObjectHandler,
                        public ILampHandler
{
public:
    explicit FixtureElements(const Json::Value& fixture) : fixture_(fixture) {}

    int32_t GetFeatures(TElementType) override { return kList | kGet; }

    IWallHandler* GetWallHandler() override { return Has("walls") ? this : nullptr; }
    ISlabHandler* GetSlabHandler() override { return Has("slabs") ? this : nullptr; }
    IDoorHandler* GetDoorHandler() override { return Has("doors") ? this : nullptr; }
    IWindowHandler* GetWindowHandler() override { return Has("windows") ? this : nullptr; }
    // GetObject reads lamps as well, so a fixture with lamps but no objects must still hand out
    // the object handler.
    IObjectHandler* GetObjectHandler() override { return Has("objects") || Has("lamps") ? this : nullptr; }
    ILampHandler* GetLampHandler() override { return Has("lamps") ? this : nullptr; }

    void ListElements(TElementType type, std::vector<std::string>& ids) override
    {
        for (const Json::Value& e : fixture_[Key(type)])
            ids.push_back(e["id"].asString());
    }

    // r.header.id must be set before the call, since Common finds the element by it. Length,
    // height and thickness are stored as maxima, whereas a slab's thickness is a plain number.
    void GetWall(int32_t flags, TWallInfo& r) override
    {
        const Json::Value& e = Common(flags, "walls", r);
        const Json::Value& q = e["quantities"];
        r.quantities.length.max = D(q, "length");
        r.quantities.height.max = D(q, "height");
        r.quantities.thickness.max = D(q, "thickness");
        r.quantities.area = D(q, "area");
        r.quantities.volume.gross = D(q, "gross");
        r.quantities.volume.net = D(q, "net");
        Layers(e, r.quantities);
    }
    void GetSlab(int32_t flags, TSlabInfo& r) override
    {
        const Json::Value& e = Common(flags, "slabs", r);
        const Json::Value& q = e["quantities"];
        r.quantities.volume.gross = D(q, "gross");
        r.quantities.volume.net = D(q, "net");
        r.quantities.area = D(q, "area");
        r.quantities.thickness = D(q, "thickness");
        Layers(e, r.quantities);
    }
    void GetDoor(int32_t flags, TDoorInfo& r) override { DoorLike(flags, "doors", r); }
    void GetWindow(int32_t flags, TWindowInfo& r) override { DoorLike(flags, "windows", r); }
    void GetObject(int32_t flags, TObjectInfo& r) override
    {
        ++objectReads;
        // Lamps come here too, read as objects.
        const char* kind = Find("objects", r.header.id.c_str()) ? "objects" : "lamps";
        // An id listed under both kinds is taken from objects. One found in neither is tried under
        // lamps, where Common throws.
        const Json::Value& e = Common(flags, kind, r);
        r.quantities.volume = D(e["quantities"], "volume");
        r.quantities.surface = D(e["quantities"], "surface");
        if (e.isMember("parameters"))
            r.attributes.storage.SetFromJson(e["parameters"]["par"]);
        Layers(e, r.quantities);
    }
    // The lamp handler is offered, but a caller that reads through it instead of GetObject fails
    // at once.
    void GetLamp(int32_t, TLampInfo&) override { throw KVException("lamps are read as objects"); }

    std::string SetWall(int32_t, TWallInfo&) override { return {}; }
    std::string SetSlab(int32_t, TSlabInfo&) override { return {}; }
    std::string SetDoor(int32_t, TDoorInfo&) override { return {}; }
    std::string SetWindow(int32_t, TWindowInfo&) override { return {}; }
    std::string SetObject(int32_t, TObjectInfo&) override { return {}; }
    std::string SetLamp(int32_t, TLampInfo&) override { return {}; }

    // One entry per Common call, in call order, so a test can check which flags the caller asked
    // with.
    std::vector<int32_t> flagsSeen;
    int objectReads = 0;

private:
    static const char* Key(TElementType type)
    {
        switch (type) {
        case kElementWall: return "walls";
        case kElementSlab: return "slabs";
        case kElementDoor: return "doors";
        case kElementWindow: return "windows";
        case kElementObject: return "objects";
        case kElementLamp: return "lamps";
        default: return "none";
        }
    }
    bool Has(const char* key) const { return fixture_.isMember(key); }
    // Ids are compared as text in fixture order, so the first of two equal ids wins. The pointer
    // leads into fixture_ and must not outlive this object.
    const Json::Value* Find(const char* kind, const std::string& id) const
    {
        for (const Json::Value& e : fixture_[kind])
            if (e["id"].asString() == id)
                return &e;
        return nullptr;
    }
    // First step of the element readers: fills the parts the fixture gives and returns the
    // element's node for its quantities. A part missing from the fixture is left as the caller's
    // record had it.
    const Json::Value& Common(int32_t flags, const char* kind, TElementInfo& r)
    {
        flagsSeen.push_back(flags);
        const Json::Value* e = Find(kind, r.header.id.c_str());
        if (!e)
            throw KVException(std::string("no such element ") + r.header.id.c_str());
        // Checked before anything is filled in, so a read made to fail leaves the record
        // unchanged.
        if (e->isMember("fail"))
            throw KVException((*e)["fail"].asString());
        if (e->isMember("attributes"))
            r.GetAttributes().SetFromJson((*e)["attributes"]);
        if (e->isMember("ifc"))
            r.ifc.Parse((*e)["ifc"].asCString());
        if (e->isMember("user_data"))
            r.user_data.ReadFromMemory((*e)["user_data"].asCString());
        return *e;
    }
    // A layer ["3", 4.5, 0.9] becomes material 3 with surface 4.5 and volume 0.9. The first entry
    // must be a text, as asCString takes no number. An element without layers adds none.
    static void Layers(const Json::Value& e, TCompositeQuantities& q)
    {
        for (const Json::Value& l : e["layers"]) {
            TLayerQuantity& layer = q.AddLayer();
            layer.building_material.Set(l[0].asCString());
            layer.surface = l[1].asDouble();
            layer.volume = l[2].asDouble();
        }
    }
    // Doors and windows name these quantities alike, so one template fills both record types.
    template <class R>
    void DoorLike(int32_t flags, const char* kind, R& r)
    {
        const Json::Value& e = Common(flags, kind, r);
        const Json::Value& q = e["quantities"];
        r.quantities.volume.net = D(q, "net");
        r.quantities.volume.gross = D(q, "gross");
        r.quantities.surface.net = D(q, "surface");
        r.quantities.head_height.nominal = D(q, "head");
        r.quantities.sill_height.nominal = D(q, "sill");
        r.quantities.reveal.width = D(q, "width");
        r.quantities.reveal.height = D(q, "height");
        if (e.isMember("parameters"))
            r.attributes.storage.SetFromJson(e["parameters"]["par"]);
        Layers(e, r.quantities);
    }

    Json::Value fixture_;
};

class FixtureAttributes : public AttributeHandlerBase
{
public:
    explicit FixtureAttributes(const Json::Value& fixture) : fixture_(fixture) {}

    int GetAttribute(TAttributeType type, const std::string& id, int32_t, Json::Value& out) override
    {
        // Counted ahead of the checks, under the type's number and the id: type 4 and id 17 would
        // give the key 4_17.
        ++nameReads[std::to_string(type) + "_" + id];
        const Json::Value& all = fixture_["building_materials"];
        if (type != kAttributeBuildingMaterial || fixture_["fail_material_names"].asBool() || !all.isMember(id))
            return -1;
        out = Json::Value(Json::objectValue);
        out["name"] = all[id]["name"];
        return 0;
    }
    int HandleSetAttribute(TAttributeType, std::string&, const Json::Value&) override { return -1; }
    int ListAttributes(TAttributeType type, int32_t flags, Json::Value& out) override
    {
        // Listing has its own switch beside fail_material_names, so a test can break the two ways
        // of getting names separately. A missing switch is a null value, which reads as false.
        if (type != kAttributeBuildingMaterial || fixture_["fail_material_list"].asBool())
            return -1;
        // The host's list form: keyed by id without the array flag.
        out = Json::Value(flags & kArray ? Json::arrayValue : Json::objectValue);
        // Without building materials there are no member names, which gives an empty list and
        // status 0.
        for (const std::string& id : fixture_["building_materials"].getMemberNames()) {
            Json::Value item;
            item["id"] = id;
            item["name"] = fixture_["building_materials"][id]["name"];
            out[id] = item;
        }
        return 0;
    }
    void GetSupportedAttributeTypes(std::set<TAttributeType>& types) override
    {
        types.insert(kAttributeBuildingMaterial);
    }
    int GetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data) override
    {
        ++userDataReads[std::to_string(type) + "_" + id];
        // Any type other than building material is looked up under composites. An unknown id or an
        // entry without user data answers -1; otherwise the parser's own status is returned.
        const Json::Value& all = fixture_[type == kAttributeBuildingMaterial ? "building_materials" : "composites"];
        if (!all.isMember(id) || !all[id].isMember("user_data"))
            return -1;
        return data.ReadFromMemory(all[id]["user_data"].asCString());
    }
    int SetAttributeUserData(TAttributeType, const std::string&, KorvelUserData&) override { return -1; }

    std::map<std::string, int> nameReads;
    std::map<std::string, int> userDataReads;

private:
    Json::Value fixture_;
};

} // namespace decotest
