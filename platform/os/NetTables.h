#pragma once

#include "os/Backend.h"

#include <cstdint>
#include <string>
#include <vector>

// The machine's TCP connection table and its adapter addresses, in the shape
// the network code expects of the system: TCP rows with the numbered states
// below, and the unicast addresses of every adapter with their prefix length.
namespace kvos {

enum class TcpState : int
{
    Closed = 1,
    Listen = 2,
    SynSent = 3,
    SynReceived = 4,
    Established = 5,
    FinWait1 = 6,
    FinWait2 = 7,
    CloseWait = 8,
    Closing = 9,
    LastAck = 10,
    TimeWait = 11,
    DeleteTcb = 12
};

struct TcpRow
{
    int family = 0;                // AF_INET or AF_INET6
    uint8_t localAddress[16] = {}; // network byte order; IPv4 in the first 4 bytes
    int localPort = 0;
    uint8_t remoteAddress[16] = {};
    int remotePort = 0;
    TcpState state = TcpState::Closed;
};

// The IPv4 (AF_INET) or IPv6 (AF_INET6) TCP table; false when it cannot be read.
KVOS_API bool ReadTcpTable(int family, std::vector<TcpRow>& rows);

struct AdapterAddress
{
    std::string adapter;      // interface name
    int family = 0;           // AF_INET or AF_INET6
    uint8_t address[16] = {}; // network byte order
    int prefixLength = 0;     // on-link prefix length in bits
};

// Every unicast address of every adapter; false when the system
// gives no list.
KVOS_API bool ReadAdapterAddresses(std::vector<AdapterAddress>& addresses);

} // namespace kvos
