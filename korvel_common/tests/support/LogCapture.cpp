/*
 * Keeps the lines handed to the log hook in one process-wide list behind one mutex, so LogCapture
 * objects share it and constructing another empties what an earlier one had kept.
 */
#include "support/LogCapture.h"

#include <mutex>

namespace kvtest {
namespace {

std::mutex& Guard()
{
    static std::mutex m;
    return m;
}

std::vector<std::string>& Kept()
{
    static std::vector<std::string> lines;
    return lines;
}

} // namespace

LogCapture::LogCapture() : previous_(KVLogHook::Installed())
{
    {
        std::lock_guard<std::mutex> lock(Guard());
        Kept().clear();
    }
    KVLogHook::Install(&LogCapture::Sink);
}

// Only the sink is put back here; the kept lines stay readable until the next construction clears
// them.
LogCapture::~LogCapture() { KVLogHook::Install(previous_); }

std::vector<std::string> LogCapture::Lines()
{
    std::lock_guard<std::mutex> lock(Guard());
    return Kept();
}

bool LogCapture::Has(const std::string& text)
{
    std::lock_guard<std::mutex> lock(Guard());
    for (const std::string& line : Kept())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void LogCapture::Sink(int level, const char* text)
{
    std::lock_guard<std::mutex> lock(Guard());
    Kept().push_back(std::to_string(level) + " " + (text ? text : ""));
}

} // namespace kvtest
