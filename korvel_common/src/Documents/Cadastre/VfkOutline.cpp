/*
 * Turns the line tables of the cadastre map into drawable outlines in two stages. The BuildOutline
 * methods hand their line indices to StitchLines, which joins the lines end to end by shared point
 * index and fills a VfkOutline with parallel lists of point pointers and references.
 * WriteOutlinePath takes such parallel lists and appends one SVG element, choosing circle, arc or
 * straight segments by the connection codes in the references. The geometry helpers work on
 * doubles and report degenerate input by returning false, so that the writer can fall back to
 * something simpler.
 */
#include "Documents/Cadastre/VfkOutline.h"

#include "Documents/Cadastre/VfkText.h"

#include <algorithm>
#include <cmath>

using vfktext::AppendSix;
using vfktext::AppendTwo;

// Solves for the centre with a moved to the origin. For a (0,0), b (2,0), c (0,2): d is 8, lb and
// lc are 4, so ux and uy are 1 and the radius is the square root of 2. On failure centre is left
// at a.
bool CircleThroughPoints(const VfkPoint& a, const VfkPoint& b, const VfkPoint& c, VfkPoint& centre, double& radius)
{
    // Relative to a: map coordinates are large and their squares lose digits.
    const double bx = b.x - a.x, by = b.y - a.y;
    const double cx = c.x - a.x, cy = c.y - a.y;
    // Twice the cross product of the two offsets, which is 0 when the points are collinear or when
    // b or c coincides with a.
    const double d = 2.0 * (bx * cy - by * cx);
    const double lb = bx * bx + by * by;
    const double lc = cx * cx + cy * cy;
    radius = 0;
    centre = a;
    // The limit is relative to the product of the two lengths, so the test means nearly collinear
    // at any map scale. Without it a tiny d would give an enormous, meaningless circle.
    if (d == 0 || std::fabs(d) <= 1e-12 * std::sqrt(lb * lc) || !std::isfinite(d))
        return false;
    const double ux = (cy * lb - by * lc) / d;
    const double uy = (bx * lc - cx * lb) / d;
    if (!std::isfinite(ux) || !std::isfinite(uy))
        return false;
    centre = {a.x + ux, a.y + uy};
    radius = std::sqrt(ux * ux + uy * uy);
    return radius > 0;
}

namespace {

// Unsigned angle in radians, from 0 to pi; a zero-length vector gives 0 instead of a division by
// zero.
double AngleBetween(double ux, double uy, double vx, double vy)
{
    const double lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
    if (lengths == 0)
        return 0;
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN, hence the
    // clamp.
    return std::acos(std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0));
}

void AppendPair(std::string& out, const VfkPoint& p)
{
    AppendTwo(out, p.x);
    out += ',';
    AppendTwo(out, p.y);
}

void AppendPathStart(std::string& out, const std::string& id, const std::string& style)
{
    out += vfktext::kIndent;
    out += vfktext::kIndent;
    out += "<path id=\"";
    vfktext::AppendXmlText(out, id);
    out += '"';
    out += style;
    out += " d=\"";
}

void AppendPathEnd(std::string& out)
{
    out += "\"/>";
    out += vfktext::kLineEnd;
}

// Exact comparison without a tolerance: a ring is closed by coming back to the same coordinates,
// not to nearby ones.
bool Same(const VfkPoint& a, const VfkPoint& b) { return a.x == b.x && a.y == b.y; }

} // namespace

// Adds the unsigned angles from start to middle and from middle to end. For start (1,0), middle
// (0,1), end (-1,0) around the origin the sum is pi, just above the constant, so an exact half
// circle counts as large.
bool IsLargeArc(const VfkPoint& start, const VfkPoint& middle, const VfkPoint& end, const VfkPoint& centre)
{
    const double first = AngleBetween(middle.x - centre.x, middle.y - centre.y, end.x - centre.x, end.y - centre.y);
    const double second =
        AngleBetween(start.x - centre.x, start.y - centre.y, middle.x - centre.x, middle.y - centre.y);
    return first + second > 3.1415926;
}

std::string ArcCommand(double radius, bool large, bool sweep, const VfkPoint& end)
{
    std::string out = " A ";
    AppendSix(out, radius);
    out += ' ';
    AppendSix(out, radius);
    out += " 0 ";
    out += large ? '1' : '0';
    out += ' ';
    out += sweep ? '1' : '0';
    out += ' ';
    AppendSix(out, end.x);
    out += ' ';
    AppendSix(out, end.y);
    return out;
}

bool ArcThroughPoints(const VfkPoint& start, const VfkPoint& middle, const VfkPoint& end, std::string& command)
{
    VfkPoint centre;
    double radius = 0;
    if (!CircleThroughPoints(start, middle, end, centre, radius))
        return false;
    const bool large = IsLargeArc(start, middle, end, centre);
    // The sign of the cross product of the radii to start and middle gives the turning direction.
    // Positive is the direction from the x axis towards the y axis, which SVG expresses as sweep
    // flag 1.
    const bool sweep = (start.x - centre.x) * (middle.y - centre.y) - (start.y - centre.y) * (middle.x - centre.x) > 0;
    command = ArcCommand(radius, large, sweep, end);
    return true;
}

void WriteOutlinePath(const std::vector<VfkPointRef>& references, const std::vector<const VfkPoint*>& coordinates,
                      bool rings, const std::string& id, const std::string& style, std::string& out)
{
    // The two lists are read in parallel, so just the part they have in common is used.
    const size_t n = std::min(references.size(), coordinates.size());
    if (n == 0)
        return;
    auto P = [&](size_t i) -> const VfkPoint& { return *coordinates[i]; };
    auto C = [&](size_t i) { return references[i].connectionCode; };

    // A first code of 15 means that the first three points lie on a circle; any further points are
    // ignored. With fewer than three points the code falls through to the ordinary path below.
    if (C(0) == 15 && n >= 3) {
        VfkPoint centre;
        double radius = 0;
        out += vfktext::kIndent;
        out += vfktext::kIndent;
        if (CircleThroughPoints(P(0), P(1), P(2), centre, radius)) {
            out += "<circle ";
            out += style;
            out += " cx = \"";
            AppendSix(out, centre.x);
            out += "\" cy=\"";
            AppendSix(out, centre.y);
            out += "\" r=\"";
            AppendSix(out, radius);
            out += "\" />";
        } else {
            out += "Invalid Points for Circle";
        }
        out += vfktext::kLineEnd;
        return;
    }
    // The single point is the centre and its parameter the radius, as ParseConnection delivers
    // them for a 15 followed by a number.
    if (C(0) == 152) {
        const VfkPoint& c = P(0);
        const double r = references[0].parameter;
        AppendPathStart(out, id, style);
        out += "M ";
        AppendSix(out, c.x + r);
        out += ' ';
        AppendSix(out, c.y);
        // Two half arcs are needed because SVG draws nothing for an arc that ends where it starts.
        // Centre (10,20) with radius 5 starts at (15,20), goes to (5,20) and returns to (15,20).
        for (double toX : {c.x - r, c.x + r}) {
            out += " A ";
            AppendSix(out, r);
            out += ' ';
            AppendSix(out, r);
            out += " 0 1 0 ";
            AppendSix(out, toX);
            out += ' ';
            AppendSix(out, c.y);
        }
        AppendPathEnd(out);
        return;
    }

    // Points at the first point of the current ring; ringRule moves it on whenever a new ring
    // starts.
    const VfkPoint* ringStart = &P(0);
    // After the point at i was written: close its ring when it is back on the
    // ring's start, and start the next ring at the following point.
    auto ringRule = [&](size_t& i) {
        if (!rings || !Same(P(i), *ringStart))
            return;
        out += 'Z';
        if (i + 1 < n) {
            // i is taken by reference so that the caller's loop resumes after the new start. For A
            // B C A D E D, the second A at index 3 writes Z, D at 4 becomes the next start, and
            // the loop goes on with E at 5.
            ++i;
            out += " M ";
            AppendPair(out, P(i));
            out += ' ';
            ringStart = &P(i);
        }
    };

    const bool arcs = std::any_of(references.begin(), references.begin() + static_cast<std::ptrdiff_t>(n),
                                  [](const VfkPointRef& r) { return r.connectionCode == 16; });
    AppendPathStart(out, id, style);
    out += 'M';
    AppendPair(out, P(0));
    // One code 16 switches the whole path to explicit commands. In this branch a point draws a
    // segment by its code: 16 takes the next point as the arc's end, 3 and 4 draw a straight line,
    // and other codes add nothing.
    if (arcs) {
        for (size_t i = 1; i < n; ++i) {
            if (C(i) == 16 && i + 1 < n) {
                std::string command;
                if (ArcThroughPoints(P(i - 1), P(i), P(i + 1), command)) {
                    out += ' ';
                    out += command;
                    out += ' ';
                } else {
                    // Three collinear points have no circle, so the arc becomes a straight line to
                    // its end point.
                    out += " L ";
                    AppendPair(out, P(i + 1));
                }
                // Steps onto the arc's end, which is already written, so that ringRule tests that
                // point and not the middle one.
                ++i;
            } else if (C(i) == 3 || C(i) == 4) {
                out += " L ";
                AppendPair(out, P(i));
            }
            ringRule(i);
        }
    } else {
        // Without arcs the pairs simply follow the M; SVG treats further pairs after a move as
        // line segments.
        out += ' ';
        for (size_t i = 1; i < n; ++i) {
            out += ' ';
            AppendPair(out, P(i));
            ringRule(i);
        }
    }
    AppendPathEnd(out);
}

template <class Line>
int StitchLines(const std::vector<int32_t>& order, const std::vector<Line>& table, const std::vector<VfkPoint>& points,
                VfkOutline& outline)
{
    outline.coordinates.clear();
    outline.references.clear();
    // Holds pointers to the usable lines only, so that the neighbour tests below never meet an
    // empty line, on which front and back would be undefined.
    std::vector<const std::vector<VfkPointRef>*> lines;
    lines.reserve(order.size());
    for (int32_t index : order) {
        if (index < 0 || static_cast<size_t>(index) >= table.size())
            continue;
        const auto& refs = table[static_cast<size_t>(index)].points;
        if (!refs.empty())
            lines.push_back(&refs);
    }
    const size_t n = lines.size();
    if (n == 0)
        return 0;

    // Pushes to both lists together to keep them parallel, and drops references without a valid
    // point. The stored pointers lead into points, so that vector must not be reallocated while
    // the outline is in use.
    auto append = [&](const VfkPointRef& ref) {
        if (ref.pointIndex < 0 || static_cast<size_t>(ref.pointIndex) >= points.size())
            return;
        outline.coordinates.push_back(&points[static_cast<size_t>(ref.pointIndex)]);
        outline.references.push_back(ref);
    };
    auto first = [&](size_t k) { return lines[k]->front().pointIndex; };
    auto last = [&](size_t k) { return lines[k]->back().pointIndex; };

    const auto& l0 = *lines[0];
    int32_t e;
    if (n == 1) {
        for (const VfkPointRef& ref : l0)
            append(ref);
        return static_cast<int>(outline.size());
    }
    if (first(1) == first(0) || last(1) == first(0)) {
        for (auto it = l0.rbegin(); it != l0.rend(); ++it)
            append(*it);
        e = first(0);
    } else {
        for (const VfkPointRef& ref : l0)
            append(ref);
        e = last(0);
    }
    for (size_t k = 1; k < n; ++k) {
        const auto& line = *lines[k];
        // The line does not continue from the open end e, so a new piece starts here. It is
        // entered at its last point if the next line touches its first, which makes it end where
        // the next begins.
        if (e != first(k) && e != last(k)) {
            const bool fromLast = k + 1 < n && (first(k + 1) == first(k) || last(k + 1) == first(k));
            const VfkPointRef& startRef = fromLast ? line.back() : line.front();
            append(startRef);
            e = startRef.pointIndex;
        }
        if (e == first(k)) {
            for (size_t i = 1; i < line.size(); ++i)
                append(line[i]);
            e = last(k);
        } else {
            for (size_t i = line.size() - 1; i-- > 0;)
                append(line[i]);
            e = first(k);
        }
    }
    return static_cast<int>(outline.size());
}

// The template body is in this .cpp, so a further line type needs its own instantiation here or
// callers will not link.
template KORVEL_API int StitchLines<VfkLine>(const std::vector<int32_t>&, const std::vector<VfkLine>&,
                                             const std::vector<VfkPoint>&, VfkOutline&);
template KORVEL_API int StitchLines<VfkPolyline>(const std::vector<int32_t>&, const std::vector<VfkPolyline>&,
                                                 const std::vector<VfkPoint>&, VfkOutline&);

int VfkParcel::BuildOutline(VfkOutline& outline) const
{
    // Without an owner there are no tables to resolve the indices in, so any earlier content of
    // outline is dropped.
    if (!owner) {
        outline = {};
        return 0;
    }
    return StitchLines(boundaryLines, owner->parcelBoundaries, owner->points, outline);
}

int VfkBuilding::BuildOutline(VfkOutline& outline) const
{
    if (!owner) {
        outline = {};
        return 0;
    }
    return StitchLines(outlines, owner->buildingOutlines, owner->points, outline);
}

int VfkBpej::CollectBoundaries(std::vector<const VfkLine*>& lines) const
{
    // Cleared before the owner test, so a caller never sees results of an earlier call. The
    // pointers lead into the owner's table and last only as long as its elements stay in place.
    lines.clear();
    if (!owner)
        return 0;
    for (int32_t index : boundaryLines) {
        if (index >= 0 && static_cast<size_t>(index) < owner->bpejBoundaries.size())
            lines.push_back(&owner->bpejBoundaries[static_cast<size_t>(index)]);
    }
    return static_cast<int>(lines.size());
}
