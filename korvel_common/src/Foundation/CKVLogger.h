#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/TFormatPackage.h"
#include "Foundation/TMessage.h"

#include <atomic>
#include <map>
#include <string>

class KVThrowable;
class LogScope;
struct CKVLoggerTestAccess;

// The one logger of this library instance. Each message goes to up to three
// sinks, each with its own level read from the configuration once: the
// console buffer of recent lines, the debugger output and the log file beside
// the module. Level 0 takes nothing, 1 errors, 2 or more errors and
// information; the debugger sink takes everything when its level is above 0.
// Every entry does nothing once the process has begun its exit.
class KORVEL_API CKVLogger
{
public:
    // True when some sink took the message.
    static bool Log(bool isError, const TMessage& sourceFile, int line, const TMessage& function,
                    const TFormatPackage& package);
    // Information to the module's log file, whatever the file level.
    static void LogToFile(const TMessage& sourceFile, int line, const TMessage& function,
                          const TFormatPackage& package);
    // To the console buffer (and the debugger output when that is on),
    // whatever the console level.
    static void ConsolePrint(bool isError, const TFormatPackage& package);

    // Whether a message of that severity would be taken; test before building
    // an expensive text.
    static bool IsLogEnabled(bool isError);
    static bool IsLogToConsoleEnabled(bool isError);
    static bool IsLogToFileEnabled(bool isError);
    static bool IsLogToOutputDebugViewEnabled();
    static bool IsDebugBuild();

    CKVLogger(const CKVLogger&) = delete;
    CKVLogger& operator=(const CKVLogger&) = delete;

private:
    friend class KVThrowable;
    friend class LogScope;
    friend struct CKVLoggerTestAccess;

    // Which sinks DoLog serves.
    enum LogType
    {
        kAllSinks = 0,
        kConsoleOnly = 1,
        kFileOnly = 2
    };

    CKVLogger();
    ~CKVLogger();

    static CKVLogger* GetInstance();
    // The levels, read from the configuration at the first use (KVFirstUse).
    void ReadLevels();
    static bool DoLog(int type, bool isError, const TMessage& sourceFile, int line, const TMessage& function,
                      const TFormatPackage& package);

    bool IsLogEnabledInternal(bool isError) const;
    bool IsLogToConsoleEnabledInternal(bool isError) const;
    bool IsLogToFileEnabledInternal(bool isError) const;
    bool IsLogToOutputDebugViewEnabledInternal() const;

    bool DoLogInternal(int type, bool isError, const TMessage& sourceFile, int line, const TMessage& function,
                       const TFormatPackage& package);
    void AppendToConsole(const std::wstring& line, size_t countedLength);

    // The caller holds the logger's lock for these three.
    std::wstring GetModuleLogFile();
    std::map<std::wstring, std::wstring>& GetLogFiles() { return logFiles_; }
    std::wstring& GetConsoleLogBuffer() { return consoleBuffer_; }

    struct Lock;
    Lock* lock_;
    std::map<std::wstring, std::wstring> logFiles_;
    std::wstring consoleBuffer_;
    std::atomic<int> fileLevel_{1};
    std::atomic<int> consoleLevel_{1};
    std::atomic<int> debuggerLevel_{0};
};
