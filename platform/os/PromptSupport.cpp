#include "os/PromptSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace kvos::ui::detail {

std::optional<std::string> ReadTerminalLine(const std::string& prompt, const char* noTerminalNote)
{
    const char* ci = std::getenv("CI");
    if (!isatty(STDIN_FILENO) || (ci && *ci)) {
        std::fprintf(stderr, "%s%s\n", prompt.c_str(), noTerminalNote);
        return std::nullopt;
    }
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) {
        std::cin.clear();
        return std::nullopt;
    }
    return line;
}

} // namespace kvos::ui::detail
