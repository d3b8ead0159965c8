// Terrain meshes: the outline and level points, the skirt, the texture
// material and files, and the user data written through the companion.
#include "Elements/GeoMesh.h"
#include "Import/ACDocumentCreator.h"
#include "ImportTestSupport.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"
#include "host/api/ProjectEnvironment.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace importtest;

namespace {

// GoogleTest builds a new fixture for each test, so the temporary directory, the creator and the
// progress listener are shared only within one test body. A second CreateMesh call in the same
// test therefore runs on a creator that has already made an element.
class Meshes : public ImportTest
{
protected:
    kvtest::TempDir dir;
    vanteo::CACDocumentCreator creator;
    CKVDummyProgressListener progress;

    void SetUp() override
    {
        ImportTest::SetUp();
        LoadCompanionWithLayer();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the modules loaded last go first, before the base fixture is
        // torn down.
        kvhost::control::UnloadModules();
        ImportTest::TearDown();
    }

    // Every call in a test writes to the same terrain.xyz, so load the mesh before asking for
    // another file.
    std::wstring PointFile(const std::string& text)
    {
        const std::string path = dir / "terrain.xyz";
        kvtest::WriteFile(path, text);
        return CUtils::StringUTF8ToWstring(path);
    }
    // Usable only while the project holds exactly one mesh; tests that create a second have to
    // walk Elements themselves.
    static kvhost::Element OnlyMesh()
    {
        auto meshes = Elements(kvhost::ElementType_Mesh);
        EXPECT_EQ(meshes.size(), 1u);
        // EXPECT_EQ records a failure but does not stop, so the empty case is handled here;
        // front() on an empty vector is undefined.
        return meshes.empty() ? kvhost::Element{} : meshes.front();
    }
    // A failed read and an empty record both count as having no user data.
    static bool HasUserData(const kvhost::Guid& guid)
    {
        kvhost::UserData data;
        return kvhost::GetElementUserData(guid, data) == 0 && !data.bytes.empty();
    }
};

TEST_F(Meshes, OutlineOfNPointsGivesNPlusOneCoordinatesAndTheSkirt)
{
    GeoMesh mesh;
    ASSERT_EQ(mesh.LoadFromFile(PointFile("0,0,0.4\n10,0,1\n10,10,2\n0,10,1.5\n5,5,3\n"), true), 0);
    ASSERT_EQ(creator.CreateMesh(mesh, nullptr, L"", progress, TACTransformation()), 0);
    const kvhost::Element e = OnlyMesh();
    const Json::Value& f = e.fields;
    // Four corners plus a closing point that repeats the first give 5. The closing point also
    // repeats the first vertex id, so the ids end in 4, 1.
    ASSERT_EQ(f["coords"].size(), 5u);
    EXPECT_EQ(f["coords"][4], f["coords"][0]);
    EXPECT_EQ(f["vertexIds"][4].asUInt(), 1u);
    EXPECT_EQ(f["vertexIds"][3].asUInt(), 4u);
    EXPECT_EQ(f["heights"].size(), 5u);
    // All five lines of the file become level points, including (5,5,3), which lies inside the
    // outline.
    EXPECT_EQ(f["level_points"].size(), 5u);
    EXPECT_NEAR(f["skirt"].asDouble(), 0.6, 1e-12);
    EXPECT_EQ(f["level"].asDouble(), 0.0);
    EXPECT_EQ(e.header.layer, 1);
    // No texture, identity, no base: no user data.
    EXPECT_FALSE(HasUserData(e.header.guid));
    EXPECT_FALSE(creator.GetCreatedDocumentAABB().IsEmpty());
}

TEST_F(Meshes, HighTerrainKeepsTheDefaultSkirtAndIsPlacedByTheTransformation)
{
    kvhost::Element defaults;
    kvhost::GetElementDefaults(kvhost::ElementType_Mesh, defaults);
    GeoMesh mesh;
    ASSERT_EQ(mesh.LoadFromFile(PointFile("100,200,2\n110,200,3\n110,210,4\n"), true), 0);
    // The base must not move the outline: x is expected at 100 + 1 = 101, where adding the base as
    // well would give 104.
    mesh.SetBase(3, 4, 0, 0);
    TACTransformation shift = TACTransformation::Translation(1, 2);
    ASSERT_EQ(creator.CreateMesh(mesh, nullptr, L"", progress, shift), 0);
    const kvhost::Element e = OnlyMesh();
    EXPECT_EQ(e.fields["skirt"], defaults.fields["skirt"]);
    // The outline of a loaded file is its box: the first corner is (min x, min y).
    EXPECT_DOUBLE_EQ(e.fields["coords"][0][0].asDouble(), 101.0);
    EXPECT_DOUBLE_EQ(e.fields["coords"][0][1].asDouble(), 202.0);
    // Placed with a transformation: the terrain position is stored.
    EXPECT_TRUE(HasUserData(e.header.guid));

    // With the identity it is not, base offset or not.
    GeoMesh same;
    ASSERT_EQ(same.LoadFromFile(PointFile("100,200,2\n110,200,3\n110,210,4\n"), true), 0);
    same.SetBase(3, 4, 0, 0);
    ASSERT_EQ(creator.CreateMesh(same, nullptr, L"", progress, TACTransformation()), 0);
    // Two meshes exist by now, so the first one, which does have user data, is skipped by its
    // guid.
    for (const kvhost::Element& m : Elements(kvhost::ElementType_Mesh)) {
        if (m.header.guid != e.header.guid) {
            EXPECT_FALSE(HasUserData(m.header.guid));
        }
    }
}

TEST_F(Meshes, TwoPointsOrNaNHeightsCreateNothing)
{
    GeoMesh mesh;
    Path3D two;
    two.points = {{0, 0, 0}, {1, 1, 0}};
    mesh.SetOutline(two);
    EXPECT_NE(creator.CreateMesh(mesh, nullptr, L"", progress, TACTransformation()), 0);
    GeoMesh nanMesh;
    Path3D nanPath;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three points with valid x and y, so the count is sufficient and the NaN height alone has to
    // cause the refusal.
    nanPath.points = {{0, 0, 0}, {1, 0, nan}, {1, 1, 0}};
    nanMesh.SetOutline(nanPath);
    EXPECT_NE(creator.CreateMesh(nanMesh, nullptr, L"", progress, TACTransformation()), 0);
    // Checked after both calls: a refused mesh must not leave a partial element in the project.
    EXPECT_TRUE(Elements(kvhost::ElementType_Mesh).empty());
}

TEST_F(Meshes, RepeatedOutlinePointIsRegularised)
{
    GeoMesh mesh;
    Path3D path;
    // (4,0,0) appears twice in a row. Dropping one leaves four corners, and closing the outline
    // makes 5 coordinates; keeping both would give 6.
    path.points = {{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    mesh.SetOutline(path);
    ASSERT_EQ(creator.CreateMesh(mesh, nullptr, L"", progress, TACTransformation()), 0);
    const kvhost::Element e = OnlyMesh();
    EXPECT_EQ(e.fields["coords"].size(), 5u);
}

TEST_F(Meshes, TexturedTerrainGetsSyncUserDataAndTheLibraryFolder)
{
    const std::string textures = dir / "textures";
    std::filesystem::create_directories(textures);
    // Only the .mesh and .texture companions are written; ortho.png itself does not exist. The
    // image is expected as ortho_mesh.png, both next to its source and in the texture folder.
    kvtest::WriteFile(dir / "ortho.png.mesh", "png bytes");
    kvtest::WriteFile(dir / "ortho.png.texture", "definition");
    TTextureImageInfo texture;
    texture.filePath = CUtils::StringUTF8ToWstring(dir / "ortho.png");
    GeoMesh mesh;
    ASSERT_EQ(mesh.LoadFromFile(PointFile("0,0,0\n10,0,1\n10,10,2\n"), true), 0);
    mesh.SetBase(5, 6, 7, 0.5);
    ASSERT_EQ(creator.CreateMesh(mesh, &texture, CUtils::StringUTF8ToWstring(textures), progress, TACTransformation()),
              0);
    EXPECT_TRUE(std::filesystem::exists(dir / "ortho_mesh.png"));
    EXPECT_TRUE(std::filesystem::exists(textures + "/ortho_mesh.png"));
    EXPECT_TRUE(std::filesystem::exists(textures + "/ortho_mesh.png.texture"));
    const kvhost::Element e = OnlyMesh();
    kvhost::UserData stored;
    ASSERT_EQ(kvhost::GetElementUserData(e.header.guid, stored), 0);
    KorvelUserData data;
    ASSERT_EQ(data.ReadFromMemory(stored.bytes.c_str()), 0);
    ASSERT_TRUE(data.HasData("ElementSynchronisation"));
    // The transformation is the identity here, yet the position is stored, unlike for the
    // untextured mesh with a base in the earlier test.
    ASSERT_TRUE(data.HasData("TerrainPosition"));
    // The synchronisation entry is looked up by the element's own guid as text. The named string
    // keeps the pointer from c_str() valid during the call.
    const std::string id = e.header.guid.ToText();
    ElementSynchronisationInfo sync = data.GetElementSynchronisation(id.c_str());
    EXPECT_TRUE(sync.sync_top_texture);
    std::vector<kvhost::LibraryRecord> libraries;
    ASSERT_EQ(kvhost::GetLibraries(libraries), 0);
    bool connected = false;
    // The library is matched by its registered name, which differs from the name of the folder on
    // disk, and one match among the libraries is enough.
    for (const auto& l : libraries)
        connected = connected || l.name == u"Korvel_textures";
    EXPECT_TRUE(connected);
}

} // namespace
