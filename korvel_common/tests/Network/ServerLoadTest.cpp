// The server under load and against hostile clients: stalled heads, silent
// connections, bodies nobody may send, many keep-alive connections (python3
// raw sockets, http.client and wrk against 127.0.0.1). No durations are
// asserted: what a slow client holds shows in what else still gets answered.
#include "ServerTestSupport.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using servertest::FunctionHandler;
using servertest::TestServer;

namespace {

const char* const kToken = "load-token";
// Where hostile_clients.py lies, for the scripts that import it.
const std::string kHelpers = std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Network";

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

// Threads of this process (the server runs in it).
int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 8, "Threads:") == 0)
            return std::stoi(line.substr(8));
    return -1;
}

using kvtest::RaiseDescriptorLimit;

class ServerLoad : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        server_ = std::make_unique<TestServer>(kToken);
        server_->RegisterRequestHandler(
            new FunctionHandler([](HTTPRequest& r) { r.RespondHttp("hello", 200, "text/plain", ""); }), L"text", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
                                            r.RespondHttp(std::to_string(r.GetBody().size()), 200, "text/plain", "");
                                        }),
                                        L"size", 0);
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

    // Calls a function of hostile_clients.py (beside this file) with the
    // port, the token and the JSON arguments; what it returns, or null.
    Json::Value HostileClients(const std::string& function, const std::string& arguments)
    {
        kvtest::ProcessResult result =
            servertest::Python(kHostileClients, {kHelpers, std::to_string(port_), kToken, function, arguments});
        if (result.exitCode != 0) {
            ADD_FAILURE() << result.out << result.err;
            return Json::Value();
        }
        return kvtest::ParseJson(result.out);
    }

    static constexpr const char* kHostileClients = R"PY(
import json, sys
sys.path.insert(0, sys.argv[1])
import hostile_clients
port, token, function, arguments = int(sys.argv[2]), sys.argv[3], sys.argv[4], json.loads(sys.argv[5])
print(json.dumps(getattr(hostile_clients, function)(port, token, *arguments)))
)PY";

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
{};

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
                                    }),
                                    L"stream", 0);
    server_->RegisterRequestHandler(new FunctionHandler([waitForRelease](HTTPRequest& r) {
                                        std::unique_ptr<OutputStream> out(r.RespondDelayed(200, ""));
                                        out->Flush();
                                        waitForRelease();
                                        out->Write("event", 5);
                                        out->Close();
                                    }),
                                    L"poll", 0);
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

// A streamed answer is not held: the client has the head, and each piece,
// before the handler writes the next (both sides read CLOCK_MONOTONIC).
TEST_F(ServerLoad, StreamedAnswerReachesTheClientPieceByPiece)
{
    auto written = std::make_shared<std::vector<double>>(); // head, then each write
    auto done = std::make_shared<std::atomic<bool>>(false);
    server_->RegisterRequestHandler(
        new FunctionHandler([written, done](HTTPRequest& r) {
            auto now = [] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            };
            std::unique_ptr<OutputStream> out(r.RespondDelayed(200, "Streaming"));
            written->push_back(now());
            for (const char* piece : {"piece-one", "piece-two", "piece-3!!"}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                out->Write(piece, 9);
                written->push_back(now());
            }
            out->Close();
            *done = true;
        }),
        L"stream", 0);
    Start();
    const char* const script = R"PY(
import socket, sys, time
port, token = int(sys.argv[1]), sys.argv[2]
s = socket.create_connection(("127.0.0.1", port), timeout=10)
s.sendall(("GET /stream HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n\r\n" % token).encode())
data = b""
seen = []
for want in [b"\r\n\r\n", b"9\r\npiece-one\r\n", b"9\r\npiece-two\r\n", b"9\r\npiece-3!!\r\n", b"0\r\n\r\n"]:
    while want not in data:
        b = s.recv(4096)
        if not b:
            print("closed")
            sys.exit(0)
        data += b
    seen.append(time.monotonic())
    data = data[data.index(want) + len(want):]
print(" ".join("%.6f" % t for t in seen))
)PY";
    kvtest::ProcessResult result = Python(script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The handler notes its end just after the client has read it.
    for (int i = 0; i < 500 && !*done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(*done);
    std::vector<double> seen;
    std::istringstream in(result.out);
    for (double t; in >> t;)
        seen.push_back(t);
    ASSERT_EQ(seen.size(), 5u) << result.out;
    ASSERT_EQ(written->size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_LT(seen[i] - (*written)[i], 0.1) << "part " << i;
        if (i + 1 < 4) {
            EXPECT_LT(seen[i], (*written)[i + 1]) << "part " << i << " came only with the next write";
        }
    }
}

// Small answers complete when written (plain, JSON) leave in one send: the
// client's kernel counts one data segment for each (TCP_INFO data_segs_in).
TEST_F(ServerLoad, SmallCompleteAnswersLeaveInOneSend)
{
    server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
                                        Json::Value value(Json::objectValue);
                                        value["a"] = "b";
                                        r.RespondJson(value, 200, "");
                                    }),
                                    L"json", 0);
    Start();
    const char* const script = R"PY(
import socket, struct, sys
port, token = int(sys.argv[1]), sys.argv[2]
for path, end in [("/text", b"hello"), ("/json", b"0\r\n\r\n")]:
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(("GET %s HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n\r\n" % (path, token)).encode())
    data = b""
    while not data.endswith(end):
        b = s.recv(65536)
        if not b:
            break
        data += b
    info = s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 256)
    # struct tcp_info: tcpi_data_segs_in is the u32 at byte 152
    print(path, struct.unpack_from("I", info, 152)[0])
)PY";
    kvtest::ProcessResult result = Python(script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "/text 1\n/json 1\n");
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
{};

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

// The bodies of all requests together are bounded (here 6 MiB, each 4 MiB):
// one that would pass the bound is answered 503 with "Retry-After" before
// more of it is read, whether its length is known or chunked, and what a
// request took comes back when it ends: answered, or left by its client.
TEST_F(ServerLoad, BodiesInMemoryShareOneBudget)
{
    server_->SetMaxBodyBytes(4 << 20);
    server_->SetMaxHeldBodyBytes(6 << 20);
    EXPECT_EQ(server_->GetMaxHeldBodyBytes(), 6 << 20);
    Start();
    const char* const script = R"PY(
import socket, sys, threading, time
port, token = int(sys.argv[1]), sys.argv[2]
MiB = 1 << 20
def head(extra):
    return ("POST /size HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n%s\r\n" % (token, extra)).encode()
def answer(s):
    data = b""
    try:
        while b"\r\n\r\n" not in data or not data.split(b"\r\n\r\n", 1)[1]:
            b = s.recv(65536)
            if not b:
                break
            data += b
    except OSError:
        pass
    lines = data.split(b"\r\n\r\n")[0].decode().split("\r\n")
    retry = [l for l in lines if l.startswith("Retry-After:")]
    body = data.split(b"\r\n\r\n", 1)[1].decode() if b"\r\n\r\n" in data else ""
    return " ".join([lines[0]] + retry + ([body] if lines[0].startswith("HTTP/1.1 200") else []))
def sending(s, data):
    def run():
        try:
            s.sendall(data)
        except OSError:
            pass
    t = threading.Thread(target=run)
    t.start()
    return t
# A holds 4 MiB of the budget (its length is known) while it waits.
a = socket.create_connection(("127.0.0.1", port), timeout=30)
a.sendall(head("Content-Length: %d\r\n" % (4 * MiB)) + b"x" * MiB)
time.sleep(0.5)
b = socket.create_connection(("127.0.0.1", port), timeout=30)
b.sendall(head("Content-Length: %d\r\n" % (3 * MiB)))
print("known length:", answer(b))
c = socket.create_connection(("127.0.0.1", port), timeout=30)
chunk = b"40000\r\n" + b"x" * 0x40000 + b"\r\n"
t = sending(c, head("Transfer-Encoding: chunked\r\n") + chunk * 12)
print("chunked:", answer(c))
t.join()
a.sendall(b"x" * (3 * MiB))
print("the first:", answer(a))
# A's share comes back as its request ends, a moment after its answer.
def until_taken():
    for attempt in range(50):
        f = socket.create_connection(("127.0.0.1", port), timeout=30)
        t = sending(f, head("Content-Length: %d\r\n" % (4 * MiB)) + b"x" * (4 * MiB))
        got = answer(f)
        t.join()
        if not got.startswith("HTTP/1.1 503"):
            break
        time.sleep(0.1)
    return got
print("after it:", until_taken())
# A client that leaves in the middle of its body gives its share back.
e = socket.create_connection(("127.0.0.1", port), timeout=30)
e.sendall(head("Content-Length: %d\r\n" % (4 * MiB)) + b"x" * MiB)
time.sleep(0.3)
e.close()
print("after one left:", until_taken())
)PY";
    kvtest::ProcessResult result = Python(script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "known length: HTTP/1.1 503 Service Unavailable Retry-After: 5\n"
                          "chunked: HTTP/1.1 503 Service Unavailable Retry-After: 5\n"
                          "the first: HTTP/1.1 200 OK 4194304\n"
                          "after it: HTTP/1.1 200 OK 4194304\n"
                          "after one left: HTTP/1.1 200 OK 4194304\n");
}

// A body must come whole within its time (here 2 s), and after a grace
// (here 1 s) at no less than a rate: a client that stalls or trickles is
// answered 408 and closed. With every worker taken by such uploads, the
// pool's 64 and the 4 allowed beside it for bodies (here), a normal request
// is served once they are cut, not when their clients stop.
TEST_F(ServerLoad, SlowBodiesAreCutAtTheirDeadlineOrRate)
{
    ASSERT_TRUE(RaiseDescriptorLimit(1024));
    server_->SetBodyTimeout(2);
    server_->SetMinBodyRate(1000, 1);
    server_->SetMaxBodyWorkers(4);
    EXPECT_EQ(server_->GetBodyTimeout(), 2);
    EXPECT_EQ(server_->GetMinBodyRate(), 1000);
    EXPECT_EQ(server_->GetMaxBodyWorkers(), 4);
    Start();
    const char* const script = R"PY(
import select, socket, sys, threading, time
port, token = int(sys.argv[1]), sys.argv[2]
sys.path.insert(0, sys.argv[3])
from hostile_clients import status
def upload(extra):
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    s.sendall(("POST /size HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n%s\r\n" % (token, extra)).encode())
    return s
# Every worker: 34 stalled after a few bytes, 30 trickling chunks at 2 bytes
# a second, 4 steady at 2500 bytes a second but longer than the deadline.
stalled = [upload("Content-Length: 100000\r\n") for _ in range(34)]
for s in stalled:
    s.sendall(b"xyz")
trickling = [upload("Transfer-Encoding: chunked\r\n") for _ in range(30)]
steady = [upload("Content-Length: 100000\r\n") for _ in range(4)]
stop = False
def trickle():
    chunks = b"1\r\nx\r\n" * 100
    for tick in range(100):
        if stop:
            break
        for s in trickling:
            try:
                s.send(chunks[2 * tick:2 * tick + 2])
            except OSError:
                pass
        for i in range(5):
            for s in steady:
                try:
                    s.send(b"x" * 500)
                except OSError:
                    pass
            time.sleep(0.2)
t = threading.Thread(target=trickle)
t.start()
time.sleep(0.3)
started = time.monotonic()
n = socket.create_connection(("127.0.0.1", port), timeout=60)
n.sendall(("GET /text HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\n\r\n" % token).encode())
normal = status(n)
# Past the bound the uploads hold the workers: the normal request waits for a cut.
cut = select.select(stalled + trickling + steady, [], [], 0)[0]
print("normal:", normal, "within the cut" if time.monotonic() - started < 10 else "late",
      "after one" if cut else "before any")
print("stalled:", sorted(set(status(s) for s in stalled)))
print("trickling:", sorted(set(status(s) for s in trickling)))
print("steady:", sorted(set(status(s) for s in steady)))
stop = True
t.join()
)PY";
    kvtest::ProcessResult result = Python(script, {kHelpers});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "normal: HTTP/1.1 200 OK within the cut after one\n"
                          "stalled: ['HTTP/1.1 408 Request Timed Out']\n"
                          "trickling: ['HTTP/1.1 408 Request Timed Out']\n"
                          "steady: ['HTTP/1.1 408 Request Timed Out']\n");
}

// At the shipped settings, 64 uploads with the token that stall or trickle,
// each with a worker reading its body, do not hold up a normal request: it
// is answered while every upload is still open (none cut at its deadline or
// rate, the first of which comes after 10 s), and the uploads still finish.
TEST_F(ServerLoad, SlowBodiesOnEveryWorkerHoldUpNoOtherRequest)
{
    ASSERT_TRUE(RaiseDescriptorLimit(1024));
    EXPECT_EQ(server_->GetMaxBodyWorkers(), HTTPServer::kDefaultMaxBodyWorkers);
    Start();
    const int threadsBefore = ThreadCount();
    const Json::Value out = HostileClients("hold_and_ask", R"(["/size", "/text"])");
    ASSERT_TRUE(out.isObject());
    EXPECT_EQ(out["continued"].asInt(), 64) << out;
    EXPECT_EQ(out["normal"].asString(), "HTTP/1.1 200 OK") << out;
    EXPECT_EQ(out["openAtAnswer"].asInt(), 64) << out;
    ASSERT_EQ(out["uploads"].size(), 1u) << out;
    EXPECT_EQ(out["uploads"][0].asString(), "HTTP/1.1 200 OK");
    // The workers started beside those in the bodies end once the bodies
    // are in: no more than the pool of 64 stays.
    int threads = ThreadCount();
    for (int i = 0; i < 100 && threads > threadsBefore + 64; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        threads = ThreadCount();
    }
    EXPECT_LE(threads, threadsBefore + 64) << threadsBefore << " threads before";
    std::printf("normal request answered after %.3f s\n", out["seconds"].asDouble());
}

// Past the bound on open connections (here 40) the connection waiting
// longest in its head goes: a flood of half-heads, renewed as fast as it is
// closed, never keeps out a client that sends its head at once.
TEST_F(ServerLoad, HalfHeadFloodAtTheConnectionBoundKeepsNobodyOut)
{
    ASSERT_TRUE(RaiseDescriptorLimit(1024));
    server_->SetMaxConnections(40);
    Start();
    const Json::Value out = HostileClients("flood_and_ask", R"(["/text", 80, 5])");
    ASSERT_TRUE(out.isObject());
    ASSERT_EQ(out["answers"].size(), 5u) << out;
    for (const Json::Value& answer : out["answers"])
        EXPECT_EQ(answer.asString(), "HTTP/1.1 200 OK") << out;
}

// 600 uploads with the token that trickle a byte every 2 s, more than the
// workers allowed for bodies (the shipped 512) and the pool together, each
// opened again at once when it is answered: a normal request still gets an
// answer, because at the bound the slowest upload is cut with 408. No rate
// rule here, so only that bound can free a worker before the deadline.
TEST_F(ServerLoad, MoreSlowBodiesThanWorkersHoldUpNoOtherRequest)
{
    ASSERT_TRUE(RaiseDescriptorLimit(4096));
    EXPECT_EQ(server_->GetMaxBodyWorkers(), HTTPServer::kDefaultMaxBodyWorkers);
    server_->SetMinBodyRate(0, 10);
    Start();
    const Json::Value out = HostileClients("crowd_and_ask", R"(["/size", "/text", 600, 88, 20, 30])");
    ASSERT_TRUE(out.isObject());
    ASSERT_EQ(out["normal"].size(), 3u) << out;
    for (const Json::Value& answer : out["normal"])
        EXPECT_EQ(answer.asString(), "HTTP/1.1 200 OK") << out;
    // Those past the bound were cut, and nothing else came to them.
    EXPECT_GE(out["uploads"]["HTTP/1.1 408 Request Timed Out"].asInt(), 600 - HTTPServer::kDefaultMaxBodyWorkers)
        << out;
    EXPECT_EQ(out["uploads"].size(), 1u) << out;
}

// 100 connections refused for a malformed head, more than the pool's 64
// workers, that keep sending a byte now and then: the server reads them for
// a moment before it closes them, so they may read their answers, but that
// holds no worker. A normal request asked once every refusal is answered is
// served while all of them are still open.
TEST_F(ServerLoad, TheLingerAfterARefusalHoldsNoWorker)
{
    ASSERT_TRUE(RaiseDescriptorLimit(1024));
    Start();
    const char* const script = R"PY(
import select, socket, sys, threading, time
port, token = int(sys.argv[1]), sys.argv[2]
sys.path.insert(0, sys.argv[3])
from hostile_clients import status, still_open
held = []
for i in range(100):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(b"GET /text HTTP/1.1\nHost: a\n\n")
    held.append(s)
refused = sorted(set(status(s) for s in held))
stop = threading.Event()
def trickle():
    while not stop.wait(0.05):
        for h in held:
            try:
                h.send(b"x")
            except OSError:
                pass
t = threading.Thread(target=trickle)
t.start()
n = socket.create_connection(("127.0.0.1", port), timeout=20)
n.sendall(("GET /text HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\nConnection: close\r\n\r\n" % token).encode())
normal = status(n)
print(refused, normal, still_open(held))
stop.set()
t.join()
)PY";
    kvtest::ProcessResult result = Python(script, {kHelpers});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "['HTTP/1.1 400 Bad Request'] HTTP/1.1 200 OK 100\n");
}

// Past the bound on workers waiting for bodies (here 2), the upload that has
// delivered the fewest bytes per second is cut with 408 as another begins;
// the faster one and the newcomer go on.
TEST_F(ServerLoad, AtTheBodyBoundTheSlowestUploadIsCut)
{
    server_->SetMaxBodyWorkers(2);
    server_->SetMinBodyRate(0, 10); // only the bound cuts here
    Start();
    const char* const script = R"PY(
import socket, ssl, sys, threading, time
port, token, ca = int(sys.argv[1]), sys.argv[2], sys.argv[3]
sys.path.insert(0, sys.argv[4])
from hostile_clients import status, still_open
def upload(first):
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    if ca:
        s = ssl.create_default_context(cafile=ca).wrap_socket(s, server_hostname="localhost")
    s.sendall(("POST /text HTTP/1.1\r\nHost: localhost\r\nX-Korvel-Access-Token: %s\r\nContent-Length: 100000\r\n\r\n"
               % token).encode() + first)
    return s
fast = upload(b"x" * 5000)
slow = upload(b"x")
stop = threading.Event()
def feed():
    while not stop.wait(0.2):
        try:
            fast.send(b"x" * 1000)
        except OSError:
            pass
t = threading.Thread(target=feed)
t.start()
time.sleep(1.5)
third = upload(b"x")
print(status(slow), still_open([fast, third]))
stop.set()
t.join()
)PY";
    kvtest::ProcessResult result = Python(script, {"", kHelpers});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "HTTP/1.1 408 Request Timed Out 2\n");
}
