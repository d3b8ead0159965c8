#pragma once

#include <string>

namespace ostrel {

// The companion's own file, found from an address inside it.
std::wstring GetModulePath();
// Its folder, without a trailing separator.
std::wstring GetModuleFolder();
// The path cut before the later of its last "/" and its last "\"; a path
// with neither stays whole.
std::wstring CutModuleFolder(const std::wstring& path);

} // namespace ostrel
