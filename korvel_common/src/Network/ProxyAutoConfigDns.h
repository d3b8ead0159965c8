#pragma once

#include "Foundation/KorvelExport.h"

#include <array>
#include <string>
#include <vector>

// Name look-ups of the proxy auto-config built-ins. getaddrinfo is safe on
// any thread; it runs on a worker so that a look-up that hangs is given up
// after the time-out (the worker ends on its own later).
namespace PacDns {

using IPv4 = std::array<unsigned char, 4>;

// "a.b.c.d" with four numbers 0 to 255.
KORVEL_API bool ParseDotted(const std::wstring& text, IPv4& out);
KORVEL_API bool IsIPv6Literal(const std::wstring& text);
KORVEL_API std::wstring ToDotted(const IPv4& address);

// The IPv4 addresses of the name in the resolver's order; a dotted address
// stands for itself. Empty when the name has none or the look-up took
// longer than timeoutMs.
KORVEL_API std::vector<IPv4> ResolveIPv4(const std::wstring& host, int timeoutMs);

} // namespace PacDns
