#pragma once

#include "Foundation/KorvelExport.h"

// The crash filter: fatal signals (bad memory access, illegal instruction,
// arithmetic fault, abort) raised while a thread runs a body of the framework
// are noted in the exception log beside the module; the signal then goes on to
// whatever handling the process had before (the host's, or the default one).
// The signal handlers run on an alternate stack and use only
// async-signal-safe calls.
namespace KVCrashFilter {

// Installs the signal handlers once per library instance and gives the
// calling thread an alternate signal stack. Called by the guards; cheap after
// the first time.
KORVEL_API void Install();

// Marks the calling thread as running a guarded body for the scope: a fatal
// signal in it goes through the filter first. Installs the filter when needed
// and gives the thread an alternate signal stack unless it has one already
// (the sanitizers bring their own); that stack is released when the thread
// ends.
class KORVEL_API Guard
{
public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Runs body(arg) as an entry point does: under the filter when the host
// supports crash handling, and with every C++ exception caught and logged
// (with where as the prefix). Returns false when an exception was caught.
KORVEL_API bool RunBody(void (*body)(void*), void* arg, const char* where) noexcept;

// The record that the filter appends for a fault, written with
// async-signal-safe calls; the log file is the module path plus
// "_exception.log", fixed when a guard starts. Returns whether it was written.
KORVEL_API bool WriteRecord(unsigned int code) noexcept;

// Whether the faulting stack passes through a product module (a loaded
// module whose path, lower-cased, holds "korvel"): the frames after the
// signal trampoline when called from a signal handler, else those from the
// caller's caller on. Async-signal-safe: the module list is taken when guards
// start.
KORVEL_API bool IsProductFaultStack() noexcept;

// Takes the list of loaded product modules and the log file path again
// (after loading modules or changing the module path).
KORVEL_API void Refresh();

} // namespace KVCrashFilter
