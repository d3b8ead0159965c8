// The question and input dialogs run in the stand-in host: what they show,
// where their items end up, and what each answer returns.
#include "QuestionDialog.h"
#include "Utils/CUtils.h"
#include "host/api/HostControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kvhost;

namespace {

DG::Rect R(int x, int y, int w, int h)
{
    return DG::Rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w),
                    static_cast<int16_t>(y + h)};
}

class Questions : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        control::Reset();
        control::BindMainThread();
        oldModule_ = CUtils::GetModuleFilePath();
        CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(moduleDir_ / "Vanteos.so"));
    }
    void TearDown() override
    {
        CUtils::SetModuleFilePath(oldModule_);
        EXPECT_TRUE(control::Violations().empty());
        control::Reset();
        kvtest::RootedTest::TearDown();
    }
    static control::DialogRecord Last()
    {
        const auto shown = control::ShownDialogs();
        return shown.empty() ? control::DialogRecord{} : shown.back();
    }
    // The visible items of a type, in creation order.
    static std::vector<control::DialogItemRecord> Visible(const control::DialogRecord& d, int32_t type)
    {
        std::vector<control::DialogItemRecord> out;
        for (const auto& i : d.items)
            if (i.type == type && i.visible)
                out.push_back(i);
        return out;
    }
    static std::vector<std::u16string> Texts(const std::vector<control::DialogItemRecord>& items)
    {
        std::vector<std::u16string> out;
        for (const auto& i : items)
            out.push_back(i.text);
        return out;
    }
    kvtest::TempDir moduleDir_;
    std::wstring oldModule_;
};

} // namespace

TEST_F(Questions, AYesNoQuestionIsLaidOutAsWorkedOutByHand)
{
    QuestionDialog dialog(true);
    dialog.SetTitle(u"Title");
    dialog.SetMessage(u"Hello");
    dialog.SetButtonSet(1);
    EXPECT_EQ(dialog.Run(), -1) << "no answer closes it without a button";
    const control::DialogRecord d = Last();
    EXPECT_EQ(d.title, u"Title");
    EXPECT_EQ(d.caption, 0);
    EXPECT_EQ(d.width, 350);
    EXPECT_EQ(d.height, 210);
    EXPECT_FALSE(d.accepted);

    const auto buttons = Visible(d, DG::Item_Button);
    ASSERT_EQ(buttons.size(), 2u);
    // The 48-pixel band: 9 above and below; the bar of 96 + 10 + 96 + 10 at the right.
    EXPECT_EQ(buttons[0].rect, R(138, 171, 96, 30));
    EXPECT_EQ(buttons[1].rect, R(244, 171, 96, 30));
    const auto texts = Visible(d, DG::Item_LeftText);
    ASSERT_EQ(texts.size(), 1u) << "the caption text and the empty check-box label are hidden";
    EXPECT_EQ(texts[0].text, u"Hello");
    EXPECT_EQ(texts[0].rect, R(10, 10, 330, 152));
    EXPECT_EQ(texts[0].background, (DG::Color{240, 240, 240, 255}));
    EXPECT_TRUE(Visible(d, DG::Item_MultiLineEdit).empty());
    EXPECT_TRUE(Visible(d, DG::Item_CheckBox).empty());
    // Each button is followed by a filler of its own colour.
    int buttonFillers = 0;
    for (const auto& i : d.items)
        if (i.type == DG::Item_UserItem && i.background == (DG::Color{241, 241, 241, 255})) {
            ++buttonFillers;
            EXPECT_EQ(i.rect.GetWidth(), 10);
        }
    EXPECT_EQ(buttonFillers, 2);
    EXPECT_FALSE(d.hasIcon);
}

TEST_F(Questions, WithoutTheWindowCaptionTheGreyBandIsThirtyHigh)
{
    QuestionDialog dialog(false);
    dialog.SetTitle(u"Inside");
    dialog.SetMessage(u"Body");
    dialog.Run();
    const control::DialogRecord d = Last();
    EXPECT_EQ(d.caption, 64);
    const auto texts = Visible(d, DG::Item_LeftText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"Inside");
    EXPECT_EQ(texts[0].rect, R(10, 0, 340, 30));
    EXPECT_EQ(texts[0].textColor, (DG::Color{128, 128, 128, 255}));
    EXPECT_EQ(texts[1].rect, R(10, 40, 330, 122));
    const auto buttons = Visible(d, DG::Item_Button);
    ASSERT_EQ(buttons.size(), 1u) << "button set 0 is OK alone";
    EXPECT_EQ(buttons[0].rect, R(244, 171, 96, 30));
}

TEST_F(Questions, TheStandardButtonSetsAnswerTheirValues)
{
    const std::u16string ok = GetLocalizedText(LocalizedStringCode::STR_OK);
    const std::u16string yes = GetLocalizedText(LocalizedStringCode::STR_YES);
    const std::u16string no = GetLocalizedText(LocalizedStringCode::STR_NO);
    const std::u16string cancel = GetLocalizedText(LocalizedStringCode::STR_CANCEL);
    struct Case
    {
        int set;
        std::vector<std::u16string> bar;
        std::optional<std::u16string> click; // none: no answer at all
        int result;
    };
    const std::vector<Case> cases = {
        {0, {ok}, ok, 0},
        {1, {yes, no}, yes, 0},
        {1, {yes, no}, no, 1},
        {2, {yes, no, cancel}, cancel, -1},
        {2, {yes, no, cancel}, no, 1},
        {3, {ok, cancel}, ok, 0},
        {3, {ok, cancel}, cancel, -1},
        {3, {ok, cancel}, u"", -1},          // closed by the close box
        {3, {ok, cancel}, std::nullopt, -1}, // nobody answered
        {4, {}, std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("set " + std::to_string(c.set) + " click " + (c.click ? ToUtf8(*c.click) : "(none)"));
        QuestionDialog dialog(true);
        dialog.SetMessage(u"?");
        dialog.SetButtonSet(c.set);
        if (c.click)
            control::QueueAnswer(ToUtf8(*c.click));
        EXPECT_EQ(dialog.Run(), c.result);
        EXPECT_EQ(Texts(Visible(Last(), DG::Item_Button)), c.bar);
        EXPECT_EQ(Last().accepted, c.result != -1 || (c.click && *c.click == cancel));
        EXPECT_EQ(control::PendingAnswers(), 0u);
    }
}

TEST_F(Questions, LongMessagesScrollFromTwelveRows)
{
    auto repeat = [](const std::u16string& line, int n) {
        std::u16string text;
        for (int i = 0; i < n; ++i)
            text += line;
        return text;
    };
    struct Case
    {
        const char* what;
        std::u16string message;
        bool scrolls;
    };
    const std::u16string longLine(118, u'x');
    const std::vector<Case> cases = {
        {"11 short lines", repeat(u"ab\n", 11), false},
        {"12 short lines", repeat(u"ab\n", 12), true},
        {"3 lines of 118 count 9 rows", repeat(longLine + u"\n", 3), false},
        {"4 lines of 118 count 12 rows", repeat(longLine + u"\n", 4), true},
        {"no line break, however long", std::u16string(5000, u'y'), false},
        {"text after the last break is not counted", repeat(u"ab\n", 11) + std::u16string(900, u'z'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuestionDialog dialog(true);
        dialog.SetMessage(c.message);
        dialog.Run();
        const control::DialogRecord d = Last();
        const auto edits = Visible(d, DG::Item_MultiLineEdit);
        const auto texts = Visible(d, DG::Item_LeftText);
        EXPECT_EQ(edits.size(), c.scrolls ? 1u : 0u);
        EXPECT_EQ(texts.size(), c.scrolls ? 0u : 1u);
        const auto& shown = c.scrolls ? edits : texts;
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[0].rect, R(10, 10, 330, 152));
    }
}

TEST_F(Questions, ShowQuestionOffersItsOwnButtonsOnlyWithTheIcon)
{
    kvtest::WriteFile(moduleDir_ / "Graphics/korvel_icon.png",
                      kvtest::ReadFile(std::string(KORVEL_SOURCE_DIR) + "/vanteo/Src/Graphics/korvel_icon.png"));
    const LocalizedStringCode codes[] = {LocalizedStringCode::btn_continue, LocalizedStringCode::import,
                                         LocalizedStringCode::STR_CANCEL};
    for (int pick = 0; pick < 3; ++pick) {
        control::QueueAnswer(ToUtf8(GetLocalizedText(codes[pick])));
        EXPECT_EQ(ShowQuestion(L"Upload?", LocalizedStringCode::STR_LOGIN_TITLE, codes, 3), pick);
        const control::DialogRecord d = Last();
        EXPECT_EQ(Texts(Visible(d, DG::Item_Button)),
                  (std::vector<std::u16string>{GetLocalizedText(codes[0]), GetLocalizedText(codes[1]),
                                               GetLocalizedText(codes[2])}));
        EXPECT_TRUE(d.hasIcon);
        EXPECT_EQ(d.title, GetLocalizedText(LocalizedStringCode::STR_LOGIN_TITLE));
        const auto buttons = Visible(d, DG::Item_Button);
        EXPECT_EQ(buttons[2].rect.right, 340);
        EXPECT_EQ(buttons[0].rect, R(350 - 3 * 106, 171, 96, 30));
    }
}

TEST_F(Questions, AMissingOrBrokenIconLeavesTheDialogWithoutOne)
{
    {
        QuestionDialog dialog(true);
        dialog.SetIcon(L"korvel_icon.png");
        dialog.Run();
        EXPECT_FALSE(Last().hasIcon);
    }
    kvtest::WriteFile(moduleDir_ / "Graphics/korvel_icon.png", "not a picture");
    QuestionDialog dialog(true);
    dialog.SetIcon(L"korvel_icon.png");
    dialog.Run();
    EXPECT_FALSE(Last().hasIcon);
}

TEST_F(Questions, TheInputDialogAddsTwoFieldsUnderTheMessage)
{
    InputDialog dialog(true);
    dialog.SetMessage(u"Log in to example");
    control::QueueAnswer(ToUtf8(GetLocalizedText(LocalizedStringCode::STR_OK)) + ";edit=anna;password=s3cret");
    EXPECT_EQ(dialog.Run(), 0);
    EXPECT_EQ(dialog.GetUserName(), u"anna");
    EXPECT_EQ(dialog.GetPassword(), u"s3cret");
    const control::DialogRecord d = Last();
    EXPECT_EQ(d.height, 220);
    EXPECT_EQ(Texts(Visible(d, DG::Item_Button)),
              (std::vector<std::u16string>{GetLocalizedText(LocalizedStringCode::STR_OK),
                                           GetLocalizedText(LocalizedStringCode::STR_CANCEL)}));
    // Four 20-pixel rows at the foot of the body (the band starts at 220 - 48 = 172).
    const auto edits = Visible(d, DG::Item_TextEdit);
    const auto passwords = Visible(d, DG::Item_PasswordEdit);
    ASSERT_EQ(edits.size(), 1u);
    ASSERT_EQ(passwords.size(), 1u);
    EXPECT_EQ(edits[0].rect, R(10, 112, 330, 20));
    EXPECT_EQ(passwords[0].rect, R(10, 152, 330, 20));
    const auto labels = Visible(d, DG::Item_LeftText);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].rect, R(10, 10, 330, 82)) << "the message takes what is left";
    EXPECT_EQ(labels[1].text, GetLocalizedText(LocalizedStringCode::STR_USERNAME));
    EXPECT_EQ(labels[2].text, GetLocalizedText(LocalizedStringCode::STR_PASSWORD));
}

TEST_F(Questions, AReportMessageGoesToTheReportWindow)
{
    WriteReportMessage("Cannot connect libraries.");
    EXPECT_EQ(control::ReportLines(), (std::vector<std::u16string>{u"Cannot connect libraries."}));
}
