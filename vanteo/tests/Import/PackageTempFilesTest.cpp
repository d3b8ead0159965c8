// What packages posted to Vanteos in korvel-host (a real child process, as
// `make run` starts it) leave in the library's temporary folder: nothing once
// each import has ended, whether it worked or failed; and each host's part of
// the folder stays while that host runs, whatever another host does.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include "Utils/CUtils.h"

#include <gtest/gtest.h>

namespace {

// Ten packages, the seventh not a ZIP archive at all; after each, what the
// temporary folder holds.
const char* const kImportsScript = R"PY(
import io, json, os, subprocess, sys, zipfile
from host_console import Console
host, vanteos, port, work, temp = sys.argv[1:6]
def package(i):
    path = os.path.join(work, "package%d.zip" % i)
    if i == 6:
        with open(path, "wb") as f:
            f.write(b"PK\x03\x04 this is no archive" * 100)
        return path
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w") as z:
        z.writestr("plan%d.svg" % i, '<svg><line x1="0" y1="0" x2="%d" y2="0"/></svg>' % (i + 1))
        z.writestr(".hidden", "a member whose name begins with a dot")
        z.writestr("deeper/leaf.txt", "in a folder of the archive")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("inner.zip", inner.getvalue())
        z.writestr("notes.bin", os.urandom(200000))
    return path
def entries():
    found = []
    for top, folders, files in os.walk(temp):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(top, name), temp))
    return sorted(found)
host = Console(host, [vanteos], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
own = "process-%d" % host.p.pid
runs = []
for i in range(10):
    r = subprocess.run(["curl", "-sS", "--max-time", "60", "-o", "/dev/null", "-w", "%{http_code}",
                        "-H", "X-Korvel-Access-Token: " + token, "-H", "Content-Type: application/zip",
                        "-H", 'Content-Disposition: attachment; filename="package%d.zip"' % i,
                        "--data-binary", "@" + package(i), "http://127.0.0.1:%d/process" % api],
                       capture_output=True, text=True)
    runs.append({"status": int(r.stdout or 0), "left": [e for e in entries() if e != own + ".lock"]})
lines = host.run("list line")
host.quit()
print(json.dumps({"runs": runs, "lines": lines, "after": entries(), "code": host.returncode}))
)PY";

// Host A runs with a file in its part; host B starts and ends; parts of
// processes that ended (one with its lock file, one from an older program
// without) are gone, A's part is not, and A's end removes its own.
const char* const kTwoHostsScript = R"PY(
import json, os, subprocess, sys
from host_console import Console
host, vanteos, port, work, temp, second = sys.argv[1:7]
def entries():
    return sorted(os.listdir(temp)) if os.path.isdir(temp) else []
def ended():
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid
gone, older = ended(), ended()
for name in ["process-%d" % gone, "process-%d" % older]:
    os.makedirs(os.path.join(temp, name, "ext"), exist_ok=True)
    with open(os.path.join(temp, name, "ext", "left.bin"), "w") as f:
        f.write("left by a host that was killed")
# The first with a lock file nobody holds, the second as an older host left it.
open(os.path.join(temp, "process-%d.lock" % gone), "w").close()
a = Console(host, [vanteos], env={"KV_VANTEOS_FIRST_PORT": port})
a.say("menu 32500 1")
a.browser()
part = os.path.join(temp, "process-%d" % a.p.pid)
os.makedirs(os.path.join(part, "pkg_busy"), exist_ok=True)
with open(os.path.join(part, "pkg_busy", "package.zip"), "w") as f:
    f.write("being imported by A")
at_a = entries()
b = Console(host, [vanteos], env={"KV_VANTEOS_FIRST_PORT": second})
b.say("menu 32500 1")
b.browser()
with_b = entries()
b_part = "process-%d" % b.p.pid
b.quit()
after_b = entries()
kept = os.path.exists(os.path.join(part, "pkg_busy", "package.zip"))
a.quit()
print(json.dumps({"gone": gone, "older": older, "a": "process-%d" % a.p.pid, "b": b_part, "at_a": at_a, "with_b": with_b,
                  "after_b": after_b, "kept": kept, "after_a": entries(), "codes": [a.returncode, b.returncode]}))
)PY";

std::string TempFolder()
{
    std::string temp = CUtils::WstringToStringUTF8(CUtils::GetTempPathKV());
    temp.pop_back();
    return temp;
}

bool HavePeers() { return kvtest::HaveProgram("python3") && kvtest::HaveProgram("curl"); }

} // namespace

TEST(PackageTempFiles, TenImportsOneOfThemFailingLeaveNothingBehind)
{
    if (!HavePeers())
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const std::string temp = TempFolder();
    const kvtest::ProcessResult r = hosttest::ConsoleScript(
        kImportsScript, {kvtest::BinPath("Vanteos.so"), std::to_string(kvtest::FreePort()), root.path(), temp});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["code"].asInt(), 0);
    ASSERT_EQ(out["runs"].size(), 10u) << out;
    for (Json::ArrayIndex i = 0; i < out["runs"].size(); ++i) {
        const Json::Value& run = out["runs"][i];
        // The seventh fails to unpack; the others are made.
        if (i == 6)
            EXPECT_EQ(run["status"].asInt(), 500) << i;
        else
            EXPECT_EQ(run["status"].asInt() / 100, 2) << i;
        // At most this host's own part, empty, stays while it runs.
        for (const Json::Value& entry : run["left"])
            EXPECT_EQ(entry.asString().rfind("process-", 0), 0u) << i << ": " << run["left"];
        EXPECT_LE(run["left"].size(), 1u) << i << ": " << run["left"];
    }
    const Json::Value& lines = out["lines"];
    ASSERT_GT(lines.size(), 0u);
    EXPECT_EQ(lines[lines.size() - 1].asString(), "9 lines") << lines;
    EXPECT_EQ(out["after"].size(), 0u) << out["after"];
}

TEST(PackageTempFiles, AHostsPartSurvivesAnotherHostsStartAndEnd)
{
    if (!HavePeers())
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const std::string temp = TempFolder();
    const kvtest::ProcessResult r =
        hosttest::ConsoleScript(kTwoHostsScript, {kvtest::BinPath("Vanteos.so"), std::to_string(kvtest::FreePort()),
                                                  root.path(), temp, std::to_string(kvtest::FreePort())});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["codes"], kvtest::ParseJson("[0, 0]"));
    const std::string gone = "process-" + std::to_string(out["gone"].asInt());
    const std::string older = "process-" + std::to_string(out["older"].asInt());
    const std::string a = out["a"].asString();
    const std::string b = out["b"].asString();
    auto has = [](const Json::Value& list, const std::string& name) {
        for (const Json::Value& e : list)
            if (e.asString() == name)
                return true;
        return false;
    };
    // A's start removed what the ended processes left and holds its own part.
    EXPECT_FALSE(has(out["at_a"], gone)) << out["at_a"];
    EXPECT_FALSE(has(out["at_a"], gone + ".lock")) << out["at_a"];
    EXPECT_FALSE(has(out["at_a"], older)) << out["at_a"];
    EXPECT_TRUE(has(out["at_a"], a)) << out["at_a"];
    EXPECT_TRUE(has(out["at_a"], a + ".lock")) << out["at_a"];
    // B's start and end leave A's part whole; B's own goes with B.
    EXPECT_TRUE(has(out["with_b"], a)) << out["with_b"];
    EXPECT_TRUE(has(out["with_b"], b + ".lock")) << out["with_b"];
    EXPECT_TRUE(out["kept"].asBool());
    EXPECT_EQ(out["after_b"], kvtest::ParseJson("[\"" + a + "\", \"" + a + ".lock\"]")) << out["after_b"];
    EXPECT_EQ(out["after_a"].size(), 0u) << out["after_a"];
}
