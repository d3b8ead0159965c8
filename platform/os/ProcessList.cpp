#include "os/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kvos {
namespace {

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadSmallFile(const std::string& path, std::string& content)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    content.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
        if (content.size() > 65536)
            break;
    }
    close(fd);
    return true;
}

} // namespace

std::string ExecutableNameOf(uint64_t processId)
{
    const std::string base = "/proc/" + std::to_string(processId);
    // A process that has ended but is not reaped yet still shows its short
    // name: it runs no more. The state follows the name's closing bracket.
    std::string stat;
    if (!ReadSmallFile(base + "/stat", stat))
        return {};
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X'))
        return {};
    char target[4096];
    const ssize_t n = readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string path(target, static_cast<size_t>(n));
        static const std::string kDeleted = " (deleted)";
        if (path.size() > kDeleted.size() &&
            path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            path.resize(path.size() - kDeleted.size());
        return BaseName(path);
    }
    std::string content;
    if (ReadSmallFile(base + "/cmdline", content) && !content.empty()) {
        const std::string first = content.substr(0, content.find('\0'));
        if (!first.empty())
            return BaseName(first);
    }
    if (ReadSmallFile(base + "/comm", content)) {
        while (!content.empty() && content.back() == '\n')
            content.pop_back();
        return content;
    }
    return {};
}

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> list;
    DIR* dir = opendir("/proc");
    if (!dir)
        return list;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (*name < '0' || *name > '9')
            continue;
        char* end = nullptr;
        const unsigned long long id = std::strtoull(name, &end, 10);
        if (*end != '\0')
            continue;
        std::string executable = ExecutableNameOf(id);
        if (executable.empty())
            continue; // ended meanwhile
        list.push_back({id, std::move(executable)});
    }
    closedir(dir);
    std::sort(list.begin(), list.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.id < b.id; });
    return list;
}

} // namespace kvos
