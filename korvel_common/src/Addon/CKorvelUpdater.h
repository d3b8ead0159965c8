#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// The hand-over of a downloaded installer: it waits in the update folder
// beside the library until the add-on ends, when the updater program is
// started; the updater program runs it once the host has ended.
class KORVEL_API CKorvelUpdater
{
public:
    static constexpr const wchar_t* kUpdaterName = L"Vanteos_Updater";
    static constexpr const wchar_t* kInstallerSwitches = L" /SP- /SILENT /FORCECLOSEAPPLICATIONS";

    static std::wstring GetUpdateDirectory();
    // The first file of the update folder by full path; empty when none.
    static std::wstring GetUpdateFile();
    // The stored installer is replaced only once the new one is copied.
    static bool StoreUpdateFileForLaterUsage(std::wstring path);
    static void DeleteUpdateFiles();
    // True when an updater runs already or was started with the argument.
    static bool RunUpdaterExecutable(std::wstring argument);
    // Starts the stored installer when it is safe to run.
    static bool RunUpdateInstallation();
    // A regular file of this user that nobody else may write.
    static bool IsSafeToRun(const std::wstring& path);
};
