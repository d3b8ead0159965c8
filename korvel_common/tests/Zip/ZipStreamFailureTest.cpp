#include "Streams/OutputStream.h"
#include "ZipTestHelpers.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

using namespace ziptest;

namespace {

// Bytes deflate cannot shrink, so the member's data really reaches the file.
std::string Noise(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

struct FailureCase
{
    const char* label;
    size_t dataSize;        // bytes written to the failing member
    bool roomBeforeRelease; // the limit goes before the member stream is released
};

class ZipStreamFailure : public kvtest::RootedTest, public ::testing::WithParamInterface<FailureCase>
{
protected:
    std::string Path(const std::string& name) { return root_ / name; }
};

// Names and contents of the members Info-ZIP's unzip tests and extracts.
std::map<std::string, std::string> UnzipMembers(const std::string& path)
{
    const kvtest::ProcessResult test = kvtest::Run({"unzip", "-t", path});
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    std::map<std::string, std::string> members;
    std::istringstream lines(test.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, name, verdict;
        if (!(words >> word) || word != "testing:" || !(words >> name >> verdict))
            continue;
        EXPECT_EQ(verdict, "OK") << line;
        const kvtest::ProcessResult data = kvtest::Run({"unzip", "-p", path, name});
        EXPECT_EQ(data.exitCode, 0) << data.err;
        members[name] = data.out;
    }
    return members;
}

std::map<std::string, std::string> OurMembers(const std::string& path)
{
    ZipFile zip(W(path), nullptr, false, false, false);
    std::map<std::string, std::string> members;
    for (const std::string& name : FileNames(zip))
        members[name] = ReadMember(zip, name);
    EXPECT_EQ(static_cast<size_t>(zip.GetEntriesCount()), members.size());
    return members;
}

} // namespace

TEST_P(ZipStreamFailure, AStreamedMemberThatCannotBeWrittenLeavesTheOldArchive)
{
    const FailureCase& c = GetParam();
    const std::string path = Path("old.zip");
    const std::map<std::string, std::string> old = {
        {"one.txt", "in memory"},
        {"dir/two.bin", Noise(3000, 2)},
    };
    ZipFile zip(W(path), nullptr, true, false, false);
    zip.AddFile(L"one.txt", old.at("one.txt"), false);
    ASSERT_EQ(zip.Close(), 0);
    {
        RefPtr<OutputStream> out = zip.AddFile(L"dir/two.bin", nullptr, nullptr);
        out->WriteString(old.at("dir/two.bin"));
    }
    ASSERT_EQ(zip.Close(), 0);
    const std::string before = kvtest::ReadFile(path);
    ASSERT_EQ(OurMembers(path), old);

    // Room for the new member's local header, not for its data.
    {
        kvtest::FileSizeLimit limit(before.size() + 256);
        ASSERT_TRUE(limit.ok());
        RefPtr<OutputStream> out = zip.AddFile(L"new.bin", nullptr, nullptr);
        const std::string data = Noise(c.dataSize, 3);
        // The caller's write may or may not see the failure already; the
        // member fails either way.
        Catch([&] { out->WriteString(data); });
        if (c.roomBeforeRelease)
            limit.Lift();
        out.reset();
    }
    EXPECT_EQ(zip.Close(), 14);
    EXPECT_EQ(zip.Close(), 0); // reported once

    const std::string after = kvtest::ReadFile(path);
    EXPECT_TRUE(after == before) << "old " << before.size() << " bytes, now " << after.size();
    EXPECT_EQ(OurMembers(path), old);
    EXPECT_EQ(UnzipMembers(path), old);
    EXPECT_FALSE(kvtest::FileExists(path + ".temp"));

    // With room again the same archive takes new members after the old ones.
    {
        RefPtr<OutputStream> out = zip.AddFile(L"new.bin", nullptr, nullptr);
        out->WriteString("now it fits");
    }
    EXPECT_EQ(zip.Close(), 0);
    std::map<std::string, std::string> grown = old;
    grown["new.bin"] = "now it fits";
    EXPECT_EQ(OurMembers(path), grown);
    EXPECT_EQ(UnzipMembers(path), grown);
    ExpectToolsAccept(path);
    EXPECT_EQ(kvtest::FolderEntries(root_.path()), std::vector<std::string>{"old.zip"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipStreamFailure,
                         ::testing::Values(
                             // Past the output buffer: writing the data fails.
                             FailureCase{"WriteFails", 1 << 20, false},
                             // All of it still buffered: only finishing the member fails.
                             FailureCase{"FinishFails", 4000, false},
                             // Writing failed, then space came back before the stream was let
                             // go: the member still lacks what was lost.
                             FailureCase{"RoomAgainBeforeRelease", 1 << 20, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.label);
                         });
