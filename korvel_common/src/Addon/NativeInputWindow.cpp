#include "Addon/NativeInputWindow.h"

#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

#include "os/Widgets.h"

using namespace kvos::widgets;

namespace {

std::string N(const std::wstring& w) { return CUtils::WstringToStringUTF8(w); }

} // namespace

NativeInputWindow::NativeInputWindow(void* parentWindow, const std::wstring& title)
    : parent_(parentWindow), title_(title)
{}

NativeInputWindow::~NativeInputWindow() = default;

bool NativeInputWindow::ShowUserAndPassword(const std::wstring& prompt, std::wstring& userName, std::wstring& password)
{
    // The icon beside the module is a resource of the real window system;
    // the stand-in's windows carry none.
    Rect outer{0, 0, 375, 315};
    AdjustWindowRect(outer, WS_OVERLAPPEDWINDOW, false);
    outerWidth_ = outer.right - outer.left;
    outerHeight_ = outer.bottom - outer.top;
    RegisterClass(kClassName, &NativeInputWindow::InputWindowProc);
    userOut_ = &userName;
    passwordOut_ = &password;
    prompt_ = prompt;
    CUtils::BringApplicationToForeground(parent_);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - outerWidth_) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - outerHeight_) / 2;
    window_ = CreateWindowEx(WS_EX_CLIENTEDGE, kClassName, N(title_), WS_OVERLAPPEDWINDOW, x, y, outerWidth_,
                             outerHeight_, parent_, 0, this);
    if (!window_) {
        UnregisterClass(kClassName);
        return false;
    }
    password.clear();
    ShowWindow(window_, 1);
    kvos::msg::Message m;
    while (GetMessage(m))
        kvos::msg::DispatchMessage(m);
    UnregisterClass(kClassName);
    userOut_ = passwordOut_ = nullptr;
    return !password.empty();
}

void NativeInputWindow::CreateControls(void* window)
{
    window_ = window;
    const uint32_t base = WS_CHILD | WS_VISIBLE;
    CreateWindowEx(0, "STATIC", N(prompt_), base, 10, 10, 350, 120, window, 0, nullptr);
    CreateWindowEx(0, "STATIC", LocalizationManager::Get(LocalizedStringCode::STR_USERNAME), base, 10, 150, 350, 20,
                   window, 0, nullptr);
    userField_ = CreateWindowEx(0, "EDIT", "", base | WS_BORDER, 10, 175, 350, 30, window, kUserNameId, nullptr);
    CreateWindowEx(0, "STATIC", LocalizationManager::Get(LocalizedStringCode::STR_PASSWORD), base, 10, 210, 350, 20,
                   window, 0, nullptr);
    passwordField_ =
        CreateWindowEx(0, "EDIT", "", base | WS_BORDER | ES_PASSWORD, 10, 235, 350, 30, window, kPasswordId, nullptr);
    CreateWindowEx(0, "BUTTON", LocalizationManager::Get(LocalizedStringCode::STR_OK), base, 82, 270, 100, 35, window,
                   kOkId, nullptr);
    CreateWindowEx(0, "BUTTON", LocalizationManager::Get(LocalizedStringCode::STR_CANCEL), base, 192, 270, 100, 35,
                   window, kCancelId, nullptr);
    SetWindowSubclass(userField_, &NativeInputWindow::InputFieldSubclassProc, 0,
                      reinterpret_cast<uintptr_t>(passwordField_));
    SetWindowSubclass(passwordField_, &NativeInputWindow::InputFieldSubclassProc, 1, reinterpret_cast<uintptr_t>(this));
    SetFocus(userField_);
}

void NativeInputWindow::ReadInput()
{
    if (userOut_)
        *userOut_ = GetWindowTextW(userField_, kFieldChars);
    if (passwordOut_)
        *passwordOut_ = GetWindowTextW(passwordField_, kFieldChars);
    PostMessage(window_, WM_CLOSE, 0, 0);
}

intptr_t NativeInputWindow::InputWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    auto* self = reinterpret_cast<NativeInputWindow*>(GetUserData(window));
    switch (message) {
    case WM_CREATE:
        self = reinterpret_cast<NativeInputWindow*>(lParam);
        SetUserData(window, lParam);
        if (self)
            self->CreateControls(window);
        return 0;
    case WM_COMMAND:
        if (self && (wParam & 0xffff) == kOkId)
            self->ReadInput();
        else if ((wParam & 0xffff) == kCancelId)
            PostMessage(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_GETMINMAXINFO:
        if (self && lParam) {
            auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
            info->minTrackWidth = info->maxTrackWidth = self->outerWidth_;
            info->minTrackHeight = info->maxTrackHeight = self->outerHeight_;
        }
        return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

intptr_t NativeInputWindow::InputFieldSubclassProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                                   uintptr_t subclassId, uintptr_t refData)
{
    if (message == WM_CHAR) {
        if (subclassId == 0 && (wParam == 13 || wParam == 9)) {
            SetFocus(reinterpret_cast<void*>(refData));
            return 0;
        }
        if (subclassId == 1 && wParam == 13) {
            reinterpret_cast<NativeInputWindow*>(refData)->ReadInput();
            return 0;
        }
    }
    return DefSubclassProc(window, message, wParam, lParam);
}
