#pragma once

#include "Addon/ProgressWindow.h"
#include "Foundation/KorvelExport.h"

#include <string>

// The progress window made directly of native windows: a label and a bar
// over the parent window, which takes no input while it shows.
class KORVEL_API NativeProgressWindow : public CProgressWindowBase
{
public:
    // Commands go to the handler (the add-on moves them to the main thread).
    NativeProgressWindow(ProgressWindowHandler& handler, void* parentWindow, const std::wstring& title);
    // Carries out each command itself on the calling thread.
    NativeProgressWindow(void* parentWindow, const std::wstring& title);
    ~NativeProgressWindow() override;

    bool HandleProgressWindowCommand(CProgressWindowBase& window, Command command) override;

    void* GetMainWindow() const { return mainWindow_; }
    void* GetProgressBar() const { return progressBar_; }
    void* GetLabel() const { return label_; }

    static constexpr const char* kClassName = "MAINCProgressWindowBase";

private:
    void* CreateProgressWindow(void* parentWindow);
    void SetValueInternal();
    int HideInternal();
    void SetCaptionInternal();
    static intptr_t ProgressWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    std::wstring title_;
    int lastPosition_ = 0;
    void* mainWindow_ = nullptr;
    void* progressBar_ = nullptr;
    void* label_ = nullptr;
};
