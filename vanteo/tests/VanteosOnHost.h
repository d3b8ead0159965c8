#pragma once

// Vanteos on the stand-in host, two ways: the main add-on's object over a
// new project, or the built module itself loaded with the test companion.
#include "Addon.h"
#include "Editions.h"
#include "StandInHost.h"
#include "host/api/HostControl.h"
#include "os/KeyInput.h"
#include "os/MessageWindows.h"
#include "os/UserInterface.h"
#include "os/Windows.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vanteotest {

// The add-on object, with the message windows and scripted boxes cleared
// before and after.
class AddonOnHost : public hosttest::StandInHostTest
{
protected:
    void SetUp() override
    {
        StandInHostTest::SetUp();
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
        kvhost::control::NewProject();
    }
    // Made once the project is as the test wants it.
    void MakeAddon()
    {
        addon = std::make_unique<vanteo::Addon>();
        addon->InitAddon(nullptr, "archicad", vanteo::kBrandIdentifier, nullptr, false);
    }
    void TearDown() override
    {
        addon.reset();
        StandInHostTest::TearDown();
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
    }

    std::unique_ptr<vanteo::Addon> addon;
};

// Vanteos.so as the host loads it, its local web API on a free port, the
// scripted boxes, keys and windows cleared before and after.
class ModuleOnHost : public hosttest::StandInHostTest
{
protected:
    void SetUp() override
    {
        StandInHostTest::SetUp();
        kvos::ui::ResetScript();
        kvos::keys::ResetKeyInput();
        port_ = std::make_unique<kvtest::ScopedEnv>("KV_VANTEOS_FIRST_PORT", std::to_string(kvtest::FreePort()));
    }
    static std::string CompanionPath() { return std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so"; }
    // Vanteos and the companion, then a new project; Vanteos must load.
    static void LoadVanteos()
    {
        auto reports = kvhost::control::LoadModules({kvtest::BinPath("Vanteos.so"), CompanionPath()});
        ASSERT_FALSE(reports.empty());
        ASSERT_TRUE(reports[0].loaded) << reports[0].message;
        kvhost::control::NewProject();
    }
    void TearDown() override
    {
        kvhost::control::UnloadModules();
        StandInHostTest::TearDown();
        kvos::ui::ResetScript();
        kvos::keys::ResetKeyInput();
        kvos::win::ResetWindows();
        port_.reset();
    }

    std::unique_ptr<kvtest::ScopedEnv> port_;
};

} // namespace vanteotest
