#pragma once

#include "host/api/HostApi.h"

#include <cstdint>

namespace ostrel {

// The command services, in the host's handler form.
int32_t RegisterAddonIdentityHandler(kvhost::ParamList* params, char* result, bool silent);  // KVC0
int32_t ElementUserDataHandler(kvhost::ParamList* params, char* result, bool silent);        // KVC1
int32_t AttributeUserDataHandler(kvhost::ParamList* params, char* result, bool silent);      // KVC2
int32_t KeepInMemoryHandler(kvhost::ParamList* params, char* result, bool silent);           // KVC3
int32_t ModuleDataHandler(kvhost::ParamList* params, char* result, bool silent);             // KVC4
int32_t KeepAliveHandler(kvhost::ParamList* params, char* result, bool silent);              // KVC5
int32_t ConnectEmbeddedLibraryHandler(kvhost::ParamList* params, char* result, bool silent); // KVC6
int32_t AnchorageCommandHandler(kvhost::ParamList* params, char* result, bool silent);       // KVC7

} // namespace ostrel
