#include "Addon/NativeProgressWindow.h"

#include "Foundation/LocalizationManager.h"
#include "Foundation/LogSite.h"
#include "Utils/CUtils.h"

#include "os/Widgets.h"

using namespace kvos::widgets;

namespace {

constexpr LogSite kLog("NativeProgressWindow.cpp");

} // namespace

NativeProgressWindow::NativeProgressWindow(ProgressWindowHandler& handler, void* parentWindow,
                                           const std::wstring& title)
    : CProgressWindowBase(parentWindow, &handler), title_(title)
{}

NativeProgressWindow::NativeProgressWindow(void* parentWindow, const std::wstring& title)
    : CProgressWindowBase(parentWindow, nullptr), title_(title)
{}

NativeProgressWindow::~NativeProgressWindow()
{
    if (progressBar_)
        DestroyWindow(progressBar_);
    if (mainWindow_)
        DestroyWindow(mainWindow_);
}

bool NativeProgressWindow::HandleProgressWindowCommand(CProgressWindowBase&, Command command)
{
    switch (command) {
    case ECommandShow:
        if (!mainWindow_)
            progressBar_ = CreateProgressWindow(parent_);
        CUtils::BringApplicationToForeground(parent_);
        EnableWindow(parent_, false);
        break;
    case ECommandNewPhase:
        if (mainWindow_)
            SetCaptionInternal();
        break;
    case ECommandSetValue:
        if (!mainWindow_) {
            progressBar_ = CreateProgressWindow(parent_);
            CUtils::BringApplicationToForeground(mainWindow_);
            ShowWindow(mainWindow_, 5);
        }
        ShowWindow(mainWindow_, 5);
        SetValueInternal();
        break;
    case ECommandHide:
        if (mainWindow_) {
            EnableWindow(parent_, true);
            HideInternal();
            mainWindow_ = nullptr;
            progressBar_ = nullptr;
            label_ = nullptr;
        }
        break;
    default: break;
    }
    return true;
}

void NativeProgressWindow::SetCaptionInternal()
{
    if (label_)
        SetText(label_, CUtils::WstringToStringUTF8(phaseText_));
}

void NativeProgressWindow::SetValueInternal()
{
    const int position = static_cast<int>(GetCurrentProgressPercentage() * 10.0);
    if (!mainWindow_)
        return;
    if (position < 999 && !progressBar_)
        progressBar_ = CreateProgressWindow(parent_);
    if (position != lastPosition_ && progressBar_) {
        PostMessage(progressBar_, PBM_SETPOS, static_cast<uintptr_t>(position), 0);
        lastPosition_ = position;
    }
    updatePending_ = false;
}

int NativeProgressWindow::HideInternal()
{
    PostMessage(mainWindow_, WM_CLOSE, 0, 0);
    lastPosition_ = -1;
    return 0;
}

void* NativeProgressWindow::CreateProgressWindow(void* parentWindow)
{
    kLog.Info(__LINE__, __func__, TFormatPackage("CreateCProgressWindowBase\n"));
    Rect parent;
    GetWindowRect(parentWindow, parent);
    const int u = GetSystemMetrics(SM_CYVSCROLL);
    // The class is registered anew each time; a repeat that fails is fine.
    RegisterClass(kClassName, &NativeProgressWindow::ProgressWindowProc);
    const int width = parent.right - parent.left, height = parent.bottom - parent.top;
    const int x = parent.left + (width - 500) / 2 - u;
    const int y = parent.top + (height - 4 * u) / 2 - 2 * u;
    mainWindow_ = CreateWindowEx(0, kClassName, "", WS_OVERLAPPED, x, y, 3 * u + 500, 8 * u, parentWindow, 0, nullptr);
    void* bar = nullptr;
    if (mainWindow_) {
        label_ = CreateWindowEx(0, "STATIC", LocalizationManager::Get(LocalizedStringCode::STR_DOWNLOAD_IN_PROGRESS),
                                WS_CHILD | WS_VISIBLE, u, 10, 300, 20, mainWindow_, 0, nullptr);
        bar = CreateWindowEx(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, u, static_cast<int>(2.5 * u), 500, u,
                             mainWindow_, 0, nullptr);
    }
    if (!mainWindow_ || !bar) {
        CUtils::ShowMessageBox(nullptr, L"Error", L"Cannot create progress window", 0);
        return nullptr;
    }
    SetFont(label_, "Arial", 18);
    std::wstring caption = title_;
    if (!title_.empty())
        caption += L" - ";
    caption += LocalizationManager::GetW(LocalizedStringCode::STR_PROCESSING_IN_PROGRESS_LONG);
    SetText(mainWindow_, CUtils::WstringToStringUTF8(caption));
    SendMessage(bar, PBM_SETRANGE32, 0, 1000);
    SendMessage(bar, PBM_SETSTEP, 1, 0);
    return bar;
}

intptr_t NativeProgressWindow::ProgressWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == WM_CLOSE) {
        kLog.Info(__LINE__, __func__, TFormatPackage("CProgressWindowBase WM_CLOSE received\n"));
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}
