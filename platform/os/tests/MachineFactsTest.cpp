// Machine facts read from the system files, and the record tests set.
#include "os/MachineFacts.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace machine = kvos::machine;

TEST(MachineFacts, OperatingSystemNameFromOsRelease)
{
    kvtest::TempDir dir;
    struct Case
    {
        std::string content;
        std::string name;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Alpine\n", "Alpine"},
        {"PRETTY_NAME='Quoted \"Name\"'\n", "Quoted \"Name\""},
        {"PRETTY_NAME=\"With \\\"escape\\\"\"\n", "With \"escape\""},
        {"ID=nothing\n", ""},
    };
    for (const Case& c : cases) {
        kvtest::WriteFile(dir / "os-release", c.content);
        EXPECT_EQ(machine::OperatingSystemName(dir / "os-release"), c.name) << c.content;
    }
    EXPECT_EQ(machine::OperatingSystemName(dir / "missing"), "");
}

TEST(MachineFacts, BoardFromDmiFolder)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "board_serial", "SER-123  \n");
    kvtest::WriteFile(dir / "board_name", "X570 AORUS\n");
    const machine::BaseBoard board = machine::BoardOf(dir.path());
    EXPECT_EQ(board.serialNumber, std::optional<std::string>("SER-123"));
    EXPECT_EQ(board.partNumber, std::optional<std::string>("X570 AORUS"));
    EXPECT_FALSE(board.otherIdentifyingInfo.has_value());
    // A fact that cannot be read is empty, not missing.
    kvtest::TempDir empty;
    const machine::BaseBoard none = machine::BoardOf(empty.path());
    EXPECT_EQ(none.serialNumber, std::optional<std::string>(""));
}

TEST(MachineFacts, RootUuidAgreesWithFindmnt)
{
    if (!kvtest::HaveProgram("findmnt"))
        GTEST_SKIP() << "findmnt is not installed";
    const kvtest::ProcessResult r = kvtest::Run({"findmnt", "-n", "-o", "UUID", "/"});
    std::string uuid = r.exitCode == 0 ? r.out : "";
    while (!uuid.empty() && (uuid.back() == '\n' || uuid.back() == ' '))
        uuid.pop_back();
    EXPECT_EQ(machine::RootFileSystemUuid(), uuid);
}

TEST(MachineFacts, SystemFactsUntilSet)
{
    const machine::Facts system = machine::ReadFacts();
    EXPECT_TRUE(system.available);
    ASSERT_EQ(system.operatingSystemNames.size(), 1u);
    EXPECT_EQ(system.operatingSystemNames[0], std::optional<std::string>(machine::OperatingSystemName()));
    ASSERT_FALSE(system.logicalDisks.empty());
    EXPECT_EQ(system.logicalDisks[0].mediaType, machine::kMediaFixedHardDisk);

    machine::Facts set;
    set.available = false;
    machine::SetFacts(set);
    EXPECT_FALSE(machine::ReadFacts().available);
    machine::ResetFacts();
    EXPECT_TRUE(machine::ReadFacts().available);

    // A source is asked on every read, and a record set later replaces it.
    int asked = 0;
    machine::SetFactsSource([&asked] {
        ++asked;
        machine::Facts f;
        f.operatingSystemNames = {std::string("From Source")};
        return f;
    });
    EXPECT_EQ(machine::ReadFacts().operatingSystemNames[0], std::optional<std::string>("From Source"));
    machine::ReadFacts();
    EXPECT_EQ(asked, 2);
    machine::SetFacts(set);
    EXPECT_FALSE(machine::ReadFacts().available);
    EXPECT_EQ(asked, 2);
    machine::ResetFacts();
    EXPECT_TRUE(machine::ReadFacts().available);
}

} // namespace
