#include "Foundation/CKVLogger.h"

#include "Foundation/Config.h"
#include "Foundation/FirstUse.h"
#include "Foundation/LogHook.h"
#include "Utils/CUtils.h"
#include "os/DebugOutput.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace {

// Console buffer: its capacity, and the least cut when a line does not fit.
constexpr size_t kConsoleCapacity = 65536;
constexpr size_t kConsoleCut = 16384;

std::atomic<CKVLogger*> g_logger{nullptr};
std::atomic<bool> g_gone{false};
std::mutex g_creation;
// Set when the levels are to be read again at the next use.
std::atomic<bool> g_levelsForgotten{false};

const bool g_forgetsLevels = KVFirstUse::Register([] { g_levelsForgotten.store(true); });

// Set while this thread creates the logger or is inside it: a log call made
// from there (the configuration, a conversion failure) is dropped instead of
// recursing into the logger.
thread_local bool t_busy = false;

struct BusyScope
{
    bool wasBusy;
    BusyScope() : wasBusy(t_busy) { t_busy = true; }
    ~BusyScope() { t_busy = wasBusy; }
};

// ---- reads the logger takes from the neighbouring parts, one place each ----

// The three levels, read from the configuration.
void ReadConfiguredLevels(int& console, int& debugger, int& file)
{
    try {
        Config config;
        ConfigImpl& impl = config();
        console = impl.GetIntProperty("consoleLog", 1);
        debugger = impl.GetIntProperty("debugviewLog", 0);
        file = impl.GetIntProperty("fileLog", 1);
    } catch (...) {
        console = 1;
        debugger = 0;
        file = 1;
    }
}

// Local time by a strftime format (the log file's name), in the "C" locale.
std::string LocalTimeText(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    const size_t n = std::strftime(text, sizeof(text), format, &local);
    return std::string(text, n);
}

// The module whose log file we write: the path the client set, else this
// library's own file.
std::wstring ModuleFilePath() { return CUtils::GetModuleFilePath(); }

// Opened for appending and closed for every line; a failed write loses the line.
void AppendLine(const std::wstring& path, const std::string& text) { CUtils::AppendStringToFile(path, text); }

void SendToDebugger(const std::wstring& line) { kvos::DebugOutput::Write(CUtils::WstringToStringUTF8(line)); }

// ---- the path by which low-level code reaches the logger ----

void HookSink(int level, const char* text)
{
    // The text is an argument, never a pattern: a "{0}" in it stays as it is.
    CKVLogger::Log(level == KVLogHook::kError, "", 0, "",
                   TFormatPackage(TMessage("{0}"), TFormatArg(text ? text : "")));
}

// Installs the hook's sink when the library is loaded; at exit the logger
// is marked gone, after which every entry does nothing.
struct Lifetime
{
    Lifetime() { KVLogHook::Install(&HookSink); }
    ~Lifetime()
    {
        if (KVLogHook::Installed() == &HookSink)
            KVLogHook::Install(nullptr);
        std::lock_guard<std::mutex> guard(g_creation);
        g_gone.store(true);
    }
} g_lifetime;

} // namespace

struct CKVLogger::Lock
{
    std::mutex mutex;
};

CKVLogger::CKVLogger() : lock_(new Lock) { ReadLevels(); }

void CKVLogger::ReadLevels()
{
    int console = 1, debugger = 0, file = 1;
    ReadConfiguredLevels(console, debugger, file);
    consoleLevel_ = console;
    debuggerLevel_ = debugger;
    fileLevel_ = file;
    if (console != 0) {
        std::lock_guard<std::mutex> hold(lock_->mutex);
        consoleBuffer_.reserve(kConsoleCapacity);
    }
}

// Never run: the logger stays allocated until the process ends, so a thread
// still logging during exit finds it marked gone rather than freed.
CKVLogger::~CKVLogger() { delete lock_; }

CKVLogger* CKVLogger::GetInstance()
{
    if (g_gone.load(std::memory_order_acquire) || t_busy)
        return nullptr;
    if (CKVLogger* logger = g_logger.load(std::memory_order_acquire)) {
        if (g_levelsForgotten.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> guard(g_creation);
            if (g_levelsForgotten.exchange(false)) {
                BusyScope busy;
                logger->ReadLevels();
            }
        }
        return logger;
    }
    std::lock_guard<std::mutex> guard(g_creation);
    if (g_gone.load())
        return nullptr;
    if (CKVLogger* logger = g_logger.load())
        return logger;
    BusyScope busy;
    g_levelsForgotten.store(false);
    CKVLogger* logger = new CKVLogger;
    g_logger.store(logger, std::memory_order_release);
    return logger;
}

bool CKVLogger::IsLogEnabledInternal(bool isError) const
{
    return IsLogToFileEnabledInternal(isError) || IsLogToConsoleEnabledInternal(isError) ||
           IsLogToOutputDebugViewEnabledInternal();
}

bool CKVLogger::IsLogToConsoleEnabledInternal(bool isError) const { return consoleLevel_ > (isError ? 0 : 1); }

bool CKVLogger::IsLogToFileEnabledInternal(bool isError) const { return fileLevel_ > (isError ? 0 : 1); }

bool CKVLogger::IsLogToOutputDebugViewEnabledInternal() const { return debuggerLevel_ > 0; }

bool CKVLogger::Log(bool isError, const TMessage& sourceFile, int line, const TMessage& function,
                    const TFormatPackage& package)
{
    return DoLog(kAllSinks, isError, sourceFile, line, function, package);
}

void CKVLogger::LogToFile(const TMessage& sourceFile, int line, const TMessage& function, const TFormatPackage& package)
{
    DoLog(kFileOnly, false, sourceFile, line, function, package);
}

void CKVLogger::ConsolePrint(bool isError, const TFormatPackage& package)
{
    DoLog(kConsoleOnly, isError, "", 0, "", package);
}

bool CKVLogger::IsLogEnabled(bool isError)
{
    CKVLogger* logger = GetInstance();
    return logger && logger->IsLogEnabledInternal(isError);
}

bool CKVLogger::IsLogToConsoleEnabled(bool isError)
{
    CKVLogger* logger = GetInstance();
    return logger && logger->IsLogToConsoleEnabledInternal(isError);
}

bool CKVLogger::IsLogToFileEnabled(bool isError)
{
    CKVLogger* logger = GetInstance();
    return logger && logger->IsLogToFileEnabledInternal(isError);
}

bool CKVLogger::IsLogToOutputDebugViewEnabled()
{
    CKVLogger* logger = GetInstance();
    return logger && logger->IsLogToOutputDebugViewEnabledInternal();
}

bool CKVLogger::IsDebugBuild() { return false; }

bool CKVLogger::DoLog(int type, bool isError, const TMessage& sourceFile, int line, const TMessage& function,
                      const TFormatPackage& package)
{
    // The common case of a message that no sink takes costs two loads and
    // the level test, before anything else.
    if (type == kAllSinks) {
        CKVLogger* ready = g_logger.load(std::memory_order_acquire);
        if (ready && !g_levelsForgotten.load(std::memory_order_relaxed) && !ready->IsLogEnabledInternal(isError))
            return false;
    }
    CKVLogger* logger = GetInstance();
    if (!logger)
        return false;
    BusyScope busy;
    try {
        return logger->DoLogInternal(type, isError, sourceFile, line, function, package);
    } catch (...) {
        // Logging never fails its caller; a line that cannot be built is lost.
        return false;
    }
}

bool CKVLogger::DoLogInternal(int type, bool isError, const TMessage& sourceFile, int line, const TMessage& function,
                              const TFormatPackage& package)
{
    const int rank = isError ? 0 : 1;
    const bool toConsole = type == kConsoleOnly || (type == kAllSinks && consoleLevel_ > rank);
    const bool toDebugger = (type == kConsoleOnly || type == kAllSinks) && debuggerLevel_ > 0;
    const bool toFile = type == kFileOnly || (type == kAllSinks && fileLevel_ > rank);
    if (type == kAllSinks && !toConsole && !toDebugger && !toFile)
        return false;

    if (toConsole || toDebugger) {
        const std::wstring message = package.ToWString();
        std::wstring consoleLine = CUtils::StringUTF8ToWstring(CUtils::GetCurrentTimeAsString());
        consoleLine += L" [Korvel Tools] ";
        if (isError)
            consoleLine += L"ERROR ";
        const size_t counted = consoleLine.size() + message.size() + 1;
        size_t end = message.size();
        while (end > 0 && message[end - 1] == L'\n')
            --end;
        consoleLine.append(message, 0, end);
        consoleLine += L'\n';
        std::lock_guard<std::mutex> guard(lock_->mutex);
        if (toConsole)
            AppendToConsole(consoleLine, counted);
        if (toDebugger)
            SendToDebugger(consoleLine);
    }

    if (toFile) {
        std::string fileLine = CUtils::GetCurrentTimeAsString();
        fileLine += " [ ";
        fileLine += function.Render();
        fileLine += " ] ";
        fileLine += package.ToString();
        fileLine += " (";
        fileLine += sourceFile.Render();
        fileLine += ":";
        fileLine += std::to_string(line);
        fileLine += ")\n";
        std::lock_guard<std::mutex> guard(lock_->mutex);
        AppendLine(GetModuleLogFile(), fileLine);
    }
    return true;
}

void CKVLogger::AppendToConsole(const std::wstring& line, size_t countedLength)
{
    std::wstring& buffer = GetConsoleLogBuffer();
    if (buffer.size() + countedLength > kConsoleCapacity) {
        const size_t cut = countedLength > kConsoleCut ? countedLength : kConsoleCut;
        buffer.erase(0, cut < buffer.size() ? cut : buffer.size());
        if (buffer.size() > 4)
            buffer.replace(0, 4, L"...\n");
    }
    buffer += line;
}

std::wstring CKVLogger::GetModuleLogFile()
{
    const std::wstring module = ModuleFilePath();
    auto& files = GetLogFiles();
    auto found = files.find(module);
    if (found != files.end())
        return found->second;
    const std::wstring path = module + L"_" + CUtils::StringUTF8ToWstring(LocalTimeText("%d_%m_%I_%M")) + L".log";
    files.emplace(module, path);
    return path;
}
