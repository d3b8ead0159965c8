// Followers of walls heading 0, 90 and 210 degrees and of a slanted wall, in
// every position mode, and of inclined walls, columns and beams, moved by the
// companion in korvel-host and checked by python3 against its own turning of
// the offsets.
#include "CompanionTestSupport.h"

#include "HostConsole.h"

#include <json/json.h>

#include <cmath>
#include <fstream>

using namespace kvhost;
using namespace ostreltest;

namespace {

// The helpers make parents and followers as undoable commands and report with EXPECT, since they
// return a value and ASSERT can only leave a function that returns void. After a failed creation
// the test therefore runs on with whatever guid the header holds.
class FollowerHost : public CompanionTest
{
protected:
    // Draws a wall 4 m long by turning that length by the heading, in radians: heading M_PI / 2
    // from (1.5, 2) ends at (1.5, 6). A slantAlpha of M_PI / 2 is an upright wall, and a lean is
    // given as the difference from it.
    static Guid Wall(double x0, double y0, double heading, double slantAlpha, double bottom)
    {
        Element w;
        GetElementDefaults(ElementType_Wall, w);
        w.header.story = 1;
        w.fields["begin"] = Pair(x0, y0);
        w.fields["end"] = Pair(x0 + 4 * std::cos(heading), y0 + 4 * std::sin(heading));
        w.fields["slant_alpha"] = slantAlpha;
        w.fields["bottom"] = bottom;
        EXPECT_EQ(CallUndoableCommand(u"Wall", [&] { return CreateElement(w); }), 0);
        // The command's lambda holds w by reference, so this is the guid that the header has after
        // CreateElement.
        return w.header.guid;
    }

    static Guid Column(double x0, double y0, double heading, double slant)
    {
        Element c;
        GetElementDefaults(ElementType_Column, c);
        c.header.story = 1;
        // Emptied first, so that the box holds exactly six numbers even if the defaults bring one:
        // the lower x, y, z, then the upper x, y, z. The column is 0.4 square about (x0, y0).
        c.fields["box"] = Json::Value(Json::arrayValue);
        for (double v : {x0 - 0.2, y0 - 0.2, 0.3, x0 + 0.2, y0 + 0.2, 2.8})
            c.fields["box"].append(v);
        c.fields["axis_angle"] = heading;
        c.fields["slant_angle"] = slant;
        EXPECT_EQ(CallUndoableCommand(u"Column", [&] { return CreateElement(c); }), 0);
        return c.header.guid;
    }

    static Guid Beam(double x0, double y0, double heading, double slant)
    {
        Element b;
        GetElementDefaults(ElementType_Beam, b);
        b.header.story = 1;
        b.fields["begin"] = Pair(x0, y0);
        b.fields["end"] = Pair(x0 + 3 * std::cos(heading), y0 + 3 * std::sin(heading));
        b.fields["box"] = Json::Value(Json::arrayValue);
        for (double v : {x0, y0 - 0.1, 0.4, x0 + 3, y0 + 0.1, 0.7})
            b.fields["box"].append(v);
        b.fields["slant_angle"] = slant;
        EXPECT_EQ(CallUndoableCommand(u"Beam", [&] { return CreateElement(b); }), 0);
        return b.header.guid;
    }

    // A follower of the parent in the mode; its case for the script.
    Json::Value Follow(const std::string& name, const Guid& parent, int32_t mode, bool column = false,
                       const char* parentKind = "wall")
    {
        ElementSynchronisationInfo tie;
        tie.parent = parent.ToText().c_str();
        tie.sync_position = mode;
        tie.position_reference = ElementSynchronisationInfo::kReferenceUnknown;
        // Three different numbers, so that a swapped axis shows in the result. The case's offset
        // below repeats them, and both lists must stay equal or the script checks against another
        // offset.
        tie.position_offset = {1.5, 0.5, 0.25};
        // An object is turned with its parent and a column is tilted with it; no follower here
        // does both.
        tie.sync_heading = !column;
        tie.heading_offset = 0.25;
        tie.sync_inclination = column;
        tie.inclination_offset = 0.1;
        Element f;
        GetElementDefaults(column ? ElementType_Column : ElementType_Object, f);
        f.header.story = 1;
        if (column) {
            f.fields["box"] = Json::Value(Json::arrayValue);
            // The box is centred on (9, 9) with its base at 0, the same start as the object's
            // position below, so one "before" point serves both kinds.
            for (double v : {8.8, 8.8, 0.0, 9.2, 9.2, 2.5})
                f.fields["box"].append(v);
        } else {
            f.fields["placement"]["position"]["x"] = 9.0;
            f.fields["placement"]["position"]["y"] = 9.0;
            f.fields["placement"]["position"]["z"] = 0.0;
            f.fields["placement"]["angle"] = 0.5;
        }
        EXPECT_TRUE(MakeTied(f, tie));
        Json::Value c;
        c["name"] = name;
        c["follower"] = f.header.guid.ToText();
        c["parent"] = parent.ToText();
        c["parent_kind"] = parentKind;
        c["mode"] = mode;
        c["kind"] = column ? "column" : "object";
        for (double v : {1.5, 0.5, 0.25})
            c["offset"].append(v);
        for (double v : {9.0, 9.0, 3.0}) // the first floor's level
            c["before"].append(v);
        c["heading"] = tie.sync_heading;
        c["heading_offset"] = tie.heading_offset;
        c["angle_before"] = 0.5;
        c["inclination"] = tie.sync_inclination;
        c["inclination_offset"] = tie.inclination_offset;
        return c;
    }
};

} // namespace

// The test collects what was asked of each follower and leaves the geometry to the script, so the
// expected points do not come from the code under test. There are 53 cases: four walls with four
// followers, eighteen inclined parents with two, and the sample's table.
TEST_F(FollowerHost, EveryPositionModeTurnsTheOffsetWithItsParent)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    ASSERT_TRUE(hosttest::OpenSampleHouse());
    Json::Value cases(Json::arrayValue);
    struct Parent
    {
        const char* name;
        double heading, slantAlpha, bottom;
    };
    const Parent parents[] = {{"heading 0", 0.0, M_PI / 2, 0.0},
                              {"heading 90", M_PI / 2, M_PI / 2, 0.0},
                              {"heading 210", 7 * M_PI / 6, M_PI / 2, 0.1},
                              {"heading 210 inclined 0.3", 7 * M_PI / 6, M_PI / 2 - 0.3, 0.2}};
    // Each new parent starts 0.5 m further along x than the one before. The counter runs on into
    // the second loop: it is 3.0 after the four walls and 12.0 at the end.
    double x = 1;
    for (const Parent& p : parents) {
        const Guid wall = Wall(x, 2, p.heading, p.slantAlpha, p.bottom);
        x += 0.5;
        for (int32_t mode : {ElementSynchronisationInfo::kSyncNone, ElementSynchronisationInfo::kSyncCartesian,
                             ElementSynchronisationInfo::kSyncPlane})
            cases.append(Follow(p.name, wall, mode));
        cases.append(Follow(std::string(p.name) + ", a column", wall, ElementSynchronisationInfo::kSyncPlane, true));
    }
    // Inclined parents of each kind: the offset tilts about the parent's own axis.
    for (const char* kind : {"wall", "column", "beam"})
        for (double degrees : {30.0, 90.0, 210.0})
            for (double inclination : {0.3, -0.5}) {
                const double heading = degrees * M_PI / 180;
                const std::string kindName(kind);
                // A wall's slant is counted from the horizontal, so an inclination of 0.3 is
                // passed as M_PI / 2 - 0.3; a column and a beam take the inclination itself. The
                // kinds stand in rows at y 2, 6 and 10.
                const Guid parent = kindName == "wall"     ? Wall(x, 2, heading, M_PI / 2 - inclination, 0.1)
                                    : kindName == "column" ? Column(x, 6, heading, inclination)
                                                           : Beam(x, 10, heading, inclination);
                x += 0.5;
                const std::string name =
                    kindName + " heading " + std::to_string(int(degrees)) + " inclined " + std::to_string(inclination);
                cases.append(Follow(name, parent, ElementSynchronisationInfo::kSyncPlane, false, kind));
                cases.append(Follow(name + ", a column", parent, ElementSynchronisationInfo::kSyncPlane, true, kind));
            }

    // The sample's first wall turned north, its dining table one metre along it.
    std::vector<Guid> walls;
    // The walls made above belong to the same project, so front() relies on the sample's own wall
    // being listed first.
    ASSERT_EQ(GetElementList(ElementType_Wall, walls), 0);
    Element first;
    ASSERT_EQ(GetElement(walls.front(), first), 0);
    first.fields["begin"] = Pair(0, 0);
    first.fields["end"] = Pair(0, 5);
    ASSERT_EQ(CallUndoableCommand(u"North", [&] { return ChangeElement(first); }), 0);
    std::vector<Guid> objects;
    ASSERT_EQ(GetElementList(ElementType_Object, objects), 0);
    Element table;
    ASSERT_EQ(GetElement(objects.front(), table), 0);
    // The followers made above include objects too. This stops the test if the front one is not
    // the sample's table.
    ASSERT_EQ(table.fields["name"].asString(), "Dining table");
    ElementSynchronisationInfo tie;
    tie.parent = first.header.guid.ToText().c_str();
    tie.sync_position = ElementSynchronisationInfo::kSyncPlane;
    tie.position_reference = ElementSynchronisationInfo::kReferenceUnknown;
    tie.position_offset = {1, 0, 0};
    ASSERT_EQ(CallUndoableCommand(u"Tie",
                                  [&] {
                                      return SetElementUserData(
                                          table.header.guid,
                                          UserData{1, 0x5757, 12, TieDocument(table.header.guid, tie)});
                                  }),
              0);
    Json::Value c;
    c["name"] = "Dining table";
    c["follower"] = table.header.guid.ToText();
    c["parent"] = first.header.guid.ToText();
    c["mode"] = 2;
    c["kind"] = "object";
    for (double v : {1.0, 0.0, 0.0})
        c["offset"].append(v);
    c["heading"] = false;
    // The table was read before it was tied, so this is the angle it has to keep while the heading
    // is not synchronised.
    c["angle_before"] = table.fields["placement"]["angle"].asDouble();
    c["inclination"] = false;
    cases.append(c);

    const std::string project = root_ / "followers.json", casesPath = root_ / "cases.json";
    std::string error;
    ASSERT_EQ(control::SaveProject(project, error), 0) << error;
    // The stream is a temporary that closes at the end of the statement, so the cases are written
    // out before the script opens them.
    std::ofstream(casesPath) << cases.toStyledString();
    const kvtest::ProcessResult r =
        hosttest::ConsoleScript(kvtest::ReadFile(std::string(OSTREL_TEST_SOURCES) + "/follower_script.py"),
                                {OstrelPath(), project, casesPath, root_.path()});
    // Both the exit code and the printed word are checked, so a script that ends early without a
    // verdict does not pass.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "ok") << r.err;
}
