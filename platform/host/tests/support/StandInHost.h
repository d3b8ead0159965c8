#pragma once

// Tests on the stand-in host in the test's own process: the test's thread as
// the host's main thread, a host that starts empty and is emptied again, the
// sample house, and modules loaded as the test needs them.
#include "host/api/HostControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hosttest {

// The sample house korvel-host opens by default.
std::string SampleHouse();

// Opens the sample house as the host's project; a failure carries the host's reason.
::testing::AssertionResult OpenSampleHouse();

// Loads the one module; a success when the host loaded it, else the host's message.
::testing::AssertionResult LoadModule(const std::string& path);

// The loaded module's entry table export: an error for no table, a full
// table otherwise.
::testing::AssertionResult ExportsItsEntryTable(const std::string& path);

// Lines of the host's transcript that contain the text.
std::vector<std::string> Said(const std::string& text);

// Binds the calling thread as the host's main thread and empties the host,
// with the settings and, given a seed, GUIDs that come in a fixed order.
void StartHost(const kvhost::control::Settings& settings = {}, std::optional<uint64_t> guidSeed = std::nullopt);

// Empties the host and puts its settings and GUIDs back as they were at start.
void StopHost();

// A test with its own product root and such a host; at the end no host call
// came from another thread.
class StandInHostTest : public kvtest::RootedTest
{
protected:
    explicit StandInHostTest(std::optional<uint64_t> guidSeed = std::nullopt) : guidSeed_(guidSeed) {}

    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        StartHost(hostSettings_, guidSeed_);
    }
    void TearDown() override
    {
        if (expectNoViolations_) {
            EXPECT_TRUE(kvhost::control::Violations().empty());
        }
        StopHost();
        kvtest::RootedTest::TearDown();
    }

    kvhost::control::Settings hostSettings_;
    std::optional<uint64_t> guidSeed_;
    bool expectNoViolations_ = true;
};

} // namespace hosttest
