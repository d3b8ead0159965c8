// --- vcheck: the geo-location, the survey point and the 3D cutting planes ---
#include "host/api/GeoLocation.h"

#include "host/api/HostControl.h"
#include "host/api/HostErrors.h"
#include "host/api/HostState.h"

namespace kvhost {

using namespace detail;

namespace {

// Reads and writes the geo-location as one JSON object in the project's extra data, while the
// survey point's display, the cutting planes and the forced error codes sit in one static state
// outside the project. GetGeoLocation and SetGeoLocation must use the same keys, since a
// mismatched key reads back as its default. ResetGeoLocation clears the static state and leaves
// the stored geo-location alone.
struct GeoState
{
    bool shown = false;
    bool cutting = false;
    std::vector<CutPlane> planes;
    int32_t readFailure = 0, writeFailure = 0;
};

GeoState& G()
{
    static GeoState state;
    return state;
}

// A missing key or a value of another type gives def, so an incomplete object still fills the
// whole record.
double Real(const Json::Value& v, const char* name, double def)
{
    return v[name].isNumeric() ? v[name].asDouble() : def;
}

std::u16string Text(const Json::Value& v, const char* name)
{
    return v[name].isString() ? ToHostString(v[name].asString()) : std::u16string();
}

} // namespace

int32_t GetGeoLocation(GeoLocationRecord& geo)
{
    KVH_MAIN_ONLY("GetGeoLocation");
    // A forced failure returns before geo is touched, so the caller's record keeps its content.
    if (G().readFailure)
        return G().readFailure;
    const Json::Value& v = HostState().project.extra["geo_location"];
    // Reset first, so a project without the object answers NoError with the defaults: x axis (1,
    // 0), scale 1, the rest zero or empty.
    geo = GeoLocationRecord{};
    if (!v.isObject())
        return NoError;
    geo.name = Text(v, "name");
    geo.description = Text(v, "description");
    geo.geodeticDatum = Text(v, "geodetic_datum");
    geo.verticalDatum = Text(v, "vertical_datum");
    geo.mapProjection = Text(v, "map_projection");
    geo.mapZone = Text(v, "map_zone");
    geo.eastings = Real(v, "eastings", 0);
    geo.northings = Real(v, "northings", 0);
    geo.orthogonalHeight = Real(v, "orthogonal_height", 0);
    geo.xAxisAbscissa = Real(v, "x_axis_abscissa", 1);
    geo.xAxisOrdinate = Real(v, "x_axis_ordinate", 0);
    geo.scale = Real(v, "scale", 1);
    geo.surveyX = Real(v, "survey_x", 0);
    geo.surveyY = Real(v, "survey_y", 0);
    geo.surveyZ = Real(v, "survey_z", 0);
    return NoError;
}

int32_t SetGeoLocation(const GeoLocationRecord& geo)
{
    KVH_MAIN_ONLY("SetGeoLocation");
    if (G().writeFailure)
        return G().writeFailure;
    // Comes after the forced failure, so a forced code is answered even when changes are not
    // allowed.
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    // Built from scratch and assigned over the old object, so keys not written here do not survive
    // a set.
    Json::Value v(Json::objectValue);
    v["name"] = ToUtf8(geo.name);
    v["description"] = ToUtf8(geo.description);
    v["geodetic_datum"] = ToUtf8(geo.geodeticDatum);
    v["vertical_datum"] = ToUtf8(geo.verticalDatum);
    v["map_projection"] = ToUtf8(geo.mapProjection);
    v["map_zone"] = ToUtf8(geo.mapZone);
    v["eastings"] = geo.eastings;
    v["northings"] = geo.northings;
    v["orthogonal_height"] = geo.orthogonalHeight;
    v["x_axis_abscissa"] = geo.xAxisAbscissa;
    v["x_axis_ordinate"] = geo.xAxisOrdinate;
    v["scale"] = geo.scale;
    v["survey_x"] = geo.surveyX;
    v["survey_y"] = geo.surveyY;
    v["survey_z"] = geo.surveyZ;
    HostState().project.extra.Edit("geo_location") = v;
    control::Say("geo-location set");
    return NoError;
}

int32_t ShowSurveyPoint(bool visible)
{
    KVH_MAIN_ONLY("ShowSurveyPoint");
    G().shown = visible;
    return NoError;
}

int32_t GetCutPlanes(bool& on, std::vector<CutPlane>& planes)
{
    KVH_MAIN_ONLY("GetCutPlanes");
    on = G().cutting;
    planes = G().planes;
    return NoError;
}

namespace control {

void SetCutPlanes(bool on, const std::vector<CutPlane>& planes)
{
    G().cutting = on;
    G().planes = planes;
}

bool IsSurveyPointShown() { return G().shown; }

// The two codes are independent: setting or clearing one leaves the other in force.
void SetGeoLocationFailure(bool write, int32_t code) { (write ? G().writeFailure : G().readFailure) = code; }

void ResetGeoLocation() { G() = GeoState{}; }

} // namespace control

} // namespace kvhost
