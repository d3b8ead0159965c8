#include "QuestionDialog.h"

#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"
#include "host/api/HostApi.h"

#include <fstream>
#include <iterator>

namespace {

constexpr DG::Color kBackground{240, 240, 240, 255};
constexpr DG::Color kCaptionText{128, 128, 128, 255};
constexpr DG::Color kButtonFiller{241, 241, 241, 255};
constexpr DG::Point kNoSize{0, 0};

DG::Point Size(int w, int h) { return DG::Point{static_cast<int16_t>(w), static_cast<int16_t>(h)}; }

} // namespace

std::u16string ToUniString(const std::wstring& text)
{
    const std::wstring units = CUtils::As2BytesBuffer(text);
    std::u16string out;
    out.reserve(units.size());
    for (wchar_t c : units)
        out.push_back(static_cast<char16_t>(c));
    return out;
}

std::wstring ToWString(const std::u16string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (char16_t c : text)
        out.push_back(static_cast<wchar_t>(c));
    return out;
}

std::u16string GetLocalizedText(LocalizedStringCode code) { return ToUniString(LocalizationManager::GetW(code)); }

DG::UserItem* MakeFiller(const DG::Dialog& dialog, const DG::Color& color)
{
    auto* filler = new DG::UserItem(dialog, 0, 0);
    filler->SetBackground(color);
    return filler;
}

ValuedButton* MakeValuedButton(QuestionDialog& dialog, const std::u16string& text, int value)
{
    auto* button = new ValuedButton(dialog, 0, 0);
    button->Attach(dialog);
    button->SetText(text);
    button->SetValue(value);
    return button;
}

ValuedButton* MakeValuedButton(QuestionDialog& dialog, LocalizedStringCode text, int value)
{
    return MakeValuedButton(dialog, GetLocalizedText(text), value);
}

QuestionDialog::QuestionDialog(bool useWindowCaption)
    : DG::ModalDialog(350, 210, kvhost::NewGuid(), 0, 0, useWindowCaption ? 0 : 64), useWindowCaption_(useWindowCaption)
{
    captionText_ = new DG::LeftText(*this, 0, 1024, 0);
    captionText_->SetBackground(kBackground);
    captionText_->SetTextColor(kCaptionText);
    messageText_ = new DG::LeftText(*this, 0, 0, 0);
    messageText_->SetBackground(kBackground);
    messageEdit_ = new DG::MultiLineEdit(*this, 4096, 32, 0, 256);
    checkBox_ = new DG::CheckBox(*this);
    checkBoxLabel_ = new DG::LeftText(*this, 0, 0, 0);
    checkBoxLabel_->SetBackground(kBackground);

    cards_ = new CardLayout();
    cards_->AddItem(messageText_, 0, kNoSize)->AddItem(messageEdit_, 0, kNoSize);

    auto* checkAlign = new AlignLayout(15, 15, 50, 50);
    checkAlign->AddItem(checkBox_, DockLayout::Center, Size(15, 15))
        ->AddItem(MakeFiller(*this, kBackground), DockLayout::Left, kNoSize)
        ->AddItem(MakeFiller(*this, kBackground), DockLayout::Right, kNoSize)
        ->AddItem(MakeFiller(*this, kBackground), DockLayout::Top, kNoSize)
        ->AddItem(MakeFiller(*this, kBackground), DockLayout::Bottom, kNoSize);
    checkRow_ = new DockLayout(20, 0, 0, 0);
    checkRow_->AddItem(checkBoxLabel_, DockLayout::Center, kNoSize)->AddChild(checkAlign, DockLayout::Left);

    lowerRows_ = new FlowLayout(false, 0, 0, true);
    lowerRows_->AddChild(checkRow_, 0);

    buttonBar_ = new FlowLayout(true, 0, 0, true);

    auto* top = new DockLayout(10, 0, 0, 0);
    top->AddItem(captionText_, DockLayout::Center, Size(0, 30))
        ->AddItem(MakeFiller(*this, kBackground), DockLayout::Left, kNoSize);

    auto* message = new DockLayout(0, 0, 0, -1);
    message->AddChild(cards_, DockLayout::Center)->AddChild(lowerRows_, DockLayout::Bottom);
    auto* body = new DockLayout(10, 10, 10, 0);
    body->AddChild(message, DockLayout::Center)
        ->AddItem(MakeFiller(*this, kBackground), DockLayout::Left, kNoSize)
        ->AddItem(MakeFiller(*this, kBackground), DockLayout::Right, kNoSize)
        ->AddItem(MakeFiller(*this, kBackground), DockLayout::Top, kNoSize);

    auto* bottom = new DockLayout(0, 9, -1, 9);
    bottom->AddItem(MakeFiller(*this, kBackground), DockLayout::Center, kNoSize)
        ->AddItem(MakeFiller(*this, kBackground), DockLayout::Top, kNoSize)
        ->AddItem(MakeFiller(*this, kBackground), DockLayout::Bottom, kNoSize)
        ->AddChild(buttonBar_, DockLayout::Right);

    auto* root = new DockLayout(0, -1, 0, 48);
    root->AddChild(top, DockLayout::Top)->AddChild(body, DockLayout::Center)->AddChild(bottom, DockLayout::Bottom);
    root_ = root;
}

QuestionDialog::~QuestionDialog() { delete root_; }

void QuestionDialog::SetTitle(const std::u16string& title)
{
    captionText_->SetText(title);
    DG::ModalDialog::SetTitle(title);
}

void QuestionDialog::SetMessage(const std::u16string& message)
{
    messageText_->SetText(message);
    messageEdit_->SetText(message);
}

void QuestionDialog::SetIcon(const std::wstring& fileName)
{
    const std::wstring path = CUtils::GetModuleDirPath() + L"/Graphics/" + fileName;
    std::ifstream in(CUtils::WstringToStringUTF8(path), std::ios::binary);
    if (!in)
        return;
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DG::ModalDialog::SetIcon(png);
}

void QuestionDialog::AddButton(const std::u16string& text, int value)
{
    buttonBar_->AddItem(MakeValuedButton(*this, text, value), 0, Size(96, 0))
        ->AddItem(MakeFiller(*this, kButtonFiller), 0, Size(10, 0));
}

void QuestionDialog::AddButton(LocalizedStringCode text, int value) { AddButton(GetLocalizedText(text), value); }

void QuestionDialog::SetCheckBoxText(const std::u16string& text) { checkBoxLabel_->SetText(text); }

int QuestionDialog::Run()
{
    if (buttonSet_ == 0 || buttonSet_ == 3)
        AddButton(LocalizedStringCode::STR_OK, 0);
    if (buttonSet_ == 1 || buttonSet_ == 2) {
        AddButton(LocalizedStringCode::STR_YES, 0);
        AddButton(LocalizedStringCode::STR_NO, 1);
    }
    if (buttonSet_ == 2 || buttonSet_ == 3)
        AddButton(LocalizedStringCode::STR_CANCEL, -1);
    ShowAllItems();
    if (useWindowCaption_)
        captionText_->Hide();
    if (checkBoxLabel_->GetText().empty())
        checkRow_->SetVisible(false);

    const std::u16string text = messageText_->GetText();
    int rows = 0;
    for (size_t b = static_cast<size_t>(-1), c; (c = text.find(u'\n', b + 1)) != std::u16string::npos; b = c)
        rows += (static_cast<int>(c) - static_cast<int>(b) + 1) / 60 + 1;
    cards_->SetActiveCard(rows < 12 ? 0 : 1);

    root_->SetBounds(0, 0, GetClientWidth(), GetClientHeight());
    if (!Invoke())
        result_ = -1;
    return result_;
}

void QuestionDialog::ButtonClicked(const DG::ButtonClickEvent& event)
{
    if (auto* button = dynamic_cast<ValuedButton*>(event.source)) {
        result_ = button->GetValue();
        PostCloseRequest(1);
    }
}

InputDialog::InputDialog(bool useWindowCaption) : QuestionDialog(useWindowCaption)
{
    SetClientHeight(220, 1, false);
    userNameLabel_ = new DG::LeftText(*this, 0, 0, 0);
    userNameEdit_ = new DG::TextEdit(*this, 0, 0, 0, 0);
    passwordLabel_ = new DG::LeftText(*this, 0, 0, 0);
    passwordEdit_ = new DG::PasswordEdit(*this, 0, 0, 0, 0);
    userNameLabel_->SetText(GetLocalizedText(LocalizedStringCode::STR_USERNAME));
    passwordLabel_->SetText(GetLocalizedText(LocalizedStringCode::STR_PASSWORD));
    GetLowerRows()
        ->AddItem(userNameLabel_, 0, Size(0, 20))
        ->AddItem(userNameEdit_, 0, Size(0, 20))
        ->AddItem(passwordLabel_, 0, Size(0, 20))
        ->AddItem(passwordEdit_, 0, Size(0, 20));
    SetButtonSet(3);
}

int ShowQuestion(const std::wstring& message, LocalizedStringCode title, const LocalizedStringCode* buttons, int count)
{
    QuestionDialog dialog(true);
    dialog.SetTitle(GetLocalizedText(title));
    dialog.SetMessage(ToUniString(message));
    dialog.SetIcon(L"korvel_icon.png");
    dialog.SetButtonSet(4);
    for (int i = 0; i < count; ++i)
        dialog.AddButton(buttons[i], i);
    return dialog.Run();
}

void WriteReportMessage(const std::string& text) { kvhost::WriteReport(kvhost::ToHostString(text), true); }
