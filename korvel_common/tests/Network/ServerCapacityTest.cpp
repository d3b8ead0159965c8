// Idle keep-alive connections, stopping, and port ranges shared by servers.
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using servertest::Curl;
using servertest::FunctionHandler;
using servertest::TestServer;
using servertest::Url;

namespace {

void RegisterText(HTTPServer& server)
{
    server.RegisterRequestHandler(
        new FunctionHandler([](HTTPRequest& r) { r.RespondHttp("hello", 200, "text/plain", ""); }), L"text", 0);
}

// Holds 64 keep-alive connections (each after one answered request, or
// with nothing sent when "silent"), then asks once more on a new one.
const char* const kIdleClients = R"PY(
import socket, sys
port, mode = int(sys.argv[1]), sys.argv[2]
held = []
request = b"GET /text HTTP/1.1\r\nHost: a\r\n\r\n"
def answer(s):
    data = b""
    while not data.endswith(b"hello"):
        b = s.recv(4096)
        if not b:
            return data
        data += b
    return data
for i in range(64):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    if mode == "used":
        s.sendall(request)
        if not answer(s).startswith(b"HTTP/1.1 200 OK"):
            print("held connection %d not answered" % i)
            sys.exit(1)
    held.append(s)
s = socket.create_connection(("127.0.0.1", port), timeout=30)
s.sendall(request)
try:
    print(answer(s).split(b"\r\n")[0].decode())
except socket.timeout:
    print("no answer")
)PY";

class ServerCapacity : public kvtest::RootedTest
{};

TEST_F(ServerCapacity, IdleKeepAliveConnectionsNeverStarveANewRequest)
{
    TestServer server;
    RegisterText(server);
    int port = servertest::StartLocal(server);
    ASSERT_GT(port, 0);
    for (const char* mode : {"used", "silent"}) {
        kvtest::ProcessResult result = servertest::Python(kIdleClients, {std::to_string(port), mode});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "HTTP/1.1 200 OK\n") << mode << " " << result.err;
    }
}

TEST_F(ServerCapacity, StopEndsIdleConnections)
{
    // A client holding an idle keep-alive connection sees it close when the
    // server stops, and stopping returns.
    auto server = std::make_unique<TestServer>();
    RegisterText(*server);
    int port = servertest::StartLocal(*server);
    ASSERT_GT(port, 0);

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /text HTTP/1.1\r\nHost: a\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    while (answer.size() < 5 || answer.compare(answer.size() - 5, 5, "hello") != 0) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        answer.append(buffer, static_cast<size_t>(n));
    }
    server->StopServer();
    EXPECT_FALSE(server->IsRunning());
    EXPECT_TRUE(server->GetPorts().empty());
    EXPECT_EQ(recv(fd, buffer, sizeof buffer, 0), 0);
    close(fd);
    server.reset();
}

// A loopback connection with a receive limit, so no read here waits for ever.
int ConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes)
{
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads until the text ends with tail, the peer closes, or the receive limit passes.
std::string ReadUntil(int fd, const std::string& tail)
{
    std::string data;
    char buffer[4096];
    while (data.size() < tail.size() || data.compare(data.size() - tail.size(), tail.size(), tail) != 0) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

// Stopping returns with connections in every state: a head begun, idle with
// nothing sent, idle after an answer (its worker waits on it), a body being
// read by a worker, a head queued behind them; each client sees its close.
TEST_F(ServerCapacity, StopReturnsWhateverTheConnectionsAreDoing)
{
    auto server = std::make_unique<TestServer>();
    RegisterText(*server);
    server->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
                                       r.RespondHttp(std::to_string(r.GetBody().size()), 200, "text/plain", "");
                                   }),
                                   L"size", 0);
    const int port = servertest::StartLocal(*server);
    ASSERT_GT(port, 0);

    std::vector<int> fds;
    auto open = [&](const std::string& bytes) {
        int fd = ConnectLoopback(port);
        EXPECT_GE(fd, 0);
        if (fd >= 0 && !bytes.empty()) {
            EXPECT_TRUE(SendAll(fd, bytes));
        }
        fds.push_back(fd);
        return fd;
    };
    const std::string request = "GET /text HTTP/1.1\r\nHost: a\r\n\r\n";
    open("GET /text HTTP/1.1\r\nHo");
    open("");
    const int used = open(request);
    EXPECT_NE(ReadUntil(used, "hello").find("200 OK"), std::string::npos);
    for (int i = 0; i < 3; ++i)
        open("POST /size HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n0123456789");
    open(request + request);
    // Let the connections reach the states above before stopping.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::future<void> stopped = std::async(std::launch::async, [&] { server->StopServer(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "StopServer did not return";
    for (int fd : fds) {
        if (fd < 0)
            continue;
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {}
        // The end of the stream or a reset, never the receive limit.
        EXPECT_TRUE(n == 0 || errno != EAGAIN) << "connection left open";
        close(fd);
    }
    server.reset();
}

// Open connections are bounded: past the bound the connection that has
// waited longest for its head is closed, idle or with a head begun, never
// the new one. A request already sent is never dropped, even with every
// worker busy.
TEST_F(ServerCapacity, OpenConnectionsAreBoundedIdleOnesGoFirst)
{
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool released = false;
    TestServer server;
    RegisterText(server);
    server.RegisterRequestHandler(new FunctionHandler([&](HTTPRequest& r) {
                                      std::unique_lock<std::mutex> lock(mutex);
                                      ++entered;
                                      changed.notify_all();
                                      changed.wait_for(lock, std::chrono::seconds(120), [&] { return released; });
                                      r.RespondHttp("released", 200, "text/plain", "");
                                  }),
                                  L"block", 0);
    constexpr int kIdle = 7;
    server.SetMaxConnections(64 + 1 + kIdle);
    const int port = servertest::StartLocal(server);
    ASSERT_GT(port, 0);

    std::vector<int> busy, idle;
    int pending = -1;
    auto release = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    };
    auto closeAll = [&] {
        for (int fd : busy)
            close(fd);
        for (int fd : idle)
            if (fd >= 0)
                close(fd);
        if (pending >= 0)
            close(pending);
    };
    for (int i = 0; i < 64; ++i) {
        int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        busy.push_back(fd);
        ASSERT_TRUE(SendAll(fd, "GET /block HTTP/1.1\r\nHost: a\r\n\r\n"));
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered == 64; });
    }
    if (entered != 64) {
        release();
        closeAll();
        FAIL() << "only " << entered << " of 64 requests reached a worker";
    }
    // Every worker is busy: this request waits for one.
    pending = ConnectLoopback(port);
    ASSERT_GE(pending, 0);
    ASSERT_TRUE(SendAll(pending, "GET /text HTTP/1.1\r\nHost: a\r\n\r\n"));
    for (int i = 0; i < kIdle; ++i) {
        int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // One more: the first idle connection makes room for it.
    const int extra = ConnectLoopback(port);
    ASSERT_GE(extra, 0);
    char byte;
    EXPECT_EQ(recv(idle.front(), &byte, 1, 0), 0) << "the idle connection was not closed";
    close(idle.front());
    idle.front() = -1;
    // With a head begun on every other connection none is idle: the one
    // whose head has waited longest goes, and the new one is served.
    for (size_t i = 1; i < idle.size(); ++i)
        ASSERT_TRUE(SendAll(idle[i], "GET /text HTTP/1.1\r\n"));
    ASSERT_TRUE(SendAll(extra, "GET /text HTTP/1.1\r\n"));
    const int newcomer = ConnectLoopback(port);
    ASSERT_GE(newcomer, 0);
    EXPECT_EQ(recv(idle[1], &byte, 1, 0), 0) << "the head waiting longest was not closed";
    close(idle[1]);
    idle[1] = -1;

    release();
    int closing = 0;
    for (int fd : busy) {
        std::string answer = ReadUntil(fd, "released");
        EXPECT_NE(answer.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
        closing += answer.find("Connection: close\r\n") != std::string::npos ? 1 : 0;
    }
    // Answers given at the bound end their connection and say so, until
    // it is no longer reached.
    EXPECT_GE(closing, 1);
    EXPECT_LT(closing, 64);
    EXPECT_NE(ReadUntil(pending, "hello").find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    ASSERT_TRUE(SendAll(newcomer, "GET /text HTTP/1.1\r\nHost: a\r\n\r\n"));
    EXPECT_NE(ReadUntil(newcomer, "hello").find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    close(newcomer);
    // The other heads begun are finished and answered.
    for (size_t i = 2; i < idle.size(); ++i) {
        ASSERT_TRUE(SendAll(idle[i], "Host: a\r\n\r\n"));
        EXPECT_NE(ReadUntil(idle[i], "hello").find("HTTP/1.1 200 OK\r\n"), std::string::npos) << i;
    }
    close(extra);
    closeAll();
}

TEST_F(ServerCapacity, RangeSkipsTakenPortsAndGivesUpWhenFull)
{
    TestServer first;
    int base = kvtest::FreePort();
    first.StartServer(true, base, 1, nullptr, 0, nullptr, 0);
    ASSERT_EQ(first.GetPorts(), std::vector<int>{base});
    EXPECT_TRUE(first.IsRunning());

    TestServer second;
    second.StartServer(true, base, 100, nullptr, 0, nullptr, 0);
    std::vector<int> ports = second.GetPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_GT(ports[0], base);
    EXPECT_LT(ports[0], base + 100);

    TestServer third;
    third.StartServer(true, base, 1, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(third.GetPorts().empty());
    EXPECT_FALSE(third.IsRunning());

    // A negative count walks downwards.
    TestServer fourth;
    fourth.StartServer(true, base, -3, nullptr, 0, nullptr, 0);
    ports = fourth.GetPorts();
    if (!ports.empty()) {
        EXPECT_LT(ports[0], base);
        EXPECT_GT(ports[0], base - 3);
    }
}

TEST_F(ServerCapacity, ServersStartedTogetherTakeDifferentPorts)
{
    int base = kvtest::FreePort();
    TestServer a, b, c;
    for (TestServer* s : {&a, &b, &c})
        s->StartServer(true, base, 50, nullptr, 0, nullptr, 0);
    std::vector<int> pa = a.GetPorts(), pb = b.GetPorts(), pc = c.GetPorts();
    ASSERT_EQ(pa.size(), 1u);
    ASSERT_EQ(pb.size(), 1u);
    ASSERT_EQ(pc.size(), 1u);
    EXPECT_NE(pa[0], pb[0]);
    EXPECT_NE(pa[0], pc[0]);
    EXPECT_NE(pb[0], pc[0]);
    // One server listening on two ranges lists both, in binding order.
    RegisterText(a);
    a.StartServer(true, base, 50, nullptr, 0, nullptr, 0);
    std::vector<int> both = a.GetPorts();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], pa[0]);
    for (int port : both)
        EXPECT_EQ(Curl({Url(port, "/text")}).out, "hello");
}

using kvtest::SelfPath;

// Run by the test below in a second process: binds on the range it is given
// and reports the port.
TEST(ServerCapacityChild, DISABLED_BindAndReport)
{
    const char* base = std::getenv("KV_SERVER_TEST_RANGE");
    if (!base)
        GTEST_SKIP();
    TestServer server;
    server.StartServer(true, std::atoi(base), 50, nullptr, 0, nullptr, 0);
    std::vector<int> ports = server.GetPorts();
    std::printf("PORT=%d\n", ports.empty() ? -1 : ports[0]);
    std::fflush(stdout);
}

TEST_F(ServerCapacity, ServersInTwoProcessesTakeDifferentPorts)
{
    int base = kvtest::FreePort();
    TestServer server;
    server.StartServer(true, base, 50, nullptr, 0, nullptr, 0);
    std::vector<int> ports = server.GetPorts();
    ASSERT_EQ(ports.size(), 1u);

    setenv("KV_SERVER_TEST_RANGE", std::to_string(base).c_str(), 1);
    kvtest::ProcessResult child = kvtest::Run(
        {SelfPath(), "--gtest_filter=ServerCapacityChild.DISABLED_BindAndReport", "--gtest_also_run_disabled_tests"});
    unsetenv("KV_SERVER_TEST_RANGE");
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    size_t at = child.out.find("PORT=");
    ASSERT_NE(at, std::string::npos) << child.out;
    int other = std::atoi(child.out.c_str() + at + 5);
    EXPECT_GE(other, base);
    EXPECT_LT(other, base + 50);
    EXPECT_NE(other, ports[0]);
}

} // namespace
