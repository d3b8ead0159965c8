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

// Error lines logged from construction on (the buffer is emptied first).
class LoggedErrors
{
public:
    LoggedErrors() { CKVLoggerTestAccess::ConsoleBuffer().clear(); }

    bool Contains(const std::string& text) const
    {
        return CUtils::WstringToStringUTF8(CKVLoggerTestAccess::ConsoleBuffer()).find(text) != std::string::npos;
    }
};

} // namespace kvtest
