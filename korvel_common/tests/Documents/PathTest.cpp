// Path data: the edge cases of the format, and a table checked against the
// svg.path library.
#include "ReadHelpers.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kvtest::NodeRead;

constexpr double kPi = 3.141592653589793;

// The data goes into the attribute unescaped, so it must not contain double quotes, ampersands or
// "<".
std::string PathXml(const std::string& d) { return "<path d=\"" + d + "\"/>"; }

// Every element read; the path is listed only when its data was readable.
struct PathRead : NodeRead
{
    explicit PathRead(const std::string& d) : NodeRead(PathXml(d)) {}
    // Null when the path was dropped, which the tests on unreadable data rely on.
    CACPath* path() { return Top<CACPath>(); }
};

// Expected kind and absolute end point of a segment. In the table below 1 is a close, 2 a move, 3
// a line, 4 a cubic and 5 a quadratic curve; control points are not compared.
struct Seg
{
    int kind;
    double x, y;
};

// Relative data is stored in absolute form: "m 1 1 l 2 0 h 3 v 4" passes (3, 1) and (6, 1) and
// ends at (6, 5). A line that returns to the start of its subpath is stored as a close, with or
// without a Z. Data that begins without a move gets one to (0, 0). Drawing on after Z stays in the
// same subpath, while a move opens a new one. A sign or a second decimal point starts a new
// number, so "1.5.5" reads as 1.5 and 0.5.
TEST(PathData, EdgeCaseTable)
{
    struct Case
    {
        const char* d;
        std::vector<std::vector<Seg>> subPaths;
        // Moves and closes count too, summed over the subpaths.
        int segmentCount;
        int arcCount;
    } cases[] = {
        {"M 0 0 L 10 0 L 10 10 L 0 0", {{{2, 0, 0}, {3, 10, 0}, {3, 10, 10}, {1, 0, 0}}}, 4, 0},
        {"M 0 0 10 0 10 10 z", {{{2, 0, 0}, {3, 10, 0}, {3, 10, 10}, {1, 0, 0}}}, 4, 0},
        {"m 1 1 l 2 0 h 3 v 4", {{{2, 1, 1}, {3, 3, 1}, {3, 6, 1}, {3, 6, 5}}}, 4, 0},
        {"M 0 0 L 5 5 M 10 10 L 20 20", {{{2, 0, 0}, {3, 5, 5}}, {{2, 10, 10}, {3, 20, 20}}}, 4, 0},
        {"L 5 5", {{{2, 0, 0}, {3, 5, 5}}}, 2, 0},
        {"M 0 0 C 1 1 2 2 3 0", {{{2, 0, 0}, {4, 3, 0}}}, 2, 0},
        {"M 0 0 Q 1 1 3 0 T 6 0", {{{2, 0, 0}, {5, 3, 0}, {5, 6, 0}}}, 3, 0},
        {"M 0 0 S 1 1 3 0 s 1 1 3 0", {{{2, 0, 0}, {4, 3, 0}, {4, 6, 0}}}, 3, 0},
        {"M 0 0 H 5 V 5 h -5 v -5", {{{2, 0, 0}, {3, 5, 0}, {3, 5, 5}, {3, 0, 5}, {1, 0, 0}}}, 5, 0},
        {"M10-20L1.5.5", {{{2, 10, -20}, {3, 1.5, 0.5}}}, 2, 0},
        {"M 0 0 /* a comment */ L 1 1 /* end */", {{{2, 0, 0}, {3, 1, 1}}}, 2, 0},
        {"M 5 5", {{{2, 5, 5}}}, 1, 0}, // a lone move is not marked closed
        {"M 0 0 L 4 0 Z L 0 4", {{{2, 0, 0}, {3, 4, 0}, {1, 0, 0}, {3, 0, 4}}}, 4, 0},
        {"M 0 0 L 4 0 Z m 1 1 l 1 0", {{{2, 0, 0}, {3, 4, 0}, {1, 0, 0}}, {{2, 1, 1}, {3, 2, 1}}}, 5, 0},
        {"", {}, 0, 0},
        {"  , \t\n", {}, 0, 0},
        {"M1e1,2E-1 l1e0 0", {{{2, 10, 0.2}, {3, 11, 0.2}}}, 2, 0},
    };
    for (const auto& c : cases) {
        PathRead r(c.d);
        CACPath* p = r.path();
        // Empty data is readable: the path is listed without subpaths. Only unreadable data gives
        // null.
        ASSERT_NE(p, nullptr) << c.d;
        EXPECT_EQ(p->segmentCount, c.segmentCount) << c.d;
        EXPECT_EQ(p->arcCount, c.arcCount) << c.d;
        EXPECT_EQ(p->arrows, 0);
        // Stops the test on a wrong count, as the loop below indexes the result by the expected
        // table.
        ASSERT_EQ(p->subPaths.size(), c.subPaths.size()) << c.d;
        for (size_t i = 0; i < c.subPaths.size(); ++i) {
            const auto& got = p->subPaths[i].segments;
            ASSERT_EQ(got.size(), c.subPaths[i].size()) << c.d << " subpath " << i;
            // Reading leaves the mark false; it is set when a document is run against a crop box.
            EXPECT_FALSE(p->subPaths[i].insideCrop);
            for (size_t j = 0; j < got.size(); ++j) {
                EXPECT_EQ(got[j].kind, c.subPaths[i][j].kind) << c.d << " " << i << "/" << j;
                EXPECT_DOUBLE_EQ(got[j].x, c.subPaths[i][j].x) << c.d << " " << i << "/" << j;
                EXPECT_DOUBLE_EQ(got[j].y, c.subPaths[i][j].y) << c.d << " " << i << "/" << j;
                EXPECT_EQ(got[j].z, 0.0);
            }
        }
        EXPECT_NE(p->GetParsedXMLNode(), nullptr);
    }
}

// The numbers of an arc are two radii, a rotation, the large flag, the sweep flag and the end
// point. The sweep flag decides the sign of the stored angle. Radii of 1 cannot span the distance
// of 10 and give half a turn, and an arc of no length gives 0 rather than NaN.
TEST(PathData, Arcs)
{
    struct Case
    {
        const char* d;
        double angle;
    } cases[] = {
        {"M 0 0 A 5 5 0 0 1 10 0", kPi},
        {"M 0 0 A 5 5 0 0 0 10 0", -kPi},
        {"M 0 0 A 10 10 0 0 1 10 0", 2 * std::asin(0.5)},
        {"M 0 0 A 10 10 0 1 1 10 0", 2 * kPi - 2 * std::asin(0.5)},
        {"M 0 0 a 1 1 0 0 1 10 0", kPi},
        {"M 3 3 A 0 0 0 0 1 3 3", 0.0},
    };
    for (const auto& c : cases) {
        PathRead r(c.d);
        CACPath* p = r.path();
        ASSERT_NE(p, nullptr) << c.d;
        ASSERT_EQ(p->subPaths.size(), 1u);
        // The move comes first, so the arc is the segment at index 1.
        ASSERT_EQ(p->subPaths[0].segments.size(), 2u) << c.d;
        const TACPathSegment& arc = p->subPaths[0].segments[1];
        EXPECT_EQ(p->arcCount, 1);
        EXPECT_NEAR(arc.arcAngle, c.angle, 1e-12) << c.d;
        EXPECT_EQ(p->subPaths[0].segments[0].arcAngle, 0.0);
    }
    // The closing edge after an arc that returns to the start.
    PathRead r("M 0 0 A 5 5 0 1 1 0 0.0");
    ASSERT_NE(r.path(), nullptr);
    EXPECT_EQ(r.path()->subPaths[0].segments.back().kind, TACPathSegment::kClose);
}

TEST(PathData, UnreadableDataDropsThePath)
{
    // The rows cover a letter in place of a number, a missing coordinate, numbers before any
    // command or after Z, an unknown command, nan and inf as words, a number too large for a
    // double and an arc with six of its seven numbers.
    const char* cases[] = {
        "M 0 0 L 1 x",   "M 0 0 L 1",     "10 20 L 5 5",     "M 0 0 Z 5 5",         "M 0 0 X 1 1",
        "M 0 0 L nan 1", "M 0 0 L inf 1", "M 0 0 L 1 1e999", "M 0 0 A 1 1 0 0 1 5",
    };
    for (const char* d : cases) {
        PathRead r(d);
        EXPECT_EQ(r.path(), nullptr) << d;
        EXPECT_TRUE(r.document.topElements.empty()) << d;
        // Still owned by the document, with nothing read kept.
        ASSERT_EQ(r.document.elements.size(), 1u) << d;
        auto* p = dynamic_cast<CACPath*>(r.document.elements[0]);
        ASSERT_NE(p, nullptr);
        // Nothing read before the error may remain either: "M 0 0 L 1 x" begins with a valid move,
        // yet the path ends up without subpaths.
        EXPECT_TRUE(p->subPaths.empty()) << d;
    }
}

TEST(PathData, CommonAttributesAndPattern)
{
    NodeRead r(R"(<pattern id="p"><path D="M0 0 L1 1" stroke="red" id="x"/></pattern>)");
    ASSERT_EQ(r.document.patterns.size(), 1u);
    // The path is found among the top elements although it stands inside a pattern.
    auto* p = r.Top<CACPath>();
    ASSERT_NE(p, nullptr);
    // The path points to the pattern object that the document holds, not to a copy.
    EXPECT_EQ(p->GetPattern(), r.document.patterns[0]);
    EXPECT_EQ(p->drawAttributes->pen, 201);
    EXPECT_EQ(p->GetAttribute("id"), "x");
    EXPECT_EQ(p->subPaths.size(), 1u); // "D" found ignoring case
}

// End points of every segment as svg.path sees them, and the included
// angle of each arc, for the table below.
const char* kSvgPathScript = R"PY(
import json, sys
from svg.path import parse_path, Arc, Move
out = []
for d in json.load(sys.stdin):
    segs = []
    for s in parse_path(d):
        item = [s.end.real, s.end.imag]
        if isinstance(s, Arc) and abs(s.radius.real - s.radius.imag) < 1e-12:
            item.append(s.delta)
        segs.append(item)
    out.append(segs)
print(json.dumps(out))
)PY";

// Prefers the system's interpreter, so that another python3 found earlier in the search path does
// not decide which modules are installed. The bare name is the fallback.
std::string Python() { return kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

TEST(PathData, MatchesSvgPath)
{
    const std::vector<std::string> table = {
        "M 0 0 L 10 0 L 10 10 Z",
        "m 1 1 l 2 0 h 3 v 4 z",
        "M 10 10 20 20 30 10",
        "m 5 5 10 0 0 10 z m 20 20 5 5",
        "M 0 0 H 10 V 10 H 0 Z",
        "M 0 0 h 10 v 10 h -10 z",
        "M 0 0 C 1 2 3 4 5 6 S 7 8 9 10",
        "m 0 0 c 1 2 3 4 5 6 s 7 8 9 10",
        "M 0 0 Q 5 10 10 0 T 20 0 T 30 0",
        "m 0 0 q 5 10 10 0 t 10 0",
        "M10-20L30-40",
        "M1.5.5L2.5.5",
        "M 0 0 L 1e1 2E1",
        "M 0 0 A 5 5 0 0 1 10 0",
        "M 0 0 A 5 5 0 0 0 10 0",
        "M 0 0 A 10 10 0 0 1 10 0",
        "M 0 0 A 10 10 0 1 0 10 0",
        "M 0 0 A 10 10 0 1 1 10 0",
        "M 0 0 a 2 2 0 0 1 10 0",
        "M 0 0 A 3 3 0 1 1 0 10",
        "M 0 0 A 10 5 30 0 1 10 10",
        "M 1 2 L 3 4 M 5 6 L 7 8 Z",
        "M 0,0 L 10,0 Z M 5,5 l 1,1",
    };
    // The whole table goes to Python in one run, and results are matched to paths by their index.
    Json::Value input(Json::arrayValue);
    for (const std::string& d : table)
        input.append(d);
    const std::string script = kSvgPathScript;
    auto run = kvtest::Run({Python(), "-c", script}, Json::FastWriter().write(input));
    // Only a missing module skips the test. Any other failure of the script goes on to the check
    // below and fails it.
    if (run.exitCode != 0 && run.err.find("No module named") != std::string::npos)
        GTEST_SKIP() << "svg.path is not installed: " << run.err;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json::Value peer = kvtest::ParseJson(run.out);
    ASSERT_EQ(peer.size(), table.size());

    for (size_t i = 0; i < table.size(); ++i) {
        // The table's data drops no comments; add one to every second entry
        // to check that comments are only separators.
        const std::string d = i % 2 ? table[i] + " /* trailing */" : table[i];
        PathRead r(d);
        CACPath* p = r.path();
        ASSERT_NE(p, nullptr) << d;
        // The script returns one flat list per path, so the subpaths are joined in order before
        // comparing.
        std::vector<TACPathSegment> ours;
        for (const TACSubPath& s : p->subPaths)
            ours.insert(ours.end(), s.segments.begin(), s.segments.end());
        const Json::Value& theirs = peer[Json::ArrayIndex(i)];
        // The counts agree only if moves and closes are segments of their own on both sides.
        ASSERT_EQ(ours.size(), theirs.size()) << d;
        for (size_t j = 0; j < ours.size(); ++j) {
            const Json::Value& t = theirs[Json::ArrayIndex(j)];
            EXPECT_NEAR(ours[j].x, t[0].asDouble(), 1e-9) << d << " segment " << j;
            EXPECT_NEAR(ours[j].y, t[1].asDouble(), 1e-9) << d << " segment " << j;
            // The script adds a third value only for arcs whose two radii are equal. The arc with
            // radii 10 and 5 is therefore compared by its end point alone. Python gives the signed
            // angle in degrees, the path holds radians.
            if (t.size() > 2) {
                EXPECT_NEAR(ours[j].arcAngle, t[2].asDouble() * kPi / 180.0, 1e-9) << d << " segment " << j;
            }
        }
    }
}

} // namespace

namespace {

// Random data made of path characters ends every time, without failing, and
// what is listed is consistent.
TEST(PathData, RandomDataAlwaysEnds)
{
    // Has no quote, ampersand or "<", so the XML around the data stays well formed. The X is no
    // valid command, and "/" and "*" can open comments that never end.
    const std::string alphabet = "MmLlHhVvCcSsQqTtAaZzXx0123456789.-+eE ,\t/*";
    // A fixed start value gives the same 3000 strings in each run, so a failure can be repeated.
    uint32_t state = 12345;
    auto next = [&state]() {
        // Unsigned arithmetic wraps at 32 bits, as this kind of generator needs. The upper half is
        // returned because the lowest bits repeat after a few steps.
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string d;
        // Lengths run from 0 to 39, so empty data occurs too.
        const size_t length = next() % 40;
        for (size_t i = 0; i < length; ++i)
            d += alphabet[next() % alphabet.size()];
        PathRead r(d);
        // Most random strings may well be unreadable, and a dropped path is a valid outcome. The
        // checks below apply to a listed path.
        if (CACPath* p = r.path()) {
            int segments = 0;
            for (const TACSubPath& s : p->subPaths) {
                // Must stop the test here, since front() on an empty list is undefined.
                ASSERT_FALSE(s.segments.empty()) << d;
                EXPECT_EQ(s.segments.front().kind, TACPathSegment::kMove) << d;
                for (const TACPathSegment& g : s.segments) {
                    // Exponents and sums of relative steps can leave the range of a double; a
                    // listed path must not carry the result.
                    EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.arcAngle)) << d;
                }
                segments += int(s.segments.size());
            }
            // The stored count has to match the segments really kept, moves and closes included.
            EXPECT_EQ(p->segmentCount, segments) << d;
            EXPECT_LE(p->arcCount, segments) << d;
        }
    }
}

} // namespace
