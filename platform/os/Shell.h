#pragma once

#include "os/Backend.h"

#include <string>
#include <vector>

// The desktop shell's "open": a document, folder or web address handed to the
// program the desktop has for it. The terminal back-end runs xdg-open (when it
// is on PATH) with the target as its one argument; the scripted back-end opens
// nothing, records every call and answers from a queue (success when empty).
// What may be opened is the caller's decision: the shell opens what it gets.
namespace kvos::shell {

struct Call
{
    std::string target; // UTF-8
    bool wait = false;
};

// True when the opener took the target. With wait, blocks until the opener
// has finished (and then true only when it succeeded).
KVOS_API bool Open(const std::string& target, bool wait);

// Scripted back-end.
KVOS_API std::vector<Call> RecordedCalls();
KVOS_API void ClearRecordedCalls();
KVOS_API void QueueAnswer(bool success);

} // namespace kvos::shell
