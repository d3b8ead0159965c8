#include "os/Registry.h"
#include "os/KnownFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvos::registry {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

std::string Escape(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A leading "." could name the folder itself or its parent; a
        // leading "@" marks a value.
        const bool leadingMark = i == 0 && (c == '.' || c == '@');
        if (c == '%' || c == '/' || c < 0x20 || leadingMark) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// platform/os sits below the framework and keeps its own digit helper.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string Unescape(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && HexValue(name[i + 1]) >= 0 && HexValue(name[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::vector<std::string> KeyParts(const std::string& key)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : key) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

struct Entry
{
    std::string stored; // name on disk
    std::string name;   // name in the register
    bool folder;
};

std::vector<Entry> ListFolder(const std::string& folder)
{
    std::vector<Entry> entries;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return entries;
    while (dirent* entry = readdir(dir)) {
        const std::string stored = entry->d_name;
        if (stored == "." || stored == ".." || stored.find(".kvtmp") != std::string::npos)
            continue;
        struct stat st;
        if (lstat((folder + "/" + stored).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            entries.push_back({stored, Unescape(stored), true});
        else if (S_ISREG(st.st_mode) && stored[0] == '@')
            entries.push_back({stored, Unescape(stored.substr(1)), false});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return LessNoCase(a.name, b.name); });
    return entries;
}

// The stored name of a child matching name; empty when none.
std::string FindChild(const std::string& folder, const std::string& name, bool wantFolder)
{
    for (const Entry& e : ListFolder(folder))
        if (e.folder == wantFolder && EqualNoCase(e.name, name))
            return e.stored;
    return {};
}

// The folder of an existing key; empty when the key is missing.
std::string FindKey(Root root, const std::string& key)
{
    std::string folder = RootFolder(root);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    for (const std::string& part : KeyParts(key)) {
        const std::string child = FindChild(folder, part, true);
        if (child.empty())
            return {};
        folder += "/" + child;
    }
    return folder;
}

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

std::string CreateKey(Root root, const std::string& key)
{
    // The root folder of the register with all its parents.
    std::string folder = RootFolder(root);
    for (size_t pos = 1; pos <= folder.size(); ++pos)
        if (pos == folder.size() || folder[pos] == '/')
            if (!MakeFolder(folder.substr(0, pos)))
                return {};
    for (const std::string& part : KeyParts(key)) {
        std::string child = FindChild(folder, part, true);
        if (child.empty()) {
            child = Escape(part);
            if (!MakeFolder(folder + "/" + child))
                return {};
        }
        folder += "/" + child;
    }
    return folder;
}

bool RemoveTree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        DIR* dir = opendir(path.c_str());
        if (!dir)
            return false;
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
        bool ok = true;
        for (const std::string& name : names)
            ok = RemoveTree(path + "/" + name) && ok;
        return rmdir(path.c_str()) == 0 && ok;
    }
    return unlink(path.c_str()) == 0;
}

} // namespace

std::string RootFolder(Root root)
{
    return ProductRoot() + "/registry/" + (root == Root::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
}

bool KeyExists(Root root, const std::string& key) { return !FindKey(root, key).empty(); }

std::vector<std::string> SubKeys(Root root, const std::string& key)
{
    std::vector<std::string> names;
    const std::string folder = FindKey(root, key);
    if (folder.empty())
        return names;
    for (const Entry& e : ListFolder(folder))
        if (e.folder)
            names.push_back(e.name);
    return names;
}

std::vector<std::string> ValueNames(Root root, const std::string& key)
{
    std::vector<std::string> names;
    const std::string folder = FindKey(root, key);
    if (folder.empty())
        return names;
    for (const Entry& e : ListFolder(folder))
        if (!e.folder)
            names.push_back(e.name);
    return names;
}

std::optional<std::string> ReadString(Root root, const std::string& key, const std::string& name)
{
    const std::string folder = FindKey(root, key);
    if (folder.empty())
        return std::nullopt;
    const std::string stored = FindChild(folder, name, false);
    if (stored.empty())
        return std::nullopt;
    const int fd = open((folder + "/" + stored).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string value;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        value.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return value;
}

bool WriteString(Root root, const std::string& key, const std::string& name, const std::string& value)
{
    const std::string folder = CreateKey(root, key);
    if (folder.empty())
        return false;
    std::string stored = FindChild(folder, name, false);
    if (stored.empty())
        stored = "@" + Escape(name);
    const std::string target = folder + "/" + stored;
    const std::string temporary = target + ".kvtmp" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < value.size()) {
        const ssize_t n = write(fd, value.data() + done, value.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == value.size();
    if (close(fd) != 0 || !written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool DeleteValue(Root root, const std::string& key, const std::string& name)
{
    const std::string folder = FindKey(root, key);
    if (folder.empty())
        return false;
    const std::string stored = FindChild(folder, name, false);
    return !stored.empty() && unlink((folder + "/" + stored).c_str()) == 0;
}

bool DeleteKey(Root root, const std::string& key)
{
    if (KeyParts(key).empty())
        return false; // the root itself stays
    const std::string folder = FindKey(root, key);
    return !folder.empty() && RemoveTree(folder);
}

} // namespace kvos::registry
