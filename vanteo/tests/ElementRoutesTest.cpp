// The element routes of the add-on's local web API against the sample house:
// curl with the access token while the test's thread plays the host's loop,
// python3 checking the answers; the host utilities' tables.
#include "ACUtils.h"
#include "Addon.h"
#include "Addon/AddonTestSupport.h"
#include "ApiFixture.h"
#include "Foundation/LocalizationManager.h"
#include "Network/ServerTestSupport.h"
#include "host/api/Dialogs.h"
#include "host/api/HostControl.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <cmath>
#include <ctime>
#include <regex>
#include <sstream>

namespace ctl = kvhost::control;
using namespace addontest;

namespace {

// Sends requests to the element routes and calls vanteo's helpers directly, then compares the
// answers with fixed values, with a python script or with the state the host reports through ctl.
// Curl comes from the base fixture and hands back status and body as a pair. The guids and counts
// in the expectations belong to the sample house, so a change there has to be carried over here.
// Dialog answers are queued before the call that asks for them. The HostUtilities cases run
// without the fixture.
class ElementRoutes : public apitest::ApiFixture
{};

// Takes a JSON object that maps guid to wall and prints the count, a list of complaints and the
// guid of a mirrored wall. Where a reference line is given, gross volume has to be length times
// height times thickness: 10 by 3 by 0.44 gives 13.2. Layer volumes must add up to the same
// figure, so a wall without layers is reported unless its volume is zero. A face is flat when the
// dot product of its normal with each corner stays the same; the length test comes first so that
// max never gets an empty outline.
const char* const kCheck = R"PY(
import json, math, re, sys
walls = json.load(open(sys.argv[1]))
guid = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
out = {"count": len(walls), "bad": []}
for wid, w in walls.items():
    if not guid.match(wid) or w["header"]["id"] != wid:
        out["bad"].append("id " + wid)
    p, q = w["placement"], w["quantities"]
    length = math.hypot(p["ref_line"]["end"]["x"] - p["ref_line"]["beg"]["x"],
                        p["ref_line"]["end"]["y"] - p["ref_line"]["beg"]["y"]) if "ref_line" in p else None
    if length is not None and abs(q["volume"]["gross"] - length * p["height"] * p["thickness"]) > 1e-6:
        out["bad"].append("volume " + wid)
    if abs(sum(l["volume"] for l in q.get("layers", [])) - q["volume"]["gross"]) > 1e-6:
        out["bad"].append("layers " + wid)
    for shape in w["geometry"]["shapes"]:
        for f in shape["faces"]:
            n, o = f["normal"], f["outline"]
            d = [n["x"] * v["x"] + n["y"] * v["y"] + n["z"] * v["z"] for v in o]
            if len(o) < 3 or max(d) - min(d) > 1e-9:
                out["bad"].append("face " + wid)
    if w["placement"].get("mirrored"):
        out["mirrored"] = wid
print(json.dumps(out))
)PY";

} // namespace

TEST_F(ElementRoutes, EveryRouteListsAndReadsAndTheWallsHoldTogether)
{
    for (const char* type : {"wall", "slab", "column", "beam", "roof", "shell", "door", "window", "skylight", "lamp",
                             "object", "opening", "zone"}) {
        // All optional sections are asked for at once, so a section that fails for one type shows
        // up as a status other than 200.
        const auto [status, body] =
            Curl("GET", std::string("element/") + type +
                            "?geometry=1&placement=1&attributes=1&quantities=1&ifc=1&solid_operations=1");
        ASSERT_EQ(status, 200) << type << " " << body;
        const Json::Value list = kvtest::ParseJson(body);
        // The next line takes the first member name, and front() on an empty list is undefined, so
        // an empty answer has to end the test here.
        ASSERT_FALSE(list["elements"].empty()) << type << " " << body;
        const std::string id = list["elements"].getMemberNames().front();
        const auto [one, single] = Curl("GET", std::string("element/") + type + "/" + id + "?attributes=1&placement=1");
        EXPECT_EQ(one, 200) << single;
        EXPECT_EQ(kvtest::ParseJson(single)["header"]["id"].asString(), id);
    }
    const auto [status, body] = Curl("GET", "element/wall?geometry=1&placement=1&attributes=1&quantities=1&ifc=1");
    ASSERT_EQ(status, 200);
    kvtest::TempDir dir;
    const std::string file = dir / "walls.json";
    // Only the elements object goes into the file, because the script takes the top-level keys for
    // wall guids.
    kvtest::WriteFile(file, Json::writeString(Json::StreamWriterBuilder(), kvtest::ParseJson(body)["elements"]));
    const kvtest::ProcessResult r = servertest::Python(kCheck, {file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    EXPECT_EQ(out["count"].asInt(), 10);
    EXPECT_TRUE(out["bad"].empty()) << r.out;
    // The script keeps the last mirrored wall it meets. With no mirrored wall the key is absent
    // and this reads as an empty string.
    EXPECT_EQ(out["mirrored"].asString(), "2BBE5E71-DBE0-5634-8A20-DB26C57D0EC5");
}

TEST_F(ElementRoutes, BadIdsAndTypesAreAnsweredAsErrors)
{
    // A malformed id under a known type gives 500 with the host's error code in the body, while an
    // unknown type, checked further down, gives 400.
    const auto [status, body] = Curl("GET", "element/wall/not-a-guid");
    EXPECT_EQ(status, 500);
    const Json::Value e = kvtest::ParseJson(body);
    EXPECT_EQ(e["error"].asInt(), kvhost::APIERR_BADID);
    EXPECT_NE(body.find("Failed to get element data"), std::string::npos) << body;
    EXPECT_EQ(Curl("GET", "element/foo").first, 400);
    // A guid in text form has 36 characters. 45 is over that length and gets a message of its own
    // instead of the bad id answer.
    const auto [longStatus, longBody] = Curl("GET", "element/wall/" + std::string(45, 'A'));
    EXPECT_EQ(longStatus, 500);
    EXPECT_NE(longBody.find("Too long string ID"), std::string::npos) << longBody;
    // An option value that is not a number does not fail the request.
    EXPECT_EQ(Curl("GET", "element/slab?quantities=1&min_opening_size=abc").first, 200);
}

TEST_F(ElementRoutes, AnIfcModelErrorIsAnsweredWithItsText)
{
    // A list property without items: the model refuses it and the client hears why.
    kvhost::Element wall;
    kvhost::Guid g;
    kvhost::Guid::FromText("DC952B3C-8BA8-51F6-A98C-8416DE848BE9", g);
    ASSERT_EQ(kvhost::GetElement(g, wall), 0);
    Json::Value p;
    p["set"] = "S";
    p["name"] = "Empty";
    p["kind"] = "list";
    wall.fields["ifc_properties"].append(p);
    // The property was appended to the local element; ChangeElement puts it into the project, and
    // the host call is wrapped in an undoable command.
    ASSERT_EQ(kvhost::CallUndoableCommand(u"edit", [&] { return kvhost::ChangeElement(wall); }), 0);
    const auto [status, body] = Curl("GET", "element/wall/" + g.ToText() + "?ifc=1");
    EXPECT_EQ(status, 500);
    EXPECT_NE(body.find("Illegal empty list value"), std::string::npos) << body;
}

TEST_F(ElementRoutes, DeletingIsOneUndoStepAndUndoBringsTheElementsBack)
{
    const auto [listed, before] = Curl("GET", "element/zone");
    const size_t zones = kvtest::ParseJson(before)["elements"].size();
    // The request below names the first two of these ids, so the sample house has to hold at least
    // two zones.
    const std::vector<std::string> ids = kvtest::ParseJson(before)["elements"].getMemberNames();
    const size_t steps = ctl::UndoSteps().size();
    const auto [status, body] =
        Curl("POST", "element/zone", R"({"delete_elements":[")" + ids[0] + R"(",")" + ids[1] + R"("],"elements":[]})");
    EXPECT_EQ(status, 200) << body;
    // Two deletions in one request must add one step; a step for each would give steps + 2, and
    // the single Undo below would bring back just one zone.
    EXPECT_EQ(ctl::UndoSteps().size(), steps + 1);
    EXPECT_EQ(kvtest::ParseJson(Curl("GET", "element/zone").second)["elements"].size(), zones - 2);
    ASSERT_EQ(ctl::Undo(), 0);
    EXPECT_EQ(kvtest::ParseJson(Curl("GET", "element/zone").second)["elements"].size(), zones);
}

TEST(HostUtilities, TimesAreTheHostsLocalTimeWithItsMilliseconds)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // Central European time with its summer rule, so the offset changes within the cases.
    const std::string zone = "CET-1CEST,M3.5.0,M10.5.0/3";
    // The cases cover the epoch, winter, summer and a time before 1970. In this zone 0 is
    // 01:00:00.000, and -1500 is 00:59:58.500 on 1970-01-01.
    const std::vector<int64_t> times = {0, 1700000000123, 1690000000999, -1500};
    std::string list;
    for (int64_t t : times)
        list += (list.empty() ? "" : ",") + std::to_string(t);
    // Python works out the expected lines on its own. divmod rounds down, so -1500 splits into -2
    // seconds and 500 milliseconds, where C++ division would give -1 and -500.
    const kvtest::ProcessResult r = servertest::Python(
        "import os, sys, time, datetime\n"
        "os.environ['TZ'] = sys.argv[1]; time.tzset()\n"
        "for t in map(int, sys.argv[2].split(',')):\n"
        "    s, ms = divmod(t, 1000)\n"
        "    print(datetime.datetime.fromtimestamp(s).strftime('%Y-%m-%d %H:%M:%S') + '.%03d' % ms)\n",
        {zone, list});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    kvtest::ScopedEnv tz("TZ", zone);
    // The C library has to be told to read TZ again; without this call the conversions could still
    // use the zone it read earlier.
    tzset();
    std::istringstream expected(r.out);
    for (int64_t t : times) {
        std::string line;
        std::getline(expected, line);
        EXPECT_EQ(vanteo::TimeToString(t), line) << t;
    }
}

TEST(HostUtilities, NamesPatternsAndPolygons)
{
    EXPECT_EQ(vanteo::RoundingToString(4), "to hudreth");
    // Numbers outside a table get a fallback text, and the fallback differs by table: "invalid"
    // here, "UTF-8" for charsets, "undefined" for the renovation status.
    EXPECT_EQ(vanteo::RoundingToString(5), "invalid");
    EXPECT_EQ(vanteo::CharsetToString(99), "UTF-8");
    EXPECT_EQ(vanteo::GdlParameterTypeToString(14), "separator");
    EXPECT_EQ(vanteo::GdlParameterTypeToString(16), "invalid");
    EXPECT_EQ(vanteo::LineItemTypeToString(0), "illegal");
    EXPECT_EQ(vanteo::RenovationStatusToString(-1), "undefined");
    EXPECT_EQ(vanteo::StructureTypeToString(2), "profile");
    const unsigned char pattern[8] = {0x00, 0xFF, 0x0F, 0x10, 0, 0, 0, 0};
    // The expected text holds each byte in hex without a leading zero: 0x00 gives 0, 0xFF gives
    // ff, 0x0F gives f and 0x10 gives 10. The length of the text therefore varies with the bytes.
    EXPECT_EQ(vanteo::BitPatternToString(pattern), "0x0fff100000");
    const unsigned char zeros[8] = {};
    EXPECT_EQ(vanteo::BitPatternToString(zeros), "0x00000000");

    // Corners count from 1, so entry 0 is a filler, and the last corner repeats the first to close
    // the outline. Entries 1 to 5 thus give four corners in the JSON.
    std::vector<kvhost::Coord2> coords = {{}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    Json::Value out;
    vanteo::PolygonToJson(coords, {}, 0, {0, 5}, 1, out);
    ASSERT_EQ(out["sub_polygons"].size(), 1u);
    EXPECT_EQ(out["sub_polygons"][0]["verices"].size(), 4u);
    EXPECT_FALSE(out["sub_polygons"][0].isMember("arc"));
    Json::Value arcs;
    vanteo::PolygonToJson(coords, {{2, 3, 0.5}}, 1, {0, 5}, 1, arcs);
    EXPECT_EQ(arcs["sub_polygons"][0]["arc"][0]["beg"].asInt(), 2);
    // Straight down is three quarters of a turn, 3π/2, and not -π/2.
    EXPECT_DOUBLE_EQ(vanteo::CACUtils::DirectionAngle(0, 0, 0, -1), 4.71238898038469);
}

TEST_F(ElementRoutes, SelectionJsonAndTheMapLayout)
{
    Json::Value info;
    EXPECT_EQ(vanteo::CACUtils::GetSelectionInfo(info, ~0ull, true), 0);
    EXPECT_TRUE(info.empty());
    Json::Value request;
    request["wall"].append("9B9907F0-7F42-5BC7-982E-174ABFF4BDE5");
    request["slab"].append("CE246047-F2CA-598C-B246-FB55BE034FA8");
    ASSERT_EQ(vanteo::CACUtils::SetSelection(request), 0);
    ASSERT_EQ(vanteo::CACUtils::GetSelectionInfo(info, ~0ull, false), 0);
    EXPECT_TRUE(info["wall"]["9B9907F0-7F42-5BC7-982E-174ABFF4BDE5"].isNull());
    ASSERT_EQ(vanteo::CACUtils::GetSelectionInfo(info, ~0ull, true), 0);
    // This refers into info, so it must not be read after info is filled again further down.
    const Json::Value& wall = info["wall"]["9B9907F0-7F42-5BC7-982E-174ABFF4BDE5"];
    EXPECT_DOUBLE_EQ(wall["thicknes"].asDouble(), 0.44);
    EXPECT_FALSE(wall.isMember("thickness_end"));
    EXPECT_DOUBLE_EQ(wall["length"].asDouble(), 10);
    EXPECT_EQ(wall["windows"].size(), 2u);
    EXPECT_FALSE(wall.isMember("doors"));
    EXPECT_DOUBLE_EQ(info["slab"]["CE246047-F2CA-598C-B246-FB55BE034FA8"]["thickness"].asDouble(), 0.25);
    Json::Value sub;
    // The mode "sub" takes the named elements out and leaves the rest of the selection: the wall
    // goes, the slab stays.
    sub["mode"] = "sub";
    sub["wall"].append("9B9907F0-7F42-5BC7-982E-174ABFF4BDE5");
    ASSERT_EQ(vanteo::CACUtils::SetSelection(sub), 0);
    ASSERT_EQ(vanteo::CACUtils::GetSelectionInfo(info, ~0ull, false), 0);
    // info still held the wall from the call before, so GetSelectionInfo has to replace the old
    // content and not add to it.
    EXPECT_FALSE(info.isMember("wall"));
    EXPECT_TRUE(info.isMember("slab"));

    double x = 1, y = 1, a = 1, d = 0;
    EXPECT_EQ(vanteo::CACUtils::GetMapLayoutTransform(x, y, a, d), -1);
    kvhost::DatabaseInfo sheet;
    sheet.name = u"KV Map layout";
    ctl::AddWorksheet(sheet);
    ctl::ViewState view = ctl::GetViewState();
    view.trace.database = sheet.guid;
    view.trace.offsetX = 10;
    view.trace.offsetY = 0;
    // The result is the trace offset turned back by its angle: (10, 0) turned by -90 degrees is
    // (0, -10). The cosine of this double is not exactly zero, hence the tolerance.
    view.trace.angle = 1.5707963267948966;
    ctl::SetViewState(view);
    ASSERT_EQ(vanteo::CACUtils::GetMapLayoutTransform(x, y, a, d), 0);
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, -10, 1e-9);
    EXPECT_DOUBLE_EQ(a, 1.5707963267948966);
    // A trace that names an unknown database gets -4, unlike the -1 returned before the test set
    // any trace.
    view.trace.database = kvhost::NewGuid();
    ctl::SetViewState(view);
    EXPECT_EQ(vanteo::CACUtils::GetMapLayoutTransform(x, y, a, d), -4);
}

TEST_F(ElementRoutes, ZoomAsksOnlyForABoxOutsideTheView)
{
    vanteo::Box3D box;
    EXPECT_EQ(vanteo::CACUtils::ZoomToBox(box), 0); // empty
    ctl::ViewState view = ctl::GetViewState();
    view.zoom = {0, 0, 100, 100};
    ctl::SetViewState(view);
    box = {1, 1, 0, 5, 5, 3, false};
    EXPECT_EQ(vanteo::CACUtils::ZoomToBox(box), 0);
    EXPECT_TRUE(ctl::ShownDialogs().empty());
    // Outside the view: the question; "No" leaves the zoom, "Yes" zooms.
    box = {-10, 1, 0, 5, 5, 3, false};
    // The button text comes from the same localization table the add-on uses, so the answer fits
    // whatever language is active.
    ctl::QueueAnswer(kvhost::ToUtf8(kvhost::ToHostString(LocalizationManager::Get(LocalizedStringCode::STR_NO))));
    EXPECT_EQ(vanteo::CACUtils::ZoomToBox(box), 0);
    EXPECT_DOUBLE_EQ(ctl::GetViewState().zoom.xMin, 0);
    ctl::QueueAnswer(kvhost::ToUtf8(kvhost::ToHostString(LocalizationManager::Get(LocalizedStringCode::STR_YES))));
    EXPECT_EQ(vanteo::CACUtils::ZoomToBox(box), 0);
    // One question for each of the two calls with the outer box; the empty box and the inner one
    // added none.
    EXPECT_EQ(ctl::ShownDialogs().size(), 2u);
    EXPECT_DOUBLE_EQ(ctl::GetViewState().zoom.xMin, -10);

    EXPECT_TRUE(vanteo::CACUtils::ChangeCurrentTool(0, 0));
    ctl::QueueAnswer("1.5 2.5 0.5");
    Point3DKV p;
    EXPECT_TRUE(vanteo::CACUtils::GetClickedPoint(1, 2, p));
    EXPECT_DOUBLE_EQ(p.y, 2.5);
    // The first click used up the queued answer. With nothing left in the queue the call reports
    // that no point was given.
    EXPECT_FALSE(vanteo::CACUtils::GetClickedPoint(1, 2, p));
}
