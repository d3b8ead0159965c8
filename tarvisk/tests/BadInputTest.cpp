// Files that are not what they claim: the read ends with 0 or -1, never a fault.
#include "DXFDimension.h"
#include "DumpJson.h"
#include "DxfTestHelpers.h"

#include <gtest/gtest.h>

#include <random>

using namespace dxftest;

namespace {

// Standard output is captured around the read so that whatever the reader prints stays out of the
// test log. Fetching the capture also ends it, and GoogleTest allows only one at a time, so the
// read has to lie between the two calls.
Read ReadQuietly(const std::string& text)
{
    testing::internal::CaptureStdout();
    Read r = ReadText(text);
    testing::internal::GetCapturedStdout();
    return r;
}

// One entity of each converted kind with the given number text everywhere.
std::string EveryKind(const std::string& n)
{
    std::string out;
    out += Pairs({{0, "LINE"}, {10, n}, {20, n}, {11, n}, {21, n}, {62, n}, {420, n}});
    // Code 230 is the Z of the extrusion direction; with -1 the number also goes through the
    // flipped coordinate system of DXF.
    out += Pairs({{0, "CIRCLE"}, {10, n}, {20, n}, {40, n}, {230, "-1"}});
    out += Pairs({{0, "ARC"}, {10, n}, {20, n}, {40, n}, {50, n}, {51, n}, {230, "-1"}});
    out += Pairs({{0, "LWPOLYLINE"}, {70, n}, {43, n}, {10, n}, {20, n}, {42, n}, {10, n}, {20, n}, {42, n}});
    // The second vertex gives no Y, so a missing coordinate is read next to the odd ones.
    out += Pairs(
        {{0, "POLYLINE"}, {70, n}, {0, "VERTEX"}, {10, n}, {20, n}, {42, n}, {0, "VERTEX"}, {10, "1"}, {0, "SEQEND"}});
    out += Pairs({{0, "TEXT"}, {1, "t"}, {10, n}, {20, n}, {40, n}, {41, n}, {72, n}, {73, n}});
    // Here the number also stands inside the text, in the codes for height and colour, where it is
    // parsed out of a string and not from a value line of its own.
    out += Pairs({{0, "MTEXT"}, {1, "\\H" + n + ";m\\c" + n + ";"}, {10, n}, {40, n}, {41, n}, {71, n}});
    out += Pairs({{0, "MULTILEADER"}, {300, "x"}, {10, n}, {20, n}, {30, n}, {93, n}, {302, "y"}, {10, n}, {30, n}});
    out += Pairs({{0, "LEADER"}, {10, n}, {20, n}, {10, n}, {20, n}});
    out += Pairs({{0, "DIMENSION"},
                  {70, n},
                  {50, n},
                  {10, n},
                  {20, n},
                  {30, n},
                  {13, n},
                  {23, n},
                  {33, n},
                  {14, n},
                  {24, n},
                  {34, n}});
    // The knots are 0 0 0 0 n 1 1 1 1, with five control points and five weights. Nine knots fit
    // five points at degree 3 (5 + 3 + 1), but the degree in code 71 is n as well, so the counts
    // seldom agree with it.
    out += Pairs({{0, "SPLINE"}, {71, n},   {40, "0"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, n}, {40, "1"},
                  {40, "1"},     {40, "1"}, {40, "1"}, {10, n},   {20, n},   {10, "1"}, {10, n}, {10, "2"},
                  {10, n},       {41, n},   {41, n},   {41, n},   {41, n},   {41, n}});
    out += Pairs({{0, "INSERT"}, {2, "B"}, {41, n}, {50, n}});
    return out;
}

} // namespace

TEST(DxfBadInput, NumbersThatAreNotNumbers)
{
    // The list holds words for no number and infinity, values near and past the end of double, a
    // subnormal, integers beyond 32 bits (-2147483649 is one below the least), blanks, a number
    // with a tail and a hexadecimal one.
    for (const std::string n : {"nan", "NaN", "inf", "-inf", "1e308", "-1e308", "1e999", "-1e999", "4e-320",
                                "99999999999999999999999", "-2147483649", "", "  ", "12abc", "0x1F"}) {
        const Read r = ReadQuietly(File(EveryKind(n), LayerTable(Layer("0", 7))));
        EXPECT_EQ(r.result, 0) << n;
        // EveryKind writes twelve entities, so at most three may go missing on account of their
        // numbers.
        EXPECT_GE(r.document->topElements.size(), 9u) << n;
        // The samples of every spline stay finite in number.
        for (CACDocumentElement* e : r.document->topElements) {
            if (auto* s = dynamic_cast<CACSpline*>(e)) {
                // The bound catches a sample count that grows with the size of a knot or
                // coordinate such as 1e308.
                EXPECT_LE(BSplineToPolyline(s->knots, s->controlPoints, s->degree, s->weights).size(), 1000u);
            }
        }
        (void)DocumentJson(*r.document);
    }
}

TEST(DxfBadInput, BrokenCodeLinesHugeValuesAndHalfFiles)
{
    // A code line that is not a number reads as code 0.
    const Read text = ReadQuietly("0\nSECTION\n2\nENTITIES\nabc\nLINE\n10\n1\n0\nENDSEC\n0\nEOF\n");
    EXPECT_EQ(text.result, 0);
    // So abc above LINE starts an entity as 0 above LINE would, and a line comes out although no
    // end point is given.
    EXPECT_EQ(text.All<CACLine>().size(), 1u);

    // A value of one megabyte.
    const std::string huge(1 << 20, 'x');
    // The long value serves as text, as layer name and as coordinate, three different ways through
    // the reader.
    const Read big = ReadQuietly(File(Pairs({{0, "TEXT"}, {1, huge}, {0, "LINE"}, {8, huge}, {10, huge}})));
    EXPECT_EQ(big.result, 0);
    ASSERT_EQ(big.All<CACText>().size(), 1u);
    // The text has to arrive at its full 1048576 characters, not shortened.
    EXPECT_EQ(big.First<CACText>()->text.size(), huge.size());

    // Every cut of a small file reads.
    const std::string whole = File(EveryKind("1.5"), LayerTable(Layer("0", 3)));
    // The first cut leaves an empty file, which must read with 0 too. Steps of seven bytes land
    // inside codes, inside values and between lines without a read for every byte.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        const Read r = ReadQuietly(whole.substr(0, cut));
        EXPECT_EQ(r.result, 0);
    }

    // A polyline without SEQEND takes the rest, a SEQEND alone is a keyword.
    const Read open = ReadQuietly(File(Pairs({{0, "SEQEND"}, {0, "POLYLINE"}, {0, "VERTEX"}, {10, "1"}, {0, "LINE"}})));
    EXPECT_EQ(open.result, 0);
    // The LINE after the vertex is swallowed by the open polyline, and the leading SEQEND makes no
    // element, which leaves one path.
    ASSERT_EQ(open.document->topElements.size(), 1u);
    EXPECT_NE(dynamic_cast<CACPath*>(open.document->topElements[0]), nullptr);

    // Multi-line codes cut off at the end of the text.
    for (const char* value : {"\\", "\\f", "\\fArial", "\\c", "\\U+", "\\U+12", "{", "{\\", "}", "^", "\\S1^"}) {
        const Read r = ReadQuietly(File(Pairs({{0, "MTEXT"}, {1, std::string("a") + value}})));
        EXPECT_EQ(r.result, 0) << value;
    }
}

TEST(DxfBadInput, RandomPairsOfEveryKind)
{
    static const char* const kKeywords[] = {"LINE",   "CIRCLE", "ARC",      "LWPOLYLINE",  "POLYLINE",      "VERTEX",
                                            "SEQEND", "TEXT",   "MTEXT",    "MULTILEADER", "LEADER",        "DIMENSION",
                                            "SPLINE", "INSERT", "VIEWPORT", "HATCH",       "ARCALIGNEDTEXT"};
    static const int kCodes[] = {1,  2,  3,  5,  6,  7,  8,  10, 11,  12,  13,  14,  15,  16,  20,  21, 22,
                                 23, 24, 25, 26, 30, 31, 32, 33, 34,  35,  36,  39,  40,  41,  42,  43, 48,
                                 50, 51, 62, 70, 71, 72, 73, 93, 173, 210, 220, 230, 300, 302, 304, 420};
    static const char* const kValues[] = {"0",        "1",    "-1",          "2", "16",  "256",         "1e308",
                                          "nan",      "-0.5", "3.7",         "",  "\\P", "{\\fA|b1;x}", "\\U+0041",
                                          "\xFF\xFE", "90",   "134.78612389"};
    // The fixed seed, with plain remainders in place of a library distribution, gives the same
    // pairs on every platform, so a failing round can be repeated.
    std::mt19937 random(20261219);
    for (int round = 0; round < 40; ++round) {
        std::vector<Pair> pairs;
        for (int e = 0; e < 30; ++e) {
            // kCodes has no 0, so an entity starts only here and each round holds thirty of them.
            pairs.push_back({0, kKeywords[random() % std::size(kKeywords)]});
            const int n = static_cast<int>(random() % 25);
            for (int i = 0; i < n; ++i)
                pairs.push_back({kCodes[random() % std::size(kCodes)], kValues[random() % std::size(kValues)]});
        }
        const Read r = ReadQuietly(File(Pairs(pairs), LayerTable(Layer("0", 300) + Layer("1", 0, 0))));
        EXPECT_EQ(r.result, 0);
        // The results are thrown away; the calls are there to show that odd splines and documents
        // can still be written out.
        for (CACDocumentElement* e : r.document->topElements)
            if (auto* s = dynamic_cast<CACSpline*>(e))
                (void)SplineToDXFPath(*s);
        (void)DocumentJson(*r.document);
    }
}
