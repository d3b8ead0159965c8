/*
 * Hands the arguments after the program name to probe::Run and returns its answer as the exit
 * code.
 */
#include "RuntimeProbe.h"

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return probe::Run(argc > 0 ? argv[0] : "runtime_probe", arguments);
}
