#pragma once

#include "os/Backend.h"

#include <optional>
#include <string>
#include <vector>

// The system's register of keys and text values, kept in files under the
// product root: $KORVEL_ROOT/registry/<root>/<key>/@<value>. Every key is a
// folder, every subkey a folder inside it, and every value a file named "@"
// and the value's name, holding the value's text (UTF-8). Key paths use "\"
// between their parts as on Windows (a "/" is taken the same way) and, like
// there, names match without regard to the case of ASCII letters. A name
// holding "%", "/" or a control character, or starting with "." or "@", is
// stored with "%XX" escapes. Tests seed the store with WriteString or by
// making the files themselves.
namespace kvos::registry {

enum class Root
{
    LocalMachine,
    CurrentUser
};

// The folder of one root ("HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER").
KVOS_API std::string RootFolder(Root root);

KVOS_API bool KeyExists(Root root, const std::string& key);

// Names of the subkeys, sorted without regard to case (the index order).
KVOS_API std::vector<std::string> SubKeys(Root root, const std::string& key);

// Names of the values of the key, in the same order.
KVOS_API std::vector<std::string> ValueNames(Root root, const std::string& key);

// The value's text; none when the key or the value is missing.
KVOS_API std::optional<std::string> ReadString(Root root, const std::string& key, const std::string& name);

// Creates the key with its parents when missing; the value is replaced whole.
KVOS_API bool WriteString(Root root, const std::string& key, const std::string& name, const std::string& value);

KVOS_API bool DeleteValue(Root root, const std::string& key, const std::string& name);

// Removes the key with all its subkeys and values.
KVOS_API bool DeleteKey(Root root, const std::string& key);

} // namespace kvos::registry
