// The entity set, the base fields, colours, texts decoded from code pages and the mirror rule.
#include "DXFBlock.h"
#include "DXFEntities.h"
#include "DXFEntity.h"
#include "DxfTestHelpers.h"
#include "OwnedPairs.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dxftest;

namespace {

// The document is declared before the set, so the set is destroyed first, while the document it
// was built on still exists.
struct Converted
{
    std::unique_ptr<CACDocument> document = std::make_unique<CACDocument>(L"t.dxf");
    std::unique_ptr<CDXFEntities> set;
    std::string output;
};

// Runs CDXFEntities on bare pairs, without a file or sections around them. The pairs and tables
// are locals that end with this call, so tests look at the converted elements, the insert records
// and the output.
Converted Convert(const std::vector<Pair>& entities, const std::vector<Pair>& tablePairs = {})
{
    Converted c;
    const OwnedPairs tablesPairs(tablePairs);
    const DXFTables tables = BuildDXFTables(tablesPairs.Entries());
    const OwnedPairs pairs(entities);
    // Capture covers the constructor alone, so output holds just what the conversion prints.
    // GoogleTest allows one stdout capture at a time, so this must not run inside another one.
    testing::internal::CaptureStdout();
    c.set = std::make_unique<CDXFEntities>(pairs.Entries(), tables, c.document.get());
    c.output = testing::internal::GetCapturedStdout();
    return c;
}

// "Shown" has to stay first: an entity on an unknown layer takes its plot flag and its colour from
// the first layer. "Hidden" is not plotted, and the indexes of "Odd" and "Huge" lie outside the
// palette.
const std::vector<Pair> kLayers = {
    {0, "LAYER"}, {2, "Shown"}, {62, "3"},  {0, "LAYER"}, {2, "Hidden"}, {62, "1"},   {290, "0"},
    {0, "LAYER"}, {2, "Odd"},   {62, "-5"}, {0, "LAYER"}, {2, "Huge"},   {62, "300"},
};

} // namespace

// Ten entities leave four elements. The insert becomes a record, the line on "Hidden" is dropped,
// the viewport gives nothing, and three names are not known. The rest keep the order of the file.
TEST(DxfEntitySet, DispatchPlotFlagsAndOrder)
{
    const Converted c = Convert(
        {
            {0, "LINE"},     {8, "Shown"},
            {10, "1"},       {20, "2"},
            {11, "3"},       {21, "4"},
            {0, "INSERT"},   {8, "Shown"},
            {2, "Door"},     {10, "5"},
            {20, "6"},       {0, "CIRCLE"},
            {8, "Shown"},    {10, "7"},
            {20, "8"},       {40, "2"},
            {0, "LINE"},     {8, "Hidden"},
            {0, "LINE"},     {8, "NotInTable"},
            {0, "VIEWPORT"}, {10, "1"},
            {0, "POINT"},    {0, "ELLIPSE"},
            {0, "MLEADER"},  {0, "ARCALIGNEDTEXT"},
            {8, "Shown"},    {40, "1"},
        },
        kLayers);
    ASSERT_EQ(c.set->convertedElements.size(), 4u);
    EXPECT_NE(dynamic_cast<CACLine*>(c.set->convertedElements[0]), nullptr);
    EXPECT_NE(dynamic_cast<CACCircle*>(c.set->convertedElements[1]), nullptr);
    EXPECT_NE(dynamic_cast<CACLine*>(c.set->convertedElements[2]), nullptr); // first layer's flag
    EXPECT_NE(dynamic_cast<CACArc*>(c.set->convertedElements[3]), nullptr);
    ASSERT_EQ(c.set->insertRecords.size(), 1u);
    EXPECT_EQ(c.set->insertRecords[0].blockName, L"Door");
    // No code 50 was given, so the rotation stays at the lowest finite double. That keeps a
    // missing angle apart from a written 0.
    EXPECT_EQ(c.set->insertRecords[0].rotation, -1.7976931348623157e308);
    // Unknown names are printed one per line in file order. VIEWPORT is missing here because it is
    // a known kind, though it gives no element.
    EXPECT_EQ(c.output, "POINT\nELLIPSE\nMLEADER\n");
    // The converted elements are also entered in the document; the insert adds none.
    EXPECT_EQ(c.document->elements.size(), 4u);
}

// SEQEND hands the reading back to the entity list, so the LINE after the first polyline becomes
// an element of its own.
TEST(DxfEntitySet, PolylineGathersVerticesUpToSeqEnd)
{
    const Converted c = Convert({
        {0, "POLYLINE"}, {66, "1"},       {40, "0.5"}, {41, "0"},     {0, "VERTEX"}, {10, "0"}, {20, "0"},
        {0, "VERTEX"},   {10, "1"},       {20, "0"},   {0, "VERTEX"}, {10, "1"},     {20, "1"}, {0, "SEQEND"},
        {0, "LINE"},     {0, "POLYLINE"}, {40, "0"},   {41, "0.5"},   {0, "VERTEX"}, {10, "0"}, {20, "0"},
        {0, "SEQENDX"},  {0, "VERTEX"},   {10, "2"},   {20, "0"},
    });
    ASSERT_EQ(c.set->convertedElements.size(), 3u);
    auto* path = dynamic_cast<CACPath*>(c.set->convertedElements[0]);
    ASSERT_NE(path, nullptr);
    // Start width 0.5 and end width 0 give 2; the second polyline has 0 and 0.5 and gives 1.
    EXPECT_EQ(path->arrows, 2);
    ASSERT_EQ(path->subPaths.size(), 1u);
    // One segment for each of the three vertices.
    EXPECT_EQ(path->subPaths[0].segments.size(), 3u);
    EXPECT_NE(dynamic_cast<CACLine*>(c.set->convertedElements[1]), nullptr);
    // Without SEQEND the rest of the section belongs to the polyline.
    auto* open = dynamic_cast<CACPath*>(c.set->convertedElements[2]);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->arrows, 1);
    // SEQENDX does not end it: it is read as one more vertex.
    EXPECT_EQ(open->subPaths[0].segments.size(), 3u);
    // SEQENDX is not reported as an unknown name either, since the open polyline has already taken
    // it in.
    EXPECT_EQ(c.output, "");
}

// Five entities leave three elements. The empty TEXT and MTEXT go, but a MULTILEADER without text
// stays, with an empty string.
TEST(DxfEntitySet, TextsAreTrimmedAndEmptyOnesDropped)
{
    const Converted c = Convert({
        {0, "TEXT"},
        {1, ""},
        {0, "TEXT"},
        {1, "  Room 1\r\n"},
        {0, "MTEXT"},
        {1, ""},
        {0, "MULTILEADER"},
        {0, "LEADER"},
        {10, "0"},
        {20, "0"},
        {10, "1"},
        {20, "1"},
        {10, "2"},
        {20, "1"},
    });
    ASSERT_EQ(c.set->convertedElements.size(), 3u);
    auto* text = dynamic_cast<CACText*>(c.set->convertedElements[0]);
    ASSERT_NE(text, nullptr);
    // The two leading spaces and the trailing line break are cut; the space inside stays.
    EXPECT_EQ(text->text, L"Room 1");
    auto* leader = dynamic_cast<CACMultiLeader*>(c.set->convertedElements[1]);
    ASSERT_NE(leader, nullptr);
    EXPECT_EQ(leader->text, L"");
    auto* path = dynamic_cast<CACPath*>(c.set->convertedElements[2]);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->arrows, 1);
    ASSERT_EQ(path->subPaths[0].segments.size(), 3u);
    EXPECT_EQ(path->subPaths[0].segments[2].kind, TACPathSegment::kLine);
}

TEST(DxfEntities, ColoursFromEntityLayerAndPalette)
{
    // The colour is compared only when set is true, so -1 in the other cases just fills the field.
    struct Case
    {
        std::vector<Pair> pairs;
        bool set;
        int32_t color;
    };
    // Code 420 holds packed RGB: 16711935 is 0xFF00FF, and it wins although a 62 follows it. Index
    // 256 means by layer and so gives the green of "Shown", index 3. Index 0 means by block, which
    // stays open until the block is placed.
    const std::vector<Case> cases = {
        {{{62, "1"}}, true, 0xFF0000},
        {{{62, "7"}}, true, 0x000000},
        {{{420, "16711935"}, {62, "1"}}, true, 0xFF00FF},
        {{{8, "Shown"}}, true, 0x00FF00},
        {{{8, "Shown"}, {62, "256"}}, true, 0x00FF00},
        {{{8, "Missing"}}, true, 0x00FF00},      // first layer
        {{{8, "Hidden"}, {62, "0"}}, false, -1}, // by block
        {{{8, "Odd"}}, false, -1},               // a switched-off layer's negative index
        {{{8, "Huge"}}, false, -1},
        {{{62, "300"}}, false, -1},
    };
    for (const Case& k : cases) {
        std::vector<Pair> pairs = {{0, "LINE"}};
        pairs.insert(pairs.end(), k.pairs.begin(), k.pairs.end());
        std::vector<Pair> layers = kLayers;
        // Every layer is made plottable here. Otherwise the case on "Hidden" would convert to no
        // element and the size check below would fail.
        for (auto& p : layers)
            if (p.first == 290)
                p.second = "1";
        const Converted c = Convert(pairs, layers);
        ASSERT_EQ(c.set->convertedElements.size(), 1u);
        EXPECT_EQ(c.set->convertedElements[0]->IsColorSet(), k.set) << k.pairs[0].second;
        if (k.set) {
            EXPECT_EQ(c.set->convertedElements[0]->GetColor(), k.color) << k.pairs[0].second;
        }
    }
    // No LAYER table: no colour at all.
    const Converted bare = Convert({{0, "LINE"}, {8, "A"}});
    EXPECT_FALSE(bare.set->convertedElements[0]->IsColorSet());
}

// Odd indexes here are paler forms of the one before: 10 is pure red, and 11 lifts green and blue
// to 0x7F. Index 40 lies 45 degrees round the colour circle from red, so its green is 255 * 45 /
// 60 = 191, or 0xBF. Index 7 comes out black, not white. 0, 256 and -1 have no colour of their own
// and give -1.
TEST(DxfEntities, PaletteRule)
{
    const std::vector<std::pair<int, int32_t>> cases = {
        {1, 0xFF0000},   {7, 0x000000},   {8, 0x808080},  {9, 0xC0C0C0},  {10, 0xFF0000}, {11, 0xFF7F7F},
        {12, 0xA50000},  {13, 0xA55252},  {19, 0x261313}, {21, 0xFF9F7F}, {23, 0xA56752}, {40, 0xFFBF00},
        {250, 0x545454}, {255, 0xFFFFFF}, {0, -1},        {256, -1},      {-1, -1},
    };
    for (const auto& [index, rgb] : cases)
        EXPECT_EQ(DXFAciPalette(index), rgb) << index;
}

TEST(DxfEntities, TextsFromUtf8AndCodePages)
{
    // These bytes are not valid UTF-8, so the code page decides. 0x8A and 0x9E mean the same
    // letters in Windows-1250 and Windows-1252; the check of 0xA5 further down tells the two
    // apart, as it is U+0104 in the first and the yen sign in the second.
    EXPECT_EQ(DXFTextToWide("\x8A\x9E"), std::wstring(L"\u0160\u017E"));
    EXPECT_EQ(DXFTextToWide("\xC5\xA0\xC5\xBE"), std::wstring(L"\u0160\u017E"));
    EXPECT_EQ(DXFTextToWide("\xA5"), std::wstring(L"\u0104"));
    {
        // The page holds until the closing brace, so each scope needs a block of its own.
        DXFCodePageScope scope(DXFCodePageFromHeader("ANSI_1252"));
        EXPECT_EQ(DXFTextToWide("\xA5"), std::wstring(L"\u00A5"));
        EXPECT_EQ(DXFTextToWide("\xC5\xA0"), std::wstring(L"\u0160")); // UTF-8 stays UTF-8
    }
    {
        DXFCodePageScope scope(DXFCodePageFromHeader("ansi_1251"));
        EXPECT_EQ(DXFTextToWide("\xC0"), std::wstring(L"\u0410"));
    }
    {
        DXFCodePageScope scope(DXFCodePageFromHeader("DOS850"));
        EXPECT_EQ(DXFTextToWide("\x82"), std::wstring(L"\u00E9"));
    }
    {
        // An unknown page name leaves the default in force, the same U+0104 as without a scope.
        DXFCodePageScope scope(DXFCodePageFromHeader("NOSUCHPAGE"));
        EXPECT_EQ(DXFTextToWide("\xA5"), std::wstring(L"\u0104"));
    }
    EXPECT_EQ(DXFTextToWide("\xA5"), std::wstring(L"\u0104")); // the scope is over

    // Through a whole file with its header.
    const std::string header = Pairs({{9, "$ACADVER"}, {1, "AC1015"}, {9, "$DWGCODEPAGE"}, {3, "ANSI_1252"}});
    // The header's page must be in force before the entities are read. The space after \xA5 also
    // matters to the compiler: a hex escape takes in all hex digits that follow, so "\xA55" would
    // be one escape too large for a char.
    const Read r = ReadText(File(Pairs({{0, "TEXT"}, {1, "\xA5 5"}}), std::string(), header));
    ASSERT_EQ(r.All<CACText>().size(), 1u);
    EXPECT_EQ(r.First<CACText>()->text, L"\u00A5 5");
}

// Names are matched from their start: ARCALIGNEDTEXT counts as an arc, while LWPOLYLINE is not
// taken for a POLYLINE nor MULTILEADER for a LEADER. MLEADER begins like none of the known names
// and gives -1, as the empty name does.
TEST(DxfEntities, KindsByPrefix)
{
    EXPECT_EQ(DXFEntityKindFromName("ARCALIGNEDTEXT"), kDXFArc);
    EXPECT_EQ(DXFEntityKindFromName("LWPOLYLINE"), kDXFLWPolyline);
    EXPECT_EQ(DXFEntityKindFromName("POLYLINE"), kDXFPolyline);
    EXPECT_EQ(DXFEntityKindFromName("MTEXT"), kDXFMText);
    EXPECT_EQ(DXFEntityKindFromName("TEXT"), kDXFText);
    EXPECT_EQ(DXFEntityKindFromName("MULTILEADER"), kDXFMultileader);
    EXPECT_EQ(DXFEntityKindFromName("LEADER"), kDXFLeader);
    EXPECT_EQ(DXFEntityKindFromName("MLEADER"), -1);
    EXPECT_EQ(DXFEntityKindFromName("SEQEND"), kDXFSeqEnd);
    EXPECT_EQ(DXFEntityKindFromName(""), -1);
}

// The mirror negates x, so the centre (3, 4) becomes (-3, 4). An angle a becomes 180 - a, and the
// ends swap to keep the arc counterclockwise: 10 to 100 turns into 180 - 100 = 80 to 180 - 10 =
// 170.
TEST(DxfEntities, ExtrusionMinusOneMirrorsObjectCoordinatesInEitherPairOrder)
{
    const std::vector<Pair> after = {{0, "ARC"}, {10, "3"},   {20, "4"},  {30, "2"},  {40, "1"},
                                     {50, "10"}, {51, "100"}, {210, "0"}, {220, "0"}, {230, "-1"}};
    const std::vector<Pair> before = {{0, "ARC"}, {210, "0"}, {220, "0"}, {230, "-1"}, {10, "3"},
                                      {20, "4"},  {30, "2"},  {40, "1"},  {50, "10"},  {51, "100"}};
    // The extrusion may follow or precede the coordinates, so mirroring must not depend on whether
    // 230 was seen before 10.
    for (const auto& pairs : {after, before}) {
        const Converted c = Convert(pairs);
        auto* arc = dynamic_cast<CACArc*>(c.set->convertedElements.at(0));
        ASSERT_NE(arc, nullptr);
        EXPECT_EQ(arc->centerX, -3);
        EXPECT_EQ(arc->centerY, 4);
        EXPECT_DOUBLE_EQ(arc->startAngle, 80);
        EXPECT_DOUBLE_EQ(arc->endAngle, 170);
    }
    // Points of a LINE are world coordinates.
    const Converted line =
        Convert({{0, "LINE"}, {210, "0"}, {220, "0"}, {230, "-1"}, {10, "3"}, {20, "4"}, {11, "5"}, {21, "6"}});
    auto* l = dynamic_cast<CACLine*>(line.set->convertedElements.at(0));
    EXPECT_EQ(l->startX, 3);
    EXPECT_EQ(l->endX, 5);
    // Another extrusion keeps the values as read.
    const Converted tilted =
        Convert({{0, "CIRCLE"}, {10, "3"}, {20, "4"}, {40, "1"}, {210, "0.6"}, {220, "0"}, {230, "-0.8"}});
    EXPECT_EQ(dynamic_cast<CACCircle*>(tilted.set->convertedElements.at(0))->centerX, 3);
    // 210 and 220 may be left out; 230 = -1 alone is enough to mirror.
    const Converted circle = Convert({{0, "CIRCLE"}, {10, "3"}, {20, "4"}, {40, "1"}, {230, "-1"}});
    EXPECT_EQ(dynamic_cast<CACCircle*>(circle.set->convertedElements.at(0))->centerX, -3);
}

TEST(DxfEntities, BaseFieldsAndViewPort)
{
    const OwnedPairs pairs({{0, "LINE"}, {8, "L1"}, {6, "DASHED"}, {48, "2.5"}, {39, "0.3"}, {10, "1"}, {10, "9"}});
    const CDXFLine line(pairs.Entry());
    EXPECT_EQ(line.layerName, L"L1");
    EXPECT_EQ(line.lineTypeName, L"DASHED");
    EXPECT_EQ(line.lineTypeScale, 2.5);
    EXPECT_EQ(line.thickness, 0.3);
    EXPECT_EQ(line.x, 9); // the last one wins
    EXPECT_EQ(line.row, 2);

    const OwnedPairs vp({{0, "VIEWPORT"},
                         {10, "1"},
                         {230, "-1"},
                         {40, "10"},
                         {41, "5"},
                         {45, "20"},
                         {68, "1"},
                         {12, "1"},
                         {17, "2"},
                         {22, "3"},
                         {27, "4"}});
    const CDXFViewPort viewPort(vp.Entry());
    // The -1 under code 230 does not mirror a viewport's x.
    EXPECT_EQ(viewPort.x, 1);
    EXPECT_TRUE(viewPort.active);
    // Each sum adds two points' coordinates: codes 12 and 17 give 1 + 2 = 3, codes 22 and 27 give
    // 3 + 4 = 7.
    EXPECT_EQ(viewPort.viewCenterSumX, 3);
    EXPECT_EQ(viewPort.viewCenterSumY, 7);
}

TEST(DxfEntities, BlocksByName)
{
    CACDocument document(L"b");
    const OwnedPairs door({{0, "BLOCK"}, {2, "Door"}, {10, "1"}, {0, "LINE"}, {10, "2"}});
    const OwnedPairs odd({{0, "BLOCK"}, {2, "\x8A"}, {0, "CIRCLE"}, {40, "1"}});
    testing::internal::CaptureStdout();
    const CDXFBlock a(door.Entries(), DXFTables(), &document);
    const CDXFBlock b(odd.Entries(), DXFTables(), &document);
    // The BLOCK entry goes through the same conversion as the entities after it and is printed as
    // an unknown name, once per block.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BLOCK\nBLOCK\n");
    EXPECT_EQ(a.name, L"Door");
    // The second code 10 belongs to the LINE, so the block holds one element.
    EXPECT_EQ(a.convertedElements.size(), 1u);
    EXPECT_EQ(b.name, L"\u0160"); // not UTF-8: the drawing's code page, as for the INSERT
    EXPECT_EQ(FindDXFBlock({&a, &b}, L"Door"), &a);
    // The comparison is case-sensitive, so "door" matches neither block. With no match the first
    // block of the list is returned, here b, and an empty list gives null.
    EXPECT_EQ(FindDXFBlock({&b, &a}, L"door"), &b);
    // An INSERT reads the same bytes the same way and so finds its block.
    const OwnedPairs insert({{0, "INSERT"}, {2, "\x8A"}});
    EXPECT_EQ(CDXFInsert(insert.Entry()).blockName, L"\u0160");
    EXPECT_EQ(FindDXFBlock({&a, &b}, CDXFInsert(insert.Entry()).blockName), &b);
    EXPECT_EQ(FindDXFBlock({}, L"Door"), nullptr);
}
