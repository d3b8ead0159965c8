// The add-on's preferences read back through a parameter list's buffer of the
// size the host names, as a loaded module.
#include "Handlers/AddonCustomDataHandler.h"
#include "UserData/KorvelUserData.h"
#include "host/api/HostControl.h"
#include "host/api/ModulePreferences.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ctl = kvhost::control;

namespace {

constexpr const char* kModule = "KvCompanionTest";

class AddonPreferences : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        ctl::Reset();
        ctl::SetSettings(ctl::Settings{});
        ctl::BindMainThread();
        const auto reports = ctl::LoadModules({std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so"});
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_TRUE(reports[0].loaded) << reports[0].message;
        blocks_ = ctl::LiveBlocks();
    }
    void TearDown() override
    {
        EXPECT_EQ(ctl::LiveBlocks(), blocks_);
        EXPECT_TRUE(ctl::Violations().empty());
        ctl::Reset();
        kvtest::RootedTest::TearDown();
    }
    static int32_t Store(const std::string& bytes)
    {
        int32_t rc = -1;
        EXPECT_TRUE(ctl::RunAsModule(kModule, [&] { rc = kvhost::SetPreferences(3, bytes); }));
        return rc;
    }
    static int32_t Read(KorvelUserData& data)
    {
        int32_t rc = -1;
        EXPECT_TRUE(ctl::RunAsModule(kModule, [&] { rc = vanteo::ReadAddonPreferences(data); }));
        return rc;
    }
    // Serialised user data whose text is exactly `length` bytes long.
    static std::string TextOfLength(size_t length)
    {
        auto make = [](size_t n) {
            KorvelUserData data;
            Json::Value in(Json::objectValue);
            in["properties"]["unique"]["notes"] = std::string(n, 'n');
            data.SetFromJson(in);
            std::string text;
            data.Serialize(text);
            return text;
        };
        const size_t overhead = make(1).size() - 1; // an empty text is written differently
        const std::string text = make(length - overhead);
        EXPECT_EQ(text.size(), length);
        return text;
    }

    long blocks_ = 0;
};

} // namespace

TEST_F(AddonPreferences, ReadBackWholeAtEverySize)
{
    // 2048 is where the buffer's doubling lands on the host's size exactly.
    for (size_t length : {300u, 2047u, 2048u, 2049u, 65536u, 200000u}) {
        const std::string text = TextOfLength(length);
        ASSERT_EQ(Store(text), 0);
        KorvelUserData read;
        ASSERT_EQ(Read(read), 0) << length;
        std::string back;
        read.Serialize(back);
        EXPECT_EQ(back, text) << length;
    }
}

TEST_F(AddonPreferences, NothingStoredIsEmptyUserData)
{
    KorvelUserData read;
    EXPECT_EQ(Read(read), 0);
    EXPECT_TRUE(read.IsDefault());
}

TEST_F(AddonPreferences, FailuresLeaveTheUserDataEmpty)
{
    const std::string text = TextOfLength(400);
    ASSERT_EQ(Store(text), 0);
    KorvelUserData read;
    ASSERT_EQ(Read(read), 0);
    ASSERT_FALSE(read.IsDefault());
    // Outside every module the host keeps no preferences for the caller.
    EXPECT_EQ(vanteo::ReadAddonPreferences(read), kvhost::APIERR_NOTINIT);
    EXPECT_TRUE(read.IsDefault());

    // Bytes that are no user data: the user data's own parse code.
    ASSERT_EQ(Store("<unclosed"), 0);
    KorvelUserData direct;
    const int expected = direct.ReadFromMemory("<unclosed");
    ASSERT_NE(expected, 0);
    KorvelUserData broken;
    EXPECT_EQ(Read(broken), expected);
}
