#include "Network/Socket.h"
#include "Network/NetAddress.h"
#include "Network/NetworkUseGuard.h"
#include "SocketTestPeer.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

using Network::KVSocketException;
using Network::NetAddress;
using Network::Socket;

namespace {

template <typename F>
std::string ThrownText(F&& f)
{
    return kvtest::ThrownText<KVThrowable>(f);
}

// Reads until count bytes came or the connection ended.
std::string ReceiveAll(Socket& socket, size_t count)
{
    std::string data;
    char buffer[256];
    while (data.size() < count) {
        const int64_t n = socket.Receive(buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

// A python script that connects to our server, sends "ping", prints what it
// gets back until the connection ends.
std::vector<std::string> PythonClient(const std::string& host, int port)
{
    return {"python3", "-c",
            "import socket, sys\n"
            "s = socket.create_connection((sys.argv[1], int(sys.argv[2])))\n"
            "s.sendall(b'ping')\n"
            "data = b''\n"
            "while True:\n"
            "    chunk = s.recv(100)\n"
            "    if not chunk: break\n"
            "    data += chunk\n"
            "print('got', data.decode())\n",
            host, std::to_string(port)};
}

TEST(SocketTest, LocalServerAnswersIPv4AndIPv6Loopback)
{
    Socket server;
    server.CreateServer(0, true);
    EXPECT_EQ(server.GetState(), Socket::Listening);
    const int port = server.GetLocalAddress().GetPort();
    ASSERT_GT(port, 0);
    struct Case
    {
        const char* host;
        NetAddress::AddressType type;
        const char* remote;
    };
    for (const Case& c : {Case{"127.0.0.1", NetAddress::IPv4, "127.0.0.1"},
                          Case{"::1", NetAddress::IPv6, "0000:0000:0000:0000:0000:0000:0000:0001"}}) {
        kvtest::Peer client(PythonClient(c.host, port));
        ASSERT_TRUE(client.Started());
        std::unique_ptr<Socket> accepted(server.Accept());
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->GetState(), Socket::Connected);
        EXPECT_TRUE(accepted->IsConnected());
        EXPECT_EQ(accepted->GetRemoteAddress().GetType(), c.type) << c.host;
        EXPECT_EQ(accepted->GetRemoteAddress().ToString().rfind(c.remote, 0), 0u) << c.host;
        EXPECT_EQ(accepted->GetLocalAddress().GetPort(), port);
        EXPECT_EQ(ReceiveAll(*accepted, 4), "ping");
        accepted->GetOutputStream().Write("pong", 4);
        accepted->Close();
        EXPECT_TRUE(accepted->IsClosed());
        EXPECT_EQ(client.Wait(), 0) << client.Output();
        EXPECT_EQ(client.Output(), "got pong\n") << c.host;
    }
}

// A python server that sends a line whenever the test writes one to it.
std::vector<std::string> PythonServer(const char* host)
{
    return {"python3", "-c",
            "import socket, sys\n"
            "s = socket.socket(socket.AF_INET6 if ':' in sys.argv[1] else socket.AF_INET)\n"
            "s.bind((sys.argv[1], 0)); s.listen(1)\n"
            "print('port', s.getsockname()[1], flush=True)\n"
            "c, _ = s.accept()\n"
            "print('accepted', flush=True)\n"
            "for line in sys.stdin:\n"
            "    c.sendall(line.strip().encode())\n"
            "c.close()\n",
            host};
}

int PortOf(kvtest::Peer& peer)
{
    if (!peer.ReadUntil("\n"))
        return -1;
    const std::string& out = peer.Output();
    const size_t at = out.find("port ");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5);
}

TEST(SocketTest, ClientReceivesWithTimeOutAndEndOfStream)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        kvtest::Peer peer(PythonServer(host));
        const int port = PortOf(peer);
        ASSERT_GT(port, 0) << peer.Output();
        Socket client;
        client.Connect(host, port);
        EXPECT_EQ(client.GetState(), Socket::Connected);
        EXPECT_EQ(client.GetRemoteAddress().GetPort(), port);
        ASSERT_TRUE(peer.ReadUntil("accepted"));

        char buffer[10];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(client.Receive(buffer, sizeof buffer, 100), -2);
        EXPECT_TRUE(client.IsConnected());

        peer.Write("data\n");
        int64_t got = 0;
        std::string data;
        while (data.size() < 4 && (got = client.Receive(buffer, sizeof buffer, 0)) > 0)
            data.append(buffer, static_cast<size_t>(got));
        EXPECT_EQ(data, "data");
        EXPECT_EQ(buffer[got], 0); // the byte after the data

        peer.CloseInput(); // the peer closes the connection
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(client.GetInputStream().Read(buffer, sizeof buffer), 0);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_TRUE(client.IsClosed());
        EXPECT_EQ(client.Receive(buffer, sizeof buffer, 0), 0);
        EXPECT_EQ(peer.Wait(), 0);
    }
}

TEST(SocketTest, WrongStatesAreRefused)
{
    Socket fresh;
    char buffer[4];
    EXPECT_EQ(ThrownText([&] { fresh.Receive(buffer, sizeof buffer, 0); }), "Receive, socket is in invalid state");
    EXPECT_EQ(ThrownText([&] { fresh.Send("x", 1); }), "Send, socket is in invalid state");
    EXPECT_EQ(ThrownText([&] { fresh.Accept(); }), "Socket is not running server");
    EXPECT_EQ(ThrownText([&] { fresh.PerformSSLHandshake("localhost"); }), "Socket is not connected client");
    EXPECT_EQ(ThrownText([&] { fresh.GetVerificationInfo(nullptr, 0); }), "Socket is not connected and secured");
    EXPECT_FALSE(fresh.IsConnected());
    EXPECT_FALSE(fresh.IsClosed());

    Socket server;
    server.CreateServer(0, true);
    EXPECT_EQ(ThrownText([&] { server.CreateServer(0, true); }), "Socket is already used.");
    Socket client;
    client.Connect("127.0.0.1", server.GetLocalAddress().GetPort());
    try {
        client.Connect("127.0.0.1", server.GetLocalAddress().GetPort());
        ADD_FAILURE() << "a second Connect was taken";
    } catch (const KVIOException& e) {
        EXPECT_STREQ(e.what(), "Socket is not in initial state");
        EXPECT_EQ(e.GetErrorCode(), 21);
    }
    client.Close();
    client.Close(); // idempotent
    EXPECT_TRUE(client.IsClosed());
    EXPECT_EQ(client.Receive(buffer, sizeof buffer, 0), 0);
    // A closed socket is not opened again.
    EXPECT_THROW(client.Connect("127.0.0.1", server.GetLocalAddress().GetPort()), KVIOException);
}

TEST(SocketTest, ConnectToAPortNobodyListensOn)
{
    const int port = kvtest::FreePort();
    Socket client;
    try {
        client.Connect("127.0.0.1", port);
        ADD_FAILURE() << "connected to a closed port";
    } catch (const KVSocketException& e) {
        EXPECT_EQ(std::string(e.what()), "Connect to 127.0.0.1:" + std::to_string(port) + " failed");
        EXPECT_LT(e.GetErrorCode(), 0);
        EXPECT_FALSE(e.GetError().empty());
    }
    EXPECT_EQ(client.GetState(), Socket::Connecting);
    EXPECT_FALSE(client.IsConnected());
}

// A port on which any process listens, on IPv4 or IPv6 alone, is refused
// before binding.
TEST(SocketTest, PortInUseIsRefused)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        kvtest::Peer peer({"python3", "-c",
                           "import socket, sys\n"
                           "six = ':' in sys.argv[1]\n"
                           "s = socket.socket(socket.AF_INET6 if six else socket.AF_INET)\n"
                           "if six: s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)\n"
                           "s.bind((sys.argv[1], 0)); s.listen(1)\n"
                           "print('port', s.getsockname()[1], flush=True)\n"
                           "sys.stdin.read()\n",
                           host});
        const int port = PortOf(peer);
        ASSERT_GT(port, 0) << peer.Output();
        EXPECT_FALSE(Socket::IsPortFree(port));
        Socket server;
        EXPECT_EQ(ThrownText([&] { server.CreateServer(port, true); }),
                  "Port " + std::to_string(port) + " is already in use");
        EXPECT_EQ(server.GetState(), Socket::Initial);
        EXPECT_EQ(peer.Wait(), 0);
    }
    Socket first;
    first.CreateServer(0, false);
    const int port = first.GetLocalAddress().GetPort();
    Socket second;
    EXPECT_THROW(second.CreateServer(port, true), KVSocketException);
    first.Close();
    EXPECT_TRUE(Socket::IsPortFree(port));
    Socket third;
    third.CreateServer(port, true);
    EXPECT_EQ(third.GetLocalAddress().GetPort(), port);
}

// Closing from another thread wakes a blocked Accept and a blocked Receive.
TEST(SocketTest, CloseWakesBlockedCalls)
{
    Socket server;
    server.CreateServer(0, true);
    std::string acceptError;
    std::thread acceptor([&] { acceptError = ThrownText([&] { delete server.Accept(); }); });
    server.Close();
    acceptor.join();
    EXPECT_TRUE(acceptError == "Client accept failed" || acceptError == "Socket is not running server") << acceptError;

    Socket listener;
    listener.CreateServer(0, true);
    Socket client;
    client.Connect("127.0.0.1", listener.GetLocalAddress().GetPort());
    std::unique_ptr<Socket> accepted(listener.Accept());
    int64_t received = 99;
    std::thread reader([&] {
        char buffer[16];
        received = accepted->Receive(buffer, sizeof buffer, 0);
    });
    accepted->Close();
    reader.join();
    EXPECT_EQ(received, 0);
    // The peer sees the end of the stream.
    char buffer[16];
    EXPECT_EQ(client.Receive(buffer, sizeof buffer, 0), 0);
}

// Sending to a peer that has gone fails with an exception, never a signal.
TEST(SocketTest, SendToAClosedPeerThrows)
{
    struct sigaction previous
    {};
    struct sigaction deflt
    {};
    deflt.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &deflt, &previous);

    Socket listener;
    listener.CreateServer(0, true);
    Socket client;
    client.Connect("127.0.0.1", listener.GetLocalAddress().GetPort());
    delete listener.Accept();
    const std::string block(65536, 'x');
    std::string error = "(nothing thrown)";
    for (int i = 0; i < 1000 && error == "(nothing thrown)"; ++i)
        error = ThrownText([&] { client.Send(block.data(), block.size()); });
    EXPECT_EQ(error, "Send failed");
    EXPECT_TRUE(client.IsClosed());
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST(SocketTest, AddressText)
{
    const uint8_t v4[4] = {192, 168, 0, 1};
    EXPECT_EQ(NetAddress(v4, NetAddress::IPv4, 8080).ToString(), "192.168.0.1:8080");
    EXPECT_EQ(NetAddress(v4, NetAddress::IPv4, 0).ToString(), "192.168.0.1");
    EXPECT_EQ(NetAddress(v4, NetAddress::IPv4, 0).ToWString(), L"192.168.0.1");
    uint8_t v6[16] = {};
    v6[15] = 1;
    EXPECT_EQ(NetAddress(v6, NetAddress::IPv6, 0).ToString(), "0000:0000:0000:0000:0000:0000:0000:0001");
    v6[0] = 0xfe;
    v6[1] = 0x80;
    EXPECT_EQ(NetAddress(v6, NetAddress::IPv6, 64).ToString(), "fe80:0000:0000:0000:0000:0000:0000:0001:64");
    EXPECT_EQ(NetAddress().ToString(), "Unknown Address Type");
    EXPECT_FALSE(NetAddress().IsValid());
}

TEST(SocketTest, AddressComparisons)
{
    const uint8_t a[4] = {10, 1, 2, 3}, b[4] = {10, 1, 9, 9}, m16[4] = {255, 255, 0, 0}, m24[4] = {255, 255, 255, 0};
    const NetAddress x(a, NetAddress::IPv4, 0), y(b, NetAddress::IPv4, 0);
    const NetAddress mask16(m16, NetAddress::IPv4, 0), mask24(m24, NetAddress::IPv4, 0);
    EXPECT_TRUE(x.IsSameNetwork(y, &mask16));
    EXPECT_FALSE(x.IsSameNetwork(y, &mask24));
    EXPECT_TRUE(NetAddress(a, NetAddress::IPv4, 16).IsSameNetwork(y, nullptr));
    EXPECT_FALSE(NetAddress(a, NetAddress::IPv4, 22).IsSameNetwork(y, nullptr));
    const uint8_t six[16] = {10, 1, 2, 3};
    EXPECT_FALSE(x.IsSameNetwork(NetAddress(six, NetAddress::IPv6, 0), &mask16));

    EXPECT_TRUE(NetAddress(a, NetAddress::IPv4, 1).Equals(NetAddress(a, NetAddress::IPv4, 2), false));
    EXPECT_FALSE(NetAddress(a, NetAddress::IPv4, 1).Equals(NetAddress(a, NetAddress::IPv4, 2), true));
    EXPECT_FALSE(x.Equals(NetAddress(six, NetAddress::IPv6, 0), false));
    EXPECT_TRUE(NetAddress().Equals(NetAddress(), true));
}

TEST(SocketTest, LocalAddressesAndResolve)
{
    const auto v4 = Network::Utils::GetLocalAddresses(2);
    const auto v6 = Network::Utils::GetLocalAddresses(3);
    const auto all = Network::Utils::GetLocalAddresses(0);
    EXPECT_EQ(all.size(), v4.size() + v6.size());
    bool loopback = false;
    for (const auto& address : v4) {
        EXPECT_EQ(address.GetType(), NetAddress::IPv4);
        if (address.ToString() == "127.0.0.1:8")
            loopback = true;
    }
    EXPECT_TRUE(loopback);
    for (const auto& address : v6)
        EXPECT_EQ(address.GetType(), NetAddress::IPv6);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(all[i - 1].GetPort(), all[i].GetPort());

    const NetAddress local = Network::Utils::DnsResolve("localhost");
    EXPECT_EQ(local.GetType(), NetAddress::IPv4);
    EXPECT_EQ(local.ToString().rfind("127.", 0), 0u);
    EXPECT_FALSE(Network::Utils::DnsResolve("name.invalid").IsValid());

    const int before = Network::NetworkUseGuard::ActiveCount();
    {
        Network::NetworkUseGuard outer, inner;
        EXPECT_EQ(Network::NetworkUseGuard::ActiveCount(), before + 2);
    }
    EXPECT_EQ(Network::NetworkUseGuard::ActiveCount(), before);
}

} // namespace
