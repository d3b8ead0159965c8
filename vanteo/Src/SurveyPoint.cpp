/*
 * Turns the map worksheet's offset and rotation, together with a web service's answer, into
 * geo-location fields and moved terrain meshes. It calls no host function: the command passes
 * plain values in and writes the results back itself. LocationAddress builds the request,
 * ParseLocationAnswer reads the reply, and ApplyLocation merges that reply into the fields and
 * returns the altitude that MoveMesh needs for its height shift. Affine2D carries the plane
 * geometry, where the order of composition decides the result.
 */
#include "SurveyPoint.h"

#include "Foundation/KVXMLUtils.h"
#include "Network/URI.h"

#include <json/json.h>
#include <tinyxml.h>

#include <cmath>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace survey {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

// Tests the stored type, so a number sent as quoted text does not count, nor does the null that an
// absent member yields.
bool IsNumber(const Json::Value& v)
{
    return v.type() == Json::intValue || v.type() == Json::uintValue || v.type() == Json::realValue;
}

std::string ChildText(const TiXmlElement* root, const char* name)
{
    // GetText returns null for an element without text, so an absent child and an empty one both
    // end as an empty string.
    const TiXmlElement* child = root->FirstChildElement(name);
    return child && child->GetText() ? child->GetText() : std::string();
}

} // namespace

Affine2D Affine2D::Rotation(double angle)
{
    Affine2D r;
    r.a = r.d = std::cos(angle);
    r.b = std::sin(angle);
    r.c = -r.b;
    return r;
}

Affine2D Affine2D::Translation(double x, double y)
{
    Affine2D t;
    t.tx = x;
    t.ty = y;
    return t;
}

Affine2D Affine2D::After(const Affine2D& q) const
{
    // The order matters: Translation(5, 0).After(a quarter-turn rotation) takes (1, 0) to (0, 1)
    // and then to (5, 1); the other way round it would end at (0, 6).
    Affine2D r;
    r.a = a * q.a + c * q.b;
    r.b = b * q.a + d * q.b;
    r.c = a * q.c + c * q.d;
    r.d = b * q.c + d * q.d;
    r.tx = a * q.tx + c * q.ty + tx;
    r.ty = b * q.tx + d * q.ty + ty;
    return r;
}

Affine2D Affine2D::Inverse() const
{
    const double det = a * d - b * c;
    if (det == 0.0)
        throw std::runtime_error("Matrix is singular and cannot be inverted.");
    Affine2D r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // The inverse must undo the translation after the linear part is inverted, so the old offset
    // is sent through the new coefficients and negated.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

void Affine2D::Apply(double& x, double& y) const
{
    // Both results need both old coordinates, so they are copied before x is overwritten.
    const double px = x, py = y;
    x = a * px + c * py + tx;
    y = b * px + d * py + ty;
}

bool ParseProjection(const std::string& xml, Projection& out)
{
    TiXmlDocument doc;
    const bool parsed = KVXMLUtils::ParseDocument(doc, xml);
    const TiXmlElement* root = doc.RootElement();
    if (!parsed || !root || std::string(root->Value()) != "projection")
        return false;
    // Nothing is written to out before this point, so a false return leaves the caller's values as
    // they were.
    out.name = ChildText(root, "name");
    out.description = ChildText(root, "description");
    out.datum = ChildText(root, "datum");
    out.verticalDatum = ChildText(root, "vertical-datum");
    out.projection = ChildText(root, "projection");
    out.zone = ChildText(root, "zone");
    return true;
}

std::string LocationNumber(double value)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point and omits digit grouping whatever the user's
    // locale: 1234.5 becomes "1234.500000".
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(6);
    out << value;
    return out.str();
}

std::string LocationAddress(const std::string& serverUrl, double x, double y, const std::string& projection)
{
    std::string address = serverUrl;
    if (address.empty() || address.back() != '/')
        address += "/";
    // The projection is text of the project; encoded, it cannot add parameters.
    return address + "cadastre/location-info?x=" + LocationNumber(-x) + "&y=" + LocationNumber(-y) +
           "&projection=" + URI::UrlEncode(projection, false);
}

LocationAnswer ParseLocationAnswer(int status, const std::string& body)
{
    LocationAnswer answer;
    if (status != 200)
        return answer;
    Json::Value v;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(body.data(), body.data() + body.size(), &v, &errors) || !v.isObject())
        return answer;
    // From here the answer counts as given even if it holds no usable member; a member with an
    // unexpected type is skipped and its optional stays empty.
    answer.answered = true;
    if (IsNumber(v["altitude"]))
        answer.altitude = v["altitude"].asDouble();
    if (IsNumber(v["lat"]))
        answer.lat = v["lat"].asDouble();
    if (IsNumber(v["lon"]))
        answer.lon = v["lon"].asDouble();
    if (v["vertical-datum"].isString())
        answer.verticalDatum = v["vertical-datum"].asString();
    return answer;
}

double ApplyLocation(double x, double y, double angle, double scale, const LocationAnswer& answer, bool placeAgreed,
                     GeoFields& f)
{
    // Without an altitude this marker is returned and the height fields keep what the caller put
    // in.
    double newAltitude = kAltitudeNotSet;
    if (answer.altitude) {
        newAltitude = *answer.altitude;
        f.orthogonalHeight = newAltitude;
        f.surveyZ = -newAltitude;
    }
    if (answer.verticalDatum)
        f.crs.verticalDatum = *answer.verticalDatum;
    if (placeAgreed) {
        if (answer.altitude)
            f.altitude = *answer.altitude;
        if (answer.lat)
            f.latitude = *answer.lat;
        if (answer.lon)
            f.longitude = *answer.lon;
        f.placeFlag = 0;
    }
    const double cosA = std::cos(angle), sinA = std::sin(angle);
    // The survey point is the map offset turned by the map angle, while eastings and northings are
    // the unturned offset negated. With x = 10, y = 0 and a quarter turn, the survey point is (0,
    // 10), eastings are -10 and the north direction is pi.
    f.surveyX = x * cosA - y * sinA;
    f.surveyY = x * sinA + y * cosA;
    f.northDirection = angle + kHalfPi;
    f.eastings = -x;
    f.northings = -y;
    f.xAxisAbscissa = cosA;
    f.xAxisOrdinate = sinA;
    f.scale = scale;
    return newAltitude;
}

void MoveMesh(MeshGeometry& mesh, double centreX, double centreY, double boundsAngle, double offsetX, double offsetY,
              double offsetZ, double mapX, double mapY, double mapAngle, double newAltitude)
{
    // The inverse takes the bounds' centre to the origin and turns the mesh back by its bounds
    // angle. The placement then translates before it rotates, so a point at the centre ends at the
    // summed offsets turned by mapAngle.
    const Affine2D local = Affine2D::Translation(centreX, centreY).After(Affine2D::Rotation(boundsAngle)).Inverse();
    const Affine2D placement =
        Affine2D::Rotation(mapAngle).After(Affine2D::Translation(offsetX + mapX, offsetY + mapY));
    const Affine2D both = placement.After(local);
    // With offsetZ 50 and a new altitude of 20 each height rises by 30, so height plus offset
    // stays the same.
    const double shift = newAltitude != kAltitudeNotSet ? offsetZ - newAltitude : 0.0;
    for (size_t i = 1; i < mesh.coords.size(); ++i) {
        both.Apply(mesh.coords[i].x, mesh.coords[i].y);
        mesh.coords[i].z += shift;
    }
    bool any = false;
    double lowest = 0;
    for (MeshPoint& p : mesh.levelPoints) {
        both.Apply(p.x, p.y);
        p.z += shift;
        // The first point sets the minimum, as the initial 0 would hide a lowest height above
        // zero.
        lowest = any ? std::min(lowest, p.z) : p.z;
        any = true;
    }
    // A lowest point of -3 gives level 4; without level points the level is left alone.
    if (any && lowest < 1)
        mesh.level = 1 - lowest;
}

} // namespace survey
