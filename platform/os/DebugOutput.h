#pragma once

#include "os/Backend.h"

#include <string>

namespace kvos {

// The debugger output of the session: what the system would hand to an
// attached debugger. Every text is recorded (the most recent megabyte is
// kept) so tests can read it; the host program can also echo it to
// standard error.
class KVOS_API DebugOutput
{
public:
    // Sends one text (UTF-8) to the debugger output.
    static void Write(const std::string& text);

    // Everything recorded since the last Clear or Take.
    static std::string Captured();
    // Captured() and Clear() in one step.
    static std::string Take();
    static void Clear();

    // Echo every text to standard error as it is written (off by default).
    static void SetEchoToStandardError(bool echo);
    static bool EchoesToStandardError();

    // How much recorded text is kept; older text is dropped first.
    static constexpr size_t kKeptBytes = 1 << 20;
};

} // namespace kvos
