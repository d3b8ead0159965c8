// Running plug-ins: the launcher process, its pipes, requests and replies.
#include "Addon/AddonIdentification.h"
#include "Addon/PluginManager.h"
#include "Addon/PluginManagerLog.h"
#include "Crypto/PCUIDGenerator.h"
#include "Foundation/Config.h"
#include "Network/HTTPConnector.h"
#include "Utils/CUtils.h"
#include "Utils/JsonUtils.h"
#include "Utils/posix/FileSystem.h"

#include <json/json.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

extern char** environ;

using kvplugin::LogError;
using kvplugin::LogInfo;

namespace {

constexpr int kPipeBuffer = 4096;
constexpr int kMaxCommandLine = 2047;
constexpr int kStartBudgetMs = 31000;
constexpr int kNoErrorCode = 74156;
constexpr int kEndOfReply = EPIPE; // the launcher closed its output
// A record keeps the memory of replies up to this size for the next one.
constexpr size_t kKeptReplyBuffer = 8 * 1024 * 1024;

std::string Escape(const std::string& text) { return CUtils::JsonEscape(text); }

std::string ErrorCodeReply(const std::string& error, int code)
{
    return "{\"error\":\"" + Escape(error) + "\",\"code\":" + std::to_string(code) + "}";
}

std::string CodeErrorReply(int code, const std::string& error)
{
    return "{\"code\":" + std::to_string(code) + ",\"error\":\"" + Escape(error) + "\"}";
}

std::string ErrorReply(const std::string& error) { return "{\"error\":\"" + Escape(error) + "\"}"; }

// A write to a pipe whose reader is gone fails with EPIPE instead of
// raising SIGPIPE in the host process. The pieces go out in order, with as
// few write calls as the pipe allows.
int WriteAllNoSignal(int fd, iovec* pieces, int count, size_t& written)
{
    sigset_t pipeOnly, old;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    const int error = kvposix::WriteAllPieces(fd, pieces, count, written);
    if (error == EPIPE) {
        // Take the pending signal away before unblocking it.
        timespec none{0, 0};
        sigtimedwait(&pipeOnly, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return error;
}

int DecodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

// Waits up to the time for the process to end; its exit code or 259.
int WaitForExit(PluginManager::PluginModule& module, int ms)
{
    int code = module.ReadExitCode();
    for (int waited = 0; code == PluginManager::kStillActive && waited < ms; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        code = module.ReadExitCode();
    }
    return code;
}

std::string Narrow(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

} // namespace

int PluginManager::PluginModule::ReplyTimeoutMs()
{
    int seconds = 300;
    try {
        Config config;
        seconds = config().GetIntProperty("plugin_reply_timeout_seconds", 300);
    } catch (const std::exception&) {}
    if (seconds <= 0)
        seconds = 300;
    return seconds * 1000;
}

int PluginManager::PluginModule::ReadExitCode()
{
    if (!process || exitCode != kStillActive)
        return exitCode;
    int status = 0;
    const pid_t got = waitpid(process, &status, WNOHANG);
    if (got == process)
        exitCode = DecodeStatus(status);
    else if (got < 0 && errno == ECHILD)
        exitCode = 1; // reaped elsewhere: gone, code unknown
    return exitCode;
}

void PluginManager::PluginModule::CloseHandles()
{
    if (requestPipe >= 0)
        close(requestPipe);
    if (replyPipe >= 0)
        close(replyPipe);
    requestPipe = -1;
    replyPipe = -1;
    if (process) {
        // Without its input the launcher ends by itself; one that does not is ended.
        if (WaitForExit(*this, 200) == kStillActive) {
            kill(process, SIGKILL);
            int status = 0;
            waitpid(process, &status, 0);
            exitCode = 0;
        }
    }
    process = 0;
    thread = 0;
}

void PluginManager::PluginModule::AttachConsoleOutput(std::string& reply)
{
    if (reply.find(kSeparator) == std::string::npos)
        return;
    std::string attached;
    try {
        AttachConsoleOutput(reply, attached);
    } catch (...) {
        reply.swap(attached);
        throw;
    }
    reply.swap(attached);
}

void PluginManager::PluginModule::AttachConsoleOutput(const std::string& text, std::string& reply)
{
    const size_t marker = text.find(kSeparator);
    if (marker == std::string::npos) {
        reply = text;
        return;
    }
    const size_t body = marker + std::strlen(kSeparator);
    const size_t brace = text.rfind('}');
    if (brace == std::string::npos || brace < body) {
        // The reply is left without its console, as far as it got.
        reply.assign(text, body, std::string::npos);
        throw std::out_of_range("invalid string position");
    }
    std::string escaped;
    escaped.reserve(marker);
    for (size_t i = 0; i < marker; ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '"': escaped += "\\\""; break;
        case '\r': escaped += "\\r"; break;
        case '\n': escaped += "\\n"; break;
        default: escaped += c;
        }
    }
    static const char kConsole[] = ",\"console\":\"";
    reply.clear();
    reply.reserve(brace - body + sizeof(kConsole) - 1 + escaped.size() + 2);
    reply.append(text, body, brace - body);
    reply += kConsole;
    reply += escaped;
    reply += "\"}";
}

void PluginManager::PluginModule::Launch(AddonIdentification& identification, bool downloadUntested)
{
    for (int attempt = 0;; ++attempt) {
        const std::string launcher = Narrow(LauncherPath());
        const std::string target = Narrow(file);
        const std::string secret = PCUIDGenerator::GetSecretForPlugin(file);
        // As one command line: "<launcher>" -plugin "<file>" -secret "<secret>".
        const size_t length = launcher.size() + target.size() + secret.size() + 2 + 10 + 1 + 10 + 1;
        if (length > static_cast<size_t>(kMaxCommandLine))
            throw std::runtime_error("Plugin command line too long: " + std::to_string(length) + " characters");

        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        if (pipe2(input, O_CLOEXEC) != 0)
            throw std::runtime_error("Failed to launch the plugin " + std::to_string(errno));
        if (pipe2(output, O_CLOEXEC) != 0) {
            const int error = errno;
            close(input[0]);
            close(input[1]);
            throw std::runtime_error("Failed to launch the plugin " + std::to_string(error));
        }
        fcntl(input[1], F_SETPIPE_SZ, kPipeBuffer);
        fcntl(output[0], F_SETPIPE_SZ, kPipeBuffer);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, output[1], 2);
        std::vector<std::string> args = {launcher, "-plugin", target, "-secret", secret};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        if (spawned != 0) {
            close(input[1]);
            close(output[0]);
            throw std::runtime_error("Failed to launch the plugin " + std::to_string(spawned));
        }
        process = pid;
        thread = pid;
        exitCode = kStillActive;
        replyPipe = output[0];
        requestPipe = input[1];

        // The first status, within the start budget.
        int available = 0;
        int lastExit = 0;
        bool seen = false;
        for (int budget = kStartBudgetMs;;) {
            if (ioctl(replyPipe, FIONREAD, &available) != 0)
                break;
            if (available > 0) {
                seen = true;
                break;
            }
            if (budget < 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lastExit = ReadExitCode();
            if (lastExit != kStillActive) {
                // It may have written just before it ended.
                if (ioctl(replyPipe, FIONREAD, &available) == 0 && available > 0)
                    seen = true;
                break;
            }
            budget -= 10;
        }
        if (!seen) {
            const int code = ReadExitCode();
            CloseHandles();
            if (code == kStillActive)
                throw std::runtime_error("Plugin start timedout.");
            if (code == 212)
                throw std::runtime_error("Plugin not started, update is pending.");
            throw std::runtime_error("Plugin not started: " + std::to_string(code));
        }

        // The status ends with its NUL; a slow writer gets the rest of the budget.
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBudgetMs);
        for (;;) {
            char chunk[kPipeBuffer];
            const ssize_t n = read(replyPipe, chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(chunk, static_cast<size_t>(n));
            if (text.find('\0') != std::string::npos)
                break;
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            pollfd wait{replyPipe, POLLIN, 0};
            if (left <= 0 || poll(&wait, 1, left) <= 0)
                break;
        }
        const size_t nul = text.find('\0');
        if (nul != std::string::npos)
            text.erase(nul);
        bool running = false;
        hello = Json::Value();
        try {
            AttachConsoleOutput(text);
            running = JsonUtils::ParseWhole(text, hello) && hello.isObject() && hello["status"].isString() &&
                      hello["status"].asString() == "running";
        } catch (const std::exception&) {
            running = false;
        }
        if (running)
            return;
        if (!hello.isObject())
            hello = Json::Value(); // what came was not a status

        int code = WaitForExit(*this, 2000);
        CloseHandles();
        if (code == kStillActive)
            code = 0;
        const bool missing = code == 126 || (hello.isObject() && hello["code"].isInt() && hello["code"].asInt() == 126);
        if (missing && attempt == 0 && DownloadPlugin(identification, downloadUntested, false)) {
            downloadUntested = false;
            continue;
        }
        if (hello.isObject() && hello["error"].isString())
            throw std::runtime_error(hello["error"].asString());
        throw std::runtime_error("Plugin not started correctly");
    }
}

int PluginManager::PluginModule::Execute(const std::string& request, std::string& reply)
{
    static const char* const kFunction = "PluginManager::PluginModule::Execute";
    LogInfo(__LINE__, kFunction, TFormatPackage("PluginModule::Execute"));
    LogInfo(__LINE__, kFunction, TFormatPackage("PluginModule::Execute - Start"));
    // The process scan costs more than a small request: only for a log that takes it.
    if (CKVLogger::IsLogEnabled(false)) {
        uint64_t launcherId = 0;
        const bool launcherRuns = CUtils::IsProcessRunning(L"Runvane", true, launcherId);
        LogInfo(__LINE__, kFunction,
                TFormatPackage("PluginModule::Execute - Plugin launcher status: {0} pid: {1}", launcherRuns ? 1 : 0,
                               launcherRuns ? static_cast<long long>(launcherId) : -1LL));
    }
    if (requestPipe < 0) {
        LogError(__LINE__, kFunction, TFormatPackage("PluginModule::Execute - Invalid hStdWrite Handle"));
        return -1;
    }
    LogInfo(__LINE__, kFunction, TFormatPackage("PluginModule::Execute - hStdWrite Handle Value:{0}", requestPipe));
    if (request.empty()) {
        LogError(__LINE__, kFunction, TFormatPackage("PluginModule::Execute - Provided data string is empty."));
        return -2;
    }
    LogInfo(__LINE__, kFunction,
            TFormatPackage("PluginModule::Execute - Data Size: {0}", static_cast<unsigned long long>(request.size())));
    LogInfo(__LINE__, kFunction,
            TFormatPackage("PluginModule::Execute - Bytes intended to be written: {0}",
                           static_cast<unsigned long long>(request.size() + 1)));
    // The request and its NUL, without a copy of the request.
    char end = '\0';
    iovec framed[2] = {{const_cast<char*>(request.data()), request.size()}, {&end, 1}};
    size_t written = 0;
    const int writeError = WriteAllNoSignal(requestPipe, framed, 2, written);
    LogInfo(__LINE__, kFunction,
            TFormatPackage("PluginModule::Execute - Bytes actually written: {0}",
                           static_cast<unsigned long long>(written)));
    if (writeError != 0) {
        LogError(__LINE__, kFunction, TFormatPackage("PluginModule::Execute - WriteFile failed"));
        LogError(__LINE__, kFunction, TFormatPackage("PluginModule::Execute - Error code: {0}", writeError));
        reply = ErrorCodeReply("failed to initiate command execution", writeError);
        return writeError ? writeError : kNoErrorCode;
    }
    LogInfo(__LINE__, kFunction, TFormatPackage("PluginModule::Execute - WriteFile succeeded"));

    int result = 0;
    bool framedKept = false;
    bool readFailed = false;
    reply.clear();
    // The reply is read into the record's buffer, which keeps its memory from
    // request to request, and copied out once, without its framing.
    std::string& text = received;
    text.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReplyTimeoutMs());
    while (text.empty() || text.back() != '\0') {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd wait{replyPipe, POLLIN, 0};
        const int ready = left > 0 ? poll(&wait, 1, static_cast<int>(left > 60000 ? 60000 : left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && left > 60000)
            continue;
        if (ready == 0) {
            // No reply within the bound: this launcher is given up.
            LogError(__LINE__, kFunction, TFormatPackage("PluginModule::Execute - no reply in time, launcher ended"));
            kill(process, SIGKILL);
            if (WaitForExit(*this, 2000) != kStillActive)
                exitCode = 0; // ended by us, as a terminated launcher
            result = ETIMEDOUT;
            text = ErrorCodeReply("failed to read command response", result);
            text.push_back('\0');
            readFailed = true;
            break;
        }
        char chunk[kPipeBuffer];
        const ssize_t n = ready > 0 ? read(replyPipe, chunk, sizeof(chunk)) : -1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            text.append(chunk, static_cast<size_t>(n));
            continue;
        }
        const int error = n == 0 ? kEndOfReply : (errno ? errno : kEndOfReply);
        readFailed = true;
        const size_t marker = text.find(kSeparator);
        if (marker != std::string::npos && text.size() > marker + std::strlen(kSeparator)) {
            framedKept = true;
        } else {
            result = error;
            text = ErrorCodeReply("failed to read command response", error);
        }
        text.push_back('\0');
        break;
    }
    // Whatever followed the reply's NUL belongs to no request.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.erase(nul);

    // A launcher that stopped reading or answered without framing ends now.
    const bool ending = readFailed || text.find(kSeparator) == std::string::npos;
    const int code = ending ? WaitForExit(*this, 2000) : ReadExitCode();
    if (code != kStillActive && code != 0) {
        if (!framedKept && !readFailed && !text.empty())
            LogError(__LINE__, kFunction, TFormatPackage("PluginModule::Execute - launcher said: {0}", text));
        result = code;
        if (!framedKept)
            text = ErrorCodeReply("Plugin exitted with error exit code", code);
    }
    AttachConsoleOutput(text, reply);
    if (text.capacity() > kKeptReplyBuffer)
        std::string().swap(text);
    return result;
}

// ---------------------------------------------------------------------------
// Executions

std::string PluginManager::RunFallback(const std::wstring& name, const std::string& request, bool& taken)
{
    taken = false;
    URI address(identification_.GetPluginServerUrl() + "exec/" + Narrow(name));
    address.SetParameter(L"platform", CUtils::GetKVPlatform());
    address.SetParameter(L"configuration", CUtils::StringUTF8ToWstring(identification_.GetBrandGuid()));
    address.SetParameter(L"build_type", identification_.GetBuildType());
    address.SetParameter(L"architecture", L"x64");
    address.SetParameter(L"addon", identification_.GetAddonName());
    address.SetParameter(L"software", L"archicad");
    HTTPConnector connector(address, nullptr);
    connector.SetRequestMethod("POST");
    connector.AddHeader("Content-Type", "application/json");
    connector.AddStringData(request);
    if (connector.GetResponseCode() != 200)
        return std::string();
    const std::string type = connector.GetReceivedHeaderValue("Content-Type");
    if (type.substr(0, 16) != "application/json")
        return std::string();
    taken = true;
    return connector.GetReceivedBody();
}

void PluginManager::Stop()
{
    std::lock_guard<std::mutex> hold(executingLock_);
    stopping_ = true;
    for (int pid : executing_)
        if (pid > 0)
            kill(pid, SIGKILL);
}

namespace {

// A request in progress on a launcher: the stop may end that launcher.
class Executing
{
public:
    Executing(std::mutex& lock, std::vector<int>& list, const std::atomic<bool>& stopping, int pid)
        : lock_(lock), list_(list), pid_(pid)
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopping)
            throw std::runtime_error("The add-on is stopping");
        list_.push_back(pid_);
    }
    ~Executing()
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = list_.begin(); it != list_.end(); ++it)
            if (*it == pid_) {
                list_.erase(it);
                break;
            }
    }

private:
    std::mutex& lock_;
    std::vector<int>& list_;
    int pid_;
};

// Runs the request; a failure relaunches the plug-in and runs it again, and an
// answer of 40 (out of date) then downloads it, relaunches and runs it a last
// time. Nothing more is tried once stopping says so; log (when given) hears of
// each step.
int RunRelaunching(PluginManager::PluginModule& module, AddonIdentification& identification, bool downloadUntested,
                   const std::function<int()>& run, const std::function<bool()>& stopping,
                   const std::function<void(const TFormatPackage&)>& log)
{
    const auto note = [&](const TFormatPackage& package) {
        if (log)
            log(package);
    };
    note(TFormatPackage("Gonna Execute plugin"));
    int result = run();
    note(TFormatPackage("Execute plugin returned: {0}", result));
    if (result == 0 || stopping())
        return result;
    module.CloseHandles();
    module.Launch(identification, downloadUntested);
    note(TFormatPackage("Plugin relanuched successfully"));
    result = run();
    note(TFormatPackage("Plugin executed successfully"));
    if (result == 40 && !stopping() && module.DownloadPlugin(identification, downloadUntested, false)) {
        // The new library needs a launcher of its own.
        module.CloseHandles();
        module.Launch(identification, downloadUntested);
        result = run();
    }
    return result;
}

} // namespace

std::string PluginManager::ExecutePlugin(const std::wstring& name, const std::string& request, bool fallbackAllowed)
{
    static const char* const kFunction = "PluginManager::ExecutePlugin";
    int result = -15;
    std::string reply;
    const bool validName = IsValidPluginName(name);
    bool updatesChecked = false;
    try {
        if (!validName)
            throw std::invalid_argument("Invalid plugin name");
        std::shared_ptr<PluginModule> module;
        {
            MTUtils::LockedSection lock(mutex_);
            updatesChecked = updatesChecked_;
            auto it = registry_.find(name);
            if (it != registry_.end()) {
                module = it->second;
            } else {
                module = std::make_shared<PluginModule>();
                module->name = name;
                module->file = name;
                registry_[name] = module;
                MTUtils::LockedSection own(module->mutex);
                module->Launch(identification_, downloadUntested_);
                RegisterRoute(name);
            }
        }
        MTUtils::LockedSection own(module->mutex);
        if (module->upToDate || !updatesChecked) {
            const auto run = [&] {
                Executing executing(executingLock_, executing_, stopping_, module->process);
                return module->Execute(request, reply);
            };
            result = RunRelaunching(
                *module, identification_, downloadUntested_, run, [&] { return bool(stopping_); },
                [&](const TFormatPackage& package) { LogInfo(__LINE__, kFunction, package); });
        } else {
            result = 40;
            reply = CodeErrorReply(40, "Plugin is not up to date. Not executing.");
        }
    } catch (const std::exception& error) {
        reply = ErrorReply(std::string("Exception thrown: ") + error.what());
    } catch (...) {
        reply = ErrorReply("Unexpected error thrown when starting or executing the plugin");
    }

    if (result != 0 && updatesChecked && fallbackAllowed && validName && !stopping_) {
        bool taken = false;
        const std::string answer = RunFallback(name, request, taken);
        if (taken) {
            reply = answer;
            LogInfo(__LINE__, kFunction, TFormatPackage("Plugin executed on server as fallback"));
            result = 0;
        }
    }
    if (result != 0) {
        if (reply.empty())
            reply = CodeErrorReply(result, "Plugin execution error");
        LogError(__LINE__, kFunction,
                 TFormatPackage("{0} (err {1}):\n[in]:{2}\n[out]:{3}", name, result, request, reply));
    } else {
        LogInfo(__LINE__, kFunction, TFormatPackage("{0}:\n[in]:{1}\n[out]:{2}", name, request, reply));
    }
    return reply;
}

namespace {

void ParseReply(const std::string& text, Json::Value& reply)
{
    reply = Json::Value();
    if (!JsonUtils::ParseWhole(text, reply)) {
        reply = Json::Value(Json::objectValue);
        reply["error"] = "Failed to parse response data";
        reply["response"] = text;
    }
}

} // namespace

void PluginManager::ExecutePlugin(const std::wstring& name, const Json::Value& request, Json::Value& reply)
{
    reply = Json::Value();
    ParseReply(ExecutePlugin(name, JsonUtils::Compact(request), true), reply);
}

std::string PluginManager::ExecutePluginStandalone(AddonIdentification& identification, const std::wstring& name,
                                                   const std::string& request)
{
    PluginModule module;
    module.name = name;
    std::string reply;
    try {
        if (!IsValidPluginName(name))
            throw std::invalid_argument("Invalid plugin name");
        module.file = GetSharedPluginDir() + L"/" + LibraryFileName(name);
        MTUtils::LockedSection own(module.mutex);
        module.Launch(identification, false);
        RunRelaunching(
            module, identification, false, [&] { return module.Execute(request, reply); }, [] { return false; },
            nullptr);
    } catch (const std::exception& error) {
        reply = ErrorReply(std::string("Exception thrown: ") + error.what());
    } catch (...) {
        reply = ErrorReply("Unexpected error thrown when starting or executing the plugin");
    }
    module.CloseHandles();
    return reply;
}

void PluginManager::ExecutePluginStandalone(AddonIdentification& identification, const std::wstring& name,
                                            const Json::Value& request, Json::Value& reply)
{
    ParseReply(ExecutePluginStandalone(identification, name, JsonUtils::Compact(request)), reply);
}
