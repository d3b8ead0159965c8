#pragma once

#include <string>
#include <vector>

namespace probe {

extern const char* const kCommand;
extern const char* const kLogFile;

// Whether one piece of the runtime list names the type and a version that
// the wanted version matches component by component ("8.0" matches 8.0.11,
// not 18.0.1). The type must be the line's first field, the version its second.
bool PieceMatches(const std::string& piece, const std::string& type, const std::string& version);

// The whole program: arguments without the program name, the program's path
// for the usage text. Writes to standard output and error; answers the exit code.
int Run(const std::string& program, const std::vector<std::string>& arguments);

} // namespace probe
