#pragma once

#include "Foundation/KorvelExport.h"

namespace Network {

// Keeps the socket library started for a scope. POSIX sockets need no start,
// so the guard only counts its nesting (for diagnostics) and never fails.
class KORVEL_API NetworkUseGuard
{
public:
    NetworkUseGuard();
    ~NetworkUseGuard();
    NetworkUseGuard(const NetworkUseGuard&) = delete;
    NetworkUseGuard& operator=(const NetworkUseGuard&) = delete;

    // Guards alive in the process.
    static int ActiveCount();
};

} // namespace Network
