#pragma once

#include "AddonWrapper.h"
#include "Geometry.h"

#include "Elements/Geometry3D.h"
#include "host/api/HostApi.h"

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostrel {

// Texts of one anchorage command by key (LANGUAGE, CREATE_ANCHORS, ETICS_LAYER,
// REMOVE_ANCHORS, STANDARD); not sent to the plug-in.
class AnchorageTexts
{
public:
    std::u16string GetAnchorageText(const std::u16string& key, const std::u16string& def) const;
    void SetAnchorageText(const std::u16string& key, const std::u16string& value);

private:
    std::map<std::u16string, std::u16string> texts_;
};

// The faces of an element's 3D model: all of them, or with a reference
// normal only those facing it (and, with a plane offset, those facing away
// in that plane too). The code of the last host query made.
int32_t CollectElementFaces(const kvhost::Guid& element, std::vector<Poly3D>& faces, const Vec3* normal,
                            const double* planeOffset);
// The horizontal normal on the left of a wall's direction (tilted by its slant).
int32_t GetWallReferenceNormal(const kvhost::Guid& wall, Vec3& normal);
double AngleBetween(const Vec3& a, const Vec3& b);

class ACAttributeHandler
{
public:
    int32_t CreateAnchoringWrapper(AddonIdentification& caller, Json::Value& request, bool onSelection, bool compute,
                                   bool apply, bool anchorageMode, const AnchorageTexts& texts);
    int32_t RemoveAnchorageGSMObjects(bool wholeProject, const AnchorageTexts& texts);
};

// One item of the plug-in's answer: a face and the composite it anchors.
struct AnchorItem
{
    Poly3D face;
    int32_t anchorDef = 0;
};
// The items of the answer's "geometry" in order. Points and vectors take
// their members by the key's first letter; what is missing stays empty or
// zero. An item that is no face (not an object, or a coordinate that is no
// number) is left out.
std::vector<AnchorItem> ReadAnchorItems(const Json::Value& geometry);

// Always the empty text.
std::string GetAnchorageResultText();

// The wall and slab faces appended to request "data" "geometry" (for tests).
void AppendWallFaces(const std::vector<kvhost::Guid>& walls, Json::Value& request);
int32_t AppendSlabFaces(const std::vector<kvhost::Guid>& slabs, Json::Value& request);

} // namespace ostrel
