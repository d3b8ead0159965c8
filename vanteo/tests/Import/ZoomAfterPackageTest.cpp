// The zoom offered after a package through the process route of Vanteos in
// korvel-host: only a package that made elements asks, and "yes" zooms to
// what it made.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// ConsoleScript puts the host's path before the five arguments given by Process(). A dxf of "-"
// packs one file that makes no elements. Answers are queued before the request, because the
// placing and the zoom question take them later. The element may appear after the reply, so the
// script looks up to 25 times, 0.2 s apart, about five seconds in all; "-" looks once. curl
// appends the status on a line of its own, which rpartition cuts off. The single JSON object
// printed last is what Process() parses.
const char* const kScript = R"PY(
import json, os, subprocess, sys, time, zipfile
from host_console import Console
host, vanteos, ostrel, port, work, dxf = sys.argv[1:7]
package = os.path.join(work, "package.zip")
with zipfile.ZipFile(package, "w") as z:
    if dxf == "-":
        z.writestr("wood.png", "not really a picture")
    else:
        z.write(dxf, "detail.dxf")
host = Console(host, [vanteos, ostrel], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
if dxf != "-":
    host.run("answer 5000 5000")  # the placing's point: the drawing's upper left corner
    host.run("answer 17")         # "yes" to the zoom
r = subprocess.run(["curl", "-sS", "--max-time", "60", "-w", "\n%{http_code}", "-H", "X-Korvel-Access-Token: " + token,
                    "-H", "Content-Type: application/zip", "-H", 'Content-Disposition: attachment; filename="package.zip"',
                    "--data-binary", "@" + package, "http://127.0.0.1:%d/process" % api],
                   capture_output=True, text=True)
body, _, status = r.stdout.rpartition("\n")
placed = False
for _ in range(25):
    placed = "1 line" in host.run("list line")
    if placed or dxf == "-":
        break
    time.sleep(0.2)
host.quit()
print(json.dumps({"status": int(status or 0), "placed": placed, "lines": host.lines, "code": host.returncode}))
)PY";

// The English text of the zoom question in the shipped localisation database.
std::string ZoomQuestion()
{
    // sqlite3 ends its row with a newline. Left in place, it would keep the text from being found
    // inside a single console line.
    return kvtest::TrimNewlines(
        kvtest::Run({"sqlite3", "-readonly", kvtest::BinPath("vanteos_loc.db"),
                     "SELECT value FROM string JOIN language ON string.language = language.id "
                     "WHERE key = 'STR_SET_VIEWPORT_TO_NEW_OBJECTS_QUESTION' AND full_code = 'en-US'"})
            .out);
}

// What one run of the script left behind: its parsed JSON, and the console lines picked from it
// that report a zoom or contain the question.
struct Outcome
{
    Json::Value out;
    std::vector<std::string> zooms, questions;
};

// Runs the script against a root of its own. The variable is set before the script starts, so that
// the child processes inherit it, and is restored before the folder is removed, since locals are
// destroyed in reverse order.
Outcome Process(const std::string& dxf)
{
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const kvtest::ProcessResult r =
        hosttest::ConsoleScript(kScript, {kvtest::BinPath("Vanteos.so"), kvtest::BinPath("Ostrel.so"),
                                          std::to_string(kvtest::FreePort()), root.path(), dxf});
    Outcome run;
    // ASSERT_EQ cannot be used in a function that returns a value, so the failure is recorded here
    // and an empty outcome is returned. Its status then reads as 0, which matches neither test.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    if (r.exitCode != 0)
        return run;
    run.out = kvtest::ParseJson(r.out);
    const std::string question = ZoomQuestion();
    EXPECT_FALSE(question.empty());
    for (const Json::Value& l : run.out["lines"]) {
        const std::string line = l.asString();
        if (line.rfind("host: zoom ", 0) == 0)
            run.zooms.push_back(line.substr(6));
        // An empty text would be found in every line and count each of them as a question.
        if (!question.empty() && line.find(question) != std::string::npos)
            run.questions.push_back(line);
    }
    return run;
}

// A system package such as python3-ezdxf is installed for the system's interpreter; another
// python3 earlier in the PATH might not find it.
std::string Python() { return kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

} // namespace

TEST(ZoomAfterPackage, APackageWithoutElementsAsksNothingAndZoomsNowhere)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    const Outcome run = Process("-");
    // A package that places nothing is answered with 200, the drawing in the next test with 202.
    EXPECT_EQ(run.out["status"].asInt(), 200) << run.out.toStyledString();
    EXPECT_TRUE(run.questions.empty()) << run.out.toStyledString();
    EXPECT_TRUE(run.zooms.empty()) << run.out.toStyledString();
}

TEST(ZoomAfterPackage, APlacedDrawingAsksOnceAndYesZoomsToIt)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    // Has to outlive the call of Process(), whose script reads the drawing from here.
    kvtest::TempDir work;
    const std::string dxf = work / "detail.dxf";
    // A line of 2000 mm and a circle of radius 500 around (1000, 1000): 2 m wide, 1.5 m high.
    const auto made = kvtest::Run({Python(), "-c", R"(
import sys, ezdxf
doc = ezdxf.new('R2010')
msp = doc.modelspace()
msp.add_line((0, 0), (2000, 0))
msp.add_circle((1000, 1000), 500)
doc.saveas(sys.argv[1])
)",
                                   dxf});
    if (made.exitCode != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed";
    const Outcome run = Process(dxf);
    // Without a placed line the question and the zoom cannot be judged, so the test stops here.
    ASSERT_TRUE(run.out["placed"].asBool()) << run.out.toStyledString();
    EXPECT_EQ(run.out["status"].asInt(), 202) << run.out.toStyledString();
    EXPECT_EQ(run.questions.size(), 1u) << run.out.toStyledString();
    // The upper left corner at the picked point.
    EXPECT_EQ(run.zooms, (std::vector<std::string>{"zoom 5000 4998.5 5002 5000"})) << run.out.toStyledString();
}
