#pragma once

// The survey point command's steps between the host reads and writes: the
// location request, its answer, the geo-location fields and the movement
// of one terrain mesh.
#include <optional>
#include <string>
#include <vector>

namespace survey {

// An affine 2D transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine2D
{
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine2D Rotation(double angle);
    static Affine2D Translation(double x, double y);
    // This transform applied after q (q first).
    Affine2D After(const Affine2D& q) const;
    // Throws std::runtime_error "Matrix is singular and cannot be inverted."
    Affine2D Inverse() const;
    void Apply(double& x, double& y) const;
};

// The marker of a missing altitude: the smallest positive normal double.
constexpr double kAltitudeNotSet = 2.2250738585072014e-308;

// The six texts of the module data "projection".
struct Projection
{
    std::string name, description, datum, verticalDatum, projection, zone;
};
// False when the text is no XML with a "projection" root; missing child
// elements give empty texts.
bool ParseProjection(const std::string& xml, Projection& out);

// "%f" of the number in the classic locale.
std::string LocationNumber(double value);
// The web service's location address for the map offset (x, y); the
// projection text is percent-encoded.
std::string LocationAddress(const std::string& serverUrl, double x, double y, const std::string& projection);

// The members of a location answer, each only when present with its type.
struct LocationAnswer
{
    bool answered = false; // 200 and a JSON object
    std::optional<double> altitude, lat, lon;
    std::optional<std::string> verticalDatum;
};
LocationAnswer ParseLocationAnswer(int status, const std::string& body);

// The host geo-location fields the command sets.
struct GeoFields
{
    Projection crs;
    double eastings = 0, northings = 0, orthogonalHeight = 0;
    double xAxisAbscissa = 1, xAxisOrdinate = 0, scale = 1;
    double surveyX = 0, surveyY = 0, surveyZ = 0;
    double northDirection = 0;
    double longitude = 0, latitude = 0, altitude = 0;
    int placeFlag = 1;
};

// Fills the fields from the map transform and the answer; returns the new
// altitude (kAltitudeNotSet without one). The place is set only when the
// user agreed.
double ApplyLocation(double x, double y, double angle, double scale, const LocationAnswer& answer, bool placeAgreed,
                     GeoFields& fields);

struct MeshPoint
{
    double x = 0, y = 0, z = 0;
};

// A mesh's geometry as the command changes it: the polygon (coordinates
// and heights, counted from 1; index 0 unused) and the level points.
struct MeshGeometry
{
    std::vector<MeshPoint> coords;
    std::vector<MeshPoint> levelPoints;
    double level = 0;
};

// The mesh in its own frame (centre and angle of its oriented bounds) moved
// to the map: translation by (offsetX + x, offsetY + y), then the map
// rotation; heights shift by offsetZ - the new altitude when it is set. The
// level becomes 1 - the lowest level point when that is below 1.
void MoveMesh(MeshGeometry& mesh, double centreX, double centreY, double boundsAngle, double offsetX, double offsetY,
              double offsetZ, double mapX, double mapY, double mapAngle, double newAltitude);

} // namespace survey

namespace vanteo {
class Addon;
// Menu command 32515, on the host's main thread.
void Do_SetSurveyPoint(Addon& addon);
} // namespace vanteo
