/*
 * Reads one "x,y,z" point per line, derives the bounds and a rectangular outline from them, and
 * turns the points into triangle records on demand. LoadFromFile fills the point paths and empties
 * the triangle list; GetAsTriangles later fills that list from allPoints_ and hands out a
 * reference to it. Copy goes through GetAsTriangles before it duplicates the members. The triangle
 * list and the base offset are mutable, so const calls can write to a mesh, and threads sharing
 * one must take turns.
 */
#include "Elements/GeoMesh.h"

#include "Elements/MeshTriangulator.h"
#include "Foundation/Allocator.h"
#include "Utils/CUtils.h"

#include <algorithm>
#include <cstdio>
#include <memory>

GeoMesh* GeoMesh::Copy() const
{
    // Fills the cached triangle list first, so the copy starts with the same triangles. If the
    // triangulation throws, no copy has been allocated yet.
    GetAsTriangles();
    auto copy = std::make_unique<GeoMesh>();
    copy->bounds_ = bounds_;
    copy->outline_ = outline_;
    copy->innerPoints_ = innerPoints_;
    copy->allPoints_ = allPoints_;
    copy->triangles_ = triangles_;
    copy->filename_ = filename_;
    copy->SetBase(baseX_, baseY_, baseZ_, baseRotationZ_);
    // The caller owns the result. Until this point the unique_ptr frees the copy if copying a
    // member throws.
    return copy.release();
}

namespace {

// "x,y,z" as sscanf's "%lf,%lf,%lf" reads it, in the "C" locale.
bool ReadPoint(const char* p, Point3DKV& out)
{
    double* slots[] = {&out.x, &out.y, &out.z};
    for (int i = 0; i < 3; ++i) {
        // For the second and third numbers a comma must stand exactly where the previous number
        // ended; the increment steps over it.
        if (i > 0 && *p++ != ',')
            return false;
        const char* end = nullptr;
        *slots[i] = CUtils::ReadDouble(p, &end);
        // No character consumed means there was no number here, as in "1,,3".
        if (end == p)
            return false;
        p = end;
    }
    // Text after the third number is not looked at, so a carriage return left by a "\r\n" line end
    // does no harm.
    return true;
}

} // namespace

int GeoMesh::LoadFromFile(const std::wstring& path, bool sort)
{
    // The name is stored before parsing, so it changes even when the load returns 1; the geometry
    // changes only after every line has parsed.
    filename_ = path;
    const std::wstring text = CUtils::LoadFileToWString(path);

    std::vector<std::wstring> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find(L'\n', begin);
        // The last line may lack a newline. Text ending in a newline adds no empty line, but a
        // blank line in between stays: "a\n\nb" gives "a", "" and "b".
        if (end == std::wstring::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    // The order is that of the text, not of the numbers: "10,0,0" comes before "9,0,0". It decides
    // the point positions that the triangles refer to.
    if (sort)
        std::sort(lines.begin(), lines.end());

    std::vector<Point3DKV> points;
    points.reserve(lines.size());
    for (const std::wstring& line : lines) {
        const std::string narrow = CUtils::WstringToStringUTF8(line);
        Point3DKV p;
        if (!ReadPoint(narrow.c_str(), p))
            return 1;
        points.push_back(p);
    }
    if (points.empty())
        return 1;

    bounds_.Reset();
    for (const Point3DKV& p : points)
        bounds_.Extend(p, 0.0);
    allPoints_.Reset();
    // Copied here and moved into innerPoints_ below; the order matters, because points is empty
    // after the move.
    allPoints_.points = points;
    innerPoints_.Reset();
    innerPoints_.points = std::move(points);
    outline_.Reset();
    // The four corners of the bounds at z 0, not closed by a repeated point. Points (0,0,5) and
    // (4,3,7) give (0,0), (0,3), (4,3), (4,0).
    outline_.points = {{bounds_.minX, bounds_.minY, 0},
                       {bounds_.minX, bounds_.maxY, 0},
                       {bounds_.maxX, bounds_.maxY, 0},
                       {bounds_.maxX, bounds_.minY, 0}};
    // Old triangles index the old points; emptying the list makes GetAsTriangles compute again.
    triangles_.clear();
    return 0;
}

void GeoMesh::SetOutline(const Path3D& path)
{
    outline_.points = path.points;
    outline_.box = path.box;
}

void GeoMesh::SetAllPoints(const Path3D& path)
{
    allPoints_.points = path.points;
    allPoints_.box = path.box;
}

void GeoMesh::SetBase(double x, double y, double z, double rotationZ) const
{
    baseX_ = x;
    baseY_ = y;
    baseZ_ = z;
    baseRotationZ_ = rotationZ;
}

const std::vector<KVTriangle>& GeoMesh::GetAsTriangles() const
{
    if (!triangles_.empty())
        return triangles_;
    const size_t n = allPoints_.points.size();
    struct Release
    {
        void operator()(float* block) const { KVAlloc::Free(block); }
    };
    // At least one pair is allocated, so the request is never zero bytes; three points take 6
    // floats. The deleter returns the block to KVAlloc even when Triangulate throws.
    std::unique_ptr<float, Release> xy(
        static_cast<float*>(KVAlloc::Allocate(std::max<size_t>(1, n) * 2 * sizeof(float))));
    for (size_t i = 0; i < n; ++i) {
        xy.get()[2 * i] = float(allPoints_.points[i].x);
        xy.get()[2 * i + 1] = float(allPoints_.points[i].y);
    }
    // Coordinates are multiplied by 10000 and rounded to integers, so x 1.23456 becomes 12346. Of
    // points that share a rounded position the first is kept, so some indices may appear in no
    // triangle. A scaled spread of 2^31 or more, about 214748 units, throws KVException.
    const std::vector<MeshTriangulator::Triple> triples = MeshTriangulator::Triangulate(xy.get(), n, 10000.0f, true);
    std::vector<KVTriangle> result;
    result.reserve(triples.size());
    for (size_t i = 0; i < triples.size(); ++i) {
        const auto& t = triples[i];
        KVTriangle k{};
        // Each edge runs to the next vertex and the last one closes the ring: (4,7,9) gives 4-7,
        // 7-9 and 9-4.
        for (int e = 0; e < 3; ++e)
            k.edges[e] = {t[size_t(e)], t[size_t((e + 1) % 3)], 0};
        k.index = int32_t(i);
        for (int c = 0; c < 3; ++c) {
            // Corners are numbered through the whole mesh, so triangle 2 has 6, 7 and 8, while
            // vertices repeat wherever triangles share a point.
            k.corners[c] = int32_t(3 * i + size_t(c));
            k.vertices[c] = t[size_t(c)];
            k.further[c] = 1;
        }
        result.push_back(k);
    }
    triangles_ = std::move(result);
    return triangles_;
}
