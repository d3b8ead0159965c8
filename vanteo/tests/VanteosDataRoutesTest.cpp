// The data routes and the server's name of the maker's edition, in
// korvel-host as `make run` starts it, asked with curl and the console's token.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const kScript = R"PY(
import json, subprocess, sys
from host_console import Console
host, vanteos, ostrel, port, work = sys.argv[1:6]
# Both add-ons beside the host, as `make run` loads them.
host = Console(host, [vanteos, ostrel], env={"KV_VANTEOS_FIRST_PORT": port})
# The material command opens the web application, which gets the token.
host.say("menu 32500 1")
api, token = host.browser()
sent = bytes(range(256)) * 40
with open(work + "/sent.bin", "wb") as f:
    f.write(sent)
def curl(path, *extra):
    r = subprocess.run(["curl", "-sS", "--max-time", "30", "-H", "X-Korvel-Access-Token: " + token,
                        "-w", "\n%{http_code}"] + list(extra) + ["http://127.0.0.1:%d/%s" % (api, path)],
                       capture_output=True)
    body, _, status = r.stdout.rpartition(b"\n")
    return int(status or 0), body
# The project keeps text: the module's data stored in the project by the companion.
text = "<notes lang=\"cs\">P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148</notes>".encode()
with open(work + "/sent.xml", "wb") as f:
    f.write(text)
out = {}
out["project_post"] = curl("project_data?type=user_data&module=foo", "--data-binary", "@" + work + "/sent.xml")[0]
status, body = curl("project_data?type=user_data&module=foo")
out["project_get"] = [status, body == text]
out["addon_post"] = curl("addon_data?type=file&module=notes.bin", "--data-binary", "@" + work + "/sent.bin")[0]
status, body = curl("addon_data?type=file&module=notes.bin")
out["addon_get"] = [status, body == sent]
status, body = curl("?format=json")
out["listing"] = json.loads(body) if status == 200 else None
status, body = curl("")
out["html"] = body.decode()
host.quit()
out["code"] = host.returncode
print(json.dumps(out))
)PY";

} // namespace

TEST(VanteosDataRoutes, TheMakersEditionStoresProjectAndAddonDataAndNamesItsServer)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 or curl is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    kvtest::TempDir work;
    kvtest::ProcessResult r =
        hosttest::ConsoleScript(kScript, {kvtest::BinPath("Vanteos.so"), kvtest::BinPath("Ostrel.so"),
                                          std::to_string(kvtest::FreePort()), work.path()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["code"].asInt(), 0);
    EXPECT_EQ(out["project_post"].asInt(), 200) << r.out;
    EXPECT_EQ(out["project_get"], kvtest::ParseJson("[200, true]")) << r.out;
    EXPECT_EQ(out["addon_post"].asInt(), 200) << r.out;
    EXPECT_EQ(out["addon_get"], kvtest::ParseJson("[200, true]")) << r.out;

    // Host 28 in English, the product's version.
    const std::string name = "Korvel Tools 2.6.5255 - ArchiCAD 28 ENG";
    const Json::Value& listing = out["listing"];
    EXPECT_EQ(listing["server_name"].asString(), name) << listing;
    std::vector<std::string> routes;
    for (const Json::Value& h : listing["handlers"])
        routes.push_back(h.asString());
    for (const char* route : {"project_data", "addon_data"}) {
        EXPECT_NE(std::find(routes.begin(), routes.end(), route), routes.end()) << route << " in " << listing;
        EXPECT_NE(out["html"].asString().find(std::string("<br/>/") + route + "<br/>"), std::string::npos)
            << out["html"];
    }
    EXPECT_NE(out["html"].asString().find(name), std::string::npos) << out["html"];

    // The add-on's data folder is named after the add-on alone: this edition has no brand.
    std::vector<fs::path> stored;
    for (const auto& e : fs::recursive_directory_iterator(root.path()))
        if (e.is_regular_file() && e.path().filename() == "notes.bin")
            stored.push_back(e.path());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].parent_path().filename(), "Korvel Tools") << stored[0];
    EXPECT_EQ(kvtest::ReadFile(stored[0]).size(), 256u * 40u);
}
