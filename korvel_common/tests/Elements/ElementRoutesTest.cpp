// The element routes on a plain server, with a host side of the test's own
// that keeps walls and openings in memory and notes every call; curl and
// python3 are the clients.
#include "Addon/ElementHandlerBase.h"
#include "Addon/ModifyOperation.h"
#include "Foundation/KVException.h"
#include "Network/HTTPServer.h"
#include "Network/ServerTestSupport.h"
#include "support/Json.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <map>
#include <mutex>

using servertest::Url;

namespace {

struct SetCall
{
    int32_t flags;
    std::string id;
};

class MemoryElements : public ElementHandlerBase, public IWallHandler, public IOpeningHandler
{
public:
    explicit MemoryElements(int32_t openingFeatures) : openingFeatures_(openingFeatures) {}

    IWallHandler* GetWallHandler() override { return this; }
    IOpeningHandler* GetOpeningHandler() override { return openingFeatures_ >= 0 ? this : nullptr; }

    int32_t GetFeatures(TElementType type) override { return type == kElementOpening ? openingFeatures_ : 31; }

    void ListWalls(std::vector<std::string>& ids) override
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& [id, height] : walls)
            ids.push_back(id);
    }
    void DeleteWalls(const std::vector<std::string>& ids) override
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& id : ids) {
            deleted.push_back(id);
            walls.erase(id);
        }
    }
    void GetWall(int32_t flags, TWallInfo& wall) override
    {
        std::lock_guard<std::mutex> hold(lock);
        reads.push_back(flags);
        auto found = walls.find(static_cast<const char*>(wall.header.id));
        if (found == walls.end())
            throw KVException(5, "no such wall");
        if (found->first == failing)
            throw KVException(7, "unreadable wall");
        wall.placement.height = found->second;
    }
    std::string SetWall(int32_t flags, TWallInfo& wall) override
    {
        std::lock_guard<std::mutex> hold(lock);
        std::string id = static_cast<const char*>(wall.header.id);
        sets.push_back({flags, id});
        if (wall.placement.height < 0)
            throw KVException(5, "negative height");
        if (wall.placement.height == 99)
            return std::string(); // the host gives no id
        if (id.empty())
            id = "W" + std::to_string(++made);
        walls[id] = wall.placement.height;
        return id;
    }
    void GetOpening(int32_t, TOpeningInfo&) override {}
    std::string SetOpening(int32_t, TOpeningInfo&) override { return std::string(); }

    std::mutex lock;
    std::map<std::string, double> walls;
    std::string failing; // the wall whose read throws
    std::vector<std::string> deleted;
    std::vector<int32_t> reads;
    std::vector<SetCall> sets;
    int made = 0;

private:
    int32_t openingFeatures_;
};

class ElementRoutes : public ::testing::Test
{
protected:
    void Start(int32_t openingFeatures = 19)
    {
        handler = std::make_unique<MemoryElements>(openingFeatures);
        handler->Init(server);
        port = servertest::StartLocal(server);
        ASSERT_GT(port, 0);
    }
    void TearDown() override { server.StopServer(); }

    // Status and body.
    std::pair<int, std::string> Call(const std::string& method, const std::string& path,
                                     const std::string& body = std::string())
    {
        std::vector<std::string> args = {"-X", method, "-w", "\n%{http_code}"};
        if (!body.empty())
            args.insert(args.end(), {"--data-binary", body});
        args.push_back(Url(port, path));
        std::string out = servertest::Curl(args).out;
        const size_t nl = out.rfind('\n');
        return {std::stoi(out.substr(nl + 1)), out.substr(0, nl)};
    }

    HTTPServer server{"element routes test"};
    std::unique_ptr<MemoryElements> handler;
    int port = 0;
};

} // namespace

TEST_F(ElementRoutes, RoutesCarryTheirFeatureLists)
{
    EXPECT_EQ(ElementHandlerBase::FeatureList(31), "[list,get,modify,create,delete]");
    EXPECT_EQ(ElementHandlerBase::FeatureList(19), "[list,get,delete]");
    EXPECT_EQ(ElementHandlerBase::FeatureList(32), "[sync-position]");
    EXPECT_EQ(ElementHandlerBase::FeatureList(0), "");
    Start(19);
    Json::Value listing = kvtest::ParseJson(Call("GET", "/?format=json").second);
    std::vector<std::string> rows;
    for (const Json::Value& r : listing["handlers"])
        rows.push_back(r.asString());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "element/opening/(id)[list,get,delete]"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "element/wall/(id)[list,get,modify,create,delete]"), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "element/slab/(id)"), rows.end());
}

TEST_F(ElementRoutes, FeaturesZeroGiveTheBarePattern)
{
    Start(0);
    Json::Value listing = kvtest::ParseJson(Call("GET", "/?format=json").second);
    bool found = false;
    for (const Json::Value& r : listing["handlers"])
        found |= r.asString() == "element/opening/(id)";
    EXPECT_TRUE(found);
}

TEST_F(ElementRoutes, ReadsListGetAndAnswerErrors)
{
    Start();
    EXPECT_EQ(Call("GET", "/element/wall"), std::make_pair(200, std::string(R"({"elements":null})")));
    handler->walls = {{"A", 3.0}, {"B", 2.5}};
    auto [status, body] = Call("GET", "/element/wall?array=1&placement=1");
    ASSERT_EQ(status, 200);
    Json::Value reply = kvtest::ParseJson(body);
    ASSERT_EQ(reply["elements"].size(), 2u);
    EXPECT_EQ(reply["elements"][0]["header"]["id"].asString(), "A");
    EXPECT_DOUBLE_EQ(reply["elements"][1]["placement"]["height"].asDouble(), 2.5);
    // Flags of a list of two: count, first, last; the sections asked for.
    ASSERT_EQ(handler->reads.size(), 2u);
    EXPECT_EQ(handler->reads[0], 0x24000 | TElementInfo::kPlacement | TElementInfo::kArray);
    EXPECT_EQ(handler->reads[1], 0x22000 | TElementInfo::kPlacement | TElementInfo::kArray);

    // Any other method reads as well; one element carries 0x16000.
    EXPECT_EQ(Call("DELETE", "/element/wall/B?attributes=0&user_data=0").first, 200);
    EXPECT_EQ(handler->reads.back(), 0x16000);
    EXPECT_EQ(Call("PUT", "/element/wall/B").first, 200);
    EXPECT_EQ(handler->reads.back(), 0x16000 | TElementInfo::kAttributes | TElementInfo::kUserData);

    auto [missing, error] = Call("GET", "/element/wall/C");
    EXPECT_EQ(missing, 500);
    Json::Value e = kvtest::ParseJson(error);
    EXPECT_EQ(e["error"].asInt(), 5);
    EXPECT_FALSE(e["error_message"].asString().empty());
    EXPECT_NE(e["exception"].asString().find("no such wall"), std::string::npos);

    EXPECT_EQ(Call("GET", "/element/zone"), std::make_pair(400, std::string("zone is not supported element type")));
    EXPECT_EQ(Call("GET", "/element/walls/x").first, 400);
    EXPECT_EQ(Call("GET", "/element/wall/A/extra").first, 404);
}

TEST_F(ElementRoutes, AnArrayListHasTheBytesTheJsonLibraryWritesAndFailsAsAWhole)
{
    Start();
    EXPECT_EQ(Call("GET", "/element/wall?array=1"), std::make_pair(200, std::string(R"({"elements":null})")));
    for (int i = 0; i < 300; ++i)
        handler->walls["W" + std::to_string(1000 + i)] = 0.1 * i + 1.0 / 3;
    auto [status, body] = Call("GET", "/element/wall?array=1&placement=1&attributes=1&quantities=1");
    ASSERT_EQ(status, 200);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const Json::Value reply = kvtest::ParseJson(body);
    ASSERT_EQ(reply["elements"].size(), 300u);
    EXPECT_EQ(body, Json::writeString(builder, reply));

    // One element that fails answers the error alone, nothing of the list.
    handler->failing = "W1150";
    auto [failed, error] = Call("GET", "/element/wall?array=1");
    EXPECT_EQ(failed, 500);
    EXPECT_EQ(kvtest::ParseJson(error)["error"].asInt(), 7);
}

TEST_F(ElementRoutes, WritesCallTheHostPerEntryWithFirstLastAndCount)
{
    Start();
    handler->walls = {{"A", 3.0}};
    auto [status, body] = Call("POST", "/element/wall",
                               R"({"elements": [{"header": {}, "placement": {"height": 1}},
                                                {"header": {}, "placement": {"height": 99}},
                                                {"header": {}, "placement": {"height": 2}}]})");
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(kvtest::ParseJson(body), kvtest::ParseJson(R"(["W1", false, "W2"])"));
    ASSERT_EQ(handler->sets.size(), 3u);
    EXPECT_EQ(handler->sets[0].flags & 0xFFFFE000, 0x34000);
    EXPECT_EQ(handler->sets[1].flags & 0xFFFFE000, 0x30000);
    EXPECT_EQ(handler->sets[2].flags & 0xFFFFE000, 0x32000);
    EXPECT_EQ(handler->sets[0].flags & TElementInfo::kPlacement, TElementInfo::kPlacement);

    handler->sets.clear();
    std::tie(status, body) =
        Call("POST", "/element/wall", R"({"elements": {"A": {"header": {}, "placement": {"height": 4}}}})");
    EXPECT_EQ(kvtest::ParseJson(body), kvtest::ParseJson(R"({"A": false})"));
    ASSERT_EQ(handler->sets.size(), 1u);
    EXPECT_EQ(handler->sets[0].id, "A");
    EXPECT_EQ(handler->sets[0].flags & 0xFFFFE000, 0x16000);
    EXPECT_DOUBLE_EQ(handler->walls["A"], 4.0);

    // A new element with its id in the header only; one on the id route.
    std::tie(status, body) = Call("POST", "/element/wall/A", R"({"header": {"type": "wall"}})");
    EXPECT_EQ(std::make_pair(status, body), std::make_pair(200, std::string()));
    EXPECT_DOUBLE_EQ(handler->walls["A"], 4.0); // kept what the body did not carry
}

TEST_F(ElementRoutes, DeletionsAndTheirSyntax)
{
    Start();
    handler->walls = {{"A", 3.0}, {"12", 1.0}, {"B", 1.0}};
    struct Case
    {
        std::string body;
        int status;
        std::vector<std::string> deleted;
        size_t sets;
    };
    const Case cases[] = {
        {R"({"delete_elements": ["A"], "elements": []})", 200, {"A"}, 0},
        {R"({"delete_elements": 12})", 200, {"12"}, 0},
        {R"({"delete_elements": "B", "operation_name": "Remove"})", 200, {"B"}, 0},
        {R"({"delete_elements": true})", 500, {}, 0},
        {R"({"delete_elements": [], "header": {}, "placement": {"height": 5}})", 200, {}, 1},
    };
    for (const Case& c : cases) {
        handler->deleted.clear();
        handler->sets.clear();
        auto [status, body] = Call("POST", "/element/wall", c.body);
        EXPECT_EQ(status, c.status) << c.body << " " << body;
        EXPECT_EQ(handler->deleted, c.deleted) << c.body;
        EXPECT_EQ(handler->sets.size(), c.sets) << c.body;
        if (c.status == 500) {
            EXPECT_NE(body.find("Invalid elements_delete syntax. It must be either id directly or an array of ids"),
                      std::string::npos);
        }
    }
}

TEST_F(ElementRoutes, BodiesThatAreNoJsonOrFailAnswerWithTheirObjects)
{
    Start();
    auto [status, body] = Call("POST", "/element/wall", "{");
    EXPECT_EQ(status, 400);
    Json::Value e = kvtest::ParseJson(body);
    EXPECT_EQ(e["code"].asInt(), 15);
    EXPECT_FALSE(e["message"].asString().empty());

    std::tie(status, body) = Call("POST", "/element/wall", R"({"header": {}, "placement": {"height": -1}})");
    EXPECT_EQ(status, 500);
    EXPECT_EQ(kvtest::ParseJson(body)["error"].asInt(), 5);

    std::tie(status, body) = Call("POST", "/element/wall", R"({"header": {"layer": 1, "renovation": {"a": 1}}})");
    EXPECT_EQ(status, 500);
    e = kvtest::ParseJson(body);
    EXPECT_EQ(e["error"].asInt(), 0);
    EXPECT_EQ(e["error_message"].asString(), "");
}

TEST(ModifyOperationFlags, FirstLastAndCountOfAnEntry)
{
    EXPECT_EQ(ModifyOperation::EntryFlags(0, 1), 0x16000);
    EXPECT_EQ(ModifyOperation::EntryFlags(0, 3), 0x34000);
    EXPECT_EQ(ModifyOperation::EntryFlags(1, 3), 0x30000);
    EXPECT_EQ(ModifyOperation::EntryFlags(2, 3), 0x32000);
}
