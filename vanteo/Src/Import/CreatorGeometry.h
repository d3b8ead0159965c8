#pragma once

// Small geometry and measuring helpers of the host document creator.
#include "Documents/ACDocumentRecords.h"
#include "Utils/Point3DKV.h"
#include "host/api/Drawing.h"
#include "os/TextMeasuring.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CACDocument;
class CACDocumentElement;
class CACHatch;
class CACPolyline;
struct TTextMeasurer;

namespace kvhost {
struct Guid;
}

namespace vanteo {
struct OrientedBounds;
}

namespace vanteo::importing {

struct Axis
{
    Point3DKV origin;
    Point3DKV direction;
};

Point3DKV ScalePoint3D(const Point3DKV& point, double factor);
double VectorLength(const Point3DKV& vector);
// Multiplies by 1 / length: a zero vector becomes infinities and NaNs.
void NormalizeVector(Point3DKV& vector);
Point3DKV Subtract(const Point3DKV& a, const Point3DKV& b);
Point3DKV Cross(const Point3DKV& a, const Point3DKV& b);
double Dot(const Point3DKV& a, const Point3DKV& b);
// Equal when every coordinate differs by at most 1e-5.
bool PointsEqual(const Point3DKV& a, const Point3DKV& b);
bool PointsDiffer(const Point3DKV& a, const Point3DKV& b);
Axis MakeAxis(const Point3DKV& origin, const Point3DKV& direction);

void FillPolylineFromSubPath(CACPolyline& polyline, const std::vector<TACPathSegment>& segments);
int32_t CountSubPathArcs(const std::vector<TACPathSegment>& segments);
// A move, line, curve or arc: a segment that writes a point.
bool IsPointSegment(int32_t kind);
// The segments without the points (and closings) that repeat the point before
// them within 1e-7 in x and y; the first segment stays. What goes is added to
// `dropped`, the arcs among it also to `droppedArcs`.
std::vector<TACPathSegment> WithoutDuplicatePoints(const std::vector<TACPathSegment>& segments, int64_t& dropped,
                                                   int64_t& droppedArcs);

// Regularises the polygon and hands each piece with its counts to `create`,
// releasing every piece afterwards; answers the regularisation's host code.
int32_t ForEachRegularizedPiece(kvhost::RegularizeKind kind, const kvhost::PolygonCounts& counts,
                                const kvhost::PolygonMemo& memo,
                                const std::function<void(const kvhost::PolygonCounts&, kvhost::PolygonMemo&)>& create);

// A ray crossing test in the polygon's plane (tolerance 1e-5).
bool PointInPolygon3D(const std::vector<Point3DKV>& points, const Point3DKV& q);
bool PolygonContainsPolygon(const std::vector<Point3DKV>& outer, const std::vector<Point3DKV>& inner);

// Erases the element from the document's list (searched from the end) and
// deletes it; an element not in the list is left alone.
void RemoveDocumentElement(CACDocument& document, CACDocumentElement* element);

struct ColorFractions
{
    double red = 0.0, green = 0.0, blue = 0.0;
};
ColorFractions ColorToFractions(uint32_t packed);
ColorFractions ComponentsToFractions(int32_t red, int32_t green, int32_t blue);

// "%f" of the value ("1.500000").
std::string DoubleToString(double value);

// The measurer's font for the face and size, made once per key.
kvos::FontHandle GetTextFont(TTextMeasurer& measurer, const std::string& faceName, double size);
// Width in device pixels of one line of UTF-8 text.
int32_t MeasureTextWidth(TTextMeasurer& measurer, const std::string& text, const std::string& faceName, double size);

// The oriented bounds of a host element's polygon; false when it has none.
bool GetElementOrientedBounds(const kvhost::Guid& guid, double extraAngle, OrientedBounds& bounds);

// A new hatch of the same document with the other's fill and a new empty
// boundary carrying a copy of the other boundary's transformation, fill,
// layer name and pattern.
CACHatch* NewHatchFrom(const CACHatch& other);

} // namespace vanteo::importing
