// The drawing reader on files: documents per svg element, origins, units,
// blocks, patterns, groups, texts, images, progress and bad input.
#include "DocumentJson.h"
#include "Foundation/MKVProgressListener.h"
#include "ReadHelpers.h"
#include "support/LoggedErrors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>

namespace {

using kvtest::NodeRead;

// Test strings and temporary paths are UTF-8, while the reader takes and reports wide strings, so
// paths pass through here on the way in and names are compared in the same form.
std::wstring W(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }

// Each report is kept as value, maximum, minimum, the order of the arguments, so calls[i][0] is
// the count reached and calls[i][1] the total.
class Recorder : public MKVProgressListener
{
public:
    bool SetProgressValue(double value, double maximum, double minimum) override
    {
        calls.push_back({value, maximum, minimum});
        return false; // ignored by the reader
    }
    double GetCurrentProgressPercentage() override { return 0; }
    std::vector<std::array<double, 3>> calls;
};

class DrawingReader : public kvtest::RootedTest
{
protected:
    // Returns the full path, ready for W. A test may write the same name again, as OriginTable
    // does for each row, and then relies on the new text replacing the old.
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = dir_ / name;
        kvtest::WriteFile(path, text);
        return path;
    }

    kvtest::TempDir dir_;
};

TEST_F(DrawingReader, TwoSvgElementsShareNameAndProgress)
{
    std::string body;
    for (int i = 0; i < 400; ++i)
        body += "<line x1=\"" + std::to_string(i) + "\"/>";
    const std::string path =
        Write("two.svg", "<root><svg origin=\"100.5 -20.25\" units=\"0.01\">" + body +
                             "<symbol id=\"s\"><line/></symbol></svg><svg units=\"abc\">" + body + "</svg></root>");
    Recorder progress;
    CDocumentXMLParser reader(W(path), &progress);
    ASSERT_EQ(reader.GetDocuments().size(), 2u);
    CACDocument* a = reader.GetDocuments()[0];
    CACDocument* b = reader.GetDocuments()[1];
    EXPECT_EQ(a->name, W(path));
    EXPECT_EQ(b->name, W(path));
    EXPECT_EQ(reader.GetFilePath(), W(path));
    EXPECT_EQ(reader.GetCurrentDocument(), b);
    // The offsets are the origin with both signs turned: 100.5 -20.25 is stored as -100.5 and
    // 20.25.
    EXPECT_EQ(a->originX, -100.5);
    EXPECT_EQ(a->originY, 20.25);
    // An svg without origin keeps the offsets of the one before.
    EXPECT_EQ(b->originX, -100.5);
    EXPECT_EQ(b->originY, 20.25);
    EXPECT_EQ(a->units, 0.01);
    // A units text that is not a number reads as 0; unlike the origin, the 0.01 of the first svg
    // is not carried over.
    EXPECT_EQ(b->units, 0.0);
    EXPECT_EQ(a->xmlDocument, reader.GetDocument());
    // The symbol and its line are absent here: a symbol becomes an entry in blocks, and its
    // content stays with the block.
    EXPECT_EQ(a->topElements.size(), 400u);
    EXPECT_EQ(a->blocks.size(), 1u);
    EXPECT_TRUE(b->blocks.empty());

    // 802 counted elements in all (the symbol's line is counted too in the
    // total, but not on the file's counter): reports at 300, 600.
    ASSERT_EQ(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls[0][0], 300);
    EXPECT_EQ(progress.calls[1][0], 600);
    EXPECT_EQ(progress.calls[0][1], 802);
    EXPECT_EQ(progress.calls[0][2], 0);
}

// The 300 lines sit inside the symbol, so its counter alone reaches the reporting step of 300. The
// file's counter sees just the symbol and the line after it, and ends at 2.
TEST_F(DrawingReader, SymbolCountsOnItsOwnCounter)
{
    std::string inner;
    for (int i = 0; i < 300; ++i)
        inner += "<line/>";
    Recorder progress;
    CDocumentXMLParser reader(W(Write("s.svg", "<svg><symbol id=\"a\">" + inner + "</symbol><line/></svg>")),
                              &progress);
    ASSERT_EQ(progress.calls.size(), 1u);
    EXPECT_EQ(progress.calls[0][0], 300);
    EXPECT_EQ(progress.calls[0][1], 0); // the symbol's counter has no total
}

// Each row gives an origin text and the offsets expected from it, signs turned. Commas, blanks,
// line breaks and letters separate numbers, so a1b2 reads as 1 and 2. Numbers after the second are
// ignored, and a missing one counts as 0. A minus inside a piece does not separate: 1-2 is no
// number and leaves both offsets at 0.
TEST_F(DrawingReader, OriginTable)
{
    struct Case
    {
        const char* origin;
        double x, y;
    } cases[] = {
        {"100.5 -20.25", -100.5, 20.25}, {"7", -7, 0}, {"1,2,3", -1, -2}, {"a1b2", -1, -2},
        {"  3 ,\n 4 ", -3, -4},          {"x", 0, 0},  {"1-2", 0, 0},     {"", 0, 0},
    };
    for (const auto& c : cases) {
        // A new reader for each row is needed: documents pile up in a reader, and offsets carry
        // over from one svg to the next, so a shared reader could pass on the values of the row
        // before.
        CDocumentXMLParser reader(W(Write("o.svg", std::string("<svg origin=\"") + c.origin + "\"/>")), nullptr);
        ASSERT_EQ(reader.GetDocuments().size(), 1u) << c.origin;
        // Turning the sign of 0 may give -0.0, which compares equal to 0, so the rows for zero
        // need no special form.
        EXPECT_EQ(reader.GetDocuments()[0]->originX, c.x) << c.origin;
        EXPECT_EQ(reader.GetDocuments()[0]->originY, c.y) << c.origin;
    }
}

// One drawing mixes a repeated symbol id, patterns at two levels, two spellings of a reference and
// lines inside unknown tags. The attribute values are chosen so that the elements can be told
// apart later.
TEST_F(DrawingReader, BlocksUsesPatternsAndUnknownTags)
{
    NodeRead r(R"(<svg xmlns:xlink="x">
      <symbol id="s" description="first"><line x1="1"/><pattern id="bp"/></symbol>
      <symbol id="s" description="second"><circle r="2"/></symbol>
      <use xlink:href="#s" x="1" y="2"/><use XLINK:HREF="s"/>
      <pattern id="p" patternUnits="userSpaceOnUse" width="4" height="x">
        <line/><g><circle/></g><polyline points="1 2 3 4"/>
      </pattern>
      <rect><defs><line x2="9"/></defs></rect>
    </svg>)");
    CACDocument& d = r.document;
    // Both symbols have the id s, and the map holds one block for it. The first one read wins, as
    // the description and the single element below show.
    ASSERT_EQ(d.blocks.size(), 1u);
    CACBlock* block = d.blocks.at("s");
    EXPECT_EQ(block->description, "first");
    EXPECT_EQ(block->blockElements.size(), 1u);
    // A pattern inside a symbol goes to the block's own list, which is why d.patterns further down
    // holds p and not bp.
    EXPECT_EQ(block->blockPatterns.size(), 1u);
    EXPECT_EQ(block->GetParsedXMLNode(), nullptr);
    // Both blocks and their elements belong to the document.
    int blocks = 0;
    for (CACDocumentElement* e : d.elements)
        blocks += dynamic_cast<CACBlock*>(e) != nullptr;
    EXPECT_EQ(blocks, 2);

    std::vector<CACUse*> uses;
    std::vector<CACDocumentElement*> inPattern;
    CACGroup* group = nullptr;
    CACLine* lone = nullptr;
    // The top elements form one flat list, in which the content of groups, patterns and unknown
    // tags appears next to plain elements. They are therefore sorted here by type, by pattern and,
    // for the line inside rect and defs, by its end of 9, which no other line has.
    for (CACDocumentElement* e : d.topElements) {
        if (auto* u = dynamic_cast<CACUse*>(e))
            uses.push_back(u);
        if (e->GetPattern() != nullptr)
            inPattern.push_back(e);
        if (auto* g = dynamic_cast<CACGroup*>(e))
            group = g;
        if (auto* l = dynamic_cast<CACLine*>(e); l && l->endX == 9)
            lone = l;
    }
    ASSERT_EQ(uses.size(), 2u);
    // The leading # is removed from a reference, and a reference without one is taken as it
    // stands. The second use also shows that the attribute name is matched in capitals.
    EXPECT_EQ(uses[0]->blockName, "s");
    EXPECT_EQ(uses[1]->blockName, "s");
    EXPECT_EQ(uses[0]->x, 1);
    EXPECT_EQ(uses[0]->y, 2);
    ASSERT_EQ(d.patterns.size(), 1u);
    EXPECT_EQ(d.patterns[0]->id, "p");
    EXPECT_EQ(d.patterns[0]->patternUnits, "userSpaceOnUse");
    EXPECT_EQ(d.patterns[0]->width, 4);
    // The height is given as x, which is not a number and reads as 0; the pattern is kept all the
    // same.
    EXPECT_EQ(d.patterns[0]->height, 0);
    // line, circle inside the group, polyline; the group itself is not.
    EXPECT_EQ(inPattern.size(), 3u);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetPattern(), nullptr);
    ASSERT_NE(lone, nullptr); // inside tags the reader does not know
    EXPECT_EQ(lone->GetPattern(), nullptr);
}

// Coordinates are paired in the order they come, whatever mix of commas and white space stands
// between them. In 1,2 3 the last number has no partner and is dropped. In x,1 the unreadable x
// counts as 0 but keeps its place, so the 1 remains a y.
TEST_F(DrawingReader, PointsTable)
{
    struct Case
    {
        const char* points;
        std::vector<std::pair<double, double>> expected;
    } cases[] = {
        {"1,2 3,4", {{1, 2}, {3, 4}}},
        {"1 2 3 4", {{1, 2}, {3, 4}}},
        {"1, 2 3 ,4", {{1, 2}, {3, 4}}},
        {"1,2 3", {{1, 2}}},
        {"", {}},
        {"x,1", {{0, 1}}},
        {"\t1\n2,,3  4\r\n", {{1, 2}, {3, 4}}},
    };
    for (const auto& c : cases) {
        NodeRead r(std::string("<polyline points=\"") + c.points + "\"/>");
        auto* p = r.Top<CACPolyline>();
        ASSERT_NE(p, nullptr);
        // The size has to match before the loop, which indexes the points by the expected count.
        ASSERT_EQ(p->points.size(), c.expected.size()) << c.points;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(p->points[i].x, c.expected[i].first) << c.points;
            EXPECT_EQ(p->points[i].y, c.expected[i].second) << c.points;
            EXPECT_EQ(p->points[i].z, 0);
        }
    }
}

// Alignments are numbered like a grid of three rows: top 1 to 3, middle 4 to 6, bottom 7 to 9,
// with start, middle and end as columns. For example, end with middle is the third column of the
// second row, 6. Without attributes the result is 7, bottom and start, and an unknown anchor such
// as right also falls back to start.
TEST_F(DrawingReader, TextAlignmentTable)
{
    struct Case
    {
        const char* attributes;
        int alignment;
    } cases[] = {
        {"", 7},
        {R"(text-anchor="end")", 9},
        {R"(alignment-baseline="middle")", 4},
        {R"(text-anchor="middle" alignment-baseline="center")", 5},
        {R"(text-anchor="start" alignment-baseline="top")", 1},
        {R"(text-anchor="middle" alignment-baseline="hanging")", 2},
        {R"(text-anchor="end" alignment-baseline="top")", 3},
        {R"(text-anchor="end" alignment-baseline="middle")", 6},
        {R"(text-anchor="middle" alignment-baseline="bottom")", 8},
        {R"(text-anchor="right" alignment-baseline="baseline")", 7},
    };
    for (const auto& c : cases) {
        NodeRead r(std::string("<text ") + c.attributes + ">x</text>");
        auto* t = r.Top<CACText>();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->alignment, c.alignment) << c.attributes;
    }
    // Text on both sides of a child element is not joined: the last piece directly under the text
    // element is the one kept, and the content of the tspan is left out.
    NodeRead r(R"(<text x="1.5" y="-2">first<tspan>no</tspan>Žluťoučký</text>)");
    auto* t = r.Top<CACText>();
    EXPECT_EQ(t->text, L"\u017dlu\u0165ou\u010dk\u00fd");
    EXPECT_EQ(t->x, 1.5);
    EXPECT_EQ(t->y, -2);
    // A text element without content still produces an element, with an empty string.
    NodeRead empty("<text/>");
    EXPECT_EQ(empty.Top<CACText>()->text, L"");
}

// A colour of three numbers is packed as red, green, blue from the high byte down, so 1,2,3
// becomes 0x010203. ADColor wins over ACColor in either order, and ACColor wins over
// inkscape:color here. The latter is one number, cut to an integer: 12.9 gives 12, and 1e30, too
// large for 32 bits, gives 0. Without a colour attribute the value is -1.
TEST_F(DrawingReader, GroupsTable)
{
    struct Case
    {
        const char* attributes;
        int32_t color;
    } cases[] = {
        {"", -1},
        {R"(ADColor="0,127,0")", 0x007F00},
        {R"(inkscape:color="255")", 255},
        {R"(inkscape:color="12.9")", 12},
        {R"(inkscape:color="1e30")", 0},
        {R"(ACColor="255,0,0" ADColor="0,0,255")", 0x0000FF},
        {R"(ADColor="0,0,255" ACColor="255,0,0")", 0x0000FF},
        {R"(ACColor="1,2,3" inkscape:color="9")", 0x010203},
    };
    for (const auto& c : cases) {
        NodeRead r(std::string("<g id=\"g1\" layer=\"L\" inkscape:label=\"Walls\" inkscape:groupmode=\"layer\" ") +
                   c.attributes + "><line/></g>");
        // A group is not a tree node but a pair of marks in the flat list: group, its line, group
        // end.
        ASSERT_EQ(r.document.topElements.size(), 3u);
        auto* g = r.Top<CACGroup>(0);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->groupColor, c.color) << c.attributes;
        EXPECT_EQ(g->id, "g1");
        EXPECT_EQ(g->layer, "L");
        EXPECT_EQ(g->label, "Walls");
        EXPECT_EQ(g->groupMode, "layer");
        EXPECT_EQ(g->GetParsedXMLNode(), nullptr);
        auto* end = r.Top<CACGroupEnd>(2);
        ASSERT_NE(end, nullptr);
        // The XML element of the group is linked from the end mark and not from the start mark.
        EXPECT_EQ(end->GetParsedXMLNode(), r.xmlDocument.RootElement());
    }
}

TEST_F(DrawingReader, ParseNodeElementsBelongToTheCallersDocument)
{
    // The catalogue hands a profile's drawing element to a reader made
    // without a file.
    TiXmlDocument xml;
    // The first path ends in an x that cannot be read, so it is dropped from the top elements; the
    // second one is sound.
    xml.Parse(R"(<VectorImage><line x2="1"/><path d="M0 0 L 1 x"/><symbol id="b"><line/></symbol>
                 <path d="M0 0 L1 1"/></VectorImage>)");
    // Made on the heap so that it can be deleted while the reader still exists. The reader is
    // destroyed afterwards, which would go wrong if it kept or owned anything of the profile.
    auto* profile = new CACDocument(L"VectorImage");
    CDocumentXMLParser reader;
    EXPECT_TRUE(reader.GetDocuments().empty());
    EXPECT_EQ(reader.GetCurrentDocument(), nullptr);
    EXPECT_TRUE(reader.GetFilePath().empty());
    reader.ParseNode(xml.RootElement(), profile, profile->blocks, profile->topElements, profile->patterns, nullptr);
    EXPECT_EQ(profile->topElements.size(), 2u); // line and readable path
    EXPECT_EQ(profile->elements.size(), 5u);    // also the dropped path, the block and its line
    for (CACDocumentElement* e : profile->elements)
        EXPECT_EQ(e->document, profile);
    EXPECT_EQ(profile->blocks.count("b"), 1u);
    EXPECT_TRUE(reader.GetDocuments().empty());
    delete profile; // frees everything; the reader holds nothing of it
}

TEST_F(DrawingReader, FileThatDoesNotLoad)
{
    // Has to exist before the first reader, since the constructor already loads the file and logs
    // the failure.
    kvtest::LoggedErrors log;
    CDocumentXMLParser missing(W(dir_ / "none.svg"), nullptr);
    EXPECT_TRUE(missing.GetDocuments().empty());
    EXPECT_TRUE(missing.GetFilePath().empty());
    EXPECT_TRUE(log.Contains("CXMLParser::Parse failed to load file"));

    // One reader serves all the calls that follow, so each failure also shows that it leaves no
    // documents behind for the next file.
    CDocumentXMLParser reader;
    EXPECT_EQ(reader.Parse(W(Write("bad.svg", "<svg><line></svg>")), nullptr), nullptr);
    EXPECT_TRUE(reader.GetDocuments().empty());
    EXPECT_EQ(reader.Parse(W(Write("empty.svg", "")), nullptr), nullptr);
    // The length is passed because a string made from the bare literal would end at the leading
    // zero byte and the file would be empty.
    EXPECT_EQ(reader.Parse(W(Write("binary.svg", std::string("\x00\xff\xfe<svg", 6))), nullptr), nullptr);

    // No svg element: loads, but gives no documents.
    EXPECT_NE(reader.Parse(W(Write("other.xml", "<root><line/></root>")), nullptr), nullptr);
    EXPECT_TRUE(reader.GetDocuments().empty());

    // A good file after failures; a second file appends its documents.
    EXPECT_NE(reader.Parse(W(Write("a.svg", "<svg><line/></svg>")), nullptr), nullptr);
    EXPECT_NE(reader.Parse(W(Write("b.svg", "<svg><circle/></svg>")), nullptr), nullptr);
    ASSERT_EQ(reader.GetDocuments().size(), 2u);
    EXPECT_EQ(reader.GetDocuments()[0]->name, W(dir_ / "a.svg"));
    EXPECT_EQ(reader.GetDocuments()[1]->name, W(dir_ / "b.svg"));
}

TEST_F(DrawingReader, DeeplyNestedGroupsAreRefused)
{
    std::string deep;
    const int levels = 100000;
    // Each level takes 7 characters, 3 to open and 4 to close, and the svg tags take 11, so the
    // text of 700011 characters fits without growing.
    deep.reserve(levels * 8 + 20);
    deep += "<svg>";
    for (int i = 0; i < levels; ++i)
        deep += "<g>";
    for (int i = 0; i < levels; ++i)
        deep += "</g>";
    deep += "</svg>";
    kvtest::LoggedErrors log;
    CDocumentXMLParser reader(W(Write("deep.svg", deep)), nullptr);
    // A file nested too deeply is refused as a whole, whereas a tree handed to ParseNode is cut
    // off at the limit, as the next test shows.
    EXPECT_TRUE(reader.GetDocuments().empty());
    EXPECT_TRUE(log.Contains("nested deeper than")) << "no log line";

    // Nesting up to the limit still reads.
    std::string ok = "<svg>";
    for (int i = 0; i < 500; ++i)
        ok += "<g>";
    ok += "<line/>";
    for (int i = 0; i < 500; ++i)
        ok += "</g>";
    ok += "</svg>";
    CDocumentXMLParser fine(W(Write("ok.svg", ok)), nullptr);
    ASSERT_EQ(fine.GetDocuments().size(), 1u);
    // 500 groups give a start and an end mark each, and the line makes 1001.
    EXPECT_EQ(fine.GetDocuments()[0]->topElements.size(), 1001u);
}

// A tree built by hand never passes through the check on a file's text, so ParseNode needs a limit
// of its own for its recursion.
TEST_F(DrawingReader, DeepTreeBuiltInMemoryIsCutOff)
{
    TiXmlDocument xml;
    // LinkEndChild hands the new element over to the tree and returns it, so node moves one level
    // down each time and xml frees them all. The loop leads to 3001 nested groups.
    TiXmlNode* node = xml.LinkEndChild(new TiXmlElement("g"));
    for (int i = 0; i < 3000; ++i)
        node = node->LinkEndChild(new TiXmlElement("g"));
    kvtest::LoggedErrors log;
    CACDocument d(L"x");
    CDocumentXMLParser reader;
    reader.ParseNode(xml.RootElement(), &d, d.blocks, d.topElements, d.patterns, nullptr);
    EXPECT_TRUE(log.Contains("nested deeper than"));
    // Each level down to the limit still gets both its start and its end mark, so the list stays
    // balanced after the cut.
    EXPECT_EQ(d.topElements.size(), 2u * CXMLParser::kMaxNestingDepth);
}

// Only svg and g are really open at the same time here, hence 2. Tags inside the comment, the
// CDATA section and the quoted title do not count, the > in single quotes does not end its tag,
// and the self-closing br adds no level.
TEST_F(DrawingReader, CommentsDeclarationsAndQuotesDoNotCountAsNesting)
{
    const char* texts[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"s.dtd\"><svg><!-- <g><g> "
        "--><![CDATA[<g><g>]]>"
        "<g title=\"<g>\" a='>'><br/></g></svg>",
    };
    for (const char* t : texts)
        EXPECT_EQ(CXMLParser::MeasureNestingDepth(t, std::strlen(t), 100), 2) << t;
    // Nothing but opening brackets: the result may pass the limit of 100 by one at most, however
    // long the input is.
    const std::string open(5000, '<');
    EXPECT_LE(CXMLParser::MeasureNestingDepth(open.data(), open.size(), 100), 101);
}

} // namespace

namespace {

// Random mixes of the dialect's elements and odd attribute values read
// without failing; every element belongs to the document that lists it.
TEST(DrawingReaderRandom, MixedFragments)
{
    // opens and closes run in parallel: closes[i] ends opens[i]. A new entry needs its partner at
    // the same index, and the 6 in next() % 6 has to follow the count.
    const char* opens[] = {
        "<g ADColor=\"1,2\">",        "<symbol id=\"s\">", "<pattern id=\"p\" width=\"w\">", "<rect>",
        "<g inkscape:color=\"nan\">", "<svg origin=\"-\">"};
    const char* closes[] = {"</g>", "</symbol>", "</pattern>", "</rect>", "</g>", "</svg>"};
    // Numbers that overflow, zero radii, empty references and broken lists. The 9 in next() % 9
    // below is the count of these.
    const char* leaves[] = {
        "<line x1=\"1e400\" stroke=\"#GGGGGG\"/>",
        "<polyline points=\",,1,\"/>",
        "<path d=\"M 1 1 A 0 0 0 1 1 1 1 z\"/>",
        "<path d=\"z 1\"/>",
        "<circle r=\"-1\" transform=\"rotate(1e308) scale(0)\"/>",
        "<text text-anchor=\"\">t</text>",
        "<image xlink:href=\"../../../../etc/hostname\"/>",
        "<use xlink:href=\"#\" style=\";;:;stroke:\"/>",
        "<use xlink:href=\"#s\" transform=\"translate(,)\"/>",
    };
    // A fixed start value makes the same 300 drawings on every run, so a failure can be repeated.
    uint32_t state = 99;
    // A linear congruential generator that wraps at 32 bits. The upper half is returned because
    // the low bits of such a generator repeat after short periods.
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 300; ++round) {
        std::string xml = "<svg>";
        std::vector<int> open;
        for (int i = 0; i < 30; ++i) {
            // Values 0 to 2 open an element, 3 and 4 close one, and the rest add a leaf. With 8
            // elements already open, 0 to 2 close one instead; with nothing open, 3 and 4 add a
            // leaf.
            const uint32_t k = next() % 10;
            if (k < 3 && open.size() < 8) {
                const int o = int(next() % 6);
                open.push_back(o);
                xml += opens[o];
            } else if (k < 5 && !open.empty()) {
                xml += closes[open.back()];
                open.pop_back();
            } else {
                xml += leaves[next() % 9];
            }
        }
        // What is still open is closed from the innermost outwards, since NodeRead expects XML
        // without errors.
        while (!open.empty()) {
            xml += closes[open.back()];
            open.pop_back();
        }
        xml += "</svg>";
        NodeRead r(xml);
        for (CACDocumentElement* e : r.document.topElements)
            EXPECT_EQ(e->document, &r.document);
        // Elements inside a symbol are listed by its block and not among the top elements, so they
        // are checked separately.
        for (const auto& [id, block] : r.document.blocks) {
            for (CACDocumentElement* e : block->blockElements)
                EXPECT_EQ(e->document, &r.document);
        }
    }
}

} // namespace
