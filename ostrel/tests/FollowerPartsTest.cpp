// Followers that take their parent's length (the identity resize that makes
// the host apply an object's new size) and that keep a chosen library part,
// with the companion module loaded into the stand-in host.
#include "CompanionTestSupport.h"

#include "Geometry.h"

#include "UserData/KorvelUserData.h"
#include "host/api/CompanionEdits.h"
#include "host/api/ResourcesApi.h"

#include <json/json.h>

#include <fstream>

using namespace kvhost;
using namespace ostreltest;

namespace {

// What a test wants of a tie, with everything off unless it is named. The order of the fields
// counts, because one test below fills them by position.
struct Tie
{
    Guid parent;
    bool length = false;
    bool preserve = false;
    std::string preserved{};
    bool heading = false;
};

// Writes the tie into the ElementSynchronisation section of a user data document and returns the
// document as text. The target is the follower's own guid, so the object must have been created
// before this is called.
std::string TieDocument(const Guid& self, const Tie& t)
{
    KorvelUserData doc;
    ElementSynchronisationInfo info;
    info.target = self.ToText().c_str();
    info.parent = t.parent.ToText().c_str();
    info.sync_length = t.length;
    info.sync_heading = t.heading;
    info.preserve_type = t.preserve;
    info.preserved_type = t.preserved.c_str();
    info.ToXml(doc.GetData("ElementSynchronisation"));
    std::string text;
    doc.Serialize(text);
    return text;
}

Json::Value Param(const char* name, double value)
{
    Json::Value p;
    p["name"] = name;
    p["type"] = 2;
    p["value"] = value;
    return p;
}

class FollowerParts : public CompanionTest
{
protected:
    // The base is set up first and the companion module loaded after it, before a test makes its
    // first element, so that the module is there to hear of each tie and change.
    void SetUp() override
    {
        CompanionTest::SetUp();
        LoadOstrel();
    }

    // A project whose library parts are a table and a chair (with defaults).
    void OpenWithParts()
    {
        // Takes the current project as JSON, adds the two parts and opens the result from a file,
        // which is how the host gets to know them. A failed ASSERT leaves this method only; the
        // calling test goes on.
        Json::Value project = control::ProjectAsJson();
        Json::Value table;
        table["name"] = "Table 01";
        table["file"] = "Table 01.gsm";
        table["own"] = "{TABLE-0001}";
        table["parent"] = "Furniture";
        table["placeable"] = true;
        table["params"].append(Param("A", 1.2));
        Json::Value chair = table;
        chair["name"] = "Chair 01";
        chair["file"] = "Chair 01.gsm";
        chair["own"] = "{CHAIR-0001}";
        // The chair began as a copy of the table to share its parent and placeable fields. Without
        // this reset its parameters would be appended to the table's, and A would be there twice.
        chair["params"] = Json::Value(Json::arrayValue);
        chair["params"].append(Param("A", 0.45));
        chair["params"].append(Param("seat_height", 0.47));
        // The order of the two appends settles the parts' indices, which count from 1: the table
        // is 1 and the chair 2. The test of bad indices relies on it.
        project["library_parts"].append(table);
        project["library_parts"].append(chair);
        const std::string path = root_ / "parts.json";
        // The temporary stream closes at the end of the statement, so OpenProject reads a finished
        // file.
        std::ofstream(path) << project.toStyledString();
        std::string error;
        ASSERT_EQ(control::OpenProject(path, error), 0) << error;
    }

    static Guid Wall(double length)
    {
        Element w;
        GetElementDefaults(ElementType_Wall, w);
        w.fields["begin"] = Pair(0, 0);
        w.fields["end"] = Pair(length, 0);
        w.fields["thickness"] = 0.3;
        w.fields["height"] = 3.0;
        EXPECT_EQ(CallUndoableCommand(u"Wall", [&] { return CreateElement(w); }), 0);
        return w.header.guid;
    }
    // Moves the end alone, so the wall keeps its start at the origin and its heading along x. The
    // wall is read inside the command, and a failed read becomes the command's result, which the
    // ASSERT then reports.
    static void Lengthen(const Guid& wall, double length)
    {
        ASSERT_EQ(CallUndoableCommand(u"Move",
                                      [&] {
                                          Element w;
                                          if (int32_t rc = GetElement(wall, w))
                                              return rc;
                                          w.fields["end"] = Pair(length, 0);
                                          return ChangeElement(w);
                                      }),
                  0);
    }
    // An object 1 x 0.5 at (2, 3) with its size parameters, tied in one step.
    static Guid Object(const Tie& tie, const std::string& part = "")
    {
        // The box reaches 0.5 to either side of the position in x and 0.25 in y, and A and B
        // repeat its two sides. The tests count from its lower corner (1.5, 2.75), so a change
        // here shifts their expected numbers.
        Element o;
        GetElementDefaults(ElementType_Object, o);
        o.fields["position"] = Json::Value(Json::arrayValue);
        for (double v : {2.0, 3.0, 0.0})
            o.fields["position"].append(v);
        o.fields["box"] = Json::Value(Json::arrayValue);
        for (double v : {1.5, 2.75, 0.0, 2.5, 3.25, 0.8})
            o.fields["box"].append(v);
        o.fields["lib_params"].append(Param("A", 1.0));
        o.fields["lib_params"].append(Param("B", 0.5));
        if (!part.empty())
            o.fields["library_part"]["own"] = part;
        EXPECT_EQ(
            CallUndoableCommand(
                u"Object",
                [&] {
                    // Creation comes first because the tie is stored under the new guid. Both
                    // happen in one command, so a single undo removes the object together with its
                    // tie.
                    if (int32_t rc = CreateElement(o))
                        return rc;
                    return SetElementUserData(o.header.guid, UserData{1, 0x5757, 12, TieDocument(o.header.guid, tie)});
                }),
            0);
        return o.header.guid;
    }
    static Element Get(const Guid& g)
    {
        Element e;
        EXPECT_EQ(GetElement(g, e), 0);
        return e;
    }
    static double ParamValue(const Guid& g, const std::string& name)
    {
        ElementMemo memo;
        EXPECT_EQ(GetElementMemo(g, memo), 0);
        for (const LibParam& p : memo.params)
            if (p.name == name)
                return p.value;
        // Stands for "no such parameter". It works because the parameters of these tests have no
        // negative values.
        return -1.0;
    }
    static std::string PartOf(const Guid& g)
    {
        LibPart part;
        return GetLibPart(g, part) == 0 ? ToUtf8(part.ownUnId) : std::string("<none>");
    }
};

} // namespace

TEST_F(FollowerParts, ALengthFollowerTakesTheLengthAndTheHostAppliesItToTheSizeParameter)
{
    const Guid wall = Wall(4.0);
    const Guid object = Object(Tie{.parent = wall, .length = true});
    // Tied, the object took the wall's length at once: its box, then its A.
    EXPECT_DOUBLE_EQ(Get(object).fields["box"][3].asDouble() - Get(object).fields["box"][0].asDouble(), 4.0);
    // The box went from 1.5 to 2.5 in x to 1.5 to 5.5, and A follows the same factor of 4. B keeps
    // its 0.5, as the wall gives a length and no width.
    EXPECT_DOUBLE_EQ(ParamValue(object, "A"), 4.0);
    EXPECT_DOUBLE_EQ(ParamValue(object, "B"), 0.5);

    Lengthen(wall, 6.5);
    const Element moved = Get(object);
    EXPECT_DOUBLE_EQ(moved.fields["box"][0].asDouble(), 1.5); // grown from its start, not moved
    EXPECT_DOUBLE_EQ(moved.fields["box"][3].asDouble(), 8.0);
    EXPECT_DOUBLE_EQ(ParamValue(object, "A"), 6.5);
    EXPECT_EQ(moved.fields["position"][0].asDouble(), 2.0); // the resize is about its own position
    // A refused resize is reported under this name, as the test of the failed resize shows, so
    // silence means that the host accepted both resizes.
    EXPECT_TRUE(Said("ACAPI_Element_Edit").empty());
    // The resize joined the wall's step.
    ASSERT_EQ(control::Undo(), 0);
    // One undo has taken A from 6.5 back to 4.0. Had the resize been a step of its own, this undo
    // would have reverted the resize and left the wall long.
    EXPECT_DOUBLE_EQ(ParamValue(object, "A"), 4.0);
}

TEST_F(FollowerParts, TheResizeEditScalesAboutItsOriginAndRefusesWhatItCannotDo)
{
    const Guid wall = Wall(4.0);
    const Guid object = Object(Tie{});
    // The factor is the distance from origin to end over that from origin to begin: (3.5 - 1.5) /
    // (2.5 - 1.5) = 2. It applies in y as well, so the far corner goes to 1.5 + 2 * 1 = 3.5 and
    // 2.75 + 2 * 0.5 = 3.75, and the position's x to 1.5 + 2 * 0.5 = 2.5.
    EditRecord twice;
    twice.origin = {1.5, 2.75, 0};
    twice.begin = {2.5, 2.75, 0};
    twice.end = {3.5, 2.75, 0};
    // Outside an undo step the strict host refuses it.
    EXPECT_NE(EditElements({object}, twice), 0);
    ASSERT_EQ(CallUndoableCommand(u"Resize", [&] { return EditElements({object}, twice); }), 0);
    const Element e = Get(object);
    EXPECT_DOUBLE_EQ(e.fields["box"][3].asDouble(), 3.5);
    EXPECT_DOUBLE_EQ(e.fields["box"][4].asDouble(), 3.75);
    EXPECT_DOUBLE_EQ(e.fields["position"][0].asDouble(), 2.5);
    EXPECT_DOUBLE_EQ(ParamValue(object, "A"), 2.0);
    EXPECT_DOUBLE_EQ(ParamValue(object, "B"), 1.0);

    struct Case
    {
        std::vector<Guid> guids;
        EditRecord edit;
        int32_t code;
    };
    // With begin on the origin the distance to divide by is zero, so there is no factor to scale
    // with.
    EditRecord onOrigin = twice;
    onOrigin.begin = onOrigin.origin;
    EditRecord other = twice;
    other.kind = 1;
    Guid unknown;
    unknown.FromText("11111111-2222-3333-4444-555555555555", unknown);
    // In the first case the object, which could be resized, stands before the wall, which cannot.
    // Its box still has to end at 3.5 afterwards, which shows that the refusal comes before any
    // element is changed.
    for (const Case& c : {Case{{object, wall}, twice, APIERR_BADELEMENTTYPE}, Case{{unknown}, twice, APIERR_BADID},
                          Case{{object}, onOrigin, APIERR_BADPARS}, Case{{object}, other, APIERR_NOTSUPPORTED}}) {
        EXPECT_EQ(CallUndoableCommand(u"Resize", [&] { return EditElements(c.guids, c.edit); }), c.code);
        EXPECT_DOUBLE_EQ(Get(object).fields["box"][3].asDouble(), 3.5); // all or nothing
    }
}

TEST_F(FollowerParts, AFailedResizeGoesToTheReportWindow)
{
    // The companion's own resize of an object the host does not hold.
    Element ghost;
    GetElementDefaults(ElementType_Object, ghost);
    ghost.header.guid.FromText("11111111-2222-3333-4444-555555555555", ghost.header.guid);
    // The lambda returns 0 whatever happens to the resize, so the command succeeds and the report
    // window is where the failure can be seen.
    ASSERT_EQ(CallUndoableCommand(u"Resize",
                                  [&] {
                                      ostrel::ResizeObjectInPlace(ghost);
                                      return 0;
                                  }),
              0);
    const auto lines = control::ReportLines();
    // Stops the test on an empty report, since back() of an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(ToUtf8(lines.back()), "ACAPI_Element_Edit (resize): APIERR_BADID");
}

TEST_F(FollowerParts, AFollowerKeepsItsPreservedLibraryPartWithThatPartsDefaults)
{
    OpenWithParts();
    const Guid wall = Wall(4.0);
    // Made as a table, it is switched to the chair as soon as it is tied.
    const Guid object = Object(Tie{wall, false, true, "{CHAIR-0001}", true}, "{TABLE-0001}");
    EXPECT_EQ(PartOf(object), "{CHAIR-0001}");
    // The chair's own default, neither the table's 1.2 nor the 1.0 that the object was made with.
    EXPECT_DOUBLE_EQ(ParamValue(object, "A"), 0.45);
    EXPECT_DOUBLE_EQ(ParamValue(object, "seat_height"), 0.47);
    EXPECT_DOUBLE_EQ(ParamValue(object, "B"), -1.0); // the object's own parameters gave way

    // Already the chair: a move of the parent turns it and leaves its parameters.
    ASSERT_EQ(CallUndoableCommand(u"Tune",
                                  [&] {
                                      // A is the first of the chair's parameters. Setting it to
                                      // 0.5 makes it differ from the default 0.45, so a second
                                      // switch to the chair on the next move would show.
                                      Element e = Get(object);
                                      e.fields["lib_params"][0]["value"] = 0.5;
                                      return ChangeElement(e);
                                  }),
              0);
    ASSERT_EQ(CallUndoableCommand(u"Turn",
                                  [&] {
                                      Element w = Get(wall);
                                      // The wall keeps its length of 4 and turns from x to y. The
                                      // follower's angle of a quarter turn below proves that the
                                      // companion did handle this move, while A stayed at 0.5.
                                      w.fields["end"] = Pair(0, 4);
                                      return ChangeElement(w);
                                  }),
              0);
    EXPECT_EQ(PartOf(object), "{CHAIR-0001}");
    EXPECT_DOUBLE_EQ(ParamValue(object, "A"), 0.5);
    EXPECT_NEAR(Get(object).fields["angle"].asDouble(), 3.14159265358979323846 / 2, 1e-12);

    // A part that no loaded library holds: the follower stays what it is.
    const Guid other = Object(Tie{.parent = wall, .preserve = true, .preserved = "{NOT-LOADED}"}, "{TABLE-0001}");
    EXPECT_EQ(PartOf(other), "{TABLE-0001}");
    EXPECT_DOUBLE_EQ(ParamValue(other, "B"), 0.5);

    // One undo takes back the switch with the step that tied the follower.
    ASSERT_EQ(control::UndoSteps().back(), u"Object");
    // Undo runs from the newest step back, and the four calls match the four commands given after
    // the wall was made. A step added by the companion for its own work would leave the first
    // object standing at the end.
    ASSERT_EQ(control::Undo(), 0); // the second object
    ASSERT_EQ(control::Undo(), 0); // the turn
    ASSERT_EQ(control::Undo(), 0); // the tuning
    ASSERT_EQ(control::Undo(), 0); // the first object, switched within its step
    Element gone;
    EXPECT_EQ(GetElement(object, gone), APIERR_BADID);
}

TEST_F(FollowerParts, TheHostsLibraryPartCallsAnswerForBadIndices)
{
    OpenWithParts();
    std::vector<LibParam> params;
    EXPECT_EQ(GetLibraryPartDefaults(2, params), 0);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[1].name, "seat_height");
    // The numbers just below and just above the valid range of 1 to 2, and a negative one.
    for (int32_t bad : {0, 3, -1})
        EXPECT_EQ(GetLibraryPartDefaults(bad, params), APIERR_BADINDEX);
    Element e;
    GetElementDefaults(ElementType_Object, e);
    EXPECT_EQ(SetElementLibraryPart(e, 3, {}), APIERR_BADINDEX);
    // The refused call must leave the element as it was, without a half-written part. The element
    // exists in memory alone, so no command is needed around the call.
    EXPECT_FALSE(e.fields.isMember("library_part"));
}
