#pragma once

// Filled areas (element type 18): their defaults, creation from a polygon memo
// with holes, and their even-odd regularisation. Same rules as HostApi.h.
#include "host/api/Drawing.h"

namespace kvhost {

constexpr int32_t ElementType_Hatch = 18;
// Regularisation of a filled area: the contours are nested even-odd, so an
// outer contour keeps the holes directly inside it and a contour lying
// inside a hole becomes a piece of its own.
constexpr RegularizeKind Regularize_FilledArea = static_cast<RegularizeKind>(3);

// The filled-area defaults: the record (layer and story of the host defaults,
// pens, fill, orientation) and an empty memo the caller disposes.
KVHOST_API int32_t GetFilledAreaDefaults(Element& element, PolygonMemo& memo);

namespace detail {
// Creation of a filled area from CreateDrawingElement: the first contour is
// the outline, the others holes directly inside it. APIERR_IRREGULARPOLY for
// an open contour, one of fewer than 3 points, equal neighbouring
// coordinates, a hole outside the outline or one hole inside another.
int32_t CreateFilledAreaElement(Element& element, const PolygonCounts& counts, const PolygonMemo* memo);
int32_t RegularizeFilledArea(const PolygonCounts& counts, const PolygonMemo& memo,
                             std::vector<RegularizedPolygon>& pieces);
// From Drawing.cpp: the structural polygon checks, storing a polygon in the
// record, counting a regularised piece as live.
int32_t CheckDrawingPolygon(const PolygonCounts& counts, const PolygonMemo& memo);
void StoreDrawingPolygon(Element& element, const PolygonCounts& counts, const PolygonMemo& memo);
void CountRegularizedPiece();
} // namespace detail

} // namespace kvhost
