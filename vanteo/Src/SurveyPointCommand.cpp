// The survey point command: the map worksheet's trace offset and the web
// service's location become the host's geo-location and place.
#include "ACUtils.h"
#include "Addon.h"
#include "Companion.h"
#include "OrientedBounds.h"
#include "SurveyPoint.h"

#include "Foundation/LocalizationManager.h"
#include "Foundation/LogScope.h"
#include "Network/HTTPConnector.h"
#include "UserData/KorvelUserData.h"
#include "UserData/TerrainPosition.h"
#include "Utils/CUtils.h"
#include "host/api/GeoLocation.h"
#include "host/api/HostApi.h"
#include "host/api/ProjectEnvironment.h"

#include <algorithm>
#include <cmath>

namespace vanteo {

namespace {

using L = LocalizedStringCode;

// The request waits at most this long: the host's main thread waits for it.
constexpr int kLocationTimeoutMs = 20000;

std::u16string Host(const std::string& utf8) { return kvhost::ToHostString(utf8); }

std::string Utf8(const std::u16string& text) { return kvhost::ToUtf8(text); }

void Alert(Addon& addon, L text) { addon.ShowAlert(LocalizationManager::GetW(text), L::STR_SURVEY_POINT); }

void Failed(Addon& addon, int32_t code)
{
    // The message carries a {0} placeholder that takes the numeric code of the step that failed.
    std::wstring text = LocalizationManager::GetW(L::STR_FAILED_TO_SET_SURVEY_POINT);
    CUtils::ReplaceAllSubstrings(text, L"{0}", std::to_wstring(code));
    addon.ShowAlert(text, L::STR_SURVEY_POINT);
}

survey::LocationAnswer AskLocation(const std::string& address)
{
    // Reading the status and the body both happen inside the try, so a failure in either gives an
    // answer with answered false. The caller then asks no question and leaves the place's
    // coordinates alone, but still sets the survey point.
    int status = 0;
    std::string body;
    try {
        HTTPConnector request{URI(address), nullptr};
        request.SetRequestTimeoutMs(kLocationTimeoutMs);
        status = request.GetResponseCode();
        body = request.GetReceivedBody();
    } catch (const std::exception&) {
        // No answer: the command goes on without altitude.
        return survey::LocationAnswer();
    }
    return survey::ParseLocationAnswer(status, body);
}

// The mesh's outline and level points as the stand-in host keeps them in
// the element's fields: "polygon" [[x, y]...], "heights", "level_points"
// [[x, y, z]...] and "level".
bool ReadMesh(const kvhost::Element& e, survey::MeshGeometry& mesh)
{
    // A false return makes the caller skip the mesh, so an outline that is no array, or has a
    // point with fewer than two values, is never written back in part.
    const Json::Value& polygon = e.fields["polygon"];
    if (!polygon.isArray())
        return false;
    const Json::Value& heights = e.fields["heights"];
    // Index 0 is a filler that keeps the coordinates counted from 1, as MoveMesh and WriteMesh
    // expect.
    mesh.coords.assign(1, survey::MeshPoint());
    for (Json::ArrayIndex i = 0; i < polygon.size(); ++i) {
        const Json::Value& p = polygon[i];
        if (!p.isArray() || p.size() < 2)
            return false;
        // The heights run parallel to the polygon but from 0; a missing or shorter list gives
        // height 0 for the points it does not cover.
        const double z = heights.isArray() && i < heights.size() ? heights[i].asDouble() : 0.0;
        mesh.coords.push_back({p[0].asDouble(), p[1].asDouble(), z});
    }
    for (const Json::Value& p : e.fields["level_points"])
        if (p.isArray() && p.size() >= 3)
            mesh.levelPoints.push_back({p[0].asDouble(), p[1].asDouble(), p[2].asDouble()});
    mesh.level = e.fields["level"].isNumeric() ? e.fields["level"].asDouble() : 0.0;
    return true;
}

void WriteMesh(const survey::MeshGeometry& mesh, kvhost::Element& e)
{
    // Mirrors ReadMesh: the filler at index 0 is left out, and polygon and heights are filled in
    // the same loop so that their positions keep matching.
    Json::Value polygon(Json::arrayValue), heights(Json::arrayValue), levels(Json::arrayValue);
    for (size_t i = 1; i < mesh.coords.size(); ++i) {
        Json::Value p(Json::arrayValue);
        p.append(mesh.coords[i].x);
        p.append(mesh.coords[i].y);
        polygon.append(p);
        heights.append(mesh.coords[i].z);
    }
    for (const survey::MeshPoint& l : mesh.levelPoints) {
        Json::Value p(Json::arrayValue);
        p.append(l.x);
        p.append(l.y);
        p.append(l.z);
        levels.append(p);
    }
    e.fields["polygon"] = polygon;
    e.fields["heights"] = heights;
    e.fields["level_points"] = levels;
    e.fields["level"] = mesh.level;
}

void MoveTerrainMeshes(double x, double y, double angle, double newAltitude)
{
    // Handles the meshes one by one; one that cannot be read is skipped and the rest still move.
    // The parameters are the map transform that was used for the survey point, so the terrain and
    // the geo-location agree.
    std::vector<kvhost::Guid> meshes;
    if (kvhost::GetElementList(kvhost::ElementType_Mesh, meshes) != 0)
        return;
    const std::wstring name = LocalizationManager::GetW(L::STR_SURVEY_POINT);
    for (const kvhost::Guid& guid : meshes) {
        unsigned char id[16];
        std::copy(guid.bytes.begin(), guid.bytes.end(), id);
        KorvelUserData data;
        // The TerrainPosition data marks the meshes this command may move; a mesh without it is
        // left untouched.
        if (ReadElementUserData(id, data) != 0 || !data.HasData("TerrainPosition"))
            continue;
        TerrainPosition position(data.GetData("TerrainPosition"));
        kvhost::Element e;
        survey::MeshGeometry mesh;
        if (kvhost::GetElement(guid, e) != 0 || !ReadMesh(e, mesh))
            continue;
        const double heading = data.GetElementSynchronisation("").heading_offset;
        // Outline and heights have the same length as mesh.coords, filler included, so that one
        // index means the same point in all three.
        std::vector<kvhost::Coord> outline(mesh.coords.size());
        std::vector<double> heights(mesh.coords.size(), 0.0);
        for (size_t i = 1; i < mesh.coords.size(); ++i) {
            outline[i] = {mesh.coords[i].x, mesh.coords[i].y};
            heights[i] = mesh.coords[i].z;
        }
        // The bounds come from the coordinates before the move, because MoveMesh uses their centre
        // and angle to bring the mesh into its own frame first.
        const OrientedBounds bounds = GetOrientedBounds(outline, {}, heights, heading);
        survey::MoveMesh(mesh, bounds.centerX, bounds.centerY, bounds.angle, position.offset_x, position.offset_y,
                         position.offset_z, x, y, angle, newAltitude);
        WriteMesh(mesh, e);
        // Each mesh gets its own session under the same name. The geometry in e is already
        // complete here; the session holds just the writes.
        RunUndoableSession(
            name,
            [&]() -> int32_t {
                // The stored position is updated only after the geometry was accepted, since it
                // must describe the heights the mesh really has.
                if (kvhost::ChangeElement(e) != 0)
                    return 0; // the mesh stays as it was
                if (newAltitude != survey::kAltitudeNotSet) {
                    // The heights were shifted by the old offset_z less the new altitude, so the
                    // new altitude becomes the offset. A height of 5 with offset 50 turns into 35
                    // with offset 20, both 55 in sum, and a second run with the same altitude
                    // shifts by 0.
                    position.offset_z = newAltitude;
                    // ToXml updates the section inside data, and WriteElementUserData then stores
                    // data on the element; the order cannot be swapped.
                    position.ToXml(data.GetData("TerrainPosition"));
                    WriteElementUserData(id, data);
                }
                return 0;
            },
            "Do_SetSurveyPoint");
    }
}

} // namespace

void Do_SetSurveyPoint(Addon& addon)
{
    // Everything is read and computed before the first host write, so a missing worksheet or an
    // unreadable geo-location ends the command with the project unchanged. The terrain follows
    // last, once the new geo-location is accepted.
    double x = 0, y = 0, angle = 0, scale = 1;
    int32_t rc = CACUtils::GetMapLayoutTransform(x, y, angle, scale);
    // The codes -1 and -4 have messages of their own; other nonzero codes are shown as numbers.
    if (rc == -1)
        return Alert(addon, L::STR_CADASTRE_WORKSHEET_NOT_FOUND);
    if (rc == -4)
        return Alert(addon, L::STR_WORKSHEET_NOT_TRACED);
    if (rc != 0)
        return Failed(addon, rc);

    kvhost::GeoLocationRecord geo;
    if ((rc = kvhost::GetGeoLocation(geo)) != 0)
        return Failed(addon, rc);
    std::string text;
    survey::Projection projection;
    // The stored projection is optional. When it is absent or does not parse, the host's current
    // texts stay, and they are also what the request sends. When it parses, all six texts are
    // replaced, by empty ones where an element is missing.
    if (ReadModuleData(text, u"projection") == 0 && survey::ParseProjection(text, projection)) {
        geo.name = Host(projection.name);
        geo.description = Host(projection.description);
        geo.geodeticDatum = Host(projection.datum);
        geo.verticalDatum = Host(projection.verticalDatum);
        geo.mapProjection = Host(projection.projection);
        geo.mapZone = Host(projection.zone);
    }

    // The request has to come after the projection texts are settled, as the map projection is one
    // of its parameters.
    const survey::LocationAnswer answer =
        AskLocation(survey::LocationAddress(addon.GetServerUrl(), x, y, Utf8(geo.mapProjection)));
    // The short circuit means the user is asked only when the service answered.
    const bool agreed =
        answer.answered &&
        addon.ShowApproval(LocalizationManager::GetW(L::STR_SURVEY_POINT_UPDATE_PROJECT_LOCATION), L::STR_SURVEY_POINT);

    kvhost::PlaceRecord place;
    kvhost::GetPlace(place);
    // The fields start from the host's current values, because ApplyLocation leaves some of them
    // alone: the heights without an altitude, and the place without the user's consent. Default
    // values there would overwrite good data in the write below.
    survey::GeoFields fields;
    fields.crs = {Utf8(geo.name),          Utf8(geo.description),   Utf8(geo.geodeticDatum),
                  Utf8(geo.verticalDatum), Utf8(geo.mapProjection), Utf8(geo.mapZone)};
    fields.orthogonalHeight = geo.orthogonalHeight;
    fields.surveyZ = geo.surveyZ;
    fields.longitude = place.longitude;
    fields.latitude = place.latitude;
    fields.altitude = place.altitude;
    fields.placeFlag = place.summerTime;
    const double newAltitude = survey::ApplyLocation(x, y, angle, scale, answer, agreed, fields);

    // Of the six texts ApplyLocation can change only the vertical datum, so the others need no
    // copying back.
    geo.verticalDatum = Host(fields.crs.verticalDatum);
    geo.eastings = fields.eastings;
    geo.northings = fields.northings;
    geo.orthogonalHeight = fields.orthogonalHeight;
    geo.xAxisAbscissa = fields.xAxisAbscissa;
    geo.xAxisOrdinate = fields.xAxisOrdinate;
    geo.scale = fields.scale;
    geo.surveyX = fields.surveyX;
    geo.surveyY = fields.surveyY;
    geo.surveyZ = fields.surveyZ;
    // The north direction is stored with or without consent; the coordinates beside it carry their
    // old values when the user declined.
    place.north = fields.northDirection;
    place.longitude = fields.longitude;
    place.latitude = fields.latitude;
    place.altitude = fields.altitude;
    place.summerTime = fields.placeFlag;

    // The host takes project changes only inside an undoable command.
    const std::u16string name = Host(LocalizationManager::Get(L::STR_SURVEY_POINT));
    rc = kvhost::CallUndoableCommand(name, [&] {
        // An error here skips the place change and becomes the result of the whole command.
        if (int32_t err = kvhost::SetGeoLocation(geo))
            return err;
        return kvhost::ChangePlace(place);
    });
    kvhost::ShowSurveyPoint(true);
    if (rc != 0)
        return Failed(addon, rc);
    // Runs outside the command above, since each mesh opens its own session, and only after
    // success, so that terrain is not moved to a location the host refused.
    MoveTerrainMeshes(x, y, angle, newAltitude);
    Alert(addon, L::STR_SURVEY_POINT_UPDATED);
}

} // namespace vanteo
