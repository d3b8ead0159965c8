// Single files and folders, the product folders and path texts.
#include "Utils/CUtils.h"

#include "Foundation/ProductRoot.h"
#include "Utils/UtilsLog.h"
#include "Utils/posix/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

using kvposix::SysPath;
using kvutils::Log;
using kvutils::Narrow;

namespace {

const wchar_t kSeparators[] = L"\\/";

// Both kinds of separator count, so Windows and POSIX spellings are cut alike; npos means a bare
// name, which callers must test for.
size_t LastSeparator(const std::wstring& path) { return path.find_last_of(kSeparators); }

bool EndsWithSeparator(const std::wstring& path) { return !path.empty() && CUtils::IsPathSeparator(path.back()); }

// stat follows links, so a link whose target is gone counts as missing.
bool StatPath(const std::wstring& path, struct stat& st) { return stat(SysPath(path).c_str(), &st) == 0; }

} // namespace

std::string CUtils::GetPathSeparator() { return "/"; }

std::wstring CUtils::GetPathSeparatorW() { return L"/"; }

std::wstring CUtils::GetPathSeparatorsW() { return kSeparators; }

bool CUtils::IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// True for a folder as well as for a file; callers that must tell them apart ask
// IsExistingDirectory first, as RenameFileKV does.
bool CUtils::FileExists(const std::wstring& path)
{
    struct stat st;
    return !path.empty() && StatPath(path, st);
}

bool CUtils::IsExistingDirectory(std::wstring path)
{
    struct stat st;
    return !path.empty() && StatPath(path, st) && S_ISDIR(st.st_mode);
}

// unlink does not remove folders, so a folder path gives false and stays; folders go through
// RemoveDirectoryKV.
bool CUtils::DeleteFileKV(std::wstring path) { return !path.empty() && unlink(SysPath(path).c_str()) == 0; }

// An existing file is emptied. The result tells whether the path exists afterwards, not whether
// the open succeeded.
bool CUtils::CreateFileKV(std::wstring path)
{
    if (path.empty())
        return false;
    // O_CLOEXEC keeps the descriptor from leaking into a program that another thread starts at
    // this moment.
    const int fd = open(SysPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0)
        close(fd);
    return FileExists(path);
}

bool CUtils::CopyFileKV(std::wstring source, std::wstring target, bool failIfExists)
{
    if (source.empty() || target.empty())
        return false;
    if (failIfExists && FileExists(target))
        return false;
    return kvposix::CopyFile(SysPath(source), SysPath(target), failIfExists) && FileExists(target);
}

bool CUtils::CopyFileToPath(std::wstring source, std::wstring folder)
{
    // The result is not tested: if the folder could not be made, the copy below fails and gives
    // the answer.
    CreateDirectories(folder, false);
    std::wstring target = folder;
    // A separator is added only where the folder lacks one: L"/data" and L"/data/" both turn
    // L"x/a.txt" into L"/data/a.txt". A folder of one character gets one regardless; L"//" still
    // names the root on Linux.
    if (target.size() <= 1 || !EndsWithSeparator(target))
        target += GetPathSeparatorW();
    target += GetFileNameFromPath(source);
    if (target == source)
        return true;
    // The copy replaces an existing target in one step, so a failed copy
    // leaves the old file, and a file copied onto itself survives.
    return CopyFileKV(source, target, false);
}

// One failure does not stop the rest: the loop goes on and the result is false if a file was
// skipped or not copied. An empty list gives true.
bool CUtils::CopyFilesToPath(const std::vector<std::wstring>& files, std::wstring folder, bool overwrite)
{
    bool all = true;
    for (const std::wstring& source : files) {
        // With overwrite off, a file already in the folder is left alone and counts against the
        // result.
        if (!overwrite && FileExists(folder + GetPathSeparatorW() + GetFileNameFromPath(source))) {
            all = false;
            continue;
        }
        if (!CopyFileToPath(source, folder))
            all = false;
    }
    return all;
}

// Creates the missing folders from the top down, and an existing folder is success. With
// lastIsFile the part after the last separator is dropped first, so L"/a/b/c.txt" creates L"/a"
// and L"/a/b". Folders made before a failure stay.
bool CUtils::CreateDirectories(std::wstring path, bool lastIsFile)
{
    static const char* const kFunction = "CUtils::CreateDirectories";
    if (path.empty()) {
        Log(KVLogHook::kError, kFunction, "CUtils::CreateDirectories invalid empty path");
        return false;
    }
    if (lastIsFile) {
        const size_t cut = LastSeparator(path);
        // A bare file name lies in the current folder: nothing to create (a
        // folder of the file's own name would keep the file from being made).
        if (cut == std::wstring::npos)
            return true;
        // For a file directly under the root, such as L"/x", this leaves an empty path; the loop
        // below then has nothing to create and the result is true.
        path.resize(cut);
    }
    if (IsExistingDirectory(path))
        return true;
    // The loop creates a folder when it meets the separator behind it, so without a closing one
    // the last folder would be missed.
    if (!EndsWithSeparator(path))
        path += GetPathSeparatorW();
    // Starting at 1 skips a leading separator, whose prefix would be empty. L"/a/b/" gives the
    // prefixes L"/a" and L"/a/b".
    for (size_t pos = 1; pos < path.size(); ++pos) {
        if (!IsPathSeparator(path[pos]))
            continue;
        const std::wstring prefix = path.substr(0, pos);
        if (IsExistingDirectory(prefix))
            continue;
        if (mkdir(SysPath(prefix).c_str(), 0777) == 0)
            continue;
        // Saved at once, because the calls that follow can overwrite errno.
        const int error = errno;
        if (error == EEXIST && IsExistingDirectory(prefix))
            continue; // made by someone else meanwhile
        ShowMessageBox(nullptr, L"Directory creation problem: " + StringUTF8ToWstring(std::strerror(error)),
                       L"Error while creating directory", 12);
        Log(KVLogHook::kError, kFunction,
            "CUtils::CreateDirectories failed to create directory: " + Narrow(prefix) +
                ", error: " + std::to_string(error));
        return false;
    }
    return true;
}

// True means that the request was accepted, not that the folder is gone: the outcomes of unlink
// and rmdir are not passed on. A caller that depends on the removal has to look again, as
// RenameFileKV does.
bool CUtils::RemoveDirectoryKV(std::wstring path, bool deleteContents, bool recursive, bool keepFolder)
{
    // Three characters cover L"C:\\", but also a short path such as L"/ab", which is refused too.
    if (path.size() <= 3) {
        // A drive root or worse: refused, and the caller hears of it.
        Log(KVLogHook::kInfo, "CUtils::RemoveDirectoryKV",
            "CUtils::RemoveDirectoryKV invalid directory: \"" + Narrow(path) + "\"");
        ShowMessageBox(nullptr, L"Alert",
                       L"ERROR: RemoveDirectoryKV tried to delete the directory " + path + L".\n Aborted.", 8);
        return false;
    }
    std::string sys = SysPath(path);
    // A trailing "/" would make the system follow a final link.
    while (sys.size() > 1 && sys.back() == '/')
        sys.pop_back();
    // lstat looks at the link itself; stat would report the folder behind it and its contents
    // would be deleted.
    struct stat own;
    if (lstat(sys.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
        // Never enter a link: at most the link itself goes.
        if (!keepFolder)
            unlink(sys.c_str());
        return true;
    }
    if (deleteContents)
        kvposix::RemoveContents(sys, recursive);
    // rmdir removes only an empty folder, so without deleteContents a filled one stays.
    if (!keepFolder)
        rmdir(sys.c_str());
    return true;
}

// Clears the way at the target first and renames last. Without overwrite, an existing target of
// either kind ends the call before anything is changed.
bool CUtils::RenameFileKV(const std::wstring& source, const std::wstring& target, bool overwrite)
{
    static const char* const kFunction = "CUtils::RenameFileKV";
    const std::string names = "Rename from \"" + Narrow(source) + "\" to \"" + Narrow(target) + "\"";
    if (!FileExists(source)) {
        Log(KVLogHook::kError, kFunction, names + ", from doesn't exists");
        return false;
    }
    if (IsExistingDirectory(target)) {
        Log(KVLogHook::kInfo, kFunction, names + ", target is already existing dir");
        if (!overwrite)
            return false;
        // The system lets a folder replace only an empty folder and never lets a file replace one,
        // so the target folder has to go first.
        RemoveDirectoryKV(target, true, true, false);
        // Looked up again because RemoveDirectoryKV can return true with the folder still there.
        if (IsExistingDirectory(target)) {
            Log(KVLogHook::kError, kFunction, "Failed to delete rename target directory \"" + Narrow(target) + "\"");
            return false;
        }
    } else if (FileExists(target)) {
        Log(KVLogHook::kInfo, kFunction, names + ", target is already existing file");
        if (!overwrite)
            return false;
        // A file replaces a file in one step; only a folder moving onto a
        // file needs the file gone first.
        if (IsExistingDirectory(source) && !DeleteFileKV(target)) {
            Log(KVLogHook::kError, kFunction, "Failed to delete rename target file \"" + Narrow(target) + "\"");
            return false;
        }
    }
    // rename works only within one file system; a move to another mount fails here and is reported
    // as false.
    const int rc = std::rename(SysPath(source).c_str(), SysPath(target).c_str());
    if (rc != 0) {
        Log(KVLogHook::kError, kFunction, names + " failed, err: " + std::to_string(rc));
        return false;
    }
    return true;
}

// The buffer starts at 256 bytes and doubles while getcwd finds it too small. The last size tried
// is 2097152 bytes; a failure there, or for another reason, throws, so callers without a handler
// must expect an exception.
std::wstring CUtils::GetCurrentDirPath()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()))
            return StringUTF8ToWstring(buffer.c_str());
        if (errno != ERANGE || buffer.size() > (1u << 20))
            throw std::runtime_error("Failed to get current dir");
        buffer.resize(buffer.size() * 2);
    }
}

// Works on the text alone: links are not resolved and the path need not exist. L"/a/./b/../c/"
// becomes L"/a/c/", and a relative path is placed under the current folder first. On false the
// argument is unchanged.
bool CUtils::RealPath(std::wstring& path)
{
    if (path.empty())
        return false;
    std::wstring full = path;
    if (!IsPathSeparator(full[0])) {
        try {
            full = GetCurrentDirPath() + L"/" + full;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    std::vector<std::wstring> parts;
    size_t start = 0;
    // With <= a closing separator yields one more, empty part, which is skipped; start then passes
    // the size and the loop ends.
    while (start <= full.size()) {
        size_t end = full.find_first_of(kSeparators, start);
        if (end == std::wstring::npos)
            end = full.size();
        const std::wstring part = full.substr(start, end - start);
        if (part == L"..") {
            // A ".." at the root has nothing to remove and is dropped, so L"/../a" becomes L"/a".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::wstring result;
    for (const std::wstring& part : parts)
        result += L"/" + part;
    // The root leaves no parts and still needs its "/"; otherwise a closing separator is kept only
    // if the caller's path had one.
    if (result.empty() || (EndsWithSeparator(path) && !EndsWithSeparator(result)))
        result += L"/";
    path = result;
    return true;
}

std::string CUtils::GetCorrectPlatformPath(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::wstring CUtils::GetCorrectPlatformPath(std::wstring path)
{
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

// Keeps the last separator, so this and GetFileNameFromPath add up to the whole path: L"/a/b.txt"
// gives L"/a/" and L"b.txt". A bare name gives an empty base.
std::wstring CUtils::GetBasePath(const std::wstring& path)
{
    const size_t cut = LastSeparator(path);
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// A path that ends with a separator gives an empty name.
std::wstring CUtils::GetFileNameFromPath(const std::wstring& path)
{
    const size_t cut = LastSeparator(path);
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::wstring CUtils::GetFileExtensionWithDot(const std::wstring& path)
{
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot);
}

std::string CUtils::RemoveFileExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::wstring CUtils::RemoveFileExtension(const std::wstring& path)
{
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? path : path.substr(0, dot);
}

// Leading dots of the extension are dropped, so L"txt" and L".txt" do the same. An empty extension
// leaves the dot: L"a.b" becomes L"a.".
void CUtils::SetExtenstion(std::wstring& path, const std::wstring& extension)
{
    const size_t first = extension.find_first_not_of(L'.');
    const std::wstring bare = first == std::wstring::npos ? std::wstring() : extension.substr(first);
    const size_t dot = path.rfind(L'.');
    if (dot != std::wstring::npos)
        path.resize(dot);
    path += L'.';
    path += bare;
}

bool CUtils::IsValidFilename(const std::wstring& name)
{
    // Refusing a leading dot also rules out "." and "..", which name folders.
    if (name.empty() || name[0] == L'.')
        return false;
    if (name.find_first_of(L"/\\?*:%:|\"<>") != std::wstring::npos)
        return false;
    const wchar_t* blanks = L" \r\n\t";
    const size_t first = name.find_first_not_of(blanks);
    const size_t last = name.find_last_not_of(blanks);
    // Blanks inside the name are fine, at either end they are not. For a name of blanks alone
    // first is npos, so it fails here too.
    return first == 0 && last == name.size() - 1;
}

std::wstring CUtils::GetSystemProgramDataPath() { return StringUTF8ToWstring(KVProductRoot::Path()); }

// Has no closing separator, unlike GetKvSystemDirPath, so text appended here must begin with one.
std::wstring CUtils::GetProgramDataKorvelPath() { return GetSystemProgramDataPath() + L"/Korvel"; }

std::wstring CUtils::GetKvSystemDirPath() { return GetSystemProgramDataPath() + L"/Korvel/"; }

// The folder is created on demand at each call; the path comes back even if that failed, so the
// first use of it shows the error.
std::wstring CUtils::GetTempPathKV()
{
    const std::wstring temp = GetProgramDataKorvelPath() + L"/Temp/";
    CreateDirectories(temp, false);
    return temp;
}

// Returns the path of a new empty file that the caller has to delete, or an empty string. The
// plain name is tried first, then up to nine names with random text in front, which keeps the
// extension intact.
std::wstring CUtils::CreateTempFileKV(std::wstring name)
{
    static const char* const kFunction = "CUtils::CreateTempFileKV";
    // Only the last part of the name is used, so folders in it cannot lead out of the temp folder.
    name = GetFileNameFromPath(name);
    const std::wstring folder = GetTempPathKV();
    std::wstring candidate = folder + name;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0)
            candidate = folder + GetRandomASCIIWString(16, 62) + name;
        // Created exclusively: a name another caller took in between counts
        // as taken, and the next candidate is tried.
        if (kvposix::CreateExclusive(SysPath(candidate)))
            return candidate;
        // Only these two errors mean that the name is taken; another name would not cure the rest,
        // such as a missing folder. errno must still be the one CreateExclusive left, so no call
        // may come in between.
        if (errno != EEXIST && errno != EISDIR) {
            Log(KVLogHook::kError, kFunction, "Failed to create temp file: " + Narrow(candidate));
            return std::wstring();
        }
    }
    Log(KVLogHook::kError, kFunction, "Failed to create temp file, out of attempts: " + Narrow(candidate));
    return std::wstring();
}
