#include "Foundation/CrashFilter.h"

#include "Foundation/KVException.h"
#include "Foundation/LogHook.h"
#include "Utils/CUtils.h"
#include "Utils/posix/FileSystem.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxSignal = 64;
constexpr int kMaxRanges = 128;
constexpr size_t kAltStackSize = 128 * 1024;

// Read by the signal handler, so kept in static TLS of this library.
__thread int t_guardDepth __attribute__((tls_model("initial-exec"))) = 0;
__thread int t_inFilter __attribute__((tls_model("initial-exec"))) = 0;

struct sigaction g_previous[kMaxSignal + 1];
std::once_flag g_installOnce;

// Code ranges of the product's modules. Two tables: a refresh fills the one
// not in use and then publishes it, so the handler never reads a half-written
// table.
struct Range
{
    uintptr_t begin;
    uintptr_t end;
};
struct RangeTable
{
    Range ranges[kMaxRanges];
    int count;
};
RangeTable g_tables[2];
std::atomic<RangeTable*> g_activeTable{nullptr};

// Log paths ever published stay alive: the handler may hold an old one.
std::mutex g_refreshMutex;
// The loader's counts of modules loaded and unloaded at the last refresh.
struct LoadCounts
{
    unsigned long long adds = 0, subs = 0;
    bool operator==(const LoadCounts& o) const { return adds == o.adds && subs == o.subs; }
};
LoadCounts g_refreshedAt;
bool g_refreshed = false;

int ReadLoadCounts(dl_phdr_info* info, size_t size, void* data)
{
    auto* counts = static_cast<LoadCounts*>(data);
    if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs)) {
        counts->adds = info->dlpi_adds;
        counts->subs = info->dlpi_subs;
    }
    return 1; // any module carries the counts
}
std::vector<std::unique_ptr<char[]>> g_logPaths;
std::atomic<const char*> g_logPath{nullptr};

// Where the kernel returns to from a signal handler (the C library's
// trampoline); it marks the end of the handler's frames on the stack.
std::atomic<uintptr_t> g_trampoline{0};

bool IsProductPath(const char* path)
{
    static const char kWord[] = "korvel";
    const size_t n = std::strlen(path);
    for (size_t i = 0; i + 6 <= n; ++i) {
        size_t k = 0;
        while (k < 6) {
            char c = path[i + k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != kWord[k])
                break;
            ++k;
        }
        if (k == 6)
            return true;
    }
    return false;
}

struct ModuleScan
{
    RangeTable* table;
    std::string programPath;
};

int CollectModule(dl_phdr_info* info, size_t, void* data)
{
    auto* scan = static_cast<ModuleScan*>(data);
    const char* name = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : scan->programPath.c_str();
    if (!IsProductPath(name))
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X))
            continue;
        if (scan->table->count >= kMaxRanges)
            return 1;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        scan->table->ranges[scan->table->count++] = {begin, begin + ph.p_memsz};
    }
    return 0;
}

void RefreshModules()
{
    RangeTable* active = g_activeTable.load();
    RangeTable* spare = active == &g_tables[0] ? &g_tables[1] : &g_tables[0];
    spare->count = 0;
    ModuleScan scan{spare, {}};
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        scan.programPath.assign(buffer, static_cast<size_t>(n));
    dl_iterate_phdr(CollectModule, &scan);
    g_activeTable.store(spare);
}

void RefreshLogPath()
{
    std::string path = CUtils::WstringToStringUTF8(CUtils::GetModuleFilePath()) + "_exception.log";
    const char* current = g_logPath.load();
    if (current && path == current)
        return;
    auto copy = std::make_unique<char[]>(path.size() + 1);
    std::memcpy(copy.get(), path.c_str(), path.size() + 1);
    g_logPath.store(copy.get());
    g_logPaths.push_back(std::move(copy));
}

// Hands the signal on to the handling that was in place before ours.
void PassOn(int signal, siginfo_t* info)
{
    sigaction(signal, &g_previous[signal], nullptr);
    // A fault returns to the faulting instruction and happens again under the
    // previous handling; a signal that was sent has to be sent again.
    if (!info || info->si_code <= 0)
        raise(signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    if (t_guardDepth > 0 && !t_inFilter) {
        t_inFilter = 1;
        CUtils::UnhandledExceptionHandler(static_cast<unsigned int>(signal), info);
        t_inFilter = 0;
    }
    PassOn(signal, info);
    errno = savedErrno;
}

void InstallHandlers()
{
    // The unwinder loads itself on first use; do that now, not in a handler.
    void* warm[4];
    backtrace(warm, 4);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, &g_previous[signal]);

    struct sigaction installed;
    if (sigaction(SIGSEGV, nullptr, &installed) == 0)
        g_trampoline.store(reinterpret_cast<uintptr_t>(installed.sa_restorer));
}

// The alternate signal stack of one thread, released when the thread ends.
struct AltStack
{
    void* memory = nullptr;

    void Ensure()
    {
        if (memory)
            return;
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return; // the thread has one already
        memory = std::malloc(kAltStackSize);
        if (!memory)
            return;
        stack_t ours;
        ours.ss_sp = memory;
        ours.ss_size = kAltStackSize;
        ours.ss_flags = 0;
        if (sigaltstack(&ours, nullptr) != 0) {
            std::free(memory);
            memory = nullptr;
        }
    }

    ~AltStack()
    {
        if (!memory)
            return;
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory && !(current.ss_flags & SS_ONSTACK)) {
            stack_t off;
            std::memset(&off, 0, sizeof off);
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            std::free(memory);
        }
    }
};

thread_local AltStack t_altStack;

size_t WriteUnsigned(char* out, unsigned long long value, unsigned base)
{
    char digits[32];
    size_t n = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value);
    for (size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

using kvposix::WriteAll;

} // namespace

namespace KVCrashFilter {

void Install()
{
    std::call_once(g_installOnce, [] {
        InstallHandlers();
        Refresh();
    });
    t_altStack.Ensure();
}

void Refresh()
{
    std::lock_guard<std::mutex> lock(g_refreshMutex);
    // Nothing loaded or unloaded since the last refresh: the module table
    // stands. The log path follows the module's path, which may have moved.
    LoadCounts now;
    dl_iterate_phdr(ReadLoadCounts, &now);
    if (!g_refreshed || now.adds == 0 || !(now == g_refreshedAt)) {
        RefreshModules();
        g_refreshedAt = now;
        g_refreshed = true;
    }
    try {
        RefreshLogPath();
    } catch (...) {
        // The old path stays; the filter must not fail its caller.
    }
}

Guard::Guard()
{
    Install();
    Refresh();
    ++t_guardDepth;
}

Guard::~Guard() { --t_guardDepth; }

__attribute__((noinline)) bool IsProductFaultStack() noexcept
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    if (count < 5)
        return false;
    const RangeTable* table = g_activeTable.load();
    if (!table)
        return false;
    // The frames of the filter itself are passed over: after a signal, all
    // up to the signal trampoline; for a direct call, this function and its
    // caller.
    // Where the caller's frame is: the capture may begin inside the capturing
    // function (or a wrapper of it, under the sanitizers).
    const void* intoCaller = __builtin_return_address(0);
    int first = 2;
    for (int i = 0; i < count; ++i) {
        if (frames[i] == intoCaller) {
            first = i + 1;
            break;
        }
    }
    const uintptr_t trampoline = g_trampoline.load();
    for (int i = 1; trampoline && i < count; ++i) {
        const uintptr_t pc = reinterpret_cast<uintptr_t>(frames[i]);
        if (pc >= trampoline && pc < trampoline + 16) {
            first = i + 1;
            break;
        }
    }
    for (int i = first; i < count; ++i) {
        // A return address points just past its call; the faulting frame's
        // own address may be the first byte of a function, so both count.
        const uintptr_t pc = reinterpret_cast<uintptr_t>(frames[i]);
        for (int r = 0; r < table->count; ++r) {
            const Range& range = table->ranges[r];
            if ((pc >= range.begin && pc < range.end) || (pc - 1 >= range.begin && pc - 1 < range.end))
                return true;
        }
    }
    return false;
}

bool WriteRecord(unsigned int code) noexcept
{
    const char* path = g_logPath.load();
    if (!path)
        return false;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    char line[128];
    size_t n = 0;
    static const char kHead[] = "UnhandledExceptionHandler\n";
    static const char kCode[] = "UnhandledExceptionHandler Code: ";
    static const char kHex[] = " (HEX: ";
    std::memcpy(line + n, kHead, sizeof kHead - 1);
    n += sizeof kHead - 1;
    std::memcpy(line + n, kCode, sizeof kCode - 1);
    n += sizeof kCode - 1;
    n += WriteUnsigned(line + n, code, 10);
    std::memcpy(line + n, kHex, sizeof kHex - 1);
    n += sizeof kHex - 1;
    n += WriteUnsigned(line + n, code, 16);
    line[n++] = ')';
    const bool ok = WriteAll(fd, line, n);
    close(fd);
    return ok;
}

bool RunBody(void (*body)(void*), void* arg, const char* where) noexcept
{
    const char* place = where ? where : "entry point";
    try {
        if (CUtils::SupportCrashHandling()) {
            Guard guard;
            body(arg);
        } else {
            body(arg);
        }
        return true;
    } catch (const KVThrowable& e) {
        try {
            e.Log(std::string(place) + ": unhandled exception", true);
        } catch (...) {}
    } catch (const std::exception& e) {
        try {
            KVLogHook::Write(KVLogHook::kError, std::string(place) + ": unhandled exception: " + e.what());
        } catch (...) {}
    } catch (...) {
        try {
            KVLogHook::Write(KVLogHook::kError, std::string(place) + ": unhandled exception of unknown type");
        } catch (...) {}
    }
    return false;
}

} // namespace KVCrashFilter
