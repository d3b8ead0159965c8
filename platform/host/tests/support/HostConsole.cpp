/*
 * Runs a test's Python text in a python3 child process, with the support folder put first on the
 * module search path so that the script can import host_console.
 */
#include "HostConsole.h"

namespace hosttest {

kvtest::ProcessResult ConsoleScript(const std::string& script, const std::vector<std::string>& args)
{
    // With -c, Python sets sys.argv[0] to "-c", which makes the host's path sys.argv[1] and the
    // caller's arguments follow from sys.argv[2].
    std::vector<std::string> argv = {"python3", "-c",
                                     "import sys\nsys.path.insert(0, " + std::string("'") + KVHOST_TEST_SUPPORT_DIR +
                                         "')\n" + script,
                                     kvtest::BinPath("korvel-host")};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::Run(argv);
}

} // namespace hosttest
