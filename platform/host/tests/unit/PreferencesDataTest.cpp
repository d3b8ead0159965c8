// The preferences read into a caller's buffer: the size first, then the bytes.
#include "HostTestSupport.h"

#include "host/api/ModulePreferences.h"

using namespace kvhost;
using namespace kvhosttest;
namespace ctl = kvhost::control;

namespace {

// Puts KvTestAddonA in place before a test body runs, because RunAsModule finds the module by that
// name. A fatal failure in SetUp keeps the body from running.
class PreferencesData : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        auto reports = ctl::LoadModules({Addon("KvTestAddonA")});
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_TRUE(reports[0].loaded) << reports[0].message;
    }
};

} // namespace

TEST_F(PreferencesData, TheSizeFirstThenAtMostTheBuffer)
{
    // The length 6 is passed because the literal alone would end at its zero byte and give "pre".
    const std::string stored("pre\0fs", 6); // zero bytes included
    ASSERT_TRUE(ctl::RunAsModule("KvTestAddonA", [&] {
        ASSERT_EQ(SetPreferences(7, stored), NoError);
        int32_t version = 1;
        size_t size = 0;
        ASSERT_EQ(GetPreferencesData(version, size, nullptr), NoError);
        EXPECT_EQ(version, 7);
        EXPECT_EQ(size, stored.size());

        std::string buffer(10, '#');
        // On entry size is the room in the buffer, on return the bytes written: 10 offered, 6
        // written, and four '#' untouched, so no terminator is added.
        size = buffer.size();
        ASSERT_EQ(GetPreferencesData(version, size, buffer.data()), NoError);
        EXPECT_EQ(size, stored.size());
        EXPECT_EQ(buffer, stored + "####");

        std::string small(3, '#');
        size = small.size();
        ASSERT_EQ(GetPreferencesData(version, size, small.data()), NoError);
        // With a buffer too small, size tells what was copied, 3, and not the 6 stored.
        EXPECT_EQ(size, 3u);
        EXPECT_EQ(small, "pre");
    }));
}

TEST_F(PreferencesData, NoneStoredAndNoModule)
{
    ASSERT_TRUE(ctl::RunAsModule("KvTestAddonA", [&] {
        int32_t version = 1;
        size_t size = 99;
        ASSERT_EQ(GetPreferencesData(version, size, nullptr), NoError);
        EXPECT_EQ(version, 0);
        EXPECT_EQ(size, 0u);
    }));
    // Outside RunAsModule no module is current, so even the size query is refused.
    int32_t version = 1;
    size_t size = 0;
    EXPECT_EQ(GetPreferencesData(version, size, nullptr), APIERR_NOTINIT);
    EXPECT_FALSE(ctl::RunAsModule("NoSuchModule", [] { ADD_FAILURE() << "ran without a module"; }));
}
