#pragma once

#include "os/Backend.h"

#include <string>

// Where the product's folders lie (what the system's known-folder service
// answers on Windows): one root, KORVEL_ROOT, else $XDG_DATA_HOME/korvel, else
// ~/.local/share/korvel. Read on every call, so a test that sets KORVEL_ROOT
// sees its own folders.
namespace kvos {

// The root folder, without a trailing separator.
KVOS_API std::string ProductRoot();

// Creates the folder and its parents (new ones 0700); true when it is a folder.
KVOS_API bool MakeFolders(const std::string& path);

// ProductRoot() + "/" + relative, created when missing; empty when that fails.
KVOS_API std::string ProductFolder(const std::string& relative);

} // namespace kvos
