#include "Addon/CKorvelUpdater.h"

#include "Addon/AddonBase.h"
#include "Foundation/CKVLogger.h"
#include "Utils/CUtils.h"
#include "Utils/posix/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kFile = "src/Addon/CKorvelUpdater";

void Info(const char* scope, const TFormatPackage& package) { CKVLogger::Log(false, kFile, 0, scope, package); }
void Error(const char* scope, const TFormatPackage& package) { CKVLogger::Log(true, kFile, 0, scope, package); }

// Boxes belong to the host's main thread while an add-on runs.
void Box(const std::wstring& caption, const std::wstring& text, int style)
{
    AddonBase* addon = AddonBase::GetCurrentAddon();
    if (addon && !addon->IsCurrentThreadMain()) {
        addon->RunInMainThread([&] {
            CUtils::ShowMessageBox(nullptr, caption, text, style);
            return 0;
        });
        return;
    }
    CUtils::ShowMessageBox(nullptr, caption, text, style);
}

bool IsRegularFile(const std::wstring& path)
{
    struct stat info;
    return ::stat(kvposix::SysPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Starts a program that outlives us: it is not our child (a second fork hands
// it to the system) and nothing stops it when we end. 0 or the errno.
int StartDetached(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return e;
    }
    if (child == 0) {
        ::close(fds[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execv(argv[0], argv.data());
            const int e = errno;
            (void)!::write(fds[1], &e, sizeof e);
            ::_exit(127);
        }
        if (grandchild < 0) {
            const int e = errno;
            (void)!::write(fds[1], &e, sizeof e);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int error = 0;
    ssize_t n;
    while ((n = ::read(fds[0], &error, sizeof error)) < 0 && errno == EINTR) {}
    ::close(fds[0]);
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

} // namespace

std::wstring CKorvelUpdater::GetUpdateDirectory() { return CUtils::GetModuleDirPath() + L"/update"; }

std::wstring CKorvelUpdater::GetUpdateFile()
{
    const std::wstring folder = GetUpdateDirectory();
    if (!CUtils::IsExistingDirectory(folder))
        return std::wstring();
    std::vector<std::wstring> files;
    CUtils::GetFilesInDirectory(files, folder);
    return files.empty() ? std::wstring() : files.front();
}

bool CKorvelUpdater::StoreUpdateFileForLaterUsage(std::wstring path)
{
    const size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut + 1 >= path.size() || !IsRegularFile(path))
        return false;
    const std::wstring folder = GetUpdateDirectory();
    if (!CUtils::CreateDirectories(folder, false))
        return false;
    const std::wstring name = path.substr(cut + 1);
    // The copy lands under a dot name, which no listing sees, until it is whole.
    const std::wstring incoming = folder + L"/." + name + L".incoming";
    if (!CUtils::CopyFileKV(path, incoming, false)) {
        CUtils::DeleteFileKV(incoming);
        return false;
    }
    std::vector<std::wstring> old;
    CUtils::GetFilesInDirectory(old, folder);
    std::vector<std::wstring> folders;
    CUtils::GetSubdirectoriesInDirectory(folders, folder);
    const std::wstring target = folder + L"/" + name;
    for (const std::wstring& f : old)
        if (f != target)
            CUtils::DeleteFileKV(f);
    for (const std::wstring& f : folders)
        CUtils::RemoveDirectoryKV(f, true, true, false);
    if (!CUtils::RenameFileKV(incoming, target, true)) {
        CUtils::DeleteFileKV(incoming);
        return false;
    }
    return true;
}

void CKorvelUpdater::DeleteUpdateFiles()
{
    const std::wstring folder = GetUpdateDirectory();
    const std::wstring probeFolder = folder + L"/testDir";
    const std::wstring probeFile = probeFolder + L"/testFile.txt";
    if (CUtils::CreateDirectories(probeFolder, false) && CUtils::IsExistingDirectory(probeFolder) &&
        CUtils::CreateFileKV(probeFile)) {
        CUtils::RemoveDirectoryKV(probeFolder, true, true, false);
        CUtils::RemoveDirectoryKV(folder, true, true, false);
        return;
    }
    Error("CKorvelUpdater::DeleteUpdateFiles",
          TFormatPackage("Failed to create test directory or file in the update directory: {0}", folder));
    Box(L"Invalid update file path", L"Invalid update file path", 1);
}

bool CKorvelUpdater::RunUpdaterExecutable(std::wstring argument)
{
    if (GetUpdateFile().size() < 4) {
        Info("CKorvelUpdater::RunUpdaterExecutable", TFormatPackage("GetUpdateFile length is less than 4.\n"));
        return false;
    }
    uint64_t id = 0;
    if (CUtils::IsProcessRunning(kUpdaterName, true, id)) {
        Info("CKorvelUpdater::RunUpdaterExecutable", TFormatPackage("Updater process is already running.\n"));
        return true;
    }
    const std::wstring program = L"\"" + CUtils::GetModuleDirPath() + L"/" + kUpdaterName + L"\"";
    Info("CKorvelUpdater::RunUpdaterExecutable",
         TFormatPackage("Attempting to create process with command line: {0}\n", program + L" " + argument));
    std::vector<std::string> args = {CUtils::WstringToStringUTF8(CUtils::GetModuleDirPath() + L"/" + kUpdaterName)};
    if (!argument.empty())
        args.push_back(CUtils::WstringToStringUTF8(argument));
    const int rc = StartDetached(args);
    if (rc != 0) {
        Info("CKorvelUpdater::RunUpdaterExecutable",
             TFormatPackage("RozUvuRo - Could not create process of Vanteos_Updater.exe - err: {0}\n", rc));
        Box(L"Error", L"Could not create process of Vanteos_Updater.exe - err: " + std::to_wstring(rc), 16);
        return false;
    }
    Info("CKorvelUpdater::RunUpdaterExecutable", TFormatPackage("Process created successfully.\n"));
    return true;
}

bool CKorvelUpdater::IsSafeToRun(const std::wstring& path)
{
    struct stat info;
    if (::stat(kvposix::SysPath(path).c_str(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && !(info.st_mode & (S_IWGRP | S_IWOTH));
}

bool CKorvelUpdater::RunUpdateInstallation()
{
    const std::wstring file = GetUpdateFile();
    if (file.empty() || !IsSafeToRun(file)) {
        Info(
            "CKorvelUpdater::RunUpdateInstallation",
            TFormatPackage("Installer not started: not a regular file of this user, or writable by others: {0}", file));
        return false;
    }
    const std::string command = CUtils::WstringToStringUTF8(L"\"" + file + L"\"" + kInstallerSwitches);
    if (command.size() > 2047) {
        Info("CKorvelUpdater::RunUpdateInstallation", TFormatPackage("Installer command line too long"));
        return false;
    }
    const int rc = StartDetached({CUtils::WstringToStringUTF8(file), "/SP-", "/SILENT", "/FORCECLOSEAPPLICATIONS"});
    if (rc != 0) {
        Info("CKorvelUpdater::RunUpdateInstallation",
             TFormatPackage("Could not create process of the installer - err: {0}", rc));
        return false;
    }
    return true;
}
