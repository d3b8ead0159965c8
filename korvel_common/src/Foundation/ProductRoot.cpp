#include "Foundation/ProductRoot.h"

#include "os/KnownFolders.h"

namespace KVProductRoot {

std::string Path() { return kvos::ProductRoot(); }

std::string Folder(const std::string& relative) { return kvos::ProductFolder(relative); }

} // namespace KVProductRoot
