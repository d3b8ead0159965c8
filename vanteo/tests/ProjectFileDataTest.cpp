// Module files beside the open project, in korvel-host as `make run` starts
// it (the sample house), asked with curl and the console's token.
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
def curl(path):
    r = subprocess.run(["curl", "-sS", "--max-time", "30", "-H", "X-Korvel-Access-Token: " + token,
                        "-w", "\n%{http_code}\n%{content_type}", "http://127.0.0.1:%d/%s" % (api, path)],
                       capture_output=True)
    body, status, kind = r.stdout.rsplit(b"\n", 2)
    return [int(status or 0), body.decode(errors="replace"), kind.decode()]
out = {m: curl("project_data?type=file&module=" + m) for m in ["json", "txt", "never-written"]}
host.quit()
out["code"] = host.returncode
print(json.dumps(out))
)PY";

} // namespace

TEST(ProjectFileData, FilesNeverWrittenBesideTheSampleHouseAnswerEmpty)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const kvtest::ProcessResult r = hosttest::ConsoleScript(
        kScript, {kvtest::BinPath("Vanteos.so"), kvtest::BinPath("Ostrel.so"), std::to_string(kvtest::FreePort())});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["code"].asInt(), 0);
    for (const char* module : {"json", "txt", "never-written"}) {
        SCOPED_TRACE(module);
        EXPECT_EQ(out[module][0].asInt(), 200) << out[module];
        EXPECT_EQ(out[module][1].asString(), "");
        EXPECT_EQ(out[module][2].asString(), "application/octet-stream");
    }
}
