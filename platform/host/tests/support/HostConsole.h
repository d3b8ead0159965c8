#pragma once

// korvel-host as a real child process, driven on its console by a python3
// script of the test that uses host_console.Console (beside this file).
#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace hosttest {

// Runs the script with korvel-host's path as its first argument, then args.
kvtest::ProcessResult ConsoleScript(const std::string& script, const std::vector<std::string>& args = {});

} // namespace hosttest
