#include "CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kItems[] = {"serverurl", "tool",     "software", "brand",  "plugin", "version",
                              "key",       "platform", "caption",  "server", "config", "port",
                              "token",     "language", "pid",      "close",  "window", "remote_debugging_port"};
const char* const kRequired[] = {"server", "port", "token"};

bool IsNumber(const std::string& text, long long low, long long high)
{
    if (text.empty() || text.size() > 18)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const long long v = std::atoll(text.c_str());
    return v >= low && v <= high;
}

} // namespace

namespace {

bool IsEngineFlag(const std::string& arg) { return arg.rfind("--js-flags=", 0) == 0; }

} // namespace

bool BrowserCommandLine::Parse(const std::vector<std::string>& args, BrowserCommandLine& out, std::string& error)
{
    std::string line;
    for (const auto& a : args) {
        if (IsEngineFlag(a))
            continue;
        if (!line.empty())
            line += ' ';
        line += a;
    }
    // Items in the add-on's order; each value runs to the "]" that the next
    // item (or the flags, or the end) follows.
    size_t at = 0;
    for (const char* name : kItems) {
        const std::string head = std::string(name) + "=[";
        const size_t found = line.find(head, at);
        if (found == std::string::npos)
            continue;
        if (line.substr(at, found - at).find_first_not_of(' ') != std::string::npos) {
            error = "unexpected text before " + head;
            return false;
        }
        const size_t from = found + head.size();
        size_t end = std::string::npos;
        for (size_t close = line.find(']', from); close != std::string::npos; close = line.find(']', close + 1)) {
            const std::string rest = line.substr(close + 1);
            bool fits = rest.empty() || rest[0] == ' ';
            if (fits && !rest.empty()) {
                const std::string next = rest.substr(1);
                fits = false;
                for (const char* other : kItems)
                    if (next.rfind(std::string(other) + "=[", 0) == 0)
                        fits = true;
                for (const char* flag : {"testmode", "clientdownload", "keeprunning", "favicon"})
                    if (next.rfind(flag, 0) == 0)
                        fits = true;
            }
            if (fits) {
                end = close;
                break;
            }
        }
        if (end == std::string::npos) {
            error = std::string("the item ") + name + " has no closing \"]\"";
            return false;
        }
        out.items[name] = line.substr(from, end - from);
        out.offsets[name] = from;
        at = end + 1;
    }
    const std::string rest = line.substr(std::min(at, line.size()));
    size_t pos = 0;
    while (pos < rest.size()) {
        const size_t next = rest.find(' ', pos);
        const std::string word = rest.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        pos = next == std::string::npos ? rest.size() : next + 1;
        if (word.empty())
            continue;
        if (word == "testmode")
            out.testMode = true;
        else if (word == "clientdownload")
            out.clientDownload = true;
        else if (word == "keeprunning")
            out.keepRunning = true;
        else if (word == "favicon")
            out.favicon = true;
        else {
            error = "unknown argument \"" + word + "\"";
            return false;
        }
    }
    for (const char* name : kRequired)
        if (out.items.find(name) == out.items.end()) {
            error = std::string("the item ") + name + "=[...] is missing";
            return false;
        }
    if (!IsNumber(out.Item("port"), 1, 65535)) {
        error = "port=[" + out.Item("port") + "] is not a port number";
        return false;
    }
    for (const char* name : {"pid", "remote_debugging_port"})
        if (out.items.count(name) && !out.Item(name).empty() && !IsNumber(out.Item(name), 0, 0x7FFFFFFF)) {
            error = std::string(name) + "=[" + out.Item(name) + "] is not a number";
            return false;
        }
    if (out.Item("server").empty() || out.Item("token").empty()) {
        error = "server=[...] and token=[...] must not be empty";
        return false;
    }
    return true;
}

void BrowserCommandLine::BlankInArguments(const std::string& name, int argc, char** argv) const
{
    const auto item = items.find(name);
    const auto offset = offsets.find(name);
    if (item == items.end() || offset == offsets.end())
        return;
    const size_t from = offset->second;
    const size_t to = from + item->second.size();
    // The same walk as Parse's join: one blank between the arguments it keeps.
    size_t at = 0;
    bool first = true;
    for (int i = 1; i < argc && at < to; ++i) {
        if (!argv[i] || IsEngineFlag(argv[i]))
            continue;
        if (!first)
            ++at;
        first = false;
        const size_t length = std::strlen(argv[i]);
        for (size_t k = 0; k < length; ++k)
            if (at + k >= from && at + k < to)
                argv[i][k] = 'x';
        at += length;
    }
}
