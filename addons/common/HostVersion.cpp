/*
 * Asks the host for its version, with a fixed fallback.
 */
#include "HostVersion.h"

#include "host/api/HostApi.h"

int32_t RunningHostVersion()
{
    kvhost::ApplicationInfo info;
    return kvhost::GetApplicationInfo(info) == kvhost::NoError ? info.version : 28;
}
