// korvel-host as a real child process with Vanteos and the test companion,
// driven by python3 on its console; the local web API is reached with curl.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const char* const kScript = R"PY(
import json, re, subprocess, sys
from host_console import Console
host, vanteos, companion, port, version = sys.argv[1:6]
host = Console(host, [vanteos] + ([companion] if companion != "-" else []),
               ["--host-version", version] if version != "-" else [], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu")
host.say("echo-end-of-menus")
host.wait_for(r"unknown command|usage|echo-end-of-menus")
menus = [l for l in host.lines if re.match(r"^\d+ .*\(Vanteos\)$", l)]
host.say("menu 32500 1")
api, token = host.browser()
def curl(*extra):
    r = subprocess.run(["curl", "-sS", "--max-time", "30", "-o", "/dev/null", "-w", "%{http_code}"] + list(extra) +
                       ["http://127.0.0.1:%d/info" % api], capture_output=True, text=True)
    return int(r.stdout or 0)
with_token = curl("-H", "X-Korvel-Access-Token: " + token)
without = curl()
host.say("modules")
host.quit()
print(json.dumps({"menus": menus, "with": with_token, "without": without, "code": host.returncode, "api": api,
                  "port": int(port), "lines": host.lines}))
)PY";

Json::Value RunHost(const std::string& companion, const std::string& version)
{
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const int port = kvtest::FreePort();
    kvtest::ProcessResult r =
        hosttest::ConsoleScript(kScript, {kvtest::BinPath("Vanteos.so"), companion, std::to_string(port), version});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r.exitCode == 0 ? kvtest::ParseJson(r.out) : Json::Value();
}

bool HasLine(const Json::Value& out, const std::string& text)
{
    for (const Json::Value& l : out["lines"])
        if (l.asString().find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(VanteosProgram, ThirteenMenusTheMaterialCommandAndTheTokenOnTheLocalApi)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    const Json::Value out = RunHost(std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so", "-");
    ASSERT_TRUE(out.isObject());
    const std::vector<std::string> expected = {"32500 Korvel: [1] Building materials",
                                               "32501 Korvel: [1] Color palette",
                                               "32502 Korvel: [1] Sandwich constructions",
                                               "32503 Korvel: [1] Object catalog",
                                               "32504 Korvel: [1] Cadastral maps",
                                               "32515 Korvel: [1] Set survey point",
                                               "32505 Korvel: [1] CAD details",
                                               "32507 Korvel: [1] Settings",
                                               "32510 Korvel: [1] Export to TM-Real",
                                               "32512 Korvel: [1] Wind load",
                                               "32514 Korvel: [1] Reports",
                                               "32527 Korvel: [1] Electronic signature",
                                               "32590 Korvel"};
    ASSERT_EQ(out["menus"].size(), expected.size()) << out["menus"].toStyledString();
    for (Json::ArrayIndex i = 0; i < out["menus"].size(); ++i)
        EXPECT_EQ(out["menus"][i].asString().rfind(expected[i], 0), 0u) << out["menus"][i].asString();
    EXPECT_EQ(out["with"].asInt(), 200);
    EXPECT_EQ(out["without"].asInt(), 403);
    EXPECT_EQ(out["api"].asInt(), out["port"].asInt());
    EXPECT_EQ(out["code"].asInt(), 0);
    // The announcement reached the companion, and nobody saw the missing-companion box.
    EXPECT_TRUE(HasLine(out, "companion: KVC0 id ")) << out.toStyledString();
    EXPECT_FALSE(HasLine(out, "Ostrel.APX not available"));
}

TEST(VanteosProgram, HostVersion24RegistersTwelveMenusWithoutTheSurveyPoint)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    const Json::Value out = RunHost("-", "24");
    ASSERT_TRUE(out.isObject());
    EXPECT_EQ(out["menus"].size(), 12u) << out["menus"].toStyledString();
    for (const Json::Value& m : out["menus"])
        EXPECT_NE(m.asString().rfind("32515 ", 0), 0u);
    // Without the companion the start still works and the token still guards the API.
    EXPECT_EQ(out["with"].asInt(), 200);
    EXPECT_EQ(out["without"].asInt(), 403);
}

namespace {

const char* const kSettingsToolScript = R"PY(
import json, subprocess, sys
from host_console import Console
host, vanteos, companion, port = sys.argv[1:5]
host = Console(host, [vanteos, companion], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
def ask():
    r = subprocess.run(["curl", "-sS", "--max-time", "30", "-w", "\n%{http_code}", "-H", "X-Korvel-Access-Token: " + token,
                        "http://127.0.0.1:%d/interface/settings-dialog?element=wall" % api], capture_output=True, text=True)
    body, _, code = r.stdout.rpartition("\n")
    return {"code": int(code or 0), "body": json.loads(body) if body.startswith("{") else body}
out = {}
out["front"] = host.run("front Korvel Browser")
out["approved"] = ask()
out["keys"] = host.run("keys")
host.run("front Korvel Browser")
out["lock"] = host.run("front lock")
out["refused"] = ask()
out["keys_after"] = host.run("keys")
host.quit()
out["code"] = host.returncode
print(json.dumps(out))
)PY";

} // namespace

TEST(VanteosProgram, TheSettingsToolAskedFromTheBrowserWindowBringsTheHostForwardAndSendsCtrlTOnce)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    const kvtest::ProcessResult r = hosttest::ConsoleScript(
        kSettingsToolScript, {kvtest::BinPath("Vanteos.so"), std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so",
                              std::to_string(kvtest::FreePort())});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["front"][0].asString(), "in front: Korvel Browser");
    EXPECT_EQ(out["approved"]["code"].asInt(), 200) << out;
    EXPECT_EQ(out["approved"]["body"]["status"].asString(), "approved");
    const std::vector<std::string> ctrlT = {"key 17 down -> Korvel Host", "key 84 down -> Korvel Host",
                                            "key 84 up -> Korvel Host", "key 17 up -> Korvel Host"};
    ASSERT_EQ(out["keys"].size(), ctrlT.size()) << out;
    for (Json::ArrayIndex i = 0; i < ctrlT.size(); ++i)
        EXPECT_EQ(out["keys"][i].asString(), ctrlT[i]);
    // The host cannot come to the front: 500 and not one key more.
    EXPECT_EQ(out["refused"]["code"].asInt(), 500) << out;
    // The host's code for a window that cannot act (0x8106006B as a signed number), in one bracket.
    const std::string refused = out["refused"]["body"]["exception"].asString();
    EXPECT_EQ(refused.substr(0, refused.find('\n')),
              "Exception: The host window cannot be brought to the foreground (-2130313109)")
        << refused;
    EXPECT_EQ(out["refused"]["body"]["error"].asInt(), -2130313109);
    EXPECT_EQ(out["keys_after"], out["keys"]);
    EXPECT_EQ(out["code"].asInt(), 0);
}
