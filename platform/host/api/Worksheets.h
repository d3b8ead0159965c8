#pragma once

// New worksheet databases with their reference texts, opening a database's
// window, the geo-location (survey point and geo-reference) and creating
// trace references. Main thread only; a host result code for every call.
#include "host/api/ElementsApi.h"

#include <string>
#include <vector>

namespace kvhost {

// Makes a worksheet of the name and reference text; its guid and index are
// written back. APIERR_BADNAME for an empty name.
KVHOST_API int32_t NewWorksheetDatabase(DatabaseInfo& info, const std::u16string& reference);
// The reference text a worksheet was made with (empty for other databases).
KVHOST_API int32_t GetDatabaseReference(const Guid& database, std::u16string& reference);
// Brings the database's window to the front: it becomes the current database.
KVHOST_API int32_t OpenDatabaseWindow(const DatabaseInfo& info);

struct GeoLocation
{
    double surveyX = 0, surveyY = 0, surveyZ = 0;
    double northAngle = 0;
    std::u16string name, description, datum, verticalDatum, projection, zone;
    double easting = 0, northing = 0, height = 0, xAbscissa = 1, xOrdinate = 0, scale = 1;
};
// Not offered before host version 25 (APIERR_NOTSUPPORTED).
KVHOST_API int32_t GetGeoLocation(GeoLocation& location);
KVHOST_API int32_t SetGeoLocation(const GeoLocation& location);
KVHOST_API int32_t SetSurveyPointVisibility(bool visible);

struct TraceReferenceRecord
{
    double offsetX = 0, offsetY = 0, angle = 0, scale = 1;
    Guid parent;   // null: none
    Guid database; // the traced database
    int32_t databaseKind = 0;
    std::vector<bool> filters; // one per element kind the version knows
    int32_t story = 0;
    bool shown = true, activated = true;
    double ghostColor[4] = {0, 0, 0, 0.5};
    bool ghostOwnColor = true, ghostOwnTone = true;
    double viewColor[4] = {0, 0, 0, 1};
    bool viewOwnColor = true, viewOwnTone = true;
};
// The number of element-kind filters of a trace reference at a host version
// (73 at 28, fewer before).
KVHOST_API int32_t TraceFilterCount(int32_t hostVersion);
// APIERR_BADPARS when the filter count is not the version's or the traced
// database does not exist.
KVHOST_API int32_t CreateTraceReference(const TraceReferenceRecord& record);

namespace control {
KVHOST_API std::vector<TraceReferenceRecord> TraceReferences();
KVHOST_API bool SurveyPointVisible();
} // namespace control

} // namespace kvhost
