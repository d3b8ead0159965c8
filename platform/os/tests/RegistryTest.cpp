#include "os/Registry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvos::registry::Root;
namespace reg = kvos::registry;

class RegistryTest : public kvtest::RootedTest
{};

TEST_F(RegistryTest, ValuesRoundTripUnderTheProductRoot)
{
    EXPECT_FALSE(reg::KeyExists(Root::LocalMachine, "SOFTWARE\\Korvel"));
    EXPECT_FALSE(reg::ReadString(Root::LocalMachine, "SOFTWARE\\Korvel", "Name").has_value());

    ASSERT_TRUE(reg::WriteString(Root::LocalMachine, "SOFTWARE\\Korvel\\Tools", "Name", "first"));
    ASSERT_TRUE(reg::WriteString(Root::LocalMachine, "SOFTWARE\\Korvel\\Tools", "Name", "second"));
    ASSERT_TRUE(reg::WriteString(Root::LocalMachine, "SOFTWARE\\Korvel\\Tools", "Empty", ""));
    EXPECT_EQ(reg::ReadString(Root::LocalMachine, "SOFTWARE\\Korvel\\Tools", "Name").value(), "second");
    EXPECT_EQ(reg::ReadString(Root::LocalMachine, "SOFTWARE\\Korvel\\Tools", "Empty").value(), "");
    EXPECT_FALSE(reg::ReadString(Root::CurrentUser, "SOFTWARE\\Korvel\\Tools", "Name").has_value());

    // Stored as plain files that a test or a person can seed by hand.
    EXPECT_EQ(kvtest::ReadFile(root_ / "registry/HKEY_LOCAL_MACHINE/SOFTWARE/Korvel/Tools/@Name"), "second");
    kvtest::WriteFile(root_ / "registry/HKEY_CURRENT_USER/Software/Seeded/@Value", "by hand");
    EXPECT_EQ(reg::ReadString(Root::CurrentUser, "Software\\Seeded", "Value").value(), "by hand");
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndListInIndexOrder)
{
    for (const char* sub : {"beta", "Alpha", "gamma"})
        ASSERT_TRUE(reg::WriteString(Root::LocalMachine, std::string("Soft\\List\\") + sub, "V", sub));
    ASSERT_TRUE(reg::WriteString(Root::LocalMachine, "Soft\\List", "zeta", "1"));
    ASSERT_TRUE(reg::WriteString(Root::LocalMachine, "Soft\\List", "Eta", "2"));

    EXPECT_EQ(reg::SubKeys(Root::LocalMachine, "soft/LIST"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(reg::ValueNames(Root::LocalMachine, "Soft\\List"), (std::vector<std::string>{"Eta", "zeta"}));
    EXPECT_EQ(reg::ReadString(Root::LocalMachine, "SOFT\\list\\ALPHA", "v").value(), "Alpha");

    ASSERT_TRUE(reg::WriteString(Root::LocalMachine, "SOFT\\LIST\\ALPHA", "v", "changed"));
    EXPECT_EQ(reg::SubKeys(Root::LocalMachine, "Soft\\List").size(), 3u) << "no second key for another case";
    EXPECT_EQ(reg::ReadString(Root::LocalMachine, "Soft\\List\\Alpha", "V").value(), "changed");
    EXPECT_TRUE(reg::SubKeys(Root::LocalMachine, "Soft\\Missing").empty());
}

TEST_F(RegistryTest, AwkwardNamesStayInsideTheirKey)
{
    ASSERT_TRUE(reg::WriteString(Root::LocalMachine, "K\\..\\..\\escape", "a/b", "slash"));
    ASSERT_TRUE(reg::WriteString(Root::LocalMachine, "K", "..", "dots"));
    ASSERT_TRUE(reg::WriteString(Root::LocalMachine, "K", "100%", "percent"));
    ASSERT_TRUE(reg::WriteString(Root::LocalMachine, "K\\@sub", "@", "at"));
    EXPECT_EQ(reg::ReadString(Root::LocalMachine, "K\\..\\..\\escape", "a/b").value(), "slash");
    EXPECT_EQ(reg::ReadString(Root::LocalMachine, "K", "..").value(), "dots");
    EXPECT_EQ(reg::ReadString(Root::LocalMachine, "K", "100%").value(), "percent");
    EXPECT_EQ(reg::ReadString(Root::LocalMachine, "K\\@sub", "@").value(), "at");
    EXPECT_EQ(reg::ValueNames(Root::LocalMachine, "K"), (std::vector<std::string>{"..", "100%"}));
    EXPECT_EQ(reg::SubKeys(Root::LocalMachine, "K"), (std::vector<std::string>{"..", "@sub"}))
        << "a value and a subkey may share a name";
    EXPECT_FALSE(kvtest::FileExists(root_ / "escape"));
    EXPECT_FALSE(kvtest::FileExists(root_ / "registry/escape"));
}

TEST_F(RegistryTest, DeletingValuesAndKeys)
{
    ASSERT_TRUE(reg::WriteString(Root::CurrentUser, "A\\B\\C", "v", "1"));
    ASSERT_TRUE(reg::WriteString(Root::CurrentUser, "A\\B", "w", "2"));
    EXPECT_TRUE(reg::DeleteValue(Root::CurrentUser, "a\\b", "W"));
    EXPECT_FALSE(reg::DeleteValue(Root::CurrentUser, "A\\B", "w"));
    EXPECT_FALSE(reg::DeleteKey(Root::CurrentUser, ""));
    EXPECT_TRUE(reg::DeleteKey(Root::CurrentUser, "a\\B"));
    EXPECT_FALSE(reg::KeyExists(Root::CurrentUser, "A\\B\\C"));
    EXPECT_TRUE(reg::KeyExists(Root::CurrentUser, "A"));
}

} // namespace
