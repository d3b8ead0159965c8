#pragma once

// The add-ons' own modal questions: a title, a message, a row of buttons that
// each return a value; InputDialog adds a user name and a password.
#include "Foundation/LocalizedStringCode.h"
#include "Layout.h"

#include <string>

class ValuedButton : public DG::Button
{
public:
    ValuedButton(const DG::Dialog& dialog, int32_t type, int32_t frame) : DG::Button(dialog, type, frame) {}
    int GetValue() const { return value_; }
    void SetValue(int value) { value_ = value; }

private:
    int value_ = 0;
};

class QuestionDialog : public DG::ModalDialog, public DG::ButtonItemObserver
{
public:
    // buttonSet: 0 OK; 1 Yes, No; 2 Yes, No, Cancel; 3 OK, Cancel; else none.
    explicit QuestionDialog(bool useWindowCaption);
    ~QuestionDialog() override;

    void SetTitle(const std::u16string& title);
    void SetMessage(const std::u16string& message);
    // An image of the "Graphics" folder beside the module; a missing file leaves no icon.
    void SetIcon(const std::wstring& fileName);
    void SetButtonSet(int buttonSet) { buttonSet_ = buttonSet; }
    void AddButton(LocalizedStringCode text, int value);
    void AddButton(const std::u16string& text, int value);
    void SetCheckBoxText(const std::u16string& text);
    bool IsCheckBoxChecked() const { return checkBox_->IsChecked(); }
    // OK and Yes give 0, No 1, Cancel -1; a close without a button -1.
    int Run();

    void ButtonClicked(const DG::ButtonClickEvent& event) override;

protected:
    Layout* GetLowerRows() const { return lowerRows_; }
    Layout* GetRoot() const { return root_; }

private:
    bool useWindowCaption_;
    int buttonSet_ = 0;
    int result_ = -2;
    DG::LeftText* captionText_;
    DG::LeftText* messageText_;
    DG::MultiLineEdit* messageEdit_;
    DG::CheckBox* checkBox_;
    DG::LeftText* checkBoxLabel_;
    Layout* root_ = nullptr;
    CardLayout* cards_ = nullptr;
    FlowLayout* lowerRows_ = nullptr;
    DockLayout* checkRow_ = nullptr;
    FlowLayout* buttonBar_ = nullptr;
};

class InputDialog : public QuestionDialog
{
public:
    explicit InputDialog(bool useWindowCaption);
    std::u16string GetUserName() const { return userNameEdit_->GetText(); }
    std::u16string GetPassword() const { return passwordEdit_->GetText(); }

private:
    DG::LeftText* userNameLabel_;
    DG::TextEdit* userNameEdit_;
    DG::LeftText* passwordLabel_;
    DG::PasswordEdit* passwordEdit_;
};

// Building blocks.
ValuedButton* MakeValuedButton(QuestionDialog& dialog, const std::u16string& text, int value);
ValuedButton* MakeValuedButton(QuestionDialog& dialog, LocalizedStringCode text, int value);
DG::UserItem* MakeFiller(const DG::Dialog& dialog, const DG::Color& color);
std::u16string GetLocalizedText(LocalizedStringCode code);
std::u16string ToUniString(const std::wstring& text);
std::wstring ToWString(const std::u16string& text);

// A question with one button per text code, valued 0 .. count-1 in order.
int ShowQuestion(const std::wstring& message, LocalizedStringCode title, const LocalizedStringCode* buttons, int count);
// A line in the host's report window (its alert flag set).
void WriteReportMessage(const std::string& text);
