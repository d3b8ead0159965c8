// The worksheet, trace reference and geo-location a package's metadata names.
#include "ACUtils.h"
#include "Addon.h"
#include "Companion.h"
#include "FileProcessor.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/KVXMLUtils.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"
#include "host/api/Worksheets.h"

#include <tinyxml.h>

namespace vanteo {

namespace {

constexpr double kNorth = 1.5707963267948966;

std::u16string Host(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

std::string ChildText(const TiXmlElement* parent, const char* name)
{
    const TiXmlElement* e = parent ? parent->FirstChildElement(name) : nullptr;
    return e && e->GetText() ? e->GetText() : std::string();
}

double ChildNumber(const TiXmlElement* parent, const char* name, double fallback)
{
    const TiXmlElement* e = parent ? parent->FirstChildElement(name) : nullptr;
    return e ? KVXMLUtils::GetElementDoubleValue(e, fallback) : fallback;
}

std::string Printed(const TiXmlElement& element)
{
    TiXmlPrinter printer;
    element.Accept(&printer);
    return printer.CStr();
}

void Colour(const TiXmlElement* e, double (&rgba)[4], double alpha)
{
    rgba[0] = KVXMLUtils::GetAttributeDoubleValue(e, "r", 0.0);
    rgba[1] = KVXMLUtils::GetAttributeDoubleValue(e, "g", 0.0);
    rgba[2] = KVXMLUtils::GetAttributeDoubleValue(e, "b", 0.0);
    rgba[3] = KVXMLUtils::GetAttributeDoubleValue(e, "a", alpha);
}

} // namespace

bool FileProcessor::CreateWorksheet(const std::wstring& name, const std::wstring& id, bool applyMetadata)
{
    kvhost::DatabaseInfo floorPlan;
    {
        TACUseDatabase use(kvhost::Database_FloorPlan);
        if (kvhost::GetCurrentDatabase(floorPlan) != 0)
            return false;
    }
    kvhost::DatabaseInfo sheet;
    sheet.kind = kvhost::Database_Worksheet;
    sheet.name = Host(name);
    std::vector<kvhost::Guid> sheets;
    if (kvhost::GetWorksheetDatabases(sheets) == 0)
        for (const kvhost::Guid& g : sheets) {
            kvhost::DatabaseInfo info;
            info.guid = g;
            if (kvhost::GetDatabaseInfo(info) == 0 && info.name == sheet.name) {
                sheet = info;
                break;
            }
        }
    bool created = false;
    if (sheet.guid.IsNull()) {
        if (kvhost::NewWorksheetDatabase(sheet, Host(id)) != 0)
            return false;
        created = true;
    }
    int32_t last = kvhost::OpenDatabaseWindow(sheet);
    if (last != 0)
        return false;
    if (!applyMetadata || !metadata)
        return true;
    const TiXmlElement* root = metadata->FirstChildElement("metadata");
    if (!root)
        return true;
    const TiXmlElement* worksheet = root->FirstChildElement("worksheet");
    const TiXmlElement* trace = worksheet ? worksheet->FirstChildElement("trace") : nullptr;
    const TiXmlElement* projection = root->FirstChildElement("projection");
    if (!trace)
        return true;

    last = WriteModuleData(Printed(*worksheet), u"worksheet");
    if (projection)
        last = WriteModuleData(Printed(*projection), u"projection");
    const double offsetX = KVXMLUtils::GetAttributeDoubleValue(trace, "offset-x", 0.0);
    const double offsetY = KVXMLUtils::GetAttributeDoubleValue(trace, "offset-y", 0.0);
    const double scale = KVXMLUtils::GetAttributeDoubleValue(trace, "scale", 1.0);
    const int floor = KVXMLUtils::GetAttributeIntValue(trace, "floor", 0);
    const std::string traceText = trace->GetText() ? trace->GetText() : "";
    const double offsetZ = KVXMLUtils::GetAttributeDoubleValue(trace, "offset-z", 0.0);

    // Hosts before version 25 have no survey point or geo-reference.
    const bool geo = RunningHostVersion() >= 25;
    bool approved = false;
    if (geo) {
        approved = addon_.ShowApproval(LocalizationManager::GetW(LocalizedStringCode::STR_SURVEY_POINT_QUESTION),
                                       LocalizationManager::GetW(LocalizedStringCode::STR_SURVEY_POINT));
        if (approved) {
            kvhost::GeoLocation location;
            kvhost::GetGeoLocation(location);
            location.surveyX = -offsetX;
            location.surveyY = -offsetY;
            location.surveyZ = offsetZ;
            location.northAngle = kNorth;
            if (projection) {
                auto text = [&](const char* n) { return kvhost::ToHostString(ChildText(projection, n)); };
                location.name = text("name");
                location.description = text("description");
                location.datum = text("datum");
                location.verticalDatum = text("vertical-datum");
                location.projection = text("projection");
                location.zone = text("zone");
                location.easting = ChildNumber(projection, "easting", 0.0);
                location.northing = ChildNumber(projection, "northing", 0.0);
                location.height = ChildNumber(projection, "height", 0.0);
                location.xAbscissa = ChildNumber(projection, "x-abscissa", 1.0);
                location.xOrdinate = ChildNumber(projection, "x-ordinate", 0.0);
                location.scale = ChildNumber(projection, "scale", 1.0);
            }
            last = kvhost::CallUndoableCommand(u"Geo-location", [&] { return kvhost::SetGeoLocation(location); });
            last = kvhost::SetSurveyPointVisibility(true);
        }
    }
    if (created || approved) {
        kvhost::TraceReferenceRecord record;
        record.offsetX = -offsetX;
        record.offsetY = -offsetY;
        record.angle = 0.0;
        record.scale = scale;
        if (traceText == "current")
            record.parent = floorPlan.guid.IsNull() ? kvhost::Guid{} : floorPlan.guid;
        record.database = sheet.guid;
        record.databaseKind = sheet.kind;
        record.filters.assign(kvhost::TraceFilterCount(RunningHostVersion()), true);
        record.story = floor;
        record.shown = KVXMLUtils::GetAttributeBoolValue(trace, "show", true);
        record.activated = KVXMLUtils::GetAttributeBoolValue(trace, "activated", true);
        Colour(trace->FirstChildElement("ghost-color"), record.ghostColor, 0.5);
        record.ghostOwnColor = KVXMLUtils::GetAttributeBoolValue(trace, "ghost-original-color", true);
        record.ghostOwnTone = KVXMLUtils::GetAttributeBoolValue(trace, "ghost-original-tone", true);
        Colour(trace->FirstChildElement("view-color"), record.viewColor, 1.0);
        record.viewOwnColor = KVXMLUtils::GetAttributeBoolValue(trace, "view-original-color", true);
        record.viewOwnTone = KVXMLUtils::GetAttributeBoolValue(trace, "view-original-tone", true);
        last = kvhost::CreateTraceReference(record);
    }
    return last == 0;
}

} // namespace vanteo
