// Element reads in korvel-host as `make run` starts it (Vanteos and Ostrel),
// with curl and the console's token: the same read twice gives the same
// bytes, a change through the host, or an undo and redo on its console,
// shows in the very next read, and different reads give their own answers.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const char* const kScript = R"PY(
import json, subprocess, sys
from host_console import Console
host, vanteos, ostrel, port = sys.argv[1:5]
host = Console(host, [vanteos, ostrel], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
def curl(path, *extra):
    r = subprocess.run(["curl", "-sS", "--max-time", "30", "-H", "X-Korvel-Access-Token: " + token,
                        "-w", "\n%{http_code}"] + list(extra) + ["http://127.0.0.1:%d/%s" % (api, path)],
                       capture_output=True)
    body, _, status = r.stdout.rpartition(b"\n")
    if int(status or 0) != 200:
        raise SystemExit("%s answered %s: %s" % (path, status, body[:300]))
    return body
def walls(path):
    return {e["header"]["id"]: e for e in json.loads(curl(path))["elements"]}
plain, placed, slabs = "element/wall?array=1", "element/wall?array=1&placement=1", "element/slab?array=1"
out = {"rounds": []}
for _ in range(2):
    a, b, c = curl(plain), curl(placed), curl(slabs)
    out["rounds"].append({
        "plain_has_placement": any("placement" in e for e in json.loads(a)["elements"]),
        "placed_all_placement": all("placement" in e for e in json.loads(b)["elements"]),
        "slab_types": sorted({e["header"]["type"] for e in json.loads(c)["elements"]}),
        "bytes": [a.decode(), b.decode(), c.decode()]})
wall = sorted(walls(plain))[0]
before = walls(placed)[wall]["placement"]["height"]
heights = []
curl("element/wall/" + wall, "--data-binary", json.dumps({"header": {"type": "wall"}, "placement": {"height": 4.25}}))
heights.append(walls(placed)[wall]["placement"]["height"])
host.run("undo")
heights.append(walls(placed)[wall]["placement"]["height"])
host.run("redo")
heights.append(walls(placed)[wall]["placement"]["height"])
renovation = [walls(plain)[wall]["header"]["renovation"]]
curl("element/wall/" + wall, "--data-binary", json.dumps({"header": {"type": "wall", "renovation": "demolished"}}))
renovation.append(walls(plain)[wall]["header"]["renovation"])
host.run("undo")
renovation.append(walls(plain)[wall]["header"]["renovation"])
out.update({"before": before, "heights": heights, "renovation": renovation})
host.quit()
out["code"] = host.returncode
print(json.dumps(out))
)PY";

} // namespace

TEST(ElementAnswersOnHost, AChangeShowsInTheNextReadAndEveryReadKeepsItsOwnAnswer)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    kvtest::ProcessResult r = hosttest::ConsoleScript(
        kScript, {kvtest::BinPath("Vanteos.so"), kvtest::BinPath("Ostrel.so"), std::to_string(kvtest::FreePort())});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["code"].asInt(), 0);
    ASSERT_EQ(out["rounds"].size(), 2u) << r.out;
    for (const Json::Value& round : out["rounds"]) {
        EXPECT_FALSE(round["plain_has_placement"].asBool());
        EXPECT_TRUE(round["placed_all_placement"].asBool());
        EXPECT_EQ(round["slab_types"], kvtest::ParseJson(R"(["slab"])"));
    }
    // The same read again gives the same bytes.
    EXPECT_EQ(out["rounds"][0]["bytes"], out["rounds"][1]["bytes"]);
    const double before = out["before"].asDouble();
    ASSERT_NE(before, 4.25);
    EXPECT_EQ(out["heights"], kvtest::ParseJson("[4.25, " + out["before"].toStyledString() + ", 4.25]")) << r.out;
    ASSERT_EQ(out["renovation"].size(), 3u);
    EXPECT_NE(out["renovation"][0].asString(), "demolished");
    EXPECT_EQ(out["renovation"][1].asString(), "demolished");
    EXPECT_EQ(out["renovation"][2], out["renovation"][0]);
}
