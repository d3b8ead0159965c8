#pragma once

#include "os/Backend.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The windows of the session: a registry of window handles, each with its
// owning process, parent, caption (UTF-8), visibility, extended style,
// placement and place in the window order, and the session's foreground,
// focus and active window. Every operation that changes a window is also
// written to a journal, so a test can see what was done and in which order.
// Handles are opaque; a handle that is not (or no longer) a window is
// refused the way the system refuses it: the operation does nothing.
namespace kvos::win {

using Handle = void*;

// Show commands.
enum : int
{
    kHide = 0,
    kShowNormal = 1,
    kShowMinimized = 2,
    kShowMaximized = 3,
    kShow = 5,
    kMinimize = 6,
    kRestore = 9,
};

// Extended styles that decide whether a window has a task-bar button.
enum : uint32_t
{
    kExStyleToolWindow = 0x80,
    kExStyleAppWindow = 0x40000
};

struct Placement
{
    int showCommand = kShowNormal; // kShowNormal, kShowMinimized or kShowMaximized
    int left = 0, top = 0, right = 640, bottom = 480;
};

// A window of the given process (0: this process), on top of the window order
// when top-level, last among its siblings when a child. Made hidden.
KVOS_API Handle CreateWindow(const std::string& caption, Handle parent = nullptr, uint32_t processId = 0);
// Destroys the window and its descendants.
KVOS_API void DestroyWindow(Handle window);
KVOS_API bool IsWindow(Handle window);

KVOS_API uint32_t ProcessOf(Handle window); // 0 for no window
KVOS_API Handle ParentOf(Handle window);

// Top-level windows in window order, topmost first.
KVOS_API std::vector<Handle> TopLevelWindows();
// All descendants of a window, depth first, each child before its own children.
KVOS_API std::vector<Handle> ChildWindows(Handle window);

KVOS_API std::string Caption(Handle window);
KVOS_API bool SetCaption(Handle window, const std::string& caption);

KVOS_API bool IsVisible(Handle window);
// Applies a show command; false for no window.
KVOS_API bool Show(Handle window, int command);

KVOS_API uint32_t ExStyle(Handle window);
KVOS_API bool SetExStyle(Handle window, uint32_t style);

KVOS_API bool GetPlacement(Handle window, Placement& placement);
KVOS_API bool SetPlacement(Handle window, const Placement& placement);

KVOS_API bool SetTopmost(Handle window, bool topmost);
KVOS_API bool IsTopmost(Handle window);
// Moves a top-level window to the top of the window order.
KVOS_API bool BringToTop(Handle window);

// Answers false, with nothing changed, for no window or while the foreground is locked.
KVOS_API bool SetForeground(Handle window);
KVOS_API Handle Foreground();
// While locked (another program holds the foreground, as the system's foreground
// lock does), no window of this process can be brought to the front.
KVOS_API void LockSetForeground(bool locked);
KVOS_API bool SetFocus(Handle window);
KVOS_API Handle Focus();
KVOS_API bool SetActive(Handle window);
KVOS_API Handle Active();
KVOS_API bool Invalidate(Handle window);

// Restores a minimised window, brings it to the top and to the foreground.
KVOS_API void SwitchTo(Handle window, bool altTab);

// Sends the close message and returns once it was handled: by the window's
// close handler when it has one, else by destroying the window.
KVOS_API void Close(Handle window);
KVOS_API void SetCloseHandler(Handle window, std::function<void(Handle)> handler);

// --- What was done ---

struct Call
{
    std::string operation; // "topmost", "notopmost", "show:<cmd>", "placement", "top",
                           // "foreground", "foreground-refused", "focus", "active",
                           // "invalidate", "exstyle",
                           // "switch", "close"
    Handle window = nullptr;
};

// --- Styles, enabled state, position, icons and the screen ---
// "style", "enable", "disable", "pos" and "icon" go to the journal too.

// Window style bits; the visible bit follows Show and the other way round.
enum : uint32_t
{
    kStyleMaximizeBox = 0x10000,
    kStyleMinimizeBox = 0x20000,
    kStyleThickFrame = 0x40000,
    kStyleVisible = 0x10000000,
};
KVOS_API uint32_t Style(Handle window);
KVOS_API bool SetStyle(Handle window, uint32_t style);

// Enable answers whether the window was disabled before (false for no window).
KVOS_API bool IsEnabled(Handle window);
KVOS_API bool Enable(Handle window, bool enable);

struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};
// The window's rectangle in screen coordinates (its placement).
KVOS_API bool GetRect(Handle window, Rect& rect);

// Moves and sizes a window; kPosNoMove and kPosNoSize keep either. The
// insert-after window kTopmost / kNoTopmost changes the topmost state.
enum : uint32_t
{
    kPosNoSize = 0x1,
    kPosNoMove = 0x2
};
inline Handle const kTopmost = reinterpret_cast<Handle>(-1);
inline Handle const kNoTopmost = reinterpret_cast<Handle>(-2);
KVOS_API bool SetPos(Handle window, Handle insertAfter, int x, int y, int width, int height, uint32_t flags);

// The bytes of the icon file set on the window; empty when none.
KVOS_API bool SetIcon(Handle window, const std::string& iconFile);
KVOS_API std::string Icon(Handle window);

// The primary screen: horizontal dots per inch and the size in pixels.
struct Screen
{
    int dpi = 96;
    int width = 1920;
    int height = 1080;
};
KVOS_API Screen GetScreen();
KVOS_API void SetScreen(const Screen& screen);

KVOS_API std::vector<Call> Journal();
KVOS_API void ClearJournal();
// Destroys every window and clears the journal.
KVOS_API void ResetWindows();

} // namespace kvos::win
