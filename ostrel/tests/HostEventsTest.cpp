// What the stand-in host does for the companion: element event series, the
// undo and redo numbers, changes made while hearing, a second attach, the
// registration's first call and a refused registration.
#include "CompanionTestSupport.h"
#include "ErrorReport.h"

using namespace kvhost;
using namespace ostreltest;

namespace {

class HostEvents : public CompanionTest
{
protected:
    void LoadRecorder()
    {
        control::NewProject();
        const auto reports = control::LoadModules({std::string(OSTREL_TEST_ADDONS) + "/KvEventRecorder.so"});
        ASSERT_TRUE(reports[0].loaded) << reports[0].message;
    }
    static std::vector<std::string> Heard()
    {
        std::vector<std::string> out;
        for (const std::string& l : control::TranscriptLines())
            if (l.rfind("recorder: ", 0) == 0)
                out.push_back(l.substr(10));
        return out;
    }
};

} // namespace

TEST_F(HostEvents, SeriesUndoRedoNumbersAndChangesThatJoinTheStep)
{
    LoadRecorder();
    Element wall, slab;
    GetElementDefaults(ElementType_Wall, wall);
    GetElementDefaults(ElementType_Slab, slab);
    ASSERT_EQ(CallUndoableCommand(u"Two",
                                  [&] {
                                      if (int32_t rc = CreateElement(wall))
                                          return rc;
                                      return CreateElement(slab);
                                  }),
              0);
    const std::string w = wall.header.guid.ToText(), s = slab.header.guid.ToText();
    std::vector<std::string> expected = {"-1",      "1 " + w, "attach 0 then " + std::to_string(APIERR_LINKEXIST),
                                         "write 0", "1 " + s, "attach 0 then " + std::to_string(APIERR_LINKEXIST),
                                         "write 0", "-2"};
    EXPECT_EQ(Heard(), expected);
    // The writes joined the step and were heard by nobody.
    UserData data;
    ASSERT_EQ(GetElementUserData(wall.header.guid, data), 0);
    EXPECT_EQ(data.bytes, "<heard/>");
    EXPECT_EQ(control::UndoSteps().size(), 1u);

    // Change one, delete the other.
    ASSERT_EQ(CallUndoableCommand(u"Change",
                                  [&] {
                                      Element e;
                                      GetElement(wall.header.guid, e);
                                      e.fields["height"] = 4.5;
                                      if (int32_t rc = ChangeElement(e))
                                          return rc;
                                      return DeleteElements({slab.header.guid});
                                  }),
              0);
    control::ClearTranscript();
    ASSERT_EQ(control::Undo(), 0);
    std::vector<std::string> heard = Heard();
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard.front(), "-1");
    EXPECT_EQ(heard.back(), "-2");
    std::sort(heard.begin() + 1, heard.end() - 1);
    std::vector<std::string> undone = {"12 " + w, "13 " + s};
    std::sort(undone.begin(), undone.end());
    EXPECT_EQ(std::vector<std::string>(heard.begin() + 1, heard.end() - 1), undone);

    control::ClearTranscript();
    ASSERT_EQ(control::Redo(), 0);
    heard = Heard();
    ASSERT_EQ(heard.size(), 4u);
    std::sort(heard.begin() + 1, heard.end() - 1);
    std::vector<std::string> redone = {"15 " + w, "16 " + s};
    std::sort(redone.begin(), redone.end());
    EXPECT_EQ(std::vector<std::string>(heard.begin() + 1, heard.end() - 1), redone);

    // Undo of the creation step, then its redo.
    ASSERT_EQ(control::Undo(), 0);
    control::ClearTranscript();
    ASSERT_EQ(control::Undo(), 0);
    heard = Heard();
    EXPECT_NE(std::find(heard.begin(), heard.end(), "11 " + w), heard.end());
    Element gone;
    EXPECT_EQ(GetElement(wall.header.guid, gone), APIERR_BADID); // one undo took the wall and its user data
    control::ClearTranscript();
    ASSERT_EQ(control::Redo(), 0);
    heard = Heard();
    EXPECT_NE(std::find(heard.begin(), heard.end(), "14 " + w), heard.end());
    ASSERT_EQ(GetElementUserData(wall.header.guid, data), 0);
    EXPECT_EQ(data.bytes, "<heard/>");
}

TEST_F(HostEvents, ARefusedRegistrationEndsTheCompanionsRegistration)
{
    control::NewProject();
    control::RefuseServiceRegistration(FourCC("KVC1"));
    const auto reports = control::LoadModules({OstrelPath()});
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].loaded);
    EXPECT_EQ(Said("service registered: KVC").size(), 2u); // KVC0 and KVC5, nothing after the refusal
    // The handlers are installed in their own order up to the first that
    // fails (KVC1, never registered): KVC5 stays without one.
    const auto modules = control::Modules();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].services, (std::vector<std::string>{"KVC0 v2+", "KVC5 v2"}));
    Params none;
    EXPECT_EQ(Call("KVC1", none), APIERR_MODULCMDNOTSUPPORTED);
    EXPECT_EQ(control::RegistrationCalls(), std::vector<std::string>{"Ostrel:null"});
}

TEST_F(HostEvents, AReportLineNamesTheCodeAndBeepsOnce)
{
    control::NewProject();
    control::QueueAnswer("1"); // the report is shown to the user
    ostrel::ReportApiError("ACAPI_Element_Edit (resize)", static_cast<int32_t>(0x810600CFu));
    const auto lines = control::ReportLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(ToUtf8(lines[0]), "ACAPI_Element_Edit (resize): APIERR_NOTEDITABLE");
    EXPECT_EQ(Said("beep").size(), 1u);
    // The names follow the running host's version.
    control::Settings old;
    old.hostVersion = 22;
    ASSERT_TRUE(control::SetSettings(old));
    EXPECT_STREQ(ostrel::GetApiErrorName(static_cast<int32_t>(0x81060134u)), "APIERR_BADPROPERTYFORELEM");
    control::SetSettings(control::Settings{});
    EXPECT_STREQ(ostrel::GetApiErrorName(static_cast<int32_t>(0x81060134u)), "APIERR_BADPROPERTY");
}
