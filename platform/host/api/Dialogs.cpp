// The dialog toolkit: dialogs and their items kept by id, modal runs against
// the answer queue, palettes with their callback and modeless registration.
#include "host/api/Dialogs.h"
#include "host/api/HostApi.h"
#include "host/api/HostState.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

namespace kvhost::detail {

struct DgItem
{
    control::DialogItemRecord record;
    std::vector<DG::ButtonObserver*> observers;
};

struct DgDialog
{
    control::DialogRecord record;
    Module* owner = nullptr;
    std::vector<DgItem> items;
    int16_t nextItem = 1;
    DG::DialogCallback callback = nullptr;
    intptr_t userData = 0;
    DG::ModelessCallback modeless = nullptr;
    bool closeRequested = false;
    int32_t response = 0;
};

struct DgState
{
    std::map<int16_t, DgDialog> dialogs;
    int16_t nextDialog = 1;
    std::vector<control::DialogRecord> shown;
};

DgState& Dg()
{
    static DgState state;
    return state;
}

void ResetDialogs() { Dg() = DgState{}; }

} // namespace kvhost::detail

namespace {

using namespace kvhost;
using namespace kvhost::detail;

DgDialog* Find(int16_t id)
{
    if (!MainThreadCall("DG"))
        return nullptr;
    auto it = Dg().dialogs.find(id);
    return it == Dg().dialogs.end() ? nullptr : &it->second;
}

DgItem* FindItem(int16_t dialog, int16_t item)
{
    DgDialog* d = Find(dialog);
    if (!d)
        return nullptr;
    for (DgItem& i : d->items)
        if (i.record.id == item)
            return &i;
    return nullptr;
}

int16_t NewDialog(bool palette, int16_t width, int16_t height, int32_t grow, int32_t frame, int32_t caption,
                  const Guid& guid)
{
    if (!MainThreadCall("DG::Create"))
        return 0;
    DgState& s = Dg();
    while (s.dialogs.count(s.nextDialog) || s.nextDialog <= 0)
        s.nextDialog = static_cast<int16_t>(s.nextDialog <= 0 ? 1 : s.nextDialog + 1);
    const int16_t id = s.nextDialog++;
    DgDialog& d = s.dialogs[id];
    d.owner = CurrentModule();
    d.record.id = id;
    d.record.palette = palette;
    d.record.width = width;
    d.record.height = height;
    d.record.grow = grow;
    d.record.frame = frame;
    d.record.caption = caption;
    d.record.guid = guid.ToText();
    return id;
}

void Snapshot(const DgDialog& d, control::DialogRecord& out)
{
    out = d.record;
    out.items.clear();
    for (const DgItem& i : d.items)
        out.items.push_back(i.record);
}

int32_t Callback(DgDialog& d, int32_t message, int16_t item, intptr_t data)
{
    if (!d.callback)
        return 0;
    DG::DialogCallback cb = d.callback;
    const int16_t id = d.record.id;
    const intptr_t user = d.userData;
    // The dialog may be gone when the callback returns.
    return Guarded(d.owner, "dialog callback", [&] { return cb(message, id, item, user, data); });
}

const char* TypeName(int32_t type)
{
    switch (type) {
    case DG::Item_IconButton: return "iconbutton";
    case DG::Item_Button: return "button";
    case DG::Item_CheckBox: return "check";
    case DG::Item_TextEdit: return "edit";
    case DG::Item_PasswordEdit: return "password";
    case DG::Item_MultiLineEdit: return "multiline";
    case DG::Item_LeftText: return "text";
    case DG::Item_Separator: return "separator";
    case DG::Item_UserItem: return "user";
    default: return "item";
    }
}

void Click(int16_t dialog, int16_t item)
{
    DgItem* i = FindItem(dialog, item);
    if (!i)
        return;
    std::vector<DG::ButtonObserver*> observers = i->observers;
    DgDialog* d = Find(dialog);
    Module* owner = d ? d->owner : nullptr;
    for (DG::ButtonObserver* o : observers)
        Guarded(owner, "button observer", [&] {
            o->ButtonClicked(dialog, item);
            return 0;
        });
}

} // namespace

namespace DG {

int16_t CreateModalDialog(int16_t width, int16_t height, int32_t grow, int32_t frame, int32_t caption, const Guid& guid)
{
    return NewDialog(false, width, height, grow, frame, caption, guid);
}

int16_t CreateBlankPalette(int16_t width, int16_t height, int32_t grow, int32_t close, int32_t caption, int32_t frame,
                           DialogCallback callback, intptr_t userData, const Guid& guid)
{
    (void)close;
    const int16_t id = NewDialog(true, width, height, grow, frame, caption, guid);
    if (DgDialog* d = Find(id)) {
        d->callback = callback;
        d->userData = userData;
    }
    return id;
}

void DestroyDialog(int16_t dialog)
{
    if (!Find(dialog))
        return;
    Dg().dialogs.erase(dialog);
}

bool DialogExists(int16_t dialog) { return Find(dialog) != nullptr; }

void SetTitle(int16_t dialog, const std::u16string& title)
{
    if (DgDialog* d = Find(dialog))
        d->record.title = title;
}

std::u16string GetTitle(int16_t dialog)
{
    DgDialog* d = Find(dialog);
    return d ? d->record.title : std::u16string();
}

void SetClientSize(int16_t dialog, int16_t width, int16_t height, int32_t, bool)
{
    if (DgDialog* d = Find(dialog)) {
        d->record.width = width;
        d->record.height = height;
    }
}

void SetClientHeight(int16_t dialog, int16_t height, int32_t, bool)
{
    if (DgDialog* d = Find(dialog))
        d->record.height = height;
}

void SetMinClientSize(int16_t dialog, int16_t width, int16_t height)
{
    if (DgDialog* d = Find(dialog)) {
        d->record.minWidth = width;
        d->record.minHeight = height;
    }
}

int16_t GetClientWidth(int16_t dialog)
{
    DgDialog* d = Find(dialog);
    return d ? d->record.width : 0;
}

int16_t GetClientHeight(int16_t dialog)
{
    DgDialog* d = Find(dialog);
    return d ? d->record.height : 0;
}

void SetClientPosition(int16_t dialog, int16_t x, int16_t y, int32_t)
{
    if (DgDialog* d = Find(dialog)) {
        d->record.x = x;
        d->record.y = y;
    }
}

bool SetIcon(int16_t dialog, const std::string& png)
{
    DgDialog* d = Find(dialog);
    if (!d)
        return false;
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    d->record.hasIcon = png.size() > signature.size() && png.compare(0, signature.size(), signature) == 0;
    return d->record.hasIcon;
}

bool HasIcon(int16_t dialog)
{
    DgDialog* d = Find(dialog);
    return d && d->record.hasIcon;
}

void ShowAllItems(int16_t dialog)
{
    if (DgDialog* d = Find(dialog))
        for (DgItem& i : d->items)
            i.record.visible = true;
}

void BeginMoveGrowItems(int16_t dialog)
{
    if (DgDialog* d = Find(dialog))
        ++d->record.moveGrowBatches;
}

void EndMoveGrowItems(int16_t) {}

void SetFocus(int16_t dialog, int16_t item)
{
    if (DgDialog* d = Find(dialog))
        d->record.focus = item;
}

void PostCloseRequest(int16_t dialog, int32_t response)
{
    if (DgDialog* d = Find(dialog)) {
        d->closeRequested = true;
        d->response = response;
    }
}

bool InvokeModal(int16_t dialog)
{
    DgDialog* d = Find(dialog);
    if (!d || d->record.palette)
        return false;
    d->closeRequested = false;
    control::DialogRecord shown;
    Snapshot(*d, shown);
    control::Say(control::DescribeDialog(shown));
    bool accepted = false;
    while (true) {
        std::optional<std::string> answer;
        {
            auto& answers = HostState().answers;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
        }
        if (!answer) {
            control::Say("dialog cancelled (no answer)");
            break;
        }
        // "<button id or text>[;<item id>=<value>...]": the values are typed first.
        std::vector<std::string> parts;
        std::stringstream in(*answer);
        for (std::string part; std::getline(in, part, ';');)
            parts.push_back(part);
        if (parts.empty())
            parts.push_back("");
        for (size_t k = 1; k < parts.size(); ++k) {
            const size_t eq = parts[k].find('=');
            if (eq == std::string::npos)
                continue;
            // An item by its id, or the first of a kind by the kind's name ("edit", "password").
            const std::string key = parts[k].substr(0, eq);
            int16_t id = static_cast<int16_t>(std::atoi(key.c_str()));
            if (key.find_first_not_of("0123456789") != std::string::npos)
                for (const DgItem& i : d->items)
                    if (key == TypeName(i.record.type)) {
                        id = i.record.id;
                        break;
                    }
            if (DgItem* i = FindItem(dialog, id)) {
                if (i->record.type == DG::Item_CheckBox)
                    i->record.checked = parts[k].substr(eq + 1) == "1";
                else
                    i->record.text = ToHostString(parts[k].substr(eq + 1));
            }
        }
        const std::string& button = parts[0];
        int16_t target = 0;
        const bool number = !button.empty() && button.find_first_not_of("-0123456789") == std::string::npos;
        if (number) {
            target = static_cast<int16_t>(std::atoi(button.c_str()));
        } else if (!button.empty()) {
            for (const DgItem& i : d->items)
                if (i.record.type == DG::Item_Button && i.record.visible && ToUtf8(i.record.text) == button) {
                    target = i.record.id;
                    break;
                }
        }
        if (target <= 0) {
            control::Say("dialog closed without a button");
            break;
        }
        control::Say("dialog click " + std::to_string(target));
        Click(dialog, target);
        d = Find(dialog);
        if (!d)
            return false;
        if (d->closeRequested) {
            accepted = d->response == 1;
            control::Say(std::string("dialog closed ") + (accepted ? "accepted" : "cancelled"));
            break;
        }
    }
    Snapshot(*d, shown);
    shown.accepted = accepted;
    Dg().shown.push_back(shown);
    return accepted;
}

void BeginEventProcessing(int16_t dialog)
{
    if (DgDialog* d = Find(dialog))
        Callback(*d, Msg_Init, 0, 0);
}

void ShowModeless(int16_t dialog, int32_t flags)
{
    if (DgDialog* d = Find(dialog)) {
        const bool was = d->record.visible;
        d->record.visible = true;
        d->record.showFlags = flags;
        if (!was) {
            control::DialogRecord r;
            Snapshot(*d, r);
            control::Say(control::DescribeDialog(r) + " shown");
        }
    }
}

void HideModeless(int16_t dialog)
{
    if (DgDialog* d = Find(dialog)) {
        if (d->record.visible)
            control::Say("palette hidden: " + ToUtf8(d->record.title));
        d->record.visible = false;
    }
}

bool IsDialogVisible(int16_t dialog)
{
    DgDialog* d = Find(dialog);
    return d && d->record.visible;
}

void CloseModeless(int16_t dialog)
{
    DgDialog* d = Find(dialog);
    if (!d)
        return;
    control::Say("palette closed: " + ToUtf8(d->record.title));
    Callback(*d, Msg_Close, 0, 0);
    Dg().dialogs.erase(dialog);
}

namespace {
void SetEnabled(int16_t dialog, int16_t item, bool enabled)
{
    DgDialog* d = Find(dialog);
    if (!d)
        return;
    for (DgItem& i : d->items)
        if (item == 0 || i.record.id == item)
            i.record.enabled = enabled;
}
} // namespace

void EnableItem(int16_t dialog, int16_t item) { SetEnabled(dialog, item, true); }
void DisableItem(int16_t dialog, int16_t item) { SetEnabled(dialog, item, false); }

int16_t AppendItem(int16_t dialog, int32_t type, int32_t subtype, int32_t value, const Rect& rect)
{
    DgDialog* d = Find(dialog);
    if (!d)
        return 0;
    DgItem item;
    item.record.id = d->nextItem++;
    item.record.type = type;
    item.record.subtype = subtype;
    item.record.value = value;
    item.record.rect = rect;
    d->items.push_back(item);
    return item.record.id;
}

void RemoveItem(int16_t dialog, int16_t item)
{
    if (DgDialog* d = Find(dialog))
        d->items.erase(
            std::remove_if(d->items.begin(), d->items.end(), [&](const DgItem& i) { return i.record.id == item; }),
            d->items.end());
}

Rect GetItemRect(int16_t dialog, int16_t item)
{
    DgItem* i = FindItem(dialog, item);
    return i ? i->record.rect : Rect{};
}

void SetItemRect(int16_t dialog, int16_t item, const Rect& rect)
{
    if (DgItem* i = FindItem(dialog, item)) {
        i->record.rect = rect;
        ++i->record.rectChanges;
    }
}

void MoveItem(int16_t dialog, int16_t item, int16_t x, int16_t y)
{
    if (DgItem* i = FindItem(dialog, item)) {
        Rect& r = i->record.rect;
        const int16_t w = r.GetWidth(), h = r.GetHeight();
        r = Rect{x, y, static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)};
        ++i->record.rectChanges;
    }
}

bool IsItemVisible(int16_t dialog, int16_t item)
{
    DgItem* i = FindItem(dialog, item);
    return i && i->record.visible;
}

void SetItemVisible(int16_t dialog, int16_t item, bool visible)
{
    if (DgItem* i = FindItem(dialog, item))
        i->record.visible = visible;
}

bool IsItemEnabled(int16_t dialog, int16_t item)
{
    DgItem* i = FindItem(dialog, item);
    return i && i->record.enabled;
}

std::u16string GetItemText(int16_t dialog, int16_t item)
{
    DgItem* i = FindItem(dialog, item);
    return i ? i->record.text : std::u16string();
}

void SetItemText(int16_t dialog, int16_t item, const std::u16string& text)
{
    if (DgItem* i = FindItem(dialog, item))
        i->record.text = text;
}

void SetItemBackground(int16_t dialog, int16_t item, const Color& color)
{
    if (DgItem* i = FindItem(dialog, item)) {
        i->record.background = color;
        i->record.hasBackground = true;
    }
}

void SetItemTextColor(int16_t dialog, int16_t item, const Color& color)
{
    if (DgItem* i = FindItem(dialog, item)) {
        i->record.textColor = color;
        i->record.hasTextColor = true;
    }
}

void SetItemFont(int16_t dialog, int16_t item, int32_t font)
{
    if (DgItem* i = FindItem(dialog, item))
        i->record.font = font;
}

void SetItemIcon(int16_t dialog, int16_t item, int32_t iconId)
{
    DgItem* i = FindItem(dialog, item);
    if (!i)
        return;
    std::string bytes;
    if (CurrentModule() && kvhost::GetResourceIcon(iconId, bytes) != NoError) {
        control::Say("icon " + std::to_string(iconId) + " not found");
        i->record.icon = 0;
        return;
    }
    i->record.icon = iconId;
}

bool GetItemChecked(int16_t dialog, int16_t item)
{
    DgItem* i = FindItem(dialog, item);
    return i && i->record.checked;
}

void SetItemChecked(int16_t dialog, int16_t item, bool checked)
{
    if (DgItem* i = FindItem(dialog, item))
        i->record.checked = checked;
}

void AttachButtonObserver(int16_t dialog, int16_t item, ButtonObserver* observer)
{
    if (DgItem* i = FindItem(dialog, item))
        if (observer && std::find(i->observers.begin(), i->observers.end(), observer) == i->observers.end())
            i->observers.push_back(observer);
}

void DetachButtonObserver(int16_t dialog, int16_t item, ButtonObserver* observer)
{
    if (DgItem* i = FindItem(dialog, item))
        i->observers.erase(std::remove(i->observers.begin(), i->observers.end(), observer), i->observers.end());
}

int32_t RegisterModelessWindow(int16_t dialog, ModelessCallback callback, int32_t flags, const Guid&)
{
    KVH_MAIN_ONLY("RegisterModelessWindow");
    DgDialog* d = Find(dialog);
    if (!d || !d->record.palette)
        return APIERR_BADWINDOW;
    if (!callback)
        return APIERR_BADPARS;
    if (d->record.registered)
        return APIERR_WINDEXIST;
    d->modeless = callback;
    d->record.registered = true;
    d->record.modelessFlags = flags;
    control::Say("modeless window registered: " + ToUtf8(d->record.title));
    return NoError;
}

int32_t UnregisterModelessWindow(int16_t dialog)
{
    KVH_MAIN_ONLY("UnregisterModelessWindow");
    DgDialog* d = Find(dialog);
    if (!d || !d->record.registered)
        return APIERR_WINDNOTEXIST;
    d->modeless = nullptr;
    d->record.registered = false;
    return NoError;
}

} // namespace DG

namespace kvhost::control {

std::vector<DialogRecord> ShownDialogs() { return Dg().shown; }

void ClearShownDialogs() { Dg().shown.clear(); }

std::vector<DialogRecord> LiveDialogs()
{
    std::vector<DialogRecord> out;
    for (const auto& [id, d] : Dg().dialogs) {
        out.emplace_back();
        Snapshot(d, out.back());
    }
    return out;
}

bool FindLiveDialog(int16_t id, DialogRecord& record)
{
    auto it = Dg().dialogs.find(id);
    if (it == Dg().dialogs.end())
        return false;
    Snapshot(it->second, record);
    return true;
}

int32_t ClickDialogItem(int16_t dialog, int16_t item)
{
    KVH_MAIN_ONLY("ClickDialogItem");
    DgDialog* d = Find(dialog);
    if (!d)
        return APIERR_WINDNOTEXIST;
    if (item != -1 && !FindItem(dialog, item))
        return APIERR_BADINDEX;
    Say("palette click " + std::to_string(item) + ": " + ToUtf8(d->record.title));
    if (item != -1)
        Click(dialog, item);
    d = Find(dialog);
    return d ? Callback(*d, DG::Msg_Click, item, 0) : NoError;
}

int32_t ResizeDialog(int16_t dialog, int16_t width, int16_t height)
{
    KVH_MAIN_ONLY("ResizeDialog");
    DgDialog* d = Find(dialog);
    if (!d)
        return APIERR_WINDNOTEXIST;
    // A docked palette takes the size its dock gives it, below its minimum too.
    d->record.width = width;
    d->record.height = height;
    return Callback(*d, DG::Msg_Grow, 0, 0);
}

int32_t RequestToolTip(int16_t dialog, int16_t item, std::u16string& text)
{
    KVH_MAIN_ONLY("RequestToolTip");
    DgDialog* d = Find(dialog);
    if (!d)
        return APIERR_WINDNOTEXIST;
    DG::ToolTipRequest request;
    request.item = item;
    const int32_t answer = Callback(*d, DG::Msg_ToolTip, item, reinterpret_cast<intptr_t>(&request));
    text = answer == 1 ? request.text : std::u16string();
    return answer;
}

int32_t SendModelessMessage(int16_t dialog, int32_t message, bool* answer)
{
    KVH_MAIN_ONLY("SendModelessMessage");
    DgDialog* d = Find(dialog);
    if (!d || !d->modeless)
        return APIERR_WINDNOTEXIST;
    DG::ModelessCallback cb = d->modeless;
    bool visible = false;
    const int32_t rc = Guarded(d->owner, "modeless window callback",
                               [&] { return cb(dialog, message, reinterpret_cast<intptr_t>(&visible)); });
    if (answer)
        *answer = visible;
    return rc;
}

std::string DescribeDialog(const DialogRecord& r)
{
    std::string line = std::string(r.palette ? "palette" : "dialog") + " [" + ToUtf8(r.title) + "] " +
                       std::to_string(r.width) + "x" + std::to_string(r.height);
    if (r.hasIcon)
        line += " icon";
    for (const DialogItemRecord& i : r.items) {
        if (!i.visible)
            continue;
        line += " " + std::to_string(i.id) + ":" + TypeName(i.type);
        if (i.type != DG::Item_PasswordEdit && !i.text.empty())
            line += "=\"" + ToUtf8(i.text) + "\"";
        if (i.icon)
            line += "#" + std::to_string(i.icon);
    }
    return line;
}

} // namespace kvhost::control
