// The file reader, sections, entries and tables.
#include "DXFTables.h"
#include "DxfTestHelpers.h"
#include "Foundation/MKVProgressListener.h"
#include "OwnedPairs.h"
#include "support/LoggedErrors.h"

#include <cmath>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace dxftest;

namespace {

// One entity is five pairs, so ten lines of text; the pair counts and row numbers expected below
// rest on this.
std::string OneLine(double x) { return Pairs({{0, "LINE"}, {10, std::to_string(x)}, {20, "0"}, {11, "1"}, {21, "1"}}); }

// Records how progress is reported and gives the same answer to every call; answering false asks
// the reader to stop.
class CountingListener : public MKVProgressListener
{
public:
    explicit CountingListener(bool answer) : answer_(answer) {}
    bool SetProgressValue(double value, double maximum, double minimum) override
    {
        ++calls;
        // Scales the value to 0..1, whatever range the caller uses; an empty range divides by 1 to
        // avoid a division by zero.
        last = (value - minimum) / (maximum > minimum ? maximum - minimum : 1.0);
        // Counts a step backwards or beyond the end. The small tolerance lets rounding pass, and
        // equal values in a row are fine.
        if (last < previous - 1e-9 || last > 1.0 + 1e-9)
            ++outOfOrder;
        previous = last;
        return answer_;
    }
    double GetCurrentProgressPercentage() override { return last * 100.0; }
    int calls = 0;
    int outOfOrder = 0;
    double last = 0.0;
    double previous = 0.0;

private:
    bool answer_;
};

// Copies the values into strings, so the result can be kept and compared after the sections are
// gone; callers pass a temporary.
std::vector<std::pair<int, std::string>> EntityPairs(const DXFSections& sections, int kind)
{
    std::vector<std::pair<int, std::string>> out;
    for (const DXFGroupPair& p : sections.pairs[static_cast<size_t>(kind)])
        out.emplace_back(p.groupCode, p.value);
    return out;
}

// Runs only the first stage of the reader, from file to sections, so pairs can be checked before
// entities are made of them.
DXFSections ReadSections(const std::string& text, int* result = nullptr)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "s.dxf", text);
    DXFSections sections;
    const int r = CDXFReader().ReadFileToSections(CUtils::StringUTF8ToWstring(dir / "s.dxf"), sections, nullptr);
    if (result != nullptr)
        *result = r;
    return sections;
}

} // namespace

TEST(DxfFile, MissingFileEmptyFileAndOnlyEof)
{
    const Read missing = ReadPath("/nonexistent/folder/drawing.dxf");
    EXPECT_EQ(missing.result, -1);
    EXPECT_TRUE(missing.document->elements.empty());

    // A missing file is an error, but a file with nothing to read is not: all three give 0 and an
    // empty document. The binary header is built with explicit lengths, 22 and 12, because its
    // zero bytes would otherwise end the strings early.
    for (const std::string& text :
         {std::string(), Pairs({{0, "EOF"}}),
          std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + std::string("\x00\x00SECTION\x00\x02\x00", 12)}) {
        const Read r = ReadText(text);
        EXPECT_EQ(r.result, 0);
        EXPECT_TRUE(r.document->elements.empty());
        EXPECT_TRUE(r.document->topElements.empty());
    }
}

TEST(DxfFile, ListenerStopsTheReadAndLeavesTheDocumentAlone)
{
    std::string entities;
    // 1200 entities make 6000 pairs, enough for progress to be reported more than three times in
    // the full read below.
    for (int i = 0; i < 1200; ++i)
        entities += OneLine(i);
    CountingListener stop(false);
    const Read stopped = ReadText(File(entities), &stop);
    EXPECT_EQ(stopped.result, -3);
    // The first false must end the read at once, so the listener is not asked again.
    EXPECT_EQ(stop.calls, 1);
    EXPECT_TRUE(stopped.document->elements.empty());

    CountingListener go(true);
    const Read read = ReadText(File(entities), &go);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.document->topElements.size(), 1200u);
    EXPECT_GT(go.calls, 3);
    EXPECT_EQ(go.outOfOrder, 0); // the phases move forward within 0..100
    EXPECT_GT(go.last, 0.6);
}

TEST(DxfFile, LineEndsAndBlanksReadTheSamePairs)
{
    const std::string lf = File(OneLine(5));
    std::string crlf, cr, mixed;
    int n = 0;
    for (char c : lf) {
        if (c == '\n') {
            crlf += "\r\n";
            cr += "\r";
            mixed += (n++ % 3 == 0) ? "\r\n" : (n % 3 == 1 ? "\r" : "\n");
        } else {
            crlf += c;
            cr += c;
            mixed += c;
        }
    }
    const auto reference = EntityPairs(ReadSections(lf), kDXFEntities);
    // Fixes the size first: if the plain version read nothing, the comparisons below would pass on
    // empty lists.
    ASSERT_EQ(reference.size(), 5u);
    for (const std::string& text : {crlf, cr, mixed})
        EXPECT_EQ(EntityPairs(ReadSections(text), kDXFEntities), reference);

    // Blanks before a code; a blank after SECTION still opens, one before it does not.
    const std::string blanks = "  0\nSECTION \n   2\nENTITIES\n 0\nLINE\n  10\n3\n0\nENDSEC\n0\nEOF\n";
    // Exactly two pairs come back, so ENDSEC closes the section without being stored in it.
    EXPECT_EQ(EntityPairs(ReadSections(blanks), kDXFEntities),
              (std::vector<std::pair<int, std::string>>{{0, "LINE"}, {10, "3"}}));
    // Here the value keeps its leading blank and does not match SECTION, so no section opens and
    // the LINE is passed over.
    const std::string leading = "0\n SECTION\n2\nENTITIES\n0\nLINE\n0\nENDSEC\n0\nEOF\n";
    EXPECT_TRUE(ReadSections(leading).entities().empty());
}

TEST(DxfFile, EndOfFileUnknownSectionsAndUnclosedSections)
{
    // EOF outside a section ends the read; inside one it is an ordinary pair.
    const std::string early = Pairs({{0, "EOF"}}) + Section("ENTITIES", OneLine(1));
    EXPECT_TRUE(ReadSections(early).entities().empty());
    const std::string inside = Section("ENTITIES", Pairs({{0, "EOF"}}) + OneLine(1));
    // Six pairs: the EOF pair and the five of the LINE after it.
    EXPECT_EQ(ReadSections(inside).entities().size(), 6u);

    kvtest::LoggedErrors errors;
    const std::string unknown = Section("ACDSDATA", Pairs({{0, "ACDSSCHEMA"}, {90, "0"}})) +
                                Section("ENTITIES", OneLine(2)) + Pairs({{0, "EOF"}});
    const DXFSections sections = ReadSections(unknown);
    // The -1 in the message is the kind given to an unknown name. The read then goes on, so the
    // ENTITIES section after it still arrives whole.
    EXPECT_TRUE(errors.Contains("DXFReader found unknown section: -1"));
    EXPECT_EQ(sections.pairs[kDXFEntities].size(), 5u);

    // No ENDSEC: the pairs are kept, but not a half pair at the end.
    const std::string unclosed = Pairs({{0, "SECTION"}, {2, "ENTITIES"}}) + OneLine(3) + "0\n";
    // The final "0" is a code without a value line, so it adds nothing to the five pairs of the
    // LINE.
    EXPECT_EQ(ReadSections(unclosed).pairs[kDXFEntities].size(), 5u);

    // A second ENTITIES section adds to the first; comments inside are kept.
    const std::string twice = Section("ENTITIES", OneLine(1)) + Pairs({{999, "outside"}}) +
                              Section("ENTITIES", Pairs({{999, "note"}}) + OneLine(2)) + Pairs({{0, "EOF"}});
    const auto pairs = EntityPairs(ReadSections(twice), kDXFEntities);
    // Five pairs from the first section, then the note and five more. The comment between the
    // sections is not stored, which puts the note at index 5.
    ASSERT_EQ(pairs.size(), 11u);
    EXPECT_EQ(pairs[5], (std::pair<int, std::string>{999, "note"}));

    // SECTION not followed by a name: the next pair is looked at as any other.
    const std::string noName =
        Pairs({{0, "SECTION"}, {0, "SECTION"}, {2, "ENTITIES"}}) + OneLine(4) + Pairs({{0, "ENDSEC"}, {0, "EOF"}});
    EXPECT_EQ(ReadSections(noName).pairs[kDXFEntities].size(), 5u);
}

TEST(DxfFile, LineNumbersAndParsedPositions)
{
    std::string entities;
    for (int i = 0; i < 3; ++i)
        entities += OneLine(i);
    const Read r = ReadText(File(entities));
    ASSERT_EQ(r.document->topElements.size(), 3u);
    // SECTION, ENTITIES: lines 1-4; the first LINE keyword is on line 6.
    EXPECT_EQ(r.document->topElements[0]->GetParsedPositionRow(), 6);
    // A LINE takes ten lines of text, so the second keyword is at 6 + 10 = 16.
    EXPECT_EQ(r.document->topElements[1]->GetParsedPositionRow(), 16);
    EXPECT_EQ(r.document->topElements[2]->GetParsedPositionColumn(), 1);

    // An entity whose keyword stands on line 1234.
    std::string padding;
    for (int i = 0; i < (1234 - 6) / 2; ++i)
        padding += Pairs({{999, "c"}});
    const Read far = ReadText(Pairs({{0, "SECTION"}, {2, "ENTITIES"}}) + padding + OneLine(0) + Pairs({{0, "ENDSEC"}}));
    // The comments ahead of the first keyword must not turn into an element of their own.
    ASSERT_EQ(far.document->topElements.size(), 1u);
    EXPECT_EQ(far.document->topElements[0]->GetParsedPositionRow(), 1234);
}

TEST(DxfFile, APipeThatBringsMoreThanItsSizeStopsAtTheArena)
{
    kvtest::TempDir dir;
    const std::string path = dir / "pipe.dxf";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string text = File(OneLine(1) + OneLine(2));
    // The writer needs its own thread, since opening a pipe for writing blocks until a reader
    // opens it, and the other way round. It uses path and text by reference, so both must live
    // until the join.
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0) {
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
        }
    });
    kvtest::LoggedErrors errors;
    const Read r = ReadPath(path);
    writer.join();
    // Running out of room is logged but is not a failure: the result is still 0.
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(errors.Contains("the file grew while it was read"));
}

TEST(DxfFile, SplittingEntries)
{
    const OwnedPairs pairs({{999, "x"}, {0, "A"}, {8, "0"}, {0, "B"}, {0, "C"}, {10, "1"}});
    const DXFEntryList entries = pairs.Entries();
    // Each code 0 starts an entry. The 999 before the first one forms an entry by itself, so three
    // keywords give four entries.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].size(), 1u);
    EXPECT_STREQ(entries[1].front()->value, "A");
    EXPECT_EQ(entries[1].size(), 2u);
    EXPECT_EQ(entries[3].size(), 2u);
    EXPECT_TRUE(OwnedPairs({}).Entries().empty());
}

TEST(DxfFile, KindsOfSectionsAndTables)
{
    EXPECT_EQ(DXFSectionKindFromName("ENTITIES"), kDXFEntities);
    // A section name may have characters after the known name, while DIMSTYLES below shows that a
    // table name may not.
    EXPECT_EQ(DXFSectionKindFromName("HEADERX"), kDXFHeader);
    EXPECT_EQ(DXFSectionKindFromName("ACDSDATA"), -1);
    EXPECT_EQ(DXFTableKindFromName("LAYER"), kDXFLayer);
    EXPECT_EQ(DXFTableKindFromName("VPORT"), kDXFVPort);
    EXPECT_EQ(DXFTableKindFromName("VIEW"), kDXFView);
    EXPECT_EQ(DXFTableKindFromName("DIMSTYLE"), kDXFDimStyle);
    EXPECT_EQ(DXFTableKindFromName("DIMSTYLES"), -1);
    // TABLE only opens a table and is not a kind of record.
    EXPECT_EQ(DXFTableKindFromName("TABLE"), -1);
}

TEST(DxfTables, RecordsAndTheirRules)
{
    // The records are picked out by their own keyword: LTYPE, STYLE and DIMSTYLE are read although
    // ENDTAB has passed and no new TABLE opens. Walls repeats 62 and 290 to show which value wins,
    // and UCS stands for a record that is skipped.
    const OwnedPairs pairs({
        {0, "TABLE"},  {2, "LAYER"},     {0, "LAYER"},    {5, "1A"},
        {2, "Walls"},  {62, "1"},        {290, "1"},      {62, "3"},
        {290, "0"},    {6, "DASHED"},    {0, "LAYER"},    {5, "1B"},
        {2, "Doors"},  {62, "5"},        {0, "LAYER"},    {5, "1234567890ABCDEF"},
        {2, "\x8A"},   {0, "ENDTAB"},    {0, "LTYPE"},    {2, "DASHED"},
        {3, "__ __"},  {73, "3"},        {40, "0.75"},    {49, "0.5"},
        {49, "-0.25"}, {49, "0"},        {74, "5"},       {75, "7"},
        {50, "30"},    {0, "STYLE"},     {2, "Standard"}, {40, "2.5"},
        {41, "0.8"},   {3, "arial.ttf"}, {0, "DIMSTYLE"}, {105, "27"},
        {2, "ISO"},    {40, "2.5"},      {41, "0.18"},    {44, "0.18"},
        {46, "0"},     {140, "2"},       {0, "UCS"},      {2, "ignored"},
    });
    const DXFTables tables = BuildDXFTables(pairs.Entries());
    ASSERT_EQ(tables.layers.size(), 3u);
    EXPECT_EQ(tables.layers[0].name, L"Walls");
    // The later of two equal codes wins: 62 goes from 1 to 3, and 290 from 1 to 0.
    EXPECT_EQ(tables.layers[0].colorIndex, 3);
    EXPECT_EQ(tables.layers[0].plotFlag, 0);
    EXPECT_EQ(tables.layers[0].lineTypeName, L"DASHED");
    // Handles are hexadecimal: 1A is 26 and 1B is 27.
    EXPECT_EQ(tables.layers[0].handle, 26);
    EXPECT_EQ(tables.layers[1].handle, 27);
    // Doors has no 290, so it keeps the default and is plotted.
    EXPECT_EQ(tables.layers[1].plotFlag, 1);
    // Needs all 64 bits; a 32-bit handle would lose the upper half.
    EXPECT_EQ(tables.layers[2].handle, static_cast<int64_t>(0x1234567890ABCDEFull));
    EXPECT_EQ(tables.layers[2].name, L""); // not UTF-8

    ASSERT_EQ(tables.lineTypes.size(), 1u);
    EXPECT_EQ(tables.lineTypes[0].dashLengths, (std::vector<double>{0.5, -0.25, 0}));
    EXPECT_EQ(tables.lineTypes[0].patternLength, 0.75);
    EXPECT_EQ(tables.lineTypes[0].shapeNumber, 7);
    // The 74 of 5 has bit 1 set, which marks the rotation as absolute.
    EXPECT_TRUE(tables.lineTypes[0].absoluteRotation);
    EXPECT_EQ(tables.lineTypes[0].rotation, 30);

    ASSERT_EQ(tables.textStyles.size(), 1u);
    EXPECT_EQ(tables.textStyles[0].widthFactor, 0.8);
    EXPECT_EQ(tables.textStyles[0].fontFile, L"arial.ttf");

    ASSERT_EQ(tables.dimStyles.size(), 1u);
    const DXFDimStyle& dim = tables.dimStyles[0];
    EXPECT_EQ(dim.dimStyleHandle, 0x27);
    // Sizes are multiplied by the style's scale in code 40: 0.18 * 2.5 = 0.45, and the text height
    // is 2 * 2.5 = 5.
    EXPECT_DOUBLE_EQ(dim.arrowSize, 0.45);
    EXPECT_DOUBLE_EQ(dim.extensionExtension, 0.45);
    // A 46 of 0 does not give 0 here; the value comes out as 0.45 too.
    EXPECT_DOUBLE_EQ(dim.dimLineExtension, 0.45);
    EXPECT_DOUBLE_EQ(dim.textHeight, 5.0);

    EXPECT_EQ(FindDXFLayer(tables, L"Doors").colorIndex, 5);
    EXPECT_EQ(FindDXFLayer(tables, L"doors").name, L"Walls"); // case counts; first layer
    // An unknown name falls back to the first record, as with layers. Only when the table is empty
    // do the defaults checked below come back.
    EXPECT_EQ(FindDXFDimStyle(tables, L"none").name, L"ISO");
    const DXFTables none;
    EXPECT_EQ(FindDXFLayer(none, L"x").plotFlag, 1);
    EXPECT_EQ(FindDXFLayer(none, L"x").colorIndex, -1);
    EXPECT_EQ(FindDXFDimStyle(none, L"x").dimScale, 1.0);
}

TEST(DxfNumbers, LenientReading)
{
    // Leading blanks are skipped and reading ends at the first character that does not fit; with
    // no digits at all the result is 0.
    EXPECT_EQ(DXFReadInt("  42abc"), 42);
    EXPECT_EQ(DXFReadInt("-7"), -7);
    EXPECT_EQ(DXFReadInt("x1"), 0);
    // Too large a number is held at the limit and does not wrap round.
    EXPECT_EQ(DXFReadInt("99999999999999999999"), INT32_MAX);
    EXPECT_EQ(DXFReadDouble(" 1.5e2x"), 150.0);
    EXPECT_EQ(DXFReadDouble(".5"), 0.5);
    EXPECT_EQ(DXFReadDouble("-2."), -2.0);
    // An exponent without digits is dropped and the number before it is kept.
    EXPECT_EQ(DXFReadDouble("1e"), 1.0);
    // The words nan and inf are not numbers here, and "0x10" ends at the x. An overflowing number
    // such as 1e999 does become infinite, so callers can still meet infinity.
    EXPECT_EQ(DXFReadDouble("nan"), 0.0);
    EXPECT_EQ(DXFReadDouble("inf"), 0.0);
    EXPECT_EQ(DXFReadDouble("0x10"), 0.0);
    EXPECT_EQ(DXFReadDouble("1,5"), 1.0);
    EXPECT_TRUE(std::isinf(DXFReadDouble("1e999")));
    EXPECT_EQ(DXFReadHex("ff"), 255);
    // Bad hexadecimal gives -1, not the 0 that DXFReadInt gives, so it can be told apart from a
    // handle of 0.
    EXPECT_EQ(DXFReadHex("zz"), -1);
    EXPECT_EQ(DXFCutToInt(1e300), INT32_MAX);
    EXPECT_EQ(DXFCutToInt(std::nan("")), 0);
}
