// Followers tied to parent elements, with the companion module loaded into
// the stand-in host: moves, openings, deletion, cycles, bad records, and the
// top texture of a follower mesh against ImageMagick.
#include "CompanionTestSupport.h"

#include "UserData/KorvelUserData.h"
#include "host/api/ProjectEnvironment.h"

#include <cmath>
#include <zlib.h>

using namespace kvhost;
using namespace ostreltest;

namespace {

struct Tie
{
    Guid parent;
    int32_t position = 0; // 1 cartesian
    double origin = 0.0;
    int32_t reference = -9999;
    double dx = 0, dy = 0, dz = 0;
    bool existence = false;
    bool topTexture = false;
    std::string parentText{}; // instead of the parent's guid
};

std::string TieDocument(const Guid& self, const Tie& t)
{
    KorvelUserData doc;
    ElementSynchronisationInfo info;
    info.target = self.ToText().c_str();
    if (t.parentText.empty())
        info.parent = t.parent.ToText().c_str();
    info.sync_position = t.position;
    info.position_origin = t.origin;
    info.position_reference = t.reference;
    info.position_offset = {t.dx, t.dy, t.dz};
    info.sync_existence = t.existence;
    info.sync_top_texture = t.topTexture;
    TiXmlElement* section = doc.GetData("ElementSynchronisation");
    info.ToXml(section);
    if (!t.parentText.empty()) {
        TiXmlElement* parent = section->FirstChildElement("Parent");
        if (!parent) {
            parent = new TiXmlElement("Parent");
            section->LinkEndChild(parent);
        }
        parent->Clear();
        parent->LinkEndChild(new TiXmlText(t.parentText.c_str()));
    }
    std::string text;
    doc.Serialize(text);
    return text;
}

class ElementSync : public CompanionTest
{
protected:
    void SetUp() override
    {
        CompanionTest::SetUp();
        control::Settings relaxed;
        relaxed.attributesNeedUndo = false;
        ASSERT_TRUE(control::SetSettings(relaxed));
        LoadOstrel();
    }

    static Guid Wall(double x0, double y0, double x1, double y1)
    {
        Element w;
        GetElementDefaults(ElementType_Wall, w);
        w.fields["begin"] = Pair(x0, y0);
        w.fields["end"] = Pair(x1, y1);
        w.fields["thickness"] = 0.3;
        w.fields["offset"] = 0.0;
        w.fields["bottom"] = 0.0;
        w.fields["height"] = 3.0;
        EXPECT_EQ(CallUndoableCommand(u"Wall", [&] { return CreateElement(w); }), 0);
        return w.header.guid;
    }
    static Guid Window(const Guid& wall, double position)
    {
        Element w;
        GetElementDefaults(ElementType_Window, w);
        w.fields["wall"] = wall.ToText();
        w.fields["position"] = position;
        w.fields["width"] = 1.2;
        w.fields["height"] = 1.5;
        w.fields["sill"] = 0.9;
        EXPECT_EQ(CallUndoableCommand(u"Window", [&] { return CreateElement(w); }), 0);
        return w.header.guid;
    }
    // A follower made and tied in one step, as the main add-on does it.
    static Guid Follower(int32_t type, const Tie& tie, Json::Value fields = Json::Value(Json::objectValue),
                         int32_t version = 1)
    {
        Element f;
        GetElementDefaults(type, f);
        f.fields = fields;
        if (type == ElementType_Object && !f.fields.isMember("placement")) {
            f.fields["placement"]["position"]["x"] = 0.0;
            f.fields["placement"]["position"]["y"] = 0.0;
            f.fields["placement"]["position"]["z"] = 0.0;
        }
        EXPECT_EQ(CallUndoableCommand(u"Follower",
                                      [&] {
                                          if (int32_t rc = CreateElement(f))
                                              return rc;
                                          return SetElementUserData(
                                              f.header.guid,
                                              UserData{version, 0x5757, 12, TieDocument(f.header.guid, tie)});
                                      }),
                  0);
        return f.header.guid;
    }
    static void MoveWall(const Guid& wall, double x0, double y0, double x1, double y1)
    {
        ASSERT_EQ(CallUndoableCommand(u"Move",
                                      [&] {
                                          Element w;
                                          if (int32_t rc = GetElement(wall, w))
                                              return rc;
                                          w.fields["begin"] = Pair(x0, y0);
                                          w.fields["end"] = Pair(x1, y1);
                                          return ChangeElement(w);
                                      }),
                  0);
    }
    static Json::Value Position(const Guid& g)
    {
        Element e;
        EXPECT_EQ(GetElement(g, e), 0);
        return e.fields["placement"]["position"];
    }
    static bool Exists(const Guid& g)
    {
        Element e;
        return GetElement(g, e) == 0;
    }
};

} // namespace

TEST_F(ElementSync, AMovedWallCarriesItsFollowersAndItsWindowsFollowers)
{
    const Guid wall = Wall(0, 0, 10, 0);
    const Guid window = Window(wall, 2.0);
    Tie onWall{wall, 1, 0.5, 0, 0, 0, 1.0}; // the interior side
    const Guid follower = Follower(ElementType_Object, onWall);
    Tie onWindow{window, 1, 0.0, -9999};
    const Guid windowFollower = Follower(ElementType_Object, onWindow);
    // Tied, they went to their parents at once: the interior side (thickness 0.3), half way.
    EXPECT_NEAR(Position(follower)["x"].asDouble(), 5.0, 1e-9);
    EXPECT_NEAR(Position(follower)["y"].asDouble(), -0.3, 1e-9);
    EXPECT_NEAR(Position(follower)["z"].asDouble(), 1.0, 1e-9);
    EXPECT_NEAR(Position(windowFollower)["x"].asDouble(), 2.0, 1e-9);
    EXPECT_NEAR(Position(windowFollower)["z"].asDouble(), 0.9, 1e-9);

    MoveWall(wall, 0, 2, 10, 2);
    EXPECT_NEAR(Position(follower)["x"].asDouble(), 5.0, 1e-9);
    EXPECT_NEAR(Position(follower)["y"].asDouble(), 1.7, 1e-9);
    EXPECT_NEAR(Position(windowFollower)["x"].asDouble(), 2.0, 1e-9);
    EXPECT_NEAR(Position(windowFollower)["y"].asDouble(), 2.0, 1e-9);
    // The followers moved within the step that moved the wall: one undo puts all back.
    ASSERT_EQ(control::Undo(), 0);
    EXPECT_NEAR(Position(follower)["y"].asDouble(), -0.3, 1e-9);
    EXPECT_NEAR(Position(windowFollower)["y"].asDouble(), 0.0, 1e-9);

    // A wall turned to the north: heading π/2, the interior side to the east.
    MoveWall(wall, 0, 0, 0, 10);
    EXPECT_NEAR(Position(follower)["x"].asDouble(), 0.3, 1e-9);
    EXPECT_NEAR(Position(follower)["y"].asDouble(), 5.0, 1e-9);
}

TEST_F(ElementSync, DeletingAParentDeletesOnlyTheFollowersOfItsExistence)
{
    const Guid wall = Wall(0, 0, 10, 0);
    Tie dies{wall, 1, 0.5, 50};
    dies.existence = true;
    const Guid gone = Follower(ElementType_Object, dies);
    const Guid stays = Follower(ElementType_Object, Tie{wall, 1, 0.25, 50});
    ASSERT_EQ(CallUndoableCommand(u"Delete", [&] { return DeleteElements({wall}); }), 0);
    EXPECT_FALSE(Exists(gone));
    EXPECT_TRUE(Exists(stays));
    EXPECT_NEAR(Position(stays)["x"].asDouble(), 2.5, 1e-9);
    // One undo brings back the wall and the follower it took.
    ASSERT_EQ(control::Undo(), 0);
    EXPECT_TRUE(Exists(gone));
    EXPECT_TRUE(Exists(wall));
}

TEST_F(ElementSync, FollowersOfEachOtherEndAndBadRecordsAreSkipped)
{
    // A follows B and B follows A: both tied in one step, then A moved.
    Element a, b;
    GetElementDefaults(ElementType_Object, a);
    GetElementDefaults(ElementType_Object, b);
    for (Element* e : {&a, &b}) {
        e->fields["placement"]["position"]["x"] = 0.0;
        e->fields["placement"]["position"]["y"] = 0.0;
        e->fields["placement"]["position"]["z"] = 0.0;
    }
    ASSERT_EQ(
        CallUndoableCommand(
            u"Pair",
            [&] {
                if (int32_t rc = CreateElement(a))
                    return rc;
                if (int32_t rc = CreateElement(b))
                    return rc;
                Tie toB{b.header.guid, 1, 0, -9999, 1, 0, 0};
                Tie toA{a.header.guid, 1, 0, -9999, 1, 0, 0};
                if (int32_t rc =
                        SetElementUserData(a.header.guid, UserData{1, 0x5757, 12, TieDocument(a.header.guid, toB)}))
                    return rc;
                return SetElementUserData(b.header.guid, UserData{1, 0x5757, 12, TieDocument(b.header.guid, toA)});
            }),
        0);
    EXPECT_TRUE(Exists(a.header.guid));
    EXPECT_TRUE(std::isfinite(Position(a.header.guid)["x"].asDouble()));

    // A parent id of 45 characters, and a record of a later version: skipped.
    Tie tooLong;
    tooLong.position = 1;
    tooLong.parentText = std::string(45, 'A');
    const Guid skipped = Follower(ElementType_Object, tooLong);
    const Guid wall = Wall(0, 0, 10, 0);
    const Guid later = Follower(ElementType_Object, Tie{wall, 1, 0.5, 50}, Json::Value(Json::objectValue), 2);
    MoveWall(wall, 0, 4, 10, 4);
    EXPECT_TRUE(Exists(skipped));
    EXPECT_EQ(Position(later)["y"].asDouble(), 0.0); // never moved
    // A project opened again reads every tie afresh without trouble.
    EXPECT_EQ(control::FireProjectEvent(ProjectEvent_Open), 0);
}

namespace {

// An RGB PNG of a pattern that differs in every pixel.
void WritePattern(const std::string& path, int w, int h)
{
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        auto be = [](uint32_t v) {
            std::string s(4, '\0');
            for (int i = 0; i < 4; ++i)
                s[i] = static_cast<char>(v >> (24 - 8 * i));
            return s;
        };
        const std::string body = std::string(type, 4) + data;
        out += be(static_cast<uint32_t>(data.size())) + body +
               be(static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            raw.push_back(static_cast<char>(x * 6));
            raw.push_back(static_cast<char>(y * 8));
            raw.push_back(static_cast<char>((x * 7 + y * 13) & 0xFF));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);
    std::string ihdr(13, '\0');
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = static_cast<char>(w >> (24 - 8 * i));
        ihdr[4 + i] = static_cast<char>(h >> (24 - 8 * i));
    }
    ihdr[8] = 8;
    ihdr[9] = 2;
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    kvtest::WriteFile(path, png);
}

} // namespace

TEST_F(ElementSync, AFollowerMeshContinuesItsParentsTexture)
{
    if (!kvtest::HaveProgram("montage") || !kvtest::HaveProgram("convert") || !kvtest::HaveProgram("compare"))
        GTEST_SKIP() << "ImageMagick is missing";
    const std::string textures = root_ / "textures";
    kvtest::Run({"mkdir", "-p", textures});
    const std::string texture = textures + "/stone.png";
    WritePattern(texture + ".texture", 40, 30);
    WritePattern(texture, 40, 30);
    Attribute material;
    material.header.kind = AttributeKind_Material;
    material.header.name = u"Stone";
    material.fields["texture"]["file"] = texture;
    material.fields["texture"]["x_size"] = 4.0;
    material.fields["texture"]["y_size"] = 3.0;
    ASSERT_EQ(CreateAttribute(material), 0);
    Attribute small = material;
    small.header.name = u"Small";
    small.fields["texture"]["file"] = textures + "/small.png";
    small.fields["texture"]["x_size"] = 0.5;
    ASSERT_EQ(CreateAttribute(small), 0);

    const Guid wall = Wall(0, 0, 0, 10); // heading π/2
    Json::Value mesh(Json::objectValue);
    mesh["polygon"] = Json::Value(Json::arrayValue);
    mesh["polygon"].append(Pair(0, 0));
    mesh["polygon"].append(Pair(1, 0));
    mesh["polygon"].append(Pair(1, 1));
    mesh["top_material"] = material.header.index;
    Tie tie{wall, 0, 0.5, -9999};
    tie.topTexture = true;
    Follower(ElementType_Mesh, tie, mesh);

    // The peer: the master tiled 2 x 2 and cropped at the offset of the
    // parent's point (0, 5) turned by the heading.
    const double h = M_PI / 2, u = 0 * std::cos(h) + 5 * std::sin(h), v = -0 * std::sin(h) + 5 * std::cos(h);
    double gx = std::fmod(std::trunc(4.0 / 2 - u), 4.0);
    if (gx < 0)
        gx += 4.0;
    double gy = std::fmod(std::trunc(3.0 / 2 + v), 3.0);
    if (gy < 0)
        gy += 3.0;
    const int cx = static_cast<int>(std::trunc(gx / (4.0 / 40))), cy = static_cast<int>(std::trunc(gy / (3.0 / 30)));
    const std::string tiled = root_ / "tiled.png", expected = root_ / "expected.png";
    ASSERT_EQ(kvtest::Run({"montage", "png:" + texture + ".texture", "png:" + texture + ".texture",
                           "png:" + texture + ".texture", "png:" + texture + ".texture", "-tile", "2x2", "-geometry",
                           "+0+0", tiled})
                  .exitCode,
              0);
    ASSERT_EQ(kvtest::Run({"convert", tiled, "-crop", "40x30+" + std::to_string(cx) + "+" + std::to_string(cy),
                           "+repage", expected})
                  .exitCode,
              0);
    const kvtest::ProcessResult diff = kvtest::Run({"compare", "-metric", "AE", texture, expected, "null:"});
    EXPECT_EQ(kvtest::TrimNewlines(diff.err), "0") << diff.out << diff.err;

    Attribute after;
    ASSERT_EQ(GetAttribute(AttributeKind_Material, material.header.index, after), 0);
    EXPECT_NEAR(after.fields["texture"]["rotation"].asDouble(), -90.0, 1e-9);
    std::vector<LibraryRecord> libraries;
    ASSERT_EQ(GetLibraries(libraries), 0);
    ASSERT_EQ(libraries.size(), 1u);
    EXPECT_EQ(ToUtf8(libraries[0].name), "Korvel_textures");
    EXPECT_EQ(ToUtf8(libraries[0].location), textures);

    // Aligned again (the wall moved): the library entry is replaced, not added.
    MoveWall(wall, 1, 0, 1, 10);
    ASSERT_EQ(GetLibraries(libraries), 0);
    EXPECT_EQ(libraries.size(), 1u);

    // A texture below one model unit: no image work, the rotation still set.
    Json::Value smallMesh = mesh;
    smallMesh["top_material"] = small.header.index;
    Follower(ElementType_Mesh, tie, smallMesh);
    EXPECT_FALSE(kvtest::FileExists(textures + "/small.png"));
    ASSERT_EQ(GetAttribute(AttributeKind_Material, small.header.index, after), 0);
    EXPECT_NEAR(after.fields["texture"]["rotation"].asDouble(), -90.0, 1e-9);
}
