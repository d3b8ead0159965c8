#include "Signing/JavaSignerHelper.h"

#include "Foundation/Config.h"
#include "Foundation/FirstUse.h"
#include "Signing/OutputProcessor.h"
#include "Signing/SignerLog.h"
#include "Utils/CUtils.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <utility>

extern char** environ;

using kvsigning::LogInfo;
using kvsigning::U8;

namespace {

const char* const kTimeoutKey = "javasignertimeoutms";
constexpr int kDefaultTimeoutMs = 10 * 60 * 1000;
constexpr size_t kReadBlock = 1024;

std::mutex& JavaCacheMutex()
{
    static std::mutex m;
    return m;
}

// The runtime found first is kept for the process.
std::wstring& JavaCache()
{
    static std::wstring path;
    return path;
}

const bool g_forgetsJava = KVFirstUse::Register([] {
    std::lock_guard<std::mutex> lock(JavaCacheMutex());
    JavaCache().clear();
});

int CommandTimeoutMs()
{
    try {
        Config config;
        const int value = config().GetIntProperty(kTimeoutKey, kDefaultTimeoutMs);
        return value > 0 ? value : kDefaultTimeoutMs;
    } catch (...) {
        return kDefaultTimeoutMs; // no configuration in this process
    }
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Keeps a walk from running around a folder link that points above itself.
bool FirstVisit(std::set<std::pair<dev_t, ino_t>>& seen, const std::wstring& folder)
{
    struct stat st;
    if (stat(U8(folder).c_str(), &st) != 0)
        return false;
    return seen.emplace(st.st_dev, st.st_ino).second;
}

std::wstring FindJavaBelow(const std::wstring& folder, std::set<std::pair<dev_t, ino_t>>& seen)
{
    try {
        if (!FirstVisit(seen, folder))
            return std::wstring();
        std::vector<DirEntry> entries;
        CUtils::GetEntriesInDirectory(entries, folder);
        for (const DirEntry& entry : entries) {
            const std::wstring path = folder + L"/" + entry.name;
            if (entry.attributes & kDirEntryFolder) {
                std::wstring found = FindJavaBelow(path, seen);
                if (!found.empty())
                    return found;
            } else if (entry.name == L"java") {
                std::wstring version;
                if (JavaSignerHelper::IsVersionCompatible(path, version)) {
                    std::lock_guard<std::mutex> lock(JavaCacheMutex());
                    JavaCache() = path;
                    return path;
                }
            }
        }
    } catch (const std::exception& e) {
        LogInfo("JavaSignerHelper::FindJavaInDirectory",
                "Error scanning directory: " + U8(folder) + ", Exception: " + e.what());
    }
    return std::wstring();
}

// The system's JVM folder; KORVEL_JVM_FOLDER names another one (tests).
std::wstring SystemJavaFolder()
{
    if (const char* folder = std::getenv("KORVEL_JVM_FOLDER"))
        return kvsigning::W(folder);
    return L"/usr/lib/jvm";
}

} // namespace

std::vector<std::wstring> JavaSignerHelper::SplitCommandLine(const std::wstring& commandLine)
{
    std::vector<std::wstring> words;
    std::wstring word;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < commandLine.size(); ++i) {
        const wchar_t c = commandLine[i];
        if (c == L'\\') {
            size_t run = 0;
            while (i + run < commandLine.size() && commandLine[i + run] == L'\\')
                ++run;
            if (i + run < commandLine.size() && commandLine[i + run] == L'"') {
                word.append(run / 2, L'\\');
                if (run % 2 == 1) {
                    word += L'"';
                    i += run;
                } else {
                    i += run - 1;
                }
            } else {
                word.append(run, L'\\');
                i += run - 1;
            }
            inWord = true;
        } else if (c == L'"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == L' ' || c == L'\t') && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

CommandResult JavaSignerHelper::ExecuteCommand(const std::wstring& commandLine, bool hideWindow,
                                               ISignerProgressListener& listener)
{
    static const char* const kFunction = "JavaSignerHelper::ExecuteCommand";
    (void)hideWindow; // no console windows here
    CommandResult result;
    LogInfo(kFunction, "Executing command: " + U8(commandLine));

    const std::vector<std::wstring> words = SplitCommandLine(commandLine);
    if (words.empty()) {
        LogInfo(kFunction, "Failed to create process for command: " + U8(commandLine));
        return result;
    }
    std::vector<std::string> args;
    for (const std::wstring& w : words)
        args.push_back(U8(w));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        LogInfo(kFunction, "Failed to create pipe for command execution.");
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = -1;
    const bool searchPath = args[0].find('/') == std::string::npos;
    const int rc = searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                              : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        LogInfo(kFunction, "Failed to create process for command: " + U8(commandLine));
        close(fds[0]);
        return result;
    }

    OutputProcessor processor(listener);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CommandTimeoutMs());
    auto remainingMs = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        return left > 0 ? static_cast<int>(std::min<long long>(left, 1000 * 60)) : 0;
    };
    bool timedOut = false;
    char buffer[kReadBlock];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, remainingMs());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (remainingMs() == 0) {
                timedOut = true;
                break;
            }
            continue;
        }
        if (ready < 0)
            break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.successCount += processor.ProcessChunk(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);

    int status = 0;
    bool ended = false;
    while (!timedOut) {
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            ended = true;
            break;
        }
        if (w < 0 && errno != EINTR)
            break;
        if (remainingMs() == 0) {
            timedOut = true;
            break;
        }
        CUtils::SleepMs(5);
    }
    if (timedOut) {
        LogInfo(kFunction, "Command timed out, stopping it: " + U8(commandLine));
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        result.exitCode = -1;
    } else if (ended && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (ended && WIFSIGNALED(status)) {
        result.exitCode = 128 + WTERMSIG(status);
    } else {
        LogInfo(kFunction, "Failed to get exit code for command: " + U8(commandLine));
        result.exitCode = -1;
    }

    result.successCount += processor.Flush();
    result.output = processor.Output();
    LogInfo(kFunction, "Command output: " + U8(result.output));
    LogInfo(kFunction, "Command exit code: " + std::to_string(result.exitCode));
    return result;
}

bool JavaSignerHelper::IsVersionCompatible(const std::wstring& javaPath, std::wstring& version)
{
    static const char* const kFunction = "JavaSignerHelper::IsVersionCompatible";
    const std::wstring command = Quoted(javaPath) + L" -version";
    SignerDummyProgressListener listener;
    const CommandResult run = ExecuteCommand(command, true, listener);
    if (run.exitCode != 0) {
        LogInfo(kFunction, "Failed to execute Java command: " + U8(command));
        return false;
    }
    static const std::wregex kVersion(L"version \"([0-9._]+)\"", std::regex::ECMAScript);
    std::wsmatch match;
    if (!std::regex_search(run.output, match, kVersion)) {
        LogInfo(kFunction, "Java version not found in output: " + U8(run.output));
        return false;
    }
    version = match[1].str();
    // Read in the "C" form whatever the locale; a text without a number
    // throws as std::stof would, which ends the walk of this folder.
    const std::string text = U8(version);
    float number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data())
        throw std::invalid_argument("stof");
    return number >= 1.79f;
}

std::wstring JavaSignerHelper::FindJavaInDirectory(const std::wstring& folder)
{
    std::set<std::pair<dev_t, ino_t>> seen;
    return FindJavaBelow(folder, seen);
}

std::wstring FindJavaExecutable()
{
    {
        std::lock_guard<std::mutex> lock(JavaCacheMutex());
        if (!JavaCache().empty())
            return JavaCache();
    }
    const std::wstring folders[] = {CUtils::GetProgramDataKorvelPath() + L"/zulu-jre8", SystemJavaFolder()};
    for (const std::wstring& folder : folders) {
        if (!CUtils::IsExistingDirectory(folder))
            continue;
        std::wstring found = JavaSignerHelper::FindJavaInDirectory(folder);
        if (!found.empty())
            return found;
    }
    return std::wstring();
}

std::wstring GetSignerJarPath() { return CUtils::GetModuleDirPath() + L"/kvsigner.jar"; }

CommandResult RunJavaSigner(const std::wstring& taskFile, ISignerProgressListener& listener)
{
    const std::wstring java = FindJavaExecutable();
    if (java.empty())
        throw std::runtime_error("Java executable path is not configured.");
    const std::wstring jar = GetSignerJarPath();
    if (jar.empty())
        throw std::runtime_error("JAR file path is not configured.");
    const std::wstring command = Quoted(java) + L" -Dfile.encoding=UTF-8" + L" -Djava.awt.headless=true" + L" -jar " +
                                 Quoted(jar) + L" " + Quoted(taskFile);
    return JavaSignerHelper::ExecuteCommand(command, false, listener);
}
