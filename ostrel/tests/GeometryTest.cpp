// The follower geometry against python3's math over a table of cases.
#include "Geometry.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace ostrel;

namespace {

// Independent formulas: the angle through atan2, the rotations as products.
const char* kPython = R"(
import math, sys
def angle(sx, sy, ex, ey):
    if sx == ex and sy == ey: return 0.0
    a = math.atan2(ey - sy, ex - sx)
    return a + 2 * math.pi if a < 0 else a
def point(sx, sy, ex, ey, t, frac, side):
    dx, dy = ex - sx, ey - sy
    l = math.hypot(dx, dy)
    if l == 0: return (sx, sy)
    x, y = (sx + t * dx, sy + t * dy) if frac else (sx + t * dx / l, sy + t * dy / l)
    return (x + side * dy / l, y - side * dx / l)
# A vector turned by +a about a unit axis (Rodrigues), right-handed.
def turn(v, k, a):
    c, s = math.cos(a), math.sin(a)
    kxv = (k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0])
    kv = sum(k[i] * v[i] for i in range(3))
    return [v[i] * c + kxv[i] * s + k[i] * kv * (1 - c) for i in range(3)]
AXES = [(1, 0, 0), (0, 1, 0), (0, 0, 1)]
# Heading about z, then tilt about the parent's own y axis (turned by the
# heading), then inclination about its own x axis (turned by both).
def placed(v, inclination, tilt, heading):
    z = AXES[2]
    y = turn(AXES[1], z, heading)
    x = turn(turn(AXES[0], z, heading), y, tilt)
    return turn(turn(turn(v, z, heading), y, tilt), x, inclination)
for line in sys.stdin:
    w = line.split()
    v = list(map(float, w[1:]))
    if w[0] == 'angle':
        print('%.12f' % angle(*v))
    elif w[0] == 'point':
        print('%.12f %.12f' % point(v[0], v[1], v[2], v[3], v[4], v[5] != 0, v[6]))
    elif w[0] == 'axis':
        rows = [turn(e, AXES[int(v[0])], v[1]) for e in AXES]
        print(' '.join('%.12f' % rows[i][j] for i in range(3) for j in range(3)))
    elif w[0] == 'rotation':
        rows = [placed(e, v[0], v[1], v[2]) for e in AXES]
        print(' '.join('%.12f' % rows[i][j] for i in range(3) for j in range(3)))
        print(' '.join('%.12f' % c for c in placed(v[3:6], v[0], v[1], v[2])))
    elif w[0] == 'frame':
        pts = [(v[i], v[i+1], v[i+2]) for i in range(1, len(v), 3)]
        h = math.atan2(pts[2][1] - pts[1][1], pts[2][0] - pts[1][0]) + v[0]
        c, s = math.cos(-h), math.sin(-h)
        xs = [x * c - y * s for x, y, z in pts]; ys = [x * s + y * c for x, y, z in pts]; zs = [z for x, y, z in pts]
        cx, cy = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
        print('%.12f %.12f %.12f %.12f %.12f %.12f %.12f' % (cx * math.cos(h) - cy * math.sin(h),
              cx * math.sin(h) + cy * math.cos(h), (min(zs) + max(zs)) / 2,
              max(xs) - min(xs), max(ys) - min(ys), max(zs) - min(zs), h))
)";

// Seventeen significant digits are enough for a double to survive the trip through text, so the
// script works on the same values as the C++ side. The longest such text, with sign, point and
// exponent, is 24 characters and fits the buffer.
std::string N(double v)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

// Stops at the first word that doesn't parse, and gives an empty vector for a blank line. The
// tests index the result without checking its size, so each print in a script must yield as many
// numbers as its reader uses.
std::vector<double> Numbers(const std::string& line)
{
    std::istringstream in(line);
    std::vector<double> out;
    double v;
    while (in >> v)
        out.push_back(v);
    return out;
}

} // namespace

// All requests go to one python process, and its replies are matched by position alone. The loops
// that read must therefore follow the order of the loops that write: lines, points, axis turns,
// rotations, frames. A new table needs a loop in both halves, at the same place.
TEST(Geometry, AgainstPythonMath)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    struct Line
    {
        double sx, sy, ex, ey;
    };
    // The directions cover every quadrant and some of the axes between them; entry 6 has zero
    // length and the last is almost vertical. The point cases below pick entries by index, so
    // insert new ones at the end.
    const Line lines[] = {{0, 0, 10, 0}, {0, 0, 0, 5}, {1, 1, -3, 2},   {2, 2, 2, -7},  {0, 0, -4, -4},
                          {5, 1, 6, 9},  {3, 3, 3, 3}, {-1, 2, 4, 2.5}, {0, 0, 1e-9, 1}};
    struct PointCase
    {
        Line l;
        // A share of the line's length when fraction is set, otherwise a distance from its start.
        double t;
        bool fraction;
        // Offset at right angles to the line, positive to the right of its direction. The first
        // case, halfway along (0,0) to (10,0) with side 0.22, gives (5, -0.22); the second, 2 up a
        // vertical line with side -0.1, gives (-0.1, 2).
        double side;
    };
    const PointCase points[] = {{lines[0], 0.5, true, 0.22},  {lines[1], 2, false, -0.1}, {lines[2], 0.25, true, 1},
                                {lines[4], 1.5, false, 0.44}, {lines[5], 0, true, 0},     {lines[6], 0.5, true, 1}};
    // Single turns: every axis at angles of each quadrant.
    const double axisTurns[][2] = {{0, 0.3},      {1, 0.3},          {2, 0.3},  {0, -2.0}, {1, 2.5},
                                   {2, M_PI / 2}, {2, 7 * M_PI / 6}, {2, -0.7}, {1, 4.0}};
    // inclination, tilt, heading; then an offset turned by the composition.
    const double rotations[][6] = {{0, 0, 0, 1, 2, 3},
                                   {0, 0, M_PI / 2, 1, 0, 0},
                                   {0, 0, 7 * M_PI / 6, 1, 0.5, 0.2},
                                   {0.3, 0, 1.2, 1, 0, 0},
                                   {0.3, 0, 7 * M_PI / 6, 0.4, -1, 2},
                                   {-0.5, 0.2, 3.0, 0, 1, 0},
                                   {1.5707963267948966, 0, 0.7, 0, 0, 1},
                                   {0.3, 0, M_PI / 2, 1, 0, 0},
                                   {-0.5, 0, M_PI / 6, 0.4, -1, 2},
                                   {0.3, 0.2, 7 * M_PI / 6, 1.5, 0.5, 0.25}};
    // The first number is the heading offset, the rest are points in threes. In the first row the
    // second and third points are (10,0,0) and (10,5,1), so the heading is a quarter turn: along
    // is 5, across 10, vertical 1 and the centre (5, 2.5, 0.5).
    const std::vector<std::vector<double>> frames = {
        {0, 0, 0, 0, 10, 0, 0, 10, 5, 1, 0, 5, 0.5},
        {0.2, 1, 1, 0, 3, 2, 0, 2, 5, 2, 0, 4, 1},
        {0, 0, 0, 0, 4, 0, 0, 4, 0, 0, 0, 0, 0},
    };
    std::string input;
    for (const Line& l : lines)
        input += "angle " + N(l.sx) + " " + N(l.sy) + " " + N(l.ex) + " " + N(l.ey) + "\n";
    for (const PointCase& p : points)
        input += "point " + N(p.l.sx) + " " + N(p.l.sy) + " " + N(p.l.ex) + " " + N(p.l.ey) + " " + N(p.t) + " " +
                 (p.fraction ? "1" : "0") + " " + N(p.side) + "\n";
    for (const auto& a : axisTurns)
        input += "axis " + N(a[0]) + " " + N(a[1]) + "\n";
    for (const auto& r : rotations) {
        // The three angles and the offset travel on one line, but the script answers with two: the
        // nine matrix entries, then the turned offset.
        input += "rotation";
        for (double v : r)
            input += " " + N(v);
        input += "\n";
    }
    for (const auto& f : frames) {
        input += "frame";
        for (double v : f)
            input += " " + N(v);
        input += "\n";
    }
    const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", kPython}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream out(r.out);
    std::string line;
    for (const Line& l : lines) {
        ASSERT_TRUE(std::getline(out, line));
        // A plain difference, not one modulo a full turn: an answer of 2 pi where the script says
        // 0 would fail. The script prints twelve decimals, so its rounding stays far below the
        // tolerance.
        EXPECT_NEAR(LineAngle({l.sx, l.sy, 0}, {l.ex, l.ey, 0}), Numbers(line)[0], 1e-9) << line;
    }
    for (const PointCase& p : points) {
        ASSERT_TRUE(std::getline(out, line));
        const Vec3 ours = PointOnLine({p.l.sx, p.l.sy, 0}, {p.l.ex, p.l.ey, 0}, p.t, p.fraction, p.side);
        const std::vector<double> theirs = Numbers(line);
        EXPECT_NEAR(ours.x, theirs[0], 1e-9) << line;
        EXPECT_NEAR(ours.y, theirs[1], 1e-9) << line;
        EXPECT_FALSE(std::isnan(ours.x) || std::isnan(ours.y));
    }
    for (const auto& a : axisTurns) {
        ASSERT_TRUE(std::getline(out, line));
        // Row i is the image of unit axis i, which is how the script flattens its answer (entry 3
        // * i + j). A quarter turn about z has the first row 0 1 0; a transposed matrix would show
        // 0 -1 0 and fail.
        const Matrix3 m = MakeAxisRotation(static_cast<int>(a[0]), a[1]);
        const std::vector<double> theirs = Numbers(line);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m[i][j], theirs[3 * i + j], 1e-9) << "axis " << a[0] << " angle " << a[1];
    }
    for (const auto& rot : rotations) {
        ASSERT_TRUE(std::getline(out, line));
        const Matrix3 m = ComposeRotation(rot[0], rot[1], rot[2]);
        const std::vector<double> theirs = Numbers(line);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m[i][j], theirs[3 * i + j], 1e-9) << line;
        // The second reply line of this case. It has to be read here even if the matrix checks
        // failed, or every later case would be compared with the wrong line.
        ASSERT_TRUE(std::getline(out, line));
        // The script turns the offset itself rather than multiplying by its matrix, so this also
        // checks that RowTimes and ComposeRotation agree on vectors being rows.
        const Vec3 turned = RowTimes({rot[3], rot[4], rot[5]}, m);
        const std::vector<double> offset = Numbers(line);
        EXPECT_NEAR(turned.x, offset[0], 1e-9) << line;
        EXPECT_NEAR(turned.y, offset[1], 1e-9) << line;
        EXPECT_NEAR(turned.z, offset[2], 1e-9) << line;
    }
    for (const auto& f : frames) {
        ASSERT_TRUE(std::getline(out, line));
        std::vector<Vec3> pts;
        // Starts at 1 to pass over the heading offset; the bound keeps a whole triple in range.
        // Thirteen values give i = 1, 4, 7 and 10, so four points.
        for (size_t i = 1; i + 2 < f.size(); i += 3)
            pts.push_back({f[i], f[i + 1], f[i + 2]});
        const MeshFrame ours = GetMeshFrame(pts, f[0]);
        const std::vector<double> theirs = Numbers(line);
        // The skip comes after the reply has been read, which keeps the stream in step. The
        // heading runs from the second point to the third, so every row needs at least three
        // points.
        if (pts[1].x == pts[2].x && pts[1].y == pts[2].y)
            continue; // python's frame has no heading for coincident points; checked below
        EXPECT_NEAR(ours.centre.x, theirs[0], 1e-9);
        EXPECT_NEAR(ours.centre.y, theirs[1], 1e-9);
        EXPECT_NEAR(ours.centre.z, theirs[2], 1e-9);
        EXPECT_NEAR(ours.along, theirs[3], 1e-9);
        EXPECT_NEAR(ours.across, theirs[4], 1e-9);
        EXPECT_NEAR(ours.vertical, theirs[5], 1e-9);
        EXPECT_NEAR(ours.heading, theirs[6], 1e-9);
    }
}

// Fixed values worked out by hand, so the conventions are still checked where python3 is missing.
TEST(Geometry, AQuarterTurnSendsTheOffsetAlongTheParent)
{
    // A wall heading north: an offset of 1 along x lies one metre along the wall.
    const Vec3 along = RowTimes({1, 0, 0}, ComposeRotation(0, 0, M_PI / 2));
    EXPECT_NEAR(along.x, 0, 1e-12);
    EXPECT_NEAR(along.y, 1, 1e-12);
    // Inclined 0.3 rad about its own reference line, the point on that line stays on it.
    const Vec3 inclined = RowTimes({1, 0, 0}, ComposeRotation(0.3, 0, M_PI / 2));
    EXPECT_NEAR(inclined.x, 0, 1e-12);
    EXPECT_NEAR(inclined.y, 1, 1e-12);
    // This pins the order of the turns. Were the heading applied first and the inclination then
    // taken about the fixed x axis, the point would end at (0, cos 0.3, sin 0.3), with z about
    // 0.296.
    EXPECT_NEAR(inclined.z, 0, 1e-12);
    const Matrix3 x = MakeAxisRotation(0, 0.3);
    EXPECT_NEAR(x[1][1], 0.955336489125606, 1e-12);
    // Plus sin 0.3: the y axis turns towards z. The transposed matrix would have the opposite sign
    // here.
    EXPECT_NEAR(x[1][2], 0.29552020666134, 1e-12);
}

TEST(Geometry, DegenerateLinesAndMeshes)
{
    // A line of zero length: its start, heading 0, never a NaN.
    const Vec3 p = PointOnLine({2, 3, 0}, {2, 3, 0}, 5, false, 1);
    // Exact comparison, since the start must come back untouched: neither the distance of 5 nor
    // the side offset of 1 is applied.
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 3);
    EXPECT_EQ(LineAngle({2, 3, 0}, {2, 3, 0}), 0);
    // Coincident second and third points: heading 0 without the offset.
    const MeshFrame f = GetMeshFrame({{0, 0, 0}, {1, 1, 0}, {1, 1, 2}}, 0.7);
    EXPECT_EQ(f.heading, 0);
    EXPECT_FALSE(std::isnan(f.centre.x));
    // With no points at all the heading is likewise 0, and the offset of 1 is dropped.
    EXPECT_EQ(GetMeshFrame({}, 1).heading, 0);
    // The angle conventions: straight up and straight left.
    EXPECT_NEAR(LineAngle({0, 0, 0}, {0, 1, 0}), M_PI / 2, 1e-12);
    EXPECT_NEAR(LineAngle({0, 0, 0}, {-1, 0, 0}), M_PI, 1e-12);
    // Angles run from 0 up to a full turn, so straight down is 3 pi / 2 and not -pi / 2.
    EXPECT_NEAR(LineAngle({0, 0, 0}, {0, -1, 0}), 3 * M_PI / 2, 1e-12);
}

#include "Anchorage.h"
#include "CompanionTestSupport.h"

namespace {

// Adds nothing to its base; the name serves as the suite name for TEST_F.
class WallNormals : public ostreltest::CompanionTest
{};

} // namespace

TEST_F(WallNormals, AgainstPythonMath)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    using namespace kvhost;
    control::NewProject();
    struct Case
    {
        double x0, y0, x1, y1;
        bool mirrored;
        // Angle between the wall and the ground, measured so that pi / 2 is vertical and less
        // leans to the left of the direction. At 1.2 the normal therefore points partly down, with
        // z = -cos 1.2, about -0.362; at 1.9 it points partly up.
        double slant;
    };
    const Case cases[] = {{0, 0, 10, 0, false, M_PI / 2},
                          {0, 0, 0, 5, false, M_PI / 2},
                          {3, 1, -2, 4, true, M_PI / 2},
                          {0, 0, 4, 4, false, 1.2},
                          {5, 5, 1, 2, true, 1.9}};
    std::string input;
    std::vector<Vec3> ours;
    for (const Case& c : cases) {
        Element w;
        // The defaults come first, so that the fields set below replace them.
        GetElementDefaults(ElementType_Wall, w);
        w.fields["begin"][0] = c.x0;
        w.fields["begin"][1] = c.y0;
        w.fields["end"][0] = c.x1;
        w.fields["end"][1] = c.y1;
        w.fields["mirrored"] = c.mirrored;
        w.fields["slant_alpha"] = c.slant;
        // The lambda holds w by reference, so the guid read afterwards comes from the very object
        // that was handed to CreateElement.
        ASSERT_EQ(CallUndoableCommand(u"Wall", [&] { return CreateElement(w); }), 0);
        Vec3 n;
        ASSERT_EQ(GetWallReferenceNormal(w.header.guid, n), 0);
        // The normal and its request line are added in the same pass, so entry i of ours belongs
        // to reply line i.
        ours.push_back(n);
        input += N(c.x0) + " " + N(c.y0) + " " + N(c.x1) + " " + N(c.y1) + " " + (c.mirrored ? "1" : "0") + " " +
                 N(c.slant) + "\n";
    }
    // The normal as numpy-free python: direction, tilt by the slant about it, left of the direction.
    const char* script = R"(
import math, sys
for line in sys.stdin:
    x0, y0, x1, y1, m, s = map(float, line.split())
    dx, dy = (x0 - x1, y0 - y1) if m else (x1 - x0, y1 - y0)
    a = math.atan2(dy, dx)
    r = (-math.cos(s) * math.sin(a), math.cos(s) * math.cos(a), math.sin(s))
    n = (r[1] * 0 - r[2] * dy, r[2] * dx - r[0] * 0, r[0] * dy - r[1] * dx)
    l = math.sqrt(sum(c * c for c in n))
    print('%.12f %.12f %.12f' % tuple(c / l for c in n))
)";
    // Mirroring swaps the ends before the normal is taken: the third case, (3,1) to (-2,4), has
    // the direction (5,-3) and so the normal (3,5,0) scaled to unit length.
    const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", script}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream out(r.out);
    std::string line;
    for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_TRUE(std::getline(out, line));
        const std::vector<double> theirs = Numbers(line);
        EXPECT_NEAR(ours[i].x, theirs[0], 1e-9) << i;
        EXPECT_NEAR(ours[i].y, theirs[1], 1e-9) << i;
        EXPECT_NEAR(ours[i].z, theirs[2], 1e-9) << i;
    }
    // A vertical wall along x: its normal is on the left of its direction.
    EXPECT_NEAR(ours[0].y, 1.0, 1e-12);
}
