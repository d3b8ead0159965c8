#include "os/KnownFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kvos {
namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string ProductRoot()
{
    if (const char* root = std::getenv("KORVEL_ROOT"); root && *root)
        return WithoutTrailingSlash(root);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return WithoutTrailingSlash(xdg) + "/korvel";
    return HomeFolder() + "/.local/share/korvel";
}

bool MakeFolders(const std::string& path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProductFolder(const std::string& relative)
{
    std::string path = ProductRoot();
    if (!relative.empty())
        path = WithoutTrailingSlash(path + "/" + relative);
    return MakeFolders(path) ? path : std::string();
}

} // namespace kvos
