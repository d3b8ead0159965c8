// The core test add-on's progress menu in the stand-in host: a progress
// operation of two phases drives the native progress window over the host
// window through the add-on's command handler.
#include "StandInHost.h"
#include "support/TestSupport.h"

#include "host/api/HostControl.h"
#include "os/MessageWindows.h"
#include "os/UserInterface.h"
#include "os/Widgets.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

namespace ctl = kvhost::control;

TEST(CoreAddonProgress, TheProgressMenuShowsTwoPhasesOverTheHostWindow)
{
    kvtest::TempDir root;
    kvtest::ScopedEnv rootEnv("KORVEL_ROOT", root.path());
    // Set before the module is loaded, with a port that was free a moment ago.
    kvtest::ScopedEnv portEnv("KV_CORE_TEST_FIRST_PORT", std::to_string(kvtest::FreePort()));
    ctl::BindMainThread();
    ctl::Reset();
    kvos::ui::ResetScript();
    kvos::widgets::ResetWidgets();
    void* window = kvos::win::CreateWindow("Korvel Host");
    // The window gets a known size because the expected place of the progress window is worked out
    // from it below.
    kvos::win::Placement p;
    p.left = 0;
    p.top = 0;
    p.right = 1200;
    p.bottom = 800;
    kvos::win::SetPlacement(window, p);
    ctl::SetMainWindow(window);
    ASSERT_TRUE(hosttest::OpenSampleHouse());
    ASSERT_TRUE(hosttest::LoadModule(std::string(KORVEL_CORE_TEST_ADDONS) + "/KvCoreTestAddon.so"));

    EXPECT_EQ(ctl::SelectMenu(32500, 4), 0);
    ctl::RunPendingFor(50);

    // With true the list also includes hidden windows. The progress window is hidden by now, and
    // the same call without true finds none.
    const auto mains = kvos::widgets::WindowsOfClass("MAINCProgressWindowBase", true);
    ASSERT_EQ(mains.size(), 1u);
    EXPECT_EQ(mains[0].parent, window);
    // Centred in the 1200 by 800 host window, then shifted: (1200 - 500) / 2 - 17 is 333, and (800
    // - 68) / 2 - 34 is 332.
    EXPECT_EQ(mains[0].rect.left, (1200 - 500) / 2 - 17);
    EXPECT_EQ(mains[0].rect.top, (800 - 68) / 2 - 34);
    EXPECT_TRUE(kvos::widgets::WindowsOfClass("MAINCProgressWindowBase").empty()); // hidden again
    const auto bars = kvos::widgets::WindowsOfClass("msctls_progress32", true);
    ASSERT_EQ(bars.size(), 1u);
    // The bar keeps each position it was given. The first phase goes up in four steps of 250 to
    // 1000; the drop to 0 marks the second phase, which moves in steps of 500.
    EXPECT_EQ(bars[0].positions, (std::vector<int>{250, 500, 750, 1000, 0, 500}));
    std::vector<std::string> labels;
    for (const auto& r : kvos::widgets::WindowsOfClass("STATIC", true))
        labels.push_back(r.text);
    EXPECT_EQ(labels, (std::vector<std::string>{"Processing"}));
    // The host window must take input again once the operation is over.
    EXPECT_TRUE(kvos::widgets::IsWindowEnabled(window));
    EXPECT_TRUE(ctl::Violations().empty());

    // The host is reset and lets go of the window before the window is destroyed.
    ctl::Reset();
    ctl::SetMainWindow(nullptr);
    kvos::win::DestroyWindow(window);
    kvos::widgets::ResetWidgets();
    kvos::ui::ResetScript();
}
