#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/TFormatPackage.h"
#include "Foundation/TMessage.h"

#include <string>

// Logs "SCOPE STARTED: ..." when made and "SCOPE FINISHED: ..." when it ends,
// both as information at the given call site. The text is rendered once at
// the start and kept, so the caller's arguments need not outlive the start;
// the call-site texts (source file, function) must live as long as the scope.
// No end line is written when the start line was not.
class KORVEL_API LogScope
{
public:
    LogScope(const TMessage& sourceFile, int line, const TMessage& function, const TFormatPackage& package);
    ~LogScope();

    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

    bool Started() const { return started_; }

private:
    TMessage sourceFile_;
    int line_;
    TMessage function_;
    std::string text_;
    bool started_ = false;
};
