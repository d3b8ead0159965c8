#pragma once

// Static helpers over the host's programming interface, and two scoped guards.
// Everything here runs on the host's main thread.
#include "Catalogue/CatalogueRecords.h"
#include "Elements/ElementTypes.h"
#include "Elements/Geometry3D.h"
#include "Foundation/LocalizedStringCode.h"
#include "HostVersion.h"
#include "Utils/Point3DKV.h"
#include "host/api/HostApi.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KorvelUserData;
class TiXmlElement;

namespace vanteo {

// Switches the host to a database of the kind for the guard's life.
class TACUseDatabase
{
public:
    explicit TACUseDatabase(int32_t kind);
    ~TACUseDatabase();
    TACUseDatabase(const TACUseDatabase&) = delete;
    TACUseDatabase& operator=(const TACUseDatabase&) = delete;

    bool Switched() const { return switched_; }

private:
    kvhost::DatabaseInfo saved_;
    bool switched_ = false;
};

// Sets the drawing scale for the guard's life.
class TACUseScale
{
public:
    explicit TACUseScale(double scale);
    ~TACUseScale();
    TACUseScale(const TACUseScale&) = delete;
    TACUseScale& operator=(const TACUseScale&) = delete;

private:
    double saved_ = 0;
    bool restore_ = false;
};

struct Box3D
{
    double xMin = 0, yMin = 0, zMin = 0, xMax = 0, yMax = 0, zMax = 0;
    bool empty = true;
};

// The file-type set of the save dialogs: real, ifc, all.
struct FileTypeSet
{
    std::u16string manager = u"Vanteos";
    std::vector<kvhost::FileType> types;  // index 0 real, 1 ifc, 2 all
    std::vector<std::wstring> extensions; // "real", "ifc", "*"
    std::vector<int32_t> icons;
    // Whether a file's first bytes fit the type at the index.
    static bool Accepts(int index, const std::string& path);
};

class CACUtils
{
public:
    // --- tools, view, picking ---
    static bool ChangeCurrentTool(int32_t elementType, int32_t variation);
    static int32_t ZoomToBox(const Box3D& box);
    static bool GetClickedPoint(double width, double height, Point3DKV& point, int promptCode = -1);

    // --- selection ---
    static int32_t GetSelectionInfo(Json::Value& result, uint64_t typeMask, bool details);
    static int32_t GetWallOpenings(Json::Value& result, const kvhost::Element& wall, int32_t openingType);
    static int32_t SetSelection(const Json::Value& request);

    // --- geometry ---
    static Point3DKV GetWallNormal(const kvhost::Element& wall);
    static int32_t GetElementWallNormal(const kvhost::Guid& guid, Point3DKV& normal);
    static Point3DKV CrossProduct(const Point3DKV& a, const Point3DKV& b);
    static double DirectionAngle(double px, double py, double qx, double qy);
    static double PlanDistance(double px, double py, double qx, double qy);
    static int32_t GetMapLayoutTransform(double& x, double& y, double& angle, double& fourth);
    static int32_t FindWorksheetDatabase(const std::wstring& name, kvhost::DatabaseInfo& info);

    // --- 3D shapes and materials ---
    static int32_t GetElementShapes(const kvhost::Guid& guid, std::vector<Shape3D>& shapes,
                                    std::vector<MaterialStruct>* materials);
    static MaterialStruct GetSurfaceMaterialData(const kvhost::Attribute& material);

    // --- JSON and texts ---
    static void XmlElementToJson(const TiXmlElement* element, Json::Value& out);
    static kvhost::Guid CreateGuid();
    static int32_t EnableMenuItem(int16_t menuResId, int32_t itemIndex, bool enable);

    // --- file types and library folders ---
    static std::unique_ptr<FileTypeSet> CreateFileTypeManager();
    static int32_t AskSaveFile(int index, std::wstring& fileName);
    static void ConnectLibraryFolders(bool textures, bool objects);
    static void ConnectTextureFolder() { ConnectLibraryFolders(true, false); }
    static void ConnectObjectFolder() { ConnectLibraryFolders(false, true); }
};

void UserDataToJson(const KorvelUserData& data, Json::Value& out);
void CoordToJson(double x, double y, Json::Value& out);
void PolygonToJson(const std::vector<kvhost::Coord2>& coords, const std::vector<kvhost::PolyArc>& arcs, int arcCount,
                   const std::vector<int32_t>& ends, int contourCount, Json::Value& out);
std::string TimeToString(int64_t hostTime);
// The longest start of the UTF-8 text that is at most `bytes` long and ends
// at a character boundary: the host's fixed text fields take no split character.
std::string CutUtf8(const std::string& text, size_t bytes);
// A colour component of the host, 0 to 1, as 0 to 255: cut toward zero and
// held inside the range (NaN gives 0).
uint32_t ColorComponent(double fraction);

std::string LineItemTypeToString(int value);
std::string FillTypeToString(int value);
std::string TextureFitToString(int value);
std::string GdlParameterTypeToString(int value);
std::string RoundingToString(int value);
std::string CharsetToString(int value);
std::string RenovationStatusToString(int value);
std::string StructureTypeToString(int value);
std::string BitPatternToString(const unsigned char (&pattern)[8]);

// The running host's version (28 when it cannot be read).
using ::RunningHostVersion;
// Host element type code <-> framework type, by the running host's version.
TElementType ElementTypeFromAPIType(int32_t apiType);
int32_t ElementTypeToAPIType(TElementType type);

} // namespace vanteo
