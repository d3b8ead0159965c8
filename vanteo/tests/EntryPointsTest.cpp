// Vanteos loaded into the host in this process: the entry points in the
// host's order, what the environment check answers, the menus and their
// handlers, the project events and the find shortcut.
#include "Foundation/LocalizationManager.h"
#include "Foundation/Version.h"
#include "Network/ServerTestSupport.h"
#include "Vanteos.h"
#include "VanteosOnHost.h"
#include "host/api/HostControl.h"
#include "os/KeyInput.h"
#include "os/UserInterface.h"
#include "os/Windows.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kvhost;

namespace {

// Loads the built add-on into the host within the test process and watches it through the control
// interface: load reports, recorded entry calls, menus, shown windows and sent keys. Load starts
// each test and opens a new project afterwards, so the handlers have something to work on.
// Settings and the main window belong to the host and outlast a load, so a test that changes them
// puts them back.
class EntryPoints : public vanteotest::ModuleOnHost
{
protected:
    // The reports come back in the order of the paths, so index 0 is Vanteos with or without the
    // companion. They are taken before the project is made.
    std::vector<control::ModuleReport> Load(bool withCompanion)
    {
        std::vector<std::string> paths = {kvtest::BinPath("Vanteos.so")};
        if (withCompanion)
            paths.push_back(CompanionPath());
        auto reports = control::LoadModules(paths);
        control::NewProject();
        return reports;
    }
    // Copies the entry into a static, so the pointer stays valid after the list from Modules() is
    // gone. A later call overwrites the same copy; nullptr means the module is not loaded.
    static const control::ModuleInfo* Vanteos()
    {
        static control::ModuleInfo info;
        for (const auto& m : control::Modules())
            if (m.name == "Vanteos") {
                info = m;
                return &info;
            }
        return nullptr;
    }
};

} // namespace

TEST_F(EntryPoints, TheHostCallsTheEntriesInOrderAndLearnsNameTypeAndDescription)
{
    const auto reports = Load(true);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].loaded) << reports[0].message;
    std::vector<std::string> own;
    // The record holds calls to the companion as well, so only entries that start with the
    // module's name are kept.
    for (const std::string& e : control::EntryCalls())
        if (e.rfind("Vanteos:", 0) == 0)
            own.push_back(e);
    EXPECT_EQ(
        own, (std::vector<std::string>{"Vanteos:CheckEnvironment", "Vanteos:RegisterInterface", "Vanteos:Initialize"}));
    const control::ModuleInfo* v = Vanteos();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->addonType, AddonType_Preload);
    EXPECT_TRUE(v->initialized);
    EXPECT_EQ(v->id.developer, 0x32345265u);
    EXPECT_EQ(v->id.local, 0x5F454F85u);
    // The expected texts are built from the add-on's own version data and need no edit when the
    // version goes up.
    const KVVersion version = Version::GetVersion();
    EXPECT_EQ(ToUtf8(v->addonName),
              "Korvel Tools " + std::to_string(version.major) + "." + std::to_string(version.minor));
    const std::string description = ToUtf8(v->addonDescription);
    // Only the start is compared, because the build time that follows changes with each build.
    EXPECT_EQ(description.rfind("Korvel Tools " + std::to_string(version.major) + "." + std::to_string(version.minor) +
                                    "." + std::to_string(version.build) + " of " + version.assembly_date +
                                    ", built at ",
                                0),
              0u)
        << description;
    // A brace left in the text would mean that a placeholder was not filled.
    EXPECT_EQ(description.find('{'), std::string::npos);
    // Module state after the start: the menus have handlers and texts.
    int menus = 0;
    for (const auto& m : control::Menus())
        if (m.module == "Vanteos") {
            ++menus;
            EXPECT_TRUE(m.hasHandler) << m.menuResId;
            ASSERT_FALSE(m.prompts.empty()) << m.menuResId;
        }
    EXPECT_EQ(menus, 13);
    // Unloaded here and not left to the fixture, because FreeData is recorded only when the module
    // goes.
    control::UnloadModules();
    bool freed = false;
    for (const std::string& e : control::EntryCalls())
        freed |= e == "Vanteos:FreeData";
    EXPECT_TRUE(freed);
}

// A host that hands in no table gets an error, not a crash; a table is filled.
TEST_F(EntryPoints, TheEntryTableExportWithAndWithoutATable)
{
    const auto reports = Load(false);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].loaded) << reports[0].message;
    EXPECT_TRUE(hosttest::ExportsItsEntryTable(kvtest::BinPath("Vanteos.so")));
}

TEST_F(EntryPoints, AnotherApplicationKindIsDeclined)
{
    control::Settings settings = control::GetSettings();
    // Has to be set before loading, as the module answers the environment check during the load.
    settings.applicationKind = ApplicationKind_Viewer;
    control::SetSettings(settings);
    const auto reports = Load(false);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].loaded);
    EXPECT_EQ(reports[0].addonType, AddonType_DontRegister);
    // A module that declines must not be started, so its Initialize may not appear among the
    // calls.
    for (const std::string& e : control::EntryCalls())
        EXPECT_NE(e, "Vanteos:Initialize");
    settings.applicationKind = ApplicationKind_Host;
    control::SetSettings(settings);
}

TEST_F(EntryPoints, MenusWithoutABrowserCommandAndTheProjectEventsShowNothing)
{
    Load(true);
    // Clears what loading left behind, so the checks at the end see only the menu choice and the
    // events.
    control::ClearTranscript();
    // The palette toggle and a row handled here: nothing to show, nothing refused loudly.
    EXPECT_EQ(control::SelectMenu(32590, 1), 0);
    for (uint32_t event : {ProjectEvent_New, ProjectEvent_Open, ProjectEvent_Close, ProjectEvent_SettingsChanged,
                           ProjectEvent_InfoChanged, ProjectEvent_Save})
        EXPECT_EQ(control::FireProjectEvent(event), 0);
    EXPECT_TRUE(kvos::ui::Records().empty());
    EXPECT_TRUE(control::Violations().empty());
}

TEST_F(EntryPoints, TheFindShortcutBringsTheHostForwardAndGoesOnlyToIt)
{
    void* main = kvos::win::CreateWindow("Korvel Host");
    control::SetMainWindow(main);
    Load(false);
    // The process number makes this a window of a different program.
    void* other = kvos::win::CreateWindow("Another program", nullptr, 4242);
    kvos::win::SetForeground(other);
    // A host that cannot come to the front gets no keys, and neither does the other program.
    kvos::win::LockSetForeground(true);
    vanteo::SendFindShortcut();
    kvos::win::LockSetForeground(false);
    EXPECT_TRUE(kvos::keys::SentKeyInput().empty());

    vanteo::SendFindShortcut();
    EXPECT_EQ(kvos::win::Foreground(), main);
    const auto sent = kvos::keys::SentKeyInput();
    ASSERT_EQ(sent.size(), 4u);
    // Windows key codes: 17 is Control and 70 is F. Control goes down first and comes up last, so
    // that F counts as Ctrl+F.
    const int keys[] = {17, 70, 70, 17};
    const bool down[] = {true, true, false, false};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].virtualKey, keys[i]);
        EXPECT_EQ(sent[i].down, down[i]);
        EXPECT_EQ(sent[i].window, main);
    }
    // With the find window open no keys are sent.
    kvos::keys::ResetKeyInput();
    void* find = kvos::win::CreateWindow("CriteriaList TabPage");
    // The host is already in front here, so the open find window is the only thing that can hold
    // the keys back.
    kvos::win::SetForeground(main);
    vanteo::SendFindShortcut();
    EXPECT_TRUE(kvos::keys::SentKeyInput().empty());
    kvos::win::DestroyWindow(find);
    control::UnloadModules();
    control::SetMainWindow(nullptr);
}
