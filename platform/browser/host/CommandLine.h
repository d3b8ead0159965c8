#pragma once

#include <map>
#include <string>
#include <vector>

// The command line the add-on starts the browser host program with: items
// "name=[value]" separated by blanks (values are not quoted, so a value may
// hold blanks and arrives split over several arguments), then the flags.
struct BrowserCommandLine
{
    std::map<std::string, std::string> items;
    // Where each item's value starts in the arguments joined by blanks, as
    // Parse joins them.
    std::map<std::string, size_t> offsets;
    bool testMode = false;
    bool clientDownload = false;
    bool keepRunning = false;
    bool favicon = false;

    std::string Item(const std::string& name) const
    {
        auto it = items.find(name);
        return it == items.end() ? std::string() : it->second;
    }

    // False with a reason when the line is not one the add-on writes.
    static bool Parse(const std::vector<std::string>& args, BrowserCommandLine& out, std::string& error);
    // Overwrites the item's value with "x" in the program's own arguments
    // (argv as main got it, the parsed ones from argv[1]), which is what
    // other processes read of its command line. The parsed copy stays.
    void BlankInArguments(const std::string& name, int argc, char** argv) const;
};
