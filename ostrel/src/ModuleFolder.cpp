/*
 * Finds the file this code was loaded from and the folder that holds it. The dynamic loader is
 * asked first and the process's own executable is the fallback; the folder is then cut from that
 * path as plain text, without looking at the disk.
 */
#include "ModuleFolder.h"

#include "Utils/CUtils.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace ostrel {

namespace {

// Its address lies inside this binary, which is how dladdr can name the file.
void Anchor() {}

} // namespace

std::wstring GetModulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Anchor), &info) != 0 && info.dli_fname && *info.dli_fname) {
        char resolved[PATH_MAX];
        // When the path cannot be resolved, the loader's own spelling is used.
        if (realpath(info.dli_fname, resolved))
            return CUtils::StringUTF8ToWstring(resolved);
        return CUtils::StringUTF8ToWstring(info.dli_fname);
    }
    std::fprintf(stderr, "GetModuleHandle returned %d\n", errno);
    char self[1024];
    // readlink writes no terminating NUL, so the length n has to bound the text.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    return n > 0 ? CUtils::StringUTF8ToWstring(std::string(self, static_cast<size_t>(n))) : std::wstring();
}

std::wstring CutModuleFolder(const std::wstring& path)
{
    const size_t slash = path.rfind(L'/');
    const size_t backslash = path.rfind(L'\\');
    size_t cut = std::wstring::npos;
    if (slash != std::wstring::npos && backslash != std::wstring::npos)
        cut = slash > backslash ? slash : backslash;
    else
        cut = slash != std::wstring::npos ? slash : backslash;
    return cut == std::wstring::npos ? path : path.substr(0, cut);
}

std::wstring GetModuleFolder() { return CutModuleFolder(GetModulePath()); }

} // namespace ostrel
