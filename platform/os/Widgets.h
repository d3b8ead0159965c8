#pragma once

#include "os/Backend.h"
#include "os/MessageWindows.h"

#include <cstdint>
#include <string>
#include <vector>

// Native windows with controls: window classes with procedures, top-level
// windows and their child controls ("STATIC", "EDIT", "BUTTON",
// "msctls_progress32"), each recording its class, text, rectangle, control
// id, styles, visibility and whether it takes input. Messages go through the
// owning thread's queue (MessageWindows.h); a modal loop is a nested pump
// that ends at the quit message. Nobody sits at these windows: a script of
// queued actions types into fields and clicks buttons of the next modal
// window, and a modal window with no actions left is closed, as a person
// cancelling would.
namespace kvos::widgets {

using Handle = void*;
using WindowProc = msg::WindowProc;
using SubclassProc = intptr_t (*)(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                  uintptr_t subclassId, uintptr_t refData);

enum : uint32_t
{
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_GETMINMAXINFO = 0x0024,
    WM_SETFONT = 0x0030,
    WM_CHAR = 0x0102,
    WM_COMMAND = 0x0111,
    PBM_SETPOS = 0x0402,
    PBM_SETSTEP = 0x0404,
    PBM_SETRANGE32 = 0x0406,
};

enum : uint32_t
{
    WS_OVERLAPPED = 0,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_BORDER = 0x00800000,
    ES_PASSWORD = 0x0020,
    WS_EX_CLIENTEDGE = 0x0200,
};

enum : int
{
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CYVSCROLL = 20
};

struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct MinMaxInfo
{
    int minTrackWidth = 0, minTrackHeight = 0, maxTrackWidth = 0, maxTrackHeight = 0;
};

// What a window is, for tests.
struct WidgetRecord
{
    Handle handle = nullptr;
    std::string className;
    std::string text;
    Rect rect; // children: in the parent's client area; top-level: on the screen
    int id = 0;
    uint32_t style = 0, exStyle = 0;
    Handle parent = nullptr;
    bool visible = false;
    bool enabled = true;
    std::string font;                                          // face and height, e.g. "Arial 18"
    int rangeMin = 0, rangeMax = 100, step = 10, position = 0; // progress bars
    std::vector<int> positions;                                // every PBM_SETPOS a progress bar received
};

// False when a class of the name is registered already.
KVOS_API bool RegisterClass(const std::string& name, WindowProc procedure);
KVOS_API bool UnregisterClass(const std::string& name);

// A window of a registered or built-in class for the calling thread; its
// procedure receives WM_CREATE with the creation parameter before this
// returns. Null (and nothing made) when the class is unknown or the parent
// of a child is no window.
KVOS_API Handle CreateWindowEx(uint32_t exStyle, const std::string& className, const std::string& text, uint32_t style,
                               int x, int y, int width, int height, Handle parent, int id, void* createParam);
// WM_DESTROY reaches the window after its children are gone.
KVOS_API bool DestroyWindow(Handle window);
KVOS_API bool IsWidget(Handle window);

KVOS_API intptr_t SendMessage(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
KVOS_API bool PostMessage(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// WM_CLOSE destroys the window; controls keep their own behaviour.
KVOS_API intptr_t DefWindowProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

KVOS_API std::string GetText(Handle window);
// The text cut to at most maxChars - 1 characters, as a buffer of maxChars takes it.
KVOS_API std::wstring GetWindowTextW(Handle window, size_t maxChars);
KVOS_API bool SetText(Handle window, const std::string& text);
KVOS_API bool ShowWindow(Handle window, int command);
// Works on any window, the host's too; a window never disabled takes input.
KVOS_API bool EnableWindow(Handle window, bool enable);
KVOS_API bool IsWindowEnabled(Handle window);
KVOS_API bool SetFocus(Handle window);
KVOS_API Handle GetFocus();
KVOS_API void SetUserData(Handle window, intptr_t data);
KVOS_API intptr_t GetUserData(Handle window);
KVOS_API bool SetFont(Handle window, const std::string& face, int height);

// The window's rectangle; also for the session's windows (Windows.h).
KVOS_API bool GetWindowRect(Handle window, Rect& rect);
// Grows a client rectangle by the frame of the style.
KVOS_API void AdjustWindowRect(Rect& rect, uint32_t style, bool menu);
KVOS_API int GetSystemMetrics(int index);
KVOS_API void SetSystemMetrics(int index, int value);

KVOS_API bool SetWindowSubclass(Handle window, SubclassProc procedure, uintptr_t subclassId, uintptr_t refData);
// The window's own procedure, past its subclass.
KVOS_API intptr_t DefSubclassProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

KVOS_API void PostQuitMessage(int exitCode);
// The modal loop's wait: false once the quit message arrived.
KVOS_API bool GetMessage(msg::Message& message);

// --- Records and the script ---
KVOS_API bool Record(Handle window, WidgetRecord& record);
KVOS_API std::vector<WidgetRecord> Children(Handle window);
// Windows of the class that exist now (or ever, with everMade).
KVOS_API std::vector<WidgetRecord> WindowsOfClass(const std::string& className, bool everMade = false);

struct Action
{
    enum Kind
    {
        Type,
        Click,
        Close
    } kind = Type;
    int controlId = 0; // Type: the field; Click: the button
    std::wstring text; // Type: the characters, "\r" and "\t" as keys
};
// Actions for the next modal windows, in order.
KVOS_API void QueueActions(const std::vector<Action>& actions);
// Destroys every window, forgets classes made by programs, records and the script.
KVOS_API void ResetWidgets();

} // namespace kvos::widgets
