/*
 * Exercises the terrain mesh from a text file of points to its clockwise triangles. Each test
 * writes a map file into a temporary directory, loads it, and then asks for points, bounds,
 * outline or triangles. Loading decides success for the file as a whole, and a failed load leaves
 * the mesh as it was. Later tests cover copies, two meshes working on separate threads, and the
 * triangulator called directly with flat coordinates.
 */
#include "Elements/GeoMesh.h"
#include "Elements/MeshTriangulator.h"
#include "Foundation/KVException.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

namespace {

// Widens byte by byte, which is enough for ASCII paths.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Signed double area with the same float corners for all terms, positive when the triangle runs
// clockwise. For (0,0), (0,1), (1,1) the terms are 0, 2 and -1, giving 1, twice the area of one
// half.
double S(const GeoMesh& mesh, const KVTriangle& t)
{
    auto at = [&](int i) { return mesh.GetAllPoints().points[size_t(i)]; };
    const float xa = float(at(t.vertices[0]).x), ya = float(at(t.vertices[0]).y);
    const float xb = float(at(t.vertices[1]).x), yb = float(at(t.vertices[1]).y);
    const float xc = float(at(t.vertices[2]).x), yc = float(at(t.vertices[2]).y);
    return (double(xb) - xa) * (double(ya) + yb) + (double(xc) - xb) * (double(yb) + yc) +
           (double(xa) - xc) * (double(yc) + ya);
}

// Overwrites the same map.txt each time, so several loads in one test reuse one file name and only
// the content differs.
int Load(GeoMesh& mesh, const kvtest::TempDir& dir, const std::string& text, bool sort = false)
{
    kvtest::WriteFile(dir / "map.txt", text);
    return mesh.LoadFromFile(Wide(dir / "map.txt"), sort);
}

} // namespace

TEST(Mesh, ThreePointsLoadWithBoundsOutlineAndOneClockwiseTriangle)
{
    kvtest::TempDir dir;
    GeoMesh mesh;
    EXPECT_FALSE(mesh.IsValid());
    ASSERT_EQ(0, Load(mesh, dir, "0,0,1\n10,0,2\n0,10,3\n"));
    EXPECT_TRUE(mesh.IsValid());
    EXPECT_EQ(Wide(dir / "map.txt"), mesh.GetFilename());
    ASSERT_EQ(3u, mesh.GetAllPoints().points.size());
    EXPECT_EQ(3u, mesh.GetInnerPoints().points.size());
    const AABB& b = mesh.GetAABB();
    EXPECT_EQ(0.0, b.minX);
    EXPECT_EQ(0.0, b.minY);
    EXPECT_EQ(1.0, b.minZ);
    EXPECT_EQ(10.0, b.maxX);
    EXPECT_EQ(10.0, b.maxY);
    EXPECT_EQ(3.0, b.maxZ);
    const auto& o = mesh.GetOutline().points;
    ASSERT_EQ(4u, o.size());
    // The outline is the bounding rectangle and not the hull: (10,10) is a corner although no such
    // point was loaded. It runs clockwise from the lower left corner at height 0.
    const double corners[4][2] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i][0], o[i].x);
        EXPECT_EQ(corners[i][1], o[i].y);
        EXPECT_EQ(0.0, o[i].z);
    }
    const auto& triangles = mesh.GetAsTriangles();
    ASSERT_EQ(1u, triangles.size());
    const KVTriangle& t = triangles[0];
    EXPECT_GT(S(mesh, t), 0.0);
    // Compared as a set because the starting corner is left open; only the direction is checked.
    EXPECT_EQ(std::set<int>({0, 1, 2}), std::set<int>(t.vertices, t.vertices + 3));
    EXPECT_EQ(0, t.index);
    // Edge i runs from vertex i to the next one, and the third closes back to the first. Corners
    // are numbered through the whole list, so triangle k has 3k, 3k + 1 and 3k + 2.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.vertices[i], t.edges[i].first);
        EXPECT_EQ(t.vertices[(i + 1) % 3], t.edges[i].second);
        EXPECT_EQ(0, t.edges[i].reserved);
        EXPECT_EQ(i, t.corners[i]);
        EXPECT_EQ(1, t.further[i]);
    }
}

TEST(Mesh, MapFileLinesAreTableCases)
{
    struct Row
    {
        const char* text;
        int result;
        size_t points;
    };
    // One bad line fails the whole file, so the points before it are not kept either. Blanks may
    // stand before a number but not before a comma, and whatever follows the third number is
    // ignored.
    const Row rows[] = {
        {"x,y,z\n1,2,3\n", 1, 0}, // header
        {"1;2;3\n", 1, 0},
        {"1,2,3\n\n4,5,6\n", 1, 0},       // blank line inside
        {"1,2,3\n   \n4,5,6\n", 1, 0},    // line of blanks
        {"1,2,3\r\n4,5,6\r\n\r\n", 1, 0}, // blank line before the end, carriage returns
        {"1,2,3\r\n4,5,6\r\n", 0, 2},
        {"1,2,3,4\n", 0, 1},
        {"  1, 2,\t3 trailing\n", 0, 1},
        {"1 ,2,3\n", 1, 0}, // a blank before a comma
        {"1,2,3", 0, 1},    // no final line feed
        {"", 1, 0},         // no point at all
        {"\n", 1, 0},
    };
    kvtest::TempDir dir;
    for (const Row& row : rows) {
        // Each row needs its own mesh, because a failed load would keep the points of the row
        // before.
        GeoMesh mesh;
        EXPECT_EQ(row.result, Load(mesh, dir, row.text)) << row.text;
        EXPECT_EQ(row.points, mesh.GetAllPoints().points.size()) << row.text;
        EXPECT_EQ(row.result == 0, mesh.IsValid()) << row.text;
    }
    GeoMesh one;
    ASSERT_EQ(0, Load(one, dir, "1,2,3,4\n"));
    EXPECT_EQ(3.0, one.GetAllPoints().points[0].z);
    GeoMesh missing;
    EXPECT_EQ(1, missing.LoadFromFile(Wide(dir / "absent.txt"), false));
    EXPECT_FALSE(missing.IsValid());
}

TEST(Mesh, ALaterLoadReplacesTheEarlierOneAndAFailedLoadKeepsIt)
{
    kvtest::TempDir dir;
    GeoMesh mesh;
    ASSERT_EQ(0, Load(mesh, dir, "0,0,0\n10,0,0\n0,10,0\n"));
    // Asking for triangles before the second load makes sure that an earlier result is not handed
    // out for the new points.
    ASSERT_EQ(1u, mesh.GetAsTriangles().size());
    ASSERT_EQ(0, Load(mesh, dir, "0,0,0\n10,0,0\n10,10,0\n0,10,0\n20,20,1\n"));
    EXPECT_EQ(4u, mesh.GetOutline().points.size());
    EXPECT_EQ(5u, mesh.GetAllPoints().points.size());
    EXPECT_EQ(20.0, mesh.GetAABB().maxX);
    const size_t count = mesh.GetAsTriangles().size();
    // Five points with four on the hull, (10,10) being inside, give 2 * 5 - 2 - 4 = 4 triangles.
    EXPECT_EQ(4u, count);
    EXPECT_EQ(1, Load(mesh, dir, "bad\n"));
    EXPECT_EQ(5u, mesh.GetAllPoints().points.size());
    EXPECT_EQ(count, mesh.GetAsTriangles().size());
}

TEST(Mesh, SortedLinesGoInTextOrder)
{
    kvtest::TempDir dir;
    GeoMesh mesh;
    // The lines are sorted as text and not as numbers, so "10,0,0" comes before "9,0,0" because
    // '1' sorts before '9'.
    ASSERT_EQ(0, Load(mesh, dir, "9,0,0\n10,0,0\n", true));
    ASSERT_EQ(2u, mesh.GetAllPoints().points.size());
    EXPECT_EQ(10.0, mesh.GetAllPoints().points[0].x);
    EXPECT_EQ(9.0, mesh.GetAllPoints().points[1].x);
}

TEST(Mesh, BaseOffsetLooksAtXAndYOnly)
{
    // The mesh is const on purpose: the base offset can be set through a const mesh.
    const GeoMesh mesh;
    EXPECT_FALSE(mesh.HasBaseOffset());
    mesh.SetBase(0, 0, 5, 1);
    EXPECT_FALSE(mesh.HasBaseOffset());
    EXPECT_EQ(5.0, mesh.GetBaseZ());
    EXPECT_EQ(1.0, mesh.GetBaseRotationZ());
    mesh.SetBase(0, 1, 0, 0);
    EXPECT_TRUE(mesh.HasBaseOffset());
    // NaN is not equal to zero, so it counts as an offset.
    mesh.SetBase(std::nan(""), 0, 0, 0);
    EXPECT_TRUE(mesh.HasBaseOffset());
}

TEST(Mesh, TooFewCollinearOrRepeatedPointsGiveNoTriangleEveryTime)
{
    // In the last file the x values 0.1 and 0.2 after scaling by 10000 both round to 0, so three
    // points collapse into one. The third file differs in height only, which plays no part in
    // triangulating.
    const char* files[] = {"0,0,0\n1,1,1\n", "0,0,0\n1,1,0\n2,2,0\n3,3,0\n", "5,5,0\n5,5,1\n5,5,2\n5,5,3\n",
                           "0,0,0\n0.00001,0,0\n0.00002,0,0\n"};
    kvtest::TempDir dir;
    for (const char* text : files) {
        GeoMesh mesh;
        ASSERT_EQ(0, Load(mesh, dir, text)) << text;
        EXPECT_TRUE(mesh.GetAsTriangles().empty()) << text;
        EXPECT_TRUE(mesh.GetAsTriangles().empty()) << text;
    }
    // Points closer than the scaling's unit share one vertex.
    GeoMesh close;
    // The fourth point scales to x 0.1 and rounds onto the first. The triangle names vertex 0 and
    // not 3, so the earlier index stands for both.
    ASSERT_EQ(0, Load(close, dir, "0,0,0\n1,0,0\n0,1,0\n0.00001,0,0\n"));
    ASSERT_EQ(1u, close.GetAsTriangles().size());
    EXPECT_EQ(std::set<int>({0, 1, 2}),
              std::set<int>(close.GetAsTriangles()[0].vertices, close.GetAsTriangles()[0].vertices + 3));
}

TEST(Mesh, SquareGivesTwoClockwiseTrianglesAndCopiesCarryEverything)
{
    kvtest::TempDir dir;
    GeoMesh mesh;
    ASSERT_EQ(0, Load(mesh, dir, "0,0,0\n1,0,0\n1,1,0\n0,1,0\n"));
    mesh.SetBase(3, 4, 5, 0.5);
    // The copy is taken before any triangles were asked for, so it must bring enough along to
    // produce them itself.
    std::unique_ptr<GeoMesh> copy(mesh.Copy());
    ASSERT_EQ(2u, mesh.GetAsTriangles().size());
    ASSERT_EQ(2u, copy->GetAsTriangles().size());
    for (const KVTriangle& t : copy->GetAsTriangles())
        EXPECT_GT(S(*copy, t), 0.0);
    EXPECT_EQ(1, copy->GetAsTriangles()[1].index);
    EXPECT_EQ(5, copy->GetAsTriangles()[1].corners[2]);
    EXPECT_EQ(mesh.GetFilename(), copy->GetFilename());
    EXPECT_EQ(4.0, copy->GetBaseY());
    EXPECT_EQ(4u, copy->GetOutline().points.size());
    EXPECT_EQ(4u, copy->GetAllPoints().points.size());
}

TEST(Mesh, TwoMeshesTriangulateOnTwoThreadsAtOnce)
{
    kvtest::TempDir dir;
    std::string a, b;
    // Stepping through prime moduli scatters the points without a random generator. The largest
    // product, 2999 * 104729, is about 314 million and fits an int.
    for (int i = 0; i < 3000; ++i) {
        a += std::to_string((i * 7919) % 1009) + "," + std::to_string((i * 104729) % 997) + ",0\n";
        b += std::to_string((i * 613) % 1013) + "." + std::to_string(i % 10) + "," + std::to_string((i * 31) % 991) +
             ",1\n";
    }
    kvtest::WriteFile(dir / "a.txt", a);
    kvtest::WriteFile(dir / "b.txt", b);
    GeoMesh ma, mb, ra, rb;
    ASSERT_EQ(0, ma.LoadFromFile(Wide(dir / "a.txt"), false));
    ASSERT_EQ(0, mb.LoadFromFile(Wide(dir / "b.txt"), false));
    ASSERT_EQ(0, ra.LoadFromFile(Wide(dir / "a.txt"), false));
    ASSERT_EQ(0, rb.LoadFromFile(Wide(dir / "b.txt"), false));
    // The reference meshes load the same files and triangulate one after the other. The first
    // request on ma and mb is left to the threads, so that the work itself overlaps.
    const size_t expectA = ra.GetAsTriangles().size(), expectB = rb.GetAsTriangles().size();
    ASSERT_GT(expectA, 0u);
    std::thread ta([&] { ma.GetAsTriangles(); });
    std::thread tb([&] { mb.GetAsTriangles(); });
    ta.join();
    tb.join();
    EXPECT_EQ(expectA, ma.GetAsTriangles().size());
    EXPECT_EQ(expectB, mb.GetAsTriangles().size());
}

TEST(Mesh, PointsSpreadBeyondExactRangeThrowAndNonFinitePointsAreLeftOut)
{
    // The array holds x and y in turn. 300000 times the scale of 10000 is 3e9, which is more than
    // the triangulator accepts, so it throws rather than return inexact triangles.
    const float far[] = {0, 0, 300000.0f, 0, 0, 1};
    EXPECT_THROW(MeshTriangulator::Triangulate(far, 3, 10000.0f, true), KVException);
    // Points 2 and 4 have a NaN and an infinite x. They are dropped, yet the result keeps the
    // input numbering, so the last corner is 3 and not 2.
    const float odd[] = {0, 0, 1, 0, std::nanf(""), 5, 0, 1, INFINITY, 0};
    const auto t = MeshTriangulator::Triangulate(odd, 5, 10000.0f, true);
    ASSERT_EQ(1u, t.size());
    EXPECT_EQ(std::set<int>({0, 1, 3}), std::set<int>(t[0].begin(), t[0].end()));
}
