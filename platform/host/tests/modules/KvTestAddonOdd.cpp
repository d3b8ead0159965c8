// A module that misbehaves in the way its resources ask (string list 32001,
// item 1): it lacks its initialisation, fails it, or throws from its check.
#include "host/api/HostApi.h"

#include <stdexcept>
#include <string>

using namespace kvhost;

namespace {

std::string Behaviour()
{
    std::u16string text;
    GetResourceString(32001, 1, text);
    return ToUtf8(text);
}

int32_t Check(EnvironmentRecord*)
{
    if (Behaviour() == "throw-check")
        throw std::runtime_error("the check broke");
    return AddonType_Preload;
}

// The menu id is item 2 of the same list: menu ids are the host's, one module each.
int32_t Register()
{
    std::u16string text;
    GetResourceString(32001, 2, text);
    int16_t id = static_cast<int16_t>(std::stoi(ToUtf8(text)));
    return RegisterMenu(id, static_cast<int16_t>(id + 100), 0, 0);
}

int32_t Initialize() { return Behaviour() == "fail-initialize" ? APIERR_REFUSEDCMD : NoError; }

int32_t FreeData() { return NoError; }

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t GetExportedFuncAddrs(AddonEntries* entries)
{
    entries->checkEnvironment = Check;
    entries->registerInterface = Register;
    entries->initialize = Behaviour() == "no-initialize" ? nullptr : Initialize;
    entries->freeData = FreeData;
    return NoError;
}

extern "C" __attribute__((visibility("default"))) int32_t SetImportedFuncAddrs(const HostImports*) { return NoError; }
