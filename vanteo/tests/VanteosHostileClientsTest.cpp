// korvel-host with Vanteos as `make run` starts it, against local clients
// that hold the access token (it stands on the browser host program's
// command line) and misuse it: python3 raw sockets on 127.0.0.1.
#include "HostConsole.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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

} // namespace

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
