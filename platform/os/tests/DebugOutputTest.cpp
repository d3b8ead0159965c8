#include "os/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class DebugOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvos::DebugOutput::Clear();
        kvos::DebugOutput::SetEchoToStandardError(false);
    }
    void TearDown() override
    {
        kvos::DebugOutput::SetEchoToStandardError(false);
        kvos::DebugOutput::Clear();
    }
};

TEST_F(DebugOutputTest, RecordsInOrderAndTakeEmpties)
{
    kvos::DebugOutput::Write("one\n");
    kvos::DebugOutput::Write("");
    kvos::DebugOutput::Write("two \xC4\x8D\n");
    EXPECT_EQ(kvos::DebugOutput::Captured(), "one\ntwo \xC4\x8D\n");
    EXPECT_EQ(kvos::DebugOutput::Take(), "one\ntwo \xC4\x8D\n");
    EXPECT_EQ(kvos::DebugOutput::Captured(), "");
}

TEST_F(DebugOutputTest, KeepsOnlyTheMostRecentText)
{
    const std::string block(kvos::DebugOutput::kKeptBytes / 2, 'a');
    kvos::DebugOutput::Write(block);
    kvos::DebugOutput::Write(block);
    kvos::DebugOutput::Write("tail");
    const std::string kept = kvos::DebugOutput::Captured();
    EXPECT_EQ(kept.size(), kvos::DebugOutput::kKeptBytes);
    EXPECT_EQ(kept.substr(kept.size() - 4), "tail");
}

TEST_F(DebugOutputTest, EchoGoesToStandardErrorOnlyWhenAsked)
{
    testing::internal::CaptureStderr();
    kvos::DebugOutput::Write("quiet\n");
    kvos::DebugOutput::SetEchoToStandardError(true);
    EXPECT_TRUE(kvos::DebugOutput::EchoesToStandardError());
    kvos::DebugOutput::Write("loud\n");
    kvos::DebugOutput::SetEchoToStandardError(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "loud\n");
    EXPECT_EQ(kvos::DebugOutput::Captured(), "quiet\nloud\n");
}

TEST_F(DebugOutputTest, ConcurrentWritersLoseNothing)
{
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                kvos::DebugOutput::Write(std::string(1, static_cast<char>('A' + t)) + "\n");
        });
    for (auto& th : threads)
        th.join();
    const std::string all = kvos::DebugOutput::Captured();
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kLines * 2));
    for (int t = 0; t < kThreads; ++t) {
        const std::string line = std::string(1, static_cast<char>('A' + t)) + "\n";
        size_t count = 0;
        for (size_t p = all.find(line); p != std::string::npos; p = all.find(line, p + 2))
            ++count;
        EXPECT_EQ(count, static_cast<size_t>(kLines)) << line;
    }
}

} // namespace
