#pragma once

// The host's profile image: line records and hatches with per-edge data and
// stretch zones, kept as the profile attribute's "image" field. Its calls
// may throw HostException, as the host library's do.
#include "host/api/HostExport.h"

#include <json/value.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kvhost {

class KVHOST_API HostException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct ProfileLineRecord
{
    int32_t pen = 0;
    int32_t pattern = 1;
    int32_t inIndex = 0, determination = 0, specForProfile = 0, renovation2D = 0, specFor3D = 0, drawIndex = 0;
    double begX = 0, begY = 0, endX = 0, endY = 0;
};

struct ProfileEdgeData
{
    int32_t pen = 0, lineType = 0, material = 0, flags = 0;
};

struct ProfileItem
{
    int32_t first = 3, second = 0;
    int32_t cutPen = 1, cutType = 1, flags = 0;
};

struct ProfileHatch
{
    bool contourVisible = true;
    int32_t contourPen = 1, contourLineType = 1, buildingMaterial = 1, fill = 1;
    int32_t fillForegroundPen = 1, fillBackgroundPen = 0;
    bool globalTransformation = true;
    int32_t subPolygons = 0;
    std::vector<int32_t> subPolygonEnds;
    std::vector<double> coords; // x, y pairs, the placeholder first
    std::vector<double> arcs;   // empty: none
    ProfileItem item;
    std::vector<ProfileEdgeData> edges;
};

class KVHOST_API ProfileVectorImage
{
public:
    void AddLineRec(const ProfileLineRecord& line);
    void AddHatch(const ProfileHatch& hatch);
    // Zones are set only when given (min <= max).
    void SetHorizontalZone(double min, double max);
    void SetVerticalZone(double min, double max);

    const Json::Value& ToJson() const { return image_; }
    bool operator==(const ProfileVectorImage& other) const { return image_ == other.image_; }

private:
    void Count();
    Json::Value image_{Json::objectValue};
};

namespace control {
// The n-th later image call (from 1) throws HostException; 0 ends that.
KVHOST_API void FailProfileImageCall(int n);
} // namespace control

} // namespace kvhost
