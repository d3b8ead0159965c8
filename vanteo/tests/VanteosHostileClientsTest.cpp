// korvel-host with Vanteos as `make run` starts it, against local clients
// that hold the access token (it stands on the browser host program's
// command line) and misuse it: python3 raw sockets on 127.0.0.1.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Four chunked bodies of 1 GiB at once, each sent on its own thread while
// another reads the answer; a normal request while they go and after. The
// host's peak resident memory comes from /proc.
const char* const kHugeBodies = R"PY(
import json, socket, sys, threading, time
from host_console import Console
host_program, vanteos, port = sys.argv[1:4]
host = Console(host_program, [vanteos], [], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
def status_of(s):
    data = b""
    try:
        while b"\r\n" not in data:
            b = s.recv(4096)
            if not b:
                break
            data += b
    except OSError:
        pass
    return data.split(b"\r\n")[0].decode(errors="replace")
def info():
    s = socket.create_connection(("127.0.0.1", api), timeout=30)
    s.sendall(("GET /info HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\nConnection: close\r\n\r\n" % token).encode())
    return status_of(s)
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
    answers[i] = status_of(s)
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

// 64 uploads with the token that stall or trickle (see slow_uploads.py),
// then a normal request.
const char* const kSlowUploads = R"PY(
import json, sys
from host_console import Console
host_program, vanteos, port, helpers = sys.argv[1:5]
sys.path.insert(0, helpers)
import slow_uploads
host = Console(host_program, [vanteos], [], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
result = slow_uploads.hold_and_ask(api, token, "/info", "/info")
host.quit()
print(json.dumps(result))
)PY";

// 2,500 connections without the token that send half a head and stop, past
// the bound of 2,048 open connections; a client that sends its head at once
// asks after them, three times, the flood renewed before each.
const char* const kHalfHeadFlood = R"PY(
import json, socket, sys, time
from host_console import Console
host_program, vanteos, port = sys.argv[1:4]
host = Console(host_program, [vanteos], [], env={"KV_VANTEOS_FIRST_PORT": port})
host.say("menu 32500 1")
api, token = host.browser()
flood = []
closed = 0
def renew():
    global closed
    alive = []
    for s in flood:
        try:
            s.setblocking(False)
            if s.recv(1) == b"":
                s.close()
                closed += 1
                continue
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            closed += 1
            continue
        alive.append(s)
    flood[:] = alive
    while len(flood) < 2500:
        s = socket.create_connection(("127.0.0.1", api), timeout=30)
        s.sendall(b"GET /info HTTP/1.1\r\nHost: a\r\n")
        flood.append(s)
answers = []
seconds = []
for round in range(3):
    renew()
    started = time.monotonic()
    s = socket.create_connection(("127.0.0.1", api), timeout=8)
    s.sendall(("GET /info HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\nConnection: close\r\n\r\n" % token).encode())
    data = b""
    try:
        while b"\r\n" not in data:
            b = s.recv(4096)
            if not b:
                break
            data += b
    except socket.timeout:
        data = b"no answer"
    except OSError:
        pass
    seconds.append(time.monotonic() - started)
    answers.append(data.split(b"\r\n")[0].decode(errors="replace") or "closed")
    s.close()
renew()
for s in flood:
    s.close()
host.quit()
print(json.dumps({"answers": answers, "seconds": seconds, "floodClosed": closed}))
)PY";

} // namespace

TEST(VanteosHostileClients, SlowUploadsWithTheTokenHoldUpNoOtherRequest)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(kvtest::RaiseDescriptorLimit(1024));
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    kvtest::ProcessResult r = hosttest::ConsoleScript(
        kSlowUploads, {kvtest::BinPath("Vanteos.so"), std::to_string(kvtest::FreePort()),
                       std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Network"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    // Every upload had a worker reading its body ("100 Continue"); the
    // normal request was answered while all of them were still open, none
    // cut by its deadline or rate (the first cut comes after 10 s).
    EXPECT_EQ(out["continued"].asInt(), 64) << r.out;
    EXPECT_EQ(out["normal"].asString(), "HTTP/1.1 200 OK") << r.out;
    EXPECT_EQ(out["openAtAnswer"].asInt(), 64) << r.out;
    ASSERT_EQ(out["uploads"].size(), 1u) << r.out;
    EXPECT_EQ(out["uploads"][0].asString(), "HTTP/1.1 200 OK");
    std::printf("normal request answered after %.3f s\n", out["seconds"].asDouble());
}

TEST(VanteosHostileClients, AHalfHeadFloodPastTheConnectionBoundKeepsNobodyOut)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(kvtest::RaiseDescriptorLimit(8192));
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    kvtest::ProcessResult r = hosttest::ConsoleScript(
        kHalfHeadFlood, {kvtest::BinPath("Vanteos.so"), std::to_string(kvtest::FreePort())});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    ASSERT_EQ(out["answers"].size(), 3u) << r.out;
    for (const Json::Value& answer : out["answers"])
        EXPECT_EQ(answer.asString(), "HTTP/1.1 200 OK") << r.out;
    // The server made room by closing flood connections, not the newcomers.
    EXPECT_GE(out["floodClosed"].asInt(), 452) << r.out;
    for (const Json::Value& seconds : out["seconds"])
        std::printf("prompt client answered after %.3f s\n", seconds.asDouble());
    std::printf("flood connections closed by the server: %d\n", out["floodClosed"].asInt());
}

TEST(VanteosHostileClients, FourGigabyteBodiesWithTheTokenStayWithinTheServersBudget)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    kvtest::TempDir root;
    kvtest::ScopedEnv env("KORVEL_ROOT", root.path());
    kvtest::ProcessResult r = hosttest::ConsoleScript(
        kHugeBodies, {kvtest::BinPath("Vanteos.so"), std::to_string(kvtest::FreePort())});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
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
