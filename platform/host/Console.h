#pragma once

// The console of korvel-host: one command per line, for a person at a
// terminal or a script on standard input.
#include <functional>
#include <optional>
#include <string>

namespace kvhost::console {

enum class Outcome
{
    Continue,
    Quit
};

// Runs one command line; what it prints goes to `out` (one call per line).
Outcome Execute(const std::string& line, const std::function<void(const std::string&)>& out);

// Reads commands from the descriptor until "quit" or the end of input, running
// the host's main-thread work between them. `prompt` is printed before each
// command when it is not empty.
void Run(int fd, const std::string& prompt, const std::function<void(const std::string&)>& out);

// The console socket (ConsoleSocket.h): made, and named in the environment,
// before the add-ons load; its folder is removed by CloseHandOffSocket.
bool OpenHandOffSocket(std::string& error);
void CloseHandOffSocket();
// The last line received on it: what the browser host program was given.
std::optional<std::string> LastHandOff();

} // namespace kvhost::console
