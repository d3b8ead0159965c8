#pragma once

// The host's dialog toolkit: dialogs made of items placed at absolute 16-bit
// rectangles. Modal dialogs run against the answer queue (a person at the
// console, or a test); palettes are modeless windows whose callback receives
// the toolkit's messages. Every modal run is recorded with its items' final
// rectangles. Main thread only, like every host call.
#include "host/api/HostExport.h"
#include "host/api/HostTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DG {

struct Point
{
    int16_t x = 0;
    int16_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect
{
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int16_t GetWidth() const { return static_cast<int16_t>(right - left); }
    int16_t GetHeight() const { return static_cast<int16_t>(bottom - top); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Color
{
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

// Item types (the toolkit's numbers).
enum ItemType : int32_t
{
    Item_IconButton = 1,
    Item_Button = 2,
    Item_CheckBox = 3,
    Item_TextEdit = 5,
    Item_PasswordEdit = 6,
    Item_MultiLineEdit = 7,
    Item_LeftText = 13,
    Item_Separator = 15,
    Item_UserItem = 20,
};

// Toolkit messages to a palette's callback.
enum Message : int32_t
{
    Msg_Init = 1,
    Msg_Close = 3,
    Msg_Click = 4,
    Msg_Grow = 13,
    Msg_ToolTip = 21,
};

// What message 21 carries: the callback fills text and answers 1.
struct ToolTipRequest
{
    int32_t kind = 0; // 0: the item's tooltip
    int16_t item = 0;
    std::u16string text;
};

// Answered by a dialog's callback: (message, dialog, item, user data, message data).
using DialogCallback = int32_t (*)(int32_t message, int16_t dialog, int16_t item, intptr_t userData,
                                   intptr_t messageData);

class ButtonObserver
{
public:
    virtual ~ButtonObserver() = default;
    virtual void ButtonClicked(int16_t dialog, int16_t item) = 0;
};

// --- Dialogs ---
KVHOST_API int16_t CreateModalDialog(int16_t width, int16_t height, int32_t grow, int32_t frame, int32_t caption,
                                     const kvhost::Guid& guid);
KVHOST_API int16_t CreateBlankPalette(int16_t width, int16_t height, int32_t grow, int32_t close, int32_t caption,
                                      int32_t frame, DialogCallback callback, intptr_t userData,
                                      const kvhost::Guid& guid);
// Forgets the dialog and its items (a palette's callback gets no message).
KVHOST_API void DestroyDialog(int16_t dialog);
KVHOST_API bool DialogExists(int16_t dialog);
KVHOST_API void SetTitle(int16_t dialog, const std::u16string& title);
KVHOST_API std::u16string GetTitle(int16_t dialog);
// fix: 0 keeps the top-left corner, 1 the centre; keep: leave the position as it is.
KVHOST_API void SetClientSize(int16_t dialog, int16_t width, int16_t height, int32_t fix, bool keep);
KVHOST_API void SetClientHeight(int16_t dialog, int16_t height, int32_t fix, bool keep);
KVHOST_API void SetMinClientSize(int16_t dialog, int16_t width, int16_t height);
KVHOST_API int16_t GetClientWidth(int16_t dialog);
KVHOST_API int16_t GetClientHeight(int16_t dialog);
KVHOST_API void SetClientPosition(int16_t dialog, int16_t x, int16_t y, int32_t how);
// A PNG image as the window's icon; false (no icon) when the bytes are not a PNG.
KVHOST_API bool SetIcon(int16_t dialog, const std::string& png);
KVHOST_API bool HasIcon(int16_t dialog);
KVHOST_API void ShowAllItems(int16_t dialog);
KVHOST_API void BeginMoveGrowItems(int16_t dialog);
KVHOST_API void EndMoveGrowItems(int16_t dialog);
// Item -1: no item has the focus.
KVHOST_API void SetFocus(int16_t dialog, int16_t item);
// Ends a running modal dialog; response 1 accepts it.
KVHOST_API void PostCloseRequest(int16_t dialog, int32_t response);
// Runs a modal dialog: true when it was closed accepted.
KVHOST_API bool InvokeModal(int16_t dialog);

// --- Palettes ---
// Sends message 1 to the callback.
KVHOST_API void BeginEventProcessing(int16_t dialog);
// 0x8000: as a modeless palette.
KVHOST_API void ShowModeless(int16_t dialog, int32_t flags);
KVHOST_API void HideModeless(int16_t dialog);
KVHOST_API bool IsDialogVisible(int16_t dialog);
// Closes a palette: message 3 to its callback, then it is destroyed.
KVHOST_API void CloseModeless(int16_t dialog);
// Item 0: every item of the dialog.
KVHOST_API void EnableItem(int16_t dialog, int16_t item);
KVHOST_API void DisableItem(int16_t dialog, int16_t item);

// --- Items ---
KVHOST_API int16_t AppendItem(int16_t dialog, int32_t type, int32_t subtype, int32_t value, const Rect& rect);
KVHOST_API void RemoveItem(int16_t dialog, int16_t item);
KVHOST_API Rect GetItemRect(int16_t dialog, int16_t item);
KVHOST_API void SetItemRect(int16_t dialog, int16_t item, const Rect& rect);
KVHOST_API void MoveItem(int16_t dialog, int16_t item, int16_t x, int16_t y);
KVHOST_API bool IsItemVisible(int16_t dialog, int16_t item);
KVHOST_API void SetItemVisible(int16_t dialog, int16_t item, bool visible);
KVHOST_API bool IsItemEnabled(int16_t dialog, int16_t item);
KVHOST_API std::u16string GetItemText(int16_t dialog, int16_t item);
KVHOST_API void SetItemText(int16_t dialog, int16_t item, const std::u16string& text);
KVHOST_API void SetItemBackground(int16_t dialog, int16_t item, const Color& color);
KVHOST_API void SetItemTextColor(int16_t dialog, int16_t item, const Color& color);
KVHOST_API void SetItemFont(int16_t dialog, int16_t item, int32_t font);
// An icon resource of the calling module by number.
KVHOST_API void SetItemIcon(int16_t dialog, int16_t item, int32_t iconId);
KVHOST_API bool GetItemChecked(int16_t dialog, int16_t item);
KVHOST_API void SetItemChecked(int16_t dialog, int16_t item, bool checked);
KVHOST_API void AttachButtonObserver(int16_t dialog, int16_t item, ButtonObserver* observer);
KVHOST_API void DetachButtonObserver(int16_t dialog, int16_t item, ButtonObserver* observer);

// --- Modeless registration with the host ---
// The host's control of a palette: 2 hide-or-show, 3 show-or-create, 4 disable,
// 5 enable, 7 visibility (param points at a bool).
using ModelessCallback = int32_t (*)(int32_t referenceId, int32_t message, intptr_t param);
KVHOST_API int32_t RegisterModelessWindow(int16_t dialog, ModelessCallback callback, int32_t flags,
                                          const kvhost::Guid& guid);
KVHOST_API int32_t UnregisterModelessWindow(int16_t dialog);

} // namespace DG

// What the host program and tests see of the toolkit.
namespace kvhost::control {

struct DialogItemRecord
{
    int16_t id = 0;
    int32_t type = 0, subtype = 0, value = 0;
    DG::Rect rect;
    bool visible = false;
    bool enabled = true;
    bool checked = false;
    std::u16string text;
    bool hasBackground = false, hasTextColor = false;
    DG::Color background, textColor;
    int32_t icon = 0;
    int32_t font = 0;
    int rectChanges = 0; // how often the rectangle was set
};

struct DialogRecord
{
    int16_t id = 0;
    bool palette = false;
    std::u16string title;
    int32_t caption = 0, grow = 0, frame = 0;
    int16_t width = 0, height = 0; // the client size
    int16_t minWidth = 0, minHeight = 0;
    int16_t x = 0, y = 0; // the client position
    bool hasIcon = false;
    bool visible = false;
    int32_t showFlags = 0;
    int moveGrowBatches = 0;
    int16_t focus = 0;
    std::string guid;
    std::vector<DialogItemRecord> items;
    bool accepted = false;   // a modal run: closed accepted
    bool registered = false; // registered with the host as modeless
    int32_t modelessFlags = 0;
};

// Every modal dialog run since the last reset, as it was when it closed.
KVHOST_API std::vector<DialogRecord> ShownDialogs();
KVHOST_API void ClearShownDialogs();
// The dialogs that exist now (palettes among them).
KVHOST_API std::vector<DialogRecord> LiveDialogs();
KVHOST_API bool FindLiveDialog(int16_t id, DialogRecord& record);
// What a person does to a palette: a click (item -1: the close box), a new
// client size, a tooltip request (answers the callback's answer).
KVHOST_API int32_t ClickDialogItem(int16_t dialog, int16_t item);
KVHOST_API int32_t ResizeDialog(int16_t dialog, int16_t width, int16_t height);
KVHOST_API int32_t RequestToolTip(int16_t dialog, int16_t item, std::u16string& text);
// The host's control message to a registered modeless window; for 7 the
// answer is the visibility.
KVHOST_API int32_t SendModelessMessage(int16_t dialog, int32_t message, bool* answer = nullptr);
// A line per dialog for the console.
KVHOST_API std::string DescribeDialog(const DialogRecord& record);

} // namespace kvhost::control
