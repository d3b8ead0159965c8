// The periodic item-version check: its waits by an injected clock, its
// answers, and real exchanges with a python3 service that records the
// multipart fields it gets.
#include "Addon/AddonTestSupport.h"
#include "Addon/ItemsService.h"
#include "Addon/PeriodicDataChecker.h"
#include "Addon/VersionedItem.h"
#include "Network/SocketTestPeer.h"
#include "Utils/CUtils.h"
#include "support/Json.h"

#include <json/reader.h>

#include <sstream>

namespace {

using addontest::ItemsService;

using Wait = PeriodicDataChecker::WaitInput;
constexpr int64_t kSecond = 1000000;

std::vector<std::string> Names(const Json::Value& request)
{
    std::vector<std::string> out;
    for (const Json::Value& f : request["fields"])
        out.push_back(f[0].asString());
    return out;
}

class RecordingListener : public MProjectItemsVersionListener
{
public:
    int GatherVersionedItems(std::vector<VersionedItem>& items) override
    {
        ++gathered;
        items = project;
        return 0;
    }
    int GatherOutdatedItemsDetails(std::vector<VersionedItemDetails>& items) override
    {
        for (VersionedItemDetails& d : items)
            if (d.internal_id != "no-details")
                d.details["name"] = "details of " + d.internal_id;
        return 0;
    }
    void ReportOutdatedVersionedItems(std::vector<VersionedItemDetails>& items) override
    {
        std::lock_guard<std::mutex> hold(lock);
        reported.push_back(items);
    }
    std::vector<VersionedItem> project;
    std::atomic<int> gathered{0};
    std::mutex lock;
    std::vector<std::vector<VersionedItemDetails>> reported;
};

VersionedItem Item(const char* name, const char* id, const char* guid, TAttributeType type, const char* version)
{
    VersionedItem i;
    i.name = CUtils::StringUTF8ToWstring(name);
    i.internal_id = id;
    i.guid = guid;
    i.type = type;
    i.version = version;
    return i;
}

template <typename F>
bool WaitUntil(F f, int ms = 10000)
{
    for (int i = 0; i < ms / 10; ++i) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return f();
}

} // namespace

TEST(ItemsVersionWaits, TheClockTable)
{
    struct Row
    {
        Wait in;
        int64_t wait;
    };
    const int64_t t0 = 5000 * kSecond;
    const std::vector<Row> rows = {
        // check now wins over everything
        {{true, 0, false, false, 0, t0}, 0},
        {{true, 60, true, false, t0, t0}, 0},
        // period 0: only events
        {{false, 0, false, true, 0, t0}, PeriodicDataChecker::kInfinite},
        // the browser in use: no timed check
        {{false, 60, true, true, 0, t0}, PeriodicDataChecker::kInfinite},
        // due and the host window active: now; not active: test again in 1000 ms
        {{false, 60, false, true, t0 - 60 * kSecond, t0}, 0},
        {{false, 60, false, false, t0 - 61 * kSecond, t0}, 1000},
        // not due: the rest, but never under 100 ms
        {{false, 60, false, true, t0 - 30 * kSecond, t0}, 30000},
        {{false, 60, false, true, t0 - 60 * kSecond + 50000, t0}, 1000},
        {{false, 60, false, true, t0 - 60 * kSecond + 100000, t0}, 100},
        {{false, 3600, false, false, t0, t0}, 3600000},
    };
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(PeriodicDataChecker::NextWait(rows[i].in), rows[i].wait) << "row " << i;
}

TEST(ItemsVersionAnswers, OnlyUsableAnswersNameItems)
{
    struct Row
    {
        int status;
        std::string body;
        size_t count;
    };
    const std::vector<Row> rows = {
        {200, "not json", 0},
        {200, "[1,2]", 0},
        {200, "{\"other\":[]}", 0},
        {503, R"({"items":[{"type":"pen","internal_id":"1"}]})", 0},
        {200, R"({"items":[{"type":"pen","internal_id":"1"},{"type":"frob"},7,{"type":"sandwich"}]})", 2},
        {200, R"({"items":{"a":{"type":"building_material","internal_id":"3","version":"4"}}})", 1},
        {200, "{\"items\":\"x\"}", 0},
    };
    for (const Row& r : rows) {
        std::vector<VersionedItemDetails> out(3);
        PeriodicDataChecker::ParseAnswer(r.status, r.body, out);
        EXPECT_EQ(out.size(), r.count) << r.body;
        for (const auto& d : out)
            EXPECT_TRUE(d.details.isNull());
    }
    std::vector<VersionedItemDetails> out;
    PeriodicDataChecker::ParseAnswer(
        200, R"({"items":[{"type":"sandwich","internal_id":"7","guid":"g","name":"W\u00e4nd","version":"4"}]})", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, kAttributeSandwich);
    EXPECT_EQ(out[0].internal_id, "7");
    EXPECT_EQ(out[0].guid, "g");
    EXPECT_EQ(out[0].name, L"W\u00e4nd");
    EXPECT_EQ(out[0].version, "4");
}

TEST(ItemsVersionFields, NamesOrderAndTheTenCharacterRule)
{
    const auto fields = PeriodicDataChecker::BuildItemsFields(
        {Item("A", "1", "g1", kAttributeSandwich, "3"), Item("B", "2", "g2", kAttributeBuildingMaterial, "")});
    std::vector<std::string> names;
    for (const auto& f : fields)
        names.push_back(f.first + "=" + f.second);
    EXPECT_EQ(names, (std::vector<std::string>{"items[0][name]=A", "items[0][internal_id]=1", "items[0][guid]=g1",
                                               "items[0][type]=sandwich", "items[0][version]=3", "items[1][name]=B",
                                               "items[1][internal_id]=2", "items[1][guid]=g2",
                                               "items[1][type]=building_material", "items[1][version]="}));
    EXPECT_TRUE(PeriodicDataChecker::BuildItemsFields({}).empty());

    std::vector<VersionedItemDetails> details(3);
    details[0].internal_id = "null";
    details[1].internal_id = "short";
    details[1].details = Json::Value(Json::objectValue); // "{}"
    details[2].internal_id = "long";
    details[2].type = kAttributeSandwich;
    details[2].details["name"] = "long enough";
    const auto d = PeriodicDataChecker::BuildDetailsFields(details);
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].first, "items[0][details]");
    EXPECT_EQ(d[0].second, "{\"name\":\"long enough\"}");
    EXPECT_EQ(d[1], (std::pair<std::string, std::string>{"items[0][internal_id]", "long"}));
    EXPECT_EQ(d[2].first, "items[0][name]");
    EXPECT_EQ(d[3].first, "items[0][guid]");
    EXPECT_EQ(d[4], (std::pair<std::string, std::string>{"items[0][type]", "sandwich"}));
    details.pop_back();
    EXPECT_TRUE(PeriodicDataChecker::BuildDetailsFields(details).empty());
}

class ItemsVersionCheckTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::ui::ResetScript();
        PeriodicDataChecker::SetJoinBoundMs(5000);
    }
    void TearDown() override
    {
        if (addon)
            addon->StopConcurrentServices();
        addon.reset();
        PeriodicDataChecker::SetClock(nullptr);
        PeriodicDataChecker::SetJoinBoundMs(300000);
        AddonBase::ResetApplicationVersion();
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
        kvtest::RootedTest::TearDown();
    }
    void Make(int port)
    {
        addon = std::make_unique<addontest::TestAddon>(false);
        addon->InitAddon(nullptr, "archicad", nullptr, ("http://127.0.0.1:" + std::to_string(port) + "/svc").c_str(),
                         false);
    }
    kvtest::TempDir dir_;
    std::unique_ptr<addontest::TestAddon> addon;
};

TEST_F(ItemsVersionCheckTest, AnEventChecksAndReportsTheOutdatedItems)
{
    ItemsService service(
        dir_.path(),
        R"([)"
        R"("{\"items\":[{\"type\":\"sandwich\",\"internal_id\":\"7\",\"guid\":\"g7\",\"name\":\"Wall A\",\"version\":\"4\"},)"
        R"({\"type\":\"frob\",\"internal_id\":\"8\"},)"
        R"({\"type\":\"building_material\",\"internal_id\":\"no-details\",\"guid\":\"g9\",\"name\":\"Brick\",\"version\":\"2\"}]}",)"
        R"("{\"items\":[{\"type\":\"sandwich\",\"internal_id\":\"7\",\"name\":\"Wall A\"}]}")"
        R"(])");
    ASSERT_GT(service.port(), 0);
    Make(service.port());
    RecordingListener listener;
    listener.project = {Item("Wall A", "7", "g7", kAttributeSandwich, "3"),
                        Item("Brick", "no-details", "g9", kAttributeBuildingMaterial, "1")};
    addon->CheckForNewItemsVersion(&listener);
    ASSERT_NE(addon->GetPeriodicDataChecker(), nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(listener.lock);
        return !listener.reported.empty();
    }));
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string path = requests[0]["path"].asString();
    EXPECT_EQ(path.rfind("/svc/", 0), 0u) << path;
    EXPECT_NE(path.find("tools/check-items-version?"), std::string::npos) << path;
    for (const char* p : {"software=archicad", "brand=", "plugin=0.0.0", "version=", "key=", "platform=win"})
        EXPECT_NE(path.find(p), std::string::npos) << p << " in " << path;
    const std::string address = addon->GetItemsVersionCheckUrl();
    EXPECT_NE(address.find("/svc/en/tools/check-items-version?software=archicad&brand=&plugin=0.0.0&version="),
              std::string::npos)
        << address;
    EXPECT_EQ(Names(requests[0]),
              (std::vector<std::string>{"items[0][name]", "items[0][internal_id]", "items[0][guid]", "items[0][type]",
                                        "items[0][version]", "items[1][name]", "items[1][internal_id]",
                                        "items[1][guid]", "items[1][type]", "items[1][version]"}));
    EXPECT_EQ(requests[0]["fields"][3][1].asString(), "sandwich");
    // Only the item with details long enough goes into the details request.
    EXPECT_EQ(Names(requests[1]), (std::vector<std::string>{"items[0][details]", "items[0][internal_id]",
                                                            "items[0][name]", "items[0][guid]", "items[0][type]"}));
    EXPECT_EQ(requests[1]["fields"][0][1].asString(), "{\"name\":\"details of 7\"}");
    std::lock_guard<std::mutex> hold(listener.lock);
    ASSERT_EQ(listener.reported.size(), 1u);
    ASSERT_EQ(listener.reported[0].size(), 1u);
    EXPECT_EQ(listener.reported[0][0].internal_id, "7");

    // A second event soon after asks nothing: the last check is not 900 s old.
    const int checks = addon->GetPeriodicDataChecker()->GetChecks();
    addon->CheckForNewItemsVersion(&listener);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(addon->GetPeriodicDataChecker()->GetChecks(), checks);
}

TEST_F(ItemsVersionCheckTest, NoItemsNoRequestAndTheClockDecidesAboutEvents)
{
    ItemsService service(dir_.path(), "[\"{\\\"items\\\":[]}\"]");
    ASSERT_GT(service.port(), 0);
    std::atomic<int64_t> now{10000 * kSecond};
    PeriodicDataChecker::SetClock([&] { return now.load(); });
    Make(service.port());
    RecordingListener listener;
    addon->CheckForNewItemsVersion(&listener);
    PeriodicDataChecker* checker = addon->GetPeriodicDataChecker();
    ASSERT_TRUE(WaitUntil([&] { return checker->GetChecks() == 1; }));
    EXPECT_EQ(listener.gathered.load(), 1);
    EXPECT_TRUE(service.Requests().empty());
    // 899 s later an event does nothing; at 900 s it checks.
    now += 899 * kSecond;
    addon->CheckForNewItemsVersion(&listener);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(checker->GetChecks(), 1);
    now += 1 * kSecond;
    addon->CheckForNewItemsVersion(&listener);
    ASSERT_TRUE(WaitUntil([&] { return checker->GetChecks() == 2; }));
    // With items, the request goes out; an empty answer reports nothing.
    listener.project = {Item("A", "1", "g", kAttributeSandwich, "1")};
    now += 900 * kSecond;
    addon->CheckForNewItemsVersion(&listener);
    ASSERT_TRUE(WaitUntil([&] { return checker->GetChecks() == 3; }));
    EXPECT_EQ(service.Requests().size(), 1u);
    EXPECT_TRUE(listener.reported.empty());
}

TEST_F(ItemsVersionCheckTest, AStopAbortsAnExchange)
{
    ItemsService service(dir_.path(), "[\"HANG\"]");
    ASSERT_GT(service.port(), 0);
    Make(service.port());
    RecordingListener listener;
    listener.project = {Item("A", "1", "g", kAttributeSandwich, "1")};
    addon->CheckForNewItemsVersion(&listener);
    ASSERT_TRUE(WaitUntil([&] { return service.Requests().size() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    addon->StopConcurrentServices();
    addon.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(listener.reported.empty());
}
