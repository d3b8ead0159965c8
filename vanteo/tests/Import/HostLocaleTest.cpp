// korvel-host takes the user's locale as a desktop program does. Under a
// German locale (decimal comma) a package with a drawing, a terrain and a
// catalogue, read back through the local web API with its thermal and ETICS
// data, and user data written and read again give the very bytes of a run in
// the C locale.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Arguments one to six are the host, two add-ons, a port, the work directory and the locale, which
// travels to the host in LANG. Each answer is printed as a status and a body. A failed curl gives
// status 0 and an attribute that isn't found gives index 0, so such trouble mostly shows in the
// checks below and not as a Python error. shown() reports 200 when the console listed records, so
// console output and web answers can be checked alike. Guids and modification times are masked,
// since they would break the comparison of bytes.
const char* const kScript = R"PY(
import json, re, subprocess, sys, zipfile
from host_console import Console
host, vanteos, companion, port, work, locale = sys.argv[1:7]
catalogue = (
    "<Catalogue><Fills><Fill Name='Kv Sand'><Index>1</Index><Pattern>F0F0F0F0F0F0F0F0</Pattern>"
    "<VectorFillData><OffsetedFillLine><Frequency>2.5</Frequency><Angle>22.5</Angle></OffsetedFillLine>"
    "</VectorFillData></Fill></Fills>"
    "<BuildingMaterials><BuildingMaterial><Name>Kv Mineral Wool</Name><Index>1</Index><CutFill>1</CutFill>"
    "<ThermalConductivity>0.035</ThermalConductivity><Density>137.5</Density><HeatCapacity>1030.25</HeatCapacity>"
    "</BuildingMaterial></BuildingMaterials>"
    "<CompositeWall Name='Kv ETICS Wall'><Index>1</Index><Flags>CompositeWall</Flags>"
    "<TotalThickness>0.325</TotalThickness>"
    "<Skin><BuildingMaterialIndex>1</BuildingMaterialIndex><FillThickness>0.125</FillThickness></Skin>"
    "<Skin><BuildingMaterialIndex>1</BuildingMaterialIndex><FillThickness>0.2</FillThickness></Skin>"
    "<ThermalProperties Uvalue='0.185'>"
    "<BoundaryCondition IsInternal='True' safetyRhMargin='0.05' Rhsicr='0.8'><Air t='20.5' rh='0.55'/></BoundaryCondition>"
    "<BoundaryCondition IsInternal='False' safetyRhMargin='0.125' Rhsicr='0.75'><Air t='-12.5' rh='0.845'/></BoundaryCondition>"
    "</ThermalProperties>"
    "<Etics><UsageCategory>B</UsageCategory><InsulationType>MW</InsulationType><MontageType>A</MontageType>"
    "<SelectedAnchor>1</SelectedAnchor><Anchors>"
    "<Anchor guid='a-1' Name='Kv Anchor 8' Montage='flush' Rpanel='0.175' Rjoint='0.1125' InSituForce='0.225'/>"
    "<Anchor guid='a-2' Name='Kv Anchor 10' Montage='recessed' Rpanel='0.25' Rjoint='0.15' InSituForce='1.5e-1'/>"
    "</Anchors></Etics></CompositeWall></Catalogue>")
package = work + "/package.zip"
with zipfile.ZipFile(package, "w") as z:
    z.writestr("plan.svg", '<svg><line x1="0.5" y1="0.25" x2="10.75" y2="0.125"/>'
                           '<circle cx="1.5" cy="1.25" r="0.75"/></svg>')
    z.writestr("terrain.txt", "0.5,0.25,1.5\n10.25,0.5,2.75\n10.5,10.25,3.125\n0.25,10.5,4.5\n")
    z.writestr("catalogue.xml", catalogue)
    z.writestr("package.metadata", '<metadata><worksheet><name>Site</name><id>s-1</id>'
                                   '<trace offset-x="3.5" offset-y="4.25">current</trace></worksheet></metadata>')
env = {"KV_VANTEOS_FIRST_PORT": port, "LANG": locale, "LC_ALL": "", "LC_NUMERIC": "", "LC_MESSAGES": ""}
host = Console(host, [vanteos, companion], env=env)
host.say("menu 32500 1")
api, token = host.browser()
url = "http://127.0.0.1:%d/" % api
def curl(path, *args):
    r = subprocess.run(["curl", "-sS", "--max-time", "60", "-w", "\n%{http_code}", "-H", "X-Korvel-Access-Token: " + token]
                       + list(args) + [url + path], capture_output=True, text=True)
    body, _, status = r.stdout.rpartition("\n")
    return {"status": int(status or 0), "body": body}
out = {}
out["process"] = curl("process", "-H", "Content-Type: application/zip",
                      "-H", 'Content-Disposition: attachment; filename="package.zip"', "--data-binary", "@" + package)
def index(kind, name):
    listed = json.loads(curl("attribute/" + kind)["body"] or "{}").get("attributes", {})
    found = [i for i, a in listed.items() if '"%s"' % name in json.dumps(a)]
    return found[0] if found else "0"
composite = index("sandwich", "Kv ETICS Wall")
material = index("building_material", "Kv Mineral Wool")
out["composite"] = curl("attribute/sandwich/%s?details=1&layers=1&user_data=1" % composite)
out["material"] = curl("attribute/building_material/%s?details=1&user_data=1" % material)
out["fills"] = curl("attribute/fill?details=1&definitions=1")
# The drawing and the terrain as the host keeps them.
def shown(kind):
    records = []
    for l in host.run("list " + kind):
        if " %s story " % kind in l:
            records.append("\n".join(x for x in host.run("show " + l.split()[0]) if not x.startswith("host: ")))
    return {"status": 200 if records else 0, "body": "\n".join(records)}
out["trace"] = [l for l in host.run("worksheets") if l.startswith("trace reference of ")]
out["lines"] = shown("line")
out["circles"] = shown("circle")
out["meshes"] = shown("mesh")
wall = [l.split()[0] for l in host.run("list wall") if " wall story " in l][0]
out["write"] = curl("element/wall/" + wall, "-X", "POST", "--data-binary", json.dumps(
    {"header": {"type": "wall"}, "user_data": {"element_synchronisation": {
        "sync_height": True, "position_offset": {"x": 0.5, "y": -1.25, "z": 1e-7}, "position_origin_z": 2.75}}}))
out["wall"] = curl("element/wall/%s?user_data=1" % wall)
out["write_composite"] = curl("attribute/sandwich/" + composite, "-X", "POST", "--data-binary", json.dumps(
    {"user_data": {"properties": {"unique": {"lambda": "0.035", "share": "12.5"}}}}))
out["composite_again"] = curl("attribute/sandwich/%s?user_data=1" % composite)
host.quit()
# New attributes and elements get new guids and times in each run.
out["trace"] = [re.sub(r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}", "<guid>", l) for l in out["trace"]]
for answer in out.values():
    if isinstance(answer, dict):
        answer["body"] = re.sub(r'"modified":"[^"]*"', '"modified":""',
                                re.sub(r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}", "<guid>", answer["body"]))
out["code"] = host.returncode
print(json.dumps(out))
)PY";

// Runs the whole script once in a host process of its own. The directory and the port are new for
// each call, so the second run can't pick up attributes or user data that the first one left
// behind.
Json::Value RunHost(const std::string& locale)
{
    kvtest::TempDir root;
    // Declared after the directory, and so undone before it is removed: the variable never names a
    // directory that is already gone.
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    // The list gives only five of the six arguments that the script reads; the path of the host,
    // its first, has to be put in front by ConsoleScript. The order here must match the unpacking
    // at the top of the script.
    const kvtest::ProcessResult r =
        hosttest::ConsoleScript(kScript, {kvtest::BinPath("Vanteos.so"), kvtest::BinPath("Ostrel.so"),
                                          std::to_string(kvtest::FreePort()), root.path(), locale});
    // This check doesn't end the function, so the output is parsed even after a failed run, and
    // the caller's checks add what is missing from the answers.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return kvtest::ParseJson(r.out);
}

bool HaveGermanLocale()
{
    // Copied into a string because the pointer from setlocale may refer to storage that the next
    // call overwrites.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const bool have = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // The locale was set only to learn whether it is installed. It is put back because it applies
    // to the whole test process; the host, a process of its own, gets its locale from the
    // environment.
    std::setlocale(LC_ALL, before.c_str());
    return have;
}

} // namespace

TEST(HostLocale, AGermanLocaleLeavesEveryNumberOfAPackageAndOfUserDataAsInTheCLocale)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    // setlocale fails for a locale that isn't installed and changes nothing. The host would then
    // go on writing decimal points, and the check for the comma below would fail with no fault in
    // the import.
    if (!HaveGermanLocale())
        GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/install-deps generates it)";
    // The run in the C locale is the reference. Both runs take the same package and the same
    // requests, so a difference between the bodies comes down to the locale.
    const Json::Value plain = RunHost("C.UTF-8");
    const Json::Value german = RunHost("de_DE.UTF-8");
    EXPECT_EQ(plain["code"].asInt(), 0);
    EXPECT_EQ(german["code"].asInt(), 0);
    // The German run did reach the host's C library: its console, which
    // writes numbers for a person, shows them with the decimal comma. The
    // trace's offsets themselves came through the add-on as the package says.
    ASSERT_EQ(plain["trace"].size(), 1u) << plain;
    // Both sizes are asserted, not just expected, since the first entry of each list is read right
    // below.
    ASSERT_EQ(german["trace"].size(), 1u) << german;
    // The trace is left out of the loop below because its text must differ between the runs. The
    // package gives the offsets 3.5 and 4.25; the console shows them with the sign reversed and
    // six decimals, with a point in one run and a comma in the other.
    EXPECT_NE(plain["trace"][0].asString().find(" offset -3.500000 -4.250000 "), std::string::npos) << plain["trace"];
    EXPECT_NE(german["trace"][0].asString().find(" offset -3,500000 -4,250000 "), std::string::npos) << german["trace"];
    // The names are the keys under which the script stores its answers. A key that is missing
    // reads as null and so as status 0, which fails the check with a message instead of stopping
    // the test.
    for (const char* answer : {"process", "composite", "material", "fills", "lines", "circles", "meshes", "write",
                               "wall", "write_composite", "composite_again"}) {
        SCOPED_TRACE(answer);
        // Only the C run's status is looked at. The German run is held to it through the body,
        // which must be the same byte for byte.
        EXPECT_EQ(plain[answer]["status"].asInt(), 200) << plain[answer]["body"];
        EXPECT_EQ(german[answer]["body"].asString(), plain[answer]["body"].asString());
    }
    // What was read back holds the package's numbers.
    const std::string composite = plain["composite"]["body"].asString();
    // Equal bodies alone would also come from two runs that lose the same digits, for example
    // everything behind the decimal point. These are the thermal and anchor values of the
    // catalogue, looked for as plain text with a decimal point.
    for (const char* number :
         {"0.185", "0.05", "0.8", "20.5", "0.55", "-12.5", "0.845", "0.175", "0.1125", "0.225", "0.15"})
        EXPECT_NE(composite.find(number), std::string::npos) << number << " in " << composite;
    // This number isn't from the package: it is the position_origin_z that the script wrote to the
    // wall as user data and then read again.
    EXPECT_NE(plain["wall"]["body"].asString().find("2.75"), std::string::npos) << plain["wall"]["body"];
}
