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

} // namespace

TEST(VanteosBrowser, TheMaterialMenuStartsTheBrowserWithTheTokenTheConsoleShows)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const std::string modules = root / "modules";
    ASSERT_EQ(mkdir(modules.c_str(), 0700), 0);
    for (const char* file : {"Vanteos.so", "Vanteos.kvres", "vanteos_loc.db"})
        kvtest::WriteFile(modules + "/" + file, kvtest::ReadFile(kvtest::BinPath(file)));
    ASSERT_TRUE(addontest::InstallBrowserDouble(modules));
    const std::string record = root / "double.jsonl";
    kvtest::ScopedEnv recordEnv("KV_DOUBLE_RECORD", record);
    const int port = kvtest::FreePort();
    kvtest::ProcessResult r = hosttest::ConsoleScript(kScript, {modules + "/Vanteos.so", std::to_string(port)});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["code"].asInt(), 0);
    EXPECT_EQ(out["api"].asInt(), port);

    std::ifstream in(record);
    std::string line;
    int starts = 0;
    while (std::getline(in, line)) {
        const Json::Value e = kvtest::ParseJson(line);
        if (e["event"].asString() != "start")
            continue;
        ++starts;
        const std::string l = e["line"].asString();
        EXPECT_NE(l.find(" tool=[material] software=[archicad] brand=[] "), std::string::npos) << l;
        EXPECT_NE(l.find(" port=[" + std::to_string(port) + "] token=[" + out["token"].asString() + "]"),
                  std::string::npos)
            << l;
    }
    EXPECT_EQ(starts, 1);
}

namespace {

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
    ASSERT_EQ(chmod(updater.c_str(), 0755), 0);
    kvtest::ProcessResult r = hosttest::ConsoleScript(
        kFinishedScript, {modules + "/Vanteos.so", std::to_string(kvtest::FreePort()), modules + "/update/new.exe", marker});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "True 0") << r.err;
    // A second start would have written its line by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(kvtest::ReadFile(marker), "ArchiCAD\n");
}

TEST(VanteosUpdater, AtShutdownTheUpdaterStartsOnlyWhenAnUpdateWaits)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    for (bool waiting : {false, true}) {
        kvtest::TempDir root;
        kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
        const std::string modules = root / "modules";
        ASSERT_EQ(mkdir(modules.c_str(), 0700), 0);
        for (const char* file : {"Vanteos.so", "Vanteos.kvres", "vanteos_loc.db"})
            kvtest::WriteFile(modules + "/" + file, kvtest::ReadFile(kvtest::BinPath(file)));
        // A left-over installer from an earlier run goes at the start.
        ASSERT_EQ(mkdir((modules + "/update").c_str(), 0700), 0);
        kvtest::WriteFile(modules + "/update/old-installer.exe", "old");
        const std::string marker = root / "updater-ran";
        const std::string updater = modules + "/Vanteos_Updater";
        kvtest::WriteFile(updater, "#!/bin/sh\necho \"$@\" > '" + marker + "'\n");
        ASSERT_EQ(chmod(updater.c_str(), 0755), 0);
        kvtest::ProcessResult r = hosttest::ConsoleScript(
            kUpdateScript,
            {modules + "/Vanteos.so", std::to_string(kvtest::FreePort()), waiting ? modules + "/update/new.exe" : "-"});
        ASSERT_EQ(kvtest::TrimNewlines(r.out), "0") << r.err;
        EXPECT_FALSE(kvtest::FileExists(modules + "/update/old-installer.exe"));
        // The updater is started detached: give it a moment.
        // The shell makes the file before it writes the line: wait for the line.
        if (waiting)
            kvtest::AwaitFile(marker, std::chrono::seconds(5), true);
        EXPECT_EQ(kvtest::FileExists(marker), waiting);
        if (waiting) {
            EXPECT_EQ(kvtest::TrimNewlines(kvtest::ReadFile(marker)), "ArchiCAD");
        }
    }
}
