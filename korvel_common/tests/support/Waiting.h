#pragma once

// Waiting for a file that a child process or another thread makes.
#include "support/TestSupport.h"

#include <chrono>
#include <string>
#include <thread>

namespace kvtest {

// True once the file exists (with withBytes: and holds something), false
// when the budget ran out first.
inline bool AwaitFile(const std::string& path, std::chrono::milliseconds budget = std::chrono::seconds(5),
                      bool withBytes = false)
{
    const auto end = std::chrono::steady_clock::now() + budget;
    while (!FileExists(path) || (withBytes && ReadFile(path).empty())) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace kvtest
