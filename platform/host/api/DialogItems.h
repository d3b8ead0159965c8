#pragma once

// Objects over the dialog toolkit's ids: a dialog owns nothing but its id; an
// item removes itself from its dialog when it is destroyed.
#include "host/api/Dialogs.h"

#include <memory>
#include <string>
#include <vector>

namespace DG {

class Dialog
{
public:
    explicit Dialog(int16_t id) : id_(id) {}
    virtual ~Dialog() { DestroyDialog(id_); }
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    int16_t GetId() const { return id_; }
    void SetTitle(const std::u16string& title) { DG::SetTitle(id_, title); }
    std::u16string GetTitle() const { return DG::GetTitle(id_); }
    int16_t GetClientWidth() const { return DG::GetClientWidth(id_); }
    int16_t GetClientHeight() const { return DG::GetClientHeight(id_); }
    void SetClientHeight(int16_t height, int32_t fix, bool keep) { DG::SetClientHeight(id_, height, fix, keep); }
    void SetClientSize(int16_t width, int16_t height, int32_t fix, bool keep)
    {
        DG::SetClientSize(id_, width, height, fix, keep);
    }
    bool SetIcon(const std::string& png) { return DG::SetIcon(id_, png); }
    void ShowAllItems() { DG::ShowAllItems(id_); }

protected:
    int16_t id_ = 0;
};

class ModalDialog : public Dialog
{
public:
    ModalDialog(int16_t width, int16_t height, const kvhost::Guid& guid, int32_t grow, int32_t frame, int32_t caption)
        : Dialog(CreateModalDialog(width, height, grow, frame, caption, guid))
    {}
    // True when a button closed it accepted.
    bool Invoke() { return InvokeModal(id_); }
    void PostCloseRequest(int32_t response) { DG::PostCloseRequest(id_, response); }
};

class Item
{
public:
    Item(const Dialog& dialog, int32_t type, int32_t subtype = 0, int32_t value = 0)
        : dialog_(dialog.GetId()), id_(AppendItem(dialog.GetId(), type, subtype, value, Rect{}))
    {}
    virtual ~Item() { RemoveItem(dialog_, id_); }
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    int16_t GetId() const { return id_; }
    int16_t GetDialogId() const { return dialog_; }
    Rect GetRect() const { return GetItemRect(dialog_, id_); }
    void SetRect(const Rect& rect) { SetItemRect(dialog_, id_, rect); }
    bool IsVisible() const { return IsItemVisible(dialog_, id_); }
    void SetVisibility(bool visible) { SetItemVisible(dialog_, id_, visible); }
    void Show() { SetVisibility(true); }
    void Hide() { SetVisibility(false); }
    std::u16string GetText() const { return GetItemText(dialog_, id_); }
    void SetText(const std::u16string& text) { SetItemText(dialog_, id_, text); }
    void SetBackground(const Color& color) { SetItemBackground(dialog_, id_, color); }
    void SetTextColor(const Color& color) { SetItemTextColor(dialog_, id_, color); }

private:
    int16_t dialog_;
    int16_t id_;
};

struct ButtonClickEvent
{
    Item* source = nullptr;
};

class ButtonItemObserver
{
public:
    virtual ~ButtonItemObserver() = default;
    virtual void ButtonClicked(const ButtonClickEvent& event) = 0;
};

class LeftText : public Item
{
public:
    LeftText(const Dialog& dialog, int32_t frame, int32_t verticalAlignment, int32_t truncation)
        : Item(dialog, Item_LeftText, frame, verticalAlignment | truncation)
    {}
};

class MultiLineEdit : public Item
{
public:
    MultiLineEdit(const Dialog& dialog, int32_t scroll, int32_t frame, int32_t update, int32_t readOnly)
        : Item(dialog, Item_MultiLineEdit, scroll | frame, update | readOnly)
    {}
};

class TextEdit : public Item
{
public:
    TextEdit(const Dialog& dialog, int32_t maxLength, int32_t frame, int32_t update, int32_t readOnly)
        : Item(dialog, Item_TextEdit, frame, maxLength | update | readOnly)
    {}
};

class PasswordEdit : public Item
{
public:
    PasswordEdit(const Dialog& dialog, int32_t maxLength, int32_t frame, int32_t update, int32_t readOnly)
        : Item(dialog, Item_PasswordEdit, frame, maxLength | update | readOnly)
    {}
};

class CheckBox : public Item
{
public:
    explicit CheckBox(const Dialog& dialog) : Item(dialog, Item_CheckBox) {}
    bool IsChecked() const { return GetItemChecked(GetDialogId(), GetId()); }
    void SetChecked(bool checked) { SetItemChecked(GetDialogId(), GetId(), checked); }
};

class UserItem : public Item
{
public:
    UserItem(const Dialog& dialog, int32_t type, int32_t frame) : Item(dialog, Item_UserItem, type, frame) {}
};

class Button : public Item
{
public:
    Button(const Dialog& dialog, int32_t type, int32_t frame) : Item(dialog, Item_Button, type, frame) {}
    ~Button() override
    {
        for (auto& f : forwarders_)
            DetachButtonObserver(GetDialogId(), GetId(), f.get());
    }
    void Attach(ButtonItemObserver& observer)
    {
        forwarders_.push_back(std::make_unique<Forwarder>(*this, observer));
        AttachButtonObserver(GetDialogId(), GetId(), forwarders_.back().get());
    }

private:
    struct Forwarder : ButtonObserver
    {
        Forwarder(Button& b, ButtonItemObserver& o) : button(b), observer(o) {}
        void ButtonClicked(int16_t, int16_t) override { observer.ButtonClicked(ButtonClickEvent{&button}); }
        Button& button;
        ButtonItemObserver& observer;
    };
    std::vector<std::unique_ptr<Forwarder>> forwarders_;
};

} // namespace DG
