// Menu 32515 in the host of this process against a python3 location service
// on loopback that the portal setting names: the geo-location, the place,
// the survey point display and the alerts.
#include "Companion.h"
#include "Editions.h"
#include "Foundation/LocalizationManager.h"
#include "Network/SocketTestPeer.h"
#include "StandInHost.h"
#include "SurveyPoint.h"
#include "UserData/KorvelUserData.h"
#include "UserData/TerrainPosition.h"
#include "Utils/CUtils.h"
#include "VanteosOnHost.h"
#include "host/api/GeoLocation.h"
#include "host/api/HostControl.h"
#include "host/api/ProjectEnvironment.h"
#include "os/KeyInput.h"
#include "os/UserInterface.h"
#include "os/Windows.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

using namespace kvhost;
using L = LocalizedStringCode;

namespace {

// Name and projection differ on purpose, so a mix-up of the two fields shows. The &amp; has to
// survive XML decoding and then URL encoding, and the vertical datum "Baltic" is there to be
// replaced by the service's answer.
const char* const kProjection = "<projection><name>S-JTSK / Krovak East North</name>"
                                "<description>Czech grid</description><datum>S-JTSK</datum>"
                                "<vertical-datum>Baltic</vertical-datum>"
                                "<projection>S-JTSK / Krovak East North &amp; more</projection>"
                                "<zone>33</zone></projection>";
const char* const kProjectionText = "S-JTSK / Krovak East North & more";

// Runs the command against a real HTTP service in a child process. The two sides share two files:
// the service records the request paths in record_, and the tests choose its kind of answer
// through mode_.
class SurveyPointCommand : public vanteotest::ModuleOnHost
{
protected:
    void SetUp() override
    {
        ModuleOnHost::SetUp();
        // After a skip in SetUp, GoogleTest leaves out the test body but still calls TearDown.
        // Both pointers are then empty, and resetting them does nothing.
        if (!kvtest::HaveProgram("python3"))
            GTEST_SKIP() << "python3 is needed";
        control::ResetGeoLocation();
        record_ = root_ / "paths.txt";
        mode_ = root_ / "mode.txt";
        Mode("ok");
        service_ = std::make_unique<kvtest::Peer>(std::vector<std::string>{
            "python3", std::string(KORVEL_SOURCE_DIR) + "/vanteo/tests/peers/location_service.py", record_, mode_});
        // The service announces its port in a line such as "READY 40123". Waiting for the line end
        // makes sure the whole number has arrived; "READY " is six characters long, so the number
        // starts at offset 6.
        ASSERT_TRUE(service_->ReadUntil("\n"));
        const std::string& out = service_->Output();
        ASSERT_NE(out.find("READY "), std::string::npos) << out;
        const int port = std::stoi(out.substr(out.find("READY ") + 6));
        portal_ = std::make_unique<kvtest::ScopedEnv>("KORVEL_PORTAL_URL",
                                                      "http://127.0.0.1:" + std::to_string(port) + "/portal");
        // Loaded last, when the service is already listening and its address is in the
        // environment.
        LoadVanteos();
    }
    void TearDown() override
    {
        // The module's own teardown comes first, while the service and the portal setting are
        // still there.
        ModuleOnHost::TearDown();
        control::ResetGeoLocation();
        service_.reset();
        portal_.reset();
    }
    // May be called while the service runs: the tests change the mode between two commands without
    // restarting it.
    void Mode(const char* mode) { kvtest::WriteFile(mode_, mode); }
    // The map worksheet, traced with the offset and angle given (or another
    // worksheet traced instead).
    static void TracedMap(double offsetX, double offsetY, double angle, bool traced = true)
    {
        DatabaseInfo worksheet;
        worksheet.kind = Database_Worksheet;
        worksheet.name = u"KV Map layout";
        control::AddWorksheet(worksheet);
        // The view state is read, changed and written back whole, so settings other than the trace
        // keep their values.
        control::ViewState view = control::GetViewState();
        view.trace.offsetX = offsetX;
        view.trace.offsetY = offsetY;
        view.trace.angle = angle;
        view.trace.database = worksheet.guid;
        if (!traced) {
            // The floor plan traces another worksheet.
            DatabaseInfo other;
            other.kind = Database_Worksheet;
            other.name = u"Other";
            control::AddWorksheet(other);
            // The map worksheet exists but the trace points elsewhere. That must lead to the "not
            // traced" alert and not to the "not found" one.
            view.trace.database = other.guid;
        }
        control::SetViewState(view);
    }
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> out;
        // No record file means that no request has come in, which tests use to prove that the
        // service was not contacted.
        if (!kvtest::FileExists(record_))
            return out;
        std::istringstream in(kvtest::ReadFile(record_));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    static std::string Text(L code) { return LocalizationManager::Get(code); }
    static GeoLocationRecord Geo()
    {
        GeoLocationRecord geo;
        // ASSERT_EQ would not compile in a function that returns a value, so a failure is recorded
        // and the record is returned regardless.
        EXPECT_EQ(GetGeoLocation(geo), 0);
        return geo;
    }
    std::string record_, mode_;
    std::unique_ptr<kvtest::Peer> service_;
    std::unique_ptr<kvtest::ScopedEnv> portal_;
};

} // namespace

TEST_F(SurveyPointCommand, TheLocationServiceAndTheMapSetTheGeoLocationAndThePlace)
{
    ASSERT_EQ(vanteo::WriteModuleData(kProjection, u"projection"), 0);
    const double ox = 745000.5, oy = 1043000.25, a = 0.25;
    TracedMap(ox, oy, a);
    PlaceRecord before;
    // A value other than 0, so that the 0 expected after the command proves an overwrite.
    before.summerTime = 60;
    ASSERT_EQ(ChangePlace(before), 0);
    // The question is asked inside SelectMenu, which does not return before it is answered, so the
    // answer has to be queued first.
    kvos::ui::QueueAnswer(std::string("yes"));
    const size_t steps = control::UndoSteps().size();
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuSurveyPoint, 1), 0);

    // The map offset in project coordinates, as the map layout gives it.
    const double x = ox * std::cos(a) + oy * std::sin(a), y = -ox * std::sin(a) + oy * std::cos(a);
    // The offset is turned back by the map angle: for 745000.5, 1043000.25 and 0.25, x is about
    // 979882.63 and y about 826259.82. One command must send exactly one request.
    const auto paths = Paths();
    ASSERT_EQ(paths.size(), 1u);
    // Python's URL parser serves as an independent reader of the address. parse_qs also undoes the
    // percent encoding and gives a list for each name, hence the [0].
    const kvtest::ProcessResult py =
        kvtest::Run({"python3", "-c",
                     "import sys, urllib.parse as u; s=u.urlsplit(sys.argv[1]); d=u.parse_qs(s.query);"
                     "print(s.path); print(d['x'][0]); print(d['y'][0]); print(d['projection'][0])",
                     paths[0]});
    std::istringstream lines(py.out);
    std::string path, qx, qy, qp;
    std::getline(lines, path);
    std::getline(lines, qx);
    std::getline(lines, qy);
    std::getline(lines, qp);
    EXPECT_EQ(path, "/portal/cadastre/location-info");
    // The address carries the negated offset as text with six decimals, while the eastings and
    // northings further down are compared at full double precision.
    EXPECT_EQ(qx, survey::LocationNumber(-x));
    EXPECT_EQ(qy, survey::LocationNumber(-y));
    EXPECT_EQ(qp, kProjectionText);

    const GeoLocationRecord geo = Geo();
    EXPECT_EQ(ToUtf8(geo.name), "S-JTSK / Krovak East North");
    EXPECT_EQ(ToUtf8(geo.description), "Czech grid");
    EXPECT_EQ(ToUtf8(geo.geodeticDatum), "S-JTSK");
    EXPECT_EQ(ToUtf8(geo.verticalDatum), "Bpv"); // the service's
    EXPECT_EQ(ToUtf8(geo.mapProjection), kProjectionText);
    EXPECT_EQ(ToUtf8(geo.mapZone), "33");
    EXPECT_DOUBLE_EQ(geo.eastings, -x);
    EXPECT_DOUBLE_EQ(geo.northings, -y);
    EXPECT_EQ(geo.orthogonalHeight, 312.5);
    // The survey point's height is the negated altitude, just as the eastings and northings are
    // the negated offset.
    EXPECT_EQ(geo.surveyZ, -312.5);
    EXPECT_DOUBLE_EQ(geo.xAxisAbscissa, std::cos(a));
    EXPECT_DOUBLE_EQ(geo.xAxisOrdinate, std::sin(a));
    // Turning x and y forward by the same angle cancels the earlier rotation, because the sine and
    // cosine products drop out. The survey point therefore lands on the worksheet offset itself,
    // 745000.5 and 1043000.25.
    EXPECT_DOUBLE_EQ(geo.surveyX, x * std::cos(a) - y * std::sin(a));
    EXPECT_DOUBLE_EQ(geo.surveyY, x * std::sin(a) + y * std::cos(a));
    PlaceRecord place;
    ASSERT_EQ(GetPlace(place), 0);
    EXPECT_EQ(place.latitude, 50.08);
    EXPECT_EQ(place.longitude, 14.42);
    EXPECT_EQ(place.altitude, 312.5);
    // Agreeing replaces the whole place, including the 60 set above.
    EXPECT_EQ(place.summerTime, 0);
    // North is the map angle plus a quarter turn, here 0.25 + 1.5708 = 1.8208.
    EXPECT_DOUBLE_EQ(place.north, a + std::atan2(1, 0));
    EXPECT_TRUE(control::IsSurveyPointShown());
    // One undoable step named by the command's text.
    const auto after = control::UndoSteps();
    // Geo-location, place and display together must cost the user a single undo.
    ASSERT_EQ(after.size(), steps + 1);
    EXPECT_EQ(ToUtf8(after.back()), Text(L::STR_SURVEY_POINT));

    const auto boxes = kvos::ui::Records();
    // The question comes first and the closing message second; the sizes are asserted because both
    // are indexed.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, Text(L::STR_SURVEY_POINT_UPDATE_PROJECT_LOCATION));
    EXPECT_EQ(boxes[0].answer, std::optional<std::string>("yes"));
    EXPECT_EQ(boxes[1].text, Text(L::STR_SURVEY_POINT_UPDATED));
    EXPECT_EQ(boxes[1].caption, Text(L::STR_SURVEY_POINT));
}

TEST_F(SurveyPointCommand, DecliningKeepsThePlaceButUsesTheAltitude)
{
    // With angle 0 the rotation drops out, so eastings are simply -100.
    TracedMap(100, 200, 0);
    PlaceRecord before;
    // None of these values matches what the service answers, so a place changed in spite of the
    // "no" would show.
    before.latitude = 49.0;
    before.longitude = 16.0;
    before.altitude = 200.0;
    before.summerTime = 60;
    ASSERT_EQ(ChangePlace(before), 0);
    kvos::ui::QueueAnswer(std::string("no"));
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuSurveyPoint, 1), 0);
    PlaceRecord place;
    ASSERT_EQ(GetPlace(place), 0);
    EXPECT_EQ(place.latitude, 49.0);
    EXPECT_EQ(place.longitude, 16.0);
    EXPECT_EQ(place.altitude, 200.0);
    EXPECT_EQ(place.summerTime, 60);
    // The altitude has two destinations: the place keeps its 200.0, whereas the geo-location takes
    // 312.5 whatever the answer to the question.
    EXPECT_EQ(Geo().orthogonalHeight, 312.5);
    EXPECT_EQ(Geo().surveyZ, -312.5);
    EXPECT_EQ(Geo().eastings, -100.0);
}

TEST_F(SurveyPointCommand, AnswersWithoutAltitudeLeaveTheHeightsAlone)
{
    // The modes stand for a failed request, a body that is not JSON, and valid JSON without an
    // altitude.
    for (const char* mode : {"500", "html", "noalt"}) {
        SCOPED_TRACE(mode);
        // The rounds share one host. Without a fresh project, heights or worksheets from an
        // earlier round could hide a wrong result.
        control::NewProject();
        control::ResetView();
        TracedMap(100, 200, 0);
        Mode(mode);
        // Clears the recorded boxes and leftover answers. In the "500" and "html" rounds the
        // queued "no" is not used up, as no question is asked.
        kvos::ui::ResetScript();
        kvos::ui::QueueAnswer(std::string("no"));
        ASSERT_EQ(control::SelectMenu(vanteo::kMenuSurveyPoint, 1), 0);
        const GeoLocationRecord geo = Geo();
        // The heights keep the new project's zero, yet the offsets below are written: a useless
        // answer does not stop the command.
        EXPECT_EQ(geo.orthogonalHeight, 0.0);
        EXPECT_EQ(geo.surveyZ, 0.0);
        EXPECT_EQ(geo.eastings, -100.0);
        EXPECT_EQ(geo.northings, -200.0);
        // Only a JSON answer asks about the place; the end is always text 477.
        const auto boxes = kvos::ui::Records();
        ASSERT_FALSE(boxes.empty());
        // "noalt" gives the question and the closing message; the other modes give the closing
        // message alone.
        EXPECT_EQ(boxes.size(), std::string(mode) == "noalt" ? 2u : 1u);
        EXPECT_EQ(boxes.back().text, Text(L::STR_SURVEY_POINT_UPDATED));
    }
}

TEST_F(SurveyPointCommand, AMissingOrUntracedMapChangesNothing)
{
    struct Case
    {
        bool worksheet, traced;
        // The missing worksheet is tried first, before TracedMap has added one. In that case
        // traced is not looked at.
        L alert;
    } cases[] = {{false, false, L::STR_CADASTRE_WORKSHEET_NOT_FOUND}, {true, false, L::STR_WORKSHEET_NOT_TRACED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alert));
        control::ResetView();
        kvos::ui::ResetScript();
        if (c.worksheet)
            TracedMap(100, 200, 0, c.traced);
        const size_t steps = control::UndoSteps().size();
        ASSERT_EQ(control::SelectMenu(vanteo::kMenuSurveyPoint, 1), 0);
        const auto boxes = kvos::ui::Records();
        // The alert is the sole box: the command stops before it asks about the place.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Text(c.alert));
        EXPECT_EQ(boxes[0].caption, Text(L::STR_SURVEY_POINT));
        EXPECT_EQ(control::UndoSteps().size(), steps);
        // Both checks come before the request, so a project without a usable map causes no network
        // traffic.
        EXPECT_TRUE(Paths().empty());
        EXPECT_EQ(Geo(), GeoLocationRecord{});
        EXPECT_FALSE(control::IsSurveyPointShown());
    }
}

TEST_F(SurveyPointCommand, AFailingGeoLocationWriteIsReportedWithItsCode)
{
    TracedMap(100, 200, 0);
    // Makes the host's geo-location write fail with a code that can be recognised in the alert.
    control::SetGeoLocationFailure(true, -1234);
    kvos::ui::QueueAnswer(std::string("no"));
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuSurveyPoint, 1), 0);
    // Back to the success code, so the injected failure does not outlast this command.
    control::SetGeoLocationFailure(true, 0);
    const auto boxes = kvos::ui::Records();
    ASSERT_FALSE(boxes.empty());
    std::string expected = Text(L::STR_FAILED_TO_SET_SURVEY_POINT);
    // The localized text holds the placeholder {0} for the error code. It is filled in here the
    // same way, so the test does not depend on the language.
    CUtils::ReplaceAllSubstrings(expected, "{0}", "-1234");
    EXPECT_EQ(boxes.back().text, expected);
    // The failed write must leave the record at its defaults, without some of the fields filled.
    EXPECT_EQ(Geo(), GeoLocationRecord{});
}

namespace {

// A terrain mesh as an import leaves it: its outline with heights, level
// points, and the terrain position in its user data (none: a plain mesh).
Guid AddMesh(const std::vector<std::array<double, 3>>& outline, const std::vector<std::array<double, 3>>& levels,
             const TerrainPosition* position)
{
    Element e;
    e.header.type = ElementType_Mesh;
    e.header.layer = 1;
    // polygon and heights run in parallel, with heights[i] belonging to polygon[i]; a level point
    // carries its own z as third number.
    Json::Value polygon(Json::arrayValue), heights(Json::arrayValue), points(Json::arrayValue);
    for (const auto& p : outline) {
        Json::Value xy(Json::arrayValue);
        xy.append(p[0]);
        xy.append(p[1]);
        polygon.append(xy);
        heights.append(p[2]);
    }
    for (const auto& p : levels) {
        Json::Value xyz(Json::arrayValue);
        for (double v : p)
            xyz.append(v);
        points.append(xyz);
    }
    e.fields["polygon"] = polygon;
    e.fields["heights"] = heights;
    e.fields["level_points"] = points;
    e.fields["level"] = 0.0;
    // Creating an element needs an open undoable command. That adds an undo step of its own, so
    // callers must count their steps after adding meshes. The lambda captures e by reference, and
    // its GUID is used afterwards.
    EXPECT_EQ(CallUndoableCommand(u"Add mesh", [&] { return CreateElement(e); }), 0);
    // This user data is what marks a mesh as terrain; the command leaves a mesh without it alone.
    if (position) {
        KorvelUserData data;
        position->ToXml(data.GetData("TerrainPosition"));
        // The user data functions take the GUID as 16 raw bytes, not as a Guid.
        unsigned char id[16];
        std::copy(e.header.guid.bytes.begin(), e.header.guid.bytes.end(), id);
        EXPECT_EQ(vanteo::WriteElementUserData(id, data), 0);
    }
    return e.header.guid;
}

TerrainPosition ReadPosition(const Guid& guid)
{
    unsigned char id[16];
    std::copy(guid.bytes.begin(), guid.bytes.end(), id);
    KorvelUserData data;
    EXPECT_EQ(vanteo::ReadElementUserData(id, data), 0);
    // The key has to be the one AddMesh writes under.
    return TerrainPosition(data.GetData("TerrainPosition"));
}

} // namespace

TEST_F(SurveyPointCommand, TerrainMeshesMoveOneUndoStepEach)
{
    struct Case
    {
        const char* mode;
        // Tells whether the service's answer in this mode includes an altitude, which decides if
        // heights move.
        bool altitude;
    } cases[] = {{"ok", true}, {"500", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The sample house has the layers and stories that new elements need.
        ASSERT_TRUE(hosttest::OpenSampleHouse());
        control::ResetView();
        kvos::ui::ResetScript();
        Mode(c.mode);
        const double ox = 500, oy = 300, a = 0.1;
        TracedMap(ox, oy, a);
        TerrainPosition position;
        position.offset_x = 2;
        position.offset_y = -1;
        // The lowest level point (2.5) ends at 0.5 with the altitude.
        position.offset_z = 312.5 - 2.0;
        // Vertices 2 and 3 along x: the mesh's frame angle is 0.
        const Guid terrain =
            AddMesh({{0, 6, 2.75}, {0, 0, 2.5}, {10, 0, 3}, {10, 6, 4}}, {{5, 3, 2.5}, {8, 2, 3.5}}, &position);
        const Guid plain = AddMesh({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {}, nullptr);
        // Counted after both AddMesh calls, since each is an undo step itself.
        const size_t steps = control::UndoSteps().size();
        kvos::ui::QueueAnswer(std::string("no"));
        ASSERT_EQ(control::SelectMenu(vanteo::kMenuSurveyPoint, 1), 0);

        // Geo-location and one step for the terrain mesh; the plain mesh stays.
        EXPECT_EQ(control::UndoSteps().size(), steps + 2);
        Element moved, untouched;
        ASSERT_EQ(GetElement(terrain, moved), 0);
        ASSERT_EQ(GetElement(plain, untouched), 0);
        // The x of the plain mesh's second vertex; it would be far from 1 after a move by the map
        // offset.
        EXPECT_EQ(untouched.fields["polygon"][1][0].asDouble(), 1.0);
        const double x = ox * std::cos(a) + oy * std::sin(a), y = -ox * std::sin(a) + oy * std::cos(a);
        // Vertex 1 (0, 6) relative to the centre (5, 3), moved to the map.
        const double px = 0 - 5 + position.offset_x + x, py = 6 - 3 + position.offset_y + y;
        // In numbers: x is 527.452 and y 248.585, so px is 524.452 and py 250.585. Turned by 0.1,
        // the vertex ends near (496.815, 301.691). The centre (5, 3) is the middle of the 10 by 6
        // outline.
        EXPECT_NEAR(moved.fields["polygon"][0][0].asDouble(), px * std::cos(a) - py * std::sin(a), 1e-6);
        EXPECT_NEAR(moved.fields["polygon"][0][1].asDouble(), px * std::sin(a) + py * std::cos(a), 1e-6);
        // With the altitude the shift is 310.5 - 312.5 = -2, so the height 4 becomes 2 and the
        // level point 2.5 becomes 0.5. Otherwise z stays, although x and y have moved.
        const double shift = c.altitude ? position.offset_z - 312.5 : 0.0;
        EXPECT_DOUBLE_EQ(moved.fields["heights"][3].asDouble(), 4 + shift);
        EXPECT_DOUBLE_EQ(moved.fields["level_points"][0][2].asDouble(), 2.5 + shift);
        EXPECT_DOUBLE_EQ(moved.fields["level"].asDouble(), c.altitude ? 0.5 : 0.0);
        // With an altitude the terrain position takes it; without, it stays.
        EXPECT_EQ(ReadPosition(terrain).offset_z, c.altitude ? 312.5 : position.offset_z);
        EXPECT_EQ(kvos::ui::Records().back().text, Text(L::STR_SURVEY_POINT_UPDATED));
    }
}
