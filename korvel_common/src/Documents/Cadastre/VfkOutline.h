#pragma once

// Outlines of the cadastre map: lines stitched into one point sequence, and
// point sequences written as SVG path or circle elements.
#include "Documents/Cadastre/VfkData.h"
#include "Foundation/KorvelExport.h"

#include <string>
#include <vector>

// Centre and radius of the circle through three points; false (radius 0)
// when they lie on one line.
KORVEL_API bool CircleThroughPoints(const VfkPoint& a, const VfkPoint& b, const VfkPoint& c, VfkPoint& centre,
                                    double& radius);

// Whether the arc from start over middle to end around centre spans more
// than half a circle.
KORVEL_API bool IsLargeArc(const VfkPoint& start, const VfkPoint& middle, const VfkPoint& end, const VfkPoint& centre);

// " A r r 0 large sweep x y" with six decimals.
KORVEL_API std::string ArcCommand(double radius, bool large, bool sweep, const VfkPoint& end);

// The arc command through the three points; false and nothing written when
// they lie on one line.
KORVEL_API bool ArcThroughPoints(const VfkPoint& start, const VfkPoint& middle, const VfkPoint& end,
                                 std::string& command);

// One element line (two indents, CR LF) for the points; style is a whole
// attribute with its leading space. With rings, a point back on the start of
// its ring closes it with "Z" and the next point starts a new ring.
KORVEL_API void WriteOutlinePath(const std::vector<VfkPointRef>& references,
                                 const std::vector<const VfkPoint*>& coordinates, bool rings, const std::string& id,
                                 const std::string& style, std::string& out);

// Stitches the ordered lines (indices into table) into outline.
template <class Line>
int StitchLines(const std::vector<int32_t>& order, const std::vector<Line>& table, const std::vector<VfkPoint>& points,
                VfkOutline& outline);
