#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// A small modal window of its own that asks for a user name and a password.
class KORVEL_API NativeInputWindow
{
public:
    NativeInputWindow(void* parentWindow, const std::wstring& title);
    ~NativeInputWindow();
    NativeInputWindow(const NativeInputWindow&) = delete;
    NativeInputWindow& operator=(const NativeInputWindow&) = delete;

    // Modal; true when the password is not empty afterwards. OK and Enter in
    // the password field fill both texts; Cancel and closing fill nothing.
    bool ShowUserAndPassword(const std::wstring& prompt, std::wstring& userName, std::wstring& password);

    static constexpr const char* kClassName = "MAINInputWindow";
    enum : int
    {
        kUserNameId = 1,
        kPasswordId = 2,
        kOkId = 3,
        kCancelId = 4
    };
    static constexpr size_t kFieldChars = 260;

private:
    static intptr_t InputWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    static intptr_t InputFieldSubclassProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                           uintptr_t subclassId, uintptr_t refData);
    void CreateControls(void* window);
    void ReadInput();

    void* parent_;
    void* window_ = nullptr;
    void* userField_ = nullptr;
    void* passwordField_ = nullptr;
    std::wstring title_;
    std::wstring prompt_;
    std::wstring* userOut_ = nullptr;
    std::wstring* passwordOut_ = nullptr;
    int outerWidth_ = 0, outerHeight_ = 0;
};
