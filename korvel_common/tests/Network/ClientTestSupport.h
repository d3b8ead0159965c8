#pragma once

// Shared pieces of the client tests: the python HTTP peer, and a fixture
// that keeps the tests off any proxy the machine's environment names.
#include "Network/Proxy.h"
#include "Network/SocketFactory.h"
#include "SocketTestPeer.h"
#include "os/SystemProxy.h"
#include "support/TestSupport.h"

#include <memory>
#include <string>

namespace clienttest {

inline std::string PeerScript(const char* name)
{
    return std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Network/" + name;
}

// A python3 peer script that prints "READY <port>" once it listens.
class ScriptPeer
{
public:
    explicit ScriptPeer(const std::vector<std::string>& argv) : peer_(argv)
    {
        if (peer_.ReadUntil("READY ")) {
            peer_.ReadUntil("\n");
            const std::string& out = peer_.Output();
            port_ = std::stoi(out.substr(out.find("READY ") + 6));
        }
    }
    int port() const { return port_; }
    bool ready() const { return port_ > 0; }
    kvtest::Peer& peer() { return peer_; }

private:
    kvtest::Peer peer_;
    int port_ = 0;
};

class HttpPeer : public ScriptPeer
{
public:
    explicit HttpPeer(bool ipv6 = false)
        : ScriptPeer(ipv6 ? std::vector<std::string>{"python3", PeerScript("ClientPeer.py"), "--ipv6"}
                          : std::vector<std::string>{"python3", PeerScript("ClientPeer.py")})
    {}
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
};

// A private root, no system proxy, and the default factory going direct.
class ClientTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::SetSystemProxy(kvos::SystemProxyRecord());
        SocketFactory::GetDefault().GetProxy().SetProxyMode(Proxy::Direct);
    }
    void TearDown() override
    {
        kvos::ResetSystemProxy();
        kvtest::RootedTest::TearDown();
    }
};

} // namespace clienttest

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace clienttest {

// True once something accepts TCP connections on 127.0.0.1:port, for peers
// that print nothing when ready; gives up after about ten seconds.
inline bool WaitForPort(int port)
{
    for (int attempt = 0; attempt < 400; ++attempt) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

} // namespace clienttest
