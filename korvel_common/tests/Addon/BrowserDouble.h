#pragma once

// The python3 double of the browser host program (peers/korvel_tools_double.py),
// put in a modules folder as "Korvel Tools.exe", where the add-on starts it.
// It records what it is asked in the file named by KV_DOUBLE_RECORD.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace addontest {

inline ::testing::AssertionResult InstallBrowserDouble(const std::string& modules)
{
    const std::string program = modules + "/Korvel Tools.exe";
    kvtest::WriteFile(program, kvtest::ReadFile(std::string(KORVEL_SOURCE_DIR) +
                                                "/korvel_common/tests/Addon/peers/korvel_tools_double.py"));
    if (chmod(program.c_str(), 0755) != 0)
        return ::testing::AssertionFailure() << program << ": " << std::strerror(errno);
    return ::testing::AssertionSuccess();
}

} // namespace addontest
