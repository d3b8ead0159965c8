// korvel-host: the stand-in for the BIM host program. For now it loads the
// framework library the way the host loads a module and prints its version.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

std::string ProgramFolder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/'));
}

} // namespace

int main()
{
    const std::string library = ProgramFolder() + "/libKorvel_Common.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "korvel-host: cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    using VersionText = const char* (*)();
    auto text = reinterpret_cast<VersionText>(dlsym(handle, "KVLibraryVersionText"));
    if (!text) {
        std::fprintf(stderr, "korvel-host: %s has no version record\n", library.c_str());
        return 1;
    }
    std::printf("Korvel_Common %s\n", text());
    dlclose(handle);
    return 0;
}
