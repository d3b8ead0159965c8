// A package through the local web API's process route of Vanteos in
// korvel-host (a real child process, driven on its console by python3): the
// answer holds the report, the console lists the drawing's elements and one
// undo removes them.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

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
host = Console(host, [vanteos, companion], ["--relaxed-undo"], env={"KV_VANTEOS_FIRST_PORT": port})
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

} // namespace

TEST(ProcessRoute, APackageBecomesHostContentInOneUndoStep)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const int port = kvtest::FreePort();
    const kvtest::ProcessResult r = hosttest::ConsoleScript(
        kScript, {kvtest::BinPath("Vanteos.so"), std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so",
                  std::to_string(port), root.path()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["code"].asInt(), 0);
    EXPECT_GE(out["status"].asInt(), 200) << out["body"].asString();
    EXPECT_LT(out["status"].asInt(), 300) << out["body"].asString();
    EXPECT_EQ(out["lines_before"].asString(), "2 lines") << out.toStyledString();
    EXPECT_EQ(out["circles"].asString(), "1 circle");
    EXPECT_EQ(out["lines_after"].asString(), "0 lines");
    ASSERT_EQ(out["sheet"].size(), 1u) << out.toStyledString();
    EXPECT_EQ(out["sheet"][0].asString().rfind("worksheet \"Site plan\" ", 0), 0u);
    EXPECT_NE(out["sheet"][0].asString().find("reference \"w-7\""), std::string::npos);
    EXPECT_NE(out["trace"].asString().find("offset -12.000000 -34.000000"), std::string::npos) << out["trace"];
    bool step = false;
    for (const Json::Value& l : out["lines"])
        step = step || l.asString() == "step: Create Korvel Document";
    EXPECT_TRUE(step) << out.toStyledString();
    // The report: the drawing's line and the library line.
    const std::string body = out["body"].asString();
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 1) << body;
}
