// Terrain meshes: one host mesh per terrain, its texture material and the
// companion user data of its placement.
#include "Import/ACDocumentCreator.h"

#include "ACUtils.h"
#include "Catalogue/CatalogueRecords.h"
#include "Companion.h"
#include "Elements/GeoMesh.h"
#include "Foundation/LogSite.h"
#include "Foundation/TFormatPackage.h"
#include "Import/CreatorGeometry.h"
#include "Import/ImportReport.h"
#include "LibraryConnection.h"
#include "OrientedBounds.h"
#include "UndoableSession.h"
#include "UserData/ElementSynchronisationInfo.h"
#include "UserData/KorvelUserData.h"
#include "UserData/TerrainPosition.h"
#include "Utils/CUtils.h"
#include "host/api/ProjectEnvironment.h"

#include <cmath>
#include <memory>

namespace vanteo {

namespace {

// Builds one host mesh from a terrain's outline and inner points, and a surface material from its
// picture when there is one. The points are transformed and then moved by the project offset, in
// that order for both lists, so that they stay in one frame. A failed attempt is repeated once
// with the terrain read again from its file. Creation and the user data about texture and
// placement run inside one undoable session, and the data is written last because it needs the new
// element's guid.
constexpr const char* kSite = "ACDocumentCreator_Mesh.cpp";
constexpr LogSite kLog(kSite);

struct Offset
{
    double x = 0, y = 0, z = 0;
    bool Any() const { return std::sqrt(x * x + y * y + z * z) > 0; }
};

// At least one entry is requested, so a count of 0 does not become a request for zero bytes.
template <typename T>
T** Handle(size_t count)
{
    return reinterpret_cast<T**>(
        kvhost::MemAllocHandle(static_cast<size_t>(std::max<size_t>(count, 1) * sizeof(T)), true));
}

// The level points of the inner points: transformed, offset, each a line of its own.
Json::Value LevelPoints(const GeoMesh& mesh, const TACTransformation& t, const Offset& offset)
{
    // Each level is a triple [x, y, z]. The transformation touches x and y alone; z is just
    // lowered by the offset, as the outline heights are.
    Json::Value levels(Json::arrayValue);
    int k = 0;
    for (const Point3DKV& p : mesh.GetInnerPoints().points) {
        double x = p.x, y = p.y;
        t.Apply(x, y);
        Json::Value level(Json::arrayValue);
        level.append(x - offset.x);
        level.append(y - offset.y);
        level.append(p.z - offset.z);
        levels.append(level);
        (void)k++;
    }
    return levels;
}

} // namespace

int32_t SetCompanionElementUserData(const kvhost::Guid& guid, const KorvelUserData& data)
{
    // The writer takes a plain array of 16 bytes, so the guid is copied out first. Its result goes
    // back to the caller unchanged.
    unsigned char bytes[16];
    std::copy(guid.bytes.begin(), guid.bytes.end(), bytes);
    return WriteElementUserData(bytes, data);
}

// Prepares the picture files, creates a material the size of the terrain and answers its index, or
// 0 when none was registered. textured becomes true only if a texture definition exists and was
// copied to the folder.
int16_t CreateTerrainTextureMaterial(CACDocumentCreator& /*creator*/, GeoMesh& mesh, TTextureImageInfo& texture,
                                     const std::wstring& folder, const TACTransformation& t, bool& textured)
{
    textured = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (const Point3DKV& p : mesh.GetOutline().points) {
        double x = p.x, y = p.y;
        t.Apply(x, y);
        // The first point sets all four limits. Starting from the zeros instead would stretch an
        // outline from x = 200 to 500 into a width of 500 rather than 300.
        minX = first ? x : std::min(minX, x);
        maxX = first ? x : std::max(maxX, x);
        minY = first ? y : std::min(minY, y);
        maxY = first ? y : std::max(maxY, y);
        first = false;
    }
    const std::wstring& path = texture.filePath;
    // Cuts the last four characters, which fits an extension of three letters. For "hill.png" the
    // names below are "hill.png.mesh", "hill_mesh.png" and "hill.png.texture".
    const std::wstring base = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
    const std::wstring prepared = base + L".png.mesh";
    const std::wstring image = base + L"_mesh.png";
    const std::wstring definition = base + L".png.texture";
    CUtils::RenameFileKV(prepared, image, true);
    CUtils::CopyFileToPath(image, folder);
    if (CUtils::FileExists(definition)) {
        // The definition has to carry the new picture's full name plus ".texture", here
        // "hill_mesh.png.texture", and it is renamed before it is copied.
        CUtils::RenameFileKV(definition, image + L".texture", true);
        if (CUtils::CopyFileToPath(image + L".texture", folder))
            textured = true;
    }
    MaterialStruct material;
    const std::wstring fileName =
        image.substr(image.find_last_of(L"/\\") == std::wstring::npos ? 0 : image.find_last_of(L"/\\") + 1);
    material.name = CUtils::WstringToStringUTF8(fileName);
    material.textureLocation = material.name;
    material.textStatus = 4098;
    material.textureXSize = maxX - minX;
    material.textureYSize = maxY - minY;
    material.rendering.ambientReflection = 80;
    // The creator files the new material under this index, and the lookup below uses the same 0 to
    // find what the host assigned.
    material.index = 0;
    ACAttributeCreator attributes;
    std::wstring name;
    attributes.CreateSurfaceMaterial(material, name, 0);
    auto it = attributes.materialIndices.find(0);
    return static_cast<int16_t>(it == attributes.materialIndices.end() ? 0 : it->second);
}

// Any error from the first attempt, refused input included, leads to one more with a fresh GeoMesh
// loaded from the same file. Only the second error is logged and returned.
int CACDocumentCreator::CreateMesh(GeoMesh& mesh, TTextureImageInfo* texture, const std::wstring& texturesFolder,
                                   MKVProgressListener& progress, TACTransformation transformation)
{
    TACUseDatabase database(1);
    int result = CreateMeshInternal(mesh, texture, texturesFolder, progress, transformation);
    if (result != 0) {
        GeoMesh again;
        again.LoadFromFile(mesh.GetFilename(), true);
        result = CreateMeshInternal(again, texture, texturesFolder, progress, transformation);
    }
    if (result != 0) {
        const std::string name = importing::GetApiErrorName(result);
        kLog.Error(__LINE__, "CACDocumentCreator::CreateMesh",
                   TFormatPackage("CACDocumentCreator Error: CreateMesh failed to create with {0}\n", name.c_str()));
        return result;
    }
    return 0;
}

// Outline and points are checked before anything is allocated or created. The answer is the host's
// code for the creation; what the session itself returns is not passed on.
int CACDocumentCreator::CreateMeshInternal(GeoMesh& mesh, TTextureImageInfo* texture,
                                           const std::wstring& texturesFolder, MKVProgressListener& /*progress*/,
                                           TACTransformation transformation)
{
    const std::vector<Point3DKV>& outline = mesh.GetOutline().points;
    const size_t n = outline.size();
    // A terrain needs an area and finite heights; the host refuses anything else.
    if (n < 3)
        return kvhost::APIERR_BADPOLY;
    for (const Point3DKV& p : outline)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return kvhost::APIERR_BADPARS;
    for (const Point3DKV& p : mesh.GetInnerPoints().points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return kvhost::APIERR_BADPARS;

    Offset offset;
    // Without a project offset the terrain is placed as if the offset were zero.
    if (kvhost::GetProjectOffset(offset.x, offset.y, offset.z) != 0)
        offset = Offset{};

    kvhost::Element element;
    if (int32_t rc = kvhost::GetElementDefaults(kvhost::ElementType_Mesh, element))
        return rc;
    element.header.type = kvhost::ElementType_Mesh;
    element.header.layer = 1;
    Json::Value& f = element.fields;
    f["level"] = 0.0;
    // With the lowest point at -4 the skirt becomes 5, at 0.5 it becomes 0.5, and from 1 upwards
    // the default stays. A terrain with an empty box counts as lowest 0 and gets 1.
    const double lowest = mesh.GetAABB().IsEmpty() ? 0.0 : mesh.GetAABB().minZ;
    if (lowest < 1.0)
        f["skirt"] = 1.0 - lowest;
    f["use_level_lines"] = true;
    if (texture) {
        bool textured = false;
        const int16_t material =
            CreateTerrainTextureMaterial(*this, mesh, *texture, texturesFolder, transformation, textured);
        f["material_override"] = material;
        f["textured"] = textured;
    }
    const bool textured = texture && f["textured"].asBool();

    // The outline is closed by repeating its first point, which makes n + 1 coordinates; with the
    // reserved slot 0 the lists need n + 2 entries.
    kvhost::PolygonCounts counts{static_cast<int32_t>(n + 1), 1, 0};
    kvhost::PolygonMemo memo;
    memo.coords = Handle<kvhost::Coord>(n + 2);
    memo.pends = Handle<int32_t>(2);
    memo.vertexIDs = Handle<uint32_t>(n + 2);
    if (!memo.coords || !memo.pends || !memo.vertexIDs) {
        kvhost::DisposePolygonMemo(memo);
        return kvhost::APIERR_MEMFULL;
    }
    Json::Value heights(Json::arrayValue);
    (*memo.coords)[0] = kvhost::Coord{0, 0};
    (*memo.vertexIDs)[0] = static_cast<uint32_t>(n);
    // The last round wraps to point 0 through i % n and reuses vertex 1. For 4 points the vertex
    // numbers are {4, 1, 2, 3, 4, 1}. heights gets one value per coordinate, 5 here, and has no
    // reserved slot.
    for (size_t i = 0; i <= n; ++i) {
        const Point3DKV& p = outline[i % n];
        double x = p.x, y = p.y;
        transformation.Apply(x, y);
        (*memo.coords)[i + 1] = kvhost::Coord{x - offset.x, y - offset.y};
        (*memo.vertexIDs)[i + 1] = i == n ? 1u : static_cast<uint32_t>(i + 1);
        heights.append(p.z - offset.z);
    }
    (*memo.pends)[0] = 0;
    (*memo.pends)[1] = static_cast<int32_t>(n + 1);
    f["heights"] = heights;
    f["level_points"] = LevelPoints(mesh, transformation, offset);

    int32_t created = 0;
    ::RunUndoableSession(kSite, "CACDocumentCreator::CreateMeshInternal", u"Create mesh", [&]() -> int32_t {
        // created is captured by reference and carries the host's code out of the session, so the
        // session may answer 0 after a refused creation.
        created = kvhost::CreateDrawingElement(element, counts, &memo);
        if (created == kvhost::APIERR_IRREGULARPOLY) {
            const int32_t rc = importing::ForEachRegularizedPiece(
                kvhost::Regularize_Polygon, counts, memo,
                [&](const kvhost::PolygonCounts& c, kvhost::PolygonMemo& pieceMemo) {
                    kvhost::Element part = element;
                    part.header.guid = kvhost::Guid{};
                    // The heights match the outline point by point, and a piece has other points,
                    // so it goes without them.
                    part.fields.removeMember("heights");
                    created = kvhost::CreateDrawingElement(part, c, &pieceMemo);
                    // The guid of the last created piece stands for the whole terrain; the user
                    // data below is attached to that piece.
                    if (created == 0)
                        element.header.guid = part.header.guid;
                    else if (created != kvhost::APIERR_IRREGULARPOLY)
                        importing::ReportApiErrorWithBeep("ACAPI_Element_Create (mesh) pieces", created);
                });
            if (rc != 0)
                created = rc;
        }
        // The pieces are cut from this memo, so it is released after them but before the first way
        // out of the session.
        kvhost::DisposePolygonMemo(memo);
        if (created != 0)
            return 0;
        createdBox.Extend(mesh.GetAABB());
        // Reading the new element back confirms that the host knows its guid. If that fails, the
        // session ends with the code and no user data is written.
        kvhost::Element read;
        if (int32_t rc = kvhost::GetElement(element.header.guid, read))
            return rc;
        OrientedBounds bounds;
        const bool haveBounds = importing::GetElementOrientedBounds(element.header.guid, 0.0, bounds);
        KorvelUserData data;
        const std::string id = element.header.guid.ToText();
        if (textured) {
            ElementSynchronisationInfo sync = data.GetElementSynchronisation(id.c_str());
            sync.parent = id.c_str();
            sync.sync_top_texture = true;
            // The negative of the element's own angle; 0 when the bounds could not be found.
            sync.heading_offset = haveBounds ? -bounds.angle : 0.0;
            sync.ToXml(data.GetData("ElementSynchronisation"));
            ConnectLibraryFolder(texturesFolder, "Korvel_textures", true);
        }
        if (mesh.HasBaseOffset()) {
            TerrainPosition position;
            position.offset_x = mesh.GetBaseX();
            position.offset_y = mesh.GetBaseY();
            position.offset_z = mesh.GetBaseZ();
            position.rotation_z = mesh.GetBaseRotationZ();
            position.ToXml(data.GetData("TerrainPosition"));
        }
        // The collected data is stored for a terrain that is textured or was transformed; others
        // get no user data from here.
        if (textured || !transformation.IsIdentity())
            SetCompanionElementUserData(element.header.guid, data);
        return 0;
    });
    return created;
}

} // namespace vanteo
