// korvel-host with a copy of Vanteos beside the python3 double of the browser
// host program: menu 32500 starts the browser for the "material" route, and
// the token the browser was given is the one the console shows.
#include "Addon/BrowserDouble.h"
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// The script gets the host's path from ConsoleScript, ahead of the arguments the test passes. It
// prints one JSON object as its whole output, which the test parses. The lines start at the left
// margin because they are Python as they stand, and indentation added here would break them.
const char* const kScript = R"PY(
import json, sys
from host_console import Console
host, vanteos, port = sys.argv[1:4]
host = Console(host, [vanteos], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
host.quit()
print(json.dumps({"api": api, "token": token, "code": host.returncode}))
)PY";

// A copy of Vanteos in the root's "modules" folder beside the browser double.
void InstallVanteosWithTheDouble(const kvtest::TempDir& root, std::string& vanteos)
{
    // A fatal check returns from this function only, and it needs a void function. The path
    // therefore goes out through a reference, and callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // so that they stop as well. The folder must not exist yet, since mkdir would fail on it.
    const std::string modules = root / "modules";
    ASSERT_EQ(mkdir(modules.c_str(), 0700), 0);
    for (const char* file : {"Vanteos.so", "Vanteos.kvres", "vanteos_loc.db"})
        kvtest::WriteFile(modules + "/" + file, kvtest::ReadFile(kvtest::BinPath(file)));
    ASSERT_TRUE(addontest::InstallBrowserDouble(modules));
    vanteos = modules + "/Vanteos.so";
}

} // namespace

TEST(VanteosBrowser, TheMaterialMenuStartsTheBrowserWithTheTokenTheConsoleShows)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    kvtest::TempDir root;
    // Set in this process's environment, from which the script, the host and the browser inherit
    // it. The scoped object puts it back at the end of the test.
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    std::string vanteos;
    ASSERT_NO_FATAL_FAILURE(InstallVanteosWithTheDouble(root, vanteos));
    const std::string record = root / "double.jsonl";
    kvtest::ScopedEnv recordEnv("KV_DOUBLE_RECORD", record);
    // The port is chosen here and handed to the host as the first one to try, which is how the
    // test knows the number the console has to show.
    const int port = kvtest::FreePort();
    kvtest::ProcessResult r = hosttest::ConsoleScript(kScript, {vanteos, std::to_string(port)});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["code"].asInt(), 0);
    EXPECT_EQ(out["api"].asInt(), port);

    // The double writes one JSON object per line for what happens to it. Lines for other events
    // are passed over.
    std::ifstream in(record);
    std::string line;
    int starts = 0;
    while (std::getline(in, line)) {
        const Json::Value e = kvtest::ParseJson(line);
        if (e["event"].asString() != "start")
            continue;
        ++starts;
        const std::string l = e["line"].asString();
        // The spaces at both ends make sure whole arguments are matched, in this order and next to
        // each other. The brand is expected to be empty.
        EXPECT_NE(l.find(" tool=[material] software=[archicad] brand=[] "), std::string::npos) << l;
        EXPECT_NE(l.find(" port=[" + std::to_string(port) + "] token=[" + out["token"].asString() + "]"),
                  std::string::npos)
            << l;
    }
    // More than one start would mean the menu opened the browser twice. With none, the loop above
    // would have checked nothing and passed.
    EXPECT_EQ(starts, 1);
}

namespace {

// The host starts the browser, then is killed; the browser's pid is the
// host's child that is not the console's own.
const char* const kKillScript = R"PY(
import json, os, signal, sys, time
from host_console import Console
host, vanteos, port, errors = sys.argv[1:5]

def children(pid):
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                stat = open("/proc/%s/stat" % name).read()
            except OSError:
                continue
            if int(stat[stat.rfind(")") + 2:].split()[1]) == pid:
                found.append(int(name))
    return found

def alive(pid):
    try:
        stat = open("/proc/%d/stat" % pid).read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2] not in "ZX"

with open(errors, "w") as err:
    host = Console(host, [vanteos], env={"KV_VANTEOS_FIRST_PORT": port}, stderr=err)
    # The menu returns once the browser has reported its window.
    host.say("menu 32500 1")
    host.browser()
    browsers = children(host.p.pid)
    # The answer to the window's report has come back by now.
    time.sleep(1)
    before = open(errors).read()
    host.p.send_signal(signal.SIGKILL)
    host.p.wait()
    killed = time.time()
    while time.time() - killed < 20 and any(alive(pid) for pid in browsers):
        time.sleep(0.05)
    print(json.dumps({"browsers": browsers, "seconds": time.time() - killed,
                      "alive": [pid for pid in browsers if alive(pid)], "before": before}))
)PY";

} // namespace

// SIGKILL leaves the host no chance to tell its browser anything, so the browser has to notice the
// end by itself. The script collects the host's children before the kill, because afterwards they
// no longer have the host as their parent. It counts a process in state Z or X as ended, since a
// zombie still has its entry in /proc. In /proc's stat line it reads on from the last closing
// bracket, as a program's name may contain spaces and brackets.
TEST(VanteosBrowser, TheBrowserEndsSoonAfterTheHostIsKilled)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The double goes first, then the real browser. Both must end in time, but only the real one
    // is asked about its error output.
    for (bool real : {false, true}) {
        SCOPED_TRACE(real ? "korvel-browser" : "browser double");
        kvtest::TempDir root;
        kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
        // The real one as make run starts it: from the build's own folder.
        std::string vanteos = kvtest::BinPath("Vanteos.so");
        if (!real) {
            ASSERT_NO_FATAL_FAILURE(InstallVanteosWithTheDouble(root, vanteos));
        }
        // The script opens this file as the host's error output. The browser's lines are looked
        // for there too, once during the run and once after the kill.
        const std::string errors = root / "stderr.txt";
        kvtest::ProcessResult r =
            hosttest::ConsoleScript(kKillScript, {vanteos, std::to_string(kvtest::FreePort()), errors});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const Json::Value out = kvtest::ParseJson(r.out);
        // Just one child is expected. Without this check an empty list would make the "alive"
        // check pass with no browser at all.
        ASSERT_EQ(out["browsers"].size(), 1u) << r.out;
        EXPECT_TRUE(out["alive"].empty()) << r.out;
        // The script keeps waiting for up to 20 seconds, so a browser that is merely slow fails
        // here with its measured time.
        EXPECT_LT(out["seconds"].asDouble(), 5.0) << r.out;
        if (real) {
            // This is the output as it was one second after the browser had reported its window,
            // still before the kill.
            const std::string before = out["before"].asString();
            // Every report reached the add-on while it ran.
            EXPECT_NE(before.find("\nwindow 0x"), std::string::npos) << before;
            EXPECT_EQ(before.find("not delivered"), std::string::npos) << before;
            // The file is read again for what was added after the kill. The browser's last message
            // cannot be delivered, as the server it goes to died with the host, and the browser
            // has to say so and still end.
            const std::string all = kvtest::ReadFile(errors);
            EXPECT_NE(all.find("\nhost ended\n"), std::string::npos) << all;
            EXPECT_NE(all.find("\nIPC_CEF_FINISHED not delivered\n"), std::string::npos) << all;
        }
    }
}

namespace {

// A page of another origin reads element/wall from the add-on's server with
// the token, in korvel-browser and in chromium-headless-shell.
const char* const kWallPage = R"HTML(<html><head><script>
function report(t) {
  if (typeof __engineTest !== 'undefined') { __engineTest.report(String(t)); korvel.closeWindow(); }
  else document.body.textContent = 'REPORT:' + t;
}
function get(api, token, done) {
  var x = new XMLHttpRequest(); x.open('GET', api + '/element/wall');
  if (token) x.setRequestHeader('X-Korvel-Access-Token', token);
  x.onload = function () {
    var walls = null;
    try { walls = JSON.parse(x.responseText).elements; } catch (e) {}
    done(x.status + ' ' + (walls !== null && typeof walls === 'object'));
  };
  x.onerror = function () { done('error ' + x.status); };
  x.send();
}
function run(api, token) { get(api, token, function (a) { get(api, '', function (b) { report(a + '|' + b); }); }); }
// The web application's way in the product's browser; the address's query elsewhere.
if (typeof korvel !== 'undefined')
  korvel.addon_api_config(function (v) { run(v.server, v.token); });
else {
  var q = {};
  location.search.substring(1).split('&').forEach(function (p) { var kv = p.split('='); q[kv[0]] = decodeURIComponent(kv[1]); });
  run(q.api, q.token);
}
</script></head><body>page</body></html>
)HTML";

// Serves the page from a port of its own, which makes it another origin than the add-on's server.
// The page is then opened in both browsers while the host runs. The product's browser prints the
// result on stderr after "report ", whose 7 characters are cut off. For Chromium the result is
// taken from the dumped page, and the last match counts, because the page's own script also
// contains "REPORT:" and comes earlier in the dump. Chromium refuses its sandbox under root, hence
// the extra switch. Both browsers run under a 60 second limit.
const char* const kWallScript = R"PY(
import json, os, re, socket, subprocess, sys
from host_console import Console
host, vanteos, port, browser, pages, profile = sys.argv[1:7]
s = socket.socket(); s.bind(("127.0.0.1", 0)); page_port = s.getsockname()[1]; s.close()
server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", pages,
                           str(page_port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
host = Console(host, [vanteos], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
url = "http://127.0.0.1:%d/wall.html?api=http://127.0.0.1:%d&token=%s" % (page_port, api, token)
ours = subprocess.run(["timeout", "60", browser, "serverurl=[http://127.0.0.1:9]", "tool=[%s]" % url,
                       "server=[127.0.0.1]", "port=[%d]" % api, "token=[%s]" % token, "pid=[%d]" % host.p.pid],
                      capture_output=True, text=True)
chromium = ["timeout", "60", "chromium-headless-shell", "--headless", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--virtual-time-budget=10000", "--dump-dom", url]
if os.geteuid() == 0:
    chromium.insert(3, "--no-sandbox")
theirs = subprocess.run(chromium, capture_output=True, text=True)
host.quit()
server.terminate()
print(json.dumps({"ours": [l[7:] for l in ours.stderr.splitlines() if l.startswith("report ")],
                  "ours_code": ours.returncode, "ours_err": ours.stderr[-2000:],
                  "theirs": re.findall(r"REPORT:([^<]*)", theirs.stdout)[-1:], "theirs_code": theirs.returncode}))
)PY";

} // namespace

TEST(VanteosBrowser, APageOfAnotherOriginReadsWallsWithTheTokenThroughThePreflight)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("chromium-headless-shell"))
        GTEST_SKIP() << "python3 or chromium-headless-shell is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    std::string vanteos;
    ASSERT_NO_FATAL_FAILURE(InstallVanteosWithTheDouble(root, vanteos));
    // A folder of its own, because the page server hands out whatever is in it.
    const std::string pages = root / "pages";
    ASSERT_EQ(mkdir(pages.c_str(), 0700), 0);
    kvtest::WriteFile(pages + "/wall.html", kWallPage);
    // The last argument is Chromium's profile folder. Inside the temporary root it starts empty
    // and goes away with the test.
    kvtest::ProcessResult r =
        hosttest::ConsoleScript(kWallScript, {vanteos, std::to_string(kvtest::FreePort()),
                                              kvtest::BinPath("korvel-browser"), pages, root / "chromium"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    // With the token the walls come; without it the server refuses (403).
    const std::string expected = "200 true|403 false";
    // Exactly one report must be there before the first is read; a page that never finished leaves
    // the list empty.
    ASSERT_EQ(out["ours"].size(), 1u) << r.out;
    EXPECT_EQ(out["ours"][0].asString(), expected) << out["ours_err"].asString();
    // The page closes the window after reporting, so the browser ends by itself. Had the limit
    // stopped it, timeout would have returned 124.
    EXPECT_EQ(out["ours_code"].asInt(), 0) << out["ours_err"].asString();
    ASSERT_EQ(out["theirs"].size(), 1u) << r.out;
    EXPECT_EQ(out["theirs"][0].asString(), expected);
}

namespace {

// Waiting for the "Vanteos" line makes sure the add-on has started before the new installer is
// written. Written earlier, it would be removed along with the left-over files. A "-" in place of
// the path means that no update is to wait.
const char* const kUpdateScript = R"PY(
import os, sys
from host_console import Console
host, vanteos, port, update = sys.argv[1:5]
host = Console(host, [vanteos], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("modules")
host.wait_for(r"^Vanteos ")
if update != "-":
    # Downloaded while the host runs; the start of the add-on removed what was left before.
    os.makedirs(os.path.dirname(update), exist_ok=True)
    open(update, "w").write("installer")
host.quit()
print(host.returncode)
)PY";

} // namespace

namespace {

// Puts the installer in place while the host runs, then sends the message a browser sends at its
// end. The marker is looked for before the host quits, so a True can only come from the browser's
// end and not from the shutdown. If it does not appear within 10 seconds, the script goes on and
// prints False.
const char* const kFinishedScript = R"PY(
import os, subprocess, sys, time
from host_console import Console
host, vanteos, port, update, marker = sys.argv[1:6]
host = Console(host, [vanteos], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
os.makedirs(os.path.dirname(update), exist_ok=True)
open(update, "w").write("installer")
# The browser reports its end (the route gives no answer of its own).
subprocess.run(["curl", "-sS", "--max-time", "20", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST",
                    "-H", "X-Korvel-Access-Token: " + token, "-H", "X-Korvel-CEF-Command: IPC_CEF_FINISHED",
                    "--data-binary", "", "http://127.0.0.1:%d/cef" % api], capture_output=True)
deadline = time.time() + 10
while not os.path.exists(marker) and time.time() < deadline:
    time.sleep(0.05)
ran = os.path.exists(marker)
host.quit()
print(ran, host.returncode)
)PY";

} // namespace

// Two events can start the updater, the browser's end and the host's shutdown, and here both
// happen while the same installer waits. Only the first may lead to a start.
TEST(VanteosUpdater, TheBrowsersEndStartsTheUpdaterAndTheShutdownStartsNoSecond)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    // Installed where the host keeps its add-ons, which names the host.
    const std::string modules = root / "ArchiCAD 28";
    ASSERT_EQ(mkdir(modules.c_str(), 0700), 0);
    for (const char* file : {"Vanteos.so", "Vanteos.kvres", "vanteos_loc.db"})
        kvtest::WriteFile(modules + "/" + file, kvtest::ReadFile(kvtest::BinPath(file)));
    ASSERT_TRUE(addontest::InstallBrowserDouble(modules));
    kvtest::ScopedEnv recordEnv("KV_DOUBLE_RECORD", root / "double.jsonl");
    const std::string marker = root / "updater-ran";
    const std::string updater = modules + "/Vanteos_Updater";
    kvtest::WriteFile(updater, "#!/bin/sh\necho \"$@\" >> '" + marker + "'\n");
    // The file was written as plain data and has to be made executable before it can be started.
    ASSERT_EQ(chmod(updater.c_str(), 0755), 0);
    kvtest::ProcessResult r =
        hosttest::ConsoleScript(kFinishedScript, {modules + "/Vanteos.so", std::to_string(kvtest::FreePort()),
                                                  modules + "/update/new.exe", marker});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // True says that the updater had run before the host was told to quit, and 0 is the host's own
    // exit code.
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "True 0") << r.err;
    // A second start would have written its line by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The whole content is compared, so this checks both the argument and that there was a single
    // start.
    EXPECT_EQ(kvtest::ReadFile(marker), "ArchiCAD\n");
}

TEST(VanteosUpdater, AtShutdownTheUpdaterStartsOnlyWhenAnUpdateWaits)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // Both cases get a root of their own, so a marker or installer from the first cannot influence
    // the second.
    for (bool waiting : {false, true}) {
        kvtest::TempDir root;
        kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
        const std::string modules = root / "modules";
        ASSERT_EQ(mkdir(modules.c_str(), 0700), 0);
        for (const char* file : {"Vanteos.so", "Vanteos.kvres", "vanteos_loc.db"})
            kvtest::WriteFile(modules + "/" + file, kvtest::ReadFile(kvtest::BinPath(file)));
        // A left-over installer from an earlier run goes at the start.
        ASSERT_EQ(mkdir((modules + "/update").c_str(), 0700), 0);
        // This file is there in both cases. If it were still present at shutdown, it would look
        // like a waiting update, and the updater would run in the case where none is expected.
        kvtest::WriteFile(modules + "/update/old-installer.exe", "old");
        const std::string marker = root / "updater-ran";
        const std::string updater = modules + "/Vanteos_Updater";
        kvtest::WriteFile(updater, "#!/bin/sh\necho \"$@\" > '" + marker + "'\n");
        ASSERT_EQ(chmod(updater.c_str(), 0755), 0);
        kvtest::ProcessResult r =
            hosttest::ConsoleScript(kUpdateScript, {modules + "/Vanteos.so", std::to_string(kvtest::FreePort()),
                                                    waiting ? modules + "/update/new.exe" : "-"});
        // The script prints nothing but the host's exit code, so this covers a clean end of the
        // script and of the host at once.
        ASSERT_EQ(kvtest::TrimNewlines(r.out), "0") << r.err;
        EXPECT_FALSE(kvtest::FileExists(modules + "/update/old-installer.exe"));
        // The updater is started detached: give it a moment.
        // The shell makes the file before it writes the line: wait for the line.
        if (waiting)
            kvtest::AwaitFile(marker, std::chrono::seconds(5), true);
        // Checks both directions: the marker must exist with an update waiting and must not exist
        // without one.
        EXPECT_EQ(kvtest::FileExists(marker), waiting);
        if (waiting) {
            EXPECT_EQ(kvtest::TrimNewlines(kvtest::ReadFile(marker)), "ArchiCAD");
        }
    }
}
