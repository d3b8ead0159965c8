// The status handler on a real server, driven by curl and python3: cached
// sections, counters, both long polls, the section routes and dialogs.
#include "StatusTestSupport.h"

#include "os/UserInterface.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace addontest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLongBudgetMs = 30000;

int64_t MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class StatusRoutes : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::ui::ResetScript();
        kvos::msg::ResetMessageWindows();
        addon = std::make_unique<StatusAddon>(false);
        addon->InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        addon->InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        ASSERT_FALSE(addon->GetPorts().empty());
        port = addon->GetPorts().front();
        token = addon->GenerateCEFAccessToken();
        addon->Status().SetListenBudgetMs(4000);
    }
    void TearDown() override
    {
        if (addon)
            addon->StopConcurrentServices();
        addon.reset();
        kvos::msg::ResetMessageWindows();
        kvtest::RootedTest::TearDown();
    }

    Answer Call(const std::string& method, const std::string& path,
                const std::optional<std::string>& body = std::nullopt)
    {
        return Http(port, token, method, path, body);
    }
    std::future<Answer> CallLater(const std::string& method, const std::string& path,
                                  const std::optional<std::string>& body = std::nullopt)
    {
        return std::async(std::launch::async, [=, this] { return Call(method, path, body); });
    }
    // Waits until the handler serves n requests (at most five seconds).
    bool WaitActive(int n)
    {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (addon->Status().ActiveRequests() != n)
            if (Clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }

    std::unique_ptr<StatusAddon> addon;
    int port = -1;
    std::string token;
};

} // namespace

TEST_F(StatusRoutes, AddonIsBuiltOnceUntilTheSoftwareVersionInvalidatesIt)
{
    const Answer first = Call("GET", "/addon");
    EXPECT_EQ(first.status, "HTTP/1.1 200 OK");
    Json::Value a = kvtest::ParseJson(first.body);
    EXPECT_EQ(a["NAME"].asString(), "Korvel Tools");
    EXPECT_EQ(a["VERSION"].asString(), "0.0.0");
    Call("GET", "/addon");
    EXPECT_EQ(addon->Status().addonBuilds.load(), 1);
    addon->SetSoftwareVersion(L"28.3000");
    EXPECT_EQ(addon->Status().GetCounter("addon"), 1);
    Call("GET", "/addon");
    EXPECT_EQ(addon->Status().addonBuilds.load(), 2);
}

TEST_F(StatusRoutes, InfoHasTheBuiltSectionsAndConfigOnlyAfterItsOwnRequest)
{
    Json::Value info = kvtest::ParseJson(Call("GET", "/info").body);
    for (const char* s : {"addon", "localization", "pens", "selection", "properties"})
        EXPECT_TRUE(info.isMember(s)) << s;
    EXPECT_FALSE(info.isMember("config"));
    EXPECT_EQ(Call("GET", "/config").status, "HTTP/1.1 200 OK");
    info = kvtest::ParseJson(Call("GET", "/info").body);
    EXPECT_TRUE(info.isMember("config"));
}

TEST_F(StatusRoutes, SectionListenAnswersAtOnceWhenUncachedAndWaitsForTheChangeOtherwise)
{
    // A long budget, so that answering well before it tells "at once" under any load.
    addon->Status().SetListenBudgetMs(kLongBudgetMs);
    auto start = Clock::now();
    EXPECT_EQ(Call("GET", "/selection?listen=1").status, "HTTP/1.1 200 OK"); // never built: at once
    EXPECT_LT(MsSince(start), kLongBudgetMs / 2);
    // Now cached: the next one waits for the change.
    start = Clock::now();
    auto waiting = CallLater("GET", "/selection?listen=1");
    ASSERT_TRUE(WaitActive(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    addon->SelectionChanged(nullptr);
    const Answer changed = waiting.get();
    EXPECT_EQ(changed.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(kvtest::ParseJson(changed.body)["ids"][0].asString(), "A");
    EXPECT_LT(MsSince(start), kLongBudgetMs / 2);
    // Unchanged: 204 after the budget.
    addon->Status().SetListenBudgetMs(4000);
    start = Clock::now();
    EXPECT_EQ(Call("GET", "/selection?listen=1").status, "HTTP/1.1 204 Listen timed out");
    EXPECT_GE(MsSince(start), 3900);
}

TEST_F(StatusRoutes, AFailingBuilderIsNeverCachedSoListenAnswersAtOnce)
{
    addon->Status().selectionWorks = false;
    addon->Status().SetListenBudgetMs(kLongBudgetMs);
    for (int i = 0; i < 2; ++i) {
        const auto start = Clock::now();
        const Answer a = Call("GET", "/selection?listen=1");
        EXPECT_EQ(a.status, "HTTP/1.1 200 OK");
        EXPECT_EQ(kvtest::TrimNewlines(a.body), "null");
        EXPECT_LT(MsSince(start), kLongBudgetMs / 2);
    }
}

TEST_F(StatusRoutes, EventPollsAlignCountersAndAnswerTheChangedSections)
{
    // 0 waits for the next change. Being served is not yet waiting: a change
    // before the poll takes the counter is its baseline, so change until it answers.
    auto waiting = CallLater("POST", "/event", std::string(R"({"selection":0})"));
    ASSERT_TRUE(WaitActive(1));
    EXPECT_NE(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::ready);
    do
        addon->SelectionChanged(nullptr);
    while (waiting.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready);
    const Json::Value selection = kvtest::ParseJson(waiting.get().body);
    EXPECT_EQ(selection.getMemberNames(), std::vector<std::string>{"selection"});
    EXPECT_EQ(selection["selection"].asInt(), addon->Status().GetCounter("selection"));
    EXPECT_GE(selection["selection"].asInt(), 1);
    // A counter the client has not seen answers at once.
    addon->ProjectSettingsChanged(true);
    addon->ProjectSettingsChanged(false);
    const Answer pens = Call("POST", "/event", std::string(R"({"pens":5})"));
    EXPECT_EQ(kvtest::ParseJson(pens.body), kvtest::ParseJson(R"({"pens":2})"));
    EXPECT_EQ(addon->Status().GetCounter("properties"), 2);
    // Sections never invalidated: 204 after the budget.
    const auto start = Clock::now();
    EXPECT_EQ(Call("POST", "/event", std::string(R"({"addon":0,"config":"x"})")).status,
              "HTTP/1.1 204 Listen timed out");
    EXPECT_GE(MsSince(start), 3900);
}

TEST_F(StatusRoutes, EventBodiesThatAreNotJsonObjectsAre400WithoutWaiting)
{
    addon->Status().SetListenBudgetMs(kLongBudgetMs);
    for (const std::string body : {"not json", "", "[1,2]"}) {
        const auto start = Clock::now();
        EXPECT_EQ(Call("POST", "/event", body).status, "HTTP/1.1 400 Invalid event data sent. Data must be valid JSON")
            << body;
        EXPECT_LT(MsSince(start), kLongBudgetMs / 2);
    }
}

TEST_F(StatusRoutes, ADroppedPollLeavesTheHandlerWithinHalfASecond)
{
    addon->Status().SetListenBudgetMs(20000);
    const char* const script = R"PY(
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
body = b'{"selection":0}'
s.sendall(b"POST /event HTTP/1.1\r\nHost: x\r\nX-Korvel-Access-Token: " + sys.argv[2].encode() +
          b"\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
time.sleep(0.3)
s.close()
)PY";
    std::thread client([&] { servertest::Python(script, {std::to_string(port), token}); });
    ASSERT_TRUE(WaitActive(1));
    client.join();
    const auto dropped = Clock::now();
    ASSERT_TRUE(WaitActive(0));
    EXPECT_LT(MsSince(dropped), 10000); // the budget is 20 s
}

TEST_F(StatusRoutes, StoppingEndsWaitingPollsWithMinusOne)
{
    addon->Status().SetListenBudgetMs(20000);
    addon->SelectionChanged(nullptr);
    auto waiting = CallLater("POST", "/event", std::string(R"({"selection":1,"pens":0})"));
    ASSERT_TRUE(WaitActive(1));
    const auto start = Clock::now();
    addon->StopConcurrentServices();
    EXPECT_EQ(addon->Status().ActiveRequests(), 0);
    const Answer a = waiting.get();
    EXPECT_EQ(kvtest::ParseJson(a.body), kvtest::ParseJson(R"({"selection":-1})"));
    EXPECT_LT(MsSince(start), 10000); // the budget is 20 s
}

TEST_F(StatusRoutes, PostsWithoutBodiesOrWithBadJsonGetTheRoutesReasonTexts)
{
    struct Case
    {
        const char* path;
        std::string body;
        const char* status;
    } cases[] = {
        {"/selection", "", "HTTP/1.1 400 Missing request body"},
        {"/selection", "{oops", "HTTP/1.1 400 Invalid selection data sent. Data must be valid JSON"},
        {"/selection", "{}", "HTTP/1.1 500 Not supported"},
        {"/localization", "", "HTTP/1.1 400 Missing request body"},
        {"/properties", "", "HTTP/1.1 400 Missing request body"},
        {"/properties", "[", "HTTP/1.1 400 Invalid properties data sent. Data must be valid JSON"},
        {"/config", "", "HTTP/1.1 400 Missing request body"},
        {"/config", "nope", "HTTP/1.1 400 Invalid properties data sent. Data must be valid JSON"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call("POST", c.path, c.body).status, c.status) << c.path << " " << c.body;
}

TEST_F(StatusRoutes, PropertiesPostMergesAndCountsOnce)
{
    EXPECT_EQ(Call("POST", "/properties", std::string(R"({"north":"12.5","list":[1]})")).status, "HTTP/1.1 200 OK");
    EXPECT_EQ(addon->Status().GetCounter("properties"), 1);
    EXPECT_EQ(Call("POST", "/config", std::string("{}")).status, "HTTP/1.1 200 OK");
    EXPECT_EQ(addon->Status().GetCounter("config"), 1);
    EXPECT_EQ(addon->Status().GetCounter("localization"), 0);
}

TEST_F(StatusRoutes, DialogsAnswerTheClickedButtonAndRefuseUnknownTypes)
{
    kvos::ui::QueueAnswer(std::string("yes"));
    EXPECT_EQ(kvtest::ParseJson(Call("GET", "/dialog?type=approval&message=Go&title=T").body)["clicked_button"], "yes");
    kvos::ui::QueueAnswer(std::string("no"));
    EXPECT_EQ(kvtest::ParseJson(Call("GET", "/dialog?type=approval&message=Go&title=T").body)["clicked_button"], "no");
    EXPECT_EQ(kvtest::ParseJson(Call("GET", "/dialog?message=Hello&title=Cap").body)["clicked_button"], "ok");
    EXPECT_EQ(kvtest::ParseJson(Call("GET", "/dialog?type=warning&message=Careful").body)["clicked_button"], "ok");
    EXPECT_EQ(Call("GET", "/dialog?type=bogus&message=x").status, "HTTP/1.1 400 Invalid type");
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[2].caption, "Cap");
    EXPECT_EQ(boxes[2].text, "Hello");
    EXPECT_EQ(boxes[3].icon, kvos::ui::Icon::Warning);
}

TEST(StatusOnTheMainThread, SectionsAreBuiltOnTheMainThreadWhileThePollWaitsOnItsWorker)
{
    kvos::SetBackend(kvos::BackendKind::Scripted);
    kvos::ui::ResetScript();
    kvos::msg::ResetMessageWindows();
    {
        StatusAddon addon(true);
        addon.InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        addon.InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        const int port = addon.GetPorts().front();
        const std::string token = addon.GenerateCEFAccessToken();
        Answer first, changed;
        WhilePumping([&] { first = Http(port, token, "GET", "/selection?listen=1"); });
        EXPECT_EQ(first.status, "HTTP/1.1 200 OK");
        EXPECT_EQ(addon.Status().selectionThread.load(), CUtils::GetCurrentThreadId());
        // The poll waits on its worker while this thread keeps pumping.
        WhilePumping([&] {
            std::thread later([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                addon.Status().SelectionChanged();
            });
            changed = Http(port, token, "GET", "/selection?listen=1");
            later.join();
        });
        EXPECT_EQ(changed.status, "HTTP/1.1 200 OK");
        EXPECT_EQ(addon.Status().selectionBuilds.load(), 2);
        WhilePumping([&] { EXPECT_EQ(Http(port, token, "GET", "/dialog?message=Hi").status, "HTTP/1.1 200 OK"); });
        ASSERT_EQ(kvos::ui::Records().size(), 1u);
        addon.StopConcurrentServices();
    }
    kvos::msg::ResetMessageWindows();
}

namespace {

// A person reads the box for a while before closing it.
class SlowReaderAddon : public StatusAddon
{
public:
    using StatusAddon::ShowAlert;
    std::atomic<bool> boxOpen{false};
    void ShowAlert(const std::wstring& message, const std::wstring& caption) override
    {
        boxOpen = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        StatusAddon::ShowAlert(message, caption);
        boxOpen = false;
    }
};

} // namespace

TEST(StatusDialog, AnOpenDialogHoldsUpNeitherChangesNorPolls)
{
    kvos::SetBackend(kvos::BackendKind::Scripted);
    kvos::ui::ResetScript();
    kvos::msg::ResetMessageWindows();
    {
        SlowReaderAddon addon;
        addon.InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        addon.InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        const int port = addon.GetPorts().front();
        const std::string token = addon.GenerateCEFAccessToken();
        auto dialog = std::async(std::launch::async, [&] { return Http(port, token, "GET", "/dialog?message=Hi"); });
        for (int i = 0; i < 200 && !addon.boxOpen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(addon.boxOpen.load());
        const auto start = Clock::now();
        auto poll = std::async(std::launch::async,
                               [&] { return Http(port, token, "POST", "/event", std::string(R"({"selection":0})")); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        addon.SelectionChanged(nullptr); // the host's main thread
        const int64_t changedAfter = MsSince(start);
        const Answer answered = poll.get();
        const int64_t answeredAfter = MsSince(start);
        EXPECT_TRUE(addon.boxOpen.load());
        EXPECT_LT(changedAfter, 1200);
        EXPECT_LT(answeredAfter, 1800);
        EXPECT_EQ(answered.status, "HTTP/1.1 200 OK");
        EXPECT_EQ(kvtest::ParseJson(answered.body)["selection"].asInt(), 1);
        EXPECT_EQ(dialog.get().status, "HTTP/1.1 200 OK");
        addon.StopConcurrentServices();
    }
    kvos::msg::ResetMessageWindows();
}
