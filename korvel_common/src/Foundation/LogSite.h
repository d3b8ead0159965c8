#pragma once

// The information and error lines of one source file, which names itself
// once:
//     constexpr LogSite kLog("FileProcessor.cpp");
//     kLog.Info(__LINE__, "FileProcessor::Process", TFormatPackage("..."));
#include "Foundation/CKVLogger.h"
#include "Foundation/TFormatPackage.h"

class LogSite
{
public:
    constexpr explicit LogSite(const char* file) : file_(file) {}

    // The logger tests the level itself, before it renders anything.
    void Info(int line, const char* function, const TFormatPackage& package) const
    {
        CKVLogger::Log(false, file_, line, function, package);
    }
    void Error(int line, const char* function, const TFormatPackage& package) const
    {
        CKVLogger::Log(true, file_, line, function, package);
    }

    const char* File() const { return file_; }

private:
    const char* file_;
};
