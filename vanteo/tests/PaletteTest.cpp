// The tool palette of Vanteos loaded into the stand-in host: its buttons and
// size, its closed state in the host's preferences (read by python3), the
// host's control messages, wrapping and tooltips, and korvel-host restarted.
#include "Foundation/Allocator.h"
#include "Foundation/LocalizationManager.h"
#include "HostConsole.h"
#include "Network/ServerTestSupport.h"
#include "VanteosOnHost.h"
#include "host/api/Dialogs.h"
#include "host/api/HostControl.h"
#include "os/UserInterface.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kvhost;

namespace {

// The palette's section of the preferences file as python3 reads it.
const char* const kReadSection = R"PY(
import base64, json, sys, xml.etree.ElementTree as ET
try:
    prefs = json.load(open(sys.argv[1]))
except FileNotFoundError:
    print("null"); sys.exit(0)
for entry in prefs.values():
    text = base64.b64decode(entry["base64"]).decode("utf-8")
    if not text:
        continue
    root = ET.fromstring(text)
    for section in root.iter("addon_palette"):
        leaves = {e.tag: e.text or "" for e in section.iter() if len(e) == 0 and e is not section}
        print(json.dumps({"prefs_version": entry["version"], **leaves}))
        sys.exit(0)
print("null")
)PY";

// Loads the built module into the host inside the test process and looks at it from two sides: the
// host's live window records, and the preferences file read by a separate python3.
class Palette : public vanteotest::ModuleOnHost
{
protected:
    void SetUp() override
    {
        ModuleOnHost::SetUp();
        // The framework outlives the module in this process: with its default
        // heap in use, the module's allocation hooks (which would point into
        // unloaded code after the test) are refused.
        KVAlloc::Free(KVAlloc::Allocate(1));
    }
    void Load()
    {
        // The reports are read in the order of the paths, so the first one belongs to Vanteos.so.
        const auto reports = control::LoadModules({kvtest::BinPath("Vanteos.so"), CompanionPath()});
        ASSERT_TRUE(reports[0].loaded) << reports[0].message;
        control::NewProject(); // the project event shows the palette
    }
    // Returns a copy of the palette's record as it is now, so tests call it again after each
    // action. No value means that no palette window exists, which differs from a window that
    // exists with visible false.
    static std::optional<control::DialogRecord> Find()
    {
        for (const auto& d : control::LiveDialogs())
            if (d.palette)
                return d;
        return std::nullopt;
    }
    // Reads the file anew on each call. The script keeps the elements that have no children and
    // gives their text, so the values compare as strings such as "3". A missing file or section
    // comes back as JSON null.
    static Json::Value Section()
    {
        const kvtest::ProcessResult r = servertest::Python(kReadSection, {control::PreferencesFile()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return kvtest::ParseJson(r.out);
    }
    // Keeps the order of the dialog's items, so an index stands for the same button before and
    // after a resize.
    static std::vector<control::DialogItemRecord> Buttons(const control::DialogRecord& d)
    {
        std::vector<control::DialogItemRecord> out;
        for (const auto& i : d.items)
            if (i.type == DG::Item_IconButton)
                out.push_back(i);
        return out;
    }
};

} // namespace

TEST_F(Palette, TheFirstStartMakesAGuidAndShowsTenButtonsAt405By45)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    Load();
    const auto d = Find();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title, u"Korvel");
    EXPECT_TRUE(d->visible);
    EXPECT_EQ(d->showFlags, 0x8000);
    // Ten buttons of 40 and 5 more make 405.
    EXPECT_EQ(d->width, 405);
    EXPECT_EQ(d->height, 45);
    EXPECT_EQ(d->minWidth, 405);
    EXPECT_EQ(d->minHeight, 45);
    EXPECT_EQ(d->x, 300);
    EXPECT_EQ(d->y, 200);
    EXPECT_EQ(d->grow, 3);
    EXPECT_TRUE(d->registered);
    EXPECT_EQ(d->modelessFlags, 0x1F7);
    EXPECT_EQ(d->focus, -1);
    const auto buttons = Buttons(*d);
    ASSERT_EQ(buttons.size(), 10u);
    const int32_t icons[] = {32100, 32101, 32102, 32103, 32104, 32105, 32106, 32107, 32109, 32120};
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].icon, icons[i]) << "the icon resource was found";
        // Button 0 spans 3 to 43 and button 9 spans 363 to 403, inside the width of 405.
        EXPECT_EQ(buttons[i].rect,
                  (DG::Rect{static_cast<int16_t>(3 + 40 * i), 1, static_cast<int16_t>(43 + 40 * i), 41}));
        EXPECT_TRUE(buttons[i].visible);
    }
    const Json::Value section = Section();
    ASSERT_TRUE(section.isObject());
    // A number, because the version comes from the host's own JSON entry; the "version" below is
    // text taken from the palette's XML.
    EXPECT_EQ(section["prefs_version"].asInt(), 1);
    EXPECT_EQ(section["version"].asString(), "3");
    EXPECT_EQ(section["guid"].asString(), d->guid);
    // 32 hex digits and four hyphens, so there are no braces around the GUID.
    EXPECT_EQ(d->guid.size(), 36u);
    // On a first start the element may be absent; what must not be there is the value "1".
    EXPECT_FALSE(section.isMember("closed") && section["closed"].asString() == "1");

    // Another project opening keeps the GUID and the window.
    control::FireProjectEvent(ProjectEvent_Open);
    ASSERT_TRUE(Find());
    // The same id shows that the window was kept and not closed and made anew.
    EXPECT_EQ(Find()->id, d->id);
    EXPECT_EQ(Section()["guid"].asString(), d->guid);
}

TEST_F(Palette, ClosedStaysClosedUntilTheMenuTogglesIt)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    Load();
    const std::string guid = Find()->guid;
    // Item -1 is the close box. It removes the window from the live list and stores the closed
    // state, which the next checks tell apart.
    ASSERT_EQ(control::ClickDialogItem(Find()->id, -1), 0); // the close box
    EXPECT_FALSE(Find()) << "the window is closed";
    EXPECT_EQ(Section()["closed"].asString(), "1");

    control::FireProjectEvent(ProjectEvent_Open);
    ASSERT_TRUE(Find());
    // The project event makes the window again but leaves it hidden, so Find has a value here
    // while visible is false.
    EXPECT_FALSE(Find()->visible) << "closed by the user, so not shown";

    // The same menu command works both ways: here it shows the hidden palette and stores "0", and
    // further down it closes the visible one and stores "1".
    EXPECT_EQ(control::SelectMenu(32590, 1), 0);
    ASSERT_TRUE(Find());
    EXPECT_TRUE(Find()->visible);
    EXPECT_EQ(Section()["closed"].asString(), "0");
    EXPECT_EQ(Find()->guid, guid);
    // Only one palette exists, however often it was made.
    int palettes = 0;
    // The flag adds 0 or 1 per live window, hidden ones included, so a leftover window would raise
    // the sum.
    for (const auto& d : control::LiveDialogs())
        palettes += d.palette;
    EXPECT_EQ(palettes, 1);

    EXPECT_EQ(control::SelectMenu(32590, 1), 0);
    EXPECT_FALSE(Find());
    EXPECT_EQ(Section()["closed"].asString(), "1");
}

TEST_F(Palette, TheHostsControlMessagesHideShowAndDisableWithoutRemembering)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    Load();
    const int16_t id = Find()->id;
    bool visible = false;
    // The checks give the meaning of the numbers: 7 asks for visibility, 2 hides, 3 shows, 4
    // disables and 5 enables.
    EXPECT_EQ(control::SendModelessMessage(id, 7, &visible), 0);
    EXPECT_TRUE(visible);
    EXPECT_EQ(control::SendModelessMessage(id, 2), 0);
    EXPECT_FALSE(Find()->visible);
    EXPECT_EQ(control::SendModelessMessage(id, 7, &visible), 0);
    EXPECT_FALSE(visible);
    // Hiding by the host is not the user's closing, so the stored state must not turn to "1".
    // Otherwise the palette would stay away at the next start.
    EXPECT_FALSE(Section().isMember("closed") && Section()["closed"].asString() == "1");
    EXPECT_EQ(control::SendModelessMessage(id, 3), 0);
    EXPECT_TRUE(Find()->visible);
    EXPECT_EQ(control::SendModelessMessage(id, 4), 0);
    // The record is held in a variable because a loop straight over Find()->items would outlive
    // the temporary that owns the items.
    const auto disabled = Find();
    for (const auto& i : disabled->items)
        EXPECT_FALSE(i.enabled);
    EXPECT_EQ(control::SendModelessMessage(id, 5), 0);
    const auto enabled = Find();
    for (const auto& i : enabled->items)
        EXPECT_TRUE(i.enabled);
}

TEST_F(Palette, ATallPaletteWrapsItsButtonsIntoRowsAndTooltipsAreForButtonsOnly)
{
    // This test reads no preferences, so it runs without python3 too.
    Load();
    const int16_t id = Find()->id;
    // At 80 (two button heights) the buttons stay in one row, however narrow.
    ASSERT_EQ(control::ResizeDialog(id, 130, 80), 0);
    auto buttons = Buttons(*Find());
    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i].rect.left, 3 + 40 * static_cast<int>(i));
    // Above 80 they wrap into rows of what fits: three in 130.
    ASSERT_EQ(control::ResizeDialog(id, 130, 81), 0);
    buttons = Buttons(*Find());
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Button 4 lands in column 1 of row 1, at left 43 and top 41; button 9 is alone in row 3,
        // at left 3 and top 121.
        EXPECT_EQ(buttons[i].rect.left, 3 + 40 * static_cast<int>(i % 3)) << i;
        EXPECT_EQ(buttons[i].rect.top, 1 + 40 * static_cast<int>(i / 3)) << i;
    }

    std::u16string tip;
    EXPECT_EQ(control::RequestToolTip(id, buttons[0].id, tip), 1);
    EXPECT_EQ(tip, ToHostString(LocalizationManager::Get(LocalizedStringCode::STR_MENU_BUILDING_MATERIAL)));
    EXPECT_EQ(control::RequestToolTip(id, buttons[9].id, tip), 1);
    EXPECT_EQ(tip, ToHostString(LocalizationManager::Get(LocalizedStringCode::STR_MENU_SIGNING)));
    // Passing the string that still holds the last tip shows that a refused request empties it.
    EXPECT_EQ(control::RequestToolTip(id, 0, tip), 0) << "the background has no record";
    EXPECT_TRUE(tip.empty());
}

TEST_F(Palette, UnparsablePreferencesStartAfresh)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    Load();
    const std::string guid = Find()->guid;
    // The module goes before the host state is reset, and the preferences file stays on disk for
    // the script below to change.
    control::UnloadModules();
    control::Reset();
    control::BindMainThread();
    // Our own block replaced by bytes that are no XML.
    const kvtest::ProcessResult r = servertest::Python(R"PY(
import base64, json, sys
prefs = json.load(open(sys.argv[1]))
for k in prefs: prefs[k]["base64"] = base64.b64encode(b"<not xml").decode()
json.dump(prefs, open(sys.argv[1], "w"))
)PY",
                                                       {control::PreferencesFile()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Load();
    ASSERT_TRUE(Find());
    EXPECT_TRUE(Find()->visible);
    // The old GUID was lost with the replaced bytes, so the palette has to make one and store it,
    // as the next check confirms.
    EXPECT_NE(Find()->guid, guid) << "a new GUID";
    EXPECT_EQ(Section()["guid"].asString(), Find()->guid);
}

TEST_F(Palette, TheClosedStateSurvivesARestartOfKorvelHost)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The script reads five arguments while the call below passes four, because the path of the
    // host program is put in front by the helper.
    const char* const script = R"PY(
import json, sys
from host_console import Console
host, vanteos, companion, port, commands = sys.argv[1:6]
host = Console(host, [vanteos, companion], env={"KV_VANTEOS_FIRST_PORT": port})
lines = host.play(commands.split(";"))
print(json.dumps({"code": host.returncode, "lines": lines}))
)PY";
    // Each call starts a host process of its own, so the runs share nothing but what is on disk. A
    // fresh port per run avoids a clash with one still being released.
    auto run = [&](const std::string& commands) {
        const kvtest::ProcessResult r = hosttest::ConsoleScript(
            script, {kvtest::BinPath("Vanteos.so"), std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so",
                     std::to_string(kvtest::FreePort()), commands});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return kvtest::ParseJson(r.out);
    };
    // Looks for a part of a line, so a pattern need not spell out all ten buttons.
    auto has = [](const Json::Value& out, const std::string& pattern) {
        for (const Json::Value& l : out["lines"])
            if (l.asString().find(pattern) != std::string::npos)
                return true;
        return false;
    };
    // Lists the palette, toggles it with the menu, and lists again; the commands are split at the
    // semicolons.
    Json::Value first = run("palettes;menu 32590 1;palettes");
    ASSERT_TRUE(first.isObject());
    EXPECT_TRUE(has(first, "palette [Korvel] 405x45 1:iconbutton#32100")) << first.toStyledString();
    EXPECT_TRUE(has(first, "10:iconbutton#32120 shown"));
    EXPECT_TRUE(has(first, "no palettes")) << "menu 32590 closed it";

    // The second process finds the stored "1". The project event makes the window, and the listing
    // then shows it as hidden.
    Json::Value second = run("palettes;event open;palettes");
    EXPECT_FALSE(has(second, " shown")) << second.toStyledString();
    EXPECT_TRUE(has(second, "hidden"));

    // From the closed state the same menu command shows the palette again.
    Json::Value third = run("menu 32590 1;palettes");
    EXPECT_TRUE(has(third, "10:iconbutton#32120 shown")) << third.toStyledString();
    // Read from this process: the hosts that were started wrote to the same preferences file.
    EXPECT_EQ(Section()["closed"].asString(), "0");
}
