// Element creation and modification through the element routes, each POST one undo step.
#include "ApiFixture.h"

#include <json/writer.h>

#include <map>

namespace ctl = kvhost::control;

namespace {

// Posts JSON to the element routes and checks what the host holds afterwards, either in the
// project's own JSON through ElementOf or with a further GET on the same route. The first way
// shows the stored values, the second shows what a client reads back. Elements are named by guids
// of the sample house, or found after creation as the last entry of the project or by a value they
// were given. Where a test undoes its work, it relies on each POST being a single undo step.
const char* const kWall01 = "9B9907F0-7F42-5BC7-982E-174ABFF4BDE5";

class ElementWrite : public apitest::ApiFixture
{
protected:
    static std::string Text(const Json::Value& v) { return Json::writeString(Json::StreamWriterBuilder(), v); }
    // Takes a new snapshot of the project on each call, so it can be used straight after an edit.
    // The element is returned by value because the snapshot ends with the call. An unknown guid
    // gives a null value, whose members read as null too, so a numeric check on it sees 0.
    static Json::Value ElementOf(const std::string& guid)
    {
        const Json::Value project = ctl::ProjectAsJson();
        for (const Json::Value& e : project["elements"])
            if (e["guid"].asString() == guid)
                return e;
        return Json::Value();
    }
};

// Compares the parsed documents, so the order of keys and the spacing do not matter, while the
// order of array entries does.
const char* const kCompare = R"PY(
import json, sys
a, b = (json.load(open(p)) for p in sys.argv[1:3])
print("same" if a == b else "different")
)PY";

} // namespace

TEST_F(ElementWrite, AWallIsCreatedChangedAndUndone)
{
    kvtest::TempDir dir;
    const std::string before = dir / "before.json";
    // Taken before the first POST; the two undos at the end have to lead back to exactly this
    // state.
    kvtest::WriteFile(before, Text(ctl::ProjectAsJson()));
    const size_t steps = ctl::UndoSteps().size();
    const auto [status, body] = Curl(
        "POST", "element/wall",
        R"({"header":{"type":"wall","floor":0,"layer":2},"placement":{"ref_line":{"beg":{"x":1,"y":1},"end":{"x":4,"y":1}},"height":2.5,"thickness":0.2},"attributes":{"structure_type":"composite","composite":"1","wall_type":"normal"}})");
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(ctl::UndoSteps().size(), steps + 1);
    const Json::Value list = kvtest::ParseJson(Curl("GET", "element/wall").second)["elements"];
    // Ten walls of the sample house and the new one.
    EXPECT_EQ(list.size(), 11u);
    std::string created;
    // The new wall is recognised by its height of 2.5, which works as long as no wall of the
    // sample house has that height.
    for (const std::string& id : list.getMemberNames())
        if (ElementOf(id)["fields"]["height"].asDouble() == 2.5)
            created = id;
    ASSERT_FALSE(created.empty()) << body;
    const Json::Value e = ElementOf(created);
    EXPECT_DOUBLE_EQ(e["fields"]["end"][0].asDouble(), 4);
    // The composite is posted as the text "1" and stored as a number.
    EXPECT_EQ(e["fields"]["composite"].asInt(), 1);
    // The wall's own structure kind is kept (defaults: basic).
    EXPECT_FALSE(e["fields"].isMember("structure") && e["fields"]["structure"].asInt() == 1);

    // With a guid in the path the POST changes that wall. Only the height is sent, and the end
    // point checked below has to stay at 4.
    const auto [changed, changeBody] =
        Curl("POST", "element/wall/" + created, R"({"header":{"type":"wall"},"placement":{"height":3.25}})");
    EXPECT_EQ(changed, 200) << changeBody;
    EXPECT_DOUBLE_EQ(ElementOf(created)["fields"]["height"].asDouble(), 3.25);
    EXPECT_DOUBLE_EQ(ElementOf(created)["fields"]["end"][0].asDouble(), 4);
    // The first undo takes back the height, the second the creation.
    ASSERT_EQ(ctl::Undo(), 0);
    ASSERT_EQ(ctl::Undo(), 0);
    const std::string after = dir / "after.json";
    kvtest::WriteFile(after, Text(ctl::ProjectAsJson()));
    const kvtest::ProcessResult r = servertest::Python(kCompare, {before, after});
    EXPECT_EQ(r.out, "same\n") << r.err;
}

TEST_F(ElementWrite, RenovationSurvivesTheRoundTrip)
{
    // Host status 0 reads as "new"; writing it back keeps 0.
    const auto [status, body] = Curl("POST", std::string("element/wall/") + kWall01,
                                     R"({"header":{"type":"wall","renovation":"new"},"placement":{"height":3.0}})");
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(ElementOf(kWall01)["renovation"].asInt(), 0);
    // A header alone is enough to change the status, which the host stores as 3 for "demolished".
    Curl("POST", std::string("element/wall/") + kWall01, R"({"header":{"type":"wall","renovation":"demolished"}})");
    EXPECT_EQ(ElementOf(kWall01)["renovation"].asInt(), 3);
}

TEST_F(ElementWrite, AnObjectWithoutFloorLandsOnItsStory)
{
    const auto [status, body] = Curl(
        "POST", "element/object",
        R"({"header":{"type":"object","layer":3},"placement":{"position":{"x":1,"y":1,"z":3.5}},"attributes":{"object":"Table 01"}})");
    ASSERT_EQ(status, 200) << body;
    const Json::Value project = ctl::ProjectAsJson();
    // A new element is appended, so it is the last entry. last refers into project, which has to
    // stay alive while it is read.
    const Json::Value& last = project["elements"][project["elements"].size() - 1];
    // The posted height of 3.5 picks story 1, and the stored z is measured from that story: 0.5
    // above a level of 3.
    EXPECT_EQ(last["story"].asInt(), 1);
    EXPECT_DOUBLE_EQ(last["fields"]["position"][2].asDouble(), 0.5);
    // A library part that does not exist: the parameters cannot be prepared.
    const auto [bad, badBody] = Curl(
        "POST", "element/object",
        R"({"header":{"type":"object"},"placement":{"position":{"x":1,"y":1,"z":0}},"attributes":{"object":"No such part"}})");
    EXPECT_NE(badBody.find("Failed to prepare element parameters"), std::string::npos) << badBody;
}

TEST_F(ElementWrite, AWindowKeepsItsFixPointAndOtherTypesRefuseWrites)
{
    const std::string window = "F5AA1084-6DAE-57F9-849B-D79912D6D178";
    // Each value is written and read back in turn on the same window, so an answer that ignored
    // the write would fail for at least two of them.
    for (const char* fix : {"begin", "center", "end"}) {
        const auto [status, body] =
            Curl("POST", "element/window/" + window,
                 std::string(R"({"header":{"type":"window"},"placement":{"fix_point":")") + fix + R"("}})");
        ASSERT_EQ(status, 200) << body;
        const Json::Value read = kvtest::ParseJson(Curl("GET", "element/window/" + window + "?placement=1").second);
        EXPECT_EQ(read["placement"]["fix_point"].asString(), fix);
    }
    const std::string slab = "CE246047-F2CA-598C-B246-FB55BE034FA8";
    const auto [status, body] = Curl("POST", "element/slab/" + slab, R"({"header":{"type":"slab"}})");
    // Slabs can be read through their route but not written; the answer carries the host's error
    // number in decimal.
    EXPECT_NE(body.find(std::to_string(kvhost::APIERR_NOTSUPPORTED)), std::string::npos) << body;
    const auto [mismatch, mismatchBody] = Curl("POST", "element/slab/" + slab, R"({"header":{"type":"wall"}})");
    // The type in the header is compared with the route's type first, so a wall sent to the slab
    // route gets this message and not the refusal above.
    EXPECT_NE(mismatchBody.find("Type of the object doesn't match handler type"), std::string::npos) << mismatchBody;
}

TEST_F(ElementWrite, PostedUserDataNamesThisElementAsTarget)
{
    const auto [status, body] = Curl(
        "POST", std::string("element/wall/") + kWall01,
        R"({"header":{"type":"wall"},"user_data":{"element_synchronisation":{"target":"00000000-0000-0000-0000-000000000042","sync_height":true}}})");
    ASSERT_EQ(status, 200) << body;
    const Json::Value read =
        kvtest::ParseJson(Curl("GET", std::string("element/wall/") + kWall01 + "?user_data=1").second);
    // The whole section is searched as text, so the posted target is found wherever it might have
    // been kept.
    const std::string text = read["user_data"].toStyledString();
    EXPECT_EQ(text.find("00000000-0000-0000-0000-000000000042"), std::string::npos) << text;
}

TEST_F(ElementWrite, SolidLinksAreCreated)
{
    const std::string zone = "3BF5BC5B-C417-5A69-8377-EB99B64F58A6";
    // The zone is the element being cut and the wall its operator. The concatenated pieces put the
    // wall's guid into the operators list.
    const auto [status, body] =
        Curl("POST", "element/zone/" + zone,
             std::string(R"({"header":{"type":"zone"},"solid_operations":{"operators":[{"element":")") + kWall01 +
                 R"(","operation":"intersect","ignore_holes":true}]}})");
    ASSERT_EQ(status, 200) << body;
    const Json::Value read = kvtest::ParseJson(Curl("GET", "element/zone/" + zone + "?solid_operations=1").second);
    // Exactly one operator is expected, so the link must be stored once.
    ASSERT_EQ(read["solid_operations"]["operators"].size(), 1u) << read;
    EXPECT_EQ(read["solid_operations"]["operators"][0]["operation"].asString(), "intersect");
    EXPECT_TRUE(read["solid_operations"]["operators"][0]["ignore_holes"].asBool());
}

TEST_F(ElementWrite, AnObjectFoundByDocumentNameOrObjectTypeGetsItsLibraryParametersUnderThePostedOnes)
{
    // The library part's own list, as the sample house holds it.
    const Json::Value house = kvtest::ParseJson(kvtest::ReadFile(hosttest::SampleHouse()));
    Json::Value table;
    for (const Json::Value& part : house["library_parts"])
        if (part["name"].asString() == "Table 01")
            table = part;
    // Stays null when the sample house has no part of that name, and then the test ends here.
    ASSERT_TRUE(table["params"].isArray());
    // Keyed by parameter name, so that each library parameter can be looked up in the route's
    // answer.
    std::map<std::string, Json::Value> own;
    for (const Json::Value& p : table["params"])
        own[p["name"].asString()] = p;

    // attributes is a piece of JSON text that names the part and sets one parameter; overridden
    // and posted say which one and to what. posted is a Json::Value so that a number and a text
    // can be compared by the same line.
    struct Case
    {
        const char* attributes;
        const char* overridden;
        Json::Value posted;
    };
    const std::vector<Case> cases = {
        {R"("document_name":"Table 01","par":{"A":2.25})", "A", 2.25},
        {R"("object_type":"Furniture","par":{"finish":"walnut"})", "finish", "walnut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto [status, body] =
            Curl("POST", "element/object",
                 std::string(R"({"header":{"type":"object","floor":0},"placement":{"position":{"x":2,"y":3,"z":0}},)") +
                     R"("attributes":{)" + c.attributes + "}}");
        ASSERT_EQ(status, 200) << body;
        const Json::Value project = ctl::ProjectAsJson();
        const std::string id = project["elements"][project["elements"].size() - 1]["guid"].asString();
        const Json::Value read = kvtest::ParseJson(Curl("GET", "element/object/" + id + "?attributes=1").second);
        const Json::Value& a = read["attributes"];
        // Both ways of naming the part have to end at the same one, so the same three values are
        // expected in each case.
        EXPECT_EQ(a["object"].asString(), table["own"].asString()) << read;
        EXPECT_EQ(a["object_type"].asString(), table["parent"].asString());
        EXPECT_EQ(a["document_name"].asString(), table["name"].asString());
        const Json::Value& par = a["par"];
        for (const auto& [name, p] : own) {
            SCOPED_TRACE(name);
            // The posted parameter comes first in this chain, or the library's value would be
            // expected for it. In the first case A has to be 2.25, and the other parameters keep
            // what the part holds.
            if (name == c.overridden)
                EXPECT_EQ(par[name], c.posted);
            else if (p["type"].asInt() == 12)
                EXPECT_EQ(par[name].asString(), p["text"].asString());
            else if (p["type"].asInt() == 13)
                EXPECT_EQ(par[name].asBool(), p["value"].asDouble() != 0);
            else if (p.isMember("values")) {
                for (Json::ArrayIndex i = 0; i < p["values"].size(); ++i)
                    EXPECT_DOUBLE_EQ(par[name][i].asDouble(), p["values"][i].asDouble());
            } else
                EXPECT_DOUBLE_EQ(par[name].asDouble(), p["value"].asDouble());
        }
    }
    // Neither the id, the type nor the name of any part.
    const auto [bad, badBody] = Curl(
        "POST", "element/object",
        R"({"header":{"type":"object"},"placement":{"position":{"x":1,"y":1,"z":0}},"attributes":{"document_name":"No such table"}})");
    EXPECT_EQ(bad, 500);
    EXPECT_NE(badBody.find("Failed to prepare element parameters"), std::string::npos) << badBody;
}
