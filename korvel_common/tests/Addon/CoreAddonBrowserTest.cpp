// korvel-host as a real child process with the core test add-on and the
// python3 double of the browser host program: a menu starts the browser,
// the next one reaches it as "open tool", the last closes it; an "/event"
// poll wakes on the console's select.
#include "Addon/BrowserDouble.h"
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

// The poll runs on its own thread because it blocks until the server answers. The half-second
// sleep gives it time to reach the server, so that "select" happens while it waits. "late" is
// measured from just before the select to the arrival of the answer, both on this machine's clock.
// The one printed JSON object must stay the only output, since the test parses all of stdout.
const char* const kScript = R"PY(
import http.client, json, sys, threading, time
from host_console import Console
host, addon, port, modules = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
host = Console(host, [addon], env={"KV_CORE_TEST_FIRST_PORT": port, "KV_CORE_TEST_MODULE_DIR": modules})
api, token = host.browser()
host.say("list wall")
wall = host.wait_for(r"^([0-9A-F-]{36}) wall").group(1)
answer = {}
def poll():
    c = http.client.HTTPConnection("127.0.0.1", api, timeout=60)
    c.request("POST", "/event", body='{"selection":0}', headers={"X-Korvel-Access-Token": token})
    r = c.getresponse()
    answer["event"] = (r.status, json.loads(r.read()), time.time())
t = threading.Thread(target=poll); t.start()
time.sleep(0.5)
selected = time.time()
host.say("select " + wall)
t.join(30)
status, body, at = answer["event"]
host.say("menu 32500 1")
host.say("menu 32500 2")
host.say("menu 32500 3")
host.quit()
print(json.dumps({"event": body, "status": status, "late": at - selected, "code": host.returncode, "api": api}))
)PY";

} // namespace

TEST(CoreAddonBrowser, AMenuStartsTheBrowserTheNextOpensAToolTheLastClosesIt)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The project root, the modules folder and the record file live in one temporary folder, so
    // runs don't see each other's records.
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const std::string modules = root / "modules";
    // The folder has to exist before the double is written into it.
    ASSERT_EQ(mkdir(modules.c_str(), 0700), 0);
    ASSERT_TRUE(addontest::InstallBrowserDouble(modules));
    const std::string record = root / "double.jsonl";
    // Set before the script runs, so that the host program and whatever it starts can inherit the
    // name of the record file.
    kvtest::ScopedEnv recordEnv("KV_DOUBLE_RECORD", record);
    kvtest::ProcessResult r =
        hosttest::ConsoleScript(kScript, {std::string(KORVEL_CORE_TEST_ADDONS) + "/KvCoreTestAddon.so",
                                          std::to_string(kvtest::FreePort()), modules});
    // Fatal, because the output of a failed script would not parse as the expected JSON.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["status"].asInt(), 200);
    EXPECT_EQ(out["event"], kvtest::ParseJson(R"({"selection":1})"));
    EXPECT_LT(out["late"].asDouble(), 3.0); // the poll's budget is 30 s
    EXPECT_EQ(out["code"].asInt(), 0);

    // The record file holds one JSON object on each line, in the order the double wrote them.
    std::vector<Json::Value> events;
    std::ifstream in(record);
    std::string line;
    while (std::getline(in, line))
        events.push_back(kvtest::ParseJson(line));
    // "listen" records are left out, so neither their number nor their place matters. The order of
    // the others does: a single "start" followed by two "command" entries shows that the second
    // and third menus reached the browser already running.
    std::vector<std::string> kinds;
    for (const Json::Value& e : events)
        if (e["event"].asString() != "listen")
            kinds.push_back(e["event"].asString());
    EXPECT_EQ(kinds, (std::vector<std::string>{"get-password", "start", "handles", "command", "command"}));
    for (const Json::Value& e : events) {
        // rfind with position 0 can only match at the very beginning, so it is a "starts with"
        // test. The values that differ from run to run are skipped, except the port, which must be
        // the one the console reported to the script.
        if (e["event"].asString() == "start") {
            const std::string l = e["line"].asString();
            EXPECT_EQ(l.rfind("--js-flags=--max_old_space_size=8192 serverurl=[", 0), 0u) << l;
            EXPECT_NE(l.find("] tool=[material] software=[archicad] brand=[] plugin=[0.0.0] "), std::string::npos) << l;
            EXPECT_NE(l.find("] port=[" + std::to_string(out["api"].asInt()) + "] token=["), std::string::npos) << l;
            EXPECT_NE(l.find("] close=[close] window=["), std::string::npos) << l;
        }
    }
    std::vector<Json::Value> commands;
    for (const Json::Value& e : events)
        if (e["event"].asString() == "command")
            commands.push_back(e["parts"]);
    // Fatal, since the two entries are indexed next.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], kvtest::ParseJson(R"([["tool","detail"],["event","open tool"]])"));
    EXPECT_EQ(commands[1], kvtest::ParseJson(R"([["event","exit"],["code","0"]])"));
}
