// The server under load and against hostile clients: stalled heads, silent
// connections, bodies nobody may send, many keep-alive connections (python3
// raw sockets, http.client and wrk against 127.0.0.1). No durations are
// asserted: what a slow client holds shows in what else still gets answered.
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>

using servertest::FunctionHandler;
using servertest::TestServer;

namespace {

const char* const kToken = "load-token";

// Resident memory of this process (the server runs in it), in KiB.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Enough descriptors for some thousand connections on both ends; false when
// the system does not allow them.
bool RaiseDescriptorLimit(rlim_t wanted)
{
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < wanted) {
        files.rlim_cur = files.rlim_max < wanted ? files.rlim_max : wanted;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    return files.rlim_cur >= wanted;
}

class ServerLoad : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        server_ = std::make_unique<TestServer>(kToken);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
            r.RespondHttp("hello", 200, "text/plain", "");
        }), L"text", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
            r.RespondHttp(std::to_string(r.GetBody().size()), 200, "text/plain", "");
        }), L"size", 0);
    }

    void Start()
    {
        port_ = servertest::StartLocal(*server_);
        ASSERT_GT(port_, 0);
    }

    void TearDown() override
    {
        server_.reset();
        kvtest::RootedTest::TearDown();
    }

    kvtest::ProcessResult Python(const char* script, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {std::to_string(port_), kToken});
        return servertest::Python(script, args);
    }

    std::unique_ptr<TestServer> server_;
    int port_ = -1;
};

// Holds N connections that sent half a head (or, with "trickle", a few
// bytes of one), then asks on a new connection.
const char* const kHalfHeads = R"PY(
import socket, sys
port, token, count, mode = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
held = []
for i in range(count):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(b"GET /text HTTP/1.1\r\nHost: a\r\n" if mode == "half" else b"GE")
    held.append(s)
s = socket.create_connection(("127.0.0.1", port), timeout=30)
s.sendall(("GET /text HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n\r\n" % token).encode())
data = b""
try:
    while not data.endswith(b"hello"):
        b = s.recv(4096)
        if not b:
            break
        data += b
    print(data.split(b"\r\n")[0].decode())
except socket.timeout:
    print("no answer")
# The stalled ones still finish their heads and are answered.
answered = 0
for h in held[:8]:
    rest = b"ET /text HTTP/1.1\r\nHost: a\r\n" if mode != "half" else b""
    h.sendall(rest + ("X-Korvel-Access-Token: %s\r\n\r\n" % token).encode())
    data = b""
    while not data.endswith(b"hello"):
        b = h.recv(4096)
        if not b:
            break
        data += b
    answered += data.startswith(b"HTTP/1.1 200 OK")
print(answered)
)PY";

class ServerHalfHeads : public ServerLoad, public ::testing::WithParamInterface<int>
{
};

TEST_P(ServerHalfHeads, StalledHeadsHoldNoWorker)
{
    ASSERT_TRUE(RaiseDescriptorLimit(1024));
    Start();
    for (const char* mode : {"half", "trickle"}) {
        kvtest::ProcessResult result = Python(kHalfHeads, {std::to_string(GetParam()), mode});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "HTTP/1.1 200 OK\n8\n") << mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ServerHalfHeads, ::testing::Values(64, 128, 300));

// Connections refused for a malformed head that then keep sending a byte now
// and then: each worker lingers for their bytes only briefly, so a normal
// request still gets a worker.
TEST_F(ServerLoad, RefusedHeadsThatTrickleHoldNoWorker)
{
    ASSERT_TRUE(RaiseDescriptorLimit(1024));
    Start();
    const char* const script = R"PY(
import socket, sys, threading, time
port, token = int(sys.argv[1]), sys.argv[2]
held = []
for i in range(72):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(b"GET /text HTTP/1.1\nHost: a\n\n")
    held.append(s)
stop = False
def trickle():
    while not stop:
        for h in held:
            try:
                h.send(b"x")
            except OSError:
                pass
        time.sleep(0.2)
t = threading.Thread(target=trickle)
t.start()
time.sleep(0.5)
s = socket.create_connection(("127.0.0.1", port), timeout=20)
s.sendall(("GET /text HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n\r\n" % token).encode())
data = b""
try:
    while not data.endswith(b"hello"):
        b = s.recv(4096)
        if not b:
            break
        data += b
    print(data.split(b"\r\n")[0].decode())
except socket.timeout:
    print("no answer")
stop = True
t.join()
)PY";
    kvtest::ProcessResult result = Python(script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "HTTP/1.1 200 OK\n");
}

// A delayed answer that a handler flushes reaches the client at once, head
// and all, while the handler still has more to send; one that is not flushed
// still leaves whole when it closes.
TEST_F(ServerLoad, FlushedDelayedAnswerReachesTheClientAtOnce)
{
    // The handlers may still run while the test ends: they share the flag.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto waitForRelease = [release] {
        for (int i = 0; i < 2000 && !*release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    server_->RegisterRequestHandler(new FunctionHandler([waitForRelease](HTTPRequest& r) {
        std::unique_ptr<OutputStream> out(r.RespondDelayed(200, ""));
        out->Write("hello", 5);
        out->Flush();
        waitForRelease();
        out->Write("world", 5);
        out->Close();
    }), L"stream", 0);
    server_->RegisterRequestHandler(new FunctionHandler([waitForRelease](HTTPRequest& r) {
        std::unique_ptr<OutputStream> out(r.RespondDelayed(200, ""));
        out->Flush();
        waitForRelease();
        out->Write("event", 5);
        out->Close();
    }), L"poll", 0);
    Start();
    const char* const script = R"PY(
import socket, sys
port, token = int(sys.argv[1]), sys.argv[2]
for path, want in [("/stream", b"5\r\nhello\r\n"), ("/poll", b"\r\n\r\n")]:
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(("GET %s HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n\r\n" % (path, token)).encode())
    data = b""
    try:
        while not data.endswith(want):
            b = s.recv(4096)
            if not b:
                break
            data += b
        print(path, data.split(b"\r\n")[0].decode())
    except socket.timeout:
        print(path, "held")
)PY";
    kvtest::ProcessResult result = Python(script);
    *release = true;
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "/stream HTTP/1.1 200 OK\n/poll HTTP/1.1 200 OK\n");
}

// Empty lines before a request line are skipped however many come: they
// neither fill the room of the head after them nor leave it unread.
TEST_F(ServerLoad, EmptyLinesBeforeAHeadAreSkipped)
{
    server_->SetHeadTimeout(2);
    Start();
    const char* const script = R"PY(
import socket, sys
port, token = int(sys.argv[1]), sys.argv[2]
s = socket.create_connection(("127.0.0.1", port), timeout=20)
s.sendall(b"\r\n" * 150000 + ("GET /text HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n\r\n" % token).encode())
data = b""
try:
    while not data.endswith(b"hello"):
        b = s.recv(4096)
        if not b:
            break
        data += b
    print(data.split(b"\r\n")[0].decode() if data else "closed")
except OSError:
    print("closed")
)PY";
    kvtest::ProcessResult result = Python(script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "HTTP/1.1 200 OK\n");
}

// A head that does not come whole within the head time-out is given up;
// an idle connection with nothing sent is not (it has the keep-alive time).
TEST_F(ServerLoad, HeadMustArriveWithinItsTimeOut)
{
    server_->SetHeadTimeout(1);
    EXPECT_EQ(server_->GetHeadTimeout(), 1);
    Start();
    const char* const script = R"PY(
import socket, sys, time
port = int(sys.argv[1])
idle = socket.create_connection(("127.0.0.1", port), timeout=30)
slow = socket.create_connection(("127.0.0.1", port), timeout=30)
slow.sendall(b"GET /text HTTP/1.1\r\n")
print("closed" if slow.recv(4096) == b"" else "answered")
idle.settimeout(0.5)
try:
    print("closed" if idle.recv(1) == b"" else "data")
except socket.timeout:
    print("open")
)PY";
    kvtest::ProcessResult result = Python(script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "closed\nopen\n");
}

// Sends a head with a 1 GiB Content-Length and no body, reads the answer and
// whether the server then closes.
const char* const kHugeBody = R"PY(
import socket, sys
port, token = int(sys.argv[1]), sys.argv[2]
def ask(head):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(head.replace("TOKEN", token).encode())
    data = b""
    while b"\r\n\r\n" not in data:
        b = s.recv(4096)
        if not b:
            break
        data += b
    head, _, rest = data.partition(b"\r\n\r\n")
    while True:
        b = s.recv(4096)
        if not b:
            break
    lines = head.decode().split("\r\n")
    print(lines[0], "close" if "Connection: close" in lines else "keep")
length = "Content-Length: 1073741824\r\n"
ask("OPTIONS / HTTP/1.1\r\nHost: a\r\n" + length + "\r\n")
ask("POST /size HTTP/1.1\r\nHost: a\r\n" + length + "\r\n")
ask("POST /size HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: TOKEN\r\n" + length + "\r\n")
)PY";

// Streams up to 64 MiB of a 1 GiB body right after the head, as fast as the
// server takes it, four times; then asks normally.
const char* const kFlood = R"PY(
import socket, sys
port, token = int(sys.argv[1]), sys.argv[2]
piece = b"x" * (1 << 20)
for head in [b"OPTIONS / HTTP/1.1\r\nHost: a\r\n", b"POST /size HTTP/1.1\r\nHost: a\r\n"] * 2:
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    try:
        s.sendall(head + b"Content-Length: 1073741824\r\n\r\n")
        for i in range(64):
            s.sendall(piece)
    except OSError:
        pass
    s.close()
s = socket.create_connection(("127.0.0.1", port), timeout=30)
s.sendall(("GET /text HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n\r\n" % token).encode())
data = b""
while not data.endswith(b"hello"):
    b = s.recv(4096)
    if not b:
        break
    data += b
print(data.split(b"\r\n")[0].decode())
)PY";

TEST_F(ServerLoad, BodiesAreReadOnlyWhenTheHeadAllowsIt)
{
    Start();
    kvtest::ProcessResult result = Python(kHugeBody);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The preflight and the tokenless request are answered on their heads
    // alone; a body beyond the bound is refused before it is read.
    EXPECT_EQ(result.out, "HTTP/1.1 200 OK close\n"
                          "HTTP/1.1 403 Access forbidden close\n"
                          "HTTP/1.1 413 Payload Too Large close\n");

    const long before = ResidentKiB();
    result = Python(kFlood);
    const long after = ResidentKiB();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "HTTP/1.1 200 OK\n");
    ASSERT_GT(before, 0);
    // 256 MiB were sent; what the server may have taken is what came with
    // the heads.
    EXPECT_LT(after - before, 24 * 1024) << before << " KiB before, " << after << " KiB after";
}

TEST_F(ServerLoad, BodyBoundIsASetting)
{
    server_->SetMaxBodyBytes(1000);
    EXPECT_EQ(server_->GetMaxBodyBytes(), 1000);
    Start();
    const char* const script = R"PY(
import http.client, sys
port, token = int(sys.argv[1]), sys.argv[2]
h = {"X-Korvel-Access-Token": token}
for body, chunked in [(b"x" * 1000, False), (b"x" * 1001, False), (iter([b"x" * 600, b"x" * 600]), True)]:
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("POST", "/size", body=body, headers=h, encode_chunked=chunked)
    r = c.getresponse()
    print(r.status, r.read().decode(), r.getheader("Connection"))
    c.close()
)PY";
    kvtest::ProcessResult result = Python(script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "200 1000 None\n413  close\n413  close\n");
}

// 300 keep-alive connections, each after one answer, beside one http.client
// connection that asks 200 times: no request is left unanswered and no
// connection is closed under it; then each of the 300 asks again.
TEST_F(ServerLoad, OneKeepAliveConnectionAmongThreeHundred)
{
    ASSERT_TRUE(RaiseDescriptorLimit(1024));
    Start();
    const char* const script = R"PY(
import http.client, socket, sys
port, token = int(sys.argv[1]), sys.argv[2]
request = ("GET /text HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n\r\n" % token).encode()
def answer(s):
    data = b""
    while not data.endswith(b"hello"):
        b = s.recv(4096)
        if not b:
            return data
        data += b
    return data
others = []
for i in range(300):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(request)
    if not answer(s).startswith(b"HTTP/1.1 200 OK"):
        print("other %d not answered" % i)
    others.append(s)
c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
c.connect()
sock = c.sock
ok = 0
for i in range(200):
    c.request("GET", "/text", headers={"X-Korvel-Access-Token": token})
    r = c.getresponse()
    ok += r.status == 200 and r.read() == b"hello"
print(ok, "same connection" if c.sock is sock else "reconnected")
again = 0
for s in others:
    s.sendall(request)
    again += answer(s).startswith(b"HTTP/1.1 200 OK")
print(again)
)PY";
    kvtest::ProcessResult result = Python(script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "200 same connection\n300\n");
}

// wrk with many keep-alive connections for a few seconds: every request is
// answered on its connection (no read errors, no other status).
class ServerWrk : public ServerLoad, public ::testing::WithParamInterface<int>
{
};

TEST_P(ServerWrk, NoReadErrors)
{
    if (!RaiseDescriptorLimit(4096))
        GTEST_SKIP() << "too few file descriptors for this test";
    Start();
    const std::string connections = std::to_string(GetParam());
    kvtest::ProcessResult result =
        kvtest::Run({"wrk", "-t4", "-c" + connections, "-d2s", "--timeout", "20s", "-H",
                     std::string("X-Korvel-Access-Token: ") + kToken, servertest::Url(port_, "/text")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("Socket errors"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Non-2xx"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("requests in"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Connections, ServerWrk, ::testing::Values(256, 1024));

} // namespace
