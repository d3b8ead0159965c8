#pragma once

// Waiting for a file that a child process or another thread makes.
#include "support/TestSupport.h"

#include <chrono>
#include <string>
#include <thread>

namespace kvtest {

// True once the file exists (with withBytes: and holds something), false
// when the budget ran out first. The budget counts the pauses between looks,
// so a loaded machine gets as many looks as an idle one.
inline bool AwaitFile(const std::string& path, std::chrono::milliseconds budget = std::chrono::seconds(5),
                      bool withBytes = false)
{
    constexpr std::chrono::milliseconds pause(10);
    for (auto slept = std::chrono::milliseconds(0);; slept += pause) {
        if (FileExists(path) && (!withBytes || !ReadFile(path).empty()))
            return true;
        if (slept >= budget)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

} // namespace kvtest
