#include "AddonTestSupport.h"

#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

using namespace addontest;

namespace {

class MainThreadQueue : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
        addon = std::make_unique<TestAddon>();
        addon->InitAddon(nullptr, "archicad", nullptr, nullptr, false);
    }
    void TearDown() override
    {
        addon.reset();
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
        kvtest::RootedTest::TearDown();
    }
    std::unique_ptr<TestAddon> addon;
};

} // namespace

TEST_F(MainThreadQueue, InitAddonMakesTheMessageWindowOfTheBrandOrKorvelCef)
{
    EXPECT_EQ(addon->GetWindowClassName(), "Korvel CEF");
    EXPECT_TRUE(kvos::msg::IsWindowClass("Korvel CEF"));
    EXPECT_TRUE(kvos::msg::IsMessageWindow(AddonBase::GetMessageWindow()));
    EXPECT_EQ(AddonBase::GetCurrentAddon(), addon.get());

    // A second add-on of another brand, then one reusing the brand's class.
    TestAddon second, third;
    second.InitAddon(nullptr, "archicad", "Brand", nullptr, false);
    EXPECT_EQ(second.GetWindowClassName(), "Brand");
    void* secondWindow = AddonBase::GetMessageWindow();
    third.InitAddon(nullptr, "archicad", "Brand", nullptr, false);
    EXPECT_NE(AddonBase::GetMessageWindow(), secondWindow); // the last one started
    EXPECT_EQ(AddonBase::GetCurrentAddon(), &third);
    EXPECT_TRUE(kvos::msg::IsMessageWindow(secondWindow));
}

TEST_F(MainThreadQueue, SentMessagesRunOnTheMainThreadAndAnswerTheirResult)
{
    int result = 0;
    int64_t ranOn = 0;
    addon->onTest = [&] { ranOn = CUtils::GetCurrentThreadId(); };
    WhilePumping([&] { result = addon->SendMainThreadMessage(AddonBase::ETest, 5, nullptr, false); });
    EXPECT_EQ(result, 1005);
    EXPECT_EQ(ranOn, CUtils::GetCurrentThreadId());
}

TEST_F(MainThreadQueue, IdsTheCoreDoesNotUseArePassedOnAndSevenAnswersZero)
{
    struct Case
    {
        int id;
        int expected;
        bool passedOn;
    };
    const Case cases[] = {{3, 1003, true},  {4, 1004, true},  {6, 1006, true},
                          {8, 1008, true},  {9, 1009, true},  {7, 0, false},
                          {11, 1011, true}, {22, 1022, true}, {99, AddonBase::kResultNotHandled, true}};
    for (const Case& c : cases) {
        const size_t before = addon->Calls().size();
        int result = 0;
        WhilePumping([&] { result = addon->SendMainThreadMessage(c.id, c.id, nullptr, false); });
        EXPECT_EQ(result, c.expected) << c.id;
        const auto calls = addon->Calls();
        EXPECT_EQ(calls.size(), before + (c.passedOn ? 1 : 0)) << c.id;
        if (c.passedOn && calls.size() > before) {
            EXPECT_EQ(calls.back().id, c.id);
        }
    }
}

TEST_F(MainThreadQueue, TwoPostsRunInOrderOneWakeUpEach)
{
    int a = 1, b = 2;
    addon->PostUserMessage(3, 10, &a);
    addon->PostUserMessage(4, 20, &b);
    EXPECT_EQ(kvos::msg::PendingMessages(), 2u);
    kvos::msg::Message m;
    ASSERT_TRUE(kvos::msg::PeekMessage(m, true));
    kvos::msg::DispatchMessage(m);
    ASSERT_EQ(addon->Calls().size(), 1u); // one wake-up, one message
    EXPECT_EQ(kvos::msg::PumpMessages(), 1);
    const auto calls = addon->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, 3);
    EXPECT_EQ(calls[0].data, &a);
    EXPECT_EQ(calls[1].id, 4);
    EXPECT_EQ(calls[1].value, 20);
    // A wake-up without a message finds nothing.
    EXPECT_FALSE(AddonBase::HandleMessageQueue(addon.get()));
}

TEST_F(MainThreadQueue, AfterTheStopSendsAnswerStoppingAndPostsAreDropped)
{
    addon->StopConcurrentServices();
    addon->StopConcurrentServices(); // a second stop changes nothing
    EXPECT_EQ(AddonBase::GetCurrentAddon(), nullptr);
    std::future<int> sent =
        std::async(std::launch::async, [&] { return addon->SendMainThreadMessage(3, 0, nullptr, false); });
    EXPECT_EQ(sent.get(), AddonBase::kResultStopping);
    addon->PostUserMessage(4, 0, nullptr);
    EXPECT_EQ(kvos::msg::PendingMessages(), 0u);
    EXPECT_EQ(kvos::msg::PumpMessages(), 0);
    EXPECT_TRUE(addon->Calls().empty());
}

TEST_F(MainThreadQueue, ASenderWaitingInTheQueueIsFreedByTheStop)
{
    std::future<int> sent =
        std::async(std::launch::async, [&] { return addon->SendMainThreadMessage(3, 0, nullptr, false); });
    // Its wake-up has arrived: the message waits in the queue.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kvos::msg::PendingMessages() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(kvos::msg::PendingMessages(), 1u);
    std::thread stopper([&] { addon->StopConcurrentServices(); });
    stopper.join();
    EXPECT_EQ(sent.get(), AddonBase::kResultStopping);
    // Its wake-up now finds nothing: the message never runs.
    kvos::msg::PumpMessages();
    EXPECT_TRUE(addon->Calls().empty());
}

TEST_F(MainThreadQueue, EachFinishedMessageFreesItsOwnSenderAndTheStopFreesTheRest)
{
    constexpr int kSenders = 6;
    std::vector<std::atomic<int>> answers(kSenders);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
        answers[i] = 0;
        senders.emplace_back([&, i] { answers[i] = addon->SendMainThreadMessage(3, i, nullptr, false); });
        // One after the other, so the queue holds them in this order.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (kvos::msg::PendingMessages() < static_cast<size_t>(i + 1) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(kvos::msg::PendingMessages(), static_cast<size_t>(i + 1));
    }
    auto waitFor = [&](int i) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answers[i] == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (int i = 0; i < kSenders / 2; ++i) {
        kvos::msg::Message m;
        ASSERT_TRUE(kvos::msg::PeekMessage(m, true));
        kvos::msg::DispatchMessage(m);
        waitFor(i);
        EXPECT_EQ(answers[i].load(), 1000 + i);
        // The others' messages have not run: they still wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int j = i + 1; j < kSenders; ++j)
            EXPECT_EQ(answers[j].load(), 0) << j;
    }
    addon->StopConcurrentServices();
    for (std::thread& t : senders)
        t.join();
    for (int i = kSenders / 2; i < kSenders; ++i)
        EXPECT_EQ(answers[i].load(), AddonBase::kResultStopping) << i;
    ASSERT_EQ(addon->Calls().size(), static_cast<size_t>(kSenders / 2));
}

TEST_F(MainThreadQueue, SendersThatSendAgainAndAgainEachGetTheirOwnAnswers)
{
    // Each sender waits for one answer after the other; an answer given to
    // the wrong sender, or a wake-up left over from an earlier one, shows as
    // a wrong or early result.
    constexpr int kSenders = 4;
    constexpr int kEach = 300;
    std::vector<int> wrong(kSenders, 0);
    std::atomic<int> done{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back([&, i] {
            for (int n = 0; n < kEach; ++n) {
                const int value = i * kEach + n;
                if (addon->SendMainThreadMessage(3, value, nullptr, false) != value + 1000)
                    ++wrong[i];
            }
            ++done;
        });
    const bool all = PumpUntil([&] { return done.load() == kSenders; });
    if (!all)
        addon->StopConcurrentServices(); // frees the senders still waiting
    for (std::thread& t : senders)
        t.join();
    ASSERT_TRUE(all);
    for (int i = 0; i < kSenders; ++i)
        EXPECT_EQ(wrong[i], 0) << i;
    EXPECT_EQ(addon->Calls().size(), static_cast<size_t>(kSenders * kEach));
    EXPECT_EQ(kvos::msg::PendingMessages(), 0u);
}

TEST_F(MainThreadQueue, AMessageTheMainThreadRunsIsWaitedForEvenWhenTheAddonStops)
{
    std::atomic<bool> running{false}, release{false};
    addon->onTest = [&] {
        running = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::atomic<bool> returned{false};
    int result = 0;
    std::thread sender([&] {
        result = addon->SendMainThreadMessage(AddonBase::ETest, 1, nullptr, false);
        returned = true;
    });
    std::thread stopper([&] {
        while (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        addon->StopConcurrentServices();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The sender's data is still in use: it has not returned.
        EXPECT_FALSE(returned.load());
        release = true;
    });
    PumpUntil([&] { return release.load(); });
    stopper.join();
    sender.join();
    EXPECT_EQ(result, AddonBase::kResultStopping);
}

TEST_F(MainThreadQueue, AnOperationThatThrowsAnswersMinusTenWithOneBox)
{
    addon->onTest = [] { throw KVException(5, "the operation failed"); };
    int result = 0;
    WhilePumping([&] { result = addon->SendMainThreadMessage(AddonBase::ETest, 0, nullptr, false); });
    EXPECT_EQ(result, AddonBase::kResultException);
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, LocalizationManager::Get(LocalizedStringCode::STR_OPERATION_RESULT));
    EXPECT_EQ(boxes[0].text.rfind("Error in HandleMessageQueue - request 22 exc:", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("the operation failed"), std::string::npos);

    addon->onTest = [] { throw std::runtime_error("plain failure"); };
    WhilePumping([&] { result = addon->SendMainThreadMessage(AddonBase::ETest, 0, nullptr, false); });
    EXPECT_EQ(result, AddonBase::kResultException);
    ASSERT_EQ(kvos::ui::Records().size(), 2u);
    EXPECT_EQ(kvos::ui::Records()[1].text, "Error in HandleMessageQueue - exc: plain failure");
}

TEST_F(MainThreadQueue, ThePauseAfterTheAnswerLeavesTheMutexFree)
{
    std::atomic<bool> senderDone{false}, otherDone{false};
    bool otherFirst = false;
    std::thread sender([&] {
        addon->SendMainThreadMessage(3, 0, nullptr, true);
        senderDone = true;
    });
    PumpUntil([&] { return !addon->Calls().empty(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread other([&] {
        addon->GenerateCEFAccessToken(); // takes the add-on's mutex
        otherFirst = !senderDone;
        otherDone = true;
    });
    other.join();
    sender.join();
    EXPECT_TRUE(otherFirst);
}

TEST_F(MainThreadQueue, UndoableOperationsRunAtOnceOnTheMainThreadAndThroughTheQueueElsewhere)
{
    struct Op : UndoableOperation
    {
        std::atomic<int64_t> thread{0};
        void Execute() override { thread = CUtils::GetCurrentThreadId(); }
        std::wstring GetName() override { return L"op"; }
    };
    Op here;
    addon->ExecuteUndoableOperation(&here);
    EXPECT_EQ(here.thread, CUtils::GetCurrentThreadId());
    Op there;
    WhilePumping([&] { addon->ExecuteUndoableOperation(&there); });
    EXPECT_EQ(there.thread, CUtils::GetCurrentThreadId());
    // A posted operation belongs to the core, which frees it after it ran (or
    // when the stop drops it).
    auto* posted = new Op;
    addon->PostUserMessage(AddonBase::EUndoableOperation, 0, posted);
    EXPECT_EQ(kvos::msg::PumpMessages(), 1);
    addon->PostUserMessage(AddonBase::EUndoableOperation, 0, new Op);
    addon->StopConcurrentServices();
}

TEST(MainThreadQueueWithoutWindow, SendingBeforeInitAddonAnswersAtOnce)
{
    kvos::msg::ResetMessageWindows();
    TestAddon addon;
    std::future<int> sent =
        std::async(std::launch::async, [&] { return addon.SendMainThreadMessage(3, 0, nullptr, false); });
    EXPECT_EQ(sent.get(), AddonBase::kResultStopping);
    addon.PostUserMessage(4, 0, nullptr);
    EXPECT_FALSE(AddonBase::HandleMessageQueue(&addon));
    EXPECT_TRUE(addon.Calls().empty());
}
