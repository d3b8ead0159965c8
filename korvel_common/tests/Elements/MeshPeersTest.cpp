// The terrain triangulation against qdelaunay (qhull) and scipy's Delaunay.
#include "Elements/GeoMesh.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

namespace {

std::string Python()
{
    // scipy comes from the system's packages, which the system's python sees.
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

std::string Script() { return std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Elements/mesh_peers.py"; }

// The mode goes to the comparison script unchanged. It matters because points on a common circle
// have more than one valid Delaunay triangulation, while points in general position have exactly
// one.
struct Case
{
    const char* name;
    const char* mode; // general, cocircular, none
    std::vector<std::array<double, 2>> points;
};

// Seventeen significant digits are enough to read back the same double, so the files carry the
// coordinates without loss.
std::string Fmt(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Multiplies in float first and rounds only then, so digits that float cannot hold are gone before
// rounding: 0.5 gives 5000. Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
double Scaled(double v)
{
    const float s = float(v) * 10000.0f;
    return std::floor(double(s) + 0.5);
}

// Loads the points through a map file, checks the turning direction of each triangle, then lets
// the script compare the triangles with the peers. The skip and the fatal assertions return from
// this function only, so a caller that loops goes on with its next case.
void Check(const Case& c)
{
    if (!kvtest::HaveProgram("qdelaunay") || kvtest::Run({Python(), "-c", "import scipy.spatial"}).exitCode != 0)
        GTEST_SKIP() << "qdelaunay or scipy missing (scripts/install-deps)";
    kvtest::TempDir dir;
    std::string map, scaled;
    map.reserve(c.points.size() * 40);
    for (const auto& p : c.points) {
        map += Fmt(p[0]) + "," + Fmt(p[1]) + ",0\n";
        scaled += Fmt(Scaled(p[0])) + " " + Fmt(Scaled(p[1])) + "\n";
    }
    kvtest::WriteFile(dir / "map.txt", map);
    kvtest::WriteFile(dir / "scaled.txt", scaled);
    GeoMesh mesh;
    const std::string path = dir / "map.txt";
    ASSERT_EQ(0, mesh.LoadFromFile(std::wstring(path.begin(), path.end()), false)) << c.name;
    const auto& triangles = mesh.GetAsTriangles();
    std::string out;
    // The file is loaded unsorted, so a vertex number is also the line number of that point in
    // scaled.txt. The script depends on this when it reads the triangles.
    const auto& pts = mesh.GetAllPoints().points;
    for (const KVTriangle& t : triangles) {
        const float xa = float(pts[size_t(t.vertices[0])].x), ya = float(pts[size_t(t.vertices[0])].y);
        const float xb = float(pts[size_t(t.vertices[1])].x), yb = float(pts[size_t(t.vertices[1])].y);
        const float xc = float(pts[size_t(t.vertices[2])].x), yc = float(pts[size_t(t.vertices[2])].y);
        // Twice the signed area, positive for clockwise corners with y upwards. For (0,0), (0,10),
        // (10,0) the terms are 0, 100 and 0, so the sum is 100. The sums and products are taken in
        // double to keep small areas from vanishing.
        const double s = (double(xb) - xa) * (double(ya) + yb) + (double(xc) - xb) * (double(yb) + yc) +
                         (double(xa) - xc) * (double(yc) + ya);
        ASSERT_GT(s, 0.0) << c.name << ": triangle " << t.index << " is not clockwise";
        out += std::to_string(t.vertices[0]) + " " + std::to_string(t.vertices[1]) + " " +
               std::to_string(t.vertices[2]) + "\n";
    }
    kvtest::WriteFile(dir / "ours.txt", out);
    const auto r = kvtest::Run({Python(), Script(), dir / "scaled.txt", dir / "ours.txt", c.mode});
    EXPECT_EQ(0, r.exitCode) << c.name << ": " << r.out << r.err;
}

// A fixed seed repeats the same points on each run with the same standard library. The braces
// evaluate left to right, so x is drawn before y.
std::vector<std::array<double, 2>> Uniform(size_t n, double lo, double hi, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<std::array<double, 2>> p(n);
    for (auto& q : p)
        q = {d(rng), d(rng)};
    return p;
}

} // namespace

TEST(MeshPeers, SmallSetsAgreeWithQhullAndScipy)
{
    std::vector<std::array<double, 2>> grid, duplicates, collinear, cross;
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 9; ++k)
            grid.push_back({i * 0.5, k * 0.5});
    // The appended points repeat entries 0, 3, 6 up to 297, all among the first 300, so exactly
    // 100 points occur twice.
    duplicates = Uniform(300, 0, 50, 7);
    for (size_t i = 0; i < 100; ++i)
        duplicates.push_back(duplicates[i * 3]);
    for (int i = 0; i < 50; ++i)
        collinear.push_back({i * 0.25, i * 0.5 + 1});
    // The half step on the vertical arm keeps the two arms from sharing the origin, so this case
    // has no duplicates.
    for (int i = -10; i <= 10; ++i) {
        cross.push_back({double(i), 0});
        cross.push_back({0, double(i) + 0.5});
    }
    // Points on concentric circles, many four at a time on one circle.
    std::vector<std::array<double, 2>> circles;
    for (int r = 1; r <= 4; ++r)
        for (int k = 0; k < 4; ++k) {
            const double xs[4] = {double(r), 0, -double(r), 0}, ys[4] = {0, double(r), 0, -double(r)};
            circles.push_back({xs[k] + 10, ys[k] + 10});
        }
    circles.push_back({10, 10});
    const Case cases[] = {
        {"three points", "general", {{0, 0}, {10, 0}, {0, 10}}},
        {"square", "cocircular", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"co-circular grid", "cocircular", grid},
        {"duplicates", "general", duplicates},
        {"collinear", "none", collinear},
        {"cross", "general", cross},
        {"concentric circles", "cocircular", circles},
        {"1,000 random points", "general", Uniform(1000, 0, 1000, 1)},
        {"coordinates near 1e5 m", "general", Uniform(1000, 99900, 100000, 2)},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(MeshPeers, HundredThousandRandomPointsAgreeWithQhullAndScipy)
{
    Check({"100,000 random points", "general", Uniform(100000, 0, 5000, 3)});
}
