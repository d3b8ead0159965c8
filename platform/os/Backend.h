#pragma once

#define KVOS_API __attribute__((visibility("default")))

namespace kvos {

// Which back-end the stand-ins use: a person at a terminal, or a script of
// queued answers with every call recorded (tests). Chosen at run time:
// KORVEL_PLATFORM=scripted selects the script, anything else the terminal.
enum class BackendKind
{
    Terminal,
    Scripted
};

KVOS_API BackendKind CurrentBackend();
KVOS_API void SetBackend(BackendKind kind);

} // namespace kvos
