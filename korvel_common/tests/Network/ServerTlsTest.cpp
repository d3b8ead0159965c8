// The server with TLS, against openssl s_client and curl --cacert.
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

using servertest::Curl;
using servertest::FunctionHandler;
using servertest::TestServer;

namespace {

class ServerTls : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvtest::ProcessResult made =
            kvtest::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir_ / "key.pem",
                         "-out", dir_ / "cert.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
                         "subjectAltName=DNS:localhost,IP:127.0.0.1"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::string cert = kvtest::ReadFile(dir_ / "cert.pem");
        std::string key = kvtest::ReadFile(dir_ / "key.pem");
        server_ = std::make_unique<TestServer>();
        server_->RegisterRequestHandler(
            new FunctionHandler([](HTTPRequest& r) { r.RespondHttp("secure hello", 200, "text/plain", ""); }), L"text",
            0);
        server_->StartServer(true, kvtest::FreePort(), 20, cert.data(), static_cast<int>(cert.size()), key.data(),
                             static_cast<int>(key.size()));
        std::vector<int> ports = server_->GetPorts();
        ASSERT_EQ(ports.size(), 1u);
        port_ = ports[0];
    }

    void TearDown() override
    {
        server_.reset();
        kvtest::RootedTest::TearDown();
    }

    std::string Https(const std::string& path) { return "https://localhost:" + std::to_string(port_) + path; }

    kvtest::TempDir dir_;
    std::unique_ptr<TestServer> server_;
    int port_ = -1;
};

TEST_F(ServerTls, CurlVerifiesAndReusesTheConnection)
{
    kvtest::ProcessResult result =
        Curl({"--cacert", dir_ / "cert.pem", "-w", "|%{num_connects}", Https("/text"), Https("/text")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "secure hello|1secure hello|0");
}

TEST_F(ServerTls, OpensslClient)
{
    kvtest::ProcessResult result =
        kvtest::Run({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port_), "-servername",
                     "localhost", "-CAfile", dir_ / "cert.pem", "-verify_return_error", "-quiet"},
                    "GET /text HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_NE(result.out.find("Server: Korvel HTTP server 1.0\r\n"), std::string::npos);
    EXPECT_EQ(result.out.substr(result.out.size() - 12), "secure hello");
}

// The head's time-out bounds the handshake and a begun head; a connection
// that finished its handshake and has sent nothing yet waits like an idle
// one, for the keep-alive time.
TEST_F(ServerTls, IdleAfterTheHandshakeIsNotAStalledHead)
{
    server_->SetHeadTimeout(1);
    const char* const script = R"PY(
import socket, ssl, sys, time
port, ca = int(sys.argv[1]), sys.argv[2]
context = ssl.create_default_context(cafile=ca)
s = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=20), server_hostname="localhost")
time.sleep(2.5)
try:
    s.sendall(b"GET /text HTTP/1.1\r\nHost: localhost\r\n\r\n")
    data = b""
    while not data.endswith(b"secure hello"):
        b = s.recv(4096)
        if not b:
            break
        data += b
    print(data.split(b"\r\n")[0].decode() if data else "closed")
except OSError:
    print("closed")
)PY";
    kvtest::ProcessResult result = servertest::Python(script, {std::to_string(port_), dir_ / "cert.pem"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "HTTP/1.1 200 OK\n");
}

// Stopping returns while one client is inside its handshake and another has
// sent nothing at all; both see their connection end.
TEST_F(ServerTls, StopReturnsDuringHandshakes)
{
    std::vector<int> fds;
    for (const std::string& bytes : {std::string("\x16\x03\x01", 3), std::string()}) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        timeval limit{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (!bytes.empty()) {
            ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        }
        fds.push_back(fd);
    }
    std::future<void> stopped = std::async(std::launch::async, [this] { server_->StopServer(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "StopServer did not return";
    for (int fd : fds) {
        char buffer[256];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {}
        EXPECT_TRUE(n == 0 || errno != EAGAIN) << "connection left open";
        close(fd);
    }
}

TEST_F(ServerTls, StalledHandshakeDoesNotBlockOthers)
{
    // Clients that connect and never start their handshake, stop inside it,
    // or speak plain HTTP to the TLS port hold no worker: the next client is
    // answered at once.
    const char* const script = R"PY(
import socket, subprocess, sys
port, cafile = int(sys.argv[1]), sys.argv[2]
stalled = [socket.create_connection(("127.0.0.1", port), timeout=30) for _ in range(200)]
for s in stalled[:64]:
    s.sendall(b"\x16\x03\x01\x02")
plain = socket.create_connection(("127.0.0.1", port), timeout=30)
plain.sendall(b"GET /text HTTP/1.1\r\nHost: a\r\n\r\n")
r = subprocess.run(["curl", "-sS", "--max-time", "30", "--cacert", cafile,
                    "https://localhost:%d/text" % port], capture_output=True)
sys.stdout.write(r.stdout.decode())
)PY";
    kvtest::ProcessResult result = servertest::Python(script, {std::to_string(port_), dir_ / "cert.pem"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "secure hello");
}

TEST_F(ServerTls, UntrustedClientIsRefused)
{
    // curl without the certificate refuses the server; the server lives on.
    kvtest::ProcessResult result = Curl({Https("/text")});
    EXPECT_NE(result.exitCode, 0);
    result = Curl({"--cacert", dir_ / "cert.pem", Https("/text")});
    EXPECT_EQ(result.out, "secure hello");
}

} // namespace

// The cut of the slowest upload at the bound on workers waiting for bodies
// (here 2) wakes a worker that waits inside a TLS record too: it answers 408
// over TLS, and the faster upload and the newcomer go on.
TEST_F(ServerTls, AtTheBodyBoundTheSlowestUploadIsCut)
{
    server_->SetMaxBodyWorkers(2);
    server_->SetMinBodyRate(0, 10); // only the bound cuts here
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
    kvtest::ProcessResult result =
        servertest::Python(script, {std::to_string(port_), "none", dir_ / "cert.pem",
                                    std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Network"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "HTTP/1.1 408 Request Timed Out 2\n");
}
