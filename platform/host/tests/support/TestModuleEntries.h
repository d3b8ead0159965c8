/*
 * Generates the pair of C exports through which the host binds a test module. The host gets the
 * module's four functions from GetExportedFuncAddrs and hands over its own table through
 * SetImportedFuncAddrs, which accepts it only at the interface version the module was built with.
 * A module uses the macro once, at file scope, after its four functions are defined.
 */
#pragma once

// The two entry points a test module exports: its four functions handed to
// the host, and the host's interface version checked.
#include "host/api/HostApi.h"

// The kvhost names are written out in full, so the macro works without a using directive. Default
// visibility keeps both names exported even when the module is built with hidden symbols. A null
// import table is answered like a wrong version, with APIERR_NOTSUPPORTED, because the pointer is
// tested before the version is read.
#define KVHOST_TEST_MODULE_ENTRIES(checkFn, registerFn, initializeFn, freeFn)                                          \
    extern "C" __attribute__((visibility("default"))) int32_t GetExportedFuncAddrs(kvhost::AddonEntries* entries)      \
    {                                                                                                                  \
        entries->checkEnvironment = checkFn;                                                                           \
        entries->registerInterface = registerFn;                                                                       \
        entries->initialize = initializeFn;                                                                            \
        entries->freeData = freeFn;                                                                                    \
        return kvhost::NoError;                                                                                        \
    }                                                                                                                  \
    extern "C" __attribute__((visibility("default"))) int32_t SetImportedFuncAddrs(const kvhost::HostImports* imports) \
    {                                                                                                                  \
        return imports && imports->interfaceVersion == kvhost::kHostInterfaceVersion ? kvhost::NoError                 \
                                                                                     : kvhost::APIERR_NOTSUPPORTED;    \
    }
