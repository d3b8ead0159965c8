#include "LibraryConnection.h"

#include "QuestionDialog.h"
#include "Utils/CUtils.h"
#include "host/api/HostApi.h"
#include "host/api/ProjectEnvironment.h"

#include <iostream>

namespace vanteo {
namespace {

std::string N(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

} // namespace

int32_t ConnectLibraryFolders(const std::vector<std::wstring>& folders, const std::vector<std::string>& names,
                              bool force)
{
    std::vector<kvhost::LibraryRecord> libraries;
    if (const int32_t rc = kvhost::GetLibraries(libraries); rc != 0) {
        kvhost::WriteReport(u"Error in APIEnv_GetLibrariesID", true);
        return rc;
    }
    bool changed = false;
    for (size_t i = 0; i < names.size() && i < folders.size(); ++i) {
        const std::u16string location = kvhost::ToHostString(N(folders[i]));
        bool linked = false;
        for (const kvhost::LibraryRecord& l : libraries)
            linked = linked || l.location == location;
        if (linked && !force)
            continue;
        kvhost::LibraryRecord entry;
        entry.name = kvhost::ToHostString(names[i]);
        entry.location = location;
        entry.kind = 1;
        entry.flags[0] = true;
        libraries.push_back(entry);
        changed = true;
    }
    const int32_t rc = changed ? kvhost::SetLibraries(libraries) : kvhost::ReloadLibraries();
    if (rc != 0)
        WriteReportMessage("Cannot connect libraries.");
    else
        kvhost::WriteReport(u"OK lib is connected.", false);
    return rc;
}

int32_t ConnectLibraryFolder(const std::wstring& folder, const std::string& name, bool force)
{
    return ConnectLibraryFolders({folder}, {name}, force);
}

void MoveLayerImages(const std::wstring& source, const std::wstring& destination)
{
    std::vector<std::wstring> files;
    CUtils::GetFilesInDirectory(files, source);
    if (files.empty()) {
        std::cerr << "No files found in directory: " << N(source) << std::endl;
        return;
    }
    for (const std::wstring& file : files) {
        const std::wstring name = CUtils::GetFileNameFromPath(file);
        const std::wstring extension = CUtils::GetFileExtensionWithDot(file);
        if ((name.rfind(L"layer", 0) != 0 && name.rfind(L"ortho_", 0) != 0) || extension != L".png")
            continue;
        const std::wstring target = destination + CUtils::GetPathSeparatorW() + name;
        if (!CUtils::CopyFileKV(file, target, false)) {
            std::cerr << "Failed to copy file: " << N(file) << " to " << N(target) << std::endl;
        } else if (!CUtils::FileExists(target)) {
            std::cerr << "File not found in destination after copy: " << N(target) << std::endl;
        } else if (!CUtils::DeleteFileKV(file)) {
            std::cerr << "Failed to delete original file: " << N(file) << std::endl;
        }
    }
}

} // namespace vanteo
