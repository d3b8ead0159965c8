#pragma once

// Error lines of the logger (not only those of the log hook), read from its
// console buffer. A test program that defines CKVLoggerTestAccess itself
// cannot include this.
#include "Foundation/CKVLogger.h"
#include "Utils/CUtils.h"

#include <string>

struct CKVLoggerTestAccess
{
    static std::wstring& ConsoleBuffer() { return CKVLogger::GetInstance()->GetConsoleLogBuffer(); }
};

namespace kvtest {

// Error lines logged from construction on.
class LoggedErrors
{
public:
    LoggedErrors() : start_(CKVLoggerTestAccess::ConsoleBuffer().size()) {}

    bool Contains(const std::string& text) const
    {
        const std::wstring& buffer = CKVLoggerTestAccess::ConsoleBuffer();
        const std::wstring since = buffer.size() >= start_ ? buffer.substr(start_) : buffer;
        return CUtils::WstringToStringUTF8(since).find(text) != std::string::npos;
    }

private:
    size_t start_;
};

} // namespace kvtest
