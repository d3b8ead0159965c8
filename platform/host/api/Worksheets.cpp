#include "host/api/Worksheets.h"
#include "host/api/HostState.h"

#include <map>

namespace kvhost {
using namespace detail;

namespace {

struct Sheets
{
    std::map<Guid, std::u16string> references;
    std::vector<TraceReferenceRecord> traces;
    bool surveyVisible = false;
};

Sheets& W()
{
    static Sheets sheets;
    return sheets;
}

bool HasGeo() { return control::GetSettings().hostVersion >= 25; }

std::string U8(const std::u16string& t) { return ToUtf8(t); }

} // namespace

int32_t NewWorksheetDatabase(DatabaseInfo& info, const std::u16string& reference)
{
    KVH_MAIN_ONLY("NewWorksheetDatabase");
    if (info.name.empty())
        return APIERR_BADNAME;
    info.kind = Database_Worksheet;
    info.guid = Guid{};
    control::AddWorksheet(info);
    W().references[info.guid] = reference;
    control::Say("worksheet: new \"" + U8(info.name) + "\"");
    return NoError;
}

int32_t GetDatabaseReference(const Guid& database, std::u16string& reference)
{
    KVH_MAIN_ONLY("GetDatabaseReference");
    auto it = W().references.find(database);
    reference = it == W().references.end() ? std::u16string() : it->second;
    return NoError;
}

int32_t OpenDatabaseWindow(const DatabaseInfo& info)
{
    KVH_MAIN_ONLY("OpenDatabaseWindow");
    return ChangeCurrentDatabase(info);
}

int32_t GetGeoLocation(GeoLocation& location)
{
    KVH_MAIN_ONLY("GetGeoLocation");
    if (!HasGeo())
        return APIERR_NOTSUPPORTED;
    const Json::Value& g = HostState().project.settings["geo_location"];
    location = GeoLocation{};
    if (!g.isObject())
        return NoError;
    auto num = [&](const char* k, double d) { return g[k].isNumeric() ? g[k].asDouble() : d; };
    auto txt = [&](const char* k) { return ToHostString(g[k].asString()); };
    location.surveyX = num("survey_x", 0), location.surveyY = num("survey_y", 0), location.surveyZ = num("survey_z", 0);
    location.northAngle = num("north", 0);
    location.name = txt("name"), location.description = txt("description"), location.datum = txt("datum");
    location.verticalDatum = txt("vertical_datum"), location.projection = txt("projection"),
    location.zone = txt("zone");
    location.easting = num("easting", 0), location.northing = num("northing", 0), location.height = num("height", 0);
    location.xAbscissa = num("x_abscissa", 1), location.xOrdinate = num("x_ordinate", 0),
    location.scale = num("scale", 1);
    return NoError;
}

int32_t SetGeoLocation(const GeoLocation& l)
{
    KVH_MAIN_ONLY("SetGeoLocation");
    if (!HasGeo())
        return APIERR_NOTSUPPORTED;
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    Json::Value g(Json::objectValue);
    g["survey_x"] = l.surveyX, g["survey_y"] = l.surveyY, g["survey_z"] = l.surveyZ, g["north"] = l.northAngle;
    g["name"] = U8(l.name), g["description"] = U8(l.description), g["datum"] = U8(l.datum);
    g["vertical_datum"] = U8(l.verticalDatum), g["projection"] = U8(l.projection), g["zone"] = U8(l.zone);
    g["easting"] = l.easting, g["northing"] = l.northing, g["height"] = l.height;
    g["x_abscissa"] = l.xAbscissa, g["x_ordinate"] = l.xOrdinate, g["scale"] = l.scale;
    HostState().project.settings["geo_location"] = g;
    return NoError;
}

int32_t SetSurveyPointVisibility(bool visible)
{
    KVH_MAIN_ONLY("SetSurveyPointVisibility");
    if (!HasGeo())
        return APIERR_NOTSUPPORTED;
    W().surveyVisible = visible;
    return NoError;
}

int32_t TraceFilterCount(int32_t hostVersion) { return hostVersion >= 28 ? 73 : 73 - (28 - hostVersion) * 2; }

int32_t CreateTraceReference(const TraceReferenceRecord& record)
{
    KVH_MAIN_ONLY("CreateTraceReference");
    if (static_cast<int32_t>(record.filters.size()) != TraceFilterCount(control::GetSettings().hostVersion))
        return APIERR_BADPARS;
    DatabaseInfo traced;
    traced.guid = record.database;
    if (GetDatabaseInfo(traced) != NoError)
        return APIERR_BADPARS;
    W().traces.push_back(record);
    control::ViewState view = control::GetViewState();
    view.trace.offsetX = record.offsetX;
    view.trace.offsetY = record.offsetY;
    view.trace.angle = record.angle;
    view.trace.fourth = record.scale;
    view.trace.database = record.database;
    control::SetViewState(view);
    control::Say("trace reference: " + U8(traced.name));
    return NoError;
}

namespace detail {

void ResetWorksheets() { W() = Sheets{}; }

} // namespace detail

namespace control {

std::vector<TraceReferenceRecord> TraceReferences() { return W().traces; }

bool SurveyPointVisible() { return W().surveyVisible; }

} // namespace control

} // namespace kvhost
