#include "Runvane.h"

#include "Foundation/Backtrace.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Warms up the unwinder, so the first capture inside the crash guard
    // loads nothing.
    static DebugUtils::Backtrace startup(1);
    (void)startup;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const int code = runvane::runvane_main(args);
    return code > 255 || code < 0 ? 255 : code;
}
