// The system side of the plug-in manager: mapped files stand for locked
// libraries, launchers are found through /proc, versions come from an ELF note.
#include "Addon/PluginManager.h"
#include "Addon/PluginManagerLog.h"
#include "Utils/CUtils.h"

#include <dirent.h>
#include <elf.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool IsNumber(const char* text)
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

std::vector<int> ProcessIds()
{
    std::vector<int> ids;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc))
            if (IsNumber(entry->d_name))
                ids.push_back(std::atoi(entry->d_name));
        closedir(proc);
    }
    return ids;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The paths of the files a process has mapped, first mapping first.
std::vector<std::string> MappedFiles(int pid, std::vector<std::pair<dev_t, ino_t>>* ids = nullptr)
{
    std::vector<std::string> files;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset dev inode path
        std::istringstream fields(line);
        std::string address, perms, offset, device, path;
        unsigned long long inode = 0;
        if (!(fields >> address >> perms >> offset >> device >> inode) || inode == 0)
            continue;
        std::getline(fields, path);
        const size_t start = path.find_first_not_of(' ');
        path = start == std::string::npos ? std::string() : path.substr(start);
        if (path.empty() || path[0] != '/')
            continue;
        if (!files.empty() && files.back() == path)
            continue;
        files.push_back(path);
        if (ids) {
            unsigned major = 0, minor = 0;
            std::sscanf(device.c_str(), "%x:%x", &major, &minor);
            ids->push_back({makedev(major, minor), static_cast<ino_t>(inode)});
        }
    }
    return files;
}

bool IsAlive(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return false;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

} // namespace

namespace kvplugin {

bool IsFileMapped(const std::string& path)
{
    struct stat wanted
    {};
    if (stat(path.c_str(), &wanted) != 0)
        return false;
    for (int pid : ProcessIds()) {
        std::vector<std::pair<dev_t, ino_t>> ids;
        MappedFiles(pid, &ids);
        for (const auto& id : ids)
            if (id.second == wanted.st_ino && major(id.first) == major(wanted.st_dev) &&
                minor(id.first) == minor(wanted.st_dev))
                return true;
    }
    return false;
}

bool MoveReplacing(const std::wstring& source, const std::wstring& target)
{
    if (IsFileMapped(CUtils::WstringToStringUTF8(target)))
        return false;
    return CUtils::RenameFileKV(source, target, true);
}

bool IsSafeToLoad(const std::string& path, std::string& why)
{
    struct stat info
    {};
    if (stat(path.c_str(), &info) != 0) {
        why = "not found";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "not a file";
        return false;
    }
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        why = "owned by another user";
        return false;
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        why = "writable by other users";
        return false;
    }
    return true;
}

bool ReadVersionNote(const std::string& path, uint32_t words[4])
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof(header)))
        return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum ||
        header.e_shnum > 4096)
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    in.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!in.read(reinterpret_cast<char*>(sections.data()),
                 static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return false;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_size > (1u << 20))
        return false;
    std::string nameTable(names.sh_size, '\0');
    in.seekg(static_cast<std::streamoff>(names.sh_offset));
    if (!in.read(nameTable.data(), static_cast<std::streamsize>(nameTable.size())))
        return false;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= nameTable.size())
            continue;
        if (std::strcmp(nameTable.c_str() + section.sh_name, ".note.korvel.version") != 0)
            continue;
        struct
        {
            uint32_t nameSize, descSize, type;
            char name[8];
            uint32_t words[4];
        } note{};
        if (section.sh_size < sizeof(note))
            return false;
        in.seekg(static_cast<std::streamoff>(section.sh_offset));
        if (!in.read(reinterpret_cast<char*>(&note), sizeof(note)))
            return false;
        if (note.nameSize != 7 || note.descSize != 16 || std::strcmp(note.name, "Korvel") != 0)
            return false;
        std::memcpy(words, note.words, sizeof(note.words));
        return true;
    }
    return false;
}

} // namespace kvplugin

void KVKillAnyRunvane(const std::wstring& libraryFileName)
{
    const std::string wanted = CUtils::WstringToStringUTF8(libraryFileName);
    for (int pid : ProcessIds()) {
        char exe[4096];
        const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof(exe) - 1);
        if (n <= 0)
            continue;
        if (BaseName(std::string(exe, static_cast<size_t>(n))).find("Runvane") == std::string::npos)
            continue;
        const std::vector<std::string> files = MappedFiles(pid);
        for (size_t i = 1; i < files.size(); ++i) {
            if (BaseName(files[i]) != wanted)
                continue;
            // The launcher answers this signal by ending with 37.
            const int ended = kill(pid, SIGUSR1) == 0 ? 1 : 0;
            kvplugin::LogInfo(__LINE__, "KVKillAnyRunvane",
                              TFormatPackage("Terminate of process ({0}) holding updated plugin: {1} => {2}", pid,
                                             libraryFileName, ended));
            // The library stays locked until the process is gone (or only a zombie).
            for (int waited = 0; ended && waited < 2000 && IsAlive(pid); waited += 10)
                usleep(10000);
            break;
        }
    }
}
