// A plug-in run through the core test add-on inside korvel-host, a real child
// process: the console's "browser" gives the address and token, curl posts.
#include "Addon/PluginManager.h"
#include "HostConsole.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Runs korvel-host with the core test add-on and one plug-in library, and judges the run by a
// single printed line. Each test points KORVEL_ROOT at a temporary folder, copies the library into
// the shared folder there and hands a Python script to hosttest::ConsoleScript. The script starts
// the host, sends curl requests to the port and token that browser() gives, quits the host and
// prints its findings. The library must be in place before the host starts.
const char* const kScript = R"PY(
import json, subprocess, sys
from host_console import Console
host, addon, port, service = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
c = Console(host, [addon], env={"KV_CORE_TEST_FIRST_PORT": port, "KV_CORE_TEST_SERVER": service})
def curl(*args):
    done = subprocess.run(["curl", "-s", "-w", "\n%{http_code}"] + list(args), capture_output=True, text=True)
    body, _, code = done.stdout.rpartition("\n")
    return body, code
api, token = c.browser()
base = "http://127.0.0.1:%d/" % api
token = "X-Korvel-Access-Token: " + token
_, refused = curl("-X", "POST", base + "plugin/Echo", "-d", '{"a":1}')
body, code = curl("-X", "POST", base + "plugin/Echo", "-H", token, "-d", '{"a":1}')
reply = json.loads(body)
listing, _ = curl("-H", token, base + "plugin/plugin")
status = json.loads(listing)["Echo"]
_, unknown = curl("-H", token, base + "plugin/Unknown")
c.quit()
print(refused, code, reply["a"], "exec_time_ms" in reply, reply["console"] == "", status["pid"] > 0,
      status["hello"]["status"], unknown, c.returncode)
)PY";

// The host quits while a plug-in still works on a request.
const char* const kQuitScript = R"PY(
import subprocess, sys, time
from host_console import Console
host, addon, port, service = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
c = Console(host, [addon], env={"KV_CORE_TEST_FIRST_PORT": port, "KV_CORE_TEST_SERVER": service})
api, token = c.browser()
base = "http://127.0.0.1:%d/" % api
token = "X-Korvel-Access-Token: " + token
call = subprocess.Popen(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-m", "90", "-X", "POST",
                         base + "plugin/Sleepy", "-H", token, "-d", "{}"], stdout=subprocess.PIPE, text=True)
time.sleep(1.5)
start = time.time()
c.quit(timeout=120)
took = time.time() - start
call.communicate()
print(took < 20, c.returncode)
)PY";
} // namespace

TEST(PluginInHost, CurlPostsToAPluginThroughTheCoreTestAddon)
{
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    // Asked for only after KORVEL_ROOT is set: the folder lies under that root, so an earlier call
    // would name one outside the temporary folder.
    const std::string shared = CUtils::WstringToStringUTF8(PluginManager::GetSharedPluginDir());
    ASSERT_EQ(kvtest::Run({"mkdir", "-p", shared}).exitCode, 0);
    ASSERT_EQ(kvtest::Run({"cp", std::string(KORVEL_TEST_PLUGINS) + "/Plugin_Echo.so", shared}).exitCode, 0);
    // The update check goes to a port of this machine where nobody listens.
    const std::string service = "http://127.0.0.1:" + std::to_string(kvtest::FreePort()) + "/";
    // The list fills sys.argv[2] to sys.argv[4]: add-on, first port, service. The script builds
    // its address from the port browser() reports, not from the one passed here.
    kvtest::ProcessResult r =
        hosttest::ConsoleScript(kScript, {std::string(KORVEL_CORE_TEST_ADDONS) + "/KvCoreTestAddon.so",
                                          std::to_string(kvtest::FreePort()), service});
    // In print order: 403 without the token, 200 with it, the echoed 1, exec_time_ms present,
    // empty console, positive pid, the hello status, 404 for an unknown plug-in, exit code 0.
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "403 200 1 True True True running 404 0") << r.err;
}

TEST(PluginInHost, QuittingDoesNotWaitForAPluginThatIsStillWorking)
{
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const std::string shared = CUtils::WstringToStringUTF8(PluginManager::GetSharedPluginDir());
    ASSERT_EQ(kvtest::Run({"mkdir", "-p", shared}).exitCode, 0);
    ASSERT_EQ(kvtest::Run({"cp", std::string(KORVEL_TEST_PLUGINS) + "/Plugin_Sleepy.so", shared}).exitCode, 0);
    const std::string service = "http://127.0.0.1:" + std::to_string(kvtest::FreePort()) + "/";
    // The script sleeps 1.5 s after starting curl, so that the request is under way when the quit
    // begins.
    kvtest::ProcessResult r =
        hosttest::ConsoleScript(kQuitScript, {std::string(KORVEL_CORE_TEST_ADDONS) + "/KvCoreTestAddon.so",
                                              std::to_string(kvtest::FreePort()), service});
    // The limit of 20 s lies well below curl's 90 s, so a quit that lasts until curl gives up
    // prints False.
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "True 0") << r.err;
}
