// Packages through the local web API's process route of Vanteos in
// korvel-host as `make run` starts it (a real child process, driven on its
// console by python3): the answer holds the report, the console lists what
// was made and one undo removes it.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Starts korvel-host as a child process for each test, posts one or more files to the process
// route with curl, and checks what the host then lists. The work is split in two: a Python script
// drives the console, takes port and token from host.browser(), posts, and prints a single JSON
// object; the C++ test parses that object and holds the expectations. The scripts judge nothing
// themselves, so a wrong result shows up as a failed expectation, while a Python exception shows
// up as a non-zero exit code. KORVEL_ROOT must name the test's temporary directory before the
// script starts, and the same directory serves as the script's work folder.
const char* const kScript = R"PY(
import io, json, os, subprocess, sys, zipfile
from host_console import Console
host, vanteos, companion, port, work = sys.argv[1:6]
svg = '<svg><line x1="0" y1="0" x2="10" y2="0"/><line x1="0" y1="0" x2="0" y2="10"/><circle cx="1" cy="1" r="1"/></svg>'
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w') as z:
    z.writestr('plan.svg', svg)
package = os.path.join(work, 'package.zip')
with zipfile.ZipFile(package, 'w') as z:
    z.writestr('inner.zip', inner.getvalue())
    z.writestr('wood.png', 'not really a picture')
    z.writestr('chair.gsm', 'library part')
    z.writestr('package.metadata', '<metadata><worksheet><name>Site plan</name><id>w-7</id>'
               '<trace offset-x="12" offset-y="34">current</trace></worksheet></metadata>')
host = Console(host, [vanteos, companion], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
r = subprocess.run(["curl", "-sS", "--max-time", "60", "-w", "\n%{http_code}", "-H", "X-Korvel-Access-Token: " + token,
                    "-H", "Content-Type: application/zip", "-H", 'Content-Disposition: attachment; filename="package.zip"',
                    "--data-binary", "@" + package, "http://127.0.0.1:%d/process" % api],
                   capture_output=True, text=True)
body, _, status = r.stdout.rpartition("\n")
host.say("list line")
first = host.wait_for(r"^\d+ lines?$").group(0)
host.say("list circle")
circles = host.wait_for(r"^\d+ circles?$").group(0)
host.say("worksheets")
trace = host.wait_for(r"^trace reference of ").string.rstrip()
sheet = [l for l in host.lines if l.startswith('worksheet "')]
host.say("steps")
host.say("undo")
host.say("list line")
after = host.wait_for(r"^\d+ lines?$").group(0)
host.quit()
print(json.dumps({"status": int(status or 0), "body": body, "lines_before": first, "circles": circles,
                  "lines_after": after, "sheet": sheet, "trace": trace, "code": host.returncode, "lines": host.lines}))
)PY";

// A catalogue of every attribute kind, posted twice; the project's lists
// before, after each post and after one undo.
const char* const kCatalogueScript = R"PY(
import io, json, re, sqlite3, subprocess, sys, zipfile, xml.etree.ElementTree as ET
from host_console import Console
host, vanteos, companion, port, work, texts = sys.argv[1:7]
db = sqlite3.connect(texts)
def T(key):
    row = db.execute("select value from string join language on string.language = language.id "
                     "where key = ? and full_code = 'en-US'", (key,)).fetchone()
    return row[0] if row else key
E = ET.SubElement
def V(parent, name, text, **attrs):
    e = E(parent, name, **attrs); e.text = str(text); return e
root = ET.Element("Catalogue")
fills = E(root, "Fills")
for number, (name, pattern) in enumerate([("Kv_Brick", "F0F0F0F0F0F0F0F0"), ("Kv_Brick", "0F0F0F0F0F0F0F0F"),
                                          ("Kv_Stone", "AA55AA55AA55AA55")]):
    f = E(fills, "Fill", Name=name); V(f, "Index", number + 1); V(f, "Flags", "SectionFill DrawingFill")
    V(f, "Pattern", pattern)
    v = E(f, "VectorFillData"); l = E(v, "OffsetedFillLine"); V(l, "Frequency", number + 1); V(l, "Angle", 45)
m = E(root, "Material", Name="Kv Plaster"); V(m, "Index", 5); V(m, "FillIndex", 3)
bm = E(E(root, "BuildingMaterials"), "BuildingMaterial")
V(bm, "Name", "Kv Clay"); V(bm, "Index", 1); V(bm, "CutFill", 3); V(bm, "CutMaterial", 5)
p = E(root, "Profile", Name="Kv Rail"); V(p, "Index", 1)
E(E(p, "VectorImage"), "path", d="M 0 0 L 1 0 L 1 1 L 0 1 Z")
c = E(root, "CompositeWall", Name="Kv Wall"); V(c, "Index", 1); V(c, "Flags", "CompositeWall")
V(c, "TotalThickness", 0.3)
skin = E(c, "Skin"); V(skin, "BuildingMaterialIndex", 1); V(skin, "FillThickness", 0.3)
package = work + "/catalogue.zip"
with zipfile.ZipFile(package, "w") as z:
    z.writestr("catalogue.xml", ET.tostring(root, encoding="utf-8", xml_declaration=True))
kinds = ["fill", "surface_material", "building_material", "profile", "composite"]
def lists():
    return {k: sorted(l for l in host.run("list " + k) if re.match(r'^\d+ "', l)) for k in kinds}
def post():
    r = subprocess.run(["curl", "-sS", "--max-time", "60", "-w", "\n%{http_code}",
                        "-H", "X-Korvel-Access-Token: " + token, "-H", "Content-Type: application/zip",
                        "-H", 'Content-Disposition: attachment; filename="catalogue.zip"',
                        "--data-binary", "@" + package, "http://127.0.0.1:%d/process" % api],
                       capture_output=True, text=True)
    body, _, status = r.stdout.rpartition("\n")
    return {"status": int(status or 0), "body": body}
host = Console(host, [vanteos, companion], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
before = lists()
first = post()
made = lists()
steps = [l for l in host.run("steps") if l.startswith("step: ")]
second = post()
again = lists()
host.run("undo")
undone = lists()
host.quit()
texts = {k: T(k) for k in ["STR_FILL", "STR_MATERIAL", "STR_BUILDING_MATERIAL", "STR_PROFILE", "STR_COMPOSITE",
                           "STR_CREATED_SUCCESSFULLY", "STR_ALREADY_EXISTS", "STR_ERROR_CREATING"]}
print(json.dumps({"first": first, "second": second, "before": before, "made": made, "again": again,
                  "undone": undone, "steps": steps, "texts": texts, "code": host.returncode}))
)PY";

// DXF drawings posted one after another, each placed by a click. A run
// ends with the zoom question the placement asks; a run whose drawing is not
// made within 30 s ends the series.
const char* const kPlacementsScript = R"PY(
import json, re, subprocess, sys, time
from host_console import Console
host, vanteos, companion, port, work, count = sys.argv[1:7]
host = Console(host, [vanteos, companion], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
def seen(pattern):
    return sum(1 for l in host.lines if re.match(pattern, l))
runs = []
for i in range(int(count)):
    host.say("answer %d 0" % (10 * i))
    r = subprocess.run(["curl", "-sS", "--max-time", "60", "-o", "/dev/null", "-w", "%{http_code}",
                        "-H", "X-Korvel-Access-Token: " + token,
                        "-H", 'Content-Disposition: attachment; filename="detail.dxf"',
                        "--data-binary", "@" + work + "/detail.dxf", "http://127.0.0.1:%d/process" % api],
                       capture_output=True, text=True)
    # The step and the question after it may reach the console in either order.
    deadline = time.time() + 30
    while time.time() < deadline and (seen(r"^host: dialog cancelled \(no answer\)$") < i + 1 or
                                      seen(r"^host: undo step: Create Korvel Document$") < i + 1):
        host.run("#")
        time.sleep(0.01)
    placed = seen(r"^host: undo step: Create Korvel Document$") == i + 1
    runs.append({"status": int(r.stdout or 0), "placed": placed})
    if not placed:
        break
lines = host.run("list line")
host.quit()
print(json.dumps({"runs": runs, "lines": lines, "code": host.returncode}))
)PY";

// One package of a kind posted; what the console and the local web API then
// show, and what one undo leaves.
const char* const kKindScript = R"PY(
import io, json, re, subprocess, sys, zipfile
from host_console import Console
host, vanteos, companion, port, work, kind = sys.argv[1:7]
package = work + "/package.zip"
with zipfile.ZipFile(package, "w") as z:
    if kind == "text":
        z.writestr("note.svg", '<svg><text x="10" y="20" font-size="5">Hello Korvel</text></svg>')
    elif kind == "terrain":
        z.writestr("terrain.txt", "0,0,1\n10,0,2\n10,10,3\n0,10,4\n")
    elif kind == "worksheet":
        z.writestr("package.metadata", '<metadata><worksheet><name>Site</name><id>s-1</id>'
                   '<trace offset-x="3" offset-y="4">current</trace></worksheet></metadata>')
        z.writestr("note.svg", '<svg><line x1="0" y1="0" x2="1" y2="0"/></svg>')
    elif kind == "composite":
        z.writestr("catalogue.xml",
                   "<Catalogue><BuildingMaterials><BuildingMaterial><Name>Kv Clay</Name><Index>1</Index>"
                   "</BuildingMaterial></BuildingMaterials>"
                   "<CompositeWall Name='Kv Wall'><Index>1</Index><Flags>CompositeWall CompositeRoof</Flags>"
                   "<TotalThickness>0.3</TotalThickness><AddToFavorites>1</AddToFavorites>"
                   "<Skin><BuildingMaterialIndex>1</BuildingMaterialIndex><FillThickness>0.3</FillThickness></Skin>"
                   "</CompositeWall></Catalogue>")
def curl(*args):
    r = subprocess.run(["curl", "-sS", "--max-time", "60", "-w", "\n%{http_code}",
                        "-H", "X-Korvel-Access-Token: " + token] + list(args), capture_output=True, text=True)
    body, _, status = r.stdout.rpartition("\n")
    return {"status": int(status or 0), "body": body}
host = Console(host, [vanteos, companion], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
url = "http://127.0.0.1:%d/" % api
answer = curl("-H", "Content-Type: application/zip", "-H", 'Content-Disposition: attachment; filename="package.zip"',
              "--data-binary", "@" + package, url + "process")
out = {"answer": answer}
if kind == "worksheet":
    out["sheets"] = [l for l in host.run("worksheets") if l.startswith(("worksheet ", "trace reference "))]
    out["again"] = curl("-H", "Content-Type: application/zip",
                        "-H", 'Content-Disposition: attachment; filename="package.zip"',
                        "--data-binary", "@" + package, url + "process")
    out["sheets_again"] = [l for l in host.run("worksheets") if l.startswith(("worksheet ", "trace reference "))]
type = {"text": "text", "terrain": "mesh", "composite": "wall", "worksheet": "line"}[kind]
listed = [l for l in host.run("list " + type) if " %s story " % type in l]
out["listed"] = listed
if listed:
    shown = host.run("show " + listed[0].split()[0])
    out["shown"] = json.loads("\n".join(l for l in shown if not l.startswith("host: ")))
out["steps"] = [l for l in host.run("steps") if l.startswith("step: ")]
if kind == "composite":
    out["favourites"] = json.loads(curl(url + "favorite/")["body"] or "null")
    out["composites"] = [l for l in host.run("list composite") if re.match(r'^\d+ "', l)]
host.run("undo")
out["after"] = [l for l in host.run("list " + type) if " %s story " % type in l]
if kind == "composite":
    out["composites_after"] = [l for l in host.run("list composite") if re.match(r'^\d+ "', l)]
host.quit()
out["code"] = host.returncode
print(json.dumps(out))
)PY";

// Goes to the catalogue script as its last argument. The script reads the en-US texts from this
// database with sqlite3, so the expected report lines follow the shipped wording instead of
// repeating it here.
std::string Texts() { return kvtest::BinPath("vanteos_loc.db"); }

// Runs a script that unpacks six arguments. What extra means depends on the script: the path of
// the text database for kCatalogueScript, the number of drawings for kPlacementsScript, the kind
// of package for kKindScript.
kvtest::ProcessResult RunScript(const char* script, const kvtest::TempDir& root, const std::string& extra)
{
    // The number only reaches the host through KV_VANTEOS_FIRST_PORT. The scripts post to the port
    // that host.browser() returns, not to this one.
    const int port = kvtest::FreePort();
    // The order is fixed by the unpacking of sys.argv[1:7] in the scripts, where the host comes
    // first and these five values follow it. One value fewer makes the Python unpacking raise an
    // error before the host is started.
    return hosttest::ConsoleScript(script, {kvtest::BinPath("Vanteos.so"),
                                            std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so",
                                            std::to_string(port), root.path(), extra});
}

} // namespace

// Compares four snapshots of the attribute lists: before, made (first post), again (second post)
// and undone (one undo). The catalogue refers to itself by index, for instance the composite's
// skin to building material 1 and that one to fill 3 and material 5, so the kinds depend on each
// other.
TEST(ProcessRoute, ACataloguesAttributesAreCreatedReportedAndUndoneAsOneStep)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    // Declared before env on purpose: locals are destroyed in reverse order, so the variable's
    // scope ends before the directory it names goes away.
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const kvtest::ProcessResult r = RunScript(kCatalogueScript, root, Texts());
    // Has to stop the test here. After a Python exception the output holds no JSON object, and
    // every check below would fail for the wrong reason; the message shows the traceback instead.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    // This is the return code of korvel-host after quit, separate from the exit code of the script
    // checked above. The script prints its JSON even when the host ended with an error.
    EXPECT_EQ(out["code"].asInt(), 0);
    const Json::Value& t = out["texts"];
    // Builds one whole report line, with its line break. A blank goes between item text and name
    // unless the text already ends in one, so "Fill" and "Fill " with the name Stone both give
    // "Fill Stone ". The item text must not be empty, because back() is called on it; the script's
    // T() returns the key itself where the database has no row.
    auto line = [&](const char* item, const std::string& name, const char* outcome) {
        const std::string text = t[item].asString();
        return text + (text.back() == ' ' ? "" : " ") + name + " " + t[outcome].asString() + "\n";
    };
    const std::string body = out["first"]["body"].asString();
    EXPECT_EQ(out["first"]["status"].asInt(), 200) << body;
    // The catalogue names these fills Kv_Brick, Kv_Brick and Kv_Stone. The report is expected
    // without the "Kv_", and the two bricks, which differ in their pattern, are told apart by a
    // number. Names with a blank, such as "Kv Plaster" below, are expected unchanged.
    for (const char* name : {"Brick (1)", "Brick (2)", "Stone"})
        EXPECT_NE(body.find(line("STR_FILL", name, "STR_CREATED_SUCCESSFULLY")), std::string::npos) << name << body;
    EXPECT_NE(body.find(line("STR_MATERIAL", "Kv Plaster", "STR_CREATED_SUCCESSFULLY")), std::string::npos) << body;
    EXPECT_NE(body.find(line("STR_BUILDING_MATERIAL", "Kv Clay", "STR_CREATED_SUCCESSFULLY")), std::string::npos)
        << body;
    EXPECT_NE(body.find(line("STR_PROFILE", "Kv Rail", "STR_CREATED_SUCCESSFULLY")), std::string::npos) << body;
    EXPECT_NE(body.find(line("STR_COMPOSITE", "Kv Wall", "STR_CREATED_SUCCESSFULLY")), std::string::npos) << body;
    // Searches the whole report, so a failure of an item that is not looked for by name is noticed
    // too.
    EXPECT_EQ(body.find(t["STR_ERROR_CREATING"].asString()), std::string::npos) << body;
    // Each kind grew by its items: three fills, one of each other kind.
    const std::map<std::string, size_t> grown = {
        {"fill", 3}, {"surface_material", 1}, {"building_material", 1}, {"profile", 1}, {"composite", 1}};
    // Compares sizes with those before the post, so attributes the host already has do not matter.
    // A kind missing from the script's output counts as size 0 in made and fails, as each n is at
    // least 1.
    for (const auto& [kind, n] : grown)
        EXPECT_EQ(out["made"][kind].size(), out["before"][kind].size() + n) << kind << out["made"][kind];
    // The steps were read after the first post and before the second. Comparing the complete list
    // shows that five kinds of attribute share one step, with no further step beside it.
    EXPECT_EQ(out["steps"], kvtest::ParseJson(R"(["step: Create Korvel Attributes"])")) << out["steps"];
    // The same catalogue again finds every item.
    const std::string second = out["second"]["body"].asString();
    // The numbered name is the interesting one: the catalogue still says Kv_Brick twice, so the
    // second post has to arrive at "Brick (2)" again and recognise it, rather than go on to a
    // third number.
    EXPECT_NE(second.find(line("STR_FILL", "Brick (2)", "STR_ALREADY_EXISTS")), std::string::npos) << second;
    EXPECT_NE(second.find(line("STR_COMPOSITE", "Kv Wall", "STR_ALREADY_EXISTS")), std::string::npos) << second;
    // The lists hold whole console lines, sorted, so this covers index and name of each entry and
    // not just the count. The undo comes after this second post and still has to take back the
    // first one, which works only if the second post left no undo step of its own.
    EXPECT_EQ(out["again"], out["made"]);
    // One undo takes the import back.
    EXPECT_EQ(out["undone"], out["before"]) << out["undone"];
}

// Run i is answered with a click at x = 10 * i, so the clicks go from 0 to 490. A run counts as
// placed when the console shows exactly i + 1 "Create Korvel Document" undo steps; a missing step
// and a doubled one both end the series.
TEST(ProcessRoute, FiftyDxfDrawingsInARowAreEachPlacedByTheirClick)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    // The system interpreter comes first because a distribution's python3-ezdxf package installs
    // for it; another python3 found earlier on the path may not see that module.
    const std::string python = kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // Writes the drawing under the name and in the directory where kPlacementsScript looks for it,
    // work + "/detail.dxf". It holds a single line, which is what lets the line count at the end
    // stand for the number of drawings.
    const auto made = kvtest::Run({python, "-c", R"(
import sys, ezdxf
doc = ezdxf.new('R2010')
doc.modelspace().add_line((0, 0), (2000, 0))
doc.saveas(sys.argv[1])
)",
                                   root.path() + "/detail.dxf"});
    if (made.exitCode != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed";
    // Passed as text and converted by the script. The same number is expected for the runs and for
    // the lines below, so the three belong together.
    const kvtest::ProcessResult r = RunScript(kPlacementsScript, root, "50");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["code"].asInt(), 0);
    // The script records a failed run before it stops. If the 17th drawing is not placed, there
    // are 17 runs and the message prints the last one with placed false. A failure of the 50th
    // still gives 50 runs and is caught by the loop below.
    ASSERT_EQ(out["runs"].size(), 50u) << out["runs"][out["runs"].size() - 1];
    for (Json::ArrayIndex i = 0; i < out["runs"].size(); ++i) {
        // 202 is HTTP's "Accepted": the answer does not wait for the placement. That is why the
        // script polls the console for up to 30 seconds after each post instead of relying on the
        // answer.
        EXPECT_EQ(out["runs"][i]["status"].asInt(), 202) << i;
        EXPECT_TRUE(out["runs"][i]["placed"].asBool()) << i;
    }
    const Json::Value& lines = out["lines"];
    // Guards the index below: size() is unsigned, so size() - 1 on an empty list would wrap around
    // to a huge number.
    ASSERT_GT(lines.size(), 0u);
    // The console ends a listing with its count. Fifty drawings with one line each give "50
    // lines", so no placement was lost or made twice.
    EXPECT_EQ(lines[lines.size() - 1].asString(), "50 lines") << out["lines"];
}

// Shares the run of kKindScript between the tests for single kinds of package. Post returns what
// the script found, or a null value when a program is missing. Each test has to check for null and
// skip by itself, because GTEST_SKIP leaves a function with a plain return and cannot be used in
// one that returns a value.
class ProcessRouteKind : public ::testing::Test
{
protected:
    // The script's findings for one kind of package.
    Json::Value Post(const std::string& kind)
    {
        if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
            return Json::Value();
        // Needed only while the script runs: the host is a child of the script and takes over the
        // environment at its start, so the variable may go when Post returns.
        kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
        // The kind must be text, terrain, composite or worksheet. The script also uses it as a
        // dictionary key to choose the element type to list, and any other word ends it with a
        // KeyError.
        const kvtest::ProcessResult r = RunScript(kKindScript, root, kind);
        // EXPECT and not ASSERT, since the fatal form returns without a value and does not compile
        // in this function.
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const Json::Value out = kvtest::ParseJson(r.out);
        EXPECT_EQ(out["code"].asInt(), 0);
        return out;
    }
    // GoogleTest builds a new fixture object for each test, so each one gets its own directory and
    // the package.zip of one kind cannot meet that of another.
    kvtest::TempDir root;
};

// Follows the words of an SVG text element into the host: the script lists the texts, takes the
// number of the first one and reads its data with the console's show command.
TEST_F(ProcessRouteKind, ATextOfADrawingKeepsItsWords)
{
    const Json::Value out = Post("text");
    if (out.isNull())
        GTEST_SKIP() << "python3 or curl is not installed";
    ASSERT_EQ(out["listed"].size(), 1u) << out.toStyledString();
    // Searched as one string, so the test does not depend on the name or depth of the field that
    // holds the words.
    const Json::Value& text = out["shown"]["fields"];
    EXPECT_NE(text.toStyledString().find("Hello Korvel"), std::string::npos) << text;
    EXPECT_EQ(out["steps"], kvtest::ParseJson(R"(["step: Create Korvel Document"])"));
    // Listed again after one undo, with the same filter as before it.
    EXPECT_EQ(out["after"].size(), 0u);
}

// The package holds one text file with four points, written as x,y,z per line. They are expected
// as a single mesh and not as four elements.
TEST_F(ProcessRouteKind, ATerrainBecomesOneMeshInItsOwnStep)
{
    const Json::Value out = Post("terrain");
    if (out.isNull())
        GTEST_SKIP() << "python3 or curl is not installed";
    // An empty answer would pass this check as well; the mesh in the list below is the proof that
    // the import worked.
    EXPECT_EQ(out["answer"]["body"].asString().find("Error"), std::string::npos) << out["answer"];
    ASSERT_EQ(out["listed"].size(), 1u) << out.toStyledString();
    // A terrain is expected under its own step name. As the whole list is compared, an additional
    // "Create Korvel Document" step would fail the test.
    EXPECT_EQ(out["steps"], kvtest::ParseJson(R"(["step: Create mesh"])")) << out["steps"];
    EXPECT_EQ(out["after"].size(), 0u);
}

// The catalogue's composite carries the flags CompositeWall and CompositeRoof and asks for
// favourites. The script reads the favourites back through the web API, and the composites from
// the console before and after one undo.
TEST_F(ProcessRouteKind, ACompositeForWallsAndRoofsGetsAFavouriteForEach)
{
    const Json::Value out = Post("composite");
    if (out.isNull())
        GTEST_SKIP() << "python3 or curl is not installed";
    const std::string body = out["answer"]["body"].asString();
    EXPECT_EQ(body.find("Could not set as favorite"), std::string::npos) << body;
    // Looks for the name together with its quotes, so a longer name that merely begins with "Kv
    // Wall" does not count. The list may hold other composites too.
    bool composite = false;
    for (const Json::Value& l : out["composites"])
        composite = composite || l.asString().find("\"Kv Wall\"") != std::string::npos;
    EXPECT_TRUE(composite) << out["composites"];
    // The wall favourite by the composite's name, the roof one with two blanks after it.
    const std::string favourites = out["favourites"].toStyledString();
    // The closing quote keeps the two searches apart: "Kv Wall" in quotes does not match inside
    // the name with two blanks, so each favourite has to be there in its own right.
    EXPECT_NE(favourites.find("\"Kv Wall\""), std::string::npos) << favourites;
    EXPECT_NE(favourites.find("\"Kv Wall  \""), std::string::npos) << favourites;
    // Making the favourites must not show up as a step of its own beside the attributes.
    EXPECT_EQ(out["steps"], kvtest::ParseJson(R"(["step: Create Korvel Attributes"])")) << out["steps"];
    // Relative to the list before the undo, so that exactly one composite has gone and the others
    // stay.
    EXPECT_EQ(out["composites_after"].size(), out["composites"].size() - 1);
}

// Posts the same package twice and compares the worksheet and trace lines of the console after
// each post.
TEST_F(ProcessRouteKind, AWorksheetOfTheSameNameIsReusedAndGetsNoSecondTrace)
{
    const Json::Value out = Post("worksheet");
    if (out.isNull())
        GTEST_SKIP() << "python3 or curl is not installed";
    // One line for the worksheet and one for its trace reference, in that order; the checks below
    // rely on these positions. A failure stops the test before they are read.
    ASSERT_EQ(out["sheets"].size(), 2u) << out["sheets"];
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
    // blank after the closing quote makes sure that the name ends there.
    EXPECT_EQ(out["sheets"][0].asString().rfind("worksheet \"Site\" ", 0), 0u) << out["sheets"];
    EXPECT_NE(out["sheets"][0].asString().find("reference \"s-1\""), std::string::npos);
    // The metadata gives the trace offset as 3 and 4; the host is expected to hold it with the
    // opposite sign, printed with six decimals.
    EXPECT_NE(out["sheets"][1].asString().find("offset -3.000000 -4.000000"), std::string::npos) << out["sheets"];
    // The second package finds the worksheet; unasked, the survey point stays and no trace is added.
    EXPECT_EQ(out["sheets_again"], out["sheets"]);
}

// Sends a mixed package: a drawing inside an inner zip, a file that is a picture by name only, a
// library part and a metadata file that names a worksheet. The drawing has two lines and one
// circle, which are the counts expected below.
TEST(ProcessRoute, APackageBecomesHostContentInOneUndoStep)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const int port = kvtest::FreePort();
    // Called directly and not through RunScript, because kScript unpacks just five arguments, the
    // host and these four, and has no use for an extra one.
    const kvtest::ProcessResult r = hosttest::ConsoleScript(
        kScript, {kvtest::BinPath("Vanteos.so"), std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so",
                  std::to_string(port), root.path()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["code"].asInt(), 0);
    // Accepts the whole 2xx range. When curl gets no answer at all the status ends up as 0 and
    // fails here, with the body in the message.
    EXPECT_GE(out["status"].asInt(), 200) << out["body"].asString();
    EXPECT_LT(out["status"].asInt(), 300) << out["body"].asString();
    EXPECT_EQ(out["lines_before"].asString(), "2 lines") << out.toStyledString();
    EXPECT_EQ(out["circles"].asString(), "1 circle");
    // Listed after a single undo, so both lines of the drawing belonged to the same step.
    EXPECT_EQ(out["lines_after"].asString(), "0 lines");
    ASSERT_EQ(out["sheet"].size(), 1u) << out.toStyledString();
    // The name comes from the metadata, not from the name of the package or the drawing, and the
    // id w-7 is expected as the worksheet's reference.
    EXPECT_EQ(out["sheet"][0].asString().rfind("worksheet \"Site plan\" ", 0), 0u);
    EXPECT_NE(out["sheet"][0].asString().find("reference \"w-7\""), std::string::npos);
    // As for other traces the sign is turned round: offsets 12 and 34 in the metadata become -12
    // and -34.
    EXPECT_NE(out["trace"].asString().find("offset -12.000000 -34.000000"), std::string::npos) << out["trace"];
    // Here the script returns the complete console output, so the step is picked out by comparing
    // whole lines. The host's own messages, which begin with "host: undo step: ", do not match.
    bool step = false;
    for (const Json::Value& l : out["lines"])
        step = step || l.asString() == "step: Create Korvel Document";
    EXPECT_TRUE(step) << out.toStyledString();
    // The report: the drawing's line and the library line.
    const std::string body = out["body"].asString();
    // One line break separates the two lines of the report. The break that curl writes before the
    // status code is not counted, as rpartition in the script has already cut it off. A line for
    // the false picture would raise the count.
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 1) << body;
}
