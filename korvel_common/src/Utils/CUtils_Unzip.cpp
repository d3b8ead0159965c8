#include "Foundation/KVException.h"
#include "Streams/FileStreams.h"
#include "Streams/Streams.h"
#include "Utils/CUtils.h"
#include "Utils/UtilsLog.h"
#include "Utils/posix/FileSystem.h"
#include "Zip/ZipFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

const char* const kFunction = "CUtils::UnzipFile";

std::vector<std::wstring> Components(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    std::wstring part;
    for (wchar_t c : path) {
        if (CUtils::IsPathSeparator(c)) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// A member lands inside the target folder only when its name is relative
// and never steps up; both separators count, as the system reads both.
bool StaysInside(const std::wstring& folder, const std::wstring& name)
{
    const std::wstring full = folder + name;
    if (full.empty() || full.find(L'\0') != std::wstring::npos)
        return false;
    if (CUtils::IsPathSeparator(full[0]))
        return false;
    if (full.size() >= 2 && full[1] == L':')
        return false;
    for (const std::wstring& part : Components(full))
        if (part == L"..")
            return false;
    return true;
}

// A link already in the target folder would carry the write elsewhere.
bool ThroughLink(const std::wstring& target, const std::wstring& folder)
{
    std::wstring path = target;
    for (const std::wstring& part : Components(folder)) {
        if (part.empty() || part == L".")
            continue;
        path += L"/" + part;
        struct stat st;
        if (lstat(kvposix::SysPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return true;
    }
    return false;
}

} // namespace

bool CUtils::UnzipFile(std::wstring archive, std::wstring folder, bool clear)
{
    using kvutils::Log;
    using kvutils::Narrow;
    try {
        ZipFile zip(archive, nullptr, false, false, false);
        if (clear && !RemoveDirectoryKV(folder, true, true, false)) {
            Log(KVLogHook::kError, kFunction, "CUtils::UnzipFile failed to remove target directory: " + Narrow(folder));
            return false;
        }
        if (!CreateDirectories(folder, false)) {
            Log(KVLogHook::kError, kFunction, "CUtils::UnzipFile failed to create target directory: " + Narrow(folder));
            return false;
        }
        TZipFileEntryIterator it = zip.IterateEntries(L"", ZipIterateFiles);
        TZipFileIteratorEntry entry;
        while (it.NextEntry(entry)) {
            if (!StaysInside(entry.folder, entry.name) || ThroughLink(folder, entry.folder)) {
                Log(KVLogHook::kWarning, kFunction,
                    "CUtils::UnzipFile skipped a member outside the target directory: " +
                        Narrow(entry.folder + entry.name));
                continue;
            }
            std::unique_ptr<InputStream> data(entry.GetUncompressedData());
            std::wstring out = folder;
            if (out.empty() || !IsPathSeparator(out.back()))
                out += GetPathSeparatorW();
            out += entry.folder;
            if (!IsPathSeparator(out.back()))
                out += GetPathSeparatorW();
            out += entry.name;
            if (!CreateDirectories(out, true)) {
                Log(KVLogHook::kError, kFunction, "CUtils::UnzipFile failed to create target directory: " + Narrow(out));
                continue;
            }
            const std::string sys = kvposix::SysPath(out);
            struct stat st;
            if (lstat(sys.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                unlink(sys.c_str());
            FileOutputStream file(out, FileOutputStream::kTruncate);
            Streams::Transfer(*data, file, -1);
            file.Close();
        }
        return true;
    } catch (...) {
        return false;
    }
}
