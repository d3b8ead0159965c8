// The walk of the document creator base: runs, hook order, measuring,
// cancelling, failures, scopes of groups and blocks.
#include "BuildDocument.h"
#include "RecordingCreator.h"
#include "support/LoggedErrors.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <stdexcept>

using kvtest::Creator;
using kvtest::DocBuilder;
using kvtest::Joined;

namespace {

// A run without elements still makes the walk's container, asks for the groups and hands the
// container back. A host can therefore rely on NewElementGroup and DeleteElementGroup coming as a
// pair, with CreateGroups between them while the container is still alive.
TEST(CreatorRun, EmptyDocumentStillOpensAndClosesItsRun)
{
    DocBuilder b;
    Creator c;
    EXPECT_EQ(c.Run(b.doc), 0);
    EXPECT_EQ(Joined(c.Names()), "CreateDocument GetStoryIndex NewElementGroup CreateGroups DeleteElementGroup");
    EXPECT_TRUE(c.GetCreatedDocumentAABB().IsEmpty());
    // With no text met, the maximum stays at its starting value of 1e-9, not at zero.
    EXPECT_EQ(c.maxTextSize, 1e-9);
    // The assertion has to stop the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(c.progress.reports.empty());
    const auto& last = c.progress.reports.back();
    EXPECT_EQ(last.value, 100.0);
    EXPECT_EQ(last.maximum, 100.0);
    EXPECT_EQ(last.minimum, 0.0);
    // The list keeps the deleted containers' pointers until the next run.
    EXPECT_EQ(c.GetElementsGroupVector().size(), 1u);
}

// Line type and pen are asked for before CreateLineElement, so the creating hook receives finished
// attributes. The recorded order is part of what a host depends on, which is why the whole
// sequence is compared and not just the counts.
TEST(CreatorRun, HooksGetStoryLayerAndTheWalksContainer)
{
    DocBuilder b;
    b.Line(0, 0, 3, 4)->startZ = 2;
    b.doc.topElements.back()->lineTypeName = L"DASHED";
    // The list holds base pointers, so reaching endZ takes a downcast. It is unchecked and relies
    // on the line added above still being the last top-level element.
    static_cast<CACLine*>(b.doc.topElements.back())->endZ = 2;
    Creator c;
    c.story = 7;
    ASSERT_EQ(c.Run(b.doc), 0);
    EXPECT_EQ(Joined(c.Names()),
              "CreateDocument GetStoryIndex NewElementGroup GetLineTypeIndex GetPenForColor CreateLineElement "
              "CreateGroups DeleteElementGroup");
    const auto line = c.Of("CreateLineElement").at(0);
    EXPECT_EQ(line.story, 7);
    // Layer 1 is what elements get while no group has named a layer.
    EXPECT_EQ(line.layer, 1);
    EXPECT_EQ(line.container, c.Of("NewElementGroup").at(0).container);
    EXPECT_EQ(line.p1.z, 2.0);
    EXPECT_EQ(line.p2.z, 2.0);
    EXPECT_EQ(c.Of("GetPenForColor").at(0).v1, 0.0); // the flag is always false
    const TACBoundingBox& box = c.GetCreatedDocumentAABB();
    EXPECT_EQ(box.minX, 0.0);
    EXPECT_EQ(box.minZ, 2.0);
    EXPECT_EQ(box.maxX, 3.0);
    EXPECT_EQ(box.maxY, 4.0);
    EXPECT_EQ(box.maxZ, 2.0);
    // Progress: one report per top-level element through the 4-of-5 phase,
    // then the caller's own 100.
    ASSERT_EQ(c.progress.reports.size(), 2u);
    // The report comes before its element is handled, so the first of one element says 0 and not a
    // finished share.
    EXPECT_EQ(c.progress.reports[0].value, 0.0);
    EXPECT_EQ(c.progress.reports[1].value, 100.0);
}

// Passing true as the second argument of Run makes it measure: the box is built from the geometry
// alone, and CreateGroups is left out along with the element hooks. The container is still made
// and deleted, and GetDrawingScale is still asked for because a text needs it for its margin.
TEST(CreatorRun, MeasuringCallsNoLineTypePenElementOrGroupHooks)
{
    DocBuilder b;
    auto* line = b.Line(0, 0, 10, 0);
    line->lineTypeName = L"DASHED";
    line->color = 0x00FF00;
    b.Circle(5, 5, 1);
    b.Text(L"t", 1, 1);
    auto* leader = b.Add<CACMultiLeader>();
    // Placed far out on purpose: if the leader counted, maxX would be at least 500 instead of 11.
    leader->x = 500;
    b.Path({{{0, 0}, {1, 20}}});
    Creator c;
    ASSERT_EQ(c.Run(b.doc, true), 0);
    EXPECT_EQ(Joined(c.Names()), "CreateDocument GetStoryIndex NewElementGroup GetDrawingScale DeleteElementGroup");
    const TACBoundingBox& box = c.GetCreatedDocumentAABB();
    // The text's margin is 10; the multileader adds nothing.
    EXPECT_EQ(box.minX, -9.0);
    // The text at x 1 reaches 1 + 10 = 11 and so beats the line's end at 10. The maxY below comes
    // from the path's second point at 20, which beats the text's 1 + 10.
    EXPECT_EQ(box.maxX, 11.0);
    EXPECT_EQ(box.maxY, 20.0);
    // The next run is not measuring any more.
    c.calls.clear();
    // The recorded calls pile up over runs, so they had to be cleared for these counts to describe
    // the second run alone.
    c.Run(b.doc, false);
    EXPECT_EQ(c.Count("CreateLineElement"), 1u);
    EXPECT_EQ(c.Count("CreateGroups"), 1u);
}

// Cancelling is an early end, not an abort: the loop stops, but the closing steps still run. With
// stopAt 3, elements 0 and 1 are created, the third is refused before its hook is called, and the
// groups, the container and the final report follow as usual.
TEST(CreatorRun, CancelEndsTheWalkAndStillClosesTheRun)
{
    DocBuilder b;
    for (int i = 0; i < 5; ++i)
        b.Line(i, 0, i, 1);
    Creator c;
    c.progress.stopAt = 3; // the third element's report answers false
    // A cancelled run answers 1, the same value that a failed dimension or multileader gives, so
    // callers cannot tell the two apart by the result.
    EXPECT_EQ(c.Run(b.doc), 1);
    EXPECT_EQ(c.Count("CreateLineElement"), 2u);
    EXPECT_EQ(c.Count("CreateGroups"), 1u);
    EXPECT_EQ(c.Count("DeleteElementGroup"), 1u);
    EXPECT_EQ(c.liveContainers, 0);
    EXPECT_EQ(c.progress.reports.back().value, 100.0);
    // What was measured before the cancel is in the box.
    EXPECT_EQ(c.GetCreatedDocumentAABB().maxX, 1.0);
}

// The result follows the last dimension or multileader in document order: zero gives 0 and a
// failure gives 1, whatever the hook's own number was. A result other than 0 from CreateGroups
// replaces that and is passed on unchanged, so 9 stays 9 and -4 stays -4, while a dimension's 5
// becomes 1.
TEST(CreatorRun, ResultsOfDimensionsMultileadersAndGroups)
{
    struct Case
    {
        int dimension;
        int leader;
        // Sets the order in which the two elements are added, and with it which of their results
        // is seen last.
        bool leaderLast;
        int groups;
        int expected;
    } cases[] = {
        {0, 0, true, 0, 0},   {5, 0, true, 0, 0},  // a later multileader succeeded
        {0, 5, true, 0, 1},   {5, 0, false, 0, 1}, // the dimension came last
        {5, 0, false, 9, 9},                       // the groups' error wins
        {0, 0, true, -4, -4},
    };
    for (const Case& k : cases) {
        DocBuilder b;
        CACDimension* dimension = nullptr;
        if (k.leaderLast) {
            dimension = b.Add<CACDimension>();
            b.Add<CACMultiLeader>();
        } else {
            b.Add<CACMultiLeader>();
            dimension = b.Add<CACDimension>();
        }
        dimension->endX = 1;
        b.Line(0, 0, 1, 1); // other hooks' results do not count
        Creator c;
        c.dimensionResult = k.dimension;
        c.leaderResult = k.leader;
        c.groupsResult = k.groups;
        // The streamed numbers identify the failing row, since the rows share this one
        // expectation.
        EXPECT_EQ(c.Run(b.doc), k.expected) << k.dimension << " " << k.leader << " " << k.groups;
    }
}

// The circle sits in a block, so the exception passes through two walks, the block's and the top
// one, each with a container of its own. Both have to be deleted on the way out, hence the count
// of 2.
TEST(CreatorRun, AThrowingHookStillDeletesTheContainers)
{
    DocBuilder b;
    // These nodes let the second run report the two top-level elements. They are handed over by
    // address, so they have to stay alive through both runs.
    TiXmlElement lineNode("line"), useNode("use");
    b.Line(0, 0, 1, 1)->SetParsedXMLNode(&lineNode);
    b.OpenBlock("B");
    b.Circle(0, 0, 1);
    b.CloseBlock();
    b.Use("B")->SetParsedXMLNode(&useNode);
    Creator c;
    c.throwIn = "CreateCircleElement";
    EXPECT_THROW(c.Run(b.doc), std::runtime_error);
    EXPECT_EQ(c.liveContainers, 0);
    EXPECT_EQ(c.Count("DeleteElementGroup"), 2u);
    // The creator is usable again, and not left measuring or inside a block.
    c.throwIn.clear();
    c.calls.clear();
    // The crop lies away from the origin, so both the line to (1, 1) and the circle of radius 1
    // miss it. A creator still measuring, or still counting B as open, could not be expected to
    // list both nodes.
    TACBoundingBox crop;
    crop.minX = 10;
    crop.minY = 10;
    crop.maxX = 20;
    crop.maxY = 20;
    EXPECT_EQ(c.Run(b.doc, false, true, crop), 0);
    EXPECT_EQ(c.GetXMLNodesOutsideCrop().size(), 2u); // the line and the use
}

// GetDocumentAABB is a question about a document and must leave no trace in the creator: the box
// is returned, the text size goes out through maxText, and createdBox keeps what earlier runs
// gathered.
TEST(CreatorRun, GetDocumentAABBLeavesTheCreatedBoxAlone)
{
    DocBuilder b;
    b.Line(0, 0, 10, 5);
    auto* text = b.Text(L"x", 0, 0);
    kvtest::Attributes(text)->textSize = 2.5;
    text->drawAttributes->color = 0xFFFFFF;
    Creator c;
    c.createdBox.Extend(100, 100, 0, 0);
    // A recognisable value in a field that measuring has no use for. The byte comparison below
    // then also notices a box that was reset and filled again with equal limits.
    c.createdBox.reserved = 77;
    const TACBoundingBox before = c.createdBox;
    TACTransformation t = TACTransformation::Translation(1, 0);
    double maxText = 0;
    const TACBoundingBox box = c.GetDocumentAABB(b.doc, 2.0, t, maxText, TACBoundingBox());
    EXPECT_EQ(std::memcmp(&before, &c.createdBox, sizeof before), 0);
    // scale 2 after the translation: x from 2 to 22; the text margin 10 * 2.
    EXPECT_EQ(box.minX, 2.0 - 20.0);
    // The line's right end gives (10 + 1) * 2 = 22, and the text at (0 + 1) * 2 = 2 plus its
    // margin of 20 reaches the same place.
    EXPECT_EQ(box.maxX, 22.0);
    // The text size is reported as the record has it, not multiplied by the scale of 2.
    EXPECT_EQ(maxText, 2.5);
    EXPECT_EQ(c.Count("CreateTextElement"), 0u);
    EXPECT_EQ(c.liveContainers, 0);
}

// Run extends the created box and does not reset it, so one creator can place several documents
// and end with their union. For the box of a single document, use a fresh creator or
// GetDocumentAABB.
TEST(CreatorRun, TwoDocumentsAccumulateInTheCreatedBox)
{
    DocBuilder one, two;
    one.Line(0, 0, 1, 1);
    two.Line(5, 5, 6, 7);
    Creator c;
    c.Run(one.doc);
    c.Run(two.doc);
    const TACBoundingBox& box = c.GetCreatedDocumentAABB();
    EXPECT_EQ(box.minX, 0.0);
    EXPECT_EQ(box.maxX, 6.0);
    EXPECT_EQ(box.maxY, 7.0);
}

// The text in block B counts because B is used, so the nested walk has to feed the same maximum as
// the top one: 7 from the block beats 3 from the top. The leader's 50 would win if multileaders
// took part.
TEST(CreatorRun, MaxTextSizeIsTheLargestSizeInForceAtAnyText)
{
    DocBuilder b;
    b.Line(0, 0, 1, 1);
    {
        Creator c;
        c.Run(b.doc);
        EXPECT_EQ(c.maxTextSize, 1e-9);
    }
    b.OpenBlock("B");
    kvtest::Attributes(b.Text(L"in block", 0, 0))->textSize = 7;
    b.CloseBlock();
    kvtest::Attributes(b.Text(L"top", 0, 0))->textSize = 3;
    b.Use("B");
    auto* leader = b.Add<CACMultiLeader>(); // does not count
    kvtest::Attributes(leader)->textSize = 50;
    Creator c;
    c.Run(b.doc);
    EXPECT_EQ(c.maxTextSize, 7.0);
}

// Each of these elements is skipped without a hook, without an effect on the box and without
// changing the result. The line carrying a pattern starts at 0, so a minX of 2 shows that it was
// not even measured.
TEST(CreatorRun, PatternContentUndefinedBlocksAndViewportsArePassedOver)
{
    DocBuilder b;
    TACPattern pattern;
    b.Line(0, 0, 1, 1)->SetPattern(&pattern);
    b.Use("nowhere");
    b.Add<CACViewPort>();
    b.Line(2, 2, 3, 3);
    Creator c;
    EXPECT_EQ(c.Run(b.doc), 0);
    ASSERT_EQ(c.Count("CreateLineElement"), 1u);
    EXPECT_EQ(c.Of("CreateLineElement")[0].p1.x, 2.0);
    EXPECT_EQ(c.GetCreatedDocumentAABB().minX, 2.0);
}

// A block is skipped, and the error logged, when it is already open in the current chain of uses.
// The check concerns the chain and not the whole document, so the same block may be placed again
// through another use.
TEST(CreatorBlocks, ABlockThatUsesItselfIsPlacedOncePerChain)
{
    DocBuilder b;
    b.OpenBlock("A");
    b.Line(0, 0, 1, 0);
    b.Use("A", 10, 0); // directly
    b.Use("B", 0, 10);
    b.CloseBlock();
    b.OpenBlock("B");
    b.Circle(0, 0, 1);
    b.Use("A", 0, 0); // through B
    b.CloseBlock();
    b.Use("A");
    b.Use("B", 100, 0);
    Creator c;
    // Created before the run, so that it is there to collect what the walk logs.
    kvtest::LoggedErrors errors;
    EXPECT_EQ(c.Run(b.doc), 0);
    // A: its line, B's circle; B at 100: its circle, A's line (A inside it
    // skips B again).
    EXPECT_EQ(c.Count("CreateLineElement"), 2u);
    EXPECT_EQ(c.Count("CreateCircleElement"), 2u);
    EXPECT_TRUE(errors.Contains("block \"A\" uses itself"));
    EXPECT_TRUE(errors.Contains("block \"B\" uses itself"));
    EXPECT_EQ(c.liveContainers, 0);
}

TEST(CreatorBlocks, PlacementMapsBlockContentByUseTransformThenOffset)
{
    DocBuilder b;
    b.OpenBlock("B");
    b.Line(0, 0, 1, 0);
    b.CloseBlock();
    auto* use = b.Use("B", 5, 0);
    // The line's end (1, 0) goes to (1, 100) by this transform and then to (6, 100) by the use's
    // offset of 5.
    use->SetTranformation(kvtest::Transform(TACTransformation::Translation(0, 100)));
    Creator c;
    c.Run(b.doc);
    const auto line = c.Of("CreateLineElement").at(0);
    EXPECT_EQ(line.p1.x, 5.0);
    EXPECT_EQ(line.p1.y, 100.0);
    EXPECT_EQ(line.p2.x, 6.0);
    // The block walk has its own container.
    EXPECT_EQ(c.Count("NewElementGroup"), 2u);
    EXPECT_EQ(line.container, c.Of("NewElementGroup")[1].container);
    // Only the top walk reports progress: one report and the final 100.
    EXPECT_EQ(c.progress.reports.size(), 2u);
}

// Names that the walk knows are settled without the host; others go to GetLineTypeIndex, whose
// answer here is 42. HIDDEN is matched with its case, so "hidden" goes to the host, whereas
// Continuous and ByBlock match in the spellings listed. These and the empty name leave the line
// type at -1.
TEST(CreatorScopes, LineTypeNames)
{
    struct Case
    {
        const wchar_t* name;
        int expectedLineType;
        bool asksHost;
    } cases[] = {
        {L"HIDDEN", 8, false},   {L"hidden", 42, true},   {L"Continuous", -1, false}, {L"CONTINUOUS", -1, false},
        {L"byblock", -1, false}, {L"ByBlock", -1, false}, {L"DASHDOT", 42, true},     {L"", -1, false},
    };
    for (const Case& k : cases) {
        DocBuilder b;
        auto* line = b.Line(0, 0, 1, 1);
        line->lineTypeName = k.name;
        line->lineTypeScale = 70000.7; // kept to 16 bits: 70000 - 65536
        line->thickness = 0.25;
        Creator c;
        c.Run(b.doc);
        const auto hook = c.Of("CreateLineElement").at(0);
        EXPECT_EQ(hook.attributes.lineType, k.expectedLineType) << std::string(k.name, k.name + wcslen(k.name));
        // An assertion, because the branch below indexes the first recorded call.
        ASSERT_EQ(c.Count("GetLineTypeIndex"), k.asksHost ? 1u : 0u);
        if (k.asksHost) {
            // When the host was asked, textSize carries the line type scale: 70000.7 loses its
            // fraction and then 65536, leaving 4464. The host itself gets the full 70000.7, as the
            // check of v2 shows.
            EXPECT_EQ(hook.attributes.textSize, 4464.0);
            EXPECT_EQ(c.Of("GetLineTypeIndex")[0].v1, 0.25);
            EXPECT_EQ(c.Of("GetLineTypeIndex")[0].v2, 70000.7);
        } else {
            EXPECT_EQ(hook.attributes.textSize, -1.0);
        }
    }
}

// An element's record is laid over the one in force field by field, and each field has its own
// value for "not set". For the colour that is white, since black is 0 and must be able to
// override.
TEST(CreatorScopes, ElementRecordsOverrideAndOnlyWhiteKeepsTheColour)
{
    DocBuilder b;
    auto* group = b.Group("g");
    auto* ga = kvtest::Attributes(group);
    ga->pen = 5;
    ga->color = 0x123456;
    ga->lineWidth = 0.5;
    ga->fontFamily = "Serif";
    auto* black = b.Line(0, 0, 1, 1);
    // A width of -1 means not set, so the group's 0.5 stays. Pen and font are left at their
    // defaults and are inherited too, but the colour 0 replaces 0x123456.
    kvtest::Attributes(black)->lineWidth = -1.0; // colour 0: black
    auto* white = b.Line(0, 0, 1, 1);
    auto* wa = kvtest::Attributes(white);
    wa->color = 0xFFFFFF;
    wa->pen = 9;
    wa->lineType = 3;
    wa->textSize = 4;
    wa->fontFamily = "Mono";
    b.End();
    Creator c;
    c.Run(b.doc);
    const auto lines = c.Of("CreateLineElement");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].attributes.color, 0u);
    EXPECT_EQ(lines[0].attributes.pen, 5);
    EXPECT_EQ(lines[0].attributes.lineWidth, 0.5);
    EXPECT_EQ(lines[0].attributes.fontFamily, "Serif");
    EXPECT_EQ(lines[1].attributes.color, 0x123456u);
    EXPECT_EQ(lines[1].attributes.pen, 9);
    EXPECT_EQ(lines[1].attributes.lineType, 3);
    EXPECT_EQ(lines[1].attributes.textSize, 4.0);
    EXPECT_EQ(lines[1].attributes.fontFamily, "Mono");
}

TEST(CreatorScopes, GroupsNestAttributesTransformsAndLayers)
{
    DocBuilder b;
    b.Line(0, 0, 0, 0); // 0: base attributes
    auto* outer = b.Group("Outer");
    outer->SetTranformation(kvtest::Transform(TACTransformation::Translation(10, 0)));
    auto* oa = kvtest::Attributes(outer);
    oa->pen = 4;
    oa->color = 0xFFFFFF;
    auto* inner = b.Group(""); // no attributes, no name
    // With neither attributes nor a name, this group adds its scale and nothing else, so pen 4 and
    // layer 6 pass through it to the line inside.
    inner->SetTranformation(kvtest::Transform(TACTransformation::Scale(2, 2)));
    auto* l1 = b.Line(1, 0, 1, 0); // 1: base . outer . inner . own
    l1->SetTranformation(kvtest::Transform(TACTransformation::Translation(0, 1)));
    b.End();
    b.Line(1, 0, 1, 0);           // 2: outer only, outer's pen
    auto* use = b.Use("nothing"); // a use's own attributes stay its own
    kvtest::Attributes(use)->pen = 77;
    b.Line(0, 0, 0, 0); // 3: still the outer pen
    b.End();
    b.Line(0, 0, 0, 0); // 4: base again; layer of Outer stays
    b.End();            // an end too many changes nothing
    b.Line(0, 0, 0, 0); // 5
    Creator c;
    c.layers[L"Outer"] = 6;
    c.Run(b.doc);
    const auto lines = c.Of("CreateLineElement");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].attributes.pen, -1);
    EXPECT_EQ(lines[0].layer, 1);
    // From the inside out: (1, 0) moves to (1, 1) by the line's own transform, doubles to (2, 2)
    // in the inner group and shifts to (12, 2) in the outer one.
    EXPECT_EQ(lines[1].p1.x, 12.0);
    EXPECT_EQ(lines[1].p1.y, 2.0);
    EXPECT_EQ(lines[1].attributes.pen, 4);
    EXPECT_EQ(lines[1].layer, 6);
    EXPECT_EQ(lines[2].p1.x, 11.0);
    EXPECT_EQ(lines[2].attributes.pen, 4);
    EXPECT_EQ(lines[3].attributes.pen, 4);
    EXPECT_EQ(lines[4].attributes.pen, -1);
    EXPECT_EQ(lines[4].p1.x, 0.0);
    EXPECT_EQ(lines[4].layer, 6);
    EXPECT_EQ(lines[5].attributes.pen, -1);
    EXPECT_EQ(lines[5].layer, 6);
    // Names: label, else id, else layer; answers of 0 or less keep the layer.
    EXPECT_EQ(c.Count("GetLayerIndex"), 1u);
    EXPECT_EQ(c.Of("GetLayerIndex")[0].text, L"Outer|Outer");
}

// The first two groups show where a layer name comes from, the other three what groupColor does. A
// group colour sets both pen and colour and wins over the record's own colour, but it takes effect
// through the attribute record, so a group without one ignores it.
TEST(CreatorScopes, GroupNamesAndGroupColours)
{
    DocBuilder b;
    auto* byLayer = b.Group("");
    byLayer->layer = "Walls";
    b.Line(0, 0, 0, 0);
    b.End();
    auto* refused = b.Group("");
    refused->id = "Refused";
    b.Line(0, 0, 0, 0);
    b.End();
    auto* named = b.Group("Named");
    named->groupColor = 3;
    kvtest::Attributes(named)->color = 0xFFFFFF;
    b.Line(0, 0, 0, 0);
    b.End();
    auto* unnamed = b.Group("");
    unnamed->groupColor = 0x10005; // the pen takes the low 16 bits
    // Called for its side effect: the group now has a record, which is what lets its groupColor
    // count.
    kvtest::Attributes(unnamed);
    b.Line(0, 0, 0, 0);
    b.End();
    auto* noRecord = b.Group("");
    noRecord->groupColor = 9; // without attributes the colour does nothing
    b.Line(0, 0, 0, 0);
    b.End();
    Creator c;
    c.layers[L"Walls"] = 12;
    // An answer of 0 is a refusal, so the line in this group stays on layer 12 from the group
    // before.
    c.layers[L"Refused"] = 0;
    c.Run(b.doc);
    const auto lines = c.Of("CreateLineElement");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].layer, 12);
    EXPECT_EQ(lines[1].layer, 12);
    EXPECT_EQ(lines[2].attributes.pen, 3);
    EXPECT_EQ(lines[2].attributes.color, 3u);
    // 0x10005 cut to 16 bits is 5 for the pen, while the colour below keeps the whole value.
    EXPECT_EQ(lines[3].attributes.pen, 5);
    EXPECT_EQ(lines[3].attributes.color, 0x10005u);
    EXPECT_EQ(lines[4].attributes.pen, -1);
    EXPECT_EQ(lines[4].attributes.color, 0u);
}

// An element's own colour is turned into a pen by the host, here always 11. The scale in the
// attributes belongs to the walk and is the same for both lines, although the second is enlarged
// ten times.
TEST(CreatorScopes, PenFromColourAndTheWalkScale)
{
    DocBuilder b;
    auto* coloured = b.Line(0, 0, 1, 0);
    coloured->color = 0xFF0000;
    auto* scaled = b.Line(0, 0, 1, 0);
    scaled->SetTranformation(kvtest::Transform(TACTransformation::Scale(10, 10)));
    Creator c;
    c.penForColor = 11;
    // An eighth of a turn makes the difference visible: the matrix entry a is then about 2 * 0.707
    // = 1.414, so the scale of 2 cannot simply be read from it.
    TACTransformation rotated = TACTransformation::Rotation(3.14159265358979 / 4);
    c.Run(b.doc, false, true, TACBoundingBox(), 2.0, rotated);
    const auto lines = c.Of("CreateLineElement");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].attributes.pen, 11);
    EXPECT_EQ(lines[1].attributes.pen, -1); // no colour: the pen stays
    // The walk's scale, not the element's: scale 2, rotation kept out.
    EXPECT_NEAR(lines[0].attributes.scale, 2.0, 1e-12);
    EXPECT_NEAR(lines[1].attributes.scale, 2.0, 1e-12);
}

// The base transformation adds the origin first and scales afterwards, so tx is 2 * 100 and ty is
// 2 * -50. The crop is given in drawing coordinates and goes through the same mapping: x from
// (-100 + 100) * 2 = 0 to (0 + 100) * 2 = 200, y from (50 - 50) * 2 = 0 to (60 - 50) * 2 = 20.
TEST(CreatorRun, BaseTransformationUsesScaleOriginAndTheCropInHostCoordinates)
{
    DocBuilder b;
    b.doc.originX = 100;
    b.doc.originY = -50;
    b.Line(0, 60, 1, 61);
    Creator c;
    const TACTransformation base = c.PrepareBaseTransformation(2.0, 100, -50);
    EXPECT_EQ(base.a, 2.0);
    EXPECT_EQ(base.d, 2.0);
    EXPECT_EQ(base.tx, 200.0);
    EXPECT_EQ(base.ty, -100.0);
    TACBoundingBox crop;
    crop.minX = -100;
    crop.minY = 50;
    crop.maxX = 0;
    crop.maxY = 60;
    c.Run(b.doc, false, true, crop, 2.0);
    EXPECT_EQ(c.Of("CreateLineElement").at(0).p1.x, 200.0);
    EXPECT_EQ(c.cropBox.minX, 0.0);
    EXPECT_EQ(c.cropBox.minY, 0.0);
    EXPECT_EQ(c.cropBox.maxX, 200.0);
    EXPECT_EQ(c.cropBox.maxY, 20.0);
    // The crop names no heights of its own, so z is opened wide and does not decide what lies
    // outside.
    EXPECT_EQ(c.cropBox.minZ, -1e8);
    EXPECT_EQ(c.cropBox.maxZ, 1e8);
}

} // namespace

namespace {

// The creator owns what its measurer holds, and its destructor gives it back. The counters cover
// the whole process, so the test compares differences and not totals.
TEST(CreatorMeasuring, TheCreatorReleasesItsContextAndEveryFont)
{
    const kvos::TextMeasuringCounts before = kvos::GetTextMeasuringCounts();
    {
        // The inner scope ends the creator's life before the counters are read again.
        kvtest::Creator c;
        TTextMeasurer& m = c.GetTextMeasurer();
        EXPECT_EQ(m.screenContext, nullptr); // none until first use
        m.screenContext = kvos::GetScreenContext();
        kvos::FontRequest request;
        request.face = L"Sans";
        for (int size : {10, 12}) {
            request.height = size;
            m.fonts["Sans" + std::to_string(size)] = kvos::CreateFontFor(request);
        }
        // A failed font stays in the map as null and must be passed over on release: three
        // entries, but two deletions.
        m.fonts["missing"] = nullptr; // a font that could not be made
    }
    const kvos::TextMeasuringCounts after = kvos::GetTextMeasuringCounts();
    EXPECT_EQ(after.fontsCreated - before.fontsCreated, 2);
    EXPECT_EQ(after.fontsDeleted - before.fontsDeleted, 2);
    EXPECT_EQ(after.contextsObtained - before.contextsObtained, 1);
    EXPECT_EQ(after.contextsReleased - before.contextsReleased, 1);
    // A creator that never measured releases nothing.
    {
        kvtest::Creator unused;
    }
    EXPECT_EQ(kvos::GetTextMeasuringCounts().contextsReleased, after.contextsReleased);
}

} // namespace

namespace {

// Different blocks in a row do not trip the check for a block using itself, so the depth has a
// limit of its own. Each level draws one line, which makes the line count equal to the number of
// levels walked. Cutting the chain is logged and is not a failure of the run.
TEST(CreatorBlocks, ChainsOfBlocksDeeperThanTheLimitAreCut)
{
    DocBuilder b;
    const size_t depth = CDocumentCreatorBase::kMaxBlockNesting + 50;
    for (size_t i = 0; i < depth; ++i) {
        // Block b0 uses b1 before b1 is defined. That works because the run starts after the whole
        // chain has been built.
        b.OpenBlock("b" + std::to_string(i));
        b.Line(0, 0, 1, 0);
        if (i + 1 < depth)
            b.Use("b" + std::to_string(i + 1), 1, 0);
        b.CloseBlock();
    }
    b.Use("b0");
    Creator c;
    kvtest::LoggedErrors errors;
    EXPECT_EQ(c.Run(b.doc), 0);
    EXPECT_EQ(c.Count("CreateLineElement"), CDocumentCreatorBase::kMaxBlockNesting);
    EXPECT_TRUE(errors.Contains("blocks nested deeper than 256"));
    EXPECT_EQ(c.liveContainers, 0);
}

} // namespace
