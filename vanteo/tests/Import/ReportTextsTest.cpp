// The report of a package posted to korvel-host as `make run` starts it, in
// the user's language: English, and Czech when the session's language is
// Czech. Every line reads as words of the shipped localisation database,
// never as a key, and the composite assignment line carries its count.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include "Foundation/LocalizationManager.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

// A drawing, a terrain and a catalogue whose composite goes to the selection
// (two walls of the sample house); the report, the texts the report is made
// of in the given language, and the console's lines of dialogs, alerts and
// the progress window.
const char* const kScript = R"PY(
import io, json, sqlite3, subprocess, sys, zipfile
from host_console import Console
host, vanteos, companion, port, work, texts, language, locale = sys.argv[1:9]
db = sqlite3.connect(texts)
def T(key):
    row = db.execute("select value from string join language on string.language = language.id "
                     "where key = ? and full_code = ?", (key, language)).fetchone()
    return row[0] if row else None
catalogue = ("<Catalogue><Fills><Fill Name='Kv Sand'><Index>1</Index><Pattern>F0F0F0F0F0F0F0F0</Pattern></Fill>"
             "</Fills><BuildingMaterials><BuildingMaterial><Name>Kv Clay</Name><Index>1</Index>"
             "<CutFill>1</CutFill></BuildingMaterial></BuildingMaterials>"
             "<CompositeWall Name='Kv Wall'><Index>1</Index><Flags>CompositeWall</Flags>"
             "<TotalThickness>0.3</TotalThickness><ApplyOnSelection>1</ApplyOnSelection>"
             "<Skin><BuildingMaterialIndex>1</BuildingMaterialIndex><FillThickness>0.3</FillThickness></Skin>"
             "</CompositeWall></Catalogue>")
package = work + "/package.zip"
with zipfile.ZipFile(package, "w") as z:
    z.writestr("plan.svg", '<svg><line x1="0" y1="0" x2="10" y2="0"/></svg>')
    z.writestr("terrain.txt", "0,0,1\n10,0,2\n10,10,3\n0,10,4\n")
    z.writestr("catalogue.xml", catalogue)
env = {"KV_VANTEOS_FIRST_PORT": port, "LANG": locale, "LC_ALL": "", "LC_MESSAGES": ""}
host = Console(host, [vanteos, companion], env=env)
walls = [l.split()[0] for l in host.run("list wall") if " wall story " in l][:2]
selected = host.run("select " + " ".join(walls))
host.say("menu 32500 1")
api, token = host.browser()
r = subprocess.run(["curl", "-sS", "--max-time", "60", "-w", "\n%{http_code}", "-H", "X-Korvel-Access-Token: " + token,
                    "-H", "Content-Type: application/zip", "-H", 'Content-Disposition: attachment; filename="package.zip"',
                    "--data-binary", "@" + package, "http://127.0.0.1:%d/process" % api], capture_output=True, text=True)
body, _, status = r.stdout.rpartition("\n")
host.run("#")
host.quit()
keys = ["STR_CADASTRE", "STR_GEOMESH", "STR_FILL", "STR_BUILDING_MATERIAL", "STR_COMPOSITE", "STR_ASSIGNED_NR",
        "STR_CREATED_SUCCESSFULLY", "STR_ALREADY_EXISTS", "STR_ERROR_CREATING", "STR_NOT_ASSIGNED", "STR_ASSIGN_FAILED"]
shown = [l for l in host.lines if l.startswith(("host: alert [", "host: dialog [", "host: process window "))]
print(json.dumps({"status": int(status or 0), "body": body, "walls": len(walls), "selected": selected,
                  "texts": {k: T(k) for k in keys}, "shown": shown, "code": host.returncode}))
)PY";

struct Report
{
    Json::Value out;
    std::string body;
    Json::Value texts;
};

Report Post(const std::string& language, const std::string& locale)
{
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const kvtest::ProcessResult r = hosttest::ConsoleScript(
        kScript, {kvtest::BinPath("Vanteos.so"), kvtest::BinPath("Ostrel.so"), std::to_string(kvtest::FreePort()),
                  root.path(), kvtest::BinPath("vanteos_loc.db"), language, locale});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    Report report;
    report.out = kvtest::ParseJson(r.out);
    report.body = report.out["body"].asString();
    report.texts = report.out["texts"];
    return report;
}

// The words of a text that look like keys of the table: none of the plain
// words ("name", "Room"), which a report may well contain.
std::set<std::string> RawKeys(const std::string& text)
{
    std::set<std::string> keys;
    for (int code = 0; code < kLocalizedStringCodeCount; ++code) {
        const std::string key = LocalizedStringKey(static_cast<LocalizedStringCode>(code));
        if (!std::regex_match(key, std::regex("[A-Z]?[a-z]+")))
            keys.insert(key);
    }
    std::set<std::string> found;
    const std::regex word("[A-Za-z0-9_.]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
        std::string w = it->str();
        while (!w.empty() && w.back() == '.')
            w.pop_back();
        if (keys.count(w) || w.rfind("STR_", 0) == 0)
            found.insert(w);
    }
    return found;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void ExpectAReportInWords(const Report& r, const char* language)
{
    SCOPED_TRACE(language);
    const Json::Value& t = r.texts;
    for (const char* key : {"STR_CADASTRE", "STR_GEOMESH", "STR_FILL", "STR_BUILDING_MATERIAL", "STR_COMPOSITE",
                            "STR_ASSIGNED_NR", "STR_CREATED_SUCCESSFULLY"})
        ASSERT_TRUE(t[key].isString()) << key << " has no " << language << " text";
    EXPECT_EQ(r.out["code"].asInt(), 0);
    EXPECT_EQ(r.out["status"].asInt(), 200) << r.body;
    ASSERT_EQ(r.out["walls"].asInt(), 2) << r.out["selected"];
    EXPECT_EQ(RawKeys(r.body), std::set<std::string>()) << r.body;
    std::string shown;
    for (const Json::Value& line : r.out["shown"])
        shown += line.asString() + "\n";
    EXPECT_EQ(RawKeys(shown), std::set<std::string>()) << shown;

    // One line per item, each with the item's text and its outcome.
    const std::string created = t["STR_CREATED_SUCCESSFULLY"].asString();
    const std::string fill = t["STR_FILL"].asString();
    const std::string clay = t["STR_BUILDING_MATERIAL"].asString();
    for (const std::string& item :
         {t["STR_CADASTRE"].asString(), t["STR_GEOMESH"].asString(), fill + (fill.back() == ' ' ? "" : " ") + "Kv Sand",
          clay + (clay.back() == ' ' ? "" : " ") + "Kv Clay"}) {
        bool found = false;
        for (size_t at = 0; (at = r.body.find(item, at)) != std::string::npos; ++at) {
            const size_t end = r.body.find('\n', at);
            found = found || Contains(r.body.substr(at, end - at), created);
        }
        EXPECT_TRUE(found) << item << " | " << created << "\n" << r.body;
    }
    EXPECT_FALSE(Contains(r.body, t["STR_ERROR_CREATING"].asString())) << r.body;

    // The composite's text, its name directly after it, then the count.
    std::string assigned = t["STR_ASSIGNED_NR"].asString();
    ASSERT_TRUE(Contains(assigned, "{0}")) << assigned;
    assigned.replace(assigned.find("{0}"), 3, "2");
    const std::string line = t["STR_COMPOSITE"].asString() + "Kv Wall" + assigned + "\n";
    EXPECT_TRUE(Contains(r.body, line)) << line << r.body;
    EXPECT_FALSE(Contains(r.body, t["STR_NOT_ASSIGNED"].asString())) << r.body;
}

} // namespace

TEST(ReportTexts, APackageReportsInWordsInEnglishAndInCzech)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    const Report english = Post("en-US", "en_US.UTF-8");
    ExpectAReportInWords(english, "en-US");
    const Report czech = Post("cs-CZ", "cs_CZ.UTF-8");
    ExpectAReportInWords(czech, "cs-CZ");
    EXPECT_NE(czech.body, english.body);
}
