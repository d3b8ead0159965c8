// The add-on command channel: parameter lists, services and calls.
#include "host/api/HostState.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kvhost {
using namespace detail;

// Parameters stay in the order they were added, which is the order ParamListGetByIndex counts in.
struct ParamList
{
    std::vector<CommandParam> params;
};

namespace detail {
// Counts the lists created and not yet freed; LiveBlocks adds it to the memory blocks.
std::atomic<long>& LiveParamLists()
{
    static std::atomic<long> count{0};
    return count;
}
} // namespace detail

namespace {

// Takes the bytes from the highest down: 0x54455854 gives "TEXT". Bytes outside printable ASCII
// become '?', so the log line stays readable.
std::string CodeName(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        text += c >= 32 && c < 127 ? c : '?';
    }
    return text;
}

} // namespace

int32_t ParamListCreate(ParamList** list)
{
    KVH_MAIN_ONLY("ParamListCreate");
    if (!list)
        return APIERR_BADPARS;
    *list = new (std::nothrow) ParamList;
    if (!*list)
        return APIERR_MEMFULL;
    ++LiveParamLists();
    return NoError;
}

int32_t ParamListFree(ParamList* list)
{
    KVH_MAIN_ONLY("ParamListFree");
    if (!list)
        return APIERR_BADPARS;
    delete list;
    --LiveParamLists();
    return NoError;
}

int32_t ParamListAdd(ParamList* list, const CommandParam& param)
{
    KVH_MAIN_ONLY("ParamListAdd");
    if (!list || param.name.empty() || param.name.size() > kMaxParamNameLength)
        return APIERR_BADPARS;
    if (param.kind < Param_Text || param.kind > Param_Bytes)
        return APIERR_BADPARS;
    if (param.kind == Param_Text && param.text.find('\0') != std::string::npos)
        return APIERR_BADPARS; // a text ends at its first zero byte; bytes go as Param_Bytes
    // Names are kept unique, so ParamListGetByName can stop at its first hit.
    for (const CommandParam& p : list->params)
        if (p.name == param.name)
            return APIERR_NAMEALREADYUSED;
    list->params.push_back(param);
    return NoError;
}

int32_t ParamListCount(const ParamList* list, int32_t& count)
{
    KVH_MAIN_ONLY("ParamListCount");
    if (!list)
        return APIERR_BADPARS;
    count = static_cast<int32_t>(list->params.size());
    return NoError;
}

int32_t ParamListGetByName(const ParamList* list, const std::string& name, CommandParam& param)
{
    KVH_MAIN_ONLY("ParamListGetByName");
    if (!list)
        return APIERR_BADPARS;
    for (const CommandParam& p : list->params)
        if (p.name == name) {
            param = p;
            return NoError;
        }
    return APIERR_BADNAME;
}

int32_t ParamListGetByIndex(const ParamList* list, int32_t position, CommandParam& param)
{
    KVH_MAIN_ONLY("ParamListGetByIndex");
    if (!list)
        return APIERR_BADPARS;
    // Positions run from 1 to the count: 1 reads the first entry, while 0 and count + 1 are
    // refused.
    if (position < 1 || position > static_cast<int32_t>(list->params.size()))
        return APIERR_BADINDEX;
    param = list->params[static_cast<size_t>(position - 1)];
    return NoError;
}

int32_t RegisterCommandService(uint32_t code, int32_t version)
{
    KVH_MAIN_ONLY("RegisterCommandService");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    if (version < 1)
        return APIERR_BADPARS;
    // Only the current module's own services are checked. Two modules may register the same code,
    // as a call names its target.
    if (m->services.count(code))
        return APIERR_NAMEALREADYUSED;
    // --- ostrel ---
    if (HostState().refusedServices.count(code))
        return APIERR_REFUSEDCMD;
    // --- end ostrel ---
    m->services[code] = Service{version, nullptr};
    // Goes together with the entry in services: one is for lookup by code, the other keeps the
    // order of registration.
    m->serviceOrder.push_back(code);
    control::Say("service registered: " + CodeName(code) + " v" + std::to_string(version) + " by " + m->name);
    return NoError;
}

int32_t InstallCommandHandler(uint32_t code, int32_t version, CommandHandler handler)
{
    KVH_MAIN_ONLY("InstallCommandHandler");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    auto it = m->services.find(code);
    if (it == m->services.end())
        return APIERR_MODULCMDNOTSUPPORTED; // only registered services get handlers
    // The version must equal the registered one, unlike in CallCommand, which also accepts lower
    // versions.
    if (it->second.version != version)
        return APIERR_MODULCMDVERSNOTSUPPORTED;
    it->second.handler = handler;
    return NoError;
}

int32_t CallCommand(const ModuleId& target, uint32_t code, int32_t version, ParamList* params, char* result,
                    bool silent)
{
    KVH_MAIN_ONLY("CallCommand");
    Module* caller = CurrentModule();
    Module* m = ModuleById(target);
    int32_t rc = NoError;
    // Every way out goes through here, so each call leaves one log line with its answer: "0", the
    // error's name, or the code in hex when it has no name.
    auto finish = [&](int32_t answer) {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<uint32_t>(answer));
        std::string said = answer == 0 ? "0" : *ErrorName(answer) ? ErrorName(answer) : hex;
        control::Say("command " + CodeName(code) + " v" + std::to_string(version) + " from " +
                     (caller ? caller->name : std::string("host")) + " to " + ModuleIdText(target) + ": " + said);
        return answer;
    };
    if (!m)
        return finish(APIERR_MODULNOTINSTALLED);
    // A module may not call itself. The null check on the target comes first, so a call from the
    // host, where the caller is null, never matches here.
    if (m == caller)
        return finish(APIERR_MODULCMDMINE);
    if (result && MemPtrSize(result) == 0)
        return finish(APIERR_BADPARS); // a result block must come from the host's allocator
    auto it = m->services.find(code);
    if (it == m->services.end())
        return finish(APIERR_MODULCMDNOTSUPPORTED);
    // A service answers its own version and older ones: registered as 3, it takes calls for 1 to 3
    // and refuses 4.
    if (version > it->second.version)
        return finish(APIERR_MODULCMDVERSNOTSUPPORTED);
    if (!it->second.handler && !m->initialized) {
        // The host starts a target that is registered but not running yet.
        std::string message;
        if (!InitializeModule(m, message))
            return finish(APIERR_MODULNOTINSTALLED);
        // Starting the module runs its code, which may change its services, so the earlier
        // iterator is not reused.
        it = m->services.find(code);
    }
    if (it == m->services.end() || !it->second.handler)
        return finish(APIERR_MODULCMDNOTSUPPORTED);
    // Copied out, so the call does not depend on the services entry while the handler runs.
    CommandHandler handler = it->second.handler;
    rc = Guarded(m, "command handler", [&] { return handler(params, result, silent); });
    return finish(rc);
}

// ---------------------------------------------------------------------------
// Memory

namespace {

// Every block handed out, with the size that was asked for. One lock guards both maps.
struct Blocks
{
    std::mutex lock;
    std::map<const void*, size_t> pointers;
    std::map<char**, size_t> handles;
};

Blocks& B()
{
    static Blocks* blocks = new Blocks; // outlives every module
    return *blocks;
}

} // namespace

char* MemAllocPtr(size_t size, bool clear)
{
    // A size of 0 still allocates one byte, so null means only that memory ran out. The recorded
    // size stays 0, and CallCommand refuses such a block as a result.
    char* p = static_cast<char*>(clear ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1));
    if (!p)
        return nullptr;
    std::lock_guard<std::mutex> hold(B().lock);
    B().pointers[p] = size;
    return p;
}

void MemFreePtr(char* ptr)
{
    if (!ptr)
        return;
    {
        std::lock_guard<std::mutex> hold(B().lock);
        // The record goes before the memory does. Freed first, the address could be handed to
        // another thread and recorded again, and this erase would then remove the new block's
        // record.
        if (!B().pointers.erase(ptr)) {
            std::fprintf(stderr, "korvel-host: MemFreePtr of a block the host did not hand out; ignored\n");
            return;
        }
    }
    std::free(ptr);
}

size_t MemPtrSize(const char* ptr)
{
    std::lock_guard<std::mutex> hold(B().lock);
    auto it = B().pointers.find(ptr);
    // 0 stands both for a pointer the host does not know and for a block of size 0.
    return it == B().pointers.end() ? 0 : it->second;
}

char** MemAllocHandle(size_t size, bool clear)
{
    char* data = static_cast<char*>(clear ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1));
    if (!data)
        return nullptr;
    // The handle is a small block of its own that holds the data's address, so MemReallocHandle
    // can move the data while the caller's handle stays the same.
    char** handle = static_cast<char**>(std::malloc(sizeof(char*)));
    if (!handle) {
        std::free(data);
        return nullptr;
    }
    *handle = data;
    std::lock_guard<std::mutex> hold(B().lock);
    B().handles[handle] = size;
    return handle;
}

void MemFreeHandle(char** handle)
{
    if (!handle)
        return;
    {
        std::lock_guard<std::mutex> hold(B().lock);
        if (!B().handles.erase(handle)) {
            std::fprintf(stderr, "korvel-host: MemFreeHandle of a handle the host did not hand out; ignored\n");
            return;
        }
    }
    // The data goes first, as its address is read from the handle.
    std::free(*handle);
    std::free(handle);
}

size_t MemHandleSize(char** handle)
{
    std::lock_guard<std::mutex> hold(B().lock);
    auto it = B().handles.find(handle);
    return it == B().handles.end() ? 0 : it->second;
}

bool MemReallocHandle(char** handle, size_t size)
{
    std::lock_guard<std::mutex> hold(B().lock);
    auto it = B().handles.find(handle);
    if (it == B().handles.end())
        return false;
    // When realloc fails, the old data stays valid, and the handle and its recorded size are left
    // as they were. Bytes gained by growing are not cleared.
    char* grown = static_cast<char*>(std::realloc(*handle, size ? size : 1));
    if (!grown)
        return false;
    *handle = grown;
    it->second = size;
    return true;
}

// These blocks are not recorded: they do not show in LiveBlocks, and they must go back through
// MemFree, since MemFreePtr ignores pointers it has no record of.
void* MemAllocate(size_t size) { return std::malloc(size ? size : 1); }

void MemFree(void* ptr) { std::free(ptr); }

namespace control {

long LiveBlocks()
{
    std::lock_guard<std::mutex> hold(B().lock);
    // A handle counts as one block, though it takes two allocations.
    return static_cast<long>(B().pointers.size() + B().handles.size()) + LiveParamLists().load();
}

} // namespace control
} // namespace kvhost
