#include "Foundation/CKVLogger.h"
#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Foundation/LogHook.h"
#include "Foundation/LogScope.h"
#include "Utils/CUtils.h"
#include "os/DebugOutput.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// The logger's private side, as the tests read it.
struct CKVLoggerTestAccess
{
    static std::wstring& ConsoleBuffer() { return CKVLogger::GetInstance()->GetConsoleLogBuffer(); }
};

namespace {

using kvtest::N;
using kvtest::W;

using kvtest::SelfPath;

// Files of a folder whose names start with the prefix.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind(prefix, 0) == 0)
                found.push_back(name);
        }
        closedir(dir);
    }
    return found;
}

// Times of day become "T", so lines compare whatever the clock says.
std::string MaskTimes(const std::string& text)
{
    static const std::regex time("[0-9]{2}:[0-9]{2}:[0-9]{2}");
    return std::regex_replace(text, time, "T");
}

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

void Report(const std::string& key, const std::string& value)
{
    std::printf("@@KV %s=%s\n", key.c_str(), Escape(value).c_str());
}

std::string LogFileText(const std::string& folder, const std::string& module, int* count = nullptr)
{
    const auto files = FilesStartingWith(folder, module + "_");
    if (count)
        *count = static_cast<int>(files.size());
    return files.empty() ? std::string() : kvtest::ReadFile(folder + "/" + files[0]);
}

// The child's script. It runs only when the parent starts this program again
// with KVLOG_CHILD set, so each run has a logger of its own that reads its
// levels from a configuration file the parent wrote.
TEST(LoggerChild, DISABLED_Script)
{
    const char* mode = std::getenv("KVLOG_CHILD");
    if (!mode)
        GTEST_SKIP();
    const std::string root = std::getenv("KVLOG_DIR");
    const std::string modeText = mode;

    if (modeText == "early")
        Report("early", CKVLogger::IsLogEnabled(false) ? "1" : "0");

    kvtest::WriteFile(root + "/config.ini", std::string("[Vanteos]\n") + std::getenv("KVLOG_LEVELS"));
    Config_Default::Initialize(W(root + "/config.ini"));
    mkdir((root + "/mod").c_str(), 0755);
    mkdir((root + "/mod2").c_str(), 0755);
    CUtils::SetModuleFilePath(W(root + "/mod/module.so"));
    kvos::DebugOutput::Clear();

    if (modeText == "threads") {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    CKVLogger::Log(true, "t.cpp", i, "Worker", TFormatPackage("thread {0} line {1}", t, i));
            });
        for (auto& th : threads)
            th.join();
        Report("file", LogFileText(root + "/mod", "module.so"));
        Report("console", N(CKVLoggerTestAccess::ConsoleBuffer()));
        return;
    }

    Report("enabled.error", CKVLogger::IsLogEnabled(true) ? "1" : "0");
    Report("enabled.info", CKVLogger::IsLogEnabled(false) ? "1" : "0");
    Report("console.error", CKVLogger::IsLogToConsoleEnabled(true) ? "1" : "0");
    Report("console.info", CKVLogger::IsLogToConsoleEnabled(false) ? "1" : "0");
    Report("file.error", CKVLogger::IsLogToFileEnabled(true) ? "1" : "0");
    Report("file.info", CKVLogger::IsLogToFileEnabled(false) ? "1" : "0");
    Report("debugger", CKVLogger::IsLogToOutputDebugViewEnabled() ? "1" : "0");
    Report("debugbuild", CKVLogger::IsDebugBuild() ? "1" : "0");

    Report("log.info", CKVLogger::Log(false, "src/a.cpp", 12, "Main", TFormatPackage("info {0}", 1)) ? "1" : "0");
    Report("log.error",
           CKVLogger::Log(true, "src/b.cpp", 34, "Fail", TFormatPackage("error {0}\n\n", "x")) ? "1" : "0");
    {
        std::string argument = "arg";
        LogScope scope("src/c.cpp", 56, "Scoped", TFormatPackage("work {0}", argument));
        Report("scope", scope.Started() ? "1" : "0");
        argument = "changed"; // the end line keeps the text of the start
    }
    CKVLogger::LogToFile("src/d.cpp", 78, "Direct", TFormatPackage("direct"));
    CKVLogger::ConsolePrint(false, TFormatPackage("printed"));
    KVLogHook::Write(KVLogHook::kError, "hooked {0}");
    try {
        throw KVException(7, "boom");
    } catch (const KVThrowable& e) {
        e.Log(std::string("caught"), true);
        e.Log(std::wstring(L"quiet"), false);
    }

    // Another module gets a file of its own; the first keeps its file.
    CUtils::SetModuleFilePath(W(root + "/mod2/other.so"));
    CKVLogger::LogToFile("src/e.cpp", 90, "Other", TFormatPackage("other"));
    CUtils::SetModuleFilePath(W(root + "/mod/module.so"));
    CKVLogger::LogToFile("src/f.cpp", 91, "Back", TFormatPackage("back"));

    int files = 0;
    Report("file", LogFileText(root + "/mod", "module.so", &files));
    Report("files", std::to_string(files));
    Report("file2", LogFileText(root + "/mod2", "other.so"));
    const auto names = FilesStartingWith(root + "/mod", "module.so_");
    Report("filename", names.empty() ? "" : names[0]);
    Report("console", N(CKVLoggerTestAccess::ConsoleBuffer()));
    Report("debug", kvos::DebugOutput::Captured());
}

class LoggerLevels : public kvtest::RootedTest
{
protected:
    // Runs the child script with the configuration lines; its reports by key.
    std::map<std::string, std::string> RunChild(const std::string& mode, const std::string& levels)
    {
        // Each run writes its configuration and log files in a folder of its own.
        const std::string dir = root_ / ("run" + std::to_string(++runs_));
        mkdir(dir.c_str(), 0755);
        setenv("KVLOG_DIR", dir.c_str(), 1);
        setenv("KVLOG_CHILD", mode.c_str(), 1);
        setenv("KVLOG_LEVELS", levels.c_str(), 1);
        const kvtest::ProcessResult run =
            kvtest::Run({SelfPath(), "--gtest_filter=LoggerChild.DISABLED_Script", "--gtest_also_run_disabled_tests"});
        unsetenv("KVLOG_DIR");
        unsetenv("KVLOG_CHILD");
        unsetenv("KVLOG_LEVELS");
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        std::map<std::string, std::string> reports;
        size_t start = 0;
        while (start < run.out.size()) {
            size_t end = run.out.find('\n', start);
            if (end == std::string::npos)
                end = run.out.size();
            const std::string line = run.out.substr(start, end - start);
            if (line.rfind("@@KV ", 0) == 0) {
                const size_t eq = line.find('=');
                reports[line.substr(5, eq - 5)] = Unescape(line.substr(eq + 1));
            }
            start = end + 1;
        }
        return reports;
    }

    int runs_ = 0;
};

// Removes from the front of text one line that the exception's Log wrote to
// the file: its message, then the call site in this file. False when the
// front is something else.
bool TakeExceptionFileLine(std::string& text, const std::string& prefix)
{
    const std::string head = "T [ (anonymous namespace)::LoggerChild_DISABLED_Script_Test::TestBody() ] " + prefix +
                             "\r\nException: boom (7) - Argument list too long)\r\n (LoggerTest.cpp:";
    if (text.compare(0, head.size(), head) != 0)
        return false;
    const size_t end = text.find(")\r\n", head.size());
    if (end == std::string::npos)
        return false;
    const std::string line = text.substr(head.size(), end - head.size());
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos)
        return false;
    text.erase(0, end + 3);
    return true;
}

// What each sink shows for one configuration. Times are masked as "T"; the
// log file's CR LF line ends are its text mode.
TEST_F(LoggerLevels, EachSinkTakesWhatItsLevelSays)
{
    const std::string infoFile = "T [ Main ] info 1 (src/a.cpp:12)\r\n";
    const std::string errorFile = "T [ Fail ] error x\r\n\r\n (src/b.cpp:34)\r\n";
    const std::string scopeFile = "T [ Scoped ] SCOPE STARTED: work arg (src/c.cpp:56)\r\n"
                                  "T [ Scoped ] SCOPE FINISHED: work arg (src/c.cpp:56)\r\n";
    const std::string directFile = "T [ Direct ] direct (src/d.cpp:78)\r\n";
    const std::string hookFile = "T [  ] hooked {0} (:0)\r\n";
    const std::string backFile = "T [ Back ] back (src/f.cpp:91)\r\n";

    const std::string infoConsole = "T [Korvel Tools] info 1\n";
    const std::string errorConsole = "T [Korvel Tools] ERROR error x\n";
    const std::string scopeConsole =
        "T [Korvel Tools] SCOPE STARTED: work arg\nT [Korvel Tools] SCOPE FINISHED: work arg\n";
    const std::string printedConsole = "T [Korvel Tools] printed\n";
    const std::string hookConsole = "T [Korvel Tools] ERROR hooked {0}\n";
    const std::string caughtConsole = "T [Korvel Tools] ERROR caught\nException: boom (7) - Argument list too long)\n";
    const std::string quietConsole = "T [Korvel Tools] quiet\nException: boom (7) - Argument list too long)\n";

    const std::string errorsOnly = errorConsole + printedConsole + hookConsole + caughtConsole;
    const std::string everything =
        infoConsole + errorConsole + scopeConsole + printedConsole + hookConsole + caughtConsole + quietConsole;

    struct Row
    {
        const char* name;
        const char* levels;     // lines of the configuration's section
        const char* tests;      // IsLogEnabled e/i, console e/i, file e/i, debugger
        const char* logged;     // Log of information, Log of an error, scope started
        std::string console;    // the console buffer
        std::string fileStart;  // the log file before the exception's lines
        int fileExceptionLines; // 0, 1 (the error) or 2 (error and information)
        std::string debug;      // the debugger output
    };
    const std::vector<Row> rows = {
        {"defaults", "", "1010100", "010", errorsOnly, errorFile + directFile + hookFile, 1, ""},
        {"debugger only", "debugviewLog=1\nconsoleLog=0\nfileLog=0\n", "1100001", "111", printedConsole, directFile, 0,
         everything},
        {"file takes information", "fileLog=2\n", "1110110", "111", errorsOnly,
         infoFile + errorFile + scopeFile + directFile + hookFile, 2, ""},
        {"console takes information", "consoleLog=2\nfileLog=0\n", "1111000", "111", everything, directFile, 0, ""},
        {"everything off", "consoleLog=0\nfileLog=0\ndebugviewLog=0\n", "0000000", "000", printedConsole, directFile, 0,
         ""},
        {"negative levels are off", "consoleLog=-3\nfileLog=-1\ndebugviewLog=-2\n", "0000000", "000", printedConsole,
         directFile, 0, ""},
        {"keys in any case, large levels", "CONSOLELOG=7\nFileLog=0\n", "1111000", "111", everything, directFile, 0,
         ""},
        {"errors only everywhere", "consoleLog=1\nfileLog=1\ndebugviewLog=0\n", "1010100", "010", errorsOnly,
         errorFile + directFile + hookFile, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = RunChild("levels", row.levels);
        EXPECT_EQ(r["enabled.error"] + r["enabled.info"] + r["console.error"] + r["console.info"] + r["file.error"] +
                      r["file.info"] + r["debugger"],
                  row.tests);
        EXPECT_EQ(r["log.info"] + r["log.error"] + r["scope"], row.logged);
        // Never a debug build: the levels alone decide, information is off by default.
        EXPECT_EQ(r["debugbuild"], "0");
        EXPECT_EQ(MaskTimes(r["console"]), row.console);
        EXPECT_EQ(MaskTimes(r["debug"]), row.debug);

        std::string file = MaskTimes(r["file"]);
        const std::string whole = file;
        ASSERT_EQ(file.compare(0, row.fileStart.size(), row.fileStart), 0) << whole;
        file.erase(0, row.fileStart.size());
        if (row.fileExceptionLines >= 1) {
            EXPECT_TRUE(TakeExceptionFileLine(file, "caught")) << whole;
        }
        if (row.fileExceptionLines >= 2) {
            EXPECT_TRUE(TakeExceptionFileLine(file, "quiet")) << whole;
        }
        EXPECT_EQ(file, backFile) << whole;

        // One file per module and run, named after the minute of its first line.
        EXPECT_EQ(r["files"], "1");
        EXPECT_EQ(MaskTimes(r["file2"]), "T [ Other ] other (src/e.cpp:90)\r\n");
        EXPECT_TRUE(
            std::regex_match(r["filename"], std::regex("module\\.so_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}\\.log")))
            << r["filename"];
    }
}

TEST_F(LoggerLevels, FirstCallBeforeTheConfigurationFixesTheDefaults)
{
    auto r = RunChild("early", "consoleLog=2\nfileLog=2\ndebugviewLog=2\n");
    EXPECT_EQ(r["early"], "0");
    const std::string tests = r["enabled.error"] + r["enabled.info"] + r["console.error"] + r["console.info"] +
                              r["file.error"] + r["file.info"] + r["debugger"];
    EXPECT_EQ(tests, "1010100");
    EXPECT_EQ(r["log.info"], "0");
    EXPECT_EQ(MaskTimes(r["debug"]), "");
}

TEST_F(LoggerLevels, ConcurrentLinesStayWhole)
{
    auto r = RunChild("threads", "");
    const std::string file = r["file"];
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 200; ++i) {
            const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
            EXPECT_NE(file.find(" [ Worker ] " + text + " (t.cpp:" + std::to_string(i) + ")\r\n"), std::string::npos)
                << text;
        }
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1600);

    // The console buffer overflowed on the way: it starts with the cut mark,
    // then the rest of a cut line, then whole lines only.
    const std::string console = r["console"];
    ASSERT_EQ(console.substr(0, 4), "...\n");
    const std::regex whole("[0-9]{2}:[0-9]{2}:[0-9]{2} \\[Korvel Tools\\] ERROR thread [0-7] line [0-9]+");
    size_t start = console.find('\n', 4) + 1;
    int lines = 0;
    while (start < console.size()) {
        const size_t end = console.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(console.substr(start, end - start), whole)) << console.substr(start, end - start);
        start = end + 1;
        ++lines;
    }
    EXPECT_GT(lines, 600);
    EXPECT_LE(console.size(), 65536u);
}

// The console buffer keeps a window of recent lines, cut in large steps.
TEST(LoggerConsole, FullBufferIsCutAtItsFront)
{
    std::wstring& buffer = CKVLoggerTestAccess::ConsoleBuffer();
    buffer.clear();
    const std::string text(1000, 'x');
    size_t before = 0;
    for (int i = 0; i < 200; ++i) {
        before = buffer.size();
        CKVLogger::ConsolePrint(false, TFormatPackage(TMessage(text)));
        if (buffer.size() < before)
            break;
    }
    ASSERT_LT(buffer.size(), before) << "never cut";
    EXPECT_EQ(buffer.substr(0, 4), L"...\n");
    // One line of the same length each time: before + N went over 65536, and
    // 16384 characters were removed before the new line was appended.
    const size_t n = buffer.size() - buffer.find_last_of(L'\n', buffer.size() - 2) - 1;
    EXPECT_GT(before + n, 65536u);
    EXPECT_EQ(buffer.size(), before - 16384 + n);
    EXPECT_LE(buffer.size(), 65536u);

    // A line longer than the window takes the whole buffer.
    const std::string huge(70000, 'y');
    CKVLogger::ConsolePrint(true, TFormatPackage(TMessage(huge)));
    EXPECT_EQ(buffer.find(L"...\n"), std::wstring::npos);
    EXPECT_EQ(buffer.size(), std::string(" [Korvel Tools] ERROR ").size() + 8 + 70000 + 1);
}

TEST(LoggerConsole, TrailingLineEndsCollapseToOne)
{
    std::wstring& buffer = CKVLoggerTestAccess::ConsoleBuffer();
    buffer.clear();
    CKVLogger::ConsolePrint(true, TFormatPackage("two ends\n\n"));
    CKVLogger::ConsolePrint(false, TFormatPackage("inner\nline"));
    EXPECT_EQ(MaskTimes(N(buffer)), "T [Korvel Tools] ERROR two ends\nT [Korvel Tools] inner\nline\n");
}

} // namespace
