// Drawing elements with polygon memos, regularisation, groups, pen tables,
// definitions and attribute folders of the stand-in host.
#include "host/api/Drawing.h"
#include "HostTestSupport.h"

#include <cmath>
#include <limits>

using namespace kvhost;

namespace {

// Each test starts from a new project and must release what it takes: TearDown fails the test if a
// regularised piece or a memory block is still live, or if the host noted a violation.
class Drawing : public kvhosttest::HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        control::NewProject();
    }
    void TearDown() override
    {
        EXPECT_EQ(LiveRegularizedPolygons(), 0);
        EXPECT_EQ(control::LiveBlocks(), 0);
        EXPECT_TRUE(control::Violations().empty());
        HostTest::TearDown();
    }
    // Three lines, each made in an undo step of its own.
    std::vector<Guid> ThreeLines()
    {
        // Stops at the first failure and returns a shorter list, so callers check for three before
        // indexing. The guid is read from the element after the command, as creation writes it
        // there. Separate undo steps let a later Undo take back a group and leave the lines.
        std::vector<Guid> lines;
        for (int i = 0; i < 3; ++i) {
            Element line;
            line.header.type = ElementType_Line;
            if (CallUndoableCommand(u"L", [&] { return CreateDrawingElement(line, {}, nullptr); }) != NoError)
                break;
            lines.push_back(line.header.guid);
        }
        return lines;
    }

    // A memo of the given contours (each a list of points), arcs as given.
    static PolygonMemo Memo(const std::vector<std::vector<Coord>>& contours, PolygonCounts& counts,
                            const std::vector<PolyArc>& arcs = {})
    {
        // Points and contours count from 1, so coords, vertexIDs and pends have a spare slot 0,
        // while arcs count from 0. pends[k] holds the index of the last point of contour k:
        // contours of 4, 1 and 2 points give 0, 4, 5, 7. Point numbers run on across contours, and
        // arcs refer to those numbers. The counts leave the spare slots out. The caller owns the
        // handles and must pass the memo to DisposePolygonMemo.
        size_t n = 0;
        for (const auto& c : contours)
            n += c.size();
        PolygonMemo memo;
        memo.coords = reinterpret_cast<Coord**>(MemAllocHandle((n + 1) * sizeof(Coord), true));
        memo.pends = reinterpret_cast<int32_t**>(MemAllocHandle((contours.size() + 1) * sizeof(int32_t), true));
        memo.parcs = reinterpret_cast<PolyArc**>(MemAllocHandle(arcs.size() * sizeof(PolyArc), true));
        memo.vertexIDs = reinterpret_cast<uint32_t**>(MemAllocHandle((n + 1) * sizeof(uint32_t), true));
        size_t i = 1, k = 1;
        for (const auto& c : contours) {
            for (const Coord& p : c) {
                (*memo.coords)[i] = p;
                (*memo.vertexIDs)[i] = static_cast<uint32_t>(i);
                ++i;
            }
            (*memo.pends)[k++] = static_cast<int32_t>(i - 1);
        }
        for (size_t a = 0; a < arcs.size(); ++a)
            (*memo.parcs)[a] = arcs[a];
        counts = PolygonCounts{static_cast<int32_t>(n), static_cast<int32_t>(contours.size()),
                               static_cast<int32_t>(arcs.size())};
        return memo;
    }

    static int32_t CreatePolyline(const std::vector<std::vector<Coord>>& contours, const std::vector<PolyArc>& arcs,
                                  Guid* made = nullptr)
    {
        // The memo is disposed of whether or not the command succeeded, so the stored element
        // can't depend on its handles. The guid is copied out after a refusal too, so check the
        // returned code before using it.
        PolygonCounts counts;
        PolygonMemo memo = Memo(contours, counts, arcs);
        Element e;
        e.header.type = ElementType_PolyLine;
        const int32_t rc = CallUndoableCommand(u"Polyline", [&] { return CreateDrawingElement(e, counts, &memo); });
        DisposePolygonMemo(memo);
        if (made)
            *made = e.header.guid;
        return rc;
    }
};

} // namespace

TEST_F(Drawing, PolylineValidityRules)
{
    // Two kinds of refusal are told apart. APIERR_BADPOLY is for a polygon that makes no sense:
    // too few points, a coordinate that isn't finite, or an arc whose ends aren't neighbours in
    // one contour. APIERR_IRREGULARPOLY is for well-formed input that a single polyline can't hold
    // as it is, namely repeated points or several contours. Where both apply the first wins: two
    // contours alone are irregular, but with an arc from point 2 to point 3, which crosses from
    // one to the other, they are bad.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<std::vector<Coord>> contours;
        std::vector<PolyArc> arcs;
        int32_t expected;
    } cases[] = {
        {"two points", {{{0, 0}, {1, 0}}}, {}, NoError},
        {"an arc between neighbours", {{{0, 0}, {1, 0}, {1, 1}}}, {{2, 3, 1.5}}, NoError},
        {"one point", {{{0, 0}}}, {}, APIERR_BADPOLY},
        {"a NaN coordinate", {{{0, 0}, {nan, 1}}}, {}, APIERR_BADPOLY},
        {"an infinite coordinate", {{{0, 0}, {HUGE_VAL, 1}}}, {}, APIERR_BADPOLY},
        {"an arc of coordinates that are not neighbours", {{{0, 0}, {1, 0}, {1, 1}}}, {{1, 3, 1.0}}, APIERR_BADPOLY},
        {"an arc past the end", {{{0, 0}, {1, 0}}}, {{2, 3, 1.0}}, APIERR_BADPOLY},
        {"an arc joining two contours", {{{0, 0}, {1, 0}}, {{5, 5}, {6, 5}}}, {{2, 3, 1.0}}, APIERR_BADPOLY},
        {"a repeated point", {{{0, 0}, {0, 0}, {1, 0}}}, {}, APIERR_IRREGULARPOLY},
        {"two contours", {{{0, 0}, {1, 0}}, {{5, 5}, {6, 5}}}, {}, APIERR_IRREGULARPOLY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CreatePolyline(c.contours, c.arcs), c.expected) << c.what;
}

TEST_F(Drawing, ListsShorterThanTheCountsAreRefused)
{
    // Three points in one contour give handles of 4 coords, 2 pends and no arcs. Each wrong count
    // asks for more than that, or is negative: 4 points would need 5 coords, 2 contours 3 pends,
    // and 1 arc an entry that isn't there. Such a mismatch answers APIERR_BADPARS, before the
    // contents are judged.
    PolygonCounts counts;
    PolygonMemo memo = Memo({{{0, 0}, {1, 0}, {2, 0}}}, counts);
    Element e;
    e.header.type = ElementType_PolyLine;
    for (PolygonCounts wrong :
         {PolygonCounts{4, 1, 0}, PolygonCounts{3, 2, 0}, PolygonCounts{3, 1, 1}, PolygonCounts{-1, 1, 0}})
        EXPECT_EQ(CallUndoableCommand(u"P", [&] { return CreateDrawingElement(e, wrong, &memo); }), APIERR_BADPARS);
    (*memo.pends)[0] = 1;
    // The counts fit again, so now the contents are refused: slot 0 of pends must stay 0, as the
    // first contour starts right after it.
    EXPECT_EQ(CallUndoableCommand(u"P", [&] { return CreateDrawingElement(e, counts, &memo); }), APIERR_BADPOLY);
    EXPECT_EQ(CallUndoableCommand(u"P", [&] { return CreateDrawingElement(e, counts, nullptr); }), APIERR_BADPARS);
    DisposePolygonMemo(memo);
    // Disposal also clears the caller's handles, so the memo no longer points at freed memory.
    EXPECT_EQ(memo.coords, nullptr);
}

TEST_F(Drawing, TheStoredPolygonComesBackAsAMemo)
{
    Guid made;
    ASSERT_EQ(CreatePolyline({{{0, 0}, {3, 0}, {3, 4}}}, {{2, 3, 0.5}}, &made), NoError);
    PolygonCounts counts;
    PolygonMemo memo;
    ASSERT_EQ(GetElementPolygon(made, counts, memo), NoError);
    EXPECT_EQ(counts.nCoords, 3);
    EXPECT_EQ(counts.nSubPolys, 1);
    EXPECT_EQ(counts.nArcs, 1);
    // Coordinates and contour ends come back counted from 1, so [3] is the third point, (3, 4),
    // while the arc is at [0].
    EXPECT_EQ((*memo.coords)[3].y, 4.0);
    EXPECT_EQ((*memo.pends)[1], 3);
    EXPECT_EQ((*memo.parcs)[0].angle, 0.5);
    // The memo filled by GetElementPolygon belongs to the caller; left alone, it would fail the
    // check for live blocks in TearDown.
    DisposePolygonMemo(memo);
    Element e;
    ASSERT_EQ(GetElement(made, e), NoError);
    EXPECT_EQ(ElementTypeName(e.header.type), "polyline");
}

TEST_F(Drawing, RegularisationSplitsContoursDropsRepeatsAndSizesThePieces)
{
    PolygonCounts counts;
    // Input points 1 to 4 form the first contour, 5 stands alone, and 6 and 7 form the last. The
    // arc runs from point 3 to point 4. Point 2 repeats point 1 and is dropped, so in the first
    // piece the arc must be renumbered to run from 2 to 3.
    PolygonMemo memo = Memo({{{0, 0}, {0, 0}, {1, 0}, {1, 1}}, {{7, 7}}, {{5, 5}, {6, 5}}}, counts, {{3, 4, 0.25}});
    std::vector<RegularizedPolygon> pieces;
    ASSERT_EQ(RegularizePolygon(Regularize_Polygon, counts, memo, pieces), NoError);
    DisposePolygonMemo(memo);
    ASSERT_EQ(pieces.size(), 2u); // the one-point contour goes
    EXPECT_EQ(LiveRegularizedPolygons(), 2);
    // Sizes are exact, spare slot included: three remaining points take 4 coords of 16 bytes, one
    // contour takes 2 ends of 4 bytes, and one arc takes 16 bytes with no spare.
    EXPECT_EQ(MemHandleSize(reinterpret_cast<char**>(pieces[0].coords)), 4 * 16u);
    EXPECT_EQ(MemHandleSize(reinterpret_cast<char**>(pieces[0].pends)), 2 * 4u);
    EXPECT_EQ(MemHandleSize(reinterpret_cast<char**>(pieces[0].parcs)), 16u);
    EXPECT_EQ((*pieces[0].parcs)[0].begIndex, 2);
    EXPECT_EQ((*pieces[0].parcs)[0].endIndex, 3);
    EXPECT_EQ(MemHandleSize(reinterpret_cast<char**>(pieces[1].coords)), 3 * 16u);
    EXPECT_EQ(MemHandleSize(reinterpret_cast<char**>(pieces[1].parcs)), 0u);
    // Numbering restarts in each piece: input point 7 is point 2 here.
    EXPECT_EQ((*pieces[1].coords)[2].x, 6.0);
    // The pieces outlive the input memo, and each has to be disposed of by itself; clearing the
    // vector would not release them.
    DisposeRegularizedPolygon(pieces[0]);
    EXPECT_EQ(LiveRegularizedPolygons(), 1);
    DisposeRegularizedPolygon(pieces[1]);

    // Dropping the repeat leaves a single point, so no piece remains and the call fails. It also
    // empties the vector, which still held the two disposed pieces.
    PolygonMemo nothing = Memo({{{1, 1}, {1, 1}}}, counts);
    EXPECT_EQ(RegularizePolygon(Regularize_Polyline, counts, nothing, pieces), APIERR_IRREGULARPOLY);
    EXPECT_TRUE(pieces.empty());
    DisposePolygonMemo(nothing);
}

TEST_F(Drawing, LinesArcsAndCirclesRefuseCoordinatesThatAreNotFinite)
{
    Element line;
    line.header.type = ElementType_Line;
    line.fields["begC"][0] = 0.0;
    line.fields["begC"][1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(CallUndoableCommand(u"L", [&] { return CreateDrawingElement(line, {}, nullptr); }), APIERR_BADPARS);
    // Size is no fault: 1e300 is huge but finite, so the same line is now accepted.
    line.fields["begC"][1] = 1e300;
    EXPECT_EQ(CallUndoableCommand(u"L", [&] { return CreateDrawingElement(line, {}, nullptr); }), NoError);
    Element wall;
    wall.header.type = ElementType_Wall;
    EXPECT_EQ(CallUndoableCommand(u"W", [&] { return CreateDrawingElement(wall, {}, nullptr); }),
              APIERR_BADELEMENTTYPE);
}

TEST_F(Drawing, GroupsNeedTwoExistingUngroupedElementsAndAnUndoStep)
{
    const std::vector<Guid> lines = ThreeLines();
    ASSERT_EQ(lines.size(), 3u);
    // Called outside CallUndoableCommand, so it is refused although the list itself is good.
    EXPECT_EQ(GroupElements({lines[0], lines[1]}, Guid{}, 0), APIERR_NEEDSUNDOSCOPE);
    EXPECT_EQ(CallUndoableCommand(u"G", [&] { return GroupElements({lines[0]}, Guid{}, 0); }), APIERR_BADPARS);
    EXPECT_EQ(CallUndoableCommand(u"G", [&] { return GroupElements({lines[0], NewGuid()}, Guid{}, 0); }), APIERR_BADID);
    Guid group;
    EXPECT_EQ(CallUndoableCommand(u"G",
                                  [&] {
                                      return GroupElements({lines[0], lines[1]}, Guid{}, 0, &group);
                                  }),
              NoError);
    std::vector<Guid> members;
    ASSERT_EQ(GetGroupElements(group, members), NoError);
    EXPECT_EQ(members, (std::vector<Guid>{lines[0], lines[1]}));
    EXPECT_EQ(CallUndoableCommand(u"G",
                                  [&] {
                                      // lines[2] is free, but lines[1] is already in the group
                                      // made above, and one such member is enough to refuse the
                                      // list.
                                      return GroupElements({lines[1], lines[2]}, Guid{}, 0);
                                  }),
              APIERR_BADPARS);
    // The refused commands left no undo step, so this takes back the group itself, and its guid is
    // unknown afterwards.
    ASSERT_EQ(control::Undo(), NoError);
    EXPECT_EQ(GetGroupElements(group, members), APIERR_BADID);
}

// A refused group changes nothing; the first fault in the list answers.
TEST_F(Drawing, AGroupRefusesAGuidListedTwiceAndAnswersTheFirstFaultOfTheList)
{
    const std::vector<Guid> lines = ThreeLines();
    ASSERT_EQ(lines.size(), 3u);
    const Guid unknown = NewGuid();
    // The list is judged from the front. In {0, 0, unknown} the repeat comes first and answers
    // APIERR_BADPARS; in {0, unknown, 0} the unknown guid is met before the repeat and answers
    // APIERR_BADID. An unknown guid listed twice is already refused at its first place.
    const struct
    {
        std::vector<Guid> list;
        int32_t answer;
    } cases[] = {
        {{lines[0], lines[1], lines[0]}, APIERR_BADPARS}, {{lines[2], lines[2]}, APIERR_BADPARS},
        {{lines[0], lines[0], unknown}, APIERR_BADPARS},  {{lines[0], unknown, lines[0]}, APIERR_BADID},
        {{unknown, unknown, lines[1]}, APIERR_BADID},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallUndoableCommand(u"G", [&] { return GroupElements(c.list, Guid{}, 0); }), c.answer);
        // None of the three lines may carry a group after a refusal, including those listed ahead
        // of the fault.
        for (const Guid& line : lines) {
            Element now;
            ASSERT_EQ(GetElement(line, now), NoError);
            EXPECT_TRUE(now.header.group.IsNull());
        }
    }
    Guid group;
    ASSERT_EQ(CallUndoableCommand(u"G",
                                  [&] {
                                      return GroupElements({lines[2], lines[0], lines[1]}, Guid{}, 0, &group);
                                  }),
              NoError);
    std::vector<Guid> members;
    ASSERT_EQ(GetGroupElements(group, members), NoError);
    EXPECT_EQ(members, lines); // in the order they were made
}

TEST_F(Drawing, PenTablesAreEnumeratedWithTheirPens)
{
    auto settings = control::GetSettings();
    // Lets the attributes below be created directly, without an undo command around each call.
    settings.attributesNeedUndo = false;
    control::SetSettings(settings);
    Attribute model = control::StandardPenTable(u"Model", PenTable_InModel);
    Attribute layout = control::StandardPenTable(u"Layout", PenTable_InLayout);
    ASSERT_EQ(CreateAttribute(model), NoError);
    ASSERT_EQ(CreateAttribute(layout), NoError);
    std::vector<std::u16string> names;
    ASSERT_EQ(EnumerateAttributes(AttributeKind_PenTable, [&](const Attribute& a) { names.push_back(a.header.name); }),
              NoError);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Model", u"Layout"}));
    EXPECT_EQ(EnumerateAttributes(99, [](const Attribute&) {}), APIERR_BADID);

    AttributeDefinitions defs;
    ASSERT_EQ(GetAttributeDefinitions(AttributeKind_PenTable, model.header.index, defs), NoError);
    ASSERT_EQ(defs.items.size(), 255u);
    // Items count from 0 but pens from 1, so items[2] is pen 3. Colour parts are fractions of 1,
    // here 111 of 255.
    EXPECT_EQ(defs.items[2]["index"].asInt(), 3);
    EXPECT_DOUBLE_EQ(defs.items[2]["colour"][0].asDouble(), 111 / 255.0);
    // The definitions hold one memory block until they are disposed of; TearDown expects none.
    EXPECT_EQ(control::LiveBlocks(), 1);
    DisposeAttributeDefinitions(defs);
}

TEST_F(Drawing, AttributeFoldersAreMadeAlongThePathAndAttributesMoveIntoThem)
{
    auto settings = control::GetSettings();
    settings.attributesNeedUndo = false;
    control::SetSettings(settings);
    Attribute fill;
    fill.header.kind = AttributeKind_Fill;
    fill.header.name = u"Brick";
    ASSERT_EQ(CreateAttribute(fill), NoError);

    AttributeFolder folder;
    folder.kind = AttributeKind_Fill;
    // One entry for each level, outermost first. The inner folder has the same name as the fill,
    // so the path read back below is that of the folder and doesn't end in the attribute's own
    // name.
    folder.path = {u"Walls", u"Brick"};
    EXPECT_EQ(MoveAttributesAndFolders({}, {fill.header.guid}, folder), APIERR_BADPARS); // not there yet
    ASSERT_EQ(CreateAttributeFolder(folder), NoError);
    EXPECT_FALSE(folder.guid.IsNull());
    AttributeFolder again = folder;
    // Creating a path that already exists succeeds and adds nothing, which the count of two saved
    // folders at the end confirms.
    ASSERT_EQ(CreateAttributeFolder(again), NoError);
    EXPECT_EQ(again.guid, folder.guid);
    EXPECT_EQ(MoveAttributesAndFolders({}, {NewGuid()}, folder), APIERR_BADID);
    ASSERT_EQ(MoveAttributesAndFolders({}, {fill.header.guid}, folder), NoError);
    std::vector<std::u16string> path;
    ASSERT_EQ(GetAttributeFolderPath(AttributeKind_Fill, fill.header.index, path), NoError);
    EXPECT_EQ(path, folder.path);
    const Json::Value saved = control::ProjectAsJson();
    EXPECT_EQ(saved["attributeFolders"]["fill"].size(), 2u); // Walls, then Walls/Brick
}
