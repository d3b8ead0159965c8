// Real add-on modules loaded by the host in its order; menus and threads.
#include "HostTestSupport.h"

#include <algorithm>
#include <thread>

using namespace kvhost;
using namespace kvhosttest;
namespace ctl = kvhost::control;

namespace {

class ModulesTest : public HostTest
{
protected:
    void LoadBoth()
    {
        auto reports = ctl::LoadModules({Addon("KvTestAddonA"), Addon("KvTestAddonB")});
        ASSERT_EQ(reports.size(), 2u);
        for (const auto& r : reports)
            ASSERT_TRUE(r.loaded) << r.path << ": " << r.message;
    }
};

} // namespace

TEST_F(ModulesTest, EntryPointsRunInTheHostsOrder)
{
    LoadBoth();
    std::vector<std::string> expected = {"KvTestAddonA:CheckEnvironment", "KvTestAddonA:RegisterInterface",
                                         "KvTestAddonB:CheckEnvironment", "KvTestAddonB:RegisterInterface",
                                         "KvTestAddonA:Initialize",       "KvTestAddonB:Initialize"};
    EXPECT_EQ(ctl::EntryCalls(), expected);
    auto modules = ctl::Modules();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].addonType, AddonType_Preload);
    EXPECT_EQ(ToUtf8(modules[0].addonName), "Korvel test add-on A");
    EXPECT_EQ(ToUtf8(modules[0].addonDescription), "Offers the test services and menus");
    EXPECT_TRUE(modules[0].initialized);
    EXPECT_EQ(modules[0].services, (std::vector<std::string>{"KVT1 v2+", "KVT2 v2+", "KVT3 v2+"}));
    // A reads its own embedded file during initialisation.
    EXPECT_TRUE(HasReport(
        "A: resource 132 has " +
        std::to_string(kvtest::ReadFile(std::string(KVHOST_TEST_ADDONS) + "/KvTestAddonA.kvres").size()) + " bytes"));

    ctl::UnloadModules();
    auto calls = ctl::EntryCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "KvTestAddonB:FreeData");
    EXPECT_EQ(calls.back(), "KvTestAddonA:FreeData");
    EXPECT_TRUE(ctl::Modules().empty());
    EXPECT_TRUE(ctl::Menus().empty());
}

TEST_F(ModulesTest, ATargetCalledDuringAnotherModulesStartIsInitialisedFirst)
{
    auto reports = ctl::LoadModules({Addon("KvTestAddonB"), Addon("KvTestAddonA")});
    for (const auto& r : reports)
        ASSERT_TRUE(r.loaded) << r.message;
    std::vector<std::string> expected = {"KvTestAddonB:CheckEnvironment", "KvTestAddonB:RegisterInterface",
                                         "KvTestAddonA:CheckEnvironment", "KvTestAddonA:RegisterInterface",
                                         "KvTestAddonB:Initialize",       "KvTestAddonA:Initialize"};
    EXPECT_EQ(ctl::EntryCalls(), expected);
    EXPECT_TRUE(HasReport("B: announce answered 0"));
}

TEST_F(ModulesTest, AnotherApplicationKindIsDeclined)
{
    ctl::Settings s;
    s.applicationKind = ApplicationKind_Viewer;
    ASSERT_TRUE(ctl::SetSettings(s));
    auto reports = ctl::LoadModules({Addon("KvTestAddonA")});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].loaded);
    EXPECT_EQ(reports[0].addonType, AddonType_DontRegister);
    EXPECT_NE(reports[0].message.find("declined"), std::string::npos);
    EXPECT_EQ(ctl::EntryCalls(), std::vector<std::string>{"KvTestAddonA:CheckEnvironment"});
    EXPECT_TRUE(ctl::Modules().empty());
    EXPECT_TRUE(ctl::Menus().empty());
}

TEST_F(ModulesTest, ModulesThatCannotBeBoundAreReportedAndNotLoaded)
{
    kvtest::TempDir dir;
    const std::string a = Addon("KvTestAddonA");
    // A copy of A without its resource file, and one with a broken one.
    kvtest::WriteFile(dir / "NoResources.so", kvtest::ReadFile(a));
    kvtest::WriteFile(dir / "BadResources.so", kvtest::ReadFile(a));
    kvtest::WriteFile(dir / "BadResources.kvres", "{ \"module_id\": { \"developer\": 1 } }");
    kvtest::WriteFile(dir / "NotJson.so", kvtest::ReadFile(a));
    kvtest::WriteFile(dir / "NotJson.kvres", "{ module_id");
    kvtest::WriteFile(dir / "NotAModule.so", "this is no shared object");
    kvtest::WriteFile(dir / "NotAModule.kvres", "{ \"module_id\": { \"developer\": 1, \"local\": 2 } }");
    // The same module twice: its id is taken the second time.
    kvtest::WriteFile(dir / "Twin.so", kvtest::ReadFile(a));
    kvtest::WriteFile(dir / "Twin.kvres", kvtest::ReadFile(std::string(KVHOST_TEST_ADDONS) + "/KvTestAddonA.kvres"));

    struct Case
    {
        std::string path;
        std::string says;
    } cases[] = {
        {Addon("KvTestAddonBroken"), "lacks the entry point SetImportedFuncAddrs"},
        {dir / "NoResources.so", "has no resource file"},
        {dir / "BadResources.so", "module_id needs"},
        {dir / "NotJson.so", "is not valid"},
        {dir / "NotAModule.so", "cannot be opened"},
        {dir / "Missing.so", "has no resource file"},
    };
    ASSERT_TRUE(ctl::LoadModules({a})[0].loaded);
    std::vector<std::string> paths;
    for (const Case& c : cases)
        paths.push_back(c.path);
    paths.push_back(dir / "Twin.so");
    auto reports = ctl::LoadModules(paths);
    ASSERT_EQ(reports.size(), paths.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(reports[i].loaded) << cases[i].path;
        EXPECT_NE(reports[i].message.find(cases[i].says), std::string::npos) << reports[i].message;
    }
    EXPECT_FALSE(reports.back().loaded);
    EXPECT_NE(reports.back().message.find("already loaded"), std::string::npos) << reports.back().message;
    EXPECT_EQ(ctl::Modules().size(), 1u);
}

TEST_F(ModulesTest, FindsTheAddonsOfAFolder)
{
    auto found = ctl::FindAddonModules(KVHOST_TEST_ADDONS);
    EXPECT_EQ(found,
              (std::vector<std::string>{Addon("KvTestAddonA"), Addon("KvTestAddonB"), Addon("KvTestAddonBroken")}));
    EXPECT_TRUE(ctl::FindAddonModules("/nonexistent-folder").empty());
}

TEST_F(ModulesTest, MenusComeFromTheResourcesAndReachTheirHandler)
{
    LoadBoth();
    auto menus = ctl::Menus();
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0].menuResId, 32500);
    EXPECT_EQ(menus[0].promptResId, 32600);
    EXPECT_EQ(menus[0].module, "KvTestAddonA");
    EXPECT_EQ(ToUtf8(menus[0].title), "Korvel Test");
    ASSERT_EQ(menus[0].items.size(), 2u);
    EXPECT_EQ(ToUtf8(menus[0].items[0].text), "Add a wall");
    EXPECT_EQ(ToUtf8(menus[0].prompts.at(0)), "Adds a wall in one undo step");
    EXPECT_TRUE(menus[0].hasHandler);

    EXPECT_EQ(SetMenuItemText(32500, 1, u"Neue Wand"), NoError);
    EXPECT_EQ(SetMenuItemText(32600, 1, u"Prompt"), NoError);
    std::u16string text;
    EXPECT_EQ(GetMenuItemText(32500, 1, text), NoError);
    EXPECT_EQ(text, u"Neue Wand");
    EXPECT_EQ(GetMenuItemText(32600, 1, text), NoError);
    EXPECT_EQ(text, u"Prompt");
    EXPECT_EQ(SetMenuItemText(32500, 3, u"x"), APIERR_BADINDEX);
    EXPECT_EQ(SetMenuItemText(31999, 1, u"x"), APIERR_BADID);

    EXPECT_EQ(ctl::SelectMenu(32500, 1), NoError);
    EXPECT_TRUE(HasReport("A: menu 32500 item 1"));
    EXPECT_TRUE(HasReport("A: add wall answered 0"));
    EXPECT_EQ(ctl::SelectMenu(32500, 3), APIERR_BADINDEX);
    EXPECT_EQ(ctl::SelectMenu(31999, 1), APIERR_BADID);
    EXPECT_TRUE(ctl::Violations().empty());
}

TEST_F(ModulesTest, WorkPostedFromAWorkerRunsOnTheMainThread)
{
    LoadBoth();
    std::thread worker([] {
        // Straight from the worker the host refuses; posted, it runs on the main thread.
        EXPECT_EQ(ctl::SelectMenu(32500, 1), APIERR_GENERAL);
        ctl::PostToMainThread([] { EXPECT_EQ(ctl::SelectMenu(32500, 1), NoError); });
    });
    worker.join();
    EXPECT_EQ(ctl::Violations(), std::vector<std::string>{"SelectMenu"});
    EXPECT_FALSE(HasReport("A: menu 32500 item 1"));
    EXPECT_EQ(ctl::RunPending(), 1);
    EXPECT_TRUE(HasReport("A: menu 32500 item 1"));
    EXPECT_EQ(ctl::RunPending(), 0);
}

TEST_F(ModulesTest, AHostCallFromAWorkerThreadIsAViolation)
{
    LoadBoth();
    ASSERT_EQ(ctl::SelectMenu(32501, 2), NoError);
    EXPECT_TRUE(HasReport("A: call from worker answered " + std::to_string(APIERR_GENERAL)));
    EXPECT_EQ(ctl::Violations(), std::vector<std::string>{"GetElementList"});
}

TEST_F(ModulesTest, ProjectAndSelectionEventsReachTheModule)
{
    LoadBoth();
    std::string error;
    ASSERT_EQ(ctl::OpenProject(Sample(), error), NoError) << error;
    EXPECT_TRUE(HasReport("A: project event 4"));
    for (uint32_t event : {ProjectEvent_SettingsChanged, ProjectEvent_InfoChanged}) {
        ctl::FireProjectEvent(event);
        EXPECT_TRUE(HasReport("A: project event " + std::to_string(event)));
    }
    std::vector<Guid> walls;
    ASSERT_EQ(GetElementList(ElementType_Wall, walls), NoError);
    ASSERT_GE(walls.size(), 2u);
    EXPECT_EQ(SetSelection({walls[0], walls[1], walls[0]}), NoError);
    EXPECT_TRUE(HasReport("A: selection of 2"));
    EXPECT_EQ(SetSelection({NewGuid()}), APIERR_BADID);
    std::vector<Guid> sel;
    EXPECT_EQ(GetSelection(sel), NoError);
    EXPECT_EQ(sel.size(), 2u);
}

TEST_F(ModulesTest, ModuleCallsNeedAModule)
{
    // Outside any module's entry point or handler there is no caller to act for.
    std::u16string path;
    EXPECT_EQ(GetOwnLocation(path), APIERR_NOTINIT);
    EXPECT_EQ(RegisterMenu(1, 2, 0, 0), APIERR_NOTINIT);
    EXPECT_EQ(RegisterCommandService(FourCC("ABCD"), 1), APIERR_NOTINIT);
}

TEST_F(ModulesTest, ModulesThatLackAnEntryFailOrThrowAreReportedAndGone)
{
    kvtest::TempDir dir;
    const std::string odd = std::string(KVHOST_TEST_ODD_ADDONS) + "/KvTestAddonOdd.so";
    struct Case
    {
        const char* behaviour;
        const char* says;
    } cases[] = {
        {"no-initialize", "lacks the initialisation"},
        {"fail-initialize", "initialisation failed: 0x81060388"},
        {"throw-check", "its environment check answered"},
        {"well-behaved", "initialised"},
    };
    std::vector<std::string> paths;
    int local = 0x100;
    for (const Case& c : cases) {
        const std::string name = dir / c.behaviour;
        kvtest::WriteFile(name + ".so", kvtest::ReadFile(odd));
        char id[16];
        std::snprintf(id, sizeof(id), "%d", local++);
        kvtest::WriteFile(name + ".kvres", std::string("{ \"module_id\": { \"developer\": 7, \"local\": ") + id +
                                               " }, \"strings\": { \"32001\": [\"" + c.behaviour + "\", \"" +
                                               std::to_string(32000 + local) + "\"], \"" +
                                               std::to_string(32000 + local) + "\": [\"Odd\", \"Item\"] } }");
        paths.push_back(name + ".so");
    }
    auto reports = ctl::LoadModules(paths);
    ASSERT_EQ(reports.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(reports[i].loaded, i + 1 == std::size(cases)) << cases[i].behaviour;
        EXPECT_NE(reports[i].message.find(cases[i].says), std::string::npos)
            << cases[i].behaviour << ": " << reports[i].message;
    }
    // The failed one had registered its menu: it went with the module.
    auto modules = ctl::Modules();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].name, "well-behaved");
    auto menus = ctl::Menus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].module, "well-behaved");
    auto calls = ctl::EntryCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "fail-initialize:FreeData"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "no-initialize:CheckEnvironment"), calls.end());
    EXPECT_TRUE(ctl::Violations().empty());
}
