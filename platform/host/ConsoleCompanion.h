#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvhost::console {

using CompanionOut = std::function<void(const std::string&)>;

// The companion's lines of the help.
void CompanionHelp(const CompanionOut& out);
// Runs the command when it is one of the companion's; false otherwise.
bool ExecuteCompanionCommand(const std::vector<std::string>& words, const CompanionOut& out);

} // namespace kvhost::console
