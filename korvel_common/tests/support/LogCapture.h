#pragma once

// What the library logs through its hook, collected while a test runs.
#include "Foundation/LogHook.h"

#include <string>
#include <vector>

namespace kvtest {

// From construction to destruction every line the library logs is kept, as
// "<level> <text>"; the sink that was installed before comes back at the end.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines kept so far.
    static std::vector<std::string> Lines();
    // True when a kept line contains the text.
    static bool Has(const std::string& text);
    bool Contains(const std::string& text) const { return Has(text); }

private:
    static void Sink(int level, const char* text);

    KVLogHook::Sink previous_;
};

} // namespace kvtest
