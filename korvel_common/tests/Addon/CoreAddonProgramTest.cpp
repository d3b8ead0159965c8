// korvel-host as a real child process with the core test add-on, driven by a
// python3 script: the console's "browser" gives the address and token, curl's
// part is played by http.client, and the console's "undo" takes a POST back.
#include "Network/ServerTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const char* const kScript = R"PY(
import http.client, json, os, re, subprocess, sys, time
host, addon, port = sys.argv[1], sys.argv[2], sys.argv[3]
env = dict(os.environ, KV_CORE_TEST_FIRST_PORT=port)
p = subprocess.Popen([host, "--console", "--no-addons", "--addon", addon], stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
def say(line):
    p.stdin.write(line + "\n"); p.stdin.flush()
def wait_for(pattern):
    deadline = time.time() + 60
    while time.time() < deadline:
        line = p.stdout.readline()
        if not line:
            break
        m = re.search(pattern, line)
        if m:
            return m
    raise SystemExit("no line matching " + pattern)
say("browser")
m = wait_for(r"^address http://127\.0\.0\.1:(\d+)/ token ([0-9a-zA-Z]{48})$")
c = http.client.HTTPConnection("127.0.0.1", int(m.group(1)), timeout=60)
c.request("GET", "/element/wall?array=1")
r = c.getresponse(); r.read()
refused = r.status
h = {"X-Korvel-Access-Token": m.group(2)}
c.request("GET", "/element/wall?array=1", headers=h)
r = c.getresponse()
walls = len(json.loads(r.read())["elements"])
wall = {"header": {}, "placement": {"ref_line": {"beg": {"x": 0, "y": 20}, "end": {"x": 5, "y": 20}}, "height": 2}}
c.request("POST", "/element/wall", body=json.dumps({"elements": [wall, wall]}), headers=h)
r = c.getresponse()
made = json.loads(r.read())
say("list wall")
after = wait_for(r"^(\d+) walls$").group(1)
say("undo")
say("list wall")
undone = wait_for(r"^(\d+) walls$").group(1)
say("quit")
p.stdin.close()
rest = p.stdout.read()
p.wait(timeout=60)
print(refused, walls, r.status, len(made), after, undone, "bye" in rest, p.returncode)
)PY";

} // namespace

TEST(CoreAddonProgram, BrowserGivesTheTokenAndTheConsolesUndoTakesAPostBack)
{
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    kvtest::ProcessResult r = servertest::Python(
        kScript, {kvtest::BinPath("korvel-host"), std::string(KORVEL_CORE_TEST_ADDONS) + "/KvCoreTestAddon.so",
                  std::to_string(kvtest::FreePort())});
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "403 10 200 2 12 10 True 0") << r.err;
}
