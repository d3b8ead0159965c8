// korvel-host with Vanteos as `make run` starts it, against local clients
// that hold the access token (it stands on the browser host program's
// command line) and misuse it: python3 raw sockets on 127.0.0.1.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Where hostile_clients.py (beside the server tests) lies.
const std::string kHelpers = std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Network";

// Four chunked bodies of 1 GiB at once, each sent on its own thread while
// another reads the answer; a normal request while they go and after. The
// host's peak resident memory comes from /proc.
const char* const kHugeBodies = R"PY(
import json, socket, sys, threading, time
from host_console import Console
host_program, vanteos, port, helpers = sys.argv[1:5]
sys.path.insert(0, helpers)
from hostile_clients import ask, status
host = Console(host_program, [vanteos], [], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
def info():
    return ask(api, token, "/info", timeout=30)
piece = b"100000\r\n" + b"x" * 0x100000 + b"\r\n"
answers = [None] * 4
def upload(i):
    s = socket.create_connection(("127.0.0.1", api), timeout=60)
    s.sendall(("POST /info HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n"
               "Transfer-Encoding: chunked\r\n\r\n" % token).encode())
    def send():
        try:
            for _ in range(1024):
                s.sendall(piece)
            s.sendall(b"0\r\n\r\n")
        except OSError:
            pass
    sender = threading.Thread(target=send)
    sender.start()
    answers[i] = status(s)
    s.close()
    sender.join()
uploads = [threading.Thread(target=upload, args=(i,)) for i in range(4)]
for t in uploads:
    t.start()
time.sleep(0.5)
during = info()
for t in uploads:
    t.join()
after = info()
peak = 0
with open("/proc/%d/status" % host.p.pid) as f:
    for line in f:
        if line.startswith("VmHWM:"):
            peak = int(line.split()[1])
host.quit()
print(json.dumps({"answers": answers, "during": during, "after": after, "peakKiB": peak}))
)PY";

// A function of hostile_clients.py (see the server tests) against the
// host's local web API, with its port, its token and the JSON arguments.
const char* const kHostileClients = R"PY(
import json, sys
from host_console import Console
host_program, vanteos, port, helpers, function, arguments = sys.argv[1:7]
sys.path.insert(0, helpers)
import hostile_clients
host = Console(host_program, [vanteos], [], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
result = getattr(hostile_clients, function)(api, token, *json.loads(arguments))
host.quit()
print(json.dumps(result))
)PY";

// Runs the script with Vanteos's module and a free port, then the
// arguments; its output as JSON, or null after a failure.
Json::Value WithVanteos(const char* script, const std::vector<std::string>& arguments)
{
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    std::vector<std::string> args = {kvtest::BinPath("Vanteos.so"), std::to_string(kvtest::FreePort())};
    args.insert(args.end(), arguments.begin(), arguments.end());
    kvtest::ProcessResult r = hosttest::ConsoleScript(script, args);
    if (r.exitCode != 0) {
        ADD_FAILURE() << r.out << r.err;
        return Json::Value();
    }
    return kvtest::ParseJson(r.out);
}

Json::Value HostileClients(const std::string& function, const std::string& arguments)
{
    return WithVanteos(kHostileClients, {kHelpers, function, arguments});
}

} // namespace

TEST(VanteosHostileClients, SlowUploadsWithTheTokenHoldUpNoOtherRequest)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(kvtest::RaiseDescriptorLimit(1024));
    const Json::Value out = HostileClients("hold_and_ask", R"(["/info", "/info"])");
    ASSERT_TRUE(out.isObject());
    // Every upload had a worker reading its body ("100 Continue"); the
    // normal request was answered while all of them were still open, none
    // cut by its deadline or rate (the first cut comes after 10 s).
    EXPECT_EQ(out["continued"].asInt(), 64) << out;
    EXPECT_EQ(out["normal"].asString(), "HTTP/1.1 200 OK") << out;
    EXPECT_EQ(out["openAtAnswer"].asInt(), 64) << out;
    ASSERT_EQ(out["uploads"].size(), 1u) << out;
    EXPECT_EQ(out["uploads"][0].asString(), "HTTP/1.1 200 OK");
    std::printf("normal request answered after %.3f s\n", out["seconds"].asDouble());
}

// 2,500 connections without the token that send half a head and stop, past
// the bound of 2,048 open connections; a client that sends its head at once
// asks after them, three times, the flood renewed before each.
TEST(VanteosHostileClients, AHalfHeadFloodPastTheConnectionBoundKeepsNobodyOut)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(kvtest::RaiseDescriptorLimit(8192));
    const Json::Value out = HostileClients("flood_and_ask", R"(["/info", 2500, 3])");
    ASSERT_TRUE(out.isObject());
    ASSERT_EQ(out["answers"].size(), 3u) << out;
    for (const Json::Value& answer : out["answers"])
        EXPECT_EQ(answer.asString(), "HTTP/1.1 200 OK") << out;
    // The server made room by closing flood connections, not the newcomers.
    EXPECT_GE(out["floodClosed"].asInt(), 452) << out;
    for (const Json::Value& seconds : out["seconds"])
        std::printf("prompt client answered after %.3f s\n", seconds.asDouble());
    std::printf("flood connections closed by the server: %d\n", out["floodClosed"].asInt());
}

TEST(VanteosHostileClients, FourGigabyteBodiesWithTheTokenStayWithinTheServersBudget)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const Json::Value out = WithVanteos(kHugeBodies, {kHelpers});
    ASSERT_TRUE(out.isObject());
    for (const Json::Value& answer : out["answers"]) {
        const std::string line = answer.asString();
        EXPECT_TRUE(line.rfind("HTTP/1.1 413 ", 0) == 0 || line.rfind("HTTP/1.1 503 ", 0) == 0) << line;
    }
    EXPECT_EQ(out["during"].asString(), "HTTP/1.1 200 OK");
    EXPECT_EQ(out["after"].asString(), "HTTP/1.1 200 OK");
    // 4 GiB were offered; the server held no more than its budget of 512 MiB.
    EXPECT_LT(out["peakKiB"].asInt64(), 700 * 1000) << out["peakKiB"].asInt64() << " KiB at the peak";
    std::printf("korvel-host peak resident memory: %lld KiB\n", static_cast<long long>(out["peakKiB"].asInt64()));
}

// 600 uploads with the token that trickle a byte every 2 s, more than the
// workers allowed for bodies and the pool together, each opened again at
// once when it is answered: normal requests are still answered, the slowest
// uploads past the bound cut with 408.
TEST(VanteosHostileClients, MoreSlowUploadsThanWorkersHoldUpNoOtherRequest)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(kvtest::RaiseDescriptorLimit(4096));
    const Json::Value out = HostileClients("crowd_and_ask", R"(["/info", "/info", 600, 88, 8])");
    ASSERT_TRUE(out.isObject());
    ASSERT_EQ(out["normal"].size(), 3u) << out;
    for (const Json::Value& answer : out["normal"])
        EXPECT_EQ(answer.asString(), "HTTP/1.1 200 OK") << out;
    EXPECT_GE(out["uploads"]["HTTP/1.1 408 Request Timed Out"].asInt(), 600 - 512) << out;
    EXPECT_EQ(out["uploads"].size(), 1u) << out;
}
