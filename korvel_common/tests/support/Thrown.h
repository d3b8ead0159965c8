#pragma once

#include <exception>
#include <string>

namespace kvtest {

// What f throws as an E, or a note that it threw nothing. Anything else
// thrown passes through and fails the test.
template <typename E = std::exception, typename F>
std::string ThrownText(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace kvtest
