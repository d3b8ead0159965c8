// A catalogue posted in a package to the process route of Vanteos in
// korvel-host (a real child process, driven on its console by python3), then
// read back through the attribute routes: what the catalogue XML holds.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Writes the catalogue, posts it, reads the fills and profiles with their
// definitions, and prints what the catalogue said beside what came back.
const char* const kScript = R"PY(
import io, json, os, subprocess, sys, zipfile
import xml.etree.ElementTree as ET
from host_console import Console
host, vanteos, companion, port, work = sys.argv[1:6]
E = ET.SubElement
def T(parent, name, text, **attrs):
    e = E(parent, name, **attrs); e.text = str(text); return e
root = ET.Element("Catalogue")
f = E(E(root, "Fills"), "Fill", Name="Kv_Gravel"); T(f, "Index", 31); T(f, "Pattern", "ABC")
s = E(f, "SymbolFillData")
a = E(s, "SFArc"); b = E(a, "BeginCoord"); T(b, "X", 0.5); T(b, "Y", 0); o = E(a, "OrigoCoord"); T(o, "X", 0.25)
T(o, "Y", 0); T(a, "Angle", 3.14)
l = E(s, "SFLine"); b = E(l, "BeginCoord"); T(b, "X", 0); T(b, "Y", 0.1); e = E(l, "EndCoord"); T(e, "X", 1); T(e, "Y", 0.9)
pr = E(root, "Profile", Name="Kv Frame"); T(pr, "Index", 6); T(pr, "ProfileType", 5)
g = E(E(pr, "VectorImage"), "svg", stretchMinX="0.1", stretchMaxX="0.3")
E(g, "line", x1="0", y1="0", x2="0.4", y2="0")
# A path that returns to its start before it closes, as catalogues draw them.
E(g, "path", d="M 0 0 L 0.4 0 L 0.4 0.2 L 0 0.2 L 0 0 Z")
inner = io.BytesIO()
with zipfile.ZipFile(inner, "w") as z:
    z.writestr("catalogue.xml", ET.tostring(root, encoding="utf-8", xml_declaration=True))
package = os.path.join(work, "package.zip")
with zipfile.ZipFile(package, "w") as z:
    z.writestr("inner.zip", inner.getvalue())

# What the catalogue says, read back from the XML itself.
xml = ET.fromstring(zipfile.ZipFile(io.BytesIO(zipfile.ZipFile(package).read("inner.zip"))).read("catalogue.xml"))
num = lambda e, p: float(e.find(p).text)
arc, line = xml.find(".//SFArc"), xml.find(".//SFLine")
expected = {
    "arc": {"beg": [num(arc, "BeginCoord/X"), num(arc, "BeginCoord/Y")],
            "center": [num(arc, "OrigoCoord/X"), num(arc, "OrigoCoord/Y")], "angle": num(arc, "Angle")},
    "line": {"beg": [num(line, "BeginCoord/X"), num(line, "BeginCoord/Y")],
             "end": [num(line, "EndCoord/X"), num(line, "EndCoord/Y")]},
    "use": [bool(int(xml.find(".//ProfileType").text) & bit) for bit in (1, 2, 4)],
}
svg = xml.find(".//VectorImage/svg")
ln = svg.find("line")
expected["profile_line"] = [float(ln.get(k)) for k in ("x1", "y1", "x2", "y2")]
words = svg.find("path").get("d").split()
points = [[float(words[i + 1]), float(words[i + 2])] for i in range(0, len(words) - 1, 3) if words[i] in "ML"]
expected["contour"] = points[:-1]  # the last point repeats the first
expected["stretch"] = [float(svg.get("stretchMinX")), float(svg.get("stretchMaxX"))]

host = Console(host, [vanteos, companion], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
def curl(*args):
    r = subprocess.run(["curl", "-sS", "--max-time", "60", "-w", "\n%{http_code}", "-H", "X-Korvel-Access-Token: " + token]
                       + list(args), capture_output=True, text=True)
    body, _, status = r.stdout.rpartition("\n")
    return int(status or 0), body
status, report = curl("-H", "Content-Type: application/zip", "-H", 'Content-Disposition: attachment; filename="package.zip"',
                      "--data-binary", "@" + package, "http://127.0.0.1:%d/process" % api)
read = {}
for kind in ("fill", "profile"):
    _, body = curl("http://127.0.0.1:%d/attribute/%s?details=1&definitions=1" % (api, kind))
    for item in json.loads(body)["attributes"].values():
        read.setdefault(kind, {})[item["header"]["name"]] = item["details"]
host.quit()
print(json.dumps({"status": status, "report": report, "expected": expected, "fill": read["fill"].get("Gravel"),
                  "profile": read["profile"].get("Kv Frame"), "code": host.returncode}))
)PY";

// A building material with a fill and a surface material of its own, posted
// in a package and read back with its details, beside what the XML says.
const char* const kBuildingMaterialScript = R"PY(
import io, json, os, subprocess, sys, zipfile
import xml.etree.ElementTree as ET
from host_console import Console
host, vanteos, companion, port, work = sys.argv[1:6]
E = ET.SubElement
def T(parent, name, text, **attrs):
    e = E(parent, name, **attrs); e.text = str(text); return e
root = ET.Element("Catalogue")
f = E(E(root, "Fills"), "Fill", Name="Kv_Hatch"); T(f, "Index", 12); T(f, "Pattern", "FF00FF00FF00FF00")
m = E(root, "Material", Name="Kv Concrete Grey"); T(m, "Index", 14); T(m, "FillIndex", 12)
bm = E(E(root, "BuildingMaterials"), "BuildingMaterial", Category="Structure")
T(bm, "Name", "Kv Concrete C30"); T(bm, "Index", 3); T(bm, "ConnPriority", 7); T(bm, "CutFill", 12)
T(bm, "CutFillPen", 21); T(bm, "CutFillBackgroundPen", 42); T(bm, "CutMaterial", 14)
T(bm, "CutFillOrientation", "BuildingMaterialFitToSkin"); T(bm, "ThermalConductivity", 1.58); T(bm, "Density", 2400)
T(bm, "HeatCapacity", 1020); T(bm, "EmbodiedEnergy", 1.11); T(bm, "EmbodiedCarbon", 0.159)
T(bm, "Manufacturer", "Kv Works"); T(bm, "Description", "Cast in place"); T(bm, "ShowUncutLines", "true")
T(bm, "CollisionDetection", "false")
inner = io.BytesIO()
with zipfile.ZipFile(inner, "w") as z:
    z.writestr("catalogue.xml", ET.tostring(root, encoding="utf-8", xml_declaration=True))
package = os.path.join(work, "package.zip")
with zipfile.ZipFile(package, "w") as z:
    z.writestr("inner.zip", inner.getvalue())

# What the catalogue says, read back from the XML itself.
xml = ET.fromstring(zipfile.ZipFile(io.BytesIO(zipfile.ZipFile(package).read("inner.zip"))).read("catalogue.xml"))
b = xml.find(".//BuildingMaterial")
t = lambda n: b.find(n).text
fill = [f for f in xml.iter("Fill") if f.find("Index").text == t("CutFill")][0]
surface = [m for m in xml.iter("Material") if m.find("Index").text == t("CutMaterial")][0]
fits = {"BuildingMaterialProjectOrigin": "project origin", "BuildingMaterialElementOrigin": "element origin",
        "BuildingMaterialFitToSkin": "fit to skin"}
expected = {
    "name": t("Name"), "fill_name": fill.get("Name").rsplit("_", 1)[-1], "surface_name": surface.get("Name"),
    "details": {"connection_priority": int(t("ConnPriority")), "manufacturer": t("Manufacturer"),
                "description": t("Description"), "show_uncut_lines": t("ShowUncutLines") == "true",
                "participate_in_collision": t("CollisionDetection") == "true"},
    "cut": {"fill_pen": int(t("CutFillPen")), "fill_background_pen": int(t("CutFillBackgroundPen")),
            "fill_orientation": fits[t("CutFillOrientation")]},
    "physical_properties": {k: float(t(k)) for k in
                            ("Density", "EmbodiedCarbon", "EmbodiedEnergy", "HeatCapacity", "ThermalConductivity")},
}

host = Console(host, [vanteos, companion], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
def curl(*args):
    r = subprocess.run(["curl", "-sS", "--max-time", "60", "-w", "\n%{http_code}", "-H", "X-Korvel-Access-Token: " + token]
                       + list(args), capture_output=True, text=True)
    body, _, status = r.stdout.rpartition("\n")
    return int(status or 0), body
status, report = curl("-H", "Content-Type: application/zip", "-H", 'Content-Disposition: attachment; filename="package.zip"',
                      "--data-binary", "@" + package, "http://127.0.0.1:%d/process" % api)
read = {}
for kind in ("fill", "surface_material", "building_material"):
    _, body = curl("http://127.0.0.1:%d/attribute/%s?details=1" % (api, kind))
    for item in json.loads(body)["attributes"].values():
        read.setdefault(kind, {})[item["header"]["name"]] = item
host.quit()
print(json.dumps({"status": status, "report": report, "expected": expected, "read": read, "code": host.returncode}))
)PY";

// A surface material with a fill, colours and a texture, posted in a package
// and read back with its details, beside what the XML says.
const char* const kSurfaceMaterialScript = R"PY(
import io, json, os, subprocess, sys, zipfile
import xml.etree.ElementTree as ET
from host_console import Console
host, vanteos, companion, port, work = sys.argv[1:6]
E = ET.SubElement
def T(parent, name, text, **attrs):
    e = E(parent, name, **attrs); e.text = str(text); return e
root = ET.Element("Catalogue")
f = E(E(root, "Fills"), "Fill", Name="Kv_Stripes"); T(f, "Index", 17); T(f, "Pattern", "F0F0F0F0F0F0F0F0")
m = E(root, "Material", Name="Kv Oak Boards", Category="Floors")
T(m, "Index", 9); T(m, "FillIndex", 17); T(m, "FillColor", 23); T(m, "TextStatus", 0x1002)
T(m, "XSize", 1.25); T(m, "YSize", 0.4); T(m, "RotationAngle", 0.75); T(m, "Name", "oak_boards.jpg")
ia = E(m, "ImageAttributes"); T(ia, "Type", 3); T(ia, "AmbientReflection", 70); T(ia, "DiffuseReflection", 55)
T(ia, "SpecularReflection", 25); T(ia, "Transparency", 10); T(ia, "Shine", 3300)
T(ia, "TransparencyAttenuation", 200); T(ia, "EmissionAttenuation", 13107)
for part, rgb in (("SurfaceColor", (50000, 30000, 12345)), ("SpecularColor", (65535, 65535, 0)),
                  ("EmissionColor", (5000, 9000, 17000))):
    c = E(ia, part); T(c, "Red", rgb[0]); T(c, "Green", rgb[1]); T(c, "Blue", rgb[2])
inner = io.BytesIO()
with zipfile.ZipFile(inner, "w") as z:
    z.writestr("catalogue.xml", ET.tostring(root, encoding="utf-8", xml_declaration=True))
package = os.path.join(work, "package.zip")
with zipfile.ZipFile(package, "w") as z:
    z.writestr("inner.zip", inner.getvalue())

# What the catalogue says, read back from the XML itself.
xml = ET.fromstring(zipfile.ZipFile(io.BytesIO(zipfile.ZipFile(package).read("inner.zip"))).read("catalogue.xml"))
s = xml.find(".//Material")
t = lambda n: s.find(n).text
a = lambda n: int(s.find("ImageAttributes/" + n).text)
fill = [f for f in xml.iter("Fill") if f.find("Index").text == t("FillIndex")][0]
def colour(n):
    c = s.find("ImageAttributes/" + n)
    return {k: int(int(c.find(e).text) / 65535 * 255) for k, e in (("r", "Red"), ("g", "Green"), ("b", "Blue"))}
expected = {
    "name": s.get("Name"), "fill_name": fill.get("Name").rsplit("_", 1)[-1],
    # The texture's name is the file the catalogue names, kept for a status with bit 0x1000.
    "texture": {"x_size": float(t("XSize")), "y_size": float(t("YSize")), "rotation": float(t("RotationAngle")),
                "name": t("Name") if int(t("TextStatus")) & 0x1000 else "", "fill_color_id": int(t("FillColor"))},
    # The host material is a general one whatever the catalogue's type.
    "details": {"ambient_reflection": a("AmbientReflection") / 100, "diffuse_reflection": a("DiffuseReflection") / 100,
                "specular_reflection": a("SpecularReflection") / 100, "transparency": a("Transparency") / 100,
                "shine": a("Shine") / 10000, "transparency_attenuation": a("TransparencyAttenuation") / 400,
                "emission_attenuation": a("EmissionAttenuation") / 65535, "material_type": "general",
                "surface_color": colour("SurfaceColor"), "specular_color": colour("SpecularColor"),
                "emission_color": colour("EmissionColor")},
}

host = Console(host, [vanteos, companion], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
def curl(*args):
    r = subprocess.run(["curl", "-sS", "--max-time", "60", "-w", "\n%{http_code}", "-H", "X-Korvel-Access-Token: " + token]
                       + list(args), capture_output=True, text=True)
    body, _, status = r.stdout.rpartition("\n")
    return int(status or 0), body
status, report = curl("-H", "Content-Type: application/zip", "-H", 'Content-Disposition: attachment; filename="package.zip"',
                      "--data-binary", "@" + package, "http://127.0.0.1:%d/process" % api)
read = {}
for kind in ("fill", "surface_material"):
    _, body = curl("http://127.0.0.1:%d/attribute/%s?details=1" % (api, kind))
    for item in json.loads(body)["attributes"].values():
        read.setdefault(kind, {})[item["header"]["name"]] = item
host.quit()
print(json.dumps({"status": status, "report": report, "expected": expected, "read": read, "code": host.returncode}))
)PY";

// JsonCpp compares the type of two values as well as their number. The scripts print coordinates
// as floats, 0.0 rather than 0, so asDouble is needed here to make both sides real numbers. The
// result is an array [x, y], which can be compared with the script's lists in one step. A missing
// point comes out as [0, 0].
Json::Value Xy(const Json::Value& p)
{
    Json::Value v(Json::arrayValue);
    v.append(p["x"].asDouble());
    v.append(p["y"].asDouble());
    return v;
}

} // namespace

// The script builds a catalogue with one fill and one profile, puts it in a zip inside a zip,
// posts it to the process route and reads both attributes back. It prints a single JSON object
// with the catalogue's values under "expected" beside the answers, so the checks below repeat few
// numbers of their own.
TEST(CatalogueReadBack, AnImportedSymbolFillAndProfileReadBackWhatTheCatalogueHolds)
{
    // The scripts need python3 to run and curl for their requests. Without either the test is
    // skipped, not failed.
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    // The variable must be set before the script starts, because a child process gets its
    // environment at the start. It is declared after the directory it names and so is destroyed
    // before it.
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    // The script unpacks five arguments: host, add-on, companion, port and work directory. Four
    // are given here in that order, and ConsoleScript puts the host's path in front of them. The
    // temporary root also serves as the work directory where package.zip is written.
    const kvtest::ProcessResult r = hosttest::ConsoleScript(
        kScript, {kvtest::BinPath("Vanteos.so"), std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so",
                  std::to_string(kvtest::FreePort()), root.path()});
    // A Python exception ends the script with a code other than 0, so this check comes before
    // parsing and shows both output streams.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    // The status is that of the POST to the process route, or 0 when curl got no answer. The
    // report is the route's own body and tells why an import failed.
    ASSERT_EQ(out["status"].asInt(), 200) << out["report"].asString();
    const Json::Value& want = out["expected"];

    // The catalogue calls the fill "Kv_Gravel", but the script looks it up as "Gravel": the import
    // keeps the part after the last underscore.
    const Json::Value& fill = out["fill"];
    // When no fill has that name the script prints null, so this check tells a fill that was not
    // imported from one with wrong contents.
    ASSERT_TRUE(fill.isObject()) << r.out;
    EXPECT_EQ(fill["type"].asString(), "symbol");
    const Json::Value& items = fill["items"];
    // The catalogue's symbol has one arc and one line, which must come back as two items with the
    // arc first.
    ASSERT_EQ(items.size(), 2u) << fill;
    EXPECT_EQ(items[0]["type"].asString(), "arc");
    // Both sides went through a text form and back, and the comparison is still exact: the arc
    // begins at [0.5, 0] and its centre is [0.25, 0].
    EXPECT_EQ(Xy(items[0]["beg"]), want["arc"]["beg"]);
    EXPECT_EQ(Xy(items[0]["center"]), want["arc"]["center"]);
    EXPECT_DOUBLE_EQ(items[0]["angle"].asDouble(), want["arc"]["angle"].asDouble());
    EXPECT_EQ(items[1]["type"].asString(), "line");
    EXPECT_EQ(Xy(items[1]["beg"]), want["line"]["beg"]);
    EXPECT_EQ(Xy(items[1]["end"]), want["line"]["end"]);

    // The profile keeps its full name "Kv Frame", which has a space and no underscore.
    const Json::Value& profile = out["profile"];
    ASSERT_TRUE(profile.isObject()) << r.out;
    // The three use flags, in the order the import hands them on: wall, beam, column.
    EXPECT_EQ(profile["is_wall"].asBool(), want["use"][0].asBool());
    EXPECT_EQ(profile["is_beam"].asBool(), want["use"][1].asBool());
    EXPECT_EQ(profile["is_column"].asBool(), want["use"][2].asBool());
    ASSERT_EQ(profile["lines"].size(), 1u) << profile;
    // The XML gives a line as x1, y1, x2, y2. The loops put start and end one after the other into
    // the same flat form, here [0, 0, 0.4, 0].
    Json::Value line(Json::arrayValue);
    for (const Json::Value& v : {Xy(profile["lines"][0]["start"]), Xy(profile["lines"][0]["end"])})
        for (const Json::Value& c : v)
            line.append(c);
    EXPECT_EQ(line, want["profile_line"]);
    ASSERT_EQ(profile["hatches"].size(), 1u);
    // The one path of the drawing makes one hatch with one contour. The ASSERT guards the reads by
    // position that follow.
    ASSERT_EQ(profile["hatches"][0]["contours"].size(), 1u);
    const Json::Value& contour = profile["hatches"][0]["contours"][0];
    // The path names five points, and the fifth returns to the first before Z closes it. The
    // script drops that repeat, so four corners are expected; an import that kept it would give
    // five.
    ASSERT_EQ(contour.size(), want["contour"].size()) << profile;
    for (Json::ArrayIndex i = 0; i < contour.size(); ++i)
        EXPECT_EQ(Xy(contour[i]), want["contour"][i]) << i;
    // The limits come from stretchMinX and stretchMaxX on the svg element, 0.1 and 0.3, and must
    // arrive as min and max in that order.
    EXPECT_DOUBLE_EQ(profile["horizontal_stretch"]["min"].asDouble(), want["stretch"][0].asDouble());
    EXPECT_DOUBLE_EQ(profile["horizontal_stretch"]["max"].asDouble(), want["stretch"][1].asDouble());
    // This is the host process's own exit code, taken after the script told it to quit, so a host
    // that fails on its way out fails the test even when the values were right.
    EXPECT_EQ(out["code"].asInt(), 0);
}

// The catalogue holds a fill, a surface material and a building material that refers to both by
// their catalogue indices. Besides the plain fields, the test follows these two references to the
// attributes made in the host.
TEST(CatalogueReadBack, AnImportedBuildingMaterialReadsBackEveryFieldTheCatalogueHolds)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    // The arguments and their order are those of the first test. A free port is asked for on each
    // run, so the child's server does not depend on a fixed one.
    const kvtest::ProcessResult r =
        hosttest::ConsoleScript(kBuildingMaterialScript, {kvtest::BinPath("Vanteos.so"),
                                                          std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so",
                                                          std::to_string(kvtest::FreePort()), root.path()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    // Without a 200 the lists read later would only show what the project held before, so the test
    // stops here with the import's report.
    ASSERT_EQ(out["status"].asInt(), 200) << out["report"].asString();
    const Json::Value& want = out["expected"];
    const Json::Value& read = out["read"];

    // The script keys the attributes by the name in their header, so the material is found without
    // knowing which id the host gave it. An unknown name gives null and stops at the next check.
    const Json::Value& material = read["building_material"][want["name"].asString()];
    ASSERT_TRUE(material.isObject()) << r.out;
    const Json::Value& details = material["details"];
    // The same keys and types on both sides: each value as the catalogue wrote it.
    for (const char* group : {"", "cut", "physical_properties"}) {
        // The empty group stands for the fields directly under "details"; the other two are
        // sections inside it. The script keeps the groups side by side, so only the answer's side
        // has to step into "details".
        const Json::Value& wanted = *group ? want[group] : want["details"];
        const Json::Value& got = *group ? details[group] : details;
        // The loop goes over the expected keys only. The answer may hold more, such as the ids of
        // the cut fill and surface, which are checked after the loop.
        for (const std::string& key : wanted.getMemberNames()) {
            // Missing members have to be caught first: JsonCpp reads a missing number as 0, which
            // would hide the real cause behind a wrong value.
            ASSERT_TRUE(got.isMember(key)) << group << " " << key << ": " << details;
            // JsonCpp's isDouble is true for whole numbers too, so the priority 7 and the density
            // 2400 are compared as numbers. Strings and booleans take the other branch, where the
            // type must match as well: the catalogue's text "false" has to come back as a JSON
            // false.
            if (wanted[key].isDouble())
                EXPECT_DOUBLE_EQ(got[key].asDouble(), wanted[key].asDouble()) << group << " " << key;
            else
                EXPECT_EQ(got[key], wanted[key]) << group << " " << key;
        }
    }
    // The cut fill and surface are the host attributes the catalogue's indices named.
    const Json::Value& fill = read["fill"][want["fill_name"].asString()];
    const Json::Value& surface = read["surface_material"][want["surface_name"].asString()];
    ASSERT_TRUE(fill.isObject() && surface.isObject()) << r.out;
    // The catalogue's own numbers are 12 for the fill and 14 for the surface, but the host gives
    // ids of its own. The expected value is therefore the id read back with the attribute of that
    // name; comparing with 12 would tie the test to the numbers that happen to be free in the
    // project.
    EXPECT_EQ(details["cut"]["fill"].asInt(), fill["header"]["id"].asInt());
    EXPECT_EQ(details["cut"]["material"].asInt(), surface["header"]["id"].asInt());
    EXPECT_EQ(out["code"].asInt(), 0);
}

// The values pass through several scales on the way, and the script works out the expected results
// from the XML: an ambient reflection of 70 is 0.7, a shine of 3300 is 0.33, a transparency
// attenuation of 200 is 0.5 and an emission attenuation of 13107 is 0.2.
TEST(CatalogueReadBack, AnImportedSurfaceMaterialReadsBackItsFillColoursAndTexture)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    // This script reads only the fill and surface material lists, with details but without
    // definitions, since no drawing items are compared.
    const kvtest::ProcessResult r =
        hosttest::ConsoleScript(kSurfaceMaterialScript, {kvtest::BinPath("Vanteos.so"),
                                                         std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so",
                                                         std::to_string(kvtest::FreePort()), root.path()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    ASSERT_EQ(out["status"].asInt(), 200) << out["report"].asString();
    const Json::Value& want = out["expected"];
    const Json::Value& read = out["read"];

    // The header name is the material's Name attribute, "Kv Oak Boards". The catalogue also has a
    // Name element inside the material, which is the texture's file name.
    const Json::Value& material = read["surface_material"][want["name"].asString()];
    ASSERT_TRUE(material.isObject()) << r.out;
    const Json::Value& details = material["details"];
    for (const char* group : {"", "texture"}) {
        // As for the building material, the empty group means "details" itself. The texture is a
        // section within it, with the sizes 1.25 and 0.4, the rotation, the name and the fill
        // colour 23. The name is expected because the status 0x1002 has the bit 0x1000 set.
        const Json::Value& wanted = *group ? want[group] : want["details"];
        const Json::Value& got = *group ? details[group] : details;
        for (const std::string& key : wanted.getMemberNames()) {
            ASSERT_TRUE(got.isMember(key)) << group << " " << key << ": " << details;
            // The three colours are objects and so take the other branch, where red, green and
            // blue are compared as one value. The script scales each from 65535 to 255 and drops
            // the fraction: 50000 gives 194.55 and is expected as 194, so an import or a read that
            // rounded to 195 would fail.
            if (wanted[key].isDouble())
                EXPECT_DOUBLE_EQ(got[key].asDouble(), wanted[key].asDouble()) << group << " " << key;
            else
                EXPECT_EQ(got[key], wanted[key]) << group << " " << key;
        }
    }
    // The fill is the host fill the catalogue's index named.
    const Json::Value& fill = read["fill"][want["fill_name"].asString()];
    ASSERT_TRUE(fill.isObject()) << r.out;
    // The expected "texture" section leaves out the fill's id because the XML cannot know it: the
    // catalogue says 17, and the host's id is known only from the fill that was read back.
    EXPECT_EQ(details["texture"]["fill"].asInt(), fill["header"]["id"].asInt());
    EXPECT_EQ(out["code"].asInt(), 0);
}
