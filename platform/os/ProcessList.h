#pragma once

#include "os/Backend.h"

#include <cstdint>
#include <string>
#include <vector>

// The running processes of the machine, as a process snapshot gives them:
// id and executable file name. Read from /proc; the name is that of the
// executable file itself (not the kernel's 15-character short name), taken
// from the command line's first word when the executable cannot be read
// (another user's process) and from the short name for kernel threads.
namespace kvos {

struct ProcessEntry
{
    uint64_t id = 0;
    std::string executableName; // file name without folder, UTF-8
};

// Every process, in ascending id order.
KVOS_API std::vector<ProcessEntry> ListProcesses();

// The executable file name of one process; empty when it does not exist.
KVOS_API std::string ExecutableNameOf(uint64_t processId);

} // namespace kvos
