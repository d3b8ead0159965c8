#pragma once

// The project's geo-location (coordinate reference system, map conversion
// and survey point) and the survey point's display. Kept in the project (as
// "geo_location" of the project file), so undo steps and saving cover it;
// a change needs an undoable command like any other project change.
#include "host/api/HostExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvhost {

struct GeoLocationRecord
{
    std::u16string name, description, geodeticDatum, verticalDatum, mapProjection, mapZone;
    double eastings = 0, northings = 0, orthogonalHeight = 0;
    double xAxisAbscissa = 1, xAxisOrdinate = 0, scale = 1;
    double surveyX = 0, surveyY = 0, surveyZ = 0;
    friend bool operator==(const GeoLocationRecord&, const GeoLocationRecord&) = default;
};

KVHOST_API int32_t GetGeoLocation(GeoLocationRecord& geo);
KVHOST_API int32_t SetGeoLocation(const GeoLocationRecord& geo);
KVHOST_API int32_t ShowSurveyPoint(bool visible);

// The 3D window's cutting planes, each a x + b y + c z + d = 0.
struct CutPlane
{
    double a = 0, b = 0, c = 0, d = 0;
};
// on: whether the cutting planes are switched on.
KVHOST_API int32_t GetCutPlanes(bool& on, std::vector<CutPlane>& planes);

namespace control {
KVHOST_API bool IsSurveyPointShown();
// Makes GetGeoLocation or SetGeoLocation answer the code (0 clears).
KVHOST_API void SetGeoLocationFailure(bool write, int32_t code);
KVHOST_API void SetCutPlanes(bool on, const std::vector<CutPlane>& planes);
// Display off, no failures, no cutting planes.
KVHOST_API void ResetGeoLocation();
} // namespace control

} // namespace kvhost
