#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Network {

// One IPv4 or IPv6 address in network byte order with a port; for the
// machine's own interface addresses the port field holds the prefix length.
class KORVEL_API NetAddress
{
public:
    enum AddressType : int32_t
    {
        Invalid = 0,
        IPv4 = 2,
        IPv6 = 3
    };

    NetAddress();
    // Copies 4 bytes for IPv4, 16 for IPv6, none when bytes is null.
    NetAddress(const void* bytes, AddressType type, int port);

    bool IsValid() const { return type_ != Invalid; }
    AddressType GetType() const { return type_; }
    int GetPort() const { return port_; }
    void SetPort(int port) { port_ = port; }
    const uint8_t* GetBytes() const { return address_; }

    bool Equals(const NetAddress& other, bool comparePorts) const;
    // Same leading bits: as many as the mask has, else this address's prefix length.
    bool IsSameNetwork(const NetAddress& other, const NetAddress* mask) const;

    // 192.168.0.1:8080, or eight unshortened groups for IPv6; ":port" only
    // when the port is above 0.
    std::string ToString() const;
    std::wstring ToWString() const;

    // The address of a socket address (sockaddr_in or sockaddr_in6), with its port.
    static NetAddress FromSockaddr(const void* sockaddr, size_t length);

private:
    AddressType type_ = Invalid;
    uint8_t address_[16] = {};
    int32_t port_ = 0;
};

class KORVEL_API Utils
{
public:
    Utils() = delete;

    // The first IPv4 address of the name, port 0; invalid when none.
    static NetAddress DnsResolve(const std::string& host);
    // The machine's unicast addresses (filter 0 = all, else 2 or 3), the
    // prefix length in the port field, longest prefix first.
    static std::vector<NetAddress> GetLocalAddresses(int typeFilter);
};

} // namespace Network
