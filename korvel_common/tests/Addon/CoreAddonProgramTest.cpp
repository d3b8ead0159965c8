// korvel-host as a real child process with the core test add-on, driven by a
// python3 script: the console's "browser" gives the address and token, curl's
// part is played by http.client, and the console's "undo" takes a POST back.
#include "HostConsole.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const char* const kScript = R"PY(
import http.client, json, sys
from host_console import Console
host, addon, port = sys.argv[1], sys.argv[2], sys.argv[3]
host = Console(host, [addon], env={"KV_CORE_TEST_FIRST_PORT": port})
api, token = host.browser()
c = http.client.HTTPConnection("127.0.0.1", api, timeout=60)
c.request("GET", "/element/wall?array=1")
r = c.getresponse(); r.read()
refused = r.status
h = {"X-Korvel-Access-Token": token}
c.request("GET", "/element/wall?array=1", headers=h)
r = c.getresponse()
walls = len(json.loads(r.read())["elements"])
wall = {"header": {}, "placement": {"ref_line": {"beg": {"x": 0, "y": 20}, "end": {"x": 5, "y": 20}}, "height": 2}}
c.request("POST", "/element/wall", body=json.dumps({"elements": [wall, wall]}), headers=h)
r = c.getresponse()
made = json.loads(r.read())
host.say("list wall")
after = host.wait_for(r"^(\d+) walls$").group(1)
host.say("undo")
host.say("list wall")
undone = host.wait_for(r"^(\d+) walls$").group(1)
rest = host.quit()
print(refused, walls, r.status, len(made), after, undone, "bye" in rest, host.returncode)
)PY";

} // namespace

TEST(CoreAddonProgram, BrowserGivesTheTokenAndTheConsolesUndoTakesAPostBack)
{
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    kvtest::ProcessResult r = hosttest::ConsoleScript(
        kScript, {std::string(KORVEL_CORE_TEST_ADDONS) + "/KvCoreTestAddon.so", std::to_string(kvtest::FreePort())});
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "403 10 200 2 12 10 True 0") << r.err;
}
