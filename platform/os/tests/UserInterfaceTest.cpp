/*
 * Checks message boxes, questions, the save dialog and the folder picker without a person present.
 * Under the scripted back-end, answers are queued before a box is shown, the box takes the next
 * one, and a record of it is kept for inspection. Under the terminal back-end with no terminal on
 * standard input, questions take their default at once and nothing is recorded. The back-end and
 * the script are shared by the process, so the fixtures set both before each test.
 */
#include "os/UserInterface.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace ui = kvos::ui;

namespace {

// Starts each test with the scripted back-end and with no records or answers left from an earlier
// one.
class Scripted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvos::SetBackend(kvos::BackendKind::Scripted);
        ui::ResetScript();
    }
};

// Standard input replaced by something that is no terminal, as in CI.
class NoTerminal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The script is emptied here because the test later expects no records, and earlier
        // scripted tests may have left some.
        ui::ResetScript();
        kvos::SetBackend(kvos::BackendKind::Terminal);
        // Keeps a second descriptor for the real standard input, because dup2 below closes the
        // original.
        saved_ = dup(STDIN_FILENO);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(null, 0);
        // The copy made by dup2 does not inherit O_CLOEXEC, so standard input stays open in child
        // processes too.
        dup2(null, STDIN_FILENO);
        close(null);
    }
    void TearDown() override
    {
        // The order matters: standard input is restored from the saved descriptor before that
        // descriptor is closed.
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        kvos::SetBackend(kvos::BackendKind::Scripted);
    }
    int saved_ = -1;
};

// An event sink that exposes its reference count. The count starts at 1 for the test's own
// reference, and Release does not delete, since the object lives on the test's stack.
class CountingEvents : public ui::FileDialogEvents
{
public:
    unsigned long AddRef() override { return ++refs; }
    unsigned long Release() override { return --refs; }
    long OnFileOk() override
    {
        ++fileOk;
        return 0;
    }
    long OnFolderChange() override { return 0; }
    long OnSelectionChange() override { return 0; }
    unsigned long refs = 1;
    int fileOk = 0;
};

} // namespace

// The style is a set of bits: 2 asks for information and 8 for a warning, while 1 and 4 carry no
// icon. So 10 (8 + 2) is a warning, and so is 12 (8 + 4).
TEST(IconOfStyle, WarningWinsOverInformation)
{
    EXPECT_EQ(ui::IconOfStyle(0), ui::Icon::None);
    EXPECT_EQ(ui::IconOfStyle(1), ui::Icon::None);
    EXPECT_EQ(ui::IconOfStyle(2), ui::Icon::Information);
    EXPECT_EQ(ui::IconOfStyle(8), ui::Icon::Warning);
    EXPECT_EQ(ui::IconOfStyle(12), ui::Icon::Warning);
    EXPECT_EQ(ui::IconOfStyle(10), ui::Icon::Warning);
    EXPECT_EQ(ui::IconOfStyle(4), ui::Icon::None);
}

TEST_F(Scripted, EveryBoxIsRecordedInOrder)
{
    // Serves just as an address; the record keeps the owner pointer and it is compared by
    // identity.
    int owner = 0;
    ui::MessageBox(&owner, "Caption", "Text", 8);
    ui::QueueAnswer("yes");
    EXPECT_EQ(ui::AskYesNo(nullptr, "Ask", "Really?"), ui::kAnswerYes);
    ui::QueueAnswer("/tmp/x.pdf");
    ui::SaveFileRequest request;
    request.fileName = "x.pdf";
    EXPECT_EQ(ui::SaveFile(request, nullptr), std::optional<std::string>("/tmp/x.pdf"));
    // The picker strips trailing slashes from its answer, here two of them.
    ui::QueueAnswer("/data/folder//");
    EXPECT_EQ(ui::PickFolder(&owner, "Pick", "/data"), std::optional<std::string>("/data/folder"));

    const auto r = ui::Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].kind, ui::BoxKind::Message);
    EXPECT_EQ(r[0].owner, &owner);
    EXPECT_EQ(r[0].caption, "Caption");
    EXPECT_EQ(r[0].text, "Text");
    EXPECT_EQ(r[0].style, 8);
    EXPECT_EQ(r[0].icon, ui::Icon::Warning);
    EXPECT_EQ(r[1].kind, ui::BoxKind::YesNo);
    EXPECT_EQ(r[1].answer, std::optional<std::string>("yes"));
    EXPECT_EQ(r[2].kind, ui::BoxKind::SaveFile);
    EXPECT_EQ(r[2].saveFile.fileName, "x.pdf");
    EXPECT_FALSE(r[2].hadEvents);
    EXPECT_EQ(r[3].kind, ui::BoxKind::FolderPicker);
    // For a folder picker, the text of the record holds the folder it was asked to start in.
    EXPECT_EQ(r[3].text, "/data");

    ui::ResetScript();
    EXPECT_TRUE(ui::Records().empty());
}

TEST_F(Scripted, MessageBoxesTakeNoAnswerFromTheQueue)
{
    // Queued before the message box on purpose: if the box took an answer, the question after it
    // would find the queue empty and answer No.
    ui::QueueAnswer("yes");
    ui::MessageBox(nullptr, "c", "t", 1);
    EXPECT_EQ(ui::AskYesNo(nullptr, "c", "t"), ui::kAnswerYes);
}

TEST_F(Scripted, DefaultsWhenNothingIsQueued)
{
    EXPECT_EQ(ui::AskYesNo(nullptr, "c", "t"), ui::kAnswerNo);
    EXPECT_EQ(ui::SaveFile({}, nullptr), std::nullopt);
    EXPECT_EQ(ui::PickFolder(nullptr, "t", ""), std::nullopt);
    // Anything other than a recognised yes counts as No, just as an empty queue does.
    ui::QueueAnswer("anything else");
    EXPECT_EQ(ui::AskYesNo(nullptr, "c", "t"), ui::kAnswerNo);
}

TEST_F(Scripted, SaveFileHoldsItsEventSinkOnlyWhileShown)
{
    CountingEvents events;
    ui::QueueAnswer("/tmp/out.dwg");
    EXPECT_TRUE(ui::SaveFile({}, &events));
    // SaveFile may add references while the dialog is up but must have released them on return, so
    // the count is back at the test's own 1.
    EXPECT_EQ(events.refs, 1u);
    EXPECT_EQ(events.fileOk, 1);
    // A queued nullopt stands for the user cancelling, so the dialog returns no path and OnFileOk
    // is not called again.
    ui::QueueAnswer(std::nullopt);
    EXPECT_FALSE(ui::SaveFile({}, &events));
    EXPECT_EQ(events.refs, 1u);
    EXPECT_EQ(events.fileOk, 1) << "no file accepted on cancel";
    EXPECT_TRUE(ui::Records().back().hadEvents);
}

TEST_F(NoTerminal, QuestionsTakeTheDefaultAtOnce)
{
    // Guards the rest of the test: with a real terminal on standard input, the questions could
    // wait for a person.
    ASSERT_FALSE(isatty(STDIN_FILENO));
    ui::MessageBox(nullptr, "Terminal box", "printed, not waited for", 2);
    EXPECT_EQ(ui::AskYesNo(nullptr, "Terminal question", "answered No without a person"), ui::kAnswerNo);
    EXPECT_EQ(ui::SaveFile({}, nullptr), std::nullopt);
    EXPECT_EQ(ui::PickFolder(nullptr, "Pick", "/tmp"), std::nullopt);
    EXPECT_TRUE(ui::Records().empty()) << "the terminal back-end records nothing";
}
