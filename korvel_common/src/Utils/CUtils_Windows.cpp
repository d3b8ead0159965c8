// Top-level windows of the session and the boxes and dialogs we show.
#include "Utils/CUtils.h"

#include "Utils/CDialogEventHandler.h"
#include "Utils/UtilsLog.h"
#include "os/UserInterface.h"
#include "os/Windows.h"

#include <unistd.h>

#include <mutex>

namespace win = kvos::win;
namespace ui = kvos::ui;

namespace {

constexpr size_t kCaptionRead = 127;  // units of a caption that are compared
constexpr size_t kFolderBuffer = 260; // units the last picked folder keeps

uint32_t ThisProcess() { return static_cast<uint32_t>(getpid()); }

std::mutex g_pickerMutex;
std::wstring g_lastPickedFolder;

} // namespace

void CUtils::BringApplicationToForeground(void* window)
{
    win::Placement placement;
    if (win::ProcessOf(window) == ThisProcess()) {
        win::SetTopmost(window, true);
        win::SetTopmost(window, false);
        win::Show(window, win::kShow);
        if (!win::GetPlacement(window, placement))
            return;
        if (placement.showCommand == win::kShowMinimized) {
            placement.showCommand = win::kShowNormal;
            win::SetPlacement(window, placement);
        }
        win::BringToTop(window);
        win::Show(window, win::kShow);
        win::SetForeground(window);
        win::SetFocus(window);
        win::SetActive(window);
        win::Invalidate(window);
        return;
    }
    if (!win::GetPlacement(window, placement))
        return;
    if (placement.showCommand == win::kShowMinimized) {
        placement.showCommand = win::kShowNormal;
        win::SetPlacement(window, placement);
    }
    win::SetForeground(window);
}

void CUtils::BringProcessToForeground(uint64_t processId)
{
    const auto id = static_cast<uint32_t>(processId);
    for (win::Handle window : win::TopLevelWindows()) {
        if (win::ProcessOf(window) == id) {
            BringApplicationToForeground(window);
            return;
        }
    }
    kvutils::Log(KVLogHook::kError, "CUtils::BringProcessToForeground",
                 "Could not find window for process ID: " + std::to_string(processId));
}

void* CUtils::GetAnyWindowByCaption(const wchar_t* text)
{
    const std::wstring wanted = text ? text : L"";
    const uint32_t self = ThisProcess();
    for (win::Handle top : win::TopLevelWindows()) {
        if (win::ProcessOf(top) != self)
            continue;
        for (win::Handle child : win::ChildWindows(top)) {
            if (win::ProcessOf(child) != self)
                continue;
            std::wstring caption = StringUTF8ToWstring(win::Caption(child));
            if (caption.empty())
                continue;
            if (caption.size() > kCaptionRead)
                caption.resize(kCaptionRead);
            if (caption.find(wanted) != std::wstring::npos)
                return child;
        }
    }
    return nullptr;
}

void CUtils::HideApplication(void* window, bool hide)
{
    win::Show(window, win::kHide);
    if (hide) {
        win::SetExStyle(window, win::kExStyleToolWindow); // no task-bar button
    } else {
        win::SetExStyle(window, win::kExStyleAppWindow);
        win::Show(window, win::kShowNormal);
    }
}

bool CUtils::IsApplicationHidden(void* window) { return win::IsVisible(window); }

void CUtils::SwitchToWindow(void* window, bool altTab) { win::SwitchTo(window, altTab); }

void CUtils::CloseWindow(void* window) { win::Close(window); }

void CUtils::ShowMessageBox(void* owner, std::wstring caption, std::wstring text, int style)
{
    ui::MessageBox(owner, WstringToStringUTF8(caption), WstringToStringUTF8(text), style);
}

int CUtils::ShowYesNoAskMessageBox(void* owner, std::wstring caption, std::wstring text, std::wstring /*yesLabel*/,
                                   std::wstring /*noLabel*/)
{
    const int answer = ui::AskYesNo(owner, WstringToStringUTF8(caption), WstringToStringUTF8(text));
    return answer == ui::kAnswerYes ? 1 : 2;
}

std::wstring CUtils::ShowSaveFileDialog(const std::wstring& fileName)
{
    std::wstring ext = GetFileExtensionWithDot(fileName);
    if (!ext.empty())
        ext.erase(0, 1);
    std::wstring label = ext;
    if (ext.empty())
        ext = L"*";
    label += L" Document (*." + ext + L")";
    if (label[0] >= L'a' && label[0] <= L'z')
        label[0] = static_cast<wchar_t>(label[0] - L'a' + L'A');

    ui::SaveFileRequest request;
    request.fileName = WstringToStringUTF8(fileName);
    request.filters.push_back({WstringToStringUTF8(label), WstringToStringUTF8(L"*." + ext)});
    request.filters.push_back({"All Documents (*.*)", "*.*"});
    request.selectedFilter = 0;
    request.defaultExtension = WstringToStringUTF8(ext);
    request.fileSystemOnly = true;

    auto* events = new CDialogEventHandler;
    const std::optional<std::string> chosen = ui::SaveFile(request, events);
    events->Release();
    return chosen ? StringUTF8ToWstring(*chosen) : std::wstring();
}

bool CUtils::ShowDirectoryPicker(void* owner, const std::wstring& title, std::wstring& folder)
{
    std::wstring preselected;
    {
        std::lock_guard<std::mutex> lock(g_pickerMutex);
        preselected = g_lastPickedFolder;
    }
    const std::optional<std::string> picked =
        ui::PickFolder(owner, WstringToStringUTF8(title), WstringToStringUTF8(preselected));
    if (!picked)
        return false;
    std::wstring path = StringUTF8ToWstring(*picked);
    {
        std::lock_guard<std::mutex> lock(g_pickerMutex);
        g_lastPickedFolder = path.substr(0, kFolderBuffer - 1);
    }
    folder = path + GetPathSeparatorW();
    return true;
}
