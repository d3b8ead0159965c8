#include "Foundation/KVException.h"
#include "Streams/FileStreams.h"
#include "Streams/Streams.h"
#include "Utils/CUtils.h"
#include "Utils/UtilsLog.h"
#include "Utils/posix/FileSystem.h"
#include "Zip/ZipFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
        bool folderFailureReported = false;
        // Members come folder by folder: a folder checked and made for one
        // member serves the next ones in it (nothing unpacked makes a link).
        std::wstring readyFolder;
        bool haveReadyFolder = false;
        // The ready folder was made by this unpack: nothing in it can be a
        // link, as only members' files land there.
        bool readyFolderFresh = false;
        while (it.NextEntry(entry)) {
            // Either separator may stand in a member's name; the one path
            // made of it serves the checks, the folders and the file.
            std::wstring relative = entry.folder + entry.name;
            std::replace(relative.begin(), relative.end(), L'\\', L'/');
            const size_t cut = relative.rfind(L'/');
            const std::wstring memberFolder = cut == std::wstring::npos ? std::wstring() : relative.substr(0, cut + 1);
            const bool ready = haveReadyFolder && memberFolder == readyFolder;
            if (!StaysInside(memberFolder, relative.substr(memberFolder.size())) ||
                (!ready && ThroughLink(folder, memberFolder))) {
                Log(KVLogHook::kWarning, kFunction,
                    "CUtils::UnzipFile skipped a member outside the target directory: " + Narrow(relative));
                continue;
            }
            // One handle on the archive for all members, read ahead in blocks.
            std::unique_ptr<InputStream> data(zip.OpenMemberDataInTurn(entry.index, nullptr));
            std::wstring out = folder;
            if (out.empty() || !IsPathSeparator(out.back()))
                out += GetPathSeparatorW();
            out += relative;
            const std::string sys = kvposix::SysPath(out);
            struct stat st;
            if (!ready) {
                const size_t slash = sys.rfind('/');
                const bool existed = slash == std::string::npos || slash == 0 ||
                                     lstat(sys.substr(0, slash).c_str(), &st) == 0;
                if (!CreateDirectories(out, true)) {
                    // Once per unpack: the same folder fails every member in it.
                    if (!folderFailureReported)
                        Log(KVLogHook::kError, kFunction,
                            "CUtils::UnzipFile failed to create target directory: " + Narrow(out));
                    folderFailureReported = true;
                    continue;
                }
                readyFolder = memberFolder;
                haveReadyFolder = true;
                readyFolderFresh = !existed;
            }
            if (!readyFolderFresh && lstat(sys.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                unlink(sys.c_str());
            FileOutputStream file(out, FileOutputStream::kTruncate);
            // Members come whole out of the inflater: one write each piece.
            file.SetUnbuffered();
            try {
                Streams::Transfer(*data, file, -1);
                file.Close();
            } catch (...) {
                // A member that failed its check leaves nothing half written.
                try {
                    file.Close();
                } catch (...) {
                }
                unlink(sys.c_str());
                throw;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}
