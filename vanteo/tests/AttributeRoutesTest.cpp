// The attribute routes of the add-on's local web API against the sample
// house, with curl and the test companion; updates as one undo step.
#include "ApiFixture.h"
#include "Handlers/AttributeHandler.h"

#include <json/writer.h>

#include <map>

namespace ctl = kvhost::control;

namespace {

// The fixture base brings the running host, the sample house, the server and its token; this class
// adds a GET that checks the status and parses the answer in one call.
class AttributeRoutes : public apitest::ApiFixture
{
protected:
    // The status is checked with EXPECT, so a wrong one is recorded and the test goes on. A body
    // that does not begin with '{' gives a null value, on which isMember is false and lookups give
    // null, so the checks after it fail in the ordinary way instead of the parser stopping on
    // plain text.
    Json::Value Get(const std::string& path, int want = 200)
    {
        const auto [status, body] = Curl("GET", path);
        EXPECT_EQ(status, want) << path << " " << body;
        return body.empty() || body[0] != '{' ? Json::Value() : kvtest::ParseJson(body);
    }
};

} // namespace

TEST_F(AttributeRoutes, EveryKindListsWithAndWithoutEachFlag)
{
    // Fifteen kinds with five queries each make 75 requests. Story is not in the list; it has its
    // own checks after the loop.
    for (const char* kind :
         {"pen", "layer", "line", "fill", "sandwich", "surface_material", "layer_combination", "zone_category", "font",
          "profile", "pen_table", "dimension_preference", "building_material", "texture", "object"}) {
        // The same flags go to each kind, also where they mean little to it, such as pens=1 on a
        // layer. Such a flag must not turn the answer into an error: Get expects 200 each time.
        for (const char* query :
             {"", "?details=1", "?details=1&definitions=1&pens=1&layers=1", "?user_data=1", "?array=1"}) {
            const Json::Value out = Get(std::string("attribute/") + kind + query);
            EXPECT_TRUE(out.isMember("attributes")) << kind << query;
        }
    }
    const Json::Value stories = Get("attribute/story");
    EXPECT_TRUE(stories["above_ground_1"].asBool());
    // The stories are keyed from "0" while their "no" counts from 1, so key and story number
    // differ by one in the sample house.
    EXPECT_EQ(stories["attributes"]["0"]["no"].asInt(), 1);
    EXPECT_EQ(stories["attributes"]["1"]["no"].asInt(), 2);
    EXPECT_DOUBLE_EQ(stories["attributes"]["0"]["height"].asDouble(), 3.0);
}

TEST_F(AttributeRoutes, ReadsByIdAnswerEachKindsSectionsAndDefaults)
{
    // 65537 is index 1 by its low 16 bits.
    const Json::Value layer = Get("attribute/layer/65537?details=1");
    // 65537 is 0x10001, and the answer carries the resolved index 1, not the number in the path.
    EXPECT_EQ(layer["id"].asInt(), 1);
    // A layer read by id is flat: the id and connection_class stand at the top level. The pen
    // table read below, also with details=1, has "header" and "details" instead.
    EXPECT_FALSE(layer.isMember("header"));
    EXPECT_TRUE(layer.isMember("connection_class"));
    // Pens answer an array by default.
    EXPECT_TRUE(Get("attribute/pen")["attributes"].isArray());
    // The list of layers is an object keyed by index unless the query asks for an array; pens are
    // the other way round.
    EXPECT_TRUE(Get("attribute/layer")["attributes"].isObject());
    // A texture or a story by id: an empty object.
    EXPECT_TRUE(Get("attribute/texture/1").empty());
    // A texture used by two materials is listed once.
    EXPECT_EQ(Get("attribute/texture")["attributes"].size(), 1u);
    // The pens come only on request: details=1 opens the section and pens=1 fills it with the 255
    // pens of the table.
    const Json::Value table = Get("attribute/pen_table/1?details=1&pens=1");
    EXPECT_EQ(table["details"]["pens"].size(), 255u);
    EXPECT_EQ(table["header"]["name"].asString(), "Default pens");
    const Json::Value bm = Get("attribute/building_material/1?details=1");
    EXPECT_DOUBLE_EQ(bm["details"]["physical_properties"]["Density"].asDouble(), 1800);
    const Json::Value line = Get("attribute/line/2?details=1&definitions=1");
    EXPECT_EQ(line["details"]["type"].asString(), "dashed");
    EXPECT_EQ(line["details"]["items"].size(), 2u);
    EXPECT_FALSE(Get("attribute/line/1?details=1&definitions=1")["details"].isMember("items"));
    const Json::Value combination = Get("attribute/layer_combination/1?details=1&layers=1");
    // The layers of a combination are an array, so [2] is the third entry by position and not the
    // layer with index 2.
    EXPECT_TRUE(combination["details"]["layers"][2]["is_locked"].asBool());
    // Objects are addressed by name, not by number, so the space in "Table 01" has to be written
    // as %20 in the path.
    const Json::Value object = Get("attribute/object/Table%2001?details=1");
    EXPECT_EQ(object["details"]["parent_id"].asString(), "Furniture");
    // A name of 200 characters that matches nothing must end in a 500 with a message, which also
    // shows that a long name is answered in the ordinary way.
    const Json::Value missing = Get("attribute/object/" + std::string(200, 'x'), 500);
    EXPECT_EQ(missing["error_message"].asString(), "requested object can't be found");
    const Json::Value font = Get("attribute/font/1?details=1");
    EXPECT_EQ(font["details"]["char_code"].asString(), "UTF-8");
    const Json::Value pref = Get("attribute/dimension_preference/1?details=1");
    EXPECT_TRUE(pref["header"]["is_client_created"].asBool());
    // The rounding text is compared exactly as the route spells it, since clients receive that
    // very string.
    EXPECT_EQ(pref["details"]["linear"]["rounding"].asString(), "to hudreth");
}

TEST_F(AttributeRoutes, ProfilesWriteContoursHotspotsAndParameters)
{
    const Json::Value p = Get("attribute/profile/1?details=1&definitions=1");
    const Json::Value& d = p["details"];
    // The first hatch has two contours, of four and three vertices. The ASSERT comes before the
    // indexing because both are read by position.
    ASSERT_EQ(d["hatches"][0]["contours"].size(), 2u);
    EXPECT_EQ(d["hatches"][0]["contours"][0].size(), 4u);
    EXPECT_EQ(d["hatches"][0]["contours"][1].size(), 3u);
    EXPECT_EQ(d["hotspots"][0]["hatch_vertex"].asInt(), 1);
    // The first hotspot names a vertex of a hatch. The second is not tied to a hatch, and the
    // answer shows this by leaving out "hatch_id" instead of writing a zero.
    EXPECT_FALSE(d["hotspots"][1].isMember("hatch_id"));
    EXPECT_EQ(d["parameters"][0]["anchor"]["type"].asString(), "fixed");
    EXPECT_DOUBLE_EQ(d["horizontal_stretch"]["max"].asDouble(), 0.08);
    // The report may hold other lines as well, so the loop only asks whether one of them is
    // exactly this text. The line must be there after the read with definitions.
    bool reported = false;
    for (const std::u16string& line : ctl::ReportLines())
        reported |= line == u"- ProfileParameter (id: P-1, name: Height)";
    EXPECT_TRUE(reported);
    // Without definitions: the hatches without contours.
    const Json::Value plain = Get("attribute/profile/1?details=1");
    EXPECT_FALSE(plain["details"]["hatches"][0].isMember("contours"));
    // The host version is changed late in the test because the checks above need the parameters.
    // With version 21 the same query must still answer 200 but leave out the parameters and the
    // hatches' component_index.
    ctl::Settings s;
    s.hostVersion = 21;
    ASSERT_TRUE(ctl::SetSettings(s));
    const Json::Value old = Get("attribute/profile/1?details=1&definitions=1");
    EXPECT_FALSE(old["details"].isMember("parameters"));
    EXPECT_FALSE(old["details"]["hatches"][0].isMember("component_index"));
}

TEST_F(AttributeRoutes, BadKindsAndBodiesAreRefused)
{
    // Two refusals of a kind and one of a body: "city" is checked down to its message, an unknown
    // word and a body that is not JSON by their status 400 alone.
    const auto [city, cityBody] = Curl("GET", "attribute/city");
    EXPECT_EQ(city, 400);
    EXPECT_NE(cityBody.find("city is not supported attribute type"), std::string::npos) << cityBody;
    EXPECT_EQ(Curl("GET", "attribute/nope").first, 400);
    EXPECT_EQ(Curl("POST", "attribute/layer", "not json").first, 400);
}

TEST_F(AttributeRoutes, UpdatesRunAsOneUndoStep)
{
    // The number of steps is taken before the update, so the test depends on the one step added
    // and not on what opening the house left in the list.
    const size_t steps = ctl::UndoSteps().size();
    // A POST without an id in the path creates an attribute. Its answer carries the new id, which
    // the following reads use.
    const auto [status, body] = Curl("POST", "attribute/layer", R"({"header":{"name":"New layer"}})");
    ASSERT_EQ(status, 200) << body;
    const std::string id = kvtest::ParseJson(body)["id"].asString();
    EXPECT_EQ(Get("attribute/layer/" + id)["name"].asString(), "New layer");
    ASSERT_EQ(ctl::UndoSteps().size(), steps + 1);
    EXPECT_EQ(ctl::UndoSteps().back(), u"Update attribute");
    // One Undo must take back the whole creation. The layer is then gone, and reading it by its
    // old id answers 500.
    ASSERT_EQ(ctl::Undo(), 0);
    EXPECT_EQ(Get("attribute/layer/" + id + "?details=1", 500)["error_message"].asString(),
              "Failed to gather all attributes");

    // This body has details but none that change the fill, and the answer is error -2. The name is
    // read again to show that the refused update left the fill as it was.
    const auto [fill, fillBody] = Curl("POST", "attribute/fill/3", R"({"details":{"x":1}})");
    EXPECT_EQ(fill, 500);
    EXPECT_EQ(kvtest::ParseJson(fillBody)["error"].asInt(), -2);
    EXPECT_EQ(Get("attribute/fill/3")["name"].asString(), "Brick");
    EXPECT_EQ(kvtest::ParseJson(Curl("POST", "attribute/pen/1", R"({"header":{"name":"x"}})").second)["error"].asInt(),
              -15);
    // Nothing to create: nothing written to index 0.
    EXPECT_EQ(kvtest::ParseJson(Curl("POST", "attribute/layer", R"({"user_data":{}})").second)["error"].asInt(), -2);
    // An id in the path asks for an update, so an index with no layer is refused instead of
    // creating one. 70000 does not fit in 16 bits either; its low 16 bits are 4464.
    EXPECT_EQ(
        kvtest::ParseJson(Curl("POST", "attribute/layer/70000", R"({"header":{"name":"y"}})").second)["error"].asInt(),
        kvhost::APIERR_BADINDEX);

    // "is_locked": false clears bit 2 only.
    kvhost::Attribute layer;
    ASSERT_EQ(kvhost::GetAttribute(kvhost::AttributeKind_Layer, 2, layer), 0);
    layer.header.flags = 1 | 2 | 16;
    // The starting flags are written through the host directly, so they do not depend on the route
    // under test. 1 | 2 | 16 is 19, and after the POST 17 must remain.
    ASSERT_EQ(kvhost::CallUndoableCommand(u"flags", [&] { return kvhost::ModifyAttribute(layer); }), 0);
    EXPECT_EQ(Curl("POST", "attribute/layer/2", R"({"details":{"is_locked":false}})").first, 200);
    // The layer is read again because the local copy still holds the flags from before the POST.
    ASSERT_EQ(kvhost::GetAttribute(kvhost::AttributeKind_Layer, 2, layer), 0);
    EXPECT_EQ(layer.header.flags, 1 | 16);

    // A 300-byte name of two-byte characters is cut to 254 bytes, on a character.
    std::string name;
    // Each character is the two bytes C3 A9, so 150 of them make 300 bytes. The 254 bytes that
    // remain are 127 whole characters; a cut at 255 would split the 128th.
    for (int i = 0; i < 150; ++i)
        name += "\xC3\xA9";
    // The body is built from two raw strings around the name: the first ends with the opening
    // quote of the JSON value, the second begins with its closing quote.
    EXPECT_EQ(Curl("POST", "attribute/layer/2", R"({"header":{"name":")" + name + R"("}})").first, 200);
    ASSERT_EQ(kvhost::GetAttribute(kvhost::AttributeKind_Layer, 2, layer), 0);
    EXPECT_EQ(kvhost::ToUtf8(layer.header.name).size(), 254u);
}

TEST_F(AttributeRoutes, UserDataFilterAndMerge)
{
    // Material 2 gets the key "a" first; the filter checks and the merge below both build on this
    // write.
    const auto [status, body] =
        Curl("POST", "attribute/building_material/2", R"({"user_data":{"properties":{"unique":{"a":"1"}}}})");
    ASSERT_EQ(status, 200) << body;
    // Kept are the items whose user data can be read; each carries it.
    const Json::Value with = Get("attribute/building_material?filter_user_data=1");
    // All four materials are kept although only number 2 was written to: the filter asks whether
    // user data can be read, not whether a key was posted.
    EXPECT_EQ(with["attributes"].size(), 4u) << with;
    // The search is for the quoted key anywhere in the printed user data, so it does not depend on
    // how deep the route nests it.
    EXPECT_EQ(with["attributes"]["2"]["user_data"].toStyledString().find("\"a\"") != std::string::npos, true) << with;
    EXPECT_TRUE(with["attributes"]["2"].isMember("name"));
    // "false": every item with readable user data is left out.
    EXPECT_TRUE(Get("attribute/building_material?filter_user_data=0")["attributes"].empty());
    // Only "user_data" to an attribute with user data merges into it.
    EXPECT_EQ(
        Curl("POST", "attribute/building_material/2", R"({"user_data":{"properties":{"unique":{"b":"2"}}}})").first,
        200);
    // The second POST sent only "b". Finding "a" as well proves a merge, since a write that
    // replaced the user data would have lost it.
    const std::string merged = Get("attribute/building_material/2?user_data=1")["user_data"].toStyledString();
    EXPECT_NE(merged.find("\"a\""), std::string::npos) << merged;
    EXPECT_NE(merged.find("\"b\""), std::string::npos) << merged;
}

TEST_F(AttributeRoutes, TexturedMaterialsAnswerTheirTextureNameInDetailsAndInWallGeometry)
{
    // What the sample house itself holds: every surface material with a texture.
    const Json::Value house = kvtest::ParseJson(kvtest::ReadFile(hosttest::SampleHouse()));
    // The expected names come from the sample file itself, keyed by attribute index, so a change
    // to the house needs no change here.
    std::map<int, std::string> textured;
    for (const Json::Value& a : house["attributes"])
        if (a["kind"].asString() == "surface_material" && a["fields"].isMember("texture"))
            textured[a["index"].asInt()] = a["fields"]["texture"]["name"].asString();
    // With at least two textured materials, an answer that gave the same texture name for both
    // would be caught if their names differ.
    ASSERT_GE(textured.size(), 2u);
    for (const auto& [index, name] : textured) {
        const Json::Value m = Get("attribute/surface_material/" + std::to_string(index) + "?details=1");
        EXPECT_EQ(m["details"]["texture"]["name"].asString(), name) << index;
        // A missing member reads as an empty string in JsonCpp, so two missing names would compare
        // equal. This check rules that out.
        EXPECT_FALSE(m["details"]["texture"]["name"].asString().empty());
    }

    // One wall per textured material; its 3D body carries the wall's surface.
    std::vector<kvhost::Guid> walls;
    ASSERT_EQ(kvhost::GetElementList(kvhost::ElementType_Wall, walls), 0);
    // The command below takes a new wall for each material and indexes the list without a check,
    // so there must be at least as many walls as materials.
    ASSERT_GE(walls.size(), textured.size());
    std::map<std::string, int> surfaceOf;
    size_t w = 0;
    // All walls are changed within one undoable command. A failing read or change returns its code
    // from the lambda, and the ASSERT stops the test before geometry is compared.
    ASSERT_EQ(kvhost::CallUndoableCommand(u"surfaces",
                                          [&] {
                                              for (const auto& entry : textured) {
                                                  kvhost::Element e;
                                                  if (int32_t rc = kvhost::GetElement(walls[w], e))
                                                      return rc;
                                                  e.fields["surface"] = entry.first;
                                                  // The wall's GUID text is noted with its material
                                                  // for the reads below, and w moves on only here,
                                                  // after GetElement has used the same wall.
                                                  surfaceOf[walls[w++].ToText()] = entry.first;
                                                  if (int32_t rc = kvhost::ChangeElement(e))
                                                      return rc;
                                              }
                                              return 0;
                                          }),
              0);
    for (const auto& [guid, index] : surfaceOf) {
        const Json::Value wall = Get("element/wall/" + guid + "?geometry=1&attributes=1");
        const Json::Value& materials = wall["geometry"]["materials"];
        // A wall's geometry may list several materials, so the loop looks for the one with the
        // expected id. Without the flag a list that lacks it would pass unnoticed.
        bool found = false;
        for (const Json::Value& m : materials)
            if (m["id"].asInt() == index) {
                found = true;
                EXPECT_EQ(m["texture"]["name"].asString(), textured[index]) << guid;
            }
        EXPECT_TRUE(found) << wall.toStyledString();
    }
}

namespace {

// The sample house's attribute of a kind and index, as its file holds it.
Json::Value SampleAttribute(const std::string& kind, int index)
{
    // The file is parsed anew on each call, so the result is the house as stored, not as a running
    // test has changed it. The caller gets a copy, or a null value when no attribute matches.
    const Json::Value house = kvtest::ParseJson(kvtest::ReadFile(hosttest::SampleHouse()));
    for (const Json::Value& a : house["attributes"])
        if (a["kind"].asString() == kind && a["index"].asInt() == index)
            return a;
    return Json::Value();
}

} // namespace

TEST_F(AttributeRoutes, ProfileArcsSplinesAndCurvedEdgesComeFromTheStoredDrawing)
{
    const Json::Value stored = SampleAttribute("profile", 1);
    const Json::Value& image = stored["fields"]["image"];
    // A missing list has size 0 on both sides, and the size comparison below would then pass. This
    // check makes sure that there are arcs to compare.
    ASSERT_TRUE(image["arcs"].isArray());
    const Json::Value d = Get("attribute/profile/1?details=1&definitions=1")["details"];
    // The expected flags are read from the file, where they are called use_beam and use_column;
    // the route answers them as is_beam and is_column.
    EXPECT_EQ(d["is_beam"].asBool(), stored["fields"]["use_beam"].asBool());
    EXPECT_EQ(d["is_column"].asBool(), stored["fields"]["use_column"].asBool());
    EXPECT_FALSE(d["is_wall"].asBool());

    ASSERT_EQ(d["arcs"].size(), image["arcs"].size());
    const Json::Value& arc = image["arcs"][0];
    EXPECT_EQ(d["arcs"][0]["pen"].asInt(), arc["pen"].asInt());
    EXPECT_DOUBLE_EQ(d["arcs"][0]["radius"].asDouble(), arc["radius"].asDouble());
    // The file stores a point as a pair [x, y], while the route answers an object with "x" and
    // "y", hence the positions 0 and 1 on the stored side.
    for (const char* key : {"origin", "beg", "end"}) {
        EXPECT_DOUBLE_EQ(d["arcs"][0][key]["x"].asDouble(), arc[key][0].asDouble()) << key;
        EXPECT_DOUBLE_EQ(d["arcs"][0][key]["y"].asDouble(), arc[key][1].asDouble()) << key;
    }
    ASSERT_EQ(d["splines"].size(), image["splines"].size());
    const Json::Value& points = image["splines"][0]["coords"];
    ASSERT_EQ(d["splines"][0]["coords"].size(), points.size());
    for (Json::ArrayIndex i = 0; i < points.size(); ++i)
        for (const char* key : {"x", "y", "len_prev", "len_next", "len_angle"})
            EXPECT_DOUBLE_EQ(d["splines"][0]["coords"][i][key].asDouble(), points[i][key].asDouble()) << key;

    // The curved edge keeps its arc's angle; straight edges have none.
    const Json::Value& hatch = image["hatches"][0];
    int curved = 0;
    for (const Json::Value& contour : d["hatches"][0]["contours"]) {
        for (const Json::Value& v : contour) {
            // A vertex's "index" leads back to the stored drawing: the same number finds its edge
            // here and its angle in the stored "arcs" below.
            const Json::Value& edge = hatch["edges"][v["index"].asUInt()];
            EXPECT_EQ(v["edge_pen"].asInt(), edge["pen"].asInt());
            EXPECT_EQ(v["edge_material"].asInt(), edge["material"].asInt());
            // Bit 2 of the stored edge flags marks a curved edge. The member must be present
            // exactly when the bit is set, so a zero angle on a straight edge fails too.
            EXPECT_EQ(v.isMember("arc_angle"), (edge["flags"].asInt() & 2) != 0) << v;
            if (v.isMember("arc_angle")) {
                ++curved;
                EXPECT_DOUBLE_EQ(v["arc_angle"].asDouble(), hatch["arcs"][v["index"].asUInt()].asDouble());
            }
        }
    }
    // The count makes sure that the loops really met the curved edge; with empty contours the
    // checks inside them would never run.
    EXPECT_EQ(curved, 1);
    // Without definitions: no drawing items but the polygons.
    const Json::Value plain = Get("attribute/profile/1?details=1")["details"];
    EXPECT_FALSE(plain.isMember("arcs"));
    EXPECT_FALSE(plain.isMember("splines"));
    EXPECT_EQ(plain["hatches"].size(), 1u);
}

TEST_F(AttributeRoutes, SymbolFillsWriteArcsLinesAndFilledPolygons)
{
    const Json::Value stored = SampleAttribute("fill", 5)["fields"];
    ASSERT_EQ(stored["subtype"].asInt(), 1);
    const Json::Value d = Get("attribute/fill/5?details=1&definitions=1")["details"];
    EXPECT_EQ(d["type"].asString(), "symbol");
    const Json::Value& items = d["items"];
    // The route joins the three stored lists into one. The loops below share the position "at", so
    // they also fix the order: arcs, then lines, then polygons.
    ASSERT_EQ(items.size(),
              stored["symbolArcs"].size() + stored["symbolLines"].size() + stored["symbolPolygons"].size());
    Json::ArrayIndex at = 0;
    for (const Json::Value& a : stored["symbolArcs"]) {
        const Json::Value& o = items[at++];
        EXPECT_EQ(o["type"].asString(), "arc");
        // A stored arc is a plain list of numbers: position 0 is the start's x, 3 the centre's y
        // and 4 the angle.
        EXPECT_DOUBLE_EQ(o["beg"]["x"].asDouble(), a[0].asDouble());
        EXPECT_DOUBLE_EQ(o["center"]["y"].asDouble(), a[3].asDouble());
        EXPECT_DOUBLE_EQ(o["angle"].asDouble(), a[4].asDouble());
    }
    for (const Json::Value& l : stored["symbolLines"]) {
        const Json::Value& o = items[at++];
        EXPECT_EQ(o["type"].asString(), "line");
        EXPECT_DOUBLE_EQ(o["end"]["x"].asDouble(), l[2].asDouble());
        EXPECT_DOUBLE_EQ(o["end"]["y"].asDouble(), l[3].asDouble());
    }
    for (const Json::Value& pg : stored["symbolPolygons"]) {
        const Json::Value& o = items[at++];
        EXPECT_EQ(o["type"].asString(), "polygon");
        ASSERT_EQ(o["sub_polygons"].size(), 1u) << o;
        // The closing coordinate repeats the first and is not listed.
        const Json::Value& verices = o["sub_polygons"][0]["verices"];
        // Two stored coordinates are not listed, the one at position 0 and the closing one. Six
        // stored coordinates therefore give four vertices, taken from positions 1 to 4, which is
        // why the loop reads i + 1.
        ASSERT_EQ(verices.size(), pg["coords"].size() - 2);
        for (Json::ArrayIndex i = 0; i < verices.size(); ++i) {
            EXPECT_DOUBLE_EQ(verices[i]["x"].asDouble(), pg["coords"][i + 1][0].asDouble());
            EXPECT_DOUBLE_EQ(verices[i]["y"].asDouble(), pg["coords"][i + 1][1].asDouble());
        }
        ASSERT_EQ(o["sub_polygons"][0]["arc"].size(), pg["arcs"].size());
        // The arc's "beg" must come back as stored: it is not shifted by one, although the list of
        // vertices starts one coordinate later.
        EXPECT_EQ(o["sub_polygons"][0]["arc"][0]["beg"].asInt(), pg["arcs"][0]["beg"].asInt());
        EXPECT_DOUBLE_EQ(o["sub_polygons"][0]["arc"][0]["angle"].asDouble(), pg["arcs"][0]["angle"].asDouble());
    }
    // A vector fill's segments come from its shared length list.
    const Json::Value brick = Get("attribute/fill/3?details=1&definitions=1")["details"];
    const Json::Value brickStored = SampleAttribute("fill", 3)["fields"];
    ASSERT_EQ(brick["items"].size(), brickStored["lines"].size());
    // Each stored line says in "parts" how many segments it has, and the answer must list just
    // that many.
    EXPECT_EQ(brick["items"][0]["segments"].size(), brickStored["lines"][0]["parts"].asUInt());
    EXPECT_DOUBLE_EQ(brick["hatch_x_space"].asDouble(), brickStored["hSpacing"].asDouble());
}

TEST_F(AttributeRoutes, AFailedDefinitionReadAnswers500WithItsOwnText)
{
    constexpr int32_t kCode = kvhost::APIERR_GENERAL;
    struct Case
    {
        int32_t kind;
        const char* path;
        // An empty string means that no section carries an error of its own; the text below is
        // then not compared, only the error of the whole item.
        const char* where; // the member of "details" holding the read's own error, "" for none
        const char* text;
    };
    const std::vector<Case> cases = {
        {kvhost::AttributeKind_Linetype, "attribute/line/2?details=1&definitions=1", "",
         "Failed to get line type definition"},
        {kvhost::AttributeKind_Fill, "attribute/fill/3?details=1&definitions=1", "", "Failed to get fill definintion"},
        {kvhost::AttributeKind_LayerCombination, "attribute/layer_combination/1?details=1&layers=1", "layers",
         "Failed to get layers extended definition"},
        {kvhost::AttributeKind_ZoneCategory, "attribute/zone_category/1?details=1", "",
         "Failed to get zone category definition"},
        {kvhost::AttributeKind_PenTable, "attribute/pen_table/1?details=1&pens=1", "pens",
         "Failed to get pens definition"},
        {kvhost::AttributeKind_Profile, "attribute/profile/1?details=1", "", "Failed to gather all attributes"},
        {kvhost::AttributeKind_Composite, "attribute/sandwich/1?details=1", "", "Failed to gather all attributes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The failure is set for one kind only and cleared right after the read, before the
        // checks, so the read at the end of the loop meets a working host.
        ctl::FailAttributeDefinitions(c.kind, kCode);
        const Json::Value out = Get(c.path, 500);
        ctl::FailAttributeDefinitions(c.kind, 0);
        // This tests the first character, so an empty "where" skips the block. Layers and pens
        // report the failure inside their section as well as on the item.
        if (*c.where) {
            EXPECT_EQ(out["details"][c.where]["error"].asInt(), kCode) << out;
            EXPECT_EQ(out["details"][c.where]["error_message"].asString(), c.text) << out;
        }
        // The item's own message is the read's: a failed read of one attribute.
        EXPECT_EQ(out["error"].asInt(), kCode) << out;
        EXPECT_EQ(out["error_message"].asString(), "Failed to gather all attributes") << out;
        // Without the failure the same read answers.
        Get(c.path, 200);
    }
    // Reads that ask for no definition do not read one.
    ctl::FailAttributeDefinitions(kvhost::AttributeKind_Fill, kCode);
    // The failure is still set for fills here. A 200 with details=1 alone proves that the
    // definition is read only when definitions=1 asks for it.
    Get("attribute/fill/3?details=1", 200);
    ctl::FailAttributeDefinitions(kvhost::AttributeKind_Fill, 0);
}
