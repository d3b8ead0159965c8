// The attribute routes on an add-on whose requests stay on the server's
// workers, with a host side of the test's own that records what it is asked.
#include "Addon/AddonTestSupport.h"
#include "Addon/AttributeHandlerBase.h"
#include "Network/ServerTestSupport.h"
#include "UserData/KorvelUserData.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace addontest;
using servertest::Curl;
using servertest::Url;

namespace {

// Plays the host side of the attribute routes. The get, set and list methods note their arguments
// before they answer, so a request that the routes turn away leaves Count unchanged, and one that
// gets through can be checked with Last. The notes are written on the server's threads and read on
// the test's, hence the lock.
class RecordingAttributes : public AttributeHandlerBase
{
public:
    struct Call
    {
        std::string what;
        TAttributeType type;
        std::string id;
        int32_t flags;
        Json::Value body;
    };

    int GetAttribute(TAttributeType type, const std::string& id, int32_t flags, Json::Value& out) override
    {
        Note({"get", type, id, flags, {}});
        // The id "missing" is the failing lookup: the code 7 and the text put into out come back
        // together in one 500 reply.
        if (id == "missing") {
            out["error_message"] = "No such attribute";
            return 7;
        }
        out["id"] = id;
        return 0;
    }
    int HandleSetAttribute(TAttributeType type, std::string& id, const Json::Value& attribute) override
    {
        Note({"set", type, id, 0, attribute});
        // Checked before an id is given out, so a refused write changes nothing in id and the
        // route answers 500 with {"error": 3}.
        if (attribute.isMember("refuse"))
            return 3;
        // An empty id means a create. The id is passed by reference, so "42" travels back to the
        // route and into its reply, while the call noted above keeps the empty id.
        if (id.empty())
            id = "42";
        return 0;
    }
    int ListAttributes(TAttributeType type, int32_t flags, Json::Value& out) override
    {
        Note({"list", type, "", flags, {}});
        out.append(1);
        return 0;
    }
    void GetSupportedAttributeTypes(std::set<TAttributeType>& types) override
    {
        // The set mixes served types with two that must not get a route, kAttributeUnknown and 18.
        // The profile type is left out on purpose of the 400 checks in the last test.
        types = {
            kAttributeUnknown,          kAttributePen,      kAttributeLayer,   kAttributeLine,  kAttributeFill,
            kAttributeLayerCombination, kAttributePenTable, kAttributeTexture, kAttributeStory, TAttributeType(18)};
    }
    // The user data calls are not noted, so they would not show in Count or Last.
    int GetAttributeUserData(TAttributeType, const std::string&, KorvelUserData&) override { return 0; }
    int SetAttributeUserData(TAttributeType, const std::string&, KorvelUserData&) override { return 0; }

    Call Last()
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Before the first call this gives flags of -1, which no expectation uses, so a request
        // that never reached the host fails the comparison instead of reading the back of an empty
        // vector.
        return calls_.empty() ? Call{"none", kAttributeUnknown, "", -1, {}} : calls_.back();
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_.size();
    }

private:
    void Note(Call c)
    {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(std::move(c));
    }
    std::mutex lock_;
    std::vector<Call> calls_;
};

class AttributeAddon : public TestAddon
{
public:
    // Passing false keeps web requests off the main thread. Call blocks the test's thread in curl,
    // so nothing would pump the queue to serve them there.
    AttributeAddon() : TestAddon(false) {}
    // Null until the add-on asks for its handler; the tests use it only after SetUp has started
    // the server. It is a second pointer to the object handed to the add-on, and nothing here
    // deletes through it.
    RecordingAttributes* handler = nullptr;
    AttributeHandlerBase* InitAttributeHandler() override { return handler = new RecordingAttributes; }
};

class AttributeRoutes : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::msg::ResetMessageWindows();
        addon = std::make_unique<AttributeAddon>();
        addon->InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        addon->InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        // front() on an empty list is undefined, so a server that got no port has to end the
        // set-up here. TearDown still runs then, and finds the add-on already created.
        ASSERT_FALSE(addon->GetPorts().empty());
        port = addon->GetPorts().front();
        token = addon->GenerateCEFAccessToken();
    }
    void TearDown() override
    {
        addon->StopConcurrentServices();
        addon.reset();
        kvos::msg::ResetMessageWindows();
        kvtest::RootedTest::TearDown();
    }

    struct Answer
    {
        int status = 0;
        std::string type;
        std::string body;
    };

    // Sends one request with curl and splits its output. The -w text adds a newline, the status
    // and the content type after the body, as in "walls is not supported attribute type", newline,
    // "400 text/html; charset=utf-8".
    Answer Call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        std::vector<std::string> args = {"-s",
                                         "-X",
                                         method,
                                         "-H",
                                         "X-Korvel-Access-Token: " + token,
                                         "-o",
                                         "-",
                                         "-w",
                                         "\n%{http_code} %{content_type}"};
        // Without a body the data option is left out altogether, as for GET and the DELETE row.
        if (!body.empty())
            args.insert(args.end(), {"--data-binary", body});
        args.push_back(Url(port, path));
        const std::string out = Curl(args).out;
        // The last newline is the one -w added, so a body may hold newlines of its own. With no
        // output at all, cut + 1 wraps to 0 and the status becomes 0.
        const size_t cut = out.rfind('\n');
        Answer a;
        a.body = out.substr(0, cut);
        const std::string tail = out.substr(cut + 1);
        a.status = std::atoi(tail.c_str());
        // Cuts at the first space only, because the content type can contain one itself.
        a.type = tail.substr(tail.find(' ') + 1);
        return a;
    }

    std::unique_ptr<AttributeAddon> addon;
    int port = -1;
    std::string token;
};

} // namespace

TEST_F(AttributeRoutes, QueriesBecomeTheFlagBitsOfTheirTypes)
{
    struct Row
    {
        const char* path;
        const char* what;
        int32_t flags;
    };
    // An option counts only for the types that know it: pens=1 gives 4 on pen_table but 0 on
    // layer. Bits add up, so array, details and user_data=2 on layer give 4096 + 1 + 2 = 4099. Pen
    // has 4096 set unless array=0 clears it, and an absent missing_picture differs from
    // missing_picture=0.
    const Row rows[] = {
        {"/attribute/pen", "list", 4096},
        {"/attribute/pen?array=0", "list", 0},
        {"/attribute/layer", "list", 0},
        {"/attribute/layer?array=1&details=1&user_data=2", "list", 4096 | 1 | 2},
        {"/attribute/pen_table?pens=1", "list", 4},
        {"/attribute/layer_combination?layers=1", "list", 4},
        {"/attribute/line?definitions=1", "list", 4},
        {"/attribute/fill?definitions=1&pens=1", "list", 4},
        {"/attribute/layer?pens=1&definitions=1", "list", 0},
        {"/attribute/texture?missing_picture=0", "list", 16384},
        {"/attribute/texture?missing_picture=2", "list", 8192},
        {"/attribute/texture?missing_picture=1", "list", 8192},
        {"/attribute/texture", "list", 0},
        {"/attribute/texture?filter_user_data=1", "list", 0},
        {"/attribute/layer?filter_user_data=0", "list", 65536},
        {"/attribute/layer?filter_user_data=1", "list", 32768},
        {"/attribute/pen/7", "get", 4096},
        {"/attribute/layer/3?details=1", "get", 1},
        {"/attribute/story", "list", 0},
        {"/attribute/story?id=2", "get", 0},
    };
    for (const Row& row : rows) {
        const Answer a = Call("GET", row.path);
        EXPECT_EQ(a.status, 200) << row.path << " " << a.body;
        const auto call = addon->handler->Last();
        EXPECT_EQ(call.what, row.what) << row.path;
        EXPECT_EQ(call.flags, row.flags) << row.path;
    }
    // Still the story row, the last of the table, whose id came from the query; this must stay
    // ahead of the next Call.
    EXPECT_EQ(addon->handler->Last().id, "2");
    EXPECT_EQ(Call("GET", "/attribute/pen/7").body, R"({"id":"7"})");
    EXPECT_EQ(Call("GET", "/attribute/pen").body, "[1]");
}

TEST_F(AttributeRoutes, WritesAnswerTheirMessagesAndBadRequestsTheirErrors)
{
    Answer a = Call("POST", "/attribute/pen", R"({"colour": [0, 0, 1]})");
    EXPECT_EQ(a.status, 200);
    // Both sides are parsed, so member order and spacing do not matter. A create reports the new
    // id, an update below only its message.
    EXPECT_EQ(kvtest::ParseJson(a.body), kvtest::ParseJson(R"({"message": "penItem created", "id": "42"})"));
    EXPECT_EQ(addon->handler->Last().body["colour"][2].asInt(), 1);

    a = Call("POST", "/attribute/layer/5", R"({"name": "Walls"})");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(kvtest::ParseJson(a.body), kvtest::ParseJson(R"({"message": "layer was updated"})"));
    EXPECT_EQ(addon->handler->Last().id, "5");

    // Taken after the two good writes. The rows below must be refused before the host is asked, so
    // the count has to be the same after them.
    const size_t calls = addon->handler->Count();
    struct Row
    {
        const char* method;
        const char* path;
        const char* body;
        int status;
        const char* reply;
    };
    const Row rows[] = {
        {"POST", "/attribute/pen", "{not json", 400,
         R"({"error": -2, "message": "Invalid data format. Must be well formatted JSON."})"},
        {"PUT", "/attribute/pen/1", "{}", 400, R"({"error": -1, "message": "Unsupported method"})"},
        {"DELETE", "/attribute/layer/1", "", 400, R"({"error": -1, "message": "Unsupported method"})"},
    };
    for (const Row& row : rows) {
        a = Call(row.method, row.path, row.body);
        EXPECT_EQ(a.status, row.status) << row.method << " " << row.path;
        EXPECT_EQ(kvtest::ParseJson(a.body), kvtest::ParseJson(row.reply)) << a.body;
    }
    EXPECT_EQ(addon->handler->Count(), calls);

    // Same path as the good update, but now the host itself refuses: its code goes out with status
    // 500, unlike the 400 of a malformed request.
    a = Call("POST", "/attribute/layer/5", R"({"refuse": true})");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(kvtest::ParseJson(a.body), kvtest::ParseJson(R"({"error": 3})"));
    a = Call("GET", "/attribute/layer/missing");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(kvtest::ParseJson(a.body), kvtest::ParseJson(R"({"error": 7, "error_message": "No such attribute"})"));
}

TEST_F(AttributeRoutes, OnlyServedTypesHaveRoutesAndStoryTakesNoIdSegment)
{
    // Type 0 and 18 of the host's set get no route of their own: they and
    // every other name nobody serves are answered 400 without a host call.
    EXPECT_EQ(Call("GET", "/attribute/fill").status, 200);
    // The fill request before this shows that the routes are up, so the refusals below are not
    // just a dead server.
    const size_t calls = addon->handler->Count();
    for (const char* name : {"profile", "unknown", "error", "walls"}) {
        const Answer a = Call("GET", std::string("/attribute/") + name + "/3");
        EXPECT_EQ(a.status, 400) << name;
        EXPECT_EQ(a.body, std::string(name) + " is not supported attribute type");
        EXPECT_EQ(a.type, "text/html; charset=utf-8");
    }
    EXPECT_EQ(Call("POST", "/attribute/profile", "{}").status, 400);
    EXPECT_EQ(addon->handler->Count(), calls);
    // A path whose shape has no route is a 404, not the 400 of an unserved type. Story takes its
    // id from the query alone.
    EXPECT_EQ(Call("GET", "/attribute/story/2").status, 404);
    EXPECT_EQ(Call("GET", "/attribute/pen/1/extra").status, 404);
    EXPECT_EQ(Call("GET", "/attribute/story?id=2").status, 200);
}
