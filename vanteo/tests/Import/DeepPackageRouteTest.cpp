// A posted package whose metadata nests 100,000 elements deep, through the
// process route of Vanteos in korvel-host started as a user starts it: the
// metadata is refused, the rest of the package is created and the host
// lives on.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The embedded Python script builds the package, starts the host on its console, obtains port and
// token from it and posts the package with curl. It then queries lines and worksheets, quits the
// host and prints a single JSON object. The C++ test supplies a port and a temporary root and
// checks that object, so the script's keys and the test's lookups have to change together.
const char* const kScript = R"PY(
import json, os, re, subprocess, sys, zipfile
from host_console import Console
host, vanteos, port, work = sys.argv[1:5]
package = os.path.join(work, 'package.zip')
with zipfile.ZipFile(package, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('plan.svg', '<svg><line x1="0" y1="0" x2="10" y2="0"/><line x1="0" y1="0" x2="0" y2="10"/></svg>')
    z.writestr('package.metadata', '<metadata><worksheet><name>Deep</name>' + '<a>' * 100000)
host = Console(host, [vanteos], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
r = subprocess.run(["curl", "-sS", "--max-time", "60", "-w", "\n%{http_code}", "-H", "X-Korvel-Access-Token: " + token,
                    "-H", "Content-Type: application/zip", "-H", 'Content-Disposition: attachment; filename="package.zip"',
                    "--data-binary", "@" + package, "http://127.0.0.1:%d/process" % api],
                   capture_output=True, text=True)
body, _, status = r.stdout.rpartition("\n")
lines = [l for l in host.run("list line") if re.match(r"^\d+ lines?$", l)]
sheets = host.run("worksheets")
host.quit()
print(json.dumps({"status": int(status or 0), "body": body, "curl": r.stderr, "lines": lines, "sheets": sheets,
                  "code": host.returncode}))
)PY";

} // namespace

TEST(ProcessRoute, APackageWithDeeplyNestedMetadataIsImportedAndTheHostLives)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    // The host started below inherits this variable. Being declared after root, it is restored
    // before the directory is removed.
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const int port = kvtest::FreePort();
    // Three arguments are passed but the script unpacks four: the host's path comes first, from
    // ConsoleScript.
    const kvtest::ProcessResult r =
        hosttest::ConsoleScript(kScript, {kvtest::BinPath("Vanteos.so"), std::to_string(port), root.path()});
    // This is the script's own exit code; the host's is "code" in the JSON.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["code"].asInt(), 0) << out.toStyledString();
    // A request that got no answer has status 0 and fails here.
    EXPECT_GE(out["status"].asInt(), 200) << out.toStyledString();
    EXPECT_LT(out["status"].asInt(), 300) << out.toStyledString();
    EXPECT_FALSE(out["body"].asString().empty()) << "the report";
    ASSERT_EQ(out["lines"].size(), 1u) << out.toStyledString();
    // The SVG holds two lines, so both survived the refused metadata.
    EXPECT_EQ(out["lines"][0].asString(), "2 lines");
    for (const Json::Value& l : out["sheets"])
        EXPECT_EQ(l.asString().find("Deep"), std::string::npos) << "no worksheet from refused metadata";
}
