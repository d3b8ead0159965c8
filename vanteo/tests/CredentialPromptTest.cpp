// The add-on's login prompt: an input dialog shown again until a user name is
// entered or it is cancelled.
#include "Addon.h"
#include "QuestionDialog.h"
#include "host/api/Dialogs.h"
#include "host/api/HostControl.h"
#include "os/UserInterface.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kvhost;

namespace {

class CredentialPrompt : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::ui::ResetScript();
        control::Reset();
        control::BindMainThread();
        addon = std::make_unique<vanteo::Addon>();
        ok = ToUtf8(GetLocalizedText(LocalizedStringCode::STR_OK));
        cancel = ToUtf8(GetLocalizedText(LocalizedStringCode::STR_CANCEL));
    }
    void TearDown() override
    {
        addon.reset();
        EXPECT_TRUE(control::Violations().empty());
        control::Reset();
        kvos::ui::ResetScript();
        kvtest::RootedTest::TearDown();
    }
    std::unique_ptr<vanteo::Addon> addon;
    std::string ok, cancel;
};

} // namespace

TEST_F(CredentialPrompt, AnEmptyUserNameAsksAgainThenNameAndPasswordAreTaken)
{
    control::QueueAnswer(ok + ";edit=;password=ignored");
    control::QueueAnswer(ok + ";edit=anna;password=p\xc3\xa4ss");
    std::wstring user = L"old", password = L"old";
    EXPECT_TRUE(addon->DoGetCredentialsForRealm(L"Proxy proxy.example needs a login", {}, user, password));
    EXPECT_EQ(user, L"anna");
    EXPECT_EQ(password, L"p\u00e4ss");
    const auto shown = control::ShownDialogs();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& d : shown) {
        EXPECT_EQ(d.title, GetLocalizedText(LocalizedStringCode::STR_LOGIN_TITLE));
        EXPECT_TRUE(d.hasIcon) << "the icon beside the module";
        EXPECT_EQ(d.height, 220);
        bool message = false;
        for (const auto& i : d.items)
            message = message || (i.visible && i.text == u"Proxy proxy.example needs a login");
        EXPECT_TRUE(message);
    }
    // The transcript never shows the password.
    for (const std::string& line : control::TranscriptLines())
        EXPECT_EQ(line.find("p\xc3\xa4ss"), std::string::npos) << line;
}

TEST_F(CredentialPrompt, CancelOrClosingGivesNoCredentials)
{
    // Cancel with a name typed, the close box, and nobody answering at all.
    const std::vector<std::optional<std::string>> answers = {cancel + ";edit=anna", std::string(), std::nullopt};
    for (const auto& answer : answers) {
        if (answer)
            control::QueueAnswer(*answer);
        std::wstring user, password;
        EXPECT_FALSE(addon->DoGetCredentialsForRealm(L"Log in", {}, user, password));
        EXPECT_TRUE(user.empty());
        EXPECT_TRUE(password.empty());
    }
    EXPECT_EQ(control::ShownDialogs().size(), 3u);
}
