#pragma once

// A test of the host: its own product root, a bound main thread, and a host
// that starts empty and is emptied again afterwards.
#include "StandInHost.h"
#include "host/api/HostControl.h"
#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace kvhosttest {

inline std::string Addon(const std::string& name) { return std::string(KVHOST_TEST_ADDONS) + "/" + name + ".so"; }

class HostTest : public hosttest::StandInHostTest
{
protected:
    // Host calls from other threads are what some of these tests are about.
    HostTest() : StandInHostTest(42) { expectNoViolations_ = false; }

    // Lines of the report window that start with `prefix`.
    static std::vector<std::string> Reports(const std::string& prefix = "")
    {
        std::vector<std::string> out;
        for (const auto& line : kvhost::control::ReportLines()) {
            std::string text = kvhost::ToUtf8(line);
            if (text.rfind(prefix, 0) == 0)
                out.push_back(text);
        }
        return out;
    }
    static bool HasReport(const std::string& line)
    {
        for (const auto& l : Reports())
            if (l == line)
                return true;
        return false;
    }
    static std::string Sample() { return hosttest::SampleHouse(); }
};

} // namespace kvhosttest
