#pragma once

#include "os/Backend.h"

#include <functional>
#include <optional>
#include <string>

// What proxy discovery needs of the network around the machine: where the
// DHCP query for the WPAD option goes, and how the names of the WPAD
// candidate servers are looked up. Both are injectable so that tests talk to
// responders on 127.0.0.1 and never to the network. With the scripted
// back-end nothing leaves the machine unless a test sets a target or a
// resolver.
namespace kvos::wpad {

struct DhcpTarget
{
    bool enabled = true; // false: no query is sent
    std::string address = "255.255.255.255";
    int port = 67;
    int clientPort = 68;   // 0 lets the system choose
    bool broadcast = true; // SO_BROADCAST on the query socket
};

KVOS_API DhcpTarget GetDhcpTarget();
KVOS_API void SetDhcpTarget(const DhcpTarget& target);
KVOS_API void ResetDhcpTarget();

// How to reach a WPAD candidate server name: nothing skips the candidate,
// the empty text uses the ordinary name lookup, any other text is the
// "host:port" to connect to in its place.
using CandidateResolver = std::function<std::optional<std::string>(const std::string& host)>;

KVOS_API std::optional<std::string> ResolveCandidate(const std::string& host);
KVOS_API void SetCandidateResolver(CandidateResolver resolver);
KVOS_API void ResetCandidateResolver();

} // namespace kvos::wpad
