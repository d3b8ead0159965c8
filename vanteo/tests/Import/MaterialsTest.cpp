// Catalogue fills, surface materials and building materials with their
// properties and classification, made on the stand-in host from catalogues
// that python3 writes.
#include "Catalogue/CMaterialXMLParser.h"
#include "Catalogue/CatalogueRecords.h"
#include "Foundation/MKVProgressListener.h"
#include "Import/ACAttributeCreator.h"
#include "Import/ACAttributeCreator_Properties.h"
#include "ImportTestSupport.h"
#include "UserData/KorvelUserData.h"
#include "UserData/KorvelXMLProperties.h"
#include "UserData/KorvelXMLPropertySets.h"
#include "Utils/CUtils.h"
#include "host/api/Classification.h"
#include "host/api/HostErrors.h"
#include "support/Json.h"

#include <json/writer.h>
#include <tinyxml.h>

#include <optional>

using namespace importtest;
using vanteo::ACAttributeCreator;

namespace {

// Imports a small catalogue of fills, surface materials and building materials and compares what
// the host holds with the catalogue's own values. An embedded python3 script writes the XML and
// then prints the expected values as JSON, read back from that XML, so the expectations do not
// pass through the parser under test. The parser's records go to an attribute creator in a fixed
// order, and the creator's maps from catalogue index to host index link building materials to
// surfaces and fills. Further tests cover the reuse of equal attributes, user data, properties,
// classification and undo.
class NullProgress : public MKVProgressListener
{
public:
    bool SetProgressValue(double, double, double) override { return true; }
    double GetCurrentProgressPercentage() override { return 0; }
};

// Each fill kind, textured materials, building materials with categories
// and property sets.
const char* const kCatalogue = R"PY(
import sys, xml.etree.ElementTree as ET
E = ET.SubElement
def T(parent, name, text, **attrs):
    e = E(parent, name, **attrs); e.text = str(text); return e
root = ET.Element("Catalogue")
fills = E(root, "Fills")
f = E(fills, "Fill", Name="Kv_Brick"); T(f, "Index", 7); T(f, "Flags", "SectionFill DrawingFill")
T(f, "Pattern", "FF00FF00FF00FF00AA"); T(f, "XSpace", 0.00001); T(f, "YSpace", 0)
v = E(f, "VectorFillData")
for k in range(2):
    l = E(v, "OffsetedFillLine"); T(l, "Frequency", k + 1); T(l, "Angle", 30)
    T(l, "OffsetLine", 0.5); o = E(l, "Offset"); T(o, "X", 1); T(o, "Y", 2)
    for d in range(k + 2): T(l, "LinePartLen", 0.1 * (d + 1) + k)
f = E(fills, "Fill", Name="Kv_Dots"); T(f, "Index", 8); T(f, "Pattern", "ABC")
s = E(f, "SymbolFillData")
a = E(s, "SFArc"); b = E(a, "BeginCoord"); T(b, "X", 1); T(b, "Y", 0); T(a, "Angle", 3.14)
l = E(s, "SFLine"); b = E(l, "BeginCoord"); T(b, "X", 0); T(b, "Y", 0); e = E(l, "EndCoord"); T(e, "X", 1); T(e, "Y", 1)
f = E(fills, "Fill", Name="Solid"); T(f, "Index", 9)
m = E(root, "Material", Name="Brick", Category="Walls/Outer")
T(m, "Index", 3); T(m, "FillIndex", 7); T(m, "FillColor", 12); T(m, "XSize", 1.5); T(m, "Name", "brick.jpg")
T(m, "TextStatus", 0x1000)
T(m, "YSize", 0.75); T(m, "RotationAngle", 0.5)
ia = E(m, "ImageAttributes"); T(ia, "AmbientReflection", 50); T(ia, "Shine", 2500); T(ia, "DiffuseReflection", 65)
T(ia, "SpecularReflection", 30); T(ia, "Transparency", 15); T(ia, "TransparencyAttenuation", 120)
T(ia, "EmissionAttenuation", 4000)
for part, rgb in (("SurfaceColor", (40000, 20000, 10000)), ("SpecularColor", (65535, 0, 32768)),
                  ("EmissionColor", (1000, 2000, 3000))):
    c = E(ia, part); T(c, "Red", rgb[0]); T(c, "Green", rgb[1]); T(c, "Blue", rgb[2])
m = E(root, "Material", Name="Plain"); T(m, "Index", 4); T(m, "FillIndex", 99); T(m, "Name", "plain.jpg")
mats = E(root, "BuildingMaterials")
for i, orientation in enumerate(["BuildingMaterialFitToSkin", "Sideways"]):
    bm = E(mats, "BuildingMaterial", Category="Wall")
    T(bm, "Name", "Concrete %d" % i); T(bm, "Index", i + 1); T(bm, "CutMaterial", 3); T(bm, "CutFill", 8)
    T(bm, "CutFillOrientation", orientation); T(bm, "CollisionDetection", "true" if i == 0 else "false")
    T(bm, "dozazeVU", "dz-%d" % i); T(bm, "Version", "7"); T(bm, "FireClass", "A1")
    T(bm, "ConnPriority", 5 + i); T(bm, "CutFillPen", 11 + i); T(bm, "CutFillBackgroundPen", 19 + i)
    T(bm, "ThermalConductivity", 1.58 + i); T(bm, "Density", 2400 - 100 * i); T(bm, "HeatCapacity", 1020 + i)
    T(bm, "EmbodiedEnergy", 1.5 + i); T(bm, "EmbodiedCarbon", 0.25 + i); T(bm, "ShowUncutLines", "true" if i else "false")
    T(bm, "Manufacturer", "Maker %d" % i); T(bm, "Description", "Cast in place %d" % i)
    ps = E(bm, "Properties")
    p = E(ps, "Pset", Name="Fire", Description="Fire data"); T(p, "Property", "A%d" % i, Title="Class")
    p = E(ps, "Pset"); T(p, "Property", "x", Name="Maker")
    E(ps, "Pset", Name="Empty")
ET.ElementTree(root).write(sys.argv[1], encoding="utf-8", xml_declaration=True)

# What each building material holds, read back from the file, under the host's field names.
import json
xml = ET.parse(sys.argv[1]).getroot()
fills = {f.find("Index").text: f.get("Name").rsplit("_", 1)[-1] for f in xml.iter("Fill")}
surfaces = {m.find("Index").text: m.get("Name") for m in xml.iter("Material")}
origins = {"BuildingMaterialProjectOrigin": 0, "BuildingMaterialElementOrigin": 1, "BuildingMaterialFitToSkin": 2}
out = []
for bm in xml.iter("BuildingMaterial"):
    t = lambda n: bm.find(n).text
    out.append({"name": t("Name"), "fill_name": fills[t("CutFill")], "surface_name": surfaces[t("CutMaterial")],
                "fields": {"connection_priority": int(t("ConnPriority")), "fill_pen": int(t("CutFillPen")),
                           "fill_background_pen": int(t("CutFillBackgroundPen")),
                           "fill_orientation": origins.get(t("CutFillOrientation"), 0),
                           "conductivity": float(t("ThermalConductivity")), "density": float(t("Density")),
                           "heat_capacity": float(t("HeatCapacity")), "embodied_energy": float(t("EmbodiedEnergy")),
                           "embodied_carbon": float(t("EmbodiedCarbon")), "manufacturer": t("Manufacturer"),
                           "description": t("Description"), "show_uncut_lines": t("ShowUncutLines") == "true",
                           "no_collision": t("CollisionDetection") != "true"}})

# And each surface material, the same way.
surfaces = []
for m in xml.iter("Material"):
    t = lambda n, d="0": m.find(n).text if m.find(n) is not None else d
    ia = m.find("ImageAttributes")
    a = lambda n: int(ia.find(n).text) if ia is not None and ia.find(n) is not None else 0
    def colour(n):
        c = ia.find(n) if ia is not None else None
        return [int(c.find(k).text) / 65535 if c is not None else 0.0 for k in ("Red", "Green", "Blue")]
    status = int(t("TextStatus"))
    surfaces.append({"name": m.get("Name"), "fill_name": fills.get(t("FillIndex")), "fill": int(t("FillIndex")),
                     "fields": {"material_kind": 0, "ambient": a("AmbientReflection"),
                                "diffuse": a("DiffuseReflection"),
                                "specular": a("SpecularReflection"), "transparency": a("Transparency"),
                                "shine": a("Shine"), "transparency_attenuation": a("TransparencyAttenuation"),
                                "emission_attenuation": a("EmissionAttenuation"), "colour": colour("SurfaceColor"),
                                "specular_colour": colour("SpecularColor"), "emission_colour": colour("EmissionColor"),
                                "fill_pen": int(t("FillColor"))},
                     "texture": {"status": status, "name": t("Name", "") if status & 0x1000 else "",
                                 "x_size": float(t("XSize")), "y_size": float(t("YSize")),
                                 "rotation": float(t("RotationAngle"))}})
print(json.dumps({"building": out, "surface": surfaces}))
)PY";

// Holds the parsed catalogue and one creator for a whole test. The creator's index maps grow with
// each call, so a test that needs a fresh import over the same project has to bring a second
// creator.
class Materials : public ImportTest
{
protected:
    ACAttributeCreator creator;
    CMaterialXMLParser parser;
    kvtest::TempDir dir;
    // The building and surface materials as the catalogue's own text gives them.
    Json::Value catalogue;
    Json::Value surfaces;

    void SetUp() override
    {
        // The base makes the project and its first layer before anything here touches the host.
        // The rest needs python3 and xmllint to run.
        ImportTest::SetUp();
        const std::string path = dir / "catalogue.xml";
        const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", kCatalogue, path});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The script prints a single JSON object with the lists "building" and "surface". Two
        // entries are expected in each, so that a test looping over an empty list cannot pass
        // without checking anything.
        const Json::Value out = kvtest::ParseJson(r.out);
        catalogue = out["building"];
        surfaces = out["surface"];
        ASSERT_EQ(catalogue.size(), 2u) << r.out;
        ASSERT_EQ(surfaces.size(), 2u) << r.out;
        const kvtest::ProcessResult lint = kvtest::Run({"xmllint", "--noout", path});
        ASSERT_EQ(lint.exitCode, 0) << lint.err;
        NullProgress progress;
        // The parser is a member because the tests go on reading its records after this. The
        // progress listener serves only this one call.
        ASSERT_NE(parser.Parse(CUtils::StringUTF8ToWstring(path), progress), nullptr);
    }
    // The catalogue handler's order; the results in order.
    std::vector<int32_t> ImportAll() { return ImportAll(creator); }
    // Fills come first, then surface materials, then building materials, because a later kind
    // names earlier ones by catalogue index and finds them in the creator's maps. In another order
    // those links would not be resolved. The catalogue gives 3 + 2 + 2 = 7 results. The parameter
    // takes the place of the member of the same name, so a second creator can run the same import.
    std::vector<int32_t> ImportAll(ACAttributeCreator& creator)
    {
        std::vector<int32_t> results;
        std::wstring name;
        for (const auto& f : parser.GetFills())
            results.push_back(creator.CreateFill(*f, name, 0));
        for (const MaterialStruct& m : parser.GetMaterials())
            results.push_back(creator.CreateSurfaceMaterial(m, name, 0));
        for (const BuildingMaterialStruct& b : parser.GetBuildingMaterials())
            results.push_back(creator.CreateBuildingMaterial(b, name, 0));
        return results;
    }
    // A failed lookup is recorded but does not end the test; the caller then gets an attribute
    // with its default contents.
    static kvhost::Attribute Get(int32_t kind, int32_t index)
    {
        kvhost::Attribute a;
        EXPECT_EQ(kvhost::GetAttribute(kind, index, a), 0);
        return a;
    }
    // The host's index of the attribute of that name.
    static int32_t Search(int32_t kind, const std::string& name)
    {
        // Stays 0 when the name is not found, and the failure is recorded with the name.
        int32_t index = 0;
        EXPECT_EQ(kvhost::SearchAttribute(kind, kvhost::ToHostString(name), index), 0) << name;
        return index;
    }
    // The host's value of the key against the catalogue's: text, flag, number or colour.
    static void ExpectSame(const Json::Value& host, const Json::Value& want, const std::string& key,
                           const std::string& what)
    {
        const Json::Value& value = want[key];
        // This assertion leaves only this helper, so the caller's loop goes on and a run can show
        // several missing keys at once.
        ASSERT_TRUE(host.isMember(key)) << what << ": " << key << " in " << host;
        // The sizes are compared before the elements, so a colour with a missing component fails
        // here. The number branch comes last and takes whatever is neither list, text nor flag;
        // comparing as doubles lets a pen stored as 12 match 12.0.
        if (value.isArray()) {
            ASSERT_TRUE(host[key].isArray() && host[key].size() == value.size()) << what << ": " << key;
            for (Json::ArrayIndex i = 0; i < value.size(); ++i)
                EXPECT_DOUBLE_EQ(host[key][i].asDouble(), value[i].asDouble()) << what << ": " << key << i;
        } else if (value.isString()) {
            EXPECT_EQ(host[key].asString(), value.asString()) << what << ": " << key;
        } else if (value.isBool()) {
            EXPECT_EQ(host[key].asBool(), value.asBool()) << what << ": " << key;
        } else {
            EXPECT_DOUBLE_EQ(host[key].asDouble(), value.asDouble()) << what << ": " << key;
        }
    }
    // Taken before and after a call, it tells a new attribute from a reused one, which the
    // returned code alone does not prove.
    static int32_t Count(int32_t kind)
    {
        std::vector<int32_t> indices;
        kvhost::GetAttributeIndices(kind, indices);
        return static_cast<int32_t>(indices.size());
    }
    // Goes through the groups in the host's order and gives the first definition of that name, or
    // nothing. The tests use names that occur in one group only, so the group does not have to be
    // given.
    static std::optional<kvhost::PropertyDefinition> Definition(const std::u16string& name)
    {
        std::vector<kvhost::PropertyGroup> groups;
        kvhost::GetPropertyGroups(groups);
        for (const auto& g : groups) {
            std::vector<kvhost::PropertyDefinition> definitions;
            kvhost::GetPropertyDefinitions(g.guid, definitions);
            for (const auto& d : definitions)
                if (d.name == name)
                    return d;
        }
        return std::nullopt;
    }
};

// A vector fill like the given one (fills hold symbol items and are not copied).
std::unique_ptr<FillStruct> Like(const FillStruct& from)
{
    auto f = std::make_unique<FillStruct>();
    f->index = from.index;
    f->name = from.name;
    f->usage = from.usage;
    f->kind = from.kind;
    f->pattern = from.pattern;
    f->lines = from.lines;
    f->xSpacing = from.xSpacing;
    f->ySpacing = from.ySpacing;
    return f;
}

std::vector<int> Ints(const Json::Value& v)
{
    std::vector<int> out;
    for (const Json::Value& x : v)
        out.push_back(x.asInt());
    return out;
}

} // namespace

TEST_F(Materials, FillsOfEachKindAreMade)
{
    std::wstring name;
    const auto& fills = parser.GetFills();
    ASSERT_EQ(fills.size(), 3u);
    for (const auto& f : fills)
        EXPECT_EQ(creator.CreateFill(*f, name, 0), 0);
    // The name is an output that each call overwrites, so after the loop it holds the last fill's.
    // The first fill shows the other part of the naming: "Kv_Brick" in the catalogue becomes
    // "Brick" in the host.
    EXPECT_EQ(name, L"Solid");

    const kvhost::Attribute vector = Get(kvhost::AttributeKind_Fill, creator.fillIndices.at(7));
    EXPECT_EQ(kvhost::ToUtf8(vector.header.name), "Brick");
    // The flags come from the usage words of the catalogue, here "SectionFill DrawingFill".
    EXPECT_EQ(vector.header.flags, 6);
    EXPECT_EQ(vector.fields["subtype"].asInt(), 0);
    // More than 16 digits: only the first 16 fill the 8 bytes.
    EXPECT_EQ(Ints(vector.fields["pattern"]), (std::vector<int>{255, 0, 255, 0, 255, 0, 255, 0}));
    // The first of the four counts is for vector lines. The script gives the first line two part
    // lengths and the second three. They are stored in one common list, so the second line starts
    // at place 2, has three parts, and the list holds five.
    EXPECT_EQ(Ints(vector.fields["counts"]), (std::vector<int>{2, 0, 0, 0}));
    ASSERT_EQ(vector.fields["lines"].size(), 2u);
    EXPECT_EQ(vector.fields["lines"][1]["first"].asInt(), 2);
    EXPECT_EQ(vector.fields["lines"][1]["parts"].asInt(), 3);
    EXPECT_EQ(vector.fields["parts"].size(), 5u);
    EXPECT_DOUBLE_EQ(vector.fields["lines"][0]["offset"][1].asDouble(), 2.0);

    const kvhost::Attribute symbol = Get(kvhost::AttributeKind_Fill, creator.fillIndices.at(8));
    EXPECT_EQ(symbol.fields["subtype"].asInt(), 1);
    // The pattern "ABC" has an odd number of digits. "AB" gives the first byte, 171, the single
    // "C" gives none, and the rest stays 0.
    EXPECT_EQ(Ints(symbol.fields["pattern"]), (std::vector<int>{171, 0, 0, 0, 0, 0, 0, 0}));
    // One line and one arc, counted in the first and last place. The arc's angle 3.14 is its fifth
    // number, and the line's fourth number is the y of its end.
    EXPECT_EQ(Ints(symbol.fields["counts"]), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(symbol.fields["symbolArcs"][0][4].asDouble(), 3.14);
    EXPECT_DOUBLE_EQ(symbol.fields["symbolLines"][0][3].asDouble(), 1.0);

    const kvhost::Attribute plain = Get(kvhost::AttributeKind_Fill, creator.fillIndices.at(9));
    // This fill has neither vector nor symbol data in the catalogue, which makes it subtype 2 with
    // no lines.
    EXPECT_EQ(plain.fields["subtype"].asInt(), 2);
    EXPECT_EQ(plain.fields["lines"].size(), 0u);
}

TEST_F(Materials, FillComparison)
{
    std::wstring name;
    // The first fill made is the one later candidates are compared with. The name decides which
    // fills are compared at all, and the contents decide between reuse and a numbered copy.
    const FillStruct& brick = *parser.GetFills()[0];
    ASSERT_EQ(creator.CreateFill(brick, name, 0), 0);
    const int32_t first = creator.fillIndices.at(7);

    // Tiny spacings count as the same: 0.00001/0 against 0/0.00002.
    auto same = Like(brick);
    same->index = 20;
    same->xSpacing = 0;
    same->ySpacing = 0.00002;
    EXPECT_EQ(creator.CreateFill(*same, name, 0), kvhost::APIERR_ATTREXIST);
    // APIERR_ATTREXIST is an ordinary outcome here. The new catalogue index is still entered in
    // the map and points to the existing fill, so materials that refer to index 20 find it.
    EXPECT_EQ(creator.fillIndices.at(20), first);

    struct Case
    {
        const char* what;
        std::function<void(FillStruct&)> change;
    } cases[] = {
        {"spacing 0.1 against 0.1000001", [](FillStruct& f) { f.xSpacing = 0.1000001; }},
        {"second line's dashes", [](FillStruct& f) { f.lines[1].partLengths[2] += 1; }},
        {"pattern", [](FillStruct& f) { f.pattern = "FF00FF00FF00FF01"; }},
    };
    auto tenth = Like(*same);
    // A spacing of 0.1 is no longer tiny, so this fill differs from "Brick" and gets the next free
    // name. The cases below are built on it.
    tenth->xSpacing = 0.1;
    tenth->index = 30;
    ASSERT_EQ(creator.CreateFill(*tenth, name, 0), 0);
    EXPECT_EQ(name, L"Brick (1)");
    int32_t index = 40;
    // Each case changes one thing in a copy of the 0.1 fill, which itself already differs from the
    // first by its spacing. A difference of 0.0000001 counts here, although 0.00001 against 0 did
    // not, so the rule for tiny spacings is no general tolerance. The pattern case changes only
    // the last of the eight bytes.
    for (const Case& c : cases) {
        auto other = Like(*tenth);
        // Catalogue indices 41 to 43, one for each case, so that no entry of the map is written
        // twice.
        other->index = ++index;
        c.change(*other);
        const int32_t count = Count(kvhost::AttributeKind_Fill);
        EXPECT_EQ(creator.CreateFill(*other, name, 0), 0) << c.what;
        EXPECT_EQ(Count(kvhost::AttributeKind_Fill), count + 1) << c.what;
        EXPECT_NE(creator.fillIndices.at(index), first) << c.what;
    }
}

TEST_F(Materials, SurfaceMaterialsUseTheFillsMadeAndTheirTextureFlag)
{
    ImportAll();
    // Every field under the name the host and its readers use, with the catalogue's value.
    for (const Json::Value& want : surfaces) {
        const std::string name = want["name"].asString();
        const kvhost::Attribute made =
            Get(kvhost::AttributeKind_Material, Search(kvhost::AttributeKind_Material, name));
        // Colours are 16-bit numbers in the catalogue and fractions in the host: 40000 / 65535 is
        // about 0.61. Values missing from the catalogue, as most are for "Plain", are expected as
        // 0.
        for (const std::string& key : want["fields"].getMemberNames())
            ExpectSame(made.fields, want["fields"], key, name);
        ASSERT_TRUE(made.fields["texture"].isObject()) << name << ": " << made.fields;
        // The texture's name is kept only when the status has the bit 0x1000. "Brick" has it and
        // keeps "brick.jpg"; "Plain" has status 0, so its name is expected empty although the
        // catalogue gives "plain.jpg".
        for (const std::string& key : want["texture"].getMemberNames())
            ExpectSame(made.fields["texture"], want["texture"], key, name + " texture");
        // The fill the catalogue named, or its number as it is when the catalogue has no such fill.
        const int32_t fill = want["fill_name"].isString()
                                 ? Search(kvhost::AttributeKind_Fill, want["fill_name"].asString())
                                 : want["fill"].asInt();
        // "Brick" refers to fill 7 and must get the host's index of that fill. "Plain" refers to
        // 99, which no fill has, and keeps 99.
        EXPECT_EQ(made.fields["fill"].asInt(), fill) << name;
    }
    const kvhost::Attribute brick = Get(kvhost::AttributeKind_Material, creator.materialIndices.at(3));
    std::vector<std::u16string> path;
    ASSERT_EQ(kvhost::GetAttributeFolderPath(kvhost::AttributeKind_Material, brick.header.index, path), 0);
    // The category "Walls/Outer" is split at the slash into one folder inside another.
    EXPECT_EQ(path, (std::vector<std::u16string>{u"Walls", u"Outer"}));

    // Another of the same name differing only in texture size maps to the first.
    MaterialStruct again = parser.GetMaterials()[0];
    again.index = 50;
    again.textureXSize = 9;
    std::wstring name;
    EXPECT_EQ(creator.CreateSurfaceMaterial(again, name, 0), kvhost::APIERR_ATTREXIST);
    EXPECT_EQ(creator.materialIndices.at(50), brick.header.index);
    // A differing colour makes "Brick (1)".
    again.index = 51;
    // The catalogue's red is about 0.61, so 0.5 is a real difference. The texture size 9 set above
    // stays in the record but was shown not to matter.
    again.rendering.surfaceColor.red = 0.5;
    EXPECT_EQ(creator.CreateSurfaceMaterial(again, name, 0), 0);
    EXPECT_EQ(name, L"Brick (1)");
}

TEST_F(Materials, AHostMaterialOfTheSameNameIsReusedOnlyWhenItHoldsTheSameValues)
{
    std::wstring name;
    // The fills have to exist first. The creator then turns the catalogue's fill 7 into the same
    // host index that the prepared material gets below, and only then can the two be equal.
    for (const auto& f : parser.GetFills())
        ASSERT_EQ(creator.CreateFill(*f, name, 0), 0);
    const Json::Value& brick = surfaces[0];
    ASSERT_EQ(brick["name"].asString(), "Brick");
    // Each case changes one value of a material that is already in the host. Only the texture size
    // may differ without making a new material; colours, pen, fill, texture name and texture
    // status all count.
    struct Case
    {
        const char* what;
        std::function<void(Json::Value&)> change;
        bool reused;
    } cases[] = {
        {"the same values", [](Json::Value&) {}, true},
        {"another texture size", [](Json::Value& f) { f["texture"]["x_size"] = 9.0; }, true},
        {"another surface colour", [](Json::Value& f) { f["colour"][0] = 0.25; }, false},
        {"another emission colour", [](Json::Value& f) { f["emission_colour"][2] = 0.75; }, false},
        {"another fill pen", [](Json::Value& f) { f["fill_pen"] = 13; }, false},
        {"another fill", [](Json::Value& f) { f["fill"] = f["fill"].asInt() + 1; }, false},
        {"another texture", [](Json::Value& f) { f["texture"]["name"] = "stone.jpg"; }, false},
        {"another texture status", [](Json::Value& f) { f["texture"]["status"] = 0; }, false},
    };
    int16_t key = 60;
    for (const Case& c : cases) {
        // The host's own material, as the host keeps it, with what the catalogue gives but for the change.
        const std::string own = std::string("Brick ") + c.what;
        kvhost::Attribute existing;
        existing.header.kind = kvhost::AttributeKind_Material;
        existing.header.name = kvhost::ToHostString(own);
        existing.fields = brick["fields"];
        existing.fields["texture"] = brick["texture"];
        // The expected fields hold the fill by name and not by number, so the host's index is put
        // in here. The case's change comes after it, because the fill case adds 1 to this index.
        existing.fields["fill"] = Search(kvhost::AttributeKind_Fill, brick["fill_name"].asString());
        c.change(existing.fields);
        ASSERT_EQ(kvhost::CreateAttribute(existing), 0) << c.what;
        const int32_t count = Count(kvhost::AttributeKind_Material);

        MaterialStruct material = parser.GetMaterials()[0];
        material.name = own;
        material.index = ++key;
        const int32_t result = creator.CreateSurfaceMaterial(material, name, 0);
        // On reuse the catalogue index maps to the host's own material and the count stays the
        // same. Otherwise the new material takes the numbered name and the existing one is not
        // what the map points to.
        if (c.reused) {
            EXPECT_EQ(result, kvhost::APIERR_ATTREXIST) << c.what;
            EXPECT_EQ(creator.materialIndices.at(key), existing.header.index) << c.what;
            EXPECT_EQ(Count(kvhost::AttributeKind_Material), count) << c.what;
        } else {
            EXPECT_EQ(result, 0) << c.what;
            EXPECT_EQ(name, CUtils::StringUTF8ToWstring(own + " (1)")) << c.what;
            EXPECT_NE(creator.materialIndices.at(key), existing.header.index) << c.what;
        }
    }
}

TEST_F(Materials, BuildingMaterialsWithPropertiesAndClassification)
{
    // Loading the companion also starts a new project, so this has to come before the import;
    // attributes made earlier would be gone.
    LoadCompanion();
    const std::vector<int32_t> results = ImportAll();
    // All seven results are 0, so every attribute was newly made and none was matched with another
    // from the same catalogue.
    ASSERT_EQ(results.size(), 7u);
    for (int32_t r : results)
        EXPECT_EQ(r, 0);
    ASSERT_EQ(Count(kvhost::AttributeKind_BuildingMaterial), 2);
    // Every field under the name the host and its readers use, with the catalogue's value.
    for (const Json::Value& want : catalogue) {
        const std::string name = want["name"].asString();
        const kvhost::Attribute made =
            Get(kvhost::AttributeKind_BuildingMaterial, Search(kvhost::AttributeKind_BuildingMaterial, name));
        for (const std::string& key : want["fields"].getMemberNames()) {
            const Json::Value& value = want["fields"][key];
            ASSERT_TRUE(made.fields.isMember(key)) << name << ": " << key;
            if (value.isString())
                EXPECT_EQ(made.fields[key].asString(), value.asString()) << name << ": " << key;
            else if (value.isBool())
                EXPECT_EQ(made.fields[key].asBool(), value.asBool()) << name << ": " << key;
            else
                EXPECT_DOUBLE_EQ(made.fields[key].asDouble(), value.asDouble()) << name << ": " << key;
        }
        // Both building materials refer to cut fill 8 and surface 3. The host must hold its own
        // indices for "Dots" and "Brick", which are searched by name because they need not equal
        // the catalogue's numbers.
        EXPECT_EQ(made.fields["fill"].asInt(), Search(kvhost::AttributeKind_Fill, want["fill_name"].asString()))
            << name;
        EXPECT_EQ(made.fields["surface"].asInt(),
                  Search(kvhost::AttributeKind_Material, want["surface_name"].asString()))
            << name;
    }
    // The maps are keyed by the catalogue's index, 1 and 2. The first material has a known fill
    // orientation, expected as 2; the second has "Sideways", which matches none of the known words
    // and is expected as 0.
    const kvhost::Attribute fit = Get(kvhost::AttributeKind_BuildingMaterial, creator.buildingMaterialIndices.at(1));
    const kvhost::Attribute odd = Get(kvhost::AttributeKind_BuildingMaterial, creator.buildingMaterialIndices.at(2));
    std::vector<std::u16string> path;
    kvhost::GetAttributeFolderPath(kvhost::AttributeKind_BuildingMaterial, fit.header.index, path);
    EXPECT_EQ(path, (std::vector<std::u16string>{u"Wall"}));

    // User data: guid, version, the free attribute.
    KorvelUserData data;
    ASSERT_EQ(ACAttributeCreator::ReadAttributeUserData(kvhost::AttributeKind_BuildingMaterial, fit.header.index, data),
              0);
    KorvelXMLProperties properties = data.GetProperties();
    // The catalogue's dozazeVU is kept under "guid" and Version under "version", while FireClass
    // keeps its own name as the key.
    EXPECT_EQ(properties.GetUniquePropertyValue("guid", ""), "dz-0");
    EXPECT_EQ(properties.GetUniquePropertyValue("version", ""), "7");
    EXPECT_EQ(properties.GetUniquePropertyValue("FireClass", ""), "A1");

    // One system, one "Materials" item; groups "Fire" and "Korvel Properties", none for the empty set.
    std::vector<kvhost::ClassificationSystem> systems;
    kvhost::GetClassificationSystems(systems);
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(systems[0].name, u"Korvel Classification");
    EXPECT_EQ(systems[0].description, u"Korvel Classification system");
    EXPECT_EQ(systems[0].editionVersion, u"v1.0");
    std::vector<kvhost::ClassificationItem> roots;
    kvhost::GetClassificationSystemRootItems(systems[0].guid, roots);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].id, u"Materials");
    std::vector<kvhost::PropertyGroup> groups;
    kvhost::GetPropertyGroups(groups);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, u"Fire");
    EXPECT_EQ(groups[0].description, u"Fire data");
    EXPECT_EQ(groups[1].name, u"Korvel Properties");

    // The second material reuses the definitions; each has its own value.
    const auto klass = Definition(u"Class");
    ASSERT_TRUE(klass);
    EXPECT_EQ(klass->valueType, kvhost::PropertyValue_String);
    // The definition is available for the one "Materials" item, and the last check of this test
    // finds the first material classified under that same item.
    EXPECT_EQ(klass->availability, (std::vector<kvhost::Guid>{roots[0].guid}));
    kvhost::PropertyValue value;
    ASSERT_EQ(
        kvhost::GetAttributeProperty(kvhost::AttributeKind_BuildingMaterial, odd.header.index, klass->guid, value), 0);
    // The script writes "A%d" with the material's number, so the first has "A0" and the second
    // "A1". This value comes from the property set and has nothing to do with FireClass, which is
    // "A1" for both.
    EXPECT_EQ(value.text, u"A1");
    EXPECT_FALSE(value.isDefault);
    // This property has its name in the attribute Name, while "Class" has it in Title. Both
    // spellings lead to a definition.
    ASSERT_TRUE(Definition(u"Maker"));
    std::vector<kvhost::Guid> items;
    kvhost::GetAttributeClassificationItems(kvhost::AttributeKind_BuildingMaterial, fit.header.index, items);
    EXPECT_EQ(items, (std::vector<kvhost::Guid>{roots[0].guid}));
}

TEST_F(Materials, AnImportInOneUndoableCommandKeepsThePropertiesInThatOneStep)
{
    LoadCompanion();
    // The companion is loaded while the fixture's relaxed rule still holds. From here on
    // attributes may be made only inside an undo step, as in a real import.
    kvhost::control::Settings strict = kvhost::control::GetSettings();
    strict.attributesNeedUndo = true;
    ASSERT_TRUE(kvhost::control::SetSettings(strict));
    const int32_t materials = Count(kvhost::AttributeKind_BuildingMaterial);
    std::vector<int32_t> results;
    // The whole import runs in one step. Its results are collected outside because the body
    // returns only the step's own code.
    ASSERT_EQ(kvhost::CallUndoableCommand(u"Import",
                                          [&] {
                                              results = ImportAll();
                                              return 0;
                                          }),
              0);
    for (int32_t r : results)
        EXPECT_EQ(r, 0);
    // Anything the creator does for properties and classification must join the open step. A
    // second entry in this list would mean that one undo takes back only a part.
    EXPECT_EQ(kvhost::control::UndoSteps(), std::vector<std::u16string>{u"Import"});
    ASSERT_EQ(Count(kvhost::AttributeKind_BuildingMaterial), materials + 2);
    kvhost::PropertyValue value;
    const auto klass = Definition(u"Class");
    ASSERT_TRUE(klass);
    ASSERT_EQ(kvhost::GetAttributeProperty(kvhost::AttributeKind_BuildingMaterial,
                                           creator.buildingMaterialIndices.at(2), klass->guid, value),
              0);
    EXPECT_EQ(value.text, u"A1");

    // The one step takes the whole import back.
    ASSERT_EQ(kvhost::control::Undo(), 0);
    // The count is compared with the one taken before the import, so the undo must remove exactly
    // the two added materials.
    EXPECT_EQ(Count(kvhost::AttributeKind_BuildingMaterial), materials);
}

TEST_F(Materials, ASecondImportReusesEverything)
{
    LoadCompanion();
    ImportAll();
    const int32_t fills = Count(kvhost::AttributeKind_Fill), materials = Count(kvhost::AttributeKind_Material);
    const Json::Value before = kvhost::control::ProjectAsJson();
    // A user's own note in the user data survives the refresh.
    const int32_t bm = 1;
    KorvelUserData data;
    ASSERT_EQ(ACAttributeCreator::ReadAttributeUserData(kvhost::AttributeKind_BuildingMaterial, bm, data), 0);
    // Two changes with opposite expectations: "note" is unknown to the catalogue and has to
    // survive, while "version" is the catalogue's own and must go back from "1" to "7".
    data.GetProperties().SetUniquePropertyValue("note", "mine");
    data.GetProperties().SetUniquePropertyValue("version", "1");
    ASSERT_EQ(ACAttributeCreator::WriteAttributeUserData(kvhost::AttributeKind_BuildingMaterial, bm, data), 0);

    // A new creator starts with empty maps. If its maps end up equal to the first one's, the
    // entries can only come from matching the host's attributes.
    ACAttributeCreator second;
    for (int32_t r : ImportAll(second))
        EXPECT_EQ(r, kvhost::APIERR_ATTREXIST);
    EXPECT_EQ(second.buildingMaterialIndices, creator.buildingMaterialIndices);
    EXPECT_EQ(second.materialIndices, creator.materialIndices);
    EXPECT_EQ(Count(kvhost::AttributeKind_Fill), fills);
    EXPECT_EQ(Count(kvhost::AttributeKind_Material), materials);
    EXPECT_EQ(Count(kvhost::AttributeKind_BuildingMaterial), 2);
    // The dump lists no numbered copy.
    const std::string dump = Json::FastWriter().write(kvhost::control::ProjectAsJson());
    // A numbered name such as "Brick (1)" appears when an attribute is taken for a different one.
    // Searching the dump covers all kinds at once.
    EXPECT_EQ(dump.find(" (1)"), std::string::npos);
    EXPECT_TRUE(before.isObject());
    std::vector<kvhost::ClassificationSystem> systems;
    kvhost::GetClassificationSystems(systems);
    EXPECT_EQ(systems.size(), 1u);
    std::vector<kvhost::PropertyGroup> groups;
    // Groups and the classification system must be found again by the second import too, and not
    // made a second time.
    kvhost::GetPropertyGroups(groups);
    EXPECT_EQ(groups.size(), 2u);
    KorvelUserData after;
    ASSERT_EQ(ACAttributeCreator::ReadAttributeUserData(kvhost::AttributeKind_BuildingMaterial, bm, after), 0);
    EXPECT_EQ(after.GetProperties().GetUniquePropertyValue("note", ""), "mine");
    EXPECT_EQ(after.GetProperties().GetUniquePropertyValue("version", ""), "7");
}

TEST_F(Materials, ANumericPropertyGetsRealIntegerAndBoolean)
{
    kvhost::Attribute bm;
    bm.header.kind = kvhost::AttributeKind_BuildingMaterial;
    bm.header.name = u"Steel";
    ASSERT_EQ(kvhost::CreateAttribute(bm), 0);
    kvhost::PropertyGroup group{kvhost::Guid{}, u"Numbers", u""};
    // Creating the group fills in its guid, which the definition needs in the next lines. The
    // classification system and its item further down depend on the same order.
    ASSERT_EQ(kvhost::CreatePropertyGroup(group), 0);
    kvhost::PropertyDefinition weight;
    weight.group = group.guid;
    weight.name = u"Weight";
    // The definition exists before the properties are applied and is of type real, so the text
    // from the property set has to be converted. The default value must carry the same type.
    weight.valueType = kvhost::PropertyValue_Real;
    weight.defaultValue.valueType = kvhost::PropertyValue_Real;
    ASSERT_EQ(kvhost::CreatePropertyDefinition(weight), 0);
    // The item of its own classification: the "Materials" item is not made.
    kvhost::ClassificationSystem system;
    system.name = u"Other";
    ASSERT_EQ(kvhost::CreateClassificationSystem(system), 0);
    kvhost::ClassificationItem item;
    item.id = u"Metal";
    ASSERT_EQ(kvhost::CreateClassificationItem(item, system.guid, {}, {}), 0);

    KorvelUserData data;
    // "Weight" names its own classification item by guid, "Bad" names none. The first therefore
    // belongs to the item "Metal", and the second needs the general "Materials" item.
    data.GetPropertySets().SetFromSerializedData(
        ("<Properties><Pset Name='Numbers'><P Title='Weight' ACClassificationGuid='" + item.guid.ToText() +
         "'>2.5</P><P Title='Bad'>abc</P></Pset></Properties>")
            .c_str());
    EXPECT_EQ(kvhost::CallUndoableCommand(u"Set properties",
                                          [&]() { return vanteo::ApplyBuildingMaterialProperties(data, bm); }),
              0);
    kvhost::PropertyValue value;
    ASSERT_EQ(kvhost::GetAttributeProperty(bm.header.kind, bm.header.index, weight.guid, value), 0);
    // The text "2.5" fills all three number forms of the value: 2.5 as real, 2 as integer, and
    // true because it is not zero.
    EXPECT_DOUBLE_EQ(value.real, 2.5);
    EXPECT_EQ(value.integer, 2);
    EXPECT_TRUE(value.boolean);
    std::vector<kvhost::Guid> items;
    kvhost::GetAttributeClassificationItems(bm.header.kind, bm.header.index, items);
    ASSERT_EQ(items.size(), 2u); // Metal of "Other", Materials of the creator's system
    EXPECT_EQ(items[0], item.guid);
    kvhost::ClassificationSystem korvel;
    korvel.name = u"Korvel Classification";
    korvel.editionVersion = u"v1.0";
    // The system is looked up by name and edition, and the call fills in the guid that the request
    // for its root items needs.
    ASSERT_EQ(kvhost::GetClassificationSystem(korvel), 0);
    std::vector<kvhost::ClassificationItem> roots;
    kvhost::GetClassificationSystemRootItems(korvel.guid, roots);
    ASSERT_EQ(roots.size(), 1u); // made for "Bad" only
    const auto bad = Definition(u"Bad");
    ASSERT_TRUE(bad);
    ASSERT_EQ(kvhost::GetAttributeProperty(bm.header.kind, bm.header.index, bad->guid, value), 0);
    // No definition of this name existed, so one was made on the way. The text "abc" is kept as it
    // stands.
    EXPECT_EQ(value.text, u"abc");
}
