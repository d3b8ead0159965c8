#include "os/MessageWindows.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace kvos::msg;

namespace {

std::vector<std::pair<uint32_t, uintptr_t>>* seen = nullptr;
int nestedDepth = 0;

intptr_t Record(Handle, uint32_t message, uintptr_t wParam, intptr_t)
{
    if (seen)
        seen->push_back({message, wParam});
    return static_cast<intptr_t>(wParam) * 2;
}

// Pumps again from inside the window procedure when asked to.
intptr_t Nesting(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Record(window, message, wParam, lParam);
    if (wParam == 1) {
        ++nestedDepth;
        PumpMessages();
        --nestedDepth;
    }
    return 0;
}

bool Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class MessageWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetMessageWindows();
        seen = &calls;
    }
    void TearDown() override
    {
        seen = nullptr;
        ResetMessageWindows();
    }
    std::vector<std::pair<uint32_t, uintptr_t>> calls;
};

} // namespace

TEST_F(MessageWindows, ClassesAreRegisteredOnceAndWindowsNeedThem)
{
    EXPECT_EQ(CreateMessageWindow("Nothing", "Nothing"), nullptr);
    EXPECT_EQ(LastError(), 1407u);
    EXPECT_TRUE(RegisterWindowClass("Korvel CEF", Record));
    EXPECT_FALSE(RegisterWindowClass("Korvel CEF", Nesting)); // the first stays
    Handle w = CreateMessageWindow("Korvel CEF", "Korvel CEF");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsMessageWindow(w));
    EXPECT_EQ(DispatchMessage({w, kUserMessage, 21, 0}), 42);
    EXPECT_TRUE(UnregisterWindowClass("Korvel CEF"));
    EXPECT_FALSE(UnregisterWindowClass("Korvel CEF"));
    EXPECT_TRUE(DestroyMessageWindow(w));
    EXPECT_FALSE(DestroyMessageWindow(w));
    EXPECT_FALSE(PostMessage(w, kUserMessage, 1, 0));
    EXPECT_EQ(DispatchMessage({w, kUserMessage, 21, 0}), 0);
}

TEST_F(MessageWindows, PostedMessagesRunInOrderOnTheOwningThreadAndTheDescriptorFollowsTheQueue)
{
    RegisterWindowClass("c", Record);
    Handle w = CreateMessageWindow("c", "w");
    const int fd = WakeDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(Readable(fd));
    std::thread other([&] {
        for (uintptr_t i = 1; i <= 3; ++i)
            EXPECT_TRUE(PostMessage(w, kUserMessage, i, 0));
        // The other thread's own queue is not the window's.
        EXPECT_EQ(PendingMessages(), 0u);
    });
    other.join();
    EXPECT_EQ(PendingMessages(), 3u);
    EXPECT_TRUE(Readable(fd));
    Message m;
    ASSERT_TRUE(PeekMessage(m, false));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(PendingMessages(), 3u);
    EXPECT_EQ(PumpMessages(), 3);
    EXPECT_FALSE(Readable(fd));
    ASSERT_EQ(calls.size(), 3u);
    for (uintptr_t i = 0; i < 3; ++i)
        EXPECT_EQ(calls[i].second, i + 1);
    EXPECT_FALSE(PeekMessage(m, true));
}

TEST_F(MessageWindows, PostsRacingTheOwnersTakesLeaveTheDescriptorLoweredOnceAllAreTaken)
{
    RegisterWindowClass("c", Record);
    Handle w = CreateMessageWindow("c", "w");
    const int fd = WakeDescriptor();
    constexpr uintptr_t kPosts = 20000;
    std::thread other([&] {
        for (uintptr_t i = 1; i <= kPosts; ++i)
            EXPECT_TRUE(PostMessage(w, kUserMessage, i, 0));
    });
    // The owner takes them as they come, waiting on the descriptor as a main
    // loop does (the bound only guards against a hang).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (calls.size() < kPosts && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 10);
        PumpMessages();
    }
    other.join();
    PumpMessages();
    ASSERT_EQ(calls.size(), kPosts);
    for (uintptr_t i = 0; i < kPosts; ++i)
        ASSERT_EQ(calls[i].second, i + 1);
    EXPECT_EQ(PendingMessages(), 0u);
    EXPECT_FALSE(Readable(fd));
    // And it still follows the queue.
    PostMessage(w, kUserMessage, 1, 0);
    EXPECT_TRUE(Readable(fd));
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_FALSE(Readable(fd));
}

TEST_F(MessageWindows, GetWaitsForAPostAndGivesUpAfterItsTime)
{
    RegisterWindowClass("c", Record);
    Handle w = CreateMessageWindow("c", "w");
    Message m;
    EXPECT_FALSE(GetMessage(m, 20));
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PostMessage(w, kUserMessage, 7, 9);
    });
    ASSERT_TRUE(GetMessage(m, 10000));
    other.join();
    EXPECT_EQ(m.window, w);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, 9);
}

TEST_F(MessageWindows, NestedPumpsRunTheRestOnceAndDestroyingDropsQueuedMessages)
{
    RegisterWindowClass("nest", Nesting);
    Handle w = CreateMessageWindow("nest", "w");
    Handle gone = CreateMessageWindow("nest", "gone");
    PostMessage(w, kUserMessage, 1, 0);
    PostMessage(gone, kUserMessage, 5, 0);
    PostMessage(w, kUserMessage, 2, 0);
    PostMessage(w, kUserMessage, 3, 0);
    EXPECT_TRUE(DestroyMessageWindow(gone));
    EXPECT_EQ(PendingMessages(), 3u);
    EXPECT_EQ(PumpMessages(), 1); // the other two ran in the nested pump
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].second, 2u);
    EXPECT_EQ(calls[2].second, 3u);
    EXPECT_FALSE(Readable(WakeDescriptor()));
}
