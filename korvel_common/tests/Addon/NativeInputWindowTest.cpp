// The credential window with scripted typing and clicks: its controls, OK,
// Cancel, Enter, long texts, and the add-on's prompt from a worker.
#include "AddonTestSupport.h"

#include "Addon/NativeInputWindow.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

#include "os/Widgets.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

using namespace kvos::widgets;

namespace {

class InputWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::msg::ResetMessageWindows();
        ResetWidgets();
        kvos::win::ResetWindows();
        parent = kvos::win::CreateWindow("Host");
    }
    void TearDown() override
    {
        ResetWidgets();
        kvos::win::ResetWindows();
        kvos::msg::ResetMessageWindows();
    }
    bool Ask(std::vector<Action> actions)
    {
        QueueActions(actions);
        NativeInputWindow window(parent, L"Sign in");
        return window.ShowUserAndPassword(L"Proxy wants you", user, password);
    }
    static Action Type(int id, const std::wstring& text) { return Action{Action::Type, id, text}; }
    static Action Click(int id) { return Action{Action::Click, id, L""}; }

    kvos::win::Handle parent = nullptr;
    std::wstring user = L"kept", password = L"old";
};

} // namespace

TEST_F(InputWindow, TheControlsAndTheCentredWindow)
{
    ASSERT_TRUE(Ask({Type(1, L"ana"), Type(2, L"pw"), Click(3)}));
    const auto windows = WindowsOfClass(NativeInputWindow::kClassName, true);
    ASSERT_EQ(windows.size(), 1u);
    const WidgetRecord& w = windows[0];
    EXPECT_EQ(w.text, "Sign in");
    EXPECT_EQ(w.exStyle, static_cast<uint32_t>(WS_EX_CLIENTEDGE));
    EXPECT_EQ(w.style, static_cast<uint32_t>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(w.parent, parent);
    EXPECT_EQ(w.rect.left, (1920 - 391) / 2);
    EXPECT_EQ(w.rect.top, (1080 - 354) / 2);
    EXPECT_EQ(w.rect.right - w.rect.left, 391);
    EXPECT_EQ(w.rect.bottom - w.rect.top, 354);
    struct Control
    {
        const char* cls;
        std::string text;
        int x, y, width, height, id;
        uint32_t more;
    } table[] = {
        {"STATIC", "Proxy wants you", 10, 10, 350, 120, 0, 0},
        {"STATIC", LocalizationManager::Get(LocalizedStringCode::STR_USERNAME), 10, 150, 350, 20, 0, 0},
        {"EDIT", "ana", 10, 175, 350, 30, 1, WS_BORDER},
        {"STATIC", LocalizationManager::Get(LocalizedStringCode::STR_PASSWORD), 10, 210, 350, 20, 0, 0},
        {"EDIT", "pw", 10, 235, 350, 30, 2, WS_BORDER | ES_PASSWORD},
        {"BUTTON", LocalizationManager::Get(LocalizedStringCode::STR_OK), 82, 270, 100, 35, 3, 0},
        {"BUTTON", LocalizationManager::Get(LocalizedStringCode::STR_CANCEL), 192, 270, 100, 35, 4, 0},
    };
    std::vector<WidgetRecord> made;
    for (const char* cls : {"STATIC", "EDIT", "BUTTON"})
        for (const WidgetRecord& r : WindowsOfClass(cls, true))
            made.push_back(r);
    ASSERT_EQ(made.size(), 7u);
    for (const Control& c : table) {
        auto found = std::find_if(made.begin(), made.end(), [&](const WidgetRecord& r) {
            return r.className == c.cls && r.rect.left == c.x && r.rect.top == c.y;
        });
        ASSERT_NE(found, made.end()) << c.cls << " at " << c.y;
        EXPECT_EQ(found->text, c.text);
        EXPECT_EQ(found->rect.right - found->rect.left, c.width);
        EXPECT_EQ(found->rect.bottom - found->rect.top, c.height);
        EXPECT_EQ(found->id, c.id);
        EXPECT_EQ(found->style, WS_CHILD | WS_VISIBLE | c.more);
    }
    EXPECT_EQ(user, L"ana");
    EXPECT_EQ(password, L"pw");
}

TEST_F(InputWindow, OkWithAnEmptyPasswordIsFalseButWritesTheUserName)
{
    EXPECT_FALSE(Ask({Type(1, L"ana"), Click(3)}));
    EXPECT_EQ(user, L"ana");
    EXPECT_EQ(password, L"");
}

TEST_F(InputWindow, CancelAndClosingLeaveTheUserNameAndEmptyThePassword)
{
    EXPECT_FALSE(Ask({Type(1, L"x"), Type(2, L"y"), Click(4)}));
    EXPECT_EQ(user, L"kept");
    EXPECT_EQ(password, L"");
    password = L"old";
    EXPECT_FALSE(Ask({})); // nobody there: the window is closed
    EXPECT_EQ(user, L"kept");
    EXPECT_EQ(password, L"");
}

TEST_F(InputWindow, LongTextsAreCutTo259Characters)
{
    const std::wstring longText(300, L'u');
    ASSERT_TRUE(Ask({Type(1, longText), Type(2, std::wstring(300, L'p')), Click(3)}));
    EXPECT_EQ(user, longText.substr(0, 259));
    EXPECT_EQ(password.size(), 259u);
}

TEST_F(InputWindow, EnterInTheUserNameMovesOnAndEnterInThePasswordConfirms)
{
    ASSERT_TRUE(Ask({Type(1, L"bob\rs3cret\r")}));
    EXPECT_EQ(user, L"bob");
    EXPECT_EQ(password, L"s3cret");
    ASSERT_TRUE(Ask({Type(1, L"eve\tpw\r")}));
    EXPECT_EQ(user, L"eve");
    EXPECT_EQ(password, L"pw");
}

TEST(InputWindowFromTheAddon, AWorkersCredentialQuestionOpensTheWindowOnTheMainThread)
{
    kvos::SetBackend(kvos::BackendKind::Scripted);
    kvos::msg::ResetMessageWindows();
    ResetWidgets();
    {
        addontest::TestAddon addon(false);
        addon.InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        QueueActions({Action{Action::Type, 1, L"proxyuser"}, Action{Action::Type, 2, L"proxypass"},
                      Action{Action::Click, 3, L""}});
        std::wstring user, password;
        bool given = false;
        addontest::WhilePumping([&] {
            given = addon.GetCredentialsForRealm(L"proxy.korvel.test:3128", true, L"", WebAuthenticator::NoError, user,
                                                 password);
        });
        EXPECT_TRUE(given);
        EXPECT_EQ(user, L"proxyuser");
        EXPECT_EQ(password, L"proxypass");
        const auto prompts = WindowsOfClass("STATIC", true);
        ASSERT_FALSE(prompts.empty());
        EXPECT_EQ(prompts.front().text, CUtils::WstringToStringUTF8(AddonBase::CredentialPrompt(
                                            L"proxy.korvel.test:3128", true, L"", WebAuthenticator::NoError)));
        addon.StopConcurrentServices();
    }
    ResetWidgets();
    kvos::msg::ResetMessageWindows();
}
