/*
 * Answers whether a given .NET runtime is installed by asking the dotnet host for its list and
 * searching it. Run validates the arguments and passes the type and version to Check, which runs
 * the command, collects its output and tests the pieces with PieceMatches until one fits. Progress
 * lines go to both the log file and standard output, the final verdict to standard output alone.
 * The exit code is 0 for a match and 1 for anything else, including bad arguments.
 */
#include "RuntimeProbe.h"

#include <cctype>
#include <cstdio>
#include <iostream>

namespace probe {

const char* const kCommand = "dotnet --list-runtimes";
const char* const kLogFile = "check_dotnet_runtimes.log";

namespace {

// The accepted type names; the comparison in Run is exact, including letter case.
const char* const kTypes[] = {"Microsoft.NETCore.App", "Microsoft.WindowsDesktop.App", "Microsoft.AspNetCore.App"};

// The log name is relative, so the file lies in the current directory. If it cannot be opened, the
// message still reaches standard output.
void Log(const std::string& message)
{
    // Opened and closed per line, so other processes may write it in between.
    if (FILE* log = std::fopen(kLogFile, "a")) {
        std::fprintf(log, "%s\n", message.c_str());
        std::fclose(log);
    }
    std::cout << message << std::endl;
}

std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < text.size()) {
        // The cast is needed because isspace is undefined for negative char values, which bytes
        // above 127 can be.
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        const size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        // Space at the end of the text, such as the newline fgets keeps, leaves an empty stretch
        // here and must not become a field.
        if (at > start)
            fields.push_back(text.substr(start, at - start));
    }
    return fields;
}

// Splits at each dot and keeps empty parts, so "8.0.11" gives 8, 0, 11 and an empty version gives
// one empty part. The result therefore has at least one element.
std::vector<std::string> Components(const std::string& version)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = version.find('.', start);
        parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

bool Check(const std::string& type, const std::string& version)
{
    Log("Checking " + type + " runtime for version: " + version);
    std::vector<std::string> pieces;
    if (FILE* pipe = ::popen(kCommand, "r")) {
        char buffer[128];
        // One call reads at most 127 characters, so a longer line arrives in several pieces. The
        // type and version stand at the start of the line and so in its first piece.
        while (std::fgets(buffer, sizeof buffer, pipe))
            pieces.emplace_back(buffer);
        ::pclose(pipe);
    } else {
        Log(std::string("Failed to run command: ") + kCommand);
    }
    // If the command could not be run or printed nothing, there are no pieces and the answer is
    // not found.
    for (const std::string& piece : pieces) {
        if (PieceMatches(piece, type, version)) {
            Log(type + " runtime version " + version + " found");
            return true;
        }
    }
    Log(type + " runtime version " + version + " not found");
    return false;
}

} // namespace

bool PieceMatches(const std::string& piece, const std::string& type, const std::string& version)
{
    const std::vector<std::string> fields = Fields(piece);
    if (fields.size() < 2 || fields[0] != type)
        return false;
    const std::vector<std::string> wanted = Components(version);
    const std::vector<std::string> listed = Components(fields[1]);
    // A version more precise than the listed one cannot match, and the check keeps the index below
    // within listed.
    if (wanted.size() > listed.size())
        return false;
    // Parts are compared as whole strings, not as numbers or prefixes: wanted "8.0.1" fails
    // against "8.0.11" because "1" differs from "11".
    for (size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i] != listed[i])
            return false;
    return true;
}

int Run(const std::string& program, const std::vector<std::string>& arguments)
{
    // Exactly two key and value pairs are needed, which also ensures that arguments[i + 1] exists
    // in the loop below.
    if (arguments.size() != 4) {
        std::cerr << "Usage: " << program
                  << " -n <Microsoft.NETCore.App|Microsoft.WindowsDesktop.App|Microsoft.AspNetCore.App> -v <version>"
                  << std::endl;
        return 1;
    }
    std::string type, version;
    // A repeated key overwrites its earlier value and leaves the other one empty. With -v given
    // twice, the empty type is then refused below.
    for (size_t i = 0; i < arguments.size(); i += 2) {
        // A copy is lowered so that -N and -V work too, while the error message shows the argument
        // as it was typed.
        std::string key = arguments[i];
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == "-n")
            type = arguments[i + 1];
        else if (key == "-v")
            version = arguments[i + 1];
        else {
            std::cerr << "Invalid argument: " << arguments[i] << std::endl;
            return 1;
        }
    }
    std::cout << "Runtime Type: " << type << std::endl;
    std::cout << "Version: " << version << std::endl;
    bool known = false;
    for (const char* name : kTypes)
        known = known || type == name;
    if (!known) {
        std::cerr << "Invalid runtime type. Use Microsoft.NETCore.App, Microsoft.WindowsDesktop.App, or "
                     "Microsoft.AspNetCore.App."
                  << std::endl;
        return 1;
    }
    const bool installed = Check(type, version);
    std::cout << (installed ? "Runtime is installed." : "Runtime is not installed.") << std::endl;
    return installed ? 0 : 1;
}

} // namespace probe
