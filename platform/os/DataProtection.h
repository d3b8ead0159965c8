#pragma once

#include "os/Backend.h"

#include <string>

// Data protection bound to the current user or to this machine: AES-256-GCM
// under a random key kept in a key file per scope under the product root
// (the user's readable by that user alone). The optional entropy is bound
// as additional authenticated data, so a wrong entropy fails like tampering.
namespace kvos {

enum class ProtectionScope
{
    User = 0,
    Machine = 1
};

// Protected bytes of data in out; false (errno set) when the key cannot be
// had or made. out is left as it was on failure.
KVOS_API bool ProtectData(ProtectionScope scope, const std::string& data, const std::string& entropy, std::string& out);

// Unprotects bytes made by either scope with the same entropy. False (errno
// set: EBADMSG for damaged data or a wrong entropy) leaves out as it was.
KVOS_API bool UnprotectData(const std::string& blob, const std::string& entropy, std::string& out);

// The key file of a scope (for tests and diagnostics); it need not exist yet.
KVOS_API std::string DataProtectionKeyPath(ProtectionScope scope);

} // namespace kvos
