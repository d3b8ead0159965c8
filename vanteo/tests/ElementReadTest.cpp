// The element handler's reads against the stand-in host's sample house and
// small projects of the test's own, with the test's thread as the main thread.
#include "ACUtils.h"
#include "Foundation/KVException.h"
#include "Handlers/ElementHandler.h"
#include "Handlers/IFCUserDataAC.h"
#include "Handlers/QuantityReader.h"
#include "StandInHost.h"
#include "host/api/HostControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <cmath>

namespace ctl = kvhost::control;
using namespace vanteo;

namespace {

const char* const kWall01 = "9B9907F0-7F42-5BC7-982E-174ABFF4BDE5";
const char* const kWall02 = "2BBE5E71-DBE0-5634-8A20-DB26C57D0EC5";

// What the framework does once the handler is bound to a server.
void Dispatch(ElementHandler& h, int32_t flags, TElementInfo& r)
{
    switch (r.header.type) {
    case kElementWall: return h.GetWallHandler()->GetWall(flags, static_cast<TWallInfo&>(r));
    case kElementSlab: return h.GetSlabHandler()->GetSlab(flags, static_cast<TSlabInfo&>(r));
    case kElementShell: return h.GetShellHandler()->GetShell(flags, static_cast<TShellInfo&>(r));
    case kElementRoof: return h.GetRoofHandler()->GetRoof(flags, static_cast<TRoofInfo&>(r));
    case kElementColumn: return h.GetColumnHandler()->GetColumn(flags, static_cast<TColumnInfo&>(r));
    case kElementBeam: return h.GetBeamHandler()->GetBeam(flags, static_cast<TBeamInfo&>(r));
    case kElementDoor: return h.GetDoorHandler()->GetDoor(flags, static_cast<TDoorInfo&>(r));
    case kElementWindow: return h.GetWindowHandler()->GetWindow(flags, static_cast<TWindowInfo&>(r));
    case kElementSkylight: return h.GetSkylightHandler()->GetSkylight(flags, static_cast<TSkylightInfo&>(r));
    case kElementLamp: return h.GetLampHandler()->GetLamp(flags, static_cast<TLampInfo&>(r));
    case kElementObject: return h.GetObjectHandler()->GetObject(flags, static_cast<TObjectInfo&>(r));
    case kElementOpening: return h.GetOpeningHandler()->GetOpening(flags, static_cast<TOpeningInfo&>(r));
    case kElementZone: return h.GetZoneHandler()->GetZone(flags, static_cast<TZoneInfo&>(r));
    default: throw KVException("Unsupported element type");
    }
}

class ElementRead : public hosttest::StandInHostTest
{
protected:
    void SetUp() override
    {
        StandInHostTest::SetUp();
        ASSERT_TRUE(hosttest::OpenSampleHouse());
    }

    static Json::Value Read(TElementType type, const std::string& id, int32_t flags)
    {
        ElementHandler handler;
        TElementInfoPtr record = ElementInfoFactory(type, TStringId(id.c_str()), 0);
        Dispatch(handler, flags, *record);
        Json::Value out;
        record->ToJson(flags, out);
        return out;
    }

    // Adds an element with the fields to the project; its guid.
    static std::string Add(int32_t type, const std::string& fieldsJson, int32_t story = 0)
    {
        kvhost::Element e;
        kvhost::GetElementDefaults(type, e);
        e.header.story = story;
        Json::CharReaderBuilder b;
        std::string errs;
        std::istringstream in(fieldsJson);
        EXPECT_TRUE(Json::parseFromStream(b, in, &e.fields, &errs)) << errs;
        EXPECT_EQ(kvhost::CallUndoableCommand(u"add", [&] { return kvhost::CreateElement(e); }), 0);
        return e.header.guid.ToText();
    }

    static std::string IdOf(const std::string& name)
    {
        const Json::Value project = ctl::ProjectAsJson();
        for (const Json::Value& e : project["elements"])
            if (e["fields"]["name"].asString() == name)
                return e["guid"].asString();
        return {};
    }
};

} // namespace

TEST_F(ElementRead, EveryTypeListsAndReadsWithAllSections)
{
    ElementHandler handler;
    const int32_t all = 0x7F & ~0x10; // no companion here: everything but user data
    for (TElementType type :
         {kElementWall, kElementSlab, kElementColumn, kElementBeam, kElementRoof, kElementShell, kElementDoor,
          kElementWindow, kElementSkylight, kElementLamp, kElementObject, kElementOpening, kElementZone}) {
        std::vector<std::string> ids;
        handler.ListElements(type, ids);
        ASSERT_FALSE(ids.empty()) << ElementTypeToString(type);
        for (const std::string& id : ids) {
            const Json::Value out = Read(type, id, all);
            EXPECT_EQ(out["header"]["id"].asString(), id);
            for (const char* section : {"geometry", "placement", "attributes", "quantities"})
                EXPECT_TRUE(out.isMember(section)) << ElementTypeToString(type) << " " << section;
        }
    }
}

TEST_F(ElementRead, FeaturesAndTypeMapsFollowTheHostVersion)
{
    ElementHandler handler;
    const std::pair<TElementType, int32_t> features[] = {
        {kElementWall, 0x3F},     {kElementSlab, 0x13},    {kElementColumn, 0x33}, {kElementBeam, 0x33},
        {kElementRoof, 0x13},     {kElementShell, 0x13},   {kElementDoor, 0x13},   {kElementWindow, 0x13},
        {kElementSkylight, 0x33}, {kElementLamp, 0x33},    {kElementObject, 0x3F}, {kElementOpening, 0x13},
        {kElementZone, 0x13},     {kElementUnknown, 0x13}, {kElementMesh, 0x13},   {kElementRailing, 0x13}};
    for (const auto& [type, bits] : features)
        EXPECT_EQ(handler.GetFeatures(type), bits) << type;
    EXPECT_EQ(ElementHandlerBase::FeatureList(handler.GetFeatures(kElementWall)),
              "[list,get,modify,create,delete,sync-position]");

    const std::pair<int32_t, TElementType> pairs[] = {
        {1, kElementWall},     {2, kElementColumn},    {3, kElementBeam},   {4, kElementWindow},
        {5, kElementDoor},     {6, kElementObject},    {7, kElementLamp},   {8, kElementSlab},
        {9, kElementRoof},     {10, kElementMesh},     {17, kElementZone},  {37, kElementCurtainWall},
        {43, kElementShell},   {44, kElementSkylight}, {45, kElementMorph}, {47, kElementStair},
        {51, kElementRailing}, {72, kElementOpening}};
    for (const auto& [code, type] : pairs) {
        EXPECT_EQ(ElementTypeFromAPIType(code), type) << code;
        EXPECT_EQ(ElementTypeToAPIType(type), code) << code;
    }
    EXPECT_EQ(ElementTypeFromAPIType(74), kElementUnknown);
    EXPECT_EQ(ElementTypeToAPIType(kElementUnknown), 0);

    struct Row
    {
        int32_t version;
        int32_t opening;
    };
    for (const Row& r : {Row{23, 74}, Row{22, 0}, Row{21, 0}, Row{24, 72}}) {
        ctl::Settings s;
        s.hostVersion = r.version;
        ASSERT_TRUE(ctl::SetSettings(s));
        EXPECT_EQ(ElementTypeToAPIType(kElementOpening), r.opening) << r.version;
        EXPECT_EQ(ElementTypeFromAPIType(72), r.version >= 24 ? kElementOpening : kElementUnknown) << r.version;
        EXPECT_EQ(ElementTypeFromAPIType(74), r.version == 23 ? kElementOpening : kElementUnknown) << r.version;
    }
    // Without an opening type the host is asked for type 0 and refuses.
    ctl::Settings old;
    old.hostVersion = 22;
    ASSERT_TRUE(ctl::SetSettings(old));
    std::vector<std::string> ids;
    EXPECT_THROW(handler.ListElements(kElementOpening, ids), KVException);
}

TEST_F(ElementRead, AMissingOrMalformedIdFailsWithTheHostCode)
{
    for (const std::string id : {"not a guid", "00000000-0000-0000-0000-000000000001"}) {
        try {
            Read(kElementWall, id, 0);
            FAIL() << id;
        } catch (const KVException& e) {
            EXPECT_EQ(e.GetErrorCode(), kvhost::APIERR_BADID);
            EXPECT_NE(std::string(e.what()).find("Failed to get element data"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(TStringId(std::string(40, 'A').c_str()), KVException);
}

TEST_F(ElementRead, AFlippedWallIsMirroredWithItsSurfacesExchanged)
{
    const Json::Value plain = Read(kElementWall, kWall01, 0xF);
    const Json::Value flipped = Read(kElementWall, kWall02, 0xF);
    EXPECT_FALSE(plain["placement"]["mirrored"].asBool());
    EXPECT_TRUE(flipped["placement"]["mirrored"].asBool());
    // Wall 0.1 has two windows of 1.2 x 1.5 in its 10 x 3 face; 0.2 a door of 1.0 x 2.1 in 8 x 3.
    const Json::Value& q = plain["quantities"];
    EXPECT_NEAR(q["volume"]["gross"].asDouble(), 10 * 3 * 0.44, 1e-9);
    EXPECT_NEAR(q["volume"]["net"].asDouble(), (30 - 2 * 1.8) * 0.44, 1e-9);
    // One layer per skin of the composite, their volumes adding up to the gross volume.
    ASSERT_EQ(q["layers"].size(), 4u);
    double sum = 0;
    for (const Json::Value& l : q["layers"])
        sum += l["volume"].asDouble();
    EXPECT_NEAR(sum, q["volume"]["gross"].asDouble(), 1e-9);
    EXPECT_EQ(q["layers"][1]["building_material"].asString(), "1");

    // The flipped wall: the host's sides exchanged.
    ElementHandler handler;
    TWallInfo record(kWall02);
    handler.ReadWall(TElementInfo::kQuantities, record);
    QuantityReader reader(0);
    kvhost::Guid g;
    kvhost::Guid::FromText(kWall02, g);
    ASSERT_EQ(reader.Read(g), 0);
    EXPECT_DOUBLE_EQ(record.quantities.interior_surface.gross, reader.Value("ref_side_surface_gross"));
    EXPECT_DOUBLE_EQ(record.quantities.exterior_surface.gross, reader.Value("opposite_side_surface_gross"));
    EXPECT_DOUBLE_EQ(record.quantities.interior_surface.net, 24 - 2.1);
    // Relations: the ring's neighbours at both ends.
    const std::string relations = flipped["placement"].toStyledString();
    EXPECT_NE(relations.find(kWall01), std::string::npos);
}

TEST_F(ElementRead, AWallsDoorAndWindowFlagsFromItsRecordOrItsOpenings)
{
    // Wall 0.1 has two windows, 0.2 a door; a wall whose record carries the
    // flags answers them whatever its openings.
    const std::string flagged =
        Add(kvhost::ElementType_Wall,
            R"({"begin":[0,0],"end":[4,0],"thickness":0.3,"has_doors":true,"has_windows":false})");
    const std::string plain = Add(kvhost::ElementType_Wall, R"({"begin":[0,0],"end":[4,0],"thickness":0.3})");
    struct Case
    {
        std::string id;
        bool doors, windows;
    };
    for (const Case& c : {Case{kWall01, false, true}, Case{kWall02, true, false}, Case{flagged, true, false},
                          Case{plain, false, false}}) {
        const Json::Value a = Read(kElementWall, c.id, TElementInfo::kAttributes)["attributes"];
        EXPECT_EQ(a["has_doors"], Json::Value(c.doors)) << c.id;
        EXPECT_EQ(a["has_windows"], Json::Value(c.windows)) << c.id;
    }
}

TEST_F(ElementRead, SlantAndStraightWallsAndTheirNormals)
{
    const std::string straight = Add(kvhost::ElementType_Wall, R"({"begin":[0,0],"end":[4,0],"thickness":0.3})");
    const std::string slanted = Add(
        kvhost::ElementType_Wall, R"({"begin":[0,0],"end":[0,4],"profile_type":5,"slant_alpha":1.2,"slant_beta":1.4})");
    const Json::Value a = Read(kElementWall, straight, 0x3);
    const Json::Value b = Read(kElementWall, slanted, 0x2);
    EXPECT_FALSE(a["placement"].isMember("slant_alpha") && a["placement"]["slant_alpha"].asDouble() != 0);
    EXPECT_DOUBLE_EQ(b["placement"]["slant_alpha"].asDouble(), 1.2);
    EXPECT_DOUBLE_EQ(b["placement"]["slant_beta"].asDouble(), 1.4);
    // A vertical wall's normal is on the left of its direction.
    const Json::Value& n = a["geometry"]["outside_normal"];
    EXPECT_NEAR(n["x"].asDouble(), 0, 1e-12);
    EXPECT_NEAR(n["y"].asDouble(), 1, 1e-12);
    // Closed planar faces: six of a box, each outline in one plane with its normal.
    const Json::Value& faces = a["geometry"]["shapes"][0]["faces"];
    ASSERT_EQ(faces.size(), 6u);
    for (const Json::Value& f : faces) {
        const Json::Value& o = f["outline"];
        ASSERT_EQ(o.size(), 4u);
        const double d0 = f["normal"]["x"].asDouble() * o[0]["x"].asDouble() +
                          f["normal"]["y"].asDouble() * o[0]["y"].asDouble() +
                          f["normal"]["z"].asDouble() * o[0]["z"].asDouble();
        for (const Json::Value& p : o)
            EXPECT_NEAR(f["normal"]["x"].asDouble() * p["x"].asDouble() +
                            f["normal"]["y"].asDouble() * p["y"].asDouble() +
                            f["normal"]["z"].asDouble() * p["z"].asDouble(),
                        d0, 1e-9);
    }
}

TEST_F(ElementRead, SlabAreaIsTheVolumeOverTheThicknessAndZeroWithoutThickness)
{
    struct Row
    {
        const char* fields;
        double area;
    };
    // 5 x 4 x 0.2 = 4 of volume gives 20; thickness 0 gives 0 (not infinity).
    for (const Row& r : {Row{R"({"polygon":[[0,0],[5,0],[5,4],[0,4]],"thickness":0.2})", 20.0},
                         Row{R"({"polygon":[[0,0],[5,0],[5,4],[0,4]],"thickness":0})", 0.0}}) {
        const std::string id = Add(kvhost::ElementType_Slab, r.fields);
        const Json::Value out = Read(kElementSlab, id, TElementInfo::kQuantities);
        EXPECT_NEAR(out["quantities"]["area"].asDouble(), r.area, 1e-9) << r.fields;
        EXPECT_TRUE(std::isfinite(out["quantities"]["area"].asDouble()));
    }
}

TEST_F(ElementRead, ObjectsStandOnTheirStoryAndCarryNoIfcData)
{
    const std::string id = Add(kvhost::ElementType_Object, R"({"position":[1,2,0.5],"box":[0,0,3.5,1,1,4]})", 1);
    const Json::Value out = Read(kElementObject, id, 0x2 | 0x20);
    EXPECT_DOUBLE_EQ(out["placement"]["position"]["z"].asDouble(), 3.5);
    EXPECT_EQ(out["ifc"].toStyledString().find("Property"), std::string::npos);
}

TEST_F(ElementRead, OpeningPlacementFromTheAnchorGrid)
{
    // A wall from (0,0) with bottom offset 0 on a story at 3.0.
    const std::string wall = Add(kvhost::ElementType_Wall, R"({"begin":[0,0],"end":[10,0]})", 1);
    struct Row
    {
        int anchor;
        int direction;
        const char* at;
        double location, lower;
    };
    const Row rows[] = {
        {4, 1, "[3,4,1.5]", 5.0, -2.5},
        {0, 1, "[3,4,1.5]", 5.5, -3.5},
        {8, 2, "[3,4,1.5]", 4.5, -1.5},
    };
    ElementHandler handler;
    for (const Row& r : rows) {
        const std::string id =
            Add(kvhost::ElementType_Opening,
                std::string(R"({"parent":")") + wall + R"(","anchor":)" + r.at +
                    R"(,"width":1.0,"height":2.0,"has_height":true,"shape":7,"direction_type":)" +
                    std::to_string(r.direction) + R"(,"anchor_position":)" + std::to_string(r.anchor) + "}");
        TOpeningInfo record(id.c_str());
        handler.ReadOpening(0x6, record);
        EXPECT_DOUBLE_EQ(record.placement.location, r.location) << r.anchor;
        EXPECT_DOUBLE_EQ(record.placement.lower, r.lower) << r.anchor;
        EXPECT_EQ(record.placement.fix_point, TDoorPlacement::kCenter);
        EXPECT_EQ(record.placement.shape_type, TOpeningPlacement::kPolygon);
        EXPECT_EQ(record.attributes.parent.c_str(), wall);
        if (r.direction == 2) {
            EXPECT_DOUBLE_EQ(record.placement.direction_x, -0.8);
            EXPECT_DOUBLE_EQ(record.placement.direction_y, 0.6);
            EXPECT_TRUE(record.placement.direction_z);
        }
    }
    // The width stands for the height without the separate-height flag; an
    // anchor on the wall's start gets no direction.
    const std::string start = Add(
        kvhost::ElementType_Opening,
        std::string(R"({"parent":")") + wall +
            R"(","anchor":[0,0,1],"width":0.6,"height":2.0,"has_height":false,"direction_type":2,"anchor_position":7})");
    TOpeningInfo record(start.c_str());
    handler.ReadOpening(0x6, record);
    EXPECT_DOUBLE_EQ(record.attributes.height, 0.6);
    EXPECT_DOUBLE_EQ(record.placement.direction_x, 0);
    EXPECT_DOUBLE_EQ(record.placement.direction_y, 0);
    EXPECT_FALSE(record.placement.direction_z);
    Json::Value out;
    record.ToJson(0x6, out);
    EXPECT_EQ(Json::writeString(Json::StreamWriterBuilder(), out).find("nan"), std::string::npos);
}

TEST_F(ElementRead, QuantitiesRefusedWithBadParsLeaveTheInitialValues)
{
    // A skylight without any geometry of its own is still measured; an opening is never asked.
    const std::string wall = Add(kvhost::ElementType_Wall, R"({"begin":[0,0],"end":[10,0]})");
    const std::string id = Add(kvhost::ElementType_Opening, std::string(R"({"parent":")") + wall + R"("})");
    const Json::Value out = Read(kElementOpening, id, 0x8);
    EXPECT_DOUBLE_EQ(out["quantities"]["surface"]["gross"].asDouble(), 0);
    kvhost::Guid g;
    kvhost::Guid::FromText(id, g);
    kvhost::Quantities q;
    EXPECT_EQ(kvhost::GetQuantities(g, 0, q), kvhost::APIERR_BADPARS);
}

TEST_F(ElementRead, ColumnsAndBeamsReadTheirSegments)
{
    const Json::Value column = Read(kElementColumn, IdOf("Column C1"), 0xC);
    ASSERT_EQ(column["attributes"]["segments"].size(), 2u);
    EXPECT_EQ(column["attributes"]["segments"][0]["column_type"].asString(), "rectangle");
    EXPECT_EQ(column["quantities"]["segments"].size(), 2u);
    const Json::Value beam = Read(kElementBeam, IdOf("Beam B1"), 0xC);
    ASSERT_EQ(beam["attributes"]["segments"].size(), 2u);
    EXPECT_EQ(beam["attributes"]["segments"][1]["beam_type"].asString(), "circle");
    // Host versions 21 and 22 read no memo: one segment from the element itself.
    ctl::Settings s;
    s.hostVersion = 22;
    ASSERT_TRUE(ctl::SetSettings(s));
    const Json::Value old = Read(kElementColumn, IdOf("Column C1"), 0xC);
    EXPECT_EQ(old["attributes"]["segments"].size(), 1u);
}

TEST_F(ElementRead, LibraryPartParametersByHostType)
{
    std::vector<kvhost::LibParam> params(5);
    params[0] = {"len", 2, 0, 0, 0, 1.5, u"", {}, {}};
    params[1] = {"sep", 14, 0, 0, 0, 0, u"", {}, {}};
    params[2] = {"grid", 12, 2, 2, 3, 0, u"", {}, {u"a", u"b", u"c", u"d", u"e", u"f"}};
    params[3] = {"flag", 13, 0, 0, 0, 1, u"", {}, {}};
    params[4] = {"empty", 4, 2, 0, 3, 0, u"", {}, {}};
    TParametersStorage storage;
    ElementHandler::ReadLibraryPartParameters(params, storage);
    ASSERT_EQ(storage.parameters.size(), 3u);
    EXPECT_STREQ(storage.parameters[0].name.c_str(), "len");
    EXPECT_EQ(storage.parameters[1].type, TObjectParameter::kText | TObjectParameter::kArray);
    EXPECT_EQ(storage.GetStringCount(), 6);
    EXPECT_EQ(storage.parameters[2].type, TObjectParameter::kBoolean);

    const Json::Value object = Read(kElementObject, IdOf("Dining table"), 0x4);
    EXPECT_EQ(object["attributes"]["object"].asString(), "Table 01");
}

TEST_F(ElementRead, TheSampleWallCarriesIfcPropertiesOfEveryKind)
{
    ElementHandler handler;
    TWallInfo record(kWall01);
    handler.ReadWall(TElementInfo::kIfc, record);
    IFCUserData& ifc = record.ifc;
    const IFCUserDataProperty u = ifc.GetPropertySet(L"Pset_WallCommon").GetProperty(L"ThermalTransmittance");
    EXPECT_EQ(u.GetValue(0, 0).GetValueAsString(), L"0.25000000000000000");
    EXPECT_EQ(u.GetValueType(0).GetPrimitiveType(), L"real");
    const IFCUserDataProperty fire = ifc.GetPropertySet(L"Korvel_Wall").GetProperty(L"FireClass");
    ASSERT_EQ(fire.GetValuesCount(), 3);
    EXPECT_FALSE(fire.GetValue(0, 0).IsReferenced());
    EXPECT_TRUE(fire.GetValue(1, 0).IsReferenced());
    EXPECT_FALSE(fire.GetValue(2, 0).IsReferenced());
    EXPECT_EQ(ifc.GetPropertySet(L"Korvel_Wall").GetProperty(L"Inspected").GetValue(0, 0).GetValueAsString(),
              L"unknown");
    EXPECT_EQ(ifc.GetPropertySet(L"Korvel_Wall").GetProperty(L"Layers").GetValuesCount(), 2);
}

TEST_F(ElementRead, IfcValuesFromTheHostRecords)
{
    IFCUserData data;
    IFCUserDataAC ac(data);
    kvhost::IfcProperty p;
    p.set = u"S";
    p.name = u"P";
    p.kind = 0;
    p.nominal.primitive = 1;
    p.nominal.real = 2.5;
    p.nominal.valueType = u"IfcLengthMeasure";
    ac.StoreProperty(p);
    IFCUserDataProperty stored = data.GetPropertySet(L"S").GetProperty(L"P");
    EXPECT_EQ(stored.GetValue(0, 0).GetValueAsString(), L"2.50000000000000000");
    EXPECT_EQ(stored.GetValueType(0).GetIFCType(), L"IfcLengthMeasure");
    // A second fill of the same property changes the tree again.
    EXPECT_TRUE(IFCUserDataAC::FillProperty(stored, p));

    for (const auto& [value, text] : {std::pair{1, L"true"}, {0, L"false"}, {2, L"unknown"}}) {
        kvhost::IfcProperty l;
        l.set = u"S";
        l.name = u"L" + kvhost::ToHostString(std::to_string(value));
        l.nominal.primitive = 3;
        l.nominal.integer = value;
        ac.StoreProperty(l);
        EXPECT_EQ(data.GetPropertySet(L"S")
                      .GetProperty(std::wstring(l.name.begin(), l.name.end()))
                      .GetValue(0, 0)
                      .GetValueAsString(),
                  text);
    }
    for (int kind : {1, 3, 4}) {
        kvhost::IfcProperty empty;
        empty.set = u"S";
        empty.name = u"E" + kvhost::ToHostString(std::to_string(kind));
        empty.kind = kind;
        try {
            ac.StoreProperty(empty);
            FAIL() << kind;
        } catch (const IFCUserDataException& e) {
            const std::string want = kind == 1   ? "Illegal empty list value"
                                     : kind == 3 ? "Illegal empty enumeration value"
                                                 : "Illegal empty table value";
            EXPECT_EQ(e.what(), want);
        }
    }
    kvhost::IfcPropertyValue a, b;
    a.primitive = b.primitive = 1;
    a.real = b.real = std::nan("");
    EXPECT_FALSE(IFCUserDataAC::SameHostValue(a, b));
    b.valueType = u"X";
    a.real = b.real = 1;
    EXPECT_FALSE(IFCUserDataAC::SameHostValue(a, b));
}

TEST_F(ElementRead, SolidOperationsOnBothSides)
{
    const Json::Value slab = Read(kElementSlab, IdOf("Floor slab 1"), 0x40);
    ASSERT_EQ(slab["solid_operations"]["operators"].size(), 1u);
    EXPECT_EQ(slab["solid_operations"]["operators"][0]["element"].asString(), kWall01);
    EXPECT_EQ(slab["solid_operations"]["operators"][0]["operation"].asString(), "subtract");
    const Json::Value wall = Read(kElementWall, kWall01, 0x40);
    ASSERT_EQ(wall["solid_operations"]["targets"].size(), 1u);
}

TEST_F(ElementRead, ZonesListRelatedElementsNichesAndParts)
{
    const std::string id =
        Add(kvhost::ElementType_Zone,
            std::string(R"({"polygon":[[0,0],[4,0],[4,4],[0,4]],"related":{"wall":[")") + kWall01 +
                R"("],"column":["A69B64EF-A578-56A3-B329-B09A0BE90A7A"]},"wall_parts":[{"guid":")" + kWall01 +
                R"(","edge":0,"a":0,"b":4}],"niches":[{"height":2.5,"polygon":[[0,0],[1,0],[1,0.3],[0,0.3]]}]})");
    const Json::Value out = Read(kElementZone, id, 0xA);
    const std::string text = out["placement"].toStyledString();
    EXPECT_NE(text.find("A69B64EF-A578-56A3-B329-B09A0BE90A7A"), std::string::npos);
    EXPECT_NE(text.find("verices"), std::string::npos);
}

TEST_F(ElementRead, AnotherCurrentDatabaseIsRestoredAfterTheRequest)
{
    kvhost::DatabaseInfo sheet;
    sheet.name = u"Sheet";
    ctl::AddWorksheet(sheet);
    ASSERT_EQ(kvhost::ChangeCurrentDatabase(sheet), 0);
    {
        TACUseDatabase guard(kvhost::Database_FloorPlan);
        EXPECT_TRUE(guard.Switched());
        kvhost::DatabaseInfo now;
        kvhost::GetCurrentDatabase(now);
        EXPECT_EQ(now.kind, kvhost::Database_FloorPlan);
    }
    kvhost::DatabaseInfo after;
    kvhost::GetCurrentDatabase(after);
    EXPECT_EQ(after.guid, sheet.guid);
    TACUseDatabase same(kvhost::Database_Worksheet);
    EXPECT_FALSE(same.Switched());
}

TEST_F(ElementRead, TheScaleGuardRestoresOnlyAChange)
{
    kvhost::SetDrawingScale(50);
    {
        TACUseScale guard(100);
        double now = 0;
        kvhost::GetDrawingScale(now);
        EXPECT_EQ(now, 100);
    }
    double after = 0;
    kvhost::GetDrawingScale(after);
    EXPECT_EQ(after, 50);
    {
        TACUseScale same(50);
        kvhost::SetDrawingScale(20);
    }
    kvhost::GetDrawingScale(after);
    EXPECT_EQ(after, 20); // nothing to restore when the scale was already current
}
