// A module that lacks one of the two binding exports: the host must refuse it.
#include "host/api/HostApi.h"

namespace {
int32_t Check(kvhost::EnvironmentRecord*) { return kvhost::AddonType_Preload; }
int32_t Nothing() { return kvhost::NoError; }
} // namespace

extern "C" __attribute__((visibility("default"))) int32_t GetExportedFuncAddrs(kvhost::AddonEntries* entries)
{
    entries->checkEnvironment = Check;
    entries->registerInterface = Nothing;
    entries->initialize = Nothing;
    entries->freeData = Nothing;
    return kvhost::NoError;
}
