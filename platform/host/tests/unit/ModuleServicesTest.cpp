// What the host keeps for a module (preferences, module data, its identity and
// resources) and the events a module hears: notifications, element events of
// the elements it observes, copies, and the project's life.
#include "HostTestSupport.h"

#include "../modules/KvTestShared.h"

#include <sys/stat.h>

using namespace kvhost;
using namespace kvhosttest;
namespace ctl = kvhost::control;

namespace {

class ModuleServicesTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        std::string error;
        ASSERT_EQ(ctl::OpenProject(Sample(), error), NoError) << error;
        LoadA();
    }
    static void LoadA()
    {
        auto reports = ctl::LoadModules({Addon("KvTestAddonA")});
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_TRUE(reports[0].loaded) << reports[0].message;
    }
    static std::string Code(int32_t rc) { return std::to_string(rc); }
};

} // namespace

TEST_F(ModuleServicesTest, PreferencesOutliveTheModule)
{
    ASSERT_EQ(ctl::SelectMenu(32501, 4), NoError);
    EXPECT_TRUE(HasReport("A: preferences answered 0: version 0 bytes ")) << ::testing::PrintToString(Reports());
    EXPECT_TRUE(HasReport("A: storing preferences answered 0"));
    ASSERT_EQ(ctl::SelectMenu(32501, 4), NoError);
    EXPECT_TRUE(HasReport("A: preferences answered 0: version 1 bytes 0070"));

    // A new session of the host: the module finds what it stored, zero bytes included.
    ctl::Reset();
    LoadA();
    ASSERT_EQ(ctl::SelectMenu(32501, 4), NoError);
    EXPECT_TRUE(HasReport("A: preferences answered 0: version 2 bytes 00700070"))
        << ::testing::PrintToString(Reports());
    EXPECT_EQ(ctl::PreferencesFile().rfind(root_.path() + "/", 0), 0u) << ctl::PreferencesFile();
    struct stat st
    {};
    EXPECT_EQ(stat(ctl::PreferencesFile().c_str(), &st), 0);

    // A preferences file that is not valid is started afresh, not fatal.
    kvtest::WriteFile(ctl::PreferencesFile(), "{ broken");
    ASSERT_EQ(ctl::SelectMenu(32501, 4), NoError);
    EXPECT_EQ(Reports("A: preferences answered").back(), "A: preferences answered 0: version 0 bytes ");
}

TEST_F(ModuleServicesTest, ModuleDataIsKeptByNameForTheModule)
{
    ASSERT_EQ(ctl::SelectMenu(32501, 5), NoError);
    EXPECT_TRUE(HasReport("A: absent module data answered " + Code(APIERR_NOMODULEDATA)));
    EXPECT_TRUE(HasReport("A: named module data: version 0 sign 22359 size 3"));
    EXPECT_TRUE(HasReport("A: unnamed module data: unnamed; names [][named]"));
    EXPECT_TRUE(HasReport("A: deleting answered 0 then " + Code(APIERR_NOMODULEDATA)));

    const Json::Value data = ctl::ProjectAsJson()["module_data"];
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0]["developer"].asUInt(), kvtestaddon::kAddonA.developer);
    EXPECT_EQ(data[0]["local"].asUInt(), kvtestaddon::kAddonA.local);
    EXPECT_EQ(data[0]["name"].asString(), "");

    // Outside every module the host answers for no module: A's data is not there.
    ModuleDataInfo info;
    EXPECT_EQ(ModuleDataGetInfo(u"", info), APIERR_NOMODULEDATA);
}

TEST_F(ModuleServicesTest, AModuleKnowsItsIdentityAndResources)
{
    ASSERT_EQ(ctl::SelectMenu(32501, 6), NoError);
    const size_t iconSize = kvtest::ReadFile(std::string(KVHOST_TEST_ADDONS) + "/KvTestAddonA.kvres").size();
    const std::string expected = "A: identity " + std::to_string(kvtestaddon::kAddonA.developer) + "/" +
                                 std::to_string(kvtestaddon::kAddonA.local) + " at " + Addon("KvTestAddonA") +
                                 "; icon answered 0 with " + std::to_string(iconSize) + " bytes, icon 1 " +
                                 Code(APIERR_BADID) + "; strings " + Code(APIERR_BADID) + " " + Code(APIERR_BADINDEX);
    EXPECT_TRUE(HasReport(expected)) << ::testing::PrintToString(Reports());
    // The prompt texts beyond item 1 and the menu's own items come from the resources.
    auto menus = ctl::Menus();
    ASSERT_EQ(menus.size(), 2u);
    ASSERT_EQ(menus[1].items.size(), 6u);
    EXPECT_EQ(ToUtf8(menus[1].items[5].text), "Identity and resources");
    int32_t flags = -1;
    EXPECT_EQ(SetMenuItemFlags(32501, 2, MenuItem_Disabled | MenuItem_Checked), NoError);
    EXPECT_EQ(GetMenuItemFlags(32501, 2, flags), NoError);
    EXPECT_EQ(flags, MenuItem_Disabled | MenuItem_Checked);
    EXPECT_EQ(SetMenuItemFlags(32501, 7, 0), APIERR_BADINDEX);
    EXPECT_EQ(SetMenuItemFlags(32601, 1, 0), APIERR_BADID); // a prompt has no flags
}

TEST_F(ModuleServicesTest, NotificationsReachTheModuleThatRegisteredThem)
{
    ASSERT_EQ(ctl::FireNotification(255, 1, 2), NoError);
    EXPECT_EQ(Reports("A: notification"), std::vector<std::string>{"A: notification 255 1 2"});
    ASSERT_EQ(ctl::FireNotification(255, 1, 3), NoError);
    ASSERT_EQ(ctl::FireNotification(7, 1, 2), NoError);
    EXPECT_EQ(Reports("A: notification").size(), 1u);
}

TEST_F(ModuleServicesTest, TheObserverHearsEditsChangesCopiesAndDeletion)
{
    ASSERT_EQ(ctl::SelectMenu(32500, 1), NoError); // A observes the wall it adds
    std::vector<Guid> walls;
    ASSERT_EQ(GetElementList(ElementType_Wall, walls), NoError);
    const Guid wall = walls.back();
    const std::string text = wall.ToText();

    // Changes made by a person (no module) are edits; the events come once the step ends.
    ASSERT_EQ(CallUndoableCommand(u"Move",
                                  [&] {
                                      Element e;
                                      if (int32_t rc = GetElement(wall, e))
                                          return rc;
                                      e.fields["offset"] = 0.5;
                                      if (int32_t rc = ChangeElement(e))
                                          return rc;
                                      EXPECT_FALSE(HasReport("A: element edited " + text)); // not yet
                                      return SetElementUserData(wall, UserData{1, 0x5757, 12, "<data/>"});
                                  }),
              NoError);
    EXPECT_TRUE(HasReport("A: element edited " + text));
    EXPECT_TRUE(HasReport("A: element changed " + text));

    // An element A does not observe: A hears nothing of it.
    const size_t before = Reports("A: element").size();
    ASSERT_EQ(CallUndoableCommand(u"Other",
                                  [&] {
                                      Element e;
                                      GetElement(walls.front(), e);
                                      e.fields["offset"] = 1.0;
                                      return ChangeElement(e);
                                  }),
              NoError);
    EXPECT_EQ(Reports("A: element").size(), before);

    // A copy: one step, a fresh guid, the same fields and user data, heard as copied.
    std::vector<Guid> copies;
    ASSERT_EQ(ctl::CopyElements({wall}, copies), NoError);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0], wall);
    EXPECT_TRUE(HasReport("A: copied element wall"));
    EXPECT_EQ(ctl::UndoSteps().back(), u"Copy");
    Element original, copy;
    ASSERT_EQ(GetElement(wall, original), NoError);
    ASSERT_EQ(GetElement(copies[0], copy), NoError);
    EXPECT_EQ(copy.fields, original.fields);
    EXPECT_EQ(copy.header.type, ElementType_Wall);
    UserData data;
    ASSERT_EQ(GetElementUserData(copies[0], data), NoError);
    EXPECT_EQ(data.bytes, "<data/>");
    ASSERT_GE(walls.size(), 1u);
    std::vector<Guid> after;
    GetElementList(ElementType_Wall, after);
    EXPECT_EQ(after.size(), walls.size() + 1);
    EXPECT_EQ(after.back(), copies[0]); // listed after the elements it was made from

    // Copying something that is not there copies nothing.
    const Json::Value project = ctl::ProjectAsJson();
    const size_t steps = ctl::UndoSteps().size();
    EXPECT_EQ(ctl::CopyElements({wall, NewGuid()}, copies), APIERR_BADID);
    EXPECT_TRUE(copies.empty());
    EXPECT_EQ(ctl::ProjectAsJson(), project);
    EXPECT_EQ(ctl::UndoSteps().size(), steps);

    ASSERT_EQ(CallUndoableCommand(u"Delete", [&] { return DeleteElements({wall}); }), NoError);
    EXPECT_TRUE(HasReport("A: element deleted " + text));
    ASSERT_EQ(ctl::Undo(), NoError);
    Element back;
    EXPECT_EQ(GetElement(wall, back), NoError);
}

TEST_F(ModuleServicesTest, TheModuleHearsTheProjectsLife)
{
    std::string error;
    ASSERT_EQ(ctl::OpenProject(Sample(), error), NoError) << error;
    EXPECT_TRUE(HasReport("A: project event " + std::to_string(ProjectEvent_Close)));
    const std::string copy = root_ / "copy.json";
    ASSERT_EQ(ctl::SaveProject(copy, error), NoError) << error;
    EXPECT_TRUE(HasReport("A: project event " + std::to_string(ProjectEvent_PreSave)));
    EXPECT_TRUE(HasReport("A: project event " + std::to_string(ProjectEvent_Save)));
    ctl::NewProject();
    EXPECT_TRUE(HasReport("A: project event " + std::to_string(ProjectEvent_New)));
    ProjectInfo info;
    ASSERT_EQ(GetProjectInfo(info), NoError);
    EXPECT_TRUE(info.untitled);
    EXPECT_TRUE(info.location.empty());
    // A refused file leaves the project open and tells nobody it closed.
    const size_t closes = Reports("A: project event " + std::to_string(ProjectEvent_Close)).size();
    kvtest::WriteFile(root_ / "bad.json", "{");
    EXPECT_NE(ctl::OpenProject(root_ / "bad.json", error), NoError);
    EXPECT_EQ(Reports("A: project event " + std::to_string(ProjectEvent_Close)).size(), closes);
}
