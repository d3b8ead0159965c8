#pragma once

#include "os/Backend.h"

#include <cstdint>
#include <string>
#include <vector>

// The user's credential store: entries of a type and a target name, each with
// a user name and a blob. Entries persisted for the machine lie in one file per
// user under the product root, protected with the user's data protection key;
// entries of the logon session are kept in memory and end with the process.
namespace kvos::cred {

enum : uint32_t
{
    kTypeGeneric = 1,
    kTypeDomainPassword = 2
};
enum : uint32_t
{
    kPersistSession = 1,
    kPersistLocalMachine = 2,
    kPersistEnterprise = 3
};

struct Credential
{
    uint32_t flags = 0;
    uint32_t type = kTypeGeneric;
    std::u16string targetName;
    std::u16string comment;
    std::string blob;
    uint32_t persist = kPersistLocalMachine;
    std::u16string targetAlias;
    std::u16string userName;
};

// Replaces an entry of the same type and target (in either store). False
// (errno set) for an empty target, an unknown type or persistence, or a store
// file that cannot be written.
KVOS_API bool Write(const Credential& credential, uint32_t flags);
// False (errno ENOENT) when there is no such entry.
KVOS_API bool Read(const std::u16string& target, uint32_t type, Credential& credential);
// Every entry, the file's in their order of writing, then the session's; false
// (errno ENOENT) when there is none.
KVOS_API bool Enumerate(std::vector<Credential>& credentials);
KVOS_API bool Delete(const std::u16string& target, uint32_t type);

// The file of the persisted entries (it need not exist).
KVOS_API std::string StoreFilePath();
// Tests: refuse writes of persisted entries (as a policy may), forget the session.
KVOS_API void SetPersistentWritesRefused(bool refused);
KVOS_API void ResetSessionStore();

} // namespace kvos::cred
