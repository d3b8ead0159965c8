#pragma once

#include "browser/CefBase.h"

#include <string>
#include <vector>

class CefBrowser;
class CefFrame;

// Keys as the engine hands them to the client before the page sees them.
enum cef_key_event_type_t
{
    KEYEVENT_RAWKEYDOWN = 0,
    KEYEVENT_KEYDOWN = 1,
    KEYEVENT_KEYUP = 2,
    KEYEVENT_CHAR = 3
};
enum
{
    EVENTFLAG_SHIFT_DOWN = 2,
    EVENTFLAG_CONTROL_DOWN = 4,
    EVENTFLAG_ALT_DOWN = 8
};

struct CefKeyEvent
{
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    uint32_t modifiers = 0;
    int windows_key_code = 0;
    int native_key_code = 0;
};

class CefKeyboardHandler : public CefBaseRefCounted
{
public:
    // True: the key is taken and does not reach the page.
    virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent&, void* /*osEvent*/,
                               bool* /*isKeyboardShortcut*/)
    {
        return false;
    }
};

// What a context menu was opened on.
enum cef_context_menu_type_flags_t
{
    CM_TYPEFLAG_NONE = 0,
    CM_TYPEFLAG_PAGE = 1,
    CM_TYPEFLAG_FRAME = 2,
    CM_TYPEFLAG_LINK = 4,
    CM_TYPEFLAG_MEDIA = 8,
    CM_TYPEFLAG_SELECTION = 16,
    CM_TYPEFLAG_EDITABLE = 32
};
enum cef_menu_item_type_t
{
    MENUITEMTYPE_NONE = 0,
    MENUITEMTYPE_COMMAND = 1,
    MENUITEMTYPE_SEPARATOR = 5
};

class CefContextMenuParams : public CefBaseRefCounted
{
public:
    CefContextMenuParams(int typeFlags, int x, int y) : typeFlags_(typeFlags), x_(x), y_(y) {}
    int GetTypeFlags() const { return typeFlags_; }
    int GetXCoord() const { return x_; }
    int GetYCoord() const { return y_; }

private:
    int typeFlags_, x_, y_;
    IMPLEMENT_REFCOUNTING(CefContextMenuParams);
};

class CefMenuModel : public CefBaseRefCounted
{
public:
    struct Item
    {
        cef_menu_item_type_t type;
        int commandId;
        CefString label;
    };
    bool Clear()
    {
        items_.clear();
        return true;
    }
    size_t GetCount() const { return items_.size(); }
    bool AddItem(int commandId, const CefString& label)
    {
        items_.push_back({MENUITEMTYPE_COMMAND, commandId, label});
        return true;
    }
    bool AddSeparator()
    {
        items_.push_back({MENUITEMTYPE_SEPARATOR, -1, CefString()});
        return true;
    }
    const std::vector<Item>& Items() const { return items_; }

private:
    std::vector<Item> items_;
    IMPLEMENT_REFCOUNTING(CefMenuModel);
};

class CefContextMenuHandler : public CefBaseRefCounted
{
public:
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                                     CefRefPtr<CefMenuModel>)
    {}
    // True: the client carried the command out (the engine does nothing).
    virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                                      int /*commandId*/, int /*eventFlags*/)
    {
        return false;
    }
};

struct CefPoint
{
    int x = 0, y = 0;
};
