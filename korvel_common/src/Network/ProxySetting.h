#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// One way to a server: a proxy "host:port" (empty for a direct connection),
// the URL scheme it is limited to (empty for every scheme) and whether it
// speaks SOCKS5 rather than HTTP CONNECT.
struct KORVEL_API ProxySetting
{
    std::string address;
    std::string protocol;
    bool isSocks = false;

    bool IsDirect() const { return address.empty(); }
    bool operator==(const ProxySetting& other) const
    {
        return address == other.address && protocol == other.protocol && isSocks == other.isSocks;
    }
};
