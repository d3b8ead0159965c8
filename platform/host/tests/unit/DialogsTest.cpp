// Alerts through the platform's message boxes, dialogs and palettes as recorded.
#include "HostTestSupport.h"

#include "os/UserInterface.h"

#include <sys/stat.h>

using namespace kvhost;
using namespace kvhosttest;
namespace ctl = kvhost::control;

namespace {

// Each test runs with kvos switched to its scripted backend. The backend that was current before
// is put back at the end, so a later test in the same process doesn't inherit the scripted one.
class DialogsTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        previous_ = kvos::CurrentBackend();
        kvos::SetBackend(kvos::BackendKind::Scripted);
        // The tests count records from zero and rely on an unanswered box, so answers and records
        // left by an earlier test have to go first.
        kvos::ui::ResetScript();
    }
    void TearDown() override
    {
        kvos::ui::ResetScript();
        kvos::SetBackend(previous_);
        HostTest::TearDown();
    }
    kvos::BackendKind previous_ = kvos::BackendKind::Terminal;
};

// The callback gets no context pointer, so what it received is left here. Message and param share
// one number: 3 and 45 give 3045, which stays unambiguous while param is between 0 and 999.
int32_t PaletteSeen = 0;
int32_t OnPalette(int32_t, int32_t message, int32_t param)
{
    PaletteSeen = message * 1000 + param;
    return NoError;
}

} // namespace

TEST_F(DialogsTest, AlertsGoToThePlatformsMessageBoxUnlessAnswered)
{
    int32_t pressed = 0;
    ASSERT_EQ(ShowAlert(Alert_Warning, u"Error", u"Ostrel.APX not available", u"", u"", u"", pressed), NoError);
    // Buttons are numbered from 1. With nothing queued, the scripted box gives the first.
    EXPECT_EQ(pressed, 1);
    auto records = kvos::ui::Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, kvos::ui::BoxKind::Message);
    EXPECT_EQ(records[0].caption, "Error");
    EXPECT_EQ(records[0].text, "Ostrel.APX not available");

    // This queue belongs to the platform's boxes, so the box is still shown and recorded. "no"
    // comes back as the second button.
    kvos::ui::QueueAnswer(std::string("no"));
    ASSERT_EQ(ShowAlert(Alert_Question, u"Zoom", u"Zoom to the new elements?", u"Yes", u"No", u"", pressed), NoError);
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(kvos::ui::Records().back().kind, kvos::ui::BoxKind::YesNo);

    // An answer queued at the host decides without a box.
    ctl::QueueAnswer("3");
    ASSERT_EQ(ShowAlert(Alert_Question, u"Pick", u"Which?", u"A", u"B", u"C", pressed), NoError);
    EXPECT_EQ(pressed, 3);
    EXPECT_EQ(kvos::ui::Records().size(), 2u);
    // The answer is used up, so a later alert can't take it by mistake.
    EXPECT_EQ(ctl::PendingAnswers(), 0u);

    ASSERT_EQ(WriteReport(u"Imported 3 elements", false), NoError);
    ASSERT_EQ(Beep(), NoError);
    EXPECT_EQ(ctl::ReportLines(), std::vector<std::u16string>{u"Imported 3 elements"});
    auto lines = ctl::TranscriptLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "beep"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "report: Imported 3 elements"), lines.end());
}

TEST_F(DialogsTest, ADialogTakesTheQueuedAnswerOrIsCancelled)
{
    DialogDesc login;
    login.title = u"Login";
    login.items = {{1, DialogItemKind::Button, u"OK"},
                   {2, DialogItemKind::Button, u"Cancel"},
                   {3, DialogItemKind::Edit, u""},
                   {4, DialogItemKind::PasswordEdit, u""}};
    DialogResult result;
    ASSERT_EQ(RunModalDialog(login, result), NoError);
    // 0 is none of the dialog's item ids, so it tells a cancelled dialog from a pressed button.
    EXPECT_EQ(result.pressed, 0);

    // The button's id comes first, then id=text for each field. The results below are read by
    // position, not by id: item 3 is items[2].
    ctl::QueueAnswer("1;3=alice;4=s3cret");
    ASSERT_EQ(RunModalDialog(login, result), NoError);
    EXPECT_EQ(result.pressed, 1);
    EXPECT_EQ(result.items[2].text, u"alice");
    EXPECT_EQ(result.items[3].text, u"s3cret");
    for (const auto& line : ctl::TranscriptLines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << "a password shows in the transcript: " << line;
}

TEST_F(DialogsTest, PalettesAreRecordedAndReceiveMessages)
{
    ASSERT_EQ(RegisterPalette(7, u"Korvel", OnPalette), NoError);
    EXPECT_EQ(RegisterPalette(7, u"Again", OnPalette), APIERR_WINDEXIST);
    // Starts as true so that the false expected below must have been written by the call.
    bool visible = true;
    ASSERT_EQ(IsPaletteVisible(7, visible), NoError);
    EXPECT_FALSE(visible);
    ASSERT_EQ(ShowPalette(7, true), NoError);
    ASSERT_EQ(ctl::Palettes().size(), 1u);
    EXPECT_TRUE(ctl::Palettes()[0].visible);
    EXPECT_EQ(ctl::SendPaletteMessage(7, 3, 45), NoError);
    EXPECT_EQ(PaletteSeen, 3045);
    EXPECT_EQ(ctl::SendPaletteMessage(8, 3, 45), APIERR_WINDNOTEXIST);
    EXPECT_EQ(UnregisterPalette(7), NoError);
    EXPECT_EQ(ShowPalette(7, true), APIERR_WINDNOTEXIST);
}

TEST_F(DialogsTest, SpecialFoldersLieUnderTheProductRoot)
{
    for (SpecialFolder f : {SpecialFolder::Preferences, SpecialFolder::Temporary, SpecialFolder::AddOnData,
                            SpecialFolder::UserDocuments}) {
        std::u16string path;
        ASSERT_EQ(GetSpecialFolder(f, path), NoError);
        const std::string p = ToUtf8(path);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(p.rfind(root_.path() + "/host/", 0), 0u) << p;
        struct stat st
        {};
        // The folder must already exist once its path has been handed out.
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    }
    ApplicationInfo app;
    ASSERT_EQ(GetApplicationInfo(app), NoError);
    EXPECT_EQ(app.version, 28);
    EXPECT_EQ(app.kind, ApplicationKind_Host);
}
