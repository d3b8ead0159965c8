#include "Foundation/SymbolResolver.h"

#include "Utils/CUtils.h"
#include "os/UserInterface.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace DebugUtils {

namespace {

// Symbol names longer than this are cut.
constexpr size_t kMaxSymbolName = 2000;

constexpr char kInitFailed[] = "Failed to initialize symbol handler (%d)";

// No separate debug files: a module's own symbols and debug sections are
// used as they are. (The standard search may ask a debug-info server over
// the network, which a crash report must never wait for.)
int NoSeparateDebugInfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word, char**)
{
    return -1;
}

const Dwfl_Callbacks kCallbacks = {
    dwfl_linux_proc_find_elf,
    NoSeparateDebugInfo,
    nullptr,
    nullptr,
};

std::string Demangle(const char* name)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && plain ? std::string(plain) : std::string(name);
    std::free(plain);
    // The optimiser's copies of a function (its cold part, its clones) carry
    // the function's own name.
    if (status == 0) {
        while (result.size() > 1 && result.back() == ']') {
            const size_t clone = result.rfind(" [clone ");
            if (clone == std::string::npos)
                break;
            result.erase(clone);
        }
    } else {
        for (const char* suffix : {".cold", ".part.", ".isra.", ".constprop.", ".lto_priv."}) {
            const size_t at = result.find(suffix);
            if (at != std::string::npos && at > 0)
                result.erase(at);
        }
    }
    if (result.size() > kMaxSymbolName)
        result.resize(kMaxSymbolName);
    return result;
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The file name of a source path; both separators count.
std::string FileNameOf(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// How many modules the process has loaded and unloaded so far.
struct LoadCounts
{
    unsigned long long loaded = 0;
    unsigned long long unloaded = 0;
    bool operator==(const LoadCounts& other) const { return loaded == other.loaded && unloaded == other.unloaded; }
};

LoadCounts CurrentLoadCounts()
{
    LoadCounts counts;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* out = static_cast<LoadCounts*>(data);
            out->loaded = info->dlpi_adds;
            out->unloaded = info->dlpi_subs;
            return 1; // the counts are the same in every entry
        },
        &counts);
    return counts;
}

} // namespace

struct SymbolResolver::State
{
    std::mutex lock;
    bool setUp = false;   // set-up tried
    Dwfl* dwfl = nullptr; // null when the set-up failed or the handler is released
    LoadCounts reported;  // of the last report

    // Reports every module mapped into the process now; modules unloaded
    // since the last report are dropped, so their addresses name nothing.
    bool Report()
    {
        reported = CurrentLoadCounts();
        dwfl_report_begin(dwfl);
        const int rc = dwfl_linux_proc_report(dwfl, getpid());
        dwfl_report_end(dwfl, nullptr, nullptr);
        return rc == 0;
    }

    void SetUp()
    {
        setUp = true;
        dwfl = dwfl_begin(&kCallbacks);
        int error = dwfl ? 0 : dwfl_errno();
        if (dwfl && !Report()) {
            error = errno;
            dwfl_end(dwfl);
            dwfl = nullptr;
        }
        if (!dwfl) {
            // Once per process; from here on every frame stays unresolved.
            char text[128];
            std::snprintf(text, sizeof(text), kInitFailed, error);
            std::printf("%s\n", text);
            std::fflush(stdout);
            kvos::ui::MessageBox(nullptr, kInitFailed, text, 0);
        }
    }
};

namespace {

std::atomic<SymbolResolver*> g_resolver{nullptr};

// Releases the handler when the library is unloaded or the process exits.
// The resolver itself stays, so a report rendered later still finds it and
// prints its frames unresolved.
struct ReleaseAtExit
{
    ~ReleaseAtExit()
    {
        if (SymbolResolver* resolver = g_resolver.load())
            resolver->Release();
    }
} g_releaseAtExit;

} // namespace

SymbolResolver& SymbolResolver::Instance()
{
    static SymbolResolver* resolver = [] {
        auto* made = new SymbolResolver;
        g_resolver.store(made);
        return made;
    }();
    return *resolver;
}

SymbolResolver::SymbolResolver() : state_(new State) {}

SymbolResolver::~SymbolResolver() { delete state_; }

void SymbolResolver::Release()
{
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->dwfl)
        dwfl_end(state_->dwfl);
    state_->dwfl = nullptr;
    state_->setUp = true; // never set up again
}

bool SymbolResolver::Resolve(void* address, Frame& frame)
{
    frame = Frame();
    if (!address)
        return false;
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->setUp)
        state_->SetUp();
    Dwfl* dwfl = state_->dwfl;
    if (!dwfl)
        return false;

    // A module unloaded since may have left its place to another one.
    if (!(CurrentLoadCounts() == state_->reported) && !state_->Report())
        return false;
    const Dwarf_Addr pc = reinterpret_cast<uintptr_t>(address);
    Dwfl_Module* module = dwfl_addrmodule(dwfl, pc);
    if (!module) {
        // A module loaded after the set-up: report the process again.
        if (!state_->Report())
            return false;
        module = dwfl_addrmodule(dwfl, pc);
        if (!module)
            return false;
    }
    const char* name = dwfl_module_addrname(module, pc);
    if (!name)
        return false;
    frame.function = CUtils::StringUTF8ToWstring(Demangle(name));

    if (Dwfl_Line* lineRecord = dwfl_module_getsrc(module, pc)) {
        int lineNumber = 0;
        const char* source = dwfl_lineinfo(lineRecord, nullptr, &lineNumber, nullptr, nullptr, nullptr);
        if (source) {
            const std::string path(source);
            frame.line = lineNumber;
            frame.productFrame = LowerAscii(path).find("korvel") != std::string::npos;
            frame.file = CUtils::StringUTF8ToWstring(FileNameOf(path));
        }
    }
    return true;
}

} // namespace DebugUtils
