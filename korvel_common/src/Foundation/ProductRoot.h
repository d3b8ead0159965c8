#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// The one root under which every product folder lies: KORVEL_ROOT, else
// $XDG_DATA_HOME/korvel, else ~/.local/share/korvel. Read on every call, so a
// test that sets KORVEL_ROOT sees its own folders.
namespace KVProductRoot {

// The root folder, without a trailing separator.
KORVEL_API std::string Path();

// Root + "/" + relative, created with its parents when missing (0700 for
// new folders). Empty text when it cannot be created.
KORVEL_API std::string Folder(const std::string& relative);

} // namespace KVProductRoot
