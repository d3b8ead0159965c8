// Waits for the host program to end, then starts the stored installer.
#include "Addon/CKorvelUpdater.h"
#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

#include "os/Icons.h"
#include "os/MessageWindows.h"
#include "os/Windows.h"

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const char* const kClassName = "korvelupdater";
const char* const kIconFile = "korvel.ico";
constexpr uint32_t kClose = 0x0010, kDestroy = 0x0002;

intptr_t WindowProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kClose) {
        kvos::win::DestroyWindow(window);
        return 0;
    }
    if (message == kDestroy)
        return 0;
    return kvos::msg::DefWindowProc(window, message, wParam, lParam);
}

std::wstring W(const std::string& text) { return CUtils::StringUTF8ToWstring(text); }

// The program lies beside the framework library it was started from; the
// update folder is looked for there, wherever the loader found the library.
void UseOwnFolderAsModuleFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return;
    std::string folder(path, static_cast<size_t>(n));
    folder = folder.substr(0, folder.rfind('/'));
    CUtils::SetModuleFilePath(W(folder + "/libKorvel_Common.so"));
}

void* MakeHelperWindow()
{
    if (!kvos::msg::RegisterWindowClass(kClassName, &WindowProcedure) && !kvos::msg::IsWindowClass(kClassName)) {
        CUtils::ShowMessageBox(nullptr, L"Error!", L"Window Registration Failed!", 8);
        return nullptr;
    }
    void* window = kvos::win::CreateWindow("The title of my window");
    if (!window) {
        CUtils::ShowMessageBox(nullptr, L"Error!", L"Window Creation Failed!", 8);
        return nullptr;
    }
    kvos::win::SetExStyle(window, 0x200); // client edge
    kvos::win::SetPos(window, nullptr, 0, 0, 1, 1, 0);
    kvos::win::Show(window, kvos::win::kShow);
    kvos::win::SetCloseHandler(window, [](void* w) { WindowProcedure(w, kClose, 0, 0); });
    if (kvos::win::IconHandle icon = kvos::win::LoadIconFile(kIconFile)) {
        kvos::win::SetWindowIcon(window, kvos::win::kIconSmall, icon);
        kvos::win::SetWindowIcon(window, kvos::win::kIconBig, icon);
    }
    return window;
}

} // namespace

int main(int argc, char** argv)
{
    // Splitting the command line cannot fail here: the system hands over the
    // arguments split already, so "Unable to parse command line" (10) never shows.
    UseOwnFolderAsModuleFolder();
    Config_Default::Initialize(std::wstring());
    std::wstring hostName = L"Allplan";
    if (argc > 1)
        hostName = W(argv[1]);

    void* window = MakeHelperWindow();
    if (window)
        kvos::win::Show(window, kvos::win::kHide);

    uint64_t processId = 0;
    while (CUtils::IsProcessRunning(hostName, false, processId))
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    int exitCode = 0;
    {
        [[maybe_unused]] CKorvelUpdater updater;
        const bool started = CKorvelUpdater::RunUpdateInstallation();
        CUtils::BringApplicationToForeground(window);
        if (!started) {
            CUtils::ShowMessageBox(window, LocalizationManager::GetW(LocalizedStringCode::STR_UPDATE),
                                   LocalizationManager::GetW(LocalizedStringCode::STR_PROBLEM_WHILE_UPDATE), 8);
            exitCode = 2;
        }
    }
    if (window)
        kvos::win::DestroyWindow(window);
    return exitCode;
}
