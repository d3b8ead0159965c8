#include "Elements/MeshTriangulator.h"

#include "Foundation/KVException.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace MeshTriangulator {

namespace {

constexpr int kInf = -1; // the point at infinity of the lifted hull
constexpr int64_t kMaxSpan = int64_t(1) << 31;

struct Vertex
{
    int64_t x, y; // scaled, relative to the lowest scaled corner
    int index;    // position in the input
};

// Exact sign of the determinant over the integer points; a double filter
// first, the exact sum only when the filter cannot decide.
int Orient(const Vertex& a, const Vertex& b, const Vertex& c)
{
    const __int128 det = __int128(b.x - a.x) * (c.y - a.y) - __int128(b.y - a.y) * (c.x - a.x);
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

int InCircleExact(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d)
{
    const int64_t adx = a.x - d.x, ady = a.y - d.y;
    const int64_t bdx = b.x - d.x, bdy = b.y - d.y;
    const int64_t cdx = c.x - d.x, cdy = c.y - d.y;
    using u128 = unsigned __int128;
    // |differences| < 2^31: lifts < 2^63, minors < 2^63, terms < 2^126; the
    // positive and the negative terms each sum below 2^128.
    const u128 alift = u128(adx * adx) + u128(ady * ady);
    const u128 blift = u128(bdx * bdx) + u128(bdy * bdy);
    const u128 clift = u128(cdx * cdx) + u128(cdy * cdy);
    const __int128 bc = __int128(bdx) * cdy - __int128(cdx) * bdy;
    const __int128 ca = __int128(cdx) * ady - __int128(adx) * cdy;
    const __int128 ab = __int128(adx) * bdy - __int128(bdx) * ady;
    u128 pos = 0, neg = 0;
    auto add = [&](u128 lift, __int128 minor) {
        if (minor > 0)
            pos += lift * u128(minor);
        else if (minor < 0)
            neg += lift * u128(-minor);
    };
    add(alift, bc);
    add(blift, ca);
    add(clift, ab);
    return pos > neg ? 1 : (pos < neg ? -1 : 0);
}

// Positive when d lies inside the circle through a, b, c (counter-clockwise).
int InCircle(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d)
{
    const double adx = double(a.x - d.x), ady = double(a.y - d.y);
    const double bdx = double(b.x - d.x), bdy = double(b.y - d.y);
    const double cdx = double(c.x - d.x), cdy = double(c.y - d.y);
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double alift = adx * adx + ady * ady;
    const double blift = bdx * bdx + bdy * bdy;
    const double clift = cdx * cdx + cdy * cdy;
    const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    const double bound = (10.0 + 96.0 * DBL_EPSILON / 2) * (DBL_EPSILON / 2) * permanent;
    if (det > bound)
        return 1;
    if (-det > bound)
        return -1;
    return InCircleExact(a, b, c, d);
}

struct Triangle
{
    int v[3]; // counter-clockwise; kInf for the point at infinity
    int n[3]; // n[i] lies across the edge opposite v[i]
    bool alive;
};

class Triangulation
{
public:
    explicit Triangulation(std::vector<Vertex>&& vertices) : verts_(std::move(vertices)) {}

    std::vector<Triple> Run(const float* xy, bool clockwise);

private:
    bool IsGhost(int t) const
    {
        const Triangle& tr = tris_[size_t(t)];
        return tr.v[0] == kInf || tr.v[1] == kInf || tr.v[2] == kInf;
    }
    const Vertex& V(int v) const { return verts_[size_t(v)]; }
    int NewTriangle(int a, int b, int c);
    void Link(int t, int edge, int other);
    int EdgeIndexOf(int t, int neighbour) const;
    bool Conflicts(int t, const Vertex& p) const;
    int Locate(int start, int p, bool& duplicate);
    void Insert(int p);
    void Fail(const char* what) const { throw KVException(std::string("Mesh triangulation failed: ") + what); }

    std::vector<Vertex> verts_;
    std::vector<Triangle> tris_;
    std::vector<int> free_;
    std::vector<int> cavity_;
    std::vector<int> stack_;
    std::vector<int> mark_;    // stamp per triangle: in the cavity of the current insertion
    std::vector<int> startOf_; // new triangle by the first vertex of its outer edge
    int stamp_ = 0;
    int last_ = 0;
    uint32_t random_ = 2463534242u;
};

int Triangulation::NewTriangle(int a, int b, int c)
{
    int t;
    if (!free_.empty()) {
        t = free_.back();
        free_.pop_back();
    } else {
        t = int(tris_.size());
        tris_.push_back({});
        mark_.push_back(0);
    }
    Triangle& tr = tris_[size_t(t)];
    tr.v[0] = a;
    tr.v[1] = b;
    tr.v[2] = c;
    tr.n[0] = tr.n[1] = tr.n[2] = -1;
    tr.alive = true;
    return t;
}

int Triangulation::EdgeIndexOf(int t, int neighbour) const
{
    const Triangle& tr = tris_[size_t(t)];
    for (int i = 0; i < 3; ++i)
        if (tr.n[i] == neighbour)
            return i;
    Fail("neighbour links disagree");
    return -1;
}

// A ghost triangle conflicts with p when p lies strictly beyond its hull edge,
// or on the edge's line strictly between its ends; a real triangle when p lies
// strictly inside its circumcircle.
bool Triangulation::Conflicts(int t, const Vertex& p) const
{
    const Triangle& tr = tris_[size_t(t)];
    for (int k = 0; k < 3; ++k) {
        if (tr.v[k] != kInf)
            continue;
        const Vertex& a = V(tr.v[(k + 1) % 3]);
        const Vertex& b = V(tr.v[(k + 2) % 3]);
        const int o = Orient(a, b, p);
        if (o != 0)
            return o > 0;
        const int64_t dot = (p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y);
        const int64_t len = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
        return dot > 0 && dot < len;
    }
    return InCircle(V(tr.v[0]), V(tr.v[1]), V(tr.v[2]), p) > 0;
}

// Walks from start towards p; returns a triangle in conflict with p.
int Triangulation::Locate(int start, int pi, bool& duplicate)
{
    const Vertex& p = V(pi);
    duplicate = false;
    int t = start;
    if (IsGhost(t)) {
        if (Conflicts(t, p))
            return t;
        const Triangle& tr = tris_[size_t(t)];
        for (int k = 0; k < 3; ++k)
            if (tr.v[k] == kInf)
                t = tr.n[k];
    }
    const size_t limit = tris_.size() * 2 + 64;
    for (size_t steps = 0; steps < limit; ++steps) {
        const Triangle& tr = tris_[size_t(t)];
        random_ ^= random_ << 13;
        random_ ^= random_ >> 17;
        random_ ^= random_ << 5;
        const int first = int(random_ % 3);
        int next = -1;
        for (int j = 0; j < 3; ++j) {
            const int i = (first + j) % 3;
            if (Orient(V(tr.v[(i + 1) % 3]), V(tr.v[(i + 2) % 3]), p) < 0) {
                next = tr.n[i];
                break;
            }
        }
        if (next < 0) {
            for (int k = 0; k < 3; ++k)
                if (V(tr.v[k]).x == p.x && V(tr.v[k]).y == p.y) {
                    duplicate = true;
                    return t;
                }
            return t;
        }
        if (IsGhost(next))
            return next;
        t = next;
    }
    Fail("point location does not end");
    return -1;
}

void Triangulation::Insert(int p)
{
    bool duplicate;
    const int start = Locate(last_, p, duplicate);
    if (duplicate)
        return;
    const Vertex& pv = V(p);
    if (!Conflicts(start, pv))
        Fail("located triangle is not in conflict");

    // The cavity: the facets of the lifted hull that p sees.
    ++stamp_;
    cavity_.clear();
    stack_.clear();
    stack_.push_back(start);
    mark_[size_t(start)] = stamp_;
    while (!stack_.empty()) {
        const int t = stack_.back();
        stack_.pop_back();
        cavity_.push_back(t);
        for (int i = 0; i < 3; ++i) {
            const int u = tris_[size_t(t)].n[i];
            if (mark_[size_t(u)] == stamp_ || mark_[size_t(u)] == -stamp_)
                continue;
            if (Conflicts(u, pv)) {
                mark_[size_t(u)] = stamp_;
                stack_.push_back(u);
            } else {
                mark_[size_t(u)] = -stamp_;
            }
        }
    }

    // One new triangle per boundary edge; they fan around p.
    std::vector<int> created;
    created.reserve(cavity_.size() + 2);
    for (const int t : cavity_) {
        for (int i = 0; i < 3; ++i) {
            const Triangle tr = tris_[size_t(t)];
            const int u = tr.n[i];
            if (mark_[size_t(u)] == stamp_)
                continue;
            const int a = tr.v[(i + 1) % 3];
            const int b = tr.v[(i + 2) % 3];
            if (a == kInf && b == kInf)
                Fail("edge between two points at infinity");
            const int nt = NewTriangle(a, b, p);
            Triangle& ntr = tris_[size_t(nt)];
            ntr.n[2] = u;
            const int back = EdgeIndexOf(u, t);
            tris_[size_t(u)].n[back] = nt;
            created.push_back(nt);
        }
    }
    // Link the fan: (a, b, p) meets (b, c, p) across edge (b, p).
    for (const int nt : created) {
        const int a = tris_[size_t(nt)].v[0];
        int& slot = startOf_[size_t(a == kInf ? 0 : a + 1)];
        if (slot >= 0)
            Fail("cavity boundary is not a simple cycle");
        slot = nt;
    }
    for (const int nt : created) {
        const int b = tris_[size_t(nt)].v[1];
        const int other = startOf_[size_t(b == kInf ? 0 : b + 1)];
        if (other < 0 || tris_[size_t(other)].v[0] != b)
            Fail("cavity boundary is open");
        tris_[size_t(nt)].n[0] = other; // across (b, p), opposite a
        tris_[size_t(other)].n[1] = nt; // across (p, b), opposite c of (b, c, p)
    }
    for (const int nt : created) {
        const int a = tris_[size_t(nt)].v[0];
        startOf_[size_t(a == kInf ? 0 : a + 1)] = -1;
    }
    for (const int t : cavity_) {
        tris_[size_t(t)].alive = false;
        free_.push_back(t);
    }
    // Prefer a real triangle as the next walk's start.
    last_ = created.front();
    for (const int nt : created)
        if (!IsGhost(nt)) {
            last_ = nt;
            break;
        }
}

std::vector<Triple> Triangulation::Run(const float* xy, bool clockwise)
{
    std::vector<Triple> out;
    const size_t n = verts_.size();
    if (n < 3)
        return out;
    // The first triangle: the first point, the next one apart from it, the
    // next one off their line.
    size_t second = 1;
    while (second < n && verts_[second].x == verts_[0].x && verts_[second].y == verts_[0].y)
        ++second;
    size_t third = second + 1;
    while (third < n && Orient(verts_[0], verts_[second], verts_[third]) == 0)
        ++third;
    if (third >= n)
        return out; // all on one line (or one position)

    int a = 0, b = int(second), c = int(third);
    if (Orient(V(a), V(b), V(c)) < 0)
        std::swap(b, c);
    startOf_.assign(n + 1, -1);
    tris_.reserve(n * 2 + 8);
    mark_.reserve(n * 2 + 8);
    const int t0 = NewTriangle(a, b, c);
    const int g0 = NewTriangle(b, a, kInf); // beyond edge (a, b)
    const int g1 = NewTriangle(c, b, kInf); // beyond edge (b, c)
    const int g2 = NewTriangle(a, c, kInf); // beyond edge (c, a)
    tris_[size_t(t0)].n[0] = g1;
    tris_[size_t(t0)].n[1] = g2;
    tris_[size_t(t0)].n[2] = g0;
    // Ghost (b, a, inf): opposite b is edge (a, inf) shared with (a, c, inf);
    // opposite a is edge (inf, b) shared with (c, b, inf).
    tris_[size_t(g0)].n[0] = g2;
    tris_[size_t(g0)].n[1] = g1;
    tris_[size_t(g0)].n[2] = t0;
    tris_[size_t(g1)].n[0] = g0;
    tris_[size_t(g1)].n[1] = g2;
    tris_[size_t(g1)].n[2] = t0;
    tris_[size_t(g2)].n[0] = g1;
    tris_[size_t(g2)].n[1] = g0;
    tris_[size_t(g2)].n[2] = t0;
    last_ = t0;

    for (size_t i = 1; i < n; ++i)
        if (i != second && i != third)
            Insert(int(i));

    // Visit the facets by a walk over neighbours from the first real one.
    std::vector<char> seen(tris_.size(), 0);
    int first = -1;
    for (size_t t = 0; t < tris_.size(); ++t)
        if (tris_[t].alive && !IsGhost(int(t))) {
            first = int(t);
            break;
        }
    if (first < 0)
        return out;
    stack_.assign(1, first);
    seen[size_t(first)] = 1;
    for (size_t head = 0; head < stack_.size(); ++head) {
        const Triangle& tr = tris_[size_t(stack_[head])];
        for (int i = 0; i < 3; ++i) {
            const int u = tr.n[i];
            if (u >= 0 && !seen[size_t(u)] && tris_[size_t(u)].alive && !IsGhost(u)) {
                seen[size_t(u)] = 1;
                stack_.push_back(u);
            }
        }
        int ia = V(tr.v[0]).index, ib = V(tr.v[1]).index, ic = V(tr.v[2]).index;
        if (clockwise) {
            const double xa = xy[2 * size_t(ia)], ya = xy[2 * size_t(ia) + 1];
            const double xb = xy[2 * size_t(ib)], yb = xy[2 * size_t(ib) + 1];
            const double xc = xy[2 * size_t(ic)], yc = xy[2 * size_t(ic) + 1];
            const double s = (xb - xa) * (ya + yb) + (xc - xb) * (yb + yc) + (xa - xc) * (yc + ya);
            if (!(s > 0))
                std::swap(ia, ic);
        }
        out.push_back({ia, ib, ic});
    }
    return out;
}

// Hilbert-curve position of (x, y) on a 2^16 grid: nearby points insert one
// after another, so each walk is short.
uint64_t HilbertKey(uint32_t x, uint32_t y)
{
    constexpr uint32_t n = 1u << 16;
    uint64_t d = 0;
    for (uint32_t s = n / 2; s > 0; s /= 2) {
        const uint32_t rx = (x & s) ? 1 : 0;
        const uint32_t ry = (y & s) ? 1 : 0;
        d += uint64_t(s) * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = (n - 1 - x) & (n - 1);
                y = (n - 1 - y) & (n - 1);
            }
            std::swap(x, y);
        }
    }
    return d;
}

} // namespace

std::vector<Triple> Triangulate(const float* xy, size_t count, float scale, bool clockwise)
{
    std::vector<double> sx, sy;
    std::vector<int> index;
    sx.reserve(count);
    sy.reserve(count);
    index.reserve(count);
    double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
    for (size_t i = 0; i < count; ++i) {
        const float fx = xy[2 * i] * scale;
        const float fy = xy[2 * i + 1] * scale;
        if (!std::isfinite(fx) || !std::isfinite(fy))
            continue;
        const double x = std::floor(double(fx) + 0.5);
        const double y = std::floor(double(fy) + 0.5);
        sx.push_back(x);
        sy.push_back(y);
        index.push_back(int(i));
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    if (index.size() < 3)
        return {};
    if (maxX - minX >= double(kMaxSpan) || maxY - minY >= double(kMaxSpan))
        throw KVException("Mesh triangulation failed: the points spread too far for exact arithmetic");

    std::vector<Vertex> verts(index.size());
    for (size_t i = 0; i < index.size(); ++i)
        verts[i] = {int64_t(sx[i] - minX), int64_t(sy[i] - minY), index[i]};

    // Insertion order along a Hilbert curve; among points on one position
    // the first in input order comes first and is the one kept.
    const double spanX = std::max(1.0, maxX - minX), spanY = std::max(1.0, maxY - minY);
    std::vector<uint64_t> keys(verts.size());
    for (size_t i = 0; i < verts.size(); ++i) {
        const auto gx = uint32_t(std::min(65535.0, double(verts[i].x) / spanX * 65535.0));
        const auto gy = uint32_t(std::min(65535.0, double(verts[i].y) / spanY * 65535.0));
        keys[i] = HilbertKey(gx, gy);
    }
    std::vector<uint32_t> order(verts.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t l, uint32_t r) {
        if (keys[l] != keys[r])
            return keys[l] < keys[r];
        if (verts[l].x != verts[r].x)
            return verts[l].x < verts[r].x;
        if (verts[l].y != verts[r].y)
            return verts[l].y < verts[r].y;
        return l < r;
    });
    std::vector<Vertex> sorted(verts.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = verts[order[i]];
    verts.clear();
    verts.shrink_to_fit();

    Triangulation triangulation(std::move(sorted));
    return triangulation.Run(xy, clockwise);
}

} // namespace MeshTriangulator
