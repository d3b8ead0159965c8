#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Runs `body` as one undoable command of the host, logged before and after
// under `site` and `function`. The host's refusal raises KVException with the
// host's code and its text; otherwise the body's own answer is returned.
// With joinRunning, a body called while a command already runs (the host
// refuses nesting) runs inside that command instead of a session of its own.
int32_t RunUndoableSession(const char* site, const char* function, const std::u16string& name,
                           const std::function<int32_t()>& body, bool joinRunning = false);
