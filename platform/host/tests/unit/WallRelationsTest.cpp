// Wall relations found through the host's wall index: the same lists, in the
// project's element order, as a walk over every wall gives; the index follows
// every change of the project. And the undo history's fixed depth.
#include "HostTestSupport.h"
#include "host/api/ElementsApi.h"
#include "host/api/HostApi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

using namespace kvhost;
using namespace kvhosttest;
namespace ctl = kvhost::control;

namespace {

// One wall of a hand-made layout. The tests fill it by brace lists, so the field order matters:
// {'B', 0, 4, 0, 4, 3} is wall B on story 0 from (4, 0) to (4, 3).
struct WallSpec
{
    char name;
    int32_t story;
    double x0, y0, x1, y1;
};

// Guids grow with the letter, so the project's element order is the letters' order.
Guid GuidOfName(char name)
{
    char text[40];
    // The letter's code becomes the guid's last byte, so 'A' (0x41) gives a guid ending in 41, and
    // Names can read the letter back from bytes[15]. Names must be plain ASCII, or the two-digit
    // field overflows.
    std::snprintf(text, sizeof(text), "00000000-0000-0000-0000-0000000000%02X", static_cast<unsigned>(name));
    Guid g;
    EXPECT_TRUE(Guid::FromText(text, g)) << text;
    return g;
}

Json::Value Point(double x, double y)
{
    Json::Value p(Json::arrayValue);
    p.append(x);
    p.append(y);
    return p;
}

// Each test starts from a new project. AddWall and Move each run one undoable command, so a test
// that undoes steps must count every wall it built as a step of its own.
class WallRelationsTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ctl::NewProject();
    }

    static Guid AddWall(const Guid& guid, int32_t story, double x0, double y0, double x1, double y1)
    {
        Element wall;
        EXPECT_EQ(GetElementDefaults(ElementType_Wall, wall), NoError);
        wall.header.guid = guid;
        wall.header.story = story;
        wall.fields["begin"] = Point(x0, y0);
        wall.fields["end"] = Point(x1, y1);
        // Thickness and height are fixed because the volume checks count on them: a wall 10 long
        // has 10 * 3 * 0.3 = 9 before its openings are taken out.
        wall.fields["thickness"] = 0.3;
        wall.fields["height"] = 3.0;
        int32_t rc = CallUndoableCommand(u"Add a wall", [&] { return CreateElement(wall); });
        EXPECT_EQ(rc, NoError);
        return wall.header.guid;
    }

    // Made last letter first, so the order of making is not the order expected.
    static void Build(const std::vector<WallSpec>& walls)
    {
        for (auto it = walls.rbegin(); it != walls.rend(); ++it)
            AddWall(GuidOfName(it->name), it->story, it->x0, it->y0, it->x1, it->y1);
    }

    // Turns the three lists into strings of letters: "BCD" in slot 1 means that B, C and D, in
    // that order, meet the wall's end. The list order is kept, so comparing the strings checks the
    // order as well. It suits only guids made by GuidOfName.
    static std::array<std::string, 3> Names(const Guid& wall)
    {
        WallRelations r;
        EXPECT_EQ(GetWallRelations(wall, r), NoError);
        std::array<std::string, 3> out;
        for (size_t i = 0; i < 3; ++i)
            for (const Guid& g : r.lists[i])
                out[i] += static_cast<char>(g.bytes[15]);
        return out;
    }

    // Writes the whole element back with new ends, as one undo step. A failed ASSERT here returns
    // from Move alone; the calling test goes on.
    static void Move(const Guid& guid, double x0, double y0, double x1, double y1)
    {
        Element e;
        ASSERT_EQ(GetElement(guid, e), NoError);
        e.fields["begin"] = Point(x0, y0);
        e.fields["end"] = Point(x1, y1);
        ASSERT_EQ(CallUndoableCommand(u"Move a wall", [&] { return ChangeElement(e); }), NoError);
    }
};

// The rules of a relation, walked over every wall: what the index must agree with.
std::array<std::vector<Guid>, 3> ByScan(const Guid& wall)
{
    struct Plan
    {
        // The axis of a wall with its unit direction. The direction starts as (1, 0), so a wall of
        // length zero keeps a usable one instead of dividing by zero.
        double bx, by, ex, ey, len, dx = 1, dy = 0;
    };
    auto plan = [](const Element& e) {
        const Json::Value& f = e.fields;
        Plan p{f["begin"][0].asDouble(), f["begin"][1].asDouble(), f["end"][0].asDouble(), f["end"][1].asDouble(), 0};
        p.len = std::hypot(p.ex - p.bx, p.ey - p.by);
        if (p.len > 0) {
            p.dx = (p.ex - p.bx) / p.len;
            p.dy = (p.ey - p.by) / p.len;
        }
        return p;
    };
    // Ends meet when they are closer than 1e-6: a gap of 5e-7 still counts, one of 1e-5 does not.
    auto near = [](double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by) < 1e-6; };
    auto inside = [](double x, double y, const Plan& w) {
        // The dot product with the unit direction gives the distance along the axis, the cross
        // product the distance to its side. For (3, 0) on a wall from (0, 0) to (6, 0), along is 3
        // and side is 0, so the point is inside.
        const double along = (x - w.bx) * w.dx + (y - w.by) * w.dy;
        const double side = -(x - w.bx) * w.dy + (y - w.by) * w.dx;
        // The margin at both ends keeps a point that sits on an end out of the inside, so a corner
        // is never taken for a T joint. A wall of length zero has no inside at all.
        return std::fabs(side) < 1e-6 && along > 1e-6 && along < w.len - 1e-6;
    };
    std::array<std::vector<Guid>, 3> out;
    Element self;
    EXPECT_EQ(GetElement(wall, self), NoError);
    const Plan me = plan(self);
    std::vector<Guid> all;
    EXPECT_EQ(GetElementList(ElementType_Wall, all), NoError);
    // Visiting the walls in guid order puts the three lists in that order too, whatever order
    // GetElementList returns.
    std::sort(all.begin(), all.end());
    for (const Guid& g : all) {
        Element o;
        EXPECT_EQ(GetElement(g, o), NoError);
        // A wall is no relation of itself, and walls of another story do not count even where the
        // coordinates match.
        if (g == wall || o.header.story != self.header.story)
            continue;
        const Plan w = plan(o);
        // The first two lists ask where this wall's own ends land: on an end of the other wall or
        // on its middle. The same wall may enter both, as an exact copy does.
        if (near(me.bx, me.by, w.bx, w.by) || near(me.bx, me.by, w.ex, w.ey) || inside(me.bx, me.by, w))
            out[0].push_back(g);
        if (near(me.ex, me.ey, w.bx, w.by) || near(me.ex, me.ey, w.ex, w.ey) || inside(me.ex, me.ey, w))
            out[1].push_back(g);
        // The third list looks the other way, for ends of the other wall on this one's middle. A
        // wall with both ends there is still added once, and walls that only cross enter no list.
        if (inside(w.bx, w.by, me) || inside(w.ex, w.ey, me))
            out[2].push_back(g);
    }
    return out;
}

} // namespace

TEST_F(WallRelationsTest, LayoutsGiveTheHandWorkedLists)
{
    // A layout and the lists expected from it. Walls left out of want are built but not asked
    // about, such as B and C where four ends meet.
    struct Case
    {
        const char* what;
        std::vector<WallSpec> walls;
        std::map<char, std::array<std::string, 3>> want; // begin, end, along the wall
    };
    // In the near misses the tolerance decides: D starts 5e-7 past A's end and meets it, while C
    // starts 1e-5 away and does not. B crosses A at (2, 0) with no end there, so neither lists the
    // other. Where B lies on A from 2 to 5, A names B once in its third list, but B names A at
    // both of its ends.
    const std::vector<Case> cases = {
        {"L corner", {{'A', 0, 0, 0, 4, 0}, {'B', 0, 4, 0, 4, 3}}, {{'A', {"", "B", ""}}, {'B', {"A", "", ""}}}},
        {"T joint", {{'A', 0, 0, 0, 6, 0}, {'B', 0, 3, 0, 3, 4}}, {{'A', {"", "", "B"}}, {'B', {"A", "", ""}}}},
        {"four ends meet",
         {{'A', 0, 0, 0, 2, 0}, {'B', 0, 2, 0, 2, 2}, {'C', 0, 2, 0, 4, 0}, {'D', 0, 2, -2, 2, 0}},
         {{'A', {"", "BCD", ""}}, {'D', {"", "ABC", ""}}}},
        {"other stories",
         {{'A', 0, 0, 0, 2, 0}, {'B', 1, 2, 0, 2, 2}, {'C', 1, 0, 0, 2, 0}},
         {{'A', {"", "", ""}}, {'B', {"C", "", ""}}, {'C', {"", "B", ""}}}},
        {"crossing and near misses",
         {{'A', 0, 0, 0, 4, 0}, {'B', 0, 2, -2, 2, 2}, {'C', 0, 4, 0.00001, 4, 3}, {'D', 0, 4.0000005, 0, 6, 0}},
         {{'A', {"", "D", ""}}, {'B', {"", "", ""}}, {'C', {"", "", ""}}}},
        {"both ends on one long wall",
         {{'A', 0, 0, 0, 10, 0}, {'B', 0, 2, 0, 5, 0}},
         {{'A', {"", "", "B"}}, {'B', {"A", "A", ""}}}},
        {"far away and huge",
         {{'A', 0, 0, 0, 1, 0}, {'B', 0, 1, 0, 1e12, 0}, {'C', 0, 1e12, 0, 1e12, 5}},
         {{'A', {"", "B", ""}}, {'B', {"A", "C", ""}}, {'C', {"B", "", ""}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The letters, and so the guids, repeat from case to case, so every layout needs a project
        // of its own.
        ctl::NewProject();
        Build(c.walls);
        for (const auto& [name, want] : c.want)
            EXPECT_EQ(Names(GuidOfName(name)), want) << "wall " << name;
    }
}

TEST_F(WallRelationsTest, ALongDiagonalAmongShortWallsIsFound)
{
    // The diagonal spans far more cells than the short walls set the grid to; its
    // guid comes after theirs.
    const Guid diagonal = AddWall(GuidOfName('z'), 0, 0, 0, 1000, 1000);
    std::vector<Guid> shorts;
    // Short wall i begins on the diagonal at (10i + 5, 10i + 5) and runs one unit along x, so only
    // its begin touches the diagonal. The last one, i = 59, begins at (595, 595), still well
    // inside. The names run from '0' to 'k', all below 'z', so the order of making is also the
    // guid order and shorts can be compared as it stands.
    for (int i = 0; i < 60; ++i)
        shorts.push_back(
            AddWall(GuidOfName(static_cast<char>('0' + i)), 0, 10.0 * i + 5, 10.0 * i + 5, 10.0 * i + 6, 10.0 * i + 5));
    WallRelations r;
    ASSERT_EQ(GetWallRelations(diagonal, r), NoError);
    EXPECT_EQ(r.lists[2], shorts);
    for (const Guid& g : shorts) {
        ASSERT_EQ(GetWallRelations(g, r), NoError);
        // Seen from the short wall the relation belongs to its begin, so the diagonal is in the
        // first list, not the third.
        EXPECT_EQ(r.lists[0], std::vector<Guid>{diagonal});
    }
}

TEST_F(WallRelationsTest, AGridOfWallsAgreesWithAWalkOverEveryWall)
{
    // Short walls on a small lattice, so ends meet, T joints and overlaps are common.
    std::mt19937 random(7);
    // The small ranges force many shared points among 200 walls. Length may be 0, so walls whose
    // two ends coincide are compared as well.
    std::uniform_int_distribution<int> coord(0, 12), story(0, 1), length(0, 4), axis(0, 2);
    for (int i = 0; i < 200; ++i) {
        const double x = coord(random), y = coord(random), l = length(random);
        const int a = axis(random);
        // Axis 0 runs along x, 1 along y and 2 slantwise, with the y part halved: from (3, 5) with
        // length 4, axis 2 ends at (7, 7).
        AddWall(NewGuid(), story(random), x, y, x + (a != 1 ? l : 0), y + (a != 0 ? l * 0.5 : 0));
    }
    std::vector<Guid> walls;
    ASSERT_EQ(GetElementList(ElementType_Wall, walls), NoError);
    size_t related = 0;
    for (const Guid& g : walls) {
        WallRelations r;
        ASSERT_EQ(GetWallRelations(g, r), NoError);
        // The walk reads the elements themselves and not the relations call, so it is an
        // independent answer; content and order must both agree.
        const auto want = ByScan(g);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.lists[i], want[i]) << "list " << i;
            related += r.lists[i].size();
        }
    }
    EXPECT_GT(related, 200u); // the layout is dense enough to test something
}

TEST_F(WallRelationsTest, TheAnswersFollowEveryChangeOfTheProject)
{
    // A's lists are read before each change, so an answer kept from an earlier read would show up
    // as a wrong list afterwards.
    Build({{'A', 0, 0, 0, 4, 0}, {'B', 0, 4, 0, 4, 3}, {'C', 0, 9, 9, 9, 12}});
    const Guid a = GuidOfName('A'), b = GuidOfName('B'), c = GuidOfName('C');
    EXPECT_EQ(Names(a), (std::array<std::string, 3>{"", "B", ""}));

    // C moves onto A's middle after A's first read.
    Move(c, 2, 0, 2, -3);
    EXPECT_EQ(Names(a), (std::array<std::string, 3>{"", "B", "C"}));
    EXPECT_EQ(Names(c), (std::array<std::string, 3>{"A", "", ""}));

    ASSERT_EQ(CallUndoableCommand(u"Delete a wall", [&] { return DeleteElements({b}); }), NoError);
    EXPECT_EQ(Names(a), (std::array<std::string, 3>{"", "", "C"}));
    WallRelations r;
    // A deleted wall gives an error, not three empty lists.
    EXPECT_EQ(GetWallRelations(b, r), APIERR_BADID);

    ASSERT_EQ(ctl::Undo(), NoError); // B is back
    EXPECT_EQ(Names(a), (std::array<std::string, 3>{"", "B", "C"}));
    ASSERT_EQ(ctl::Undo(), NoError); // C moved back
    EXPECT_EQ(Names(a), (std::array<std::string, 3>{"", "B", ""}));
    // Redo replays only C's move. The delete of B stays undone, so B exists for the failing
    // command below.
    ASSERT_EQ(ctl::Redo(), NoError);
    EXPECT_EQ(Names(a), (std::array<std::string, 3>{"", "B", "C"}));

    // A failed step leaves nothing behind, in the index either.
    Element moved;
    ASSERT_EQ(GetElement(b, moved), NoError);
    // B would now run from (0, 0) to (4, 3), with its begin on A's begin, which puts it in A's
    // first list while the command is still running.
    moved.fields["begin"] = Point(0, 0);
    EXPECT_NE(CallUndoableCommand(u"Fails",
                                  [&] {
                                      EXPECT_EQ(ChangeElement(moved), NoError);
                                      WallRelations inside;
                                      EXPECT_EQ(GetWallRelations(a, inside), NoError);
                                      EXPECT_EQ(inside.lists[0], std::vector<Guid>{b});
                                      // The change itself succeeded; this return value alone makes
                                      // the command fail, and B must then be back at A's end.
                                      return APIERR_GENERAL;
                                  }),
              NoError);
    EXPECT_EQ(Names(a), (std::array<std::string, 3>{"", "B", "C"}));

    // A copy lies on its original: both ends meet it.
    std::vector<Guid> copies;
    ASSERT_EQ(ctl::CopyElements({b}, copies), NoError);
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_EQ(GetWallRelations(b, r), NoError);
    std::vector<Guid> both{a, copies[0]};
    // The copy's guid does not come from a letter, so whether it sorts before or after A is
    // unknown here; the expected pair is sorted into guid order instead.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(r.lists[0], both);
    // B's end at (4, 3) is away from A, so only the copy meets it.
    EXPECT_EQ(r.lists[1], std::vector<Guid>{copies[0]});

    // Another project altogether.
    ctl::NewProject();
    // A's guid names nothing until Build makes a new wall with the same guid, whose lists must
    // then come from the new walls alone.
    EXPECT_EQ(GetWallRelations(a, r), APIERR_BADID);
    Build({{'A', 0, 0, 0, 1, 0}, {'D', 0, 1, 0, 1, 1}});
    EXPECT_EQ(Names(a), (std::array<std::string, 3>{"", "D", ""}));
}

TEST_F(WallRelationsTest, TheUndoHistoryKeepsAFixedDepth)
{
    EXPECT_EQ(ctl::GetSettings().undoDepth, 20);
    ctl::Settings s = ctl::GetSettings();
    s.undoDepth = -1;
    EXPECT_FALSE(ctl::SetSettings(s));
    s.undoDepth = 3;
    ASSERT_TRUE(ctl::SetSettings(s));

    // projects[i] is the project after i commands. With depth 3, five commands leave the steps
    // three, four and five, so undoing them all ends at projects[2], not at projects[0].
    std::vector<Json::Value> projects{ctl::ProjectAsJson()};
    const std::vector<std::u16string> names = {u"one", u"two", u"three", u"four", u"five"};
    for (size_t i = 0; i < names.size(); ++i) {
        Element wall;
        ASSERT_EQ(GetElementDefaults(ElementType_Wall, wall), NoError);
        wall.fields["begin"] = Point(double(i), 0);
        ASSERT_EQ(CallUndoableCommand(names[i], [&] { return CreateElement(wall); }), NoError);
        projects.push_back(ctl::ProjectAsJson());
    }
    // The oldest steps went; the rest still undo and redo.
    EXPECT_EQ(ctl::UndoSteps(), (std::vector<std::u16string>{u"three", u"four", u"five"}));
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(ctl::Undo(), NoError);
    // A fourth undo finds no step and must leave the project as the third one left it.
    EXPECT_EQ(ctl::Undo(), APIERR_UNDOEMPTY);
    EXPECT_EQ(ctl::ProjectAsJson(), projects[2]);
    EXPECT_EQ(ctl::RedoSteps().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(ctl::Redo(), NoError);
    EXPECT_EQ(ctl::ProjectAsJson(), projects[5]);

    // Depth 0 keeps every step.
    s.undoDepth = 0;
    ASSERT_TRUE(ctl::SetSettings(s));
    for (int i = 0; i < 30; ++i) {
        Element wall;
        ASSERT_EQ(GetElementDefaults(ElementType_Wall, wall), NoError);
        ASSERT_EQ(CallUndoableCommand(u"more", [&] { return CreateElement(wall); }), NoError);
    }
    // The three steps redone above are still in the history, so 30 more make 33.
    EXPECT_EQ(ctl::UndoSteps().size(), 33u);
}

namespace {

// Links an opening to its wall by the guid's text in the "wall" field. The text is not checked
// here, so a test can pass an empty string or a guid that no wall has, and creation is still
// expected to succeed.
Guid AddOpening(int32_t type, char name, const std::string& wall, double width, double height)
{
    Element e;
    EXPECT_EQ(GetElementDefaults(type, e), NoError);
    e.header.guid = GuidOfName(name);
    e.fields["wall"] = wall;
    e.fields["width"] = width;
    e.fields["height"] = height;
    EXPECT_EQ(CallUndoableCommand(u"Add an opening", [&] { return CreateElement(e); }), NoError);
    return e.header.guid;
}

// The doors or windows of a wall by their letters, checked against a walk over
// every element of the type, in the project's element order (by guid).
std::string Connected(const Guid& wall, int32_t type)
{
    std::vector<Guid> found;
    EXPECT_EQ(GetConnectedElements(wall, type, found), NoError);
    std::string out;
    for (const Guid& g : found)
        out += static_cast<char>(g.bytes[15]);
    std::vector<Guid> all, want;
    EXPECT_EQ(GetElementList(type, all), NoError);
    for (const Guid& g : all) {
        Element e;
        EXPECT_EQ(GetElement(g, e), NoError);
        if (e.fields["wall"].asString() == wall.ToText())
            want.push_back(g);
    }
    // Only the expected list is sorted; found is compared as it was returned, so its order is
    // tested too.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);
    return out;
}

// A second view of the same link: each opening takes width * height * thickness off its wall, so a
// window counted on the wrong wall shows up in this figure.
double NetVolume(const Guid& wall)
{
    Quantities q;
    EXPECT_EQ(GetQuantities(wall, 0, q), NoError);
    return q.values["volume_net"].asDouble();
}

} // namespace

TEST_F(WallRelationsTest, TheDoorsAndWindowsOfAWallFollowEveryChange)
{
    Build({{'A', 0, 0, 0, 10, 0}, {'B', 0, 10, 0, 10, 5}});
    const Guid a = GuidOfName('A'), b = GuidOfName('B');
    // Made out of their letters' order; one names no wall, one a wall that does not exist.
    AddOpening(ElementType_Window, 'w', a.ToText(), 2, 1);
    AddOpening(ElementType_Door, 'f', a.ToText(), 1, 2);
    AddOpening(ElementType_Door, 'd', a.ToText(), 1, 2);
    AddOpening(ElementType_Window, 'x', b.ToText(), 1, 1);
    AddOpening(ElementType_Door, 'e', "", 1, 2);
    AddOpening(ElementType_Window, 'y', "00000000-0000-0000-0000-0000000000FF", 1, 1);
    // 'f' was made before 'd', yet the guid order gives "df". Door 'e' would stand between them if
    // an opening without a wall were wrongly listed.
    EXPECT_EQ(Connected(a, ElementType_Door), "df");
    EXPECT_EQ(Connected(a, ElementType_Window), "w");
    EXPECT_EQ(Connected(b, ElementType_Window), "x");
    EXPECT_EQ(Connected(b, ElementType_Door), "");
    std::vector<Guid> none;
    EXPECT_EQ(GetConnectedElements(a, ElementType_Wall, none), APIERR_BADELEMENTTYPE);
    // The face is 10 * 3 = 30, less 2 for the window and 2 for each door, so 24 * 0.3 = 7.2.
    EXPECT_NEAR(NetVolume(a), (10 * 3 - 2 - 1 * 2 - 1 * 2) * 0.3, 1e-9);

    // The window moves to B after A's first read.
    Element w;
    ASSERT_EQ(GetElement(GuidOfName('w'), w), NoError);
    w.fields["wall"] = b.ToText();
    ASSERT_EQ(CallUndoableCommand(u"Move a window", [&] { return ChangeElement(w); }), NoError);
    EXPECT_EQ(Connected(a, ElementType_Window), "");
    EXPECT_EQ(Connected(b, ElementType_Window), "wx");
    // Without the window 26 * 0.3 = 7.8 is left.
    EXPECT_NEAR(NetVolume(a), (10 * 3 - 1 * 2 - 1 * 2) * 0.3, 1e-9);

    ASSERT_EQ(CallUndoableCommand(u"Delete a door", [&] { return DeleteElements({GuidOfName('d')}); }), NoError);
    EXPECT_EQ(Connected(a, ElementType_Door), "f");
    ASSERT_EQ(ctl::Undo(), NoError); // the door is back
    EXPECT_EQ(Connected(a, ElementType_Door), "df");
    ASSERT_EQ(ctl::Undo(), NoError); // the window moved back
    EXPECT_EQ(Connected(a, ElementType_Window), "w");
    EXPECT_EQ(Connected(b, ElementType_Window), "x");
    // Only the window's move is replayed; the door's deletion stays undone.
    ASSERT_EQ(ctl::Redo(), NoError);
    EXPECT_EQ(Connected(b, ElementType_Window), "wx");

    // Another project altogether.
    ctl::NewProject();
    // The new wall has the guid of the earlier A, so doors left over from the earlier project
    // would be found here.
    Build({{'A', 0, 0, 0, 4, 0}});
    EXPECT_EQ(Connected(a, ElementType_Door), "");
    AddOpening(ElementType_Door, 'g', a.ToText(), 1, 2);
    EXPECT_EQ(Connected(a, ElementType_Door), "g");
}
