#include "os/NetTables.h"
#include "Network/SocketTestPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <sstream>

namespace {

// python3 listens on both loopback addresses and holds one connection to
// the IPv4 one; it prints the ports.
TEST(NetTablesTest, TcpTablesShowListenersAndConnections)
{
    kvtest::Peer peer({"python3", "-c",
                       "import socket, sys\n"
                       "a = socket.socket(); a.bind(('127.0.0.1', 0)); a.listen(1)\n"
                       "b = socket.socket(socket.AF_INET6)\n"
                       "b.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)\n"
                       "b.bind(('::1', 0)); b.listen(1)\n"
                       "c = socket.create_connection(('127.0.0.1', a.getsockname()[1]))\n"
                       "s, _ = a.accept()\n"
                       "print(a.getsockname()[1], b.getsockname()[1], c.getsockname()[1], 'ready', flush=True)\n"
                       "sys.stdin.read()\n"});
    ASSERT_TRUE(peer.ReadUntil("ready")) << peer.Output();
    std::istringstream fields(peer.Output());
    int port4 = 0, port6 = 0, clientPort = 0;
    fields >> port4 >> port6 >> clientPort;

    std::vector<kvos::TcpRow> rows4, rows6;
    ASSERT_TRUE(kvos::ReadTcpTable(AF_INET, rows4));
    ASSERT_TRUE(kvos::ReadTcpTable(AF_INET6, rows6));
    bool listen4 = false, listen6 = false, established = false;
    const uint8_t loopback4[4] = {127, 0, 0, 1};
    uint8_t loopback6[16] = {};
    loopback6[15] = 1;
    for (const auto& row : rows4) {
        if (row.state == kvos::TcpState::Listen && row.localPort == port4 &&
            std::memcmp(row.localAddress, loopback4, 4) == 0)
            listen4 = true;
        if (row.state == kvos::TcpState::Established && row.localPort == clientPort && row.remotePort == port4)
            established = true;
    }
    for (const auto& row : rows6)
        if (row.state == kvos::TcpState::Listen && row.localPort == port6 &&
            std::memcmp(row.localAddress, loopback6, 16) == 0)
            listen6 = true;
    EXPECT_TRUE(listen4);
    EXPECT_TRUE(listen6);
    EXPECT_TRUE(established);
    EXPECT_FALSE(kvos::ReadTcpTable(AF_UNIX, rows4));
    EXPECT_EQ(peer.Wait(), 0);
}

TEST(NetTablesTest, AdapterAddressesIncludeLoopback)
{
    std::vector<kvos::AdapterAddress> addresses;
    ASSERT_TRUE(kvos::ReadAdapterAddresses(addresses));
    bool loopback = false;
    for (const auto& address : addresses) {
        EXPECT_TRUE(address.family == AF_INET || address.family == AF_INET6);
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(address.family, address.address, text, sizeof text);
        if (std::string(text) == "127.0.0.1" && address.prefixLength == 8)
            loopback = true;
    }
    EXPECT_TRUE(loopback);
}

} // namespace
