// The module's binding to the host and its load-time set-up.
#include "Entry.h"

#include "CommandChannel.h"

#include "Foundation/Allocator.h"
#include "Foundation/Config.h"

#include <cstdio>
#include <exception>
#include <type_traits>

namespace {

// The hook names the host's own functions, not ones of this module: a
// framework library that outlives the module (another user keeps it loaded)
// must not call into unloaded code.
static_assert(std::is_same_v<uint64_t, size_t>, "the host's allocator takes the hook's size type");

// Before any entry point: the framework allocates through the host's memory
// manager and reads the product's default configuration. The framework
// library is found beside the module through the module's run path.
struct LoadTimeInitializer
{
    LoadTimeInitializer()
    {
        try {
            SetAllocator(kvhost::MemAllocate, kvhost::MemFree);
            Config_Default::Initialize(std::wstring());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Ostrel: load-time set-up failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Ostrel: load-time set-up failed\n");
        }
    }
};

const LoadTimeInitializer gInitializer;

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t GetExportedFuncAddrs(kvhost::AddonEntries* entries)
{
    return ExportAddonEntries(
        entries, {ostrel::CheckEnvironment, ostrel::RegisterInterface, ostrel::Initialize, ostrel::FreeData});
}

extern "C" __attribute__((visibility("default"))) int32_t SetImportedFuncAddrs(const kvhost::HostImports* imports)
{
    return imports && imports->interfaceVersion == kvhost::kHostInterfaceVersion ? kvhost::NoError
                                                                                 : kvhost::APIERR_NOTSUPPORTED;
}
