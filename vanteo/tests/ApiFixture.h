#pragma once

// The main add-on's object with its local web server on the sample house,
// the test companion loaded, and curl with the access token while the test's
// thread plays the host's main loop.
#include "Addon.h"
#include "Addon/AddonTestSupport.h"
#include "Editions.h"
#include "Network/ServerTestSupport.h"
#include "StandInHost.h"
#include "host/api/HostControl.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace apitest {

namespace ctl = kvhost::control;
using namespace addontest;

class ApiFixture : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
        hosttest::StartHost();
        ASSERT_TRUE(hosttest::OpenSampleHouse());
        const auto reports = ctl::LoadModules({std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so"});
        ASSERT_EQ(reports.size(), 1u);
        StartAddon();
    }
    // The add-on as the edition starts it; the host facts it names its
    // server with are read at the start.
    void StartAddon()
    {
        addon.reset();
        addon = std::make_unique<vanteo::Addon>();
        addon->InitAddon(nullptr, "archicad", vanteo::kBrandIdentifier, nullptr, false);
        addon->InitServer(kvtest::FreePort(), 100, nullptr, 0, nullptr, 0);
        PumpUntil([&] { return !addon->GetPorts().empty(); });
        ASSERT_FALSE(addon->GetPorts().empty());
        port = addon->GetPorts().front();
        token = addon->GenerateCEFAccessToken();
    }
    void TearDown() override
    {
        addon.reset();
        EXPECT_TRUE(ctl::Violations().empty());
        hosttest::StopHost();
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
        kvtest::RootedTest::TearDown();
    }

    // status and body of a curl request
    std::pair<int, std::string> Curl(const std::string& method, const std::string& path, const std::string& body = "")
    {
        std::vector<std::string> args = {
            "-s", "-w", "\n%{http_code}", "-X", method, "-H", "X-Korvel-Access-Token: " + token};
        if (!body.empty())
            args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
        args.push_back(servertest::Url(port, "/" + path));
        kvtest::ProcessResult r;
        WhilePumping([&] { r = servertest::Curl(args); });
        const size_t nl = r.out.rfind('\n');
        if (nl == std::string::npos)
            return {0, "exit " + std::to_string(r.exitCode) + " " + r.out + r.err};
        return {std::atoi(r.out.c_str() + nl + 1), r.out.substr(0, nl) + r.err};
    }

    std::unique_ptr<vanteo::Addon> addon;
    int port = 0;
    std::string token;
};

} // namespace apitest
