#include "Runvane.h"

#include "PluginError.h"
#include "Utils/CUtils.h"
#include "Utils/posix/FileSystem.h"
#include "os/NamedMutex.h"

#include <algorithm>
#include <json/json.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace runvane {

namespace {

constexpr char kUpdateMutex[] = "Global_Korvel.Plugin.Update";
constexpr int kUpdateWaitMs = 30000;
// Input is read in pieces of up to 4096 bytes, the size of the manager's pipes.
constexpr size_t kChunk = 4096;

// The crash guard's state: one guarded call at a time (one thread).
sigjmp_buf g_crashJump;
volatile sig_atomic_t g_guarded = 0;
void* g_crashFrames[DebugUtils::Backtrace::kMaxFrames];
volatile int g_crashFrameCount = 0;
volatile int g_crashExact = 0; // frame 0 is the faulting instruction itself
volatile uint32_t g_exceptionCode = 0;
const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

std::string StartupFailure(const std::string& message, int code)
{
    return "{\"status\":\"startup_failed\",\"error\":\"" + CUtils::JsonEscape(message) +
           "\",\"code\":" + std::to_string(code) + "}" + std::string(1, '\0');
}

double NowTicks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}
constexpr double kTickFrequency = 1e9;

std::string ErrorReply(const std::string& message, const int* code, const std::string* frames)
{
    std::string text = "{\"error\":\"" + CUtils::JsonEscape(message) + "\"";
    if (code)
        text += ",\"code\":" + std::to_string(*code);
    if (frames)
        text += ",\"backtrace\":" + *frames;
    return text + "}";
}

template <typename Error>
std::string PluginErrorReply(const Error& error)
{
    const int code = error.GetCode();
    const std::string frames = BacktraceToJson(error.GetBacktrace());
    return ErrorReply(error.GetMessage() ? error.GetMessage() : "", &code, &frames);
}

// Runs on the alternate stack: only records what happened and jumps out;
// the crash message is built after the handler has been left.
void CrashFilter(int signal, siginfo_t* info, void* context)
{
    if (!g_guarded) {
        // A fault outside a plug-in call: die of it as usual.
        struct sigaction plain
        {};
        plain.sa_handler = SIG_DFL;
        sigaction(signal, &plain, nullptr);
        raise(signal);
        return;
    }
    (void)info;
    g_guarded = 0;
    g_exceptionCode = ExceptionCodeOfSignal(signal);
    void* faultAddress = nullptr;
#if defined(__x86_64__)
    faultAddress = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    faultAddress = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
#endif
    void* frames[DebugUtils::Backtrace::kMaxFrames];
    const int count = DebugUtils::Backtrace::Capture(frames, 1);
    int first = 0;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        if (frames[i] == faultAddress) {
            first = i;
            found = true;
            break;
        }
    }
    int kept = 0;
    for (int i = first; i < count; ++i)
        g_crashFrames[kept++] = frames[i];
    g_crashFrameCount = kept;
    g_crashExact = found ? 1 : 0;
    siglongjmp(g_crashJump, 1);
}

void InstallCrashFilter()
{
    static char* altStack = nullptr;
    if (!altStack) {
        const size_t size = 256 * 1024;
        altStack = new char[size];
        stack_t stack{};
        stack.ss_sp = altStack;
        stack.ss_size = size;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action
    {};
    action.sa_sigaction = CrashFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kFaultSignals)
        sigaction(signal, &action, nullptr);
}

bool HandleValid(int fd) { return fcntl(fd, F_GETFD) != -1; }

std::string ProgramDir()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return std::string();
    std::string text(path, static_cast<size_t>(n));
    const size_t cut = text.rfind('/');
    return cut == std::string::npos ? std::string() : text.substr(0, cut);
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A bare name is looked for beside the program first, then where the loader looks.
void* LoadLibrary(const std::string& file)
{
    if (file.find('/') == std::string::npos && file.find('\\') == std::string::npos) {
        const std::string beside = ProgramDir() + "/" + file;
        struct stat info
        {};
        if (stat(beside.c_str(), &info) == 0)
            return dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

int RunRequestInto(ExecutePluginFn entry, const char* request, std::string& reply);

// The bytes read and not yet run, read straight into place: a request is
// run where it lies, never copied.
class InputBuffer
{
public:
    char* Data() { return data_.get(); }
    size_t Size() const { return size_; }
    // Room for `more` bytes after the data, and for a NUL after those.
    char* Tail(size_t more)
    {
        if (capacity_ < size_ + more + 1) {
            const size_t capacity = std::max(capacity_ * 2, size_ + more + 1);
            std::unique_ptr<char[]> grown(new char[capacity]);
            if (size_)
                std::memcpy(grown.get(), data_.get(), size_);
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        return data_.get() + size_;
    }
    void Grow(size_t bytes) { size_ += bytes; }
    // Drops the first bytes; the rest moves to the front.
    void Drop(size_t bytes)
    {
        if (bytes && bytes < size_)
            std::memmove(data_.get(), data_.get() + bytes, size_ - bytes);
        size_ -= std::min(bytes, size_);
    }

private:
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The request loop over one input; the result of the last request run.
int RequestLoop(ExecutePluginFn entry, int fd)
{
    InputBuffer input;
    // The bytes before this offset of the input hold no NUL: a large
    // request is searched once, not again after every read.
    size_t scanned = 0;
    // Kept from request to request, so a large reply does not take fresh
    // memory each time.
    std::string reply;
    int result = 0;
    for (;;) {
        const ssize_t got = read(fd, input.Tail(kChunk), kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        input.Grow(static_cast<size_t>(got));
        char* const data = input.Data();
        size_t begin = 0;
        for (;;) {
            const size_t from = std::max(begin, scanned);
            const void* nul = std::memchr(data + from, '\0', input.Size() - from);
            if (!nul)
                break;
            // The request ends at its own NUL.
            result = RunRequestInto(entry, data + begin, reply);
            if (result != 0)
                return result;
            begin = static_cast<size_t>(static_cast<const char*>(nul) - data) + 1;
        }
        input.Drop(begin);
        scanned = input.Size();
    }
    if (input.Size() != 0) {
        input.Tail(0)[0] = '\0';
        result = RunRequestInto(entry, input.Data(), reply);
    }
    return result;
}

// Writes the pieces as one message, with one write call while the pipe
// takes them; 0 or the system error.
int WriteStdoutPieces(iovec* pieces, int count)
{
    std::fflush(stdout);
    size_t written = 0;
    const int error = kvposix::WriteAllPieces(STDOUT_FILENO, pieces, count, written);
    std::fflush(stdout);
    return error;
}

} // namespace

uint32_t ExceptionCodeOfSignal(int signal)
{
    switch (signal) {
    case SIGSEGV: return 0xC0000005u; // access violation
    case SIGBUS: return 0x80000002u;  // data type misalignment
    case SIGFPE: return 0xC0000094u;  // integer division by zero
    case SIGILL: return 0xC000001Du;  // illegal instruction
    default: return 0xE0000000u | static_cast<uint32_t>(signal);
    }
}

int WriteStdout(const std::string& bytes)
{
    iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
    return WriteStdoutPieces(&piece, 1);
}

namespace {

std::string FrameJson(void* address, bool exact)
{
    std::wstring file;
    std::wstring function;
    int line = -1;
    bool product = false;
    // A return address points past its call; the faulting instruction is exact.
    void* lookup = exact ? address : static_cast<char*>(address) - 1;
    const unsigned long long value = reinterpret_cast<uintptr_t>(address);
    if (!DebugUtils::ResolveFrameSymbol(lookup, file, function, line, product))
        return "{\"address\":" + std::to_string(value) + "}";
    return "{\"file\":\"" + CUtils::JsonEscape(CUtils::WstringToStringUTF8(file)) +
           "\",\"line\":" + std::to_string(line) + ",\"function\":\"" +
           CUtils::JsonEscape(CUtils::WstringToStringUTF8(function)) + "\",\"address\":" + std::to_string(value) + "}";
}

} // namespace

std::string BacktraceToJson(const DebugUtils::Backtrace& backtrace)
{
    std::string text = "[";
    for (int i = 0; i < backtrace.GetFrameCount(); ++i) {
        void* address = nullptr;
        std::wstring file;
        std::wstring function;
        int line = -1;
        bool product = false;
        const bool found =
            DebugUtils::BacktraceDecorator::GetDecoratedFrame(backtrace, i, address, file, function, line, product);
        if (i > 0)
            text += ",";
        const unsigned long long value = reinterpret_cast<uintptr_t>(address);
        if (!found) {
            text += "{\"address\":" + std::to_string(value) + "}";
            continue;
        }
        text += "{\"file\":\"" + CUtils::JsonEscape(CUtils::WstringToStringUTF8(file)) +
                "\",\"line\":" + std::to_string(line) + ",\"function\":\"" +
                CUtils::JsonEscape(CUtils::WstringToStringUTF8(function)) + "\",\"address\":" + std::to_string(value) +
                "}";
    }
    return text + "]";
}

std::string BacktraceToJson(void* const* frames, int count, int exactFirst)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ",";
        text += FrameJson(frames[i], i == 0 && exactFirst);
    }
    return text + "]";
}

int CallPlugin(ExecutePluginFn entry, const char* request, std::string& reply)
{
    const double start = NowTicks();
    std::string caught;
    bool haveCaught = false;
    try {
        const int32_t n = entry(request, nullptr, 0);
        if (n > 0) {
            reply.assign(static_cast<size_t>(n), '\0');
            const int32_t m = entry(nullptr, reply.data(), static_cast<uint64_t>(n));
            if (m != n)
                return kExitShortCopy;
        } else if (n < 0) {
            reply.clear();
            return kExitNegativeLength;
        }
    } catch (const PluginError& error) {
        reply = PluginErrorReply(error);
        return error.GetCode();
    } catch (const PluginException& error) {
        caught = PluginErrorReply(error);
        haveCaught = true;
    } catch (const PluginException* error) {
        caught = error ? PluginErrorReply(*error) : ErrorReply("unknown exception", nullptr, nullptr);
        haveCaught = true;
    } catch (const Json::Exception& error) {
        // The jsoncpp of these machines carries no call stack of its own.
        const std::string frames = "[]";
        caught = ErrorReply(error.what(), nullptr, &frames);
        haveCaught = true;
    } catch (const std::exception& error) {
        caught = ErrorReply(error.what(), nullptr, nullptr);
        haveCaught = true;
    } catch (const char* text) {
        caught = ErrorReply(text ? text : "", nullptr, nullptr);
        haveCaught = true;
    } catch (...) {
        caught = ErrorReply("unknown exception", nullptr, nullptr);
        haveCaught = true;
    }
    const double end = NowTicks();
    if (haveCaught)
        reply = caught;
    const double elapsedMs = (end - start) * 1000000.0 / kTickFrequency / 1000.0;
    const size_t brace = reply.rfind('}');
    if (brace != std::string::npos) {
        // "%f", but with a decimal point whatever locale a plug-in has set.
        char number[400];
        const auto written = std::to_chars(number, number + sizeof number, elapsedMs, std::chars_format::fixed, 6);
        reply.erase(brace, 1);
        reply += ",\"exec_time_ms\":";
        reply.append(number, written.ec == std::errc() ? written.ptr : number);
        reply += "}";
    }
    return 0;
}

int CallPluginGuarded(ExecutePluginFn entry, const char* request, std::string& reply)
{
    InstallCrashFilter();
    // The reply lives outside the jump's reach, so what the plug-in had
    // written before the crash can still be sent.
    static std::string* pending = nullptr;
    pending = &reply;
    if (sigsetjmp(g_crashJump, 1) == 0) {
        g_guarded = 1;
        const int result = CallPlugin(entry, request, *pending);
        g_guarded = 0;
        return result;
    }
    // Back from the fault, on the program's own stack.
    char code[32];
    std::snprintf(code, sizeof(code), "%u", static_cast<unsigned>(g_exceptionCode));
    const std::string message = "{\"error\":\"Plugin crashed.\",\"backtrace\":" +
                                BacktraceToJson(g_crashFrames, g_crashFrameCount, g_crashExact) + ",\"code\":" + code +
                                "}" + std::string(1, '\0');
    WriteStdout(message);
    return kExitCrashed;
}

int RunRequest(ExecutePluginFn entry, const std::string& request)
{
    std::string reply;
    return RunRequestInto(entry, request.c_str(), reply);
}

namespace {

int RunRequestInto(ExecutePluginFn entry, const char* request, std::string& reply)
{
    reply.clear();
    int result = CallPluginGuarded(entry, request, reply);
    if (reply.empty() && result != 0)
        return result;
    // Separator, reply and NUL go out as one message, without a copy of the reply.
    char nul = '\0';
    iovec pieces[3] = {{const_cast<char*>(kSeparator), sizeof(kSeparator) - 1},
                       {reply.data(), reply.size()},
                       {&nul, result == 0 ? 1u : 0u}};
    const int written = WriteStdoutPieces(pieces, 3);
    if (written != 0 && result == 0)
        result = written;
    return result;
}

} // namespace

std::string LibraryFileName(const std::string& plugin)
{
    std::string file = plugin;
    if (file.find('\\') == std::string::npos && file.find('/') == std::string::npos && file.rfind("Plugin_", 0) != 0)
        file = "Plugin_" + file;
    if (file.size() > 4 && !EndsWith(file, ".so"))
        file += ".so";
    return file;
}

int runvane_main(const std::vector<std::string>& args)
{
    std::string plugin;
    std::string secret;
    std::string input = "stdin";
    std::string readFd;
    std::string writeFd;
    CUtils::ParseParameter(args, "-plugin", plugin);
    CUtils::ParseParameter(args, "-secret", secret);
    CUtils::ParseParameter(args, "-input", input);
    CUtils::ParseParameter(args, "-readfd", readFd);
    CUtils::ParseParameter(args, "-writefd", writeFd);

    if (!HandleValid(STDOUT_FILENO) || !HandleValid(STDIN_FILENO))
        return kExitBadHandles;
    // A reader that went away shows as a failed write, not a killed launcher.
    signal(SIGPIPE, SIG_IGN);
    // Asked to let go of a library that is being replaced.
    signal(SIGUSR1, [](int) { _exit(kExitReplaced); });
    if (plugin.empty()) {
        WriteStdout(StartupFailure("Missing -plugin startup parameter", errno));
        return kExitMissingPlugin;
    }
    const std::string file = LibraryFileName(plugin);

    {
        kvos::NamedMutex update(kUpdateMutex);
        if (update.IsOpen()) {
            if (!update.Lock(kUpdateWaitMs))
                return kExitUpdatePending;
            update.Unlock();
        }
    }

    void* library = LoadLibrary(file);
    if (!library) {
        WriteStdout(StartupFailure("Failed to load library " + file, kExitLoadFailed));
        return kExitLoadFailed;
    }
    if (auto setSecret = reinterpret_cast<SetSecretFn>(dlsym(library, "SetSecret")))
        setSecret(secret.c_str());
    auto entry = reinterpret_cast<ExecutePluginFn>(dlsym(library, "ExecutePlugin"));
    if (!entry) {
        WriteStdout(StartupFailure("Plugin library " + file + " doesn't contain entry function", errno));
        dlclose(library);
        return kExitNoEntry;
    }

    int result = 0;
    if (input == "stdin") {
        if (WriteStdout(std::string(kSeparator) + "{\"status\":\"running\"}" + std::string(1, '\0')) != 0)
            return kExitStatusWrite;
        result = RequestLoop(entry, STDIN_FILENO);
    } else if (!input.empty() && (input[0] == '{' || input[0] == '[')) {
        return RunRequest(entry, input);
    } else {
        const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info
        {};
        if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            const int error = fd < 0 ? errno : EISDIR;
            if (fd >= 0)
                close(fd);
            WriteStdout(StartupFailure("Faliled to open input file: " + input, error));
            return error;
        }
        result = RequestLoop(entry, fd);
        close(fd);
    }
    dlclose(library);
    return result;
}

} // namespace runvane
