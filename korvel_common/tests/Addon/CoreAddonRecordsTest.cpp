// Every element type of the sample house through the core test add-on:
// read with curl, written back as a modify, read again; python3 compares.
#include "Addon/CoreAddonInHost.h"

using namespace coretest;

namespace {

// Each name serves twice, as the type in the host's project and as the part of the route after
// "/element/". The sample house has to hold at least one element of each, or the round trip test
// stops.
const char* const kTypes[] = {"wall",   "slab",     "column", "beam",   "roof",    "shell", "door",
                              "window", "skylight", "lamp",   "object", "opening", "zone"};
// Asks for every optional section these tests compare, so that a comparison covers more than the
// sections sent by default.
const char* const kAll = "?geometry=1&placement=1&attributes=1&quantities=1&user_data=1";

class CoreAddonRecords : public CoreAddonInHost
{
protected:
    // Does for any type what WallIds does for walls, in the order of the project.
    std::vector<std::string> Ids(const std::string& type)
    {
        std::vector<std::string> ids;
        const Json::Value project = ctl::ProjectAsJson();
        for (const Json::Value& e : project["elements"])
            if (e["type"].asString() == type)
                ids.push_back(e["guid"].asString());
        return ids;
    }

    // Gives an empty string when the sample has no such element; the request built from it then
    // names no element.
    std::string FirstId(const std::string& type)
    {
        const auto ids = Ids(type);
        return ids.empty() ? std::string() : ids.front();
    }

    // A status other than 200 is recorded as a failure but doesn't stop the test, and the body is
    // parsed all the same.
    Json::Value Get(const std::string& type, const std::string& id)
    {
        Answer a = Curl("GET", "/element/" + type + "/" + id + kAll);
        EXPECT_EQ(a.status, 200) << type << " " << a.body;
        return kvtest::ParseJson(a.body);
    }

    // The body may be partial. Its status is left to the caller, since some tests expect a
    // refusal.
    Answer Modify(const std::string& type, const std::string& id, const std::string& body)
    {
        return Curl("POST", "/element/" + type + "/" + id, body);
    }

    // Whether python3 reads both texts as the same JSON value.
    static bool SameJson(const std::string& a, const std::string& b, std::string& why)
    {
        kvtest::TempDir dir;
        kvtest::WriteFile(dir / "a.json", a);
        kvtest::WriteFile(dir / "b.json", b);
        const auto r = kvtest::Run(
            {"python3", "-c",
             "import json,sys\n"
             "a=json.load(open(sys.argv[1])); b=json.load(open(sys.argv[2]))\n"
             "print('same' if a == b else json.dumps(a, sort_keys=True) + '\\n' + json.dumps(b, sort_keys=True))\n",
             dir / "a.json", dir / "b.json"});
        why = r.out + r.err;
        // The exit code is checked too, so a text that python3 can't parse counts as different.
        return r.exitCode == 0 && r.out == "same\n";
    }
};

} // namespace

TEST_F(CoreAddonRecords, EveryTypeReadsWritesBackAndReadsTheSame)
{
    for (const char* type : kTypes) {
        const std::vector<std::string> ids = Ids(type);
        ASSERT_FALSE(ids.empty()) << "the sample has no " << type;
        // The body that was read is sent back unchanged, including sections such as geometry and
        // quantities, so the write has to accept whatever a read gives. The second read uses the
        // same path, which means any value lost or altered by the write shows up in the
        // comparison.
        for (const std::string& id : ids) {
            const std::string path = "/element/" + std::string(type) + "/" + id + kAll;
            Answer first = Curl("GET", path);
            ASSERT_EQ(first.status, 200) << path << " " << first.body;
            const Json::Value element = kvtest::ParseJson(first.body);
            EXPECT_EQ(element["header"]["type"].asString(), type);
            EXPECT_TRUE(element["attributes"].isObject()) << type;
            EXPECT_EQ(element["geometry"]["shapes"][0]["faces"].size(), 6u) << type << " " << id;
            Answer write = Modify(type, id, first.body);
            ASSERT_EQ(write.status, 200) << type << " " << write.body;
            Answer second = Curl("GET", path);
            ASSERT_EQ(second.status, 200);
            std::string why;
            EXPECT_TRUE(SameJson(first.body, second.body, why)) << type << " " << id << "\n" << why;
        }
    }
    EXPECT_TRUE(Curl("GET", "/element/door?array=1").status == 200);
}

TEST_F(CoreAddonRecords, TheDoorAnswersHeaderAttributesAndUserData)
{
    const std::string id = FirstId("door");
    Answer a = Curl("GET", "/element/door/" + id);
    ASSERT_EQ(a.status, 200) << a.body;
    const Json::Value door = kvtest::ParseJson(a.body);
    // Asked without a query, a door gives the same sections as a wall, in the alphabetical order
    // of getMemberNames.
    EXPECT_EQ(door.getMemberNames(), (std::vector<std::string>{"attributes", "header", "user_data"}));
    EXPECT_EQ(door["attributes"]["name"].asString(), "Entrance door");
    EXPECT_EQ(door["attributes"]["par"]["leaf"].asString(), "single");
    EXPECT_TRUE(door["attributes"]["has_reveal"].asBool());
}

TEST_F(CoreAddonRecords, ParameterCasesComeBackAsTheFormatWritesThem)
{
    const std::string id = FirstId("object");
    // body and expected are pieces of JSON text; body becomes the value of "par" in the request.
    struct Case
    {
        const char* body; // the attributes' "par"
        const char* name;
        const char* expected;
    };
    // All cases go to the same object one after another, so its parameters pile up. Most values
    // come back as they were sent. The exceptions are the list of booleans, which returns as 1 and
    // 0, and the empty list, which returns as null.
    const Case cases[] = {
        {R"({"A": 2.5, "B": true, "C": "x", "D": [1, 2], "E": [["a", "b"], ["c", "d"]]})", "E",
         R"([["a","b"],["c","d"]])"},
        {R"({"A": 2.5})", "A", "2.5"},
        {R"({"B": true})", "B", "true"},
        {R"({"C": "x"})", "C", R"("x")"},
        {R"({"D": [1, 2]})", "D", "[1,2]"},
        {R"({"T": "first", "U": ["p", "q"]})", "U", R"(["p","q"])"},
        {R"({"F": [true, false]})", "F", "[1,0]"},
        {R"({"G": []})", "G", "null"},
        {R"({"finish": "walnut"})", "finish", R"("walnut")"},
    };
    for (const Case& c : cases) {
        Answer a = Modify("object", id, std::string(R"({"header": {}, "attributes": {"par": )") + c.body + "}}");
        ASSERT_EQ(a.status, 200) << c.body << " " << a.body;
        // par is const, so looking up a missing name gives null and adds nothing. For "G" that
        // equals the expected value, and it is the count after the loop that shows "G" is really
        // there.
        const Json::Value par = Get("object", id)["attributes"]["par"];
        std::string why;
        EXPECT_TRUE(SameJson(c.expected, Json::FastWriter().write(par[c.name]), why)) << c.body << "\n" << why;
    }
    // Parameters of the same name replace, never duplicate: the sample's
    // seven and the nine new names above ("finish" is one of the sample's).
    const Json::Value par = Get("object", id)["attributes"]["par"];
    EXPECT_EQ(par.size(), 7u + 9u) << par;
    // Reads the same parameters from the project, so the count also holds for what the host stores
    // and not just for the answer.
    const Json::Value stored = [&] {
        const Json::Value project = ctl::ProjectAsJson();
        for (const Json::Value& e : project["elements"])
            if (e["guid"].asString() == id)
                return e["fields"]["parameters"]["parameters"];
        return Json::Value();
    }();
    EXPECT_EQ(stored.size(), par.size());

    // A parameter name of 40 characters is refused, and so is a document name of 256 below. Both
    // give the same message as a too long id.
    Answer tooLong =
        Modify("object", id, R"({"header": {}, "attributes": {"par": {")" + std::string(40, 'k') + R"(": 1}}})");
    EXPECT_EQ(tooLong.status, 500);
    EXPECT_NE(tooLong.body.find("Too long string ID"), std::string::npos) << tooLong.body;
    // Text where a number is needed is an error, not a silent zero.
    Answer wrongType = Modify("object", id, R"({"header": {}, "placement": {"position": {"x": "far"}}})");
    EXPECT_EQ(wrongType.status, 500) << wrongType.body;
    Answer longName =
        Modify("object", id, R"({"header": {}, "attributes": {"document_name": ")" + std::string(256, 'd') + R"("}})");
    EXPECT_EQ(longName.status, 500);
    EXPECT_NE(longName.body.find("Too long string ID"), std::string::npos) << longName.body;
}

TEST_F(CoreAddonRecords, ModifiesKeepWhatTheBodyDoesNotCarry)
{
    const std::string door = FirstId("door");
    // Two requests in a row: the first sets two values, the second carries only "lower". The
    // values of the first must survive, which would fail if missing members were reset to
    // defaults.
    ASSERT_EQ(
        Modify("door", door, R"({"header": {}, "placement": {"fix_point": "end", "direction_z": "as wall"}})").status,
        200);
    ASSERT_EQ(Modify("door", door, R"({"header": {}, "placement": {"lower": 0.25}})").status, 200);
    Json::Value p = Get("door", door)["placement"];
    EXPECT_EQ(p["fix_point"].asString(), "end");
    EXPECT_EQ(p["direction_z"].asString(), "as wall");
    EXPECT_DOUBLE_EQ(p["lower"].asDouble(), 0.25);

    const std::string lamp = FirstId("lamp");
    // The pen is sent as a string here. "is_placeable" isn't in the body and has to stay true.
    ASSERT_EQ(Modify("lamp", lamp, R"({"header": {}, "attributes": {"pen": "2"}})").status, 200);
    EXPECT_TRUE(Get("lamp", lamp)["attributes"]["is_placeable"].asBool());

    const std::string column = FirstId("column");
    // A list in the body replaces the stored list as a whole and isn't merged by position: the
    // column starts with two segments and has one after a request that carries one.
    ASSERT_EQ(Get("column", column)["attributes"]["segments"].size(), 2u);
    ASSERT_EQ(Modify("column", column,
                     R"({"header": {}, "attributes": {"segments": [{"structure_type": "composite", "composite": "7",
                         "veneer_building_material": "9", "column_type": "circle"}]}})")
                  .status,
              200);
    const Json::Value segments = Get("column", column)["attributes"]["segments"];
    ASSERT_EQ(segments.size(), 1u) << segments;
    EXPECT_EQ(segments[0]["composite"].asString(), "7");
    EXPECT_EQ(segments[0]["column_type"].asString(), "circle");
    // The request did carry this member, but the answer for this segment leaves it out.
    EXPECT_FALSE(segments[0].isMember("veneer_building_material"));

    const std::string zone = FirstId("zone");
    // Only the reference position is sent, so the zone's lists of walls, columns and wall parts
    // must keep their lengths.
    ASSERT_EQ(Modify("zone", zone, R"({"header": {}, "placement": {"refPos": {"x": 1.5, "y": 2.5}}})").status, 200);
    const Json::Value z = Get("zone", zone)["placement"];
    EXPECT_DOUBLE_EQ(z["refPos"]["x"].asDouble(), 1.5);
    // The answer spells this key with a capital "Y", although the request used a small one.
    EXPECT_DOUBLE_EQ(z["refPos"]["Y"].asDouble(), 2.5);
    EXPECT_EQ(z["walls"].size(), 2u);
    EXPECT_EQ(z["columns"].size(), 1u);
    EXPECT_EQ(z["wall_parts"].size(), 2u);
}

TEST_F(CoreAddonRecords, TheHostsAttributesOnTheAttributeRoutes)
{
    Answer a = Curl("GET", "/attribute/pen");
    ASSERT_EQ(a.status, 200) << a.body;
    const Json::Value pens = kvtest::ParseJson(a.body);
    ASSERT_TRUE(pens.isArray()) << a.body; // pens come as a list unless asked otherwise
    ASSERT_FALSE(pens.empty());
    // "array=0" turns the list into an object keyed by id; the equal sizes show that no pen is
    // lost to a shared key.
    const Json::Value keyed = kvtest::ParseJson(Curl("GET", "/attribute/pen?array=0").body);
    ASSERT_TRUE(keyed.isObject());
    EXPECT_EQ(keyed.size(), pens.size());

    const Json::Value layers = kvtest::ParseJson(Curl("GET", "/attribute/layer?array=1").body);
    EXPECT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[1]["name"].asString(), "Structural - Bearing");
    // The filter set to 0 changes nothing, while 1 leaves no layer, since none of the sample's
    // three passes it.
    EXPECT_EQ(kvtest::ParseJson(Curl("GET", "/attribute/layer?array=1&filter_user_data=0").body).size(), 3u);
    EXPECT_EQ(kvtest::ParseJson(Curl("GET", "/attribute/layer?array=1&filter_user_data=1").body).size(), 0u);
    EXPECT_EQ(kvtest::ParseJson(Curl("GET", "/attribute/building_material/3").body)["name"].asString(),
              "Reinforced Concrete");
    const Json::Value table = kvtest::ParseJson(Curl("GET", "/attribute/pen_table/1").body);
    // A pen table leaves its pens out unless the query asks for them.
    EXPECT_FALSE(table.isMember("pens"));
    EXPECT_TRUE(kvtest::ParseJson(Curl("GET", "/attribute/pen_table/1?pens=1").body)["pens"].isArray());
    const Json::Value stories = kvtest::ParseJson(Curl("GET", "/attribute/story?array=1").body);
    EXPECT_EQ(stories.size(), 2u);
    // Id 1 is the second entry of the list. A story is chosen by the query only: the path form
    // that works for pens and layers answers 404 here.
    EXPECT_EQ(kvtest::ParseJson(Curl("GET", "/attribute/story?id=1").body)["name"].asString(),
              stories[1]["name"].asString());
    EXPECT_EQ(Curl("GET", "/attribute/story/1").status, 404);
    EXPECT_EQ(Curl("GET", "/attribute/texture").status, 400);
    EXPECT_EQ(Curl("GET", "/attribute/texture").body, "texture is not supported attribute type");

    a = Curl("POST", "/attribute/pen", R"({"colour": [0, 0, 1], "width": 0.5})");
    ASSERT_EQ(a.status, 200) << a.body;
    const Json::Value made = kvtest::ParseJson(a.body);
    EXPECT_EQ(made["message"].asString(), "penItem created");
    const std::string pen = made["id"].asString();
    // The new pen takes the number after the last one: with n pens in the sample it gets n + 1.
    EXPECT_EQ(pen, std::to_string(pens.size() + 1));
    EXPECT_DOUBLE_EQ(kvtest::ParseJson(Curl("GET", "/attribute/pen/" + pen).body)["width"].asDouble(), 0.5);
    EXPECT_EQ(NewSteps(), 1u);

    a = Curl("POST", "/attribute/layer/2", R"({"name": "Bearing walls"})");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(kvtest::ParseJson(a.body), kvtest::ParseJson(R"({"message": "layer was updated"})"));
    EXPECT_EQ(kvtest::ParseJson(Curl("GET", "/attribute/layer/2").body)["name"].asString(), "Bearing walls");

    // The codes tell the failures apart: an unsupported method gives 400 with -1, a body cut off
    // in the middle gives 400 with -2, and an index that doesn't exist gives 500 with some other
    // non-zero code.
    a = Curl("PUT", "/attribute/pen/1", "{}");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(kvtest::ParseJson(a.body), kvtest::ParseJson(R"({"error": -1, "message": "Unsupported method"})"));
    a = Curl("POST", "/attribute/pen", "{\"colour\": ");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(kvtest::ParseJson(a.body)["error"].asInt(), -2);
    a = Curl("GET", "/attribute/layer/99");
    EXPECT_EQ(a.status, 500);
    EXPECT_TRUE(kvtest::ParseJson(a.body)["error"].asInt() != 0);
    // One step for the new pen and one for the renamed layer; the three refused requests added
    // none.
    EXPECT_EQ(NewSteps(), 2u);
}
