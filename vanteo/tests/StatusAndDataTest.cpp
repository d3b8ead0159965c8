// The selection, pens and host facts, favourites, and project and add-on data
// through the local web API, with curl and python3.
#include "ApiFixture.h"

#include <sys/stat.h>

namespace ctl = kvhost::control;

namespace {

// An empty subclass is enough here: the behaviour comes from ApiFixture, and the class name
// becomes the suite name these tests are listed and filtered under.
class StatusAndData : public apitest::ApiFixture
{};

// Set comparison with >= means a pen may carry extra keys but must have the six named ones. The
// sorted ids must equal 1 to 255, so a gap or a duplicate fails even when the count is right,
// while first and last check the order of the reply. An empty list makes pens[0] raise before
// anything is printed.
const char* const kPens = R"PY(
import json, sys
pens = json.load(sys.stdin)
ok = isinstance(pens, list) and len(pens) == 255 and all(set(p) >= {"id", "r", "g", "b", "width", "descr"} for p in pens)
print(json.dumps({"ok": ok, "first": pens[0]["id"], "last": pens[-1]["id"], "width": pens[0]["width"],
                  "ids": sorted(p["id"] for p in pens) == list(range(1, 256))}))
)PY";

} // namespace

TEST_F(StatusAndData, SelectionFollowsTheHostAndThePosts)
{
    const std::string a = "9B9907F0-7F42-5BC7-982E-174ABFF4BDE5", b = "2BBE5E71-DBE0-5634-8A20-DB26C57D0EC5";
    // The raw-string pieces join into {"wall":["9B99...","2BBE..."]}, a list of GUIDs under the
    // element type. No mode is given here.
    EXPECT_EQ(Curl("POST", "selection", R"({"wall":[")" + a + R"(",")" + b + R"("]})").first, 200);
    std::vector<kvhost::Guid> selected;
    kvhost::GetSelection(selected);
    EXPECT_EQ(selected.size(), 2u);
    EXPECT_EQ(Curl("POST", "selection", R"({"mode":"sub","wall":[")" + a + R"("]})").first, 200);
    // The vector still holds both walls from the first call. The expected size of 1 therefore also
    // needs GetSelection to replace the contents; appending would give 3.
    kvhost::GetSelection(selected);
    // Fatal on purpose, since selected[0] on an empty vector is undefined behaviour.
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].ToText(), b);
    const Json::Value got = kvtest::ParseJson(Curl("GET", "selection").second);
    // The reply is shaped unlike the request: under "wall" it has an object keyed by GUID, not an
    // array, hence isMember.
    EXPECT_TRUE(got["wall"].isMember(b)) << got;
    EXPECT_EQ(Curl("POST", "selection", "{not json").first, 400);
}

TEST_F(StatusAndData, PensAndHostFacts)
{
    const auto [status, body] = Curl("GET", "pens");
    ASSERT_EQ(status, 200) << body;
    // The reply body is the script's standard input.
    const kvtest::ProcessResult r = servertest::Python(kPens, {}, body);
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_TRUE(out["ok"].asBool()) << r.out << r.err;
    // The sample's pen table in use, pen by pen.
    EXPECT_EQ(out["first"].asInt(), 1);
    EXPECT_EQ(out["last"].asInt(), 255);
    EXPECT_TRUE(out["ids"].asBool());
    // This is the double next above 0.15. EXPECT_DOUBLE_EQ accepts a distance of four
    // representable values, so plain 0.15 would pass too.
    EXPECT_DOUBLE_EQ(out["width"].asDouble(), 0.15000000000000002);
    const Json::Value addon = kvtest::ParseJson(Curl("GET", "addon").second);
    EXPECT_EQ(addon["SERVER"].asString(), "ArchiCAD") << addon;
    EXPECT_EQ(addon["SERVER_VERSION"].asInt(), 28);
    EXPECT_EQ(addon["SERVER_PARTNER_ID"].asString(), "KORVEL");
}

TEST_F(StatusAndData, TheThreeDEngineNamesItself)
{
    // The application kind is set before StartAddon, and the reply must then carry another SERVER
    // text than in PensAndHostFacts.
    ctl::Settings s;
    s.applicationKind = kvhost::ApplicationKind_Viewer;
    ASSERT_TRUE(ctl::SetSettings(s));
    StartAddon();
    const Json::Value addon = kvtest::ParseJson(Curl("GET", "addon").second);
    EXPECT_EQ(addon["SERVER"].asString(), "3D Engine") << addon;
}

TEST_F(StatusAndData, FavouritesAsAFolderTreeAndOneByName)
{
    const Json::Value all = kvtest::ParseJson(Curl("GET", "favorite/").second);
    // Folders are nested objects, and the favourites lying directly in a folder are the array
    // "_favorites" beside its subfolders. The size is asserted because index 1 is read next.
    ASSERT_EQ(all["Walls"]["Outer"]["_favorites"].size(), 2u) << all;
    EXPECT_EQ(all["Walls"]["Outer"]["_favorites"][1].asString(), "Brick 440");
    EXPECT_EQ(all["_favorites"][0].asString(), "Window 120");
    const Json::Value walls = kvtest::ParseJson(Curl("GET", "favorite/?type=wall").second);
    // "Window 120" sits at the root and is no wall, so the filter drops the root's array
    // altogether instead of leaving an empty one.
    EXPECT_FALSE(walls.isMember("_favorites"));
    // The name has to be percent-decoded before the lookup: "Brick%20440" stands for "Brick 440".
    const auto [status, body] = Curl("GET", "favorite/Brick%20440");
    ASSERT_EQ(status, 200) << body;
    const Json::Value one = kvtest::ParseJson(body);
    // JsonCpp returns member names sorted, so the order in the reply is irrelevant, but an
    // additional or missing member fails.
    EXPECT_EQ(one["element"].getMemberNames(), (std::vector<std::string>{"attributes", "header", "placement"}));
    EXPECT_DOUBLE_EQ(one["element"]["placement"]["thickness"].asDouble(), 0.44);
    const auto [zone, zoneBody] = Curl("GET", "favorite/Room");
    EXPECT_EQ(zone, 500);
    // An unsupported element type and an unknown name both give 500; the message is what tells
    // them apart.
    EXPECT_NE(zoneBody.find("Element type not supported"), std::string::npos) << zoneBody;
    const auto [unknown, unknownBody] = Curl("GET", "favorite/Nothing");
    EXPECT_EQ(unknown, 500);
    EXPECT_NE(unknownBody.find("Failed to get favorite details"), std::string::npos);
    EXPECT_EQ(Curl("POST", "favorite/Room", "{}").first, 500);
}

TEST_F(StatusAndData, ProjectDataBesideTheProjectAndInIt)
{
    kvtest::TempDir dir;
    std::string error;
    const std::string project = dir / "house.json";
    // Module files are named after the saved project, with the module as extension: house.json and
    // module=txt give house.txt. Without this save there would be no name to derive.
    ASSERT_EQ(ctl::SaveProject(project, error), 0) << error;
    const std::string before = kvtest::ReadFile(project);
    // The zero byte is added by its own constructor, because a string built from a literal would
    // end at it.
    const std::string bytes = std::string("line one\nline two\n") + std::string(1, '\0') + "end";
    kvtest::WriteFile(dir / "posted.bin", bytes);
    // A command-line argument cannot hold a zero byte, so curl gets the body from a file through
    // its @ form.
    const auto [posted, postedBody] = Curl("POST", "project_data?type=file&module=txt", "@" + (dir / "posted.bin"));
    EXPECT_EQ(posted, 200) << postedBody;
    const kvtest::ProcessResult cmp = kvtest::Run({"cmp", dir / "posted.bin", dir / "house.txt"});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out;
    EXPECT_EQ(Curl("GET", "project_data?type=file&module=txt").second, bytes);
    // The project file itself is not a module's file.
    EXPECT_EQ(Curl("POST", "project_data?type=file&module=json", "overwritten").first, 500);
    // module=json would resolve to house.json, the project itself. The status alone would not show
    // a write that happened before the refusal, so the contents are compared as well.
    EXPECT_EQ(kvtest::ReadFile(project), before);
    // Decoded, the module is "a/b", which would lead into another directory. It is rejected as a
    // bad request, 400, unlike the 500 for the project's own extension.
    EXPECT_EQ(Curl("GET", "project_data?type=file&module=a%2Fb").first, 400);

    EXPECT_EQ(Curl("POST", "project_data?type=user_data&module=notes", "<x>1</x>").first, 200);
    const auto [got, gotBody] = Curl("GET", "project_data?type=user_data&module=notes");
    EXPECT_EQ(got, 200);
    EXPECT_EQ(gotBody, "<x>1</x>");
    const auto [none, noneBody] = Curl("GET", "project_data?type=user_data&module=never");
    // Data that was never written is no error: the reply is 200 with an empty body.
    EXPECT_EQ(none, 200);
    EXPECT_TRUE(noneBody.empty());
    EXPECT_EQ(Curl("GET", "project_data?type=other&module=x").first, 400);
    // In-process the add-on is no loaded module: the host keeps no preferences for it.
    const auto [prefs, prefsBody] = Curl("GET", "addon_data?type=user_data&module=x");
    EXPECT_EQ(prefs, 500);
}

TEST_F(StatusAndData, ProjectDataWithoutAProject)
{
    // A new project has not been saved, so there is no file for the module's file to lie beside.
    ctl::NewProject();
    const auto [status, body] = Curl("GET", "project_data?type=file&module=txt");
    EXPECT_EQ(status, 500);
    EXPECT_TRUE(body.empty()) << body;
}
