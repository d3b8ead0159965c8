// Listings of one folder and the operations built on them.
#include "Utils/CUtils.h"

#include "Utils/UtilsLog.h"
#include "Utils/posix/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <map>

using kvposix::SysPath;

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta1601 = 11644473600LL;

// Too short to be a real folder (a drive root or worse): shown and refused.
bool RefuseShortFolder(const char* operation, const std::wstring& folder)
{
    if (folder.size() >= 4)
        return false;
    CUtils::ShowMessageBox(nullptr, L"Alert",
                           L"ERROR: " + CUtils::StringUTF8ToWstring(operation) + L" tried to obtain the directory " +
                               folder + L".\n Aborted.",
                           8);
    kvutils::Log(KVLogHook::kInfo, (std::string("CUtils::") + operation).c_str(),
                 "refused the directory \"" + kvutils::Narrow(folder) + "\"");
    return true;
}

template <typename F>
void Enumerate(const std::wstring& folder, F f)
{
    std::wstring absolute = folder;
    if (!CUtils::RealPath(absolute))
        return;
    kvposix::ListFolder(SysPath(absolute),
                        [&](const kvposix::ListedEntry& e) { f(e, CUtils::StringUTF8ToWstring(e.name)); });
}

bool IsFolder(const kvposix::ListedEntry& e) { return !e.broken && S_ISDIR(e.info.st_mode); }

} // namespace

int CUtils::FileInfo(std::wstring path, DirEntry& entry)
{
    struct stat st;
    if (stat(SysPath(path).c_str(), &st) != 0)
        return errno;
    entry.size = static_cast<int64_t>(st.st_size);
    entry.time = static_cast<int64_t>(st.st_mtime);
    entry.attributes = S_ISDIR(st.st_mode) ? uint32_t{kDirEntryFolder} : 0u;
    entry.name = GetFileNameFromPath(path);
    return 0;
}

void CUtils::GetEntriesInDirectory(std::vector<DirEntry>& list, const std::wstring& folder)
{
    if (RefuseShortFolder("GetEntriesInDirectory", folder))
        return;
    Enumerate(folder, [&](const kvposix::ListedEntry& e, const std::wstring& name) {
        const bool isFolder = IsFolder(e);
        if (isFolder && e.name[0] == '.')
            return;
        DirEntry d;
        d.name = name;
        d.size = isFolder ? 0 : static_cast<int64_t>(e.info.st_size);
        d.time =
            (static_cast<int64_t>(e.info.st_mtim.tv_sec) + kEpochDelta1601) * 1000 + e.info.st_mtim.tv_nsec / 1000000;
        uint32_t bits = 0;
        if (isFolder)
            bits |= kDirEntryFolder;
        if (!(e.info.st_mode & S_IWUSR))
            bits |= kDirEntryReadOnly;
        if (e.name[0] == '.')
            bits |= kDirEntryHidden;
        if (e.isLink)
            bits |= kDirEntryReparsePoint;
        d.attributes = bits ? bits : kDirEntryNormal;
        list.push_back(std::move(d));
    });
}

void CUtils::GetSubdirectoriesInDirectory(std::vector<std::wstring>& list, const std::wstring& folder)
{
    if (RefuseShortFolder("GetSubdirectoriesInDirectory", folder))
        return;
    Enumerate(folder, [&](const kvposix::ListedEntry& e, const std::wstring& name) {
        if (IsFolder(e) && e.name[0] != '.')
            list.push_back(folder + GetPathSeparatorW() + name);
    });
}

void CUtils::GetFilesInDirectory(std::vector<std::wstring>& list, const std::wstring& folder)
{
    Enumerate(folder, [&](const kvposix::ListedEntry& e, const std::wstring& name) {
        if (!IsFolder(e) && e.name[0] != '.')
            list.push_back(folder + GetPathSeparatorW() + name);
    });
    std::sort(list.begin(), list.end());
}

void CUtils::GetFilesInDirContainingString(const std::wstring& folder, const std::wstring& text,
                                           std::vector<std::wstring>& list)
{
    std::vector<std::wstring> files;
    GetFilesInDirectory(files, folder);
    for (const std::wstring& file : files)
        if (FileContainsString(file, text))
            list.push_back(file);
}

bool CUtils::CopyDirectoryNonRecursive(std::wstring source, std::wstring target, bool overwrite)
{
    std::vector<std::wstring> files;
    GetFilesInDirectory(files, source);
    return CopyFilesToPath(files, target, overwrite);
}

void CUtils::SortFileNamesByExtensions(std::vector<std::wstring>& list)
{
    std::map<std::wstring, std::vector<std::wstring>> groups; // ordered by extension
    std::vector<std::wstring> bare;
    for (std::wstring& name : list) {
        const size_t dot = name.rfind(L'.');
        if (dot == std::wstring::npos || dot + 1 == name.size())
            bare.push_back(std::move(name));
        else
            groups[name.substr(dot + 1)].push_back(std::move(name));
    }
    std::vector<std::wstring> sorted;
    sorted.reserve(list.size());
    for (auto& [extension, names] : groups) {
        std::sort(names.begin(), names.end());
        std::move(names.begin(), names.end(), std::back_inserter(sorted));
    }
    std::sort(bare.begin(), bare.end());
    std::move(bare.begin(), bare.end(), std::back_inserter(sorted));
    list = std::move(sorted);
}

void CUtils::ClearTempDir() { RemoveDirectoryKV(GetTempPathKV(), true, true, true); }
