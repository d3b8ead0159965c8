#include "Network/NetAddress.h"

#include "os/NetTables.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Network {

NetAddress::NetAddress() = default;

NetAddress::NetAddress(const void* bytes, AddressType type, int port) : type_(type), port_(port)
{
    if (!bytes)
        return;
    if (type == IPv4)
        std::memcpy(address_, bytes, 4);
    else if (type == IPv6)
        std::memcpy(address_, bytes, 16);
}

bool NetAddress::Equals(const NetAddress& other, bool comparePorts) const
{
    if (type_ != other.type_)
        return false;
    const size_t count = type_ == IPv4 ? 4 : type_ == IPv6 ? 16 : 0;
    if (std::memcmp(address_, other.address_, count) != 0)
        return false;
    return !comparePorts || port_ == other.port_;
}

bool NetAddress::IsSameNetwork(const NetAddress& other, const NetAddress* mask) const
{
    if (type_ != other.type_)
        return false;
    int bits = 0;
    if (mask) {
        size_t i = 0;
        while (i < 16 && mask->address_[i] == 0xFF) {
            bits += 8;
            ++i;
        }
        if (i < 16)
            bits += __builtin_popcount(mask->address_[i]);
    } else {
        bits = port_;
    }
    const int limit = type_ == IPv4 ? 4 : type_ == IPv6 ? 16 : 0;
    for (int i = 0; i < limit && bits > 0; ++i, bits -= 8) {
        const uint8_t m = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
        if ((address_[i] & m) != (other.address_[i] & m))
            return false;
    }
    return true;
}

std::string NetAddress::ToString() const
{
    char text[64];
    std::string out;
    if (type_ == IPv4) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", address_[0], address_[1], address_[2], address_[3]);
        out = text;
    } else if (type_ == IPv6) {
        for (int i = 0; i < 16; i += 2) {
            std::snprintf(text, sizeof text, "%s%02x%02x", i ? ":" : "", address_[i], address_[i + 1]);
            out += text;
        }
    } else {
        return "Unknown Address Type";
    }
    if (port_ > 0) {
        std::snprintf(text, sizeof text, ":%d", port_);
        out += text;
    }
    return out;
}

std::wstring NetAddress::ToWString() const
{
    const std::string text = ToString();
    return std::wstring(text.begin(), text.end());
}

NetAddress NetAddress::FromSockaddr(const void* address, size_t length)
{
    const auto* sa = static_cast<const sockaddr*>(address);
    if (!sa)
        return {};
    if (sa->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto* in6 = static_cast<const sockaddr_in6*>(address);
        return NetAddress(in6->sin6_addr.s6_addr, IPv6, ntohs(in6->sin6_port));
    }
    if (sa->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* in4 = static_cast<const sockaddr_in*>(address);
        return NetAddress(&in4->sin_addr, IPv4, ntohs(in4->sin_port));
    }
    return {};
}

NetAddress Utils::DnsResolve(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return {};
    NetAddress result;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next)
        if (entry->ai_family == AF_INET) {
            result = NetAddress(&reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, NetAddress::IPv4, 0);
            break;
        }
    freeaddrinfo(list);
    return result;
}

std::vector<NetAddress> Utils::GetLocalAddresses(int typeFilter)
{
    std::vector<NetAddress> result;
    std::vector<kvos::AdapterAddress> adapters;
    if (!kvos::ReadAdapterAddresses(adapters))
        return result;
    for (const auto& adapter : adapters) {
        const NetAddress::AddressType type = adapter.family == AF_INET    ? NetAddress::IPv4
                                             : adapter.family == AF_INET6 ? NetAddress::IPv6
                                                                          : NetAddress::Invalid;
        if (type == NetAddress::Invalid || (typeFilter != 0 && typeFilter != type))
            continue;
        result.emplace_back(adapter.address, type, adapter.prefixLength);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const NetAddress& a, const NetAddress& b) { return a.GetPort() > b.GetPort(); });
    return result;
}

} // namespace Network
