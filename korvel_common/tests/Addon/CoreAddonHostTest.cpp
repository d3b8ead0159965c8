// The core test add-on loaded into the stand-in host: real clients (curl,
// python3) against its local web API while this thread plays the host's
// main loop.
#include "Addon/CoreAddonInHost.h"

using namespace coretest;

namespace {

// A wall 4 long, from x 20 to 24, as a JSON fragment. Tests splice it into an "elements" array as
// text, so it must remain one complete object. Its height 2.5 and building material 2 are read
// back from the project.
const char* const kNewWall = R"({"header": {"type": "wall"},
  "placement": {"ref_line": {"beg": {"x": 20, "y": 0}, "end": {"x": 24, "y": 0}}, "height": 2.5, "thickness": 0.2},
  "attributes": {"structure_type": "basic", "building_material": 2}})";

} // namespace

TEST_F(CoreAddonInHost, TheWallsOfTheSampleAreListedWithTheTokenAndForbiddenWithout)
{
    // These ids come straight from the host's project and not through the web API, which makes
    // them the reference for the API's answer.
    const std::vector<std::string> ids = WallIds();
    ASSERT_EQ(ids.size(), 10u);
    Answer a = Curl("GET", "/element/wall?array=1");
    ASSERT_EQ(a.status, 200) << a.head << a.body;
    Json::Value reply = kvtest::ParseJson(a.body);
    ASSERT_TRUE(reply["elements"].isArray());
    ASSERT_EQ(reply["elements"].size(), ids.size());
    std::vector<std::string> listed;
    for (const Json::Value& e : reply["elements"]) {
        listed.push_back(e["header"]["id"].asString());
        EXPECT_EQ(e["header"]["type"].asString(), "wall");
        EXPECT_EQ(e["header"]["renovation"].asString(), "existing");
        EXPECT_FALSE(e.isMember("attributes")); // off by default for lists
    }
    // Both lists are sorted because the test makes no demand on the order in which the API lists
    // walls.
    std::vector<std::string> sorted = listed, expected = ids;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    // The last argument leaves the token header out. The refusal has to come with its own reason
    // phrase and an empty body.
    Answer forbidden = Curl("GET", "/element/wall?array=1", "", false);
    EXPECT_EQ(forbidden.status, 403);
    EXPECT_EQ(forbidden.reason, "Access forbidden");
    EXPECT_EQ(forbidden.body, "");

    // OPTIONS has to work without the token: a browser sends its preflight request without the
    // custom headers of the real one.
    Answer options = Curl("OPTIONS", "/element/wall", "", false);
    EXPECT_EQ(options.status, 200);
    EXPECT_NE(options.head.find("Access-Control-Allow-Methods: POST, GET, OPTIONS"), std::string::npos);
}

TEST_F(CoreAddonInHost, ReadQueriesChooseTheSections)
{
    const std::string id = WallIds().front();
    struct Case
    {
        std::string query;
        // getMemberNames returns the names in alphabetical order, so they must be written in that
        // order here.
        std::vector<std::string> keys; // the members of one element
    };
    // The first case shows the defaults for a single wall: attributes and user_data come along
    // with the header. The others switch sections off with 0 and on with 1, and the header stays
    // in each of them. The last one names the wall by "id" in the query instead of in the path and
    // still gets a single element, not a list.
    const Case cases[] = {
        {"/element/wall/" + id, {"attributes", "header", "user_data"}},
        {"/element/wall/" + id + "?attributes=0&user_data=0", {"header"}},
        {"/element/wall/" + id + "?geometry=1&placement=1&quantities=1&attributes=0&user_data=0",
         {"geometry", "header", "placement", "quantities"}},
        {"/element/wall?id=" + id + "&attributes=0&solid_operations=1&ifc=1",
         {"header", "ifc", "solid_operations", "user_data"}},
    };
    for (const Case& c : cases) {
        Answer a = Curl("GET", c.query);
        ASSERT_EQ(a.status, 200) << c.query << a.body;
        Json::Value e = kvtest::ParseJson(a.body);
        EXPECT_EQ(e.getMemberNames(), c.keys) << c.query << " " << a.body;
        EXPECT_EQ(e["header"]["id"].asString(), id);
    }
    // The numbers of the answer are compared with the project's own fields, so a value the API
    // changed on the way would show.
    Json::Value full = kvtest::ParseJson(Curl("GET", "/element/wall/" + id + "?placement=1&quantities=1").body);
    const Json::Value fields = WallFields(id)["fields"];
    EXPECT_DOUBLE_EQ(full["placement"]["height"].asDouble(), fields["height"].asDouble());
    EXPECT_DOUBLE_EQ(full["placement"]["ref_line"]["end"]["x"].asDouble(), fields["end"][0].asDouble());
    EXPECT_FALSE(full["placement"].isMember("thicknes_end"));
    EXPECT_EQ(full["attributes"]["structure_type"].asString(), "composite");
    EXPECT_EQ(full["attributes"]["wall_type"].asString(), "normal");
    EXPECT_GT(full["quantities"]["length"]["max"].asDouble(), 0.0);

    // Without "array" the same walls come keyed by id.
    Json::Value keyed = kvtest::ParseJson(Curl("GET", "/element/wall").body);
    ASSERT_TRUE(keyed["elements"].isObject());
    EXPECT_EQ(keyed["elements"].size(), 10u);
    EXPECT_EQ(keyed["elements"][id]["header"]["id"].asString(), id);
}

TEST_F(CoreAddonInHost, EachWriteIsOneUndoStepAndTheProjectHoldsWhatTheAnswerSays)
{
    // Taken before the first write; the later counts are measured against it, and its first id is
    // the wall that is modified and deleted below.
    const std::vector<std::string> before = WallIds();
    // Three new walls in one request.
    const std::string three = std::string(R"({"operation_name": "Three walls", "elements": [)") + kNewWall + "," +
                              kNewWall + "," + kNewWall + "]}";
    Answer a = Curl("POST", "/element/wall", three);
    ASSERT_EQ(a.status, 200) << a.body;
    Json::Value ids = kvtest::ParseJson(a.body);
    ASSERT_TRUE(ids.isArray());
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(WallIds().size(), before.size() + 3);
    for (const Json::Value& id : ids) {
        Json::Value made = WallFields(id.asString());
        ASSERT_FALSE(made.isNull()) << id;
        EXPECT_DOUBLE_EQ(made["fields"]["height"].asDouble(), 2.5);
        EXPECT_EQ(made["fields"]["building_material"].asInt(), 2);
    }
    // Three walls but one step, named by the request's "operation_name". The next request gives no
    // name and gets "Modify elements".
    ASSERT_EQ(NewSteps(), 1u);
    EXPECT_EQ(kvhost::ToUtf8(ctl::UndoSteps().back()), "Three walls");

    // One existing wall modified through an object of one: the host keeps its id.
    const std::string target = before.front();
    a = Curl("POST", "/element/wall",
             R"({"elements": {")" + target + R"(": {"header": {}, "placement": {"height": 4.25}}}})");
    ASSERT_EQ(a.status, 200) << a.body;
    // The answer is keyed by the id that was sent, and false there means the element has no new
    // id.
    EXPECT_EQ(kvtest::ParseJson(a.body)[target], Json::Value(false));
    EXPECT_DOUBLE_EQ(WallFields(target)["fields"]["height"].asDouble(), 4.25);
    EXPECT_DOUBLE_EQ(WallFields(target)["fields"]["thickness"].asDouble(), 0.44); // kept
    EXPECT_EQ(NewSteps(), 2u);
    EXPECT_EQ(kvhost::ToUtf8(ctl::UndoSteps().back()), "Modify elements");

    // The id route with the element itself as the body: no new id, no body.
    a = Curl("POST", "/element/wall/" + target, R"({"header": {"type": "wall"}, "placement": {"offset": 0.1}})");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "");
    EXPECT_DOUBLE_EQ(WallFields(target)["fields"]["offset"].asDouble(), 0.1);

    // A deletion with an empty "elements".
    a = Curl("POST", "/element/wall", R"({"delete_elements": [")" + target + R"("], "elements": []})");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "");
    EXPECT_TRUE(WallFields(target).isNull());
    // Four requests so far, four steps: three new walls, the height, the offset and the deletion.
    EXPECT_EQ(NewSteps(), 4u);

    // Undo takes back one request at a time; redo brings it back.
    ASSERT_EQ(ctl::Undo(), 0);
    EXPECT_FALSE(WallFields(target).isNull());
    ASSERT_EQ(ctl::Undo(), 0);
    ASSERT_EQ(ctl::Undo(), 0);
    EXPECT_DOUBLE_EQ(WallFields(target)["fields"]["height"].asDouble(), 3.0);
    ASSERT_EQ(ctl::Undo(), 0);
    EXPECT_EQ(WallIds().size(), before.size());
    ASSERT_EQ(ctl::Redo(), 0);
    EXPECT_EQ(WallIds().size(), before.size() + 3);
}

TEST_F(CoreAddonInHost, UserDataGoesIntoTheElementsDataAndComesBack)
{
    const std::string id = WallIds().front();
    Answer a = Curl("POST", "/element/wall/" + id,
                    R"({"header": {}, "user_data": {"properties": {"unique": {"fire_rating": "EI 60"}}}})");
    ASSERT_EQ(a.status, 200) << a.body;
    // Looks at the project first, so the value read through the API below is known to be stored
    // with the element and not just echoed.
    const Json::Value stored = WallFields(id);
    ASSERT_TRUE(stored.isMember("user_data")) << stored;
    Json::Value e = kvtest::ParseJson(Curl("GET", "/element/wall/" + id + "?attributes=0").body);
    EXPECT_EQ(e["user_data"]["properties"]["unique"]["fire_rating"].asString(), "EI 60") << e;
    EXPECT_EQ(NewSteps(), 1u);
}

TEST_F(CoreAddonInHost, BadRequestsAreAnsweredAndChangeNothing)
{
    const std::string id = WallIds().front();
    // "contains" is matched as a substring, so a case can pin down one part of a longer message.
    struct Case
    {
        std::string method, path, body;
        int status;
        std::string contains; // in the body
    };
    // An unsupported type or a body that isn't JSON gives 400. A body that parses but can't be
    // applied gives 500, as does an id the project doesn't hold. The long id has 40 characters,
    // the digits 0 to 9 four times over.
    const Case cases[] = {
        {"GET", "/element/walls", "", 400, "walls is not supported element type"},
        {"GET", "/element/mesh", "", 400, "mesh is not supported element type"},
        {"POST", "/element/wall", "{", 400, "\"code\":15"},
        {"POST", "/element/wall/" + id, R"({"header": {"type": "slab"}})", 500,
         "Type of the object doesn't match handler type"},
        {"POST", "/element/wall", R"({"elements": [{"placement": {}}]})", 500, "Missing header info"},
        {"POST", "/element/wall", R"({"header": {"id": "0123456789012345678901234567890123456789"}})", 500,
         "Too long string ID"},
        {"POST", "/element/wall", R"({"delete_elements": true})", 500,
         "Invalid elements_delete syntax. It must be either id directly or an array of ids"},
        {"POST", "/element/wall", R"({"header": {"renovation": []}})", 500, "\"error\":0"},
        {"GET", "/element/wall/4B564354-0000-0000-0000-000000000001", "", 500, "\"error_message\""},
    };
    const size_t walls = WallIds().size();
    for (const Case& c : cases) {
        Answer a = Curl(c.method, c.path, c.body);
        EXPECT_EQ(a.status, c.status) << c.path << " " << c.body << "\n" << a.body;
        EXPECT_NE(a.body.find(c.contains), std::string::npos) << c.path << " " << c.body << "\n" << a.body;
        // The 500 answers are JSON objects with three fixed members. The 400 answers need not be,
        // so only their text is checked.
        if (c.status == 500) {
            Json::Value error = kvtest::ParseJson(a.body);
            EXPECT_TRUE(error.isMember("error") && error.isMember("error_message") && error.isMember("exception"))
                << a.body;
        }
    }
    // Compared with the count taken before the cases, so a bad request that still created or
    // deleted a wall would show here.
    EXPECT_EQ(WallIds().size(), walls);
}

TEST_F(CoreAddonInHost, OneKeepAliveConnectionReadsAndWritesAndALoneDeletionAnswersTwoHundred)
{
    // All five calls share one HTTPConnection. call() reads each body to its end, which
    // http.client requires before the next request can go out on the same connection. The new wall
    // comes as the third argument, so the script and the C++ tests use the same one.
    static const char* const script = R"PY(
import http.client, json, sys
port, token = int(sys.argv[1]), sys.argv[2]
c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
h = {"X-Korvel-Access-Token": token, "Content-Type": "application/json"}
def call(method, path, body=None):
    c.request(method, path, body=body, headers=h)
    r = c.getresponse()
    data = r.read()
    return r.status, data
s, data = call("GET", "/element/wall?array=1")
walls = [e["header"]["id"] for e in json.loads(data)["elements"]]
s2, data2 = call("POST", "/element/wall", json.dumps({"elements": [json.loads(sys.argv[3])]}))
new_id = json.loads(data2)[0]
s3, data3 = call("POST", "/element/wall", json.dumps({"delete_elements": walls[0]}))
s4, data4 = call("GET", "/element/wall?array=1")
after = [e["header"]["id"] for e in json.loads(data4)["elements"]]
s5, data5 = call("POST", "/element/wall", json.dumps({"elements": [{"header": {"renovation": {}}}]}))
print(s, len(walls), s2, new_id in after, s3, repr(data3), walls[0] in after, len(after), s5, json.loads(data5)["error"])
)PY";
    kvtest::ProcessResult r;
    // The script blocks until its requests are answered, and they need this thread to run the
    // host's loop, so it goes to the client thread. r may be read afterwards because WhilePumping
    // joins that thread first.
    WhilePumping([&] { r = servertest::Python(script, {std::to_string(port_), token_, kNewWall}); });
    // Ten walls are listed, one is added and one deleted, so ten remain, with the new id among
    // them and the deleted one gone. The deletion answers 200 with an empty body, and the bad
    // renovation gives 500 with error 0.
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "200 10 200 True 200 b'' False 10 500 0") << r.err;
    EXPECT_EQ(NewSteps(), 2u); // the failed write changed nothing, so it left no step
}

namespace {

// The same add-on with its web requests left on the server's workers.
class CoreAddonOnWorkers : public CoreAddonInHost
{
protected:
    // SetUp asks this to decide whether the worker variable is set, before it loads the module.
    bool WorkerThreads() const override { return true; }
};

} // namespace

TEST_F(CoreAddonOnWorkers, AWriteFromAWorkerWaitsForItsOperationOnTheMainThread)
{
    // Curl keeps this thread in the host's loop while the request is under way, so an operation
    // handed over by a worker gets its turn. Blocking here without the loop would leave the worker
    // waiting.
    Answer a = Curl("POST", "/element/wall", std::string(R"({"elements": [)") + kNewWall + "]}");
    ASSERT_EQ(a.status, 200) << a.body;
    Json::Value ids = kvtest::ParseJson(a.body);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_FALSE(WallFields(ids[0].asString()).isNull());
    EXPECT_EQ(NewSteps(), 1u);
}
