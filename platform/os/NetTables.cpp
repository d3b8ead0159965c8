#include "os/NetTables.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace kvos {
namespace {

// The kernel's TCP state numbers, mapped to the table's.
TcpState FromKernelState(int state)
{
    switch (state) {
    case 0x01: return TcpState::Established;
    case 0x02: return TcpState::SynSent;
    case 0x03: return TcpState::SynReceived;
    case 0x04: return TcpState::FinWait1;
    case 0x05: return TcpState::FinWait2;
    case 0x06: return TcpState::TimeWait;
    case 0x07: return TcpState::Closed;
    case 0x08: return TcpState::CloseWait;
    case 0x09: return TcpState::LastAck;
    case 0x0A: return TcpState::Listen;
    case 0x0B: return TcpState::Closing;
    default: return TcpState::Closed;
    }
}

// "0100007F:1F90": the address as 32-bit words printed in host order, then
// the port. Each word is copied back as it lies in memory.
bool ParseEndpoint(const std::string& text, int family, uint8_t* address, int& port)
{
    const size_t colon = text.find(':');
    const size_t hexLength = family == AF_INET ? 8 : 32;
    if (colon != hexLength)
        return false;
    for (size_t word = 0; word < hexLength / 8; ++word) {
        uint32_t value = 0;
        for (size_t i = 0; i < 8; ++i) {
            const char c = text[word * 8 + i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else
                return false;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        std::memcpy(address + word * 4, &value, 4);
    }
    char* end = nullptr;
    const long value = std::strtol(text.c_str() + colon + 1, &end, 16);
    if (end == text.c_str() + colon + 1 || value < 0 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

int PrefixLength(const sockaddr* mask)
{
    if (!mask)
        return 0;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    if (mask->sa_family == AF_INET) {
        bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
        count = 4;
    } else if (mask->sa_family == AF_INET6) {
        bytes = reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr;
        count = 16;
    }
    int bits = 0;
    for (size_t i = 0; i < count; ++i)
        bits += __builtin_popcount(bytes[i]);
    return bits;
}

} // namespace

bool ReadTcpTable(int family, std::vector<TcpRow>& rows)
{
    rows.clear();
    if (family != AF_INET && family != AF_INET6)
        return false;
    std::ifstream in(family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
    if (!in)
        return false;
    std::string line;
    std::getline(in, line); // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state))
            continue;
        TcpRow row;
        row.family = family;
        if (!ParseEndpoint(local, family, row.localAddress, row.localPort) ||
            !ParseEndpoint(remote, family, row.remoteAddress, row.remotePort))
            continue;
        row.state = FromKernelState(static_cast<int>(std::strtol(state.c_str(), nullptr, 16)));
        rows.push_back(row);
    }
    return true;
}

bool ReadAdapterAddresses(std::vector<AdapterAddress>& addresses)
{
    addresses.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        AdapterAddress address;
        address.adapter = entry->ifa_name ? entry->ifa_name : "";
        address.family = entry->ifa_addr->sa_family;
        if (address.family == AF_INET)
            std::memcpy(address.address, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
        else if (address.family == AF_INET6)
            std::memcpy(address.address, reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr.s6_addr, 16);
        else
            continue;
        address.prefixLength = PrefixLength(entry->ifa_netmask);
        addresses.push_back(address);
    }
    freeifaddrs(list);
    return true;
}

} // namespace kvos
