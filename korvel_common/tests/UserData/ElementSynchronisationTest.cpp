/*
 * Checks how the synchronisation and terrain records move between XML sections, plain fields and
 * JSON. A record is built from a section, changed directly or through SetFromJson, and written
 * back with ToXml, which updates the section it is given and leaves foreign children in place.
 * Reading XML is lenient and falls back to zero on bad numbers, whereas JSON of the wrong type
 * throws. The last test of each record compares the written text with an outside view, python3's
 * formatting or the generic JSON conversion.
 */
#include "UserData/ElementSynchronisationInfo.h"
#include "UserData/KorvelUserData.h"
#include "UserData/TerrainPosition.h"

#include "Foundation/KVException.h"
#include "Foundation/KVXMLUtils.h"
#include "UserDataPeers.h"
#include "support/Json.h"
#include "support/Locale.h"
#include "support/Thrown.h"
#include "support/XmlText.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <type_traits>

namespace {

using kvtest::ParseJson;
using kvtest::ThrownText;

// Both records must stay copyable as plain bytes. A member that manages its own memory, such as
// std::string, would stop the build here.
static_assert(std::is_trivially_copyable_v<ElementSynchronisationInfo> &&
              std::is_trivially_copyable_v<TerrainPosition>);

using kvtest::PrintXml;

// The returned element belongs to doc, so the document has to outlive each use of it. The check is
// an EXPECT because ASSERT macros need a function that returns void.
TiXmlElement* Section(TiXmlDocument& doc, const char* xml)
{
    doc.Parse(xml);
    EXPECT_FALSE(doc.Error()) << xml;
    return doc.RootElement();
}

TEST(ElementSynchronisation, TargetDecidesWhetherTheRecordActs)
{
    // A record acts when its stored target is absent, empty or equal to the id passed in, and at
    // least one synchronising setting is on. With id E1, a stored E2 switches it off. The mirror
    // flags alone do not count, "Plane" fails because the name is case-sensitive, and a flag of 7
    // is as good as 1.
    struct Case
    {
        const char* xml;
        bool enabled;
    } cases[] = {
        {"<S><Target>E1</Target><SyncHeading>1</SyncHeading></S>", true},
        {"<S><Target>E2</Target><SyncHeading>1</SyncHeading></S>", false},
        {"<S><Target></Target><SyncHeading>1</SyncHeading></S>", true},
        {"<S><SyncHeading>1</SyncHeading></S>", true},
        {"<S><SyncParentMirror>1</SyncParentMirror><FlippedMirror>1</FlippedMirror></S>", false},
        {"<S><SyncPosition>plane</SyncPosition></S>", true},
        {"<S><SyncPosition>Plane</SyncPosition></S>", false},
        {"<S><SyncTopTexture>7</SyncTopTexture></S>", true},
        {"<S><PreserveType>1</PreserveType></S>", true},
        {"<S/>", false},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        ElementSynchronisationInfo info(Section(doc, c.xml), "E1");
        EXPECT_EQ(info.IsEnabled(), c.enabled) << c.xml;
        // The field takes the id passed in, even in the row where the section stores E2.
        EXPECT_STREQ(info.target.c_str(), "E1");
    }
}

TEST(ElementSynchronisation, ReadsEveryField)
{
    TiXmlDocument doc;
    // The input mixes good and bad numbers on purpose: a decimal comma is accepted, so "2,5" gives
    // 2.5, while "x" and "bad" give 0 without an error. A flag of 2 reads as true.
    ElementSynchronisationInfo info(
        Section(doc, "<S><Parent>P</Parent><PositionOrigin>1.5</PositionOrigin><HeadingOffset>2,5</HeadingOffset>"
                     "<InclinationOffset>x</InclinationOffset><PositionOffset x='1' y='2,5' z='bad'/>"
                     "<SyncPosition>cartesian</SyncPosition><SyncInclination>1</SyncInclination>"
                     "<SyncFloor>2</SyncFloor><SyncParentMirror>1</SyncParentMirror><FlippedMirror>0</FlippedMirror>"
                     "<PositionReference>50</PositionReference><SyncExistence>1</SyncExistence>"
                     "<SyncLength>1</SyncLength><SyncHeight>1</SyncHeight><PositionOriginZ>-3</PositionOriginZ>"
                     "<PreserveType>1</PreserveType><PreservedType>wall</PreservedType>"
                     "<SyncLengthParam>A</SyncLengthParam><SyncHeightParam>B</SyncHeightParam></S>"),
        "E");
    EXPECT_STREQ(info.parent.c_str(), "P");
    EXPECT_EQ(info.position_origin, 1.5);
    EXPECT_EQ(info.heading_offset, 2.5);
    EXPECT_EQ(info.inclination_offset, 0);
    EXPECT_EQ(info.position_offset.x, 1);
    EXPECT_EQ(info.position_offset.y, 2.5);
    EXPECT_EQ(info.position_offset.z, 0);
    // The names map to codes: "cartesian" is 1, "plane" is 2, and an unknown name gives 0.
    EXPECT_EQ(info.sync_position, 1);
    EXPECT_TRUE(info.sync_inclination && info.sync_floor && info.sync_parent_mirror && info.sync_existence &&
                info.sync_length && info.sync_height && info.preserve_type);
    // SyncHeading and SyncTopTexture are missing from the section, so this also covers the default
    // of an absent flag.
    EXPECT_FALSE(info.flipped_mirror || info.sync_heading || info.sync_top_texture);
    EXPECT_EQ(info.position_reference, 50);
    EXPECT_EQ(info.position_origin_z, -3);
    EXPECT_STREQ(info.preserved_type.c_str(), "wall");
    EXPECT_STREQ(info.sync_length_param.c_str(), "A");
    EXPECT_STREQ(info.sync_height_param.c_str(), "B");

    TiXmlDocument tooLong;
    const std::string xml = "<S><Parent>" + std::string(40, 'p') + "</Parent></S>";
    // Over-long text is refused with an exception and not cut: 40 characters are too many for the
    // parent field.
    EXPECT_EQ(ThrownText<KVException>([&] { ElementSynchronisationInfo bad(Section(tooLong, xml.c_str()), "E"); }),
              "Too long string ID");
    TiXmlDocument longType;
    // The limit depends on the field. Here 79 characters still fit, although 40 were too many for
    // Parent.
    const std::string type = "<S><PreservedType>" + std::string(79, 't') + "</PreservedType></S>";
    ElementSynchronisationInfo ok(Section(longType, type.c_str()), "E");
    EXPECT_EQ(ok.preserved_type.Length(), 79);
}

TEST(ElementSynchronisation, WritesInPlaceAndKeepsOtherChildren)
{
    TiXmlDocument doc;
    TiXmlElement* section = Section(
        doc, "<S><Custom>keep</Custom><Target>Old</Target><Target>Old2</Target><SyncHeading>0</SyncHeading></S>");
    // The target stays empty, which makes ToXml remove both Target children and write none.
    // SyncHeading already exists, so it is updated where it stands; the missing children are
    // appended behind it.
    ElementSynchronisationInfo info;
    info.sync_heading = true;
    info.sync_position = 2;
    // Child elements carry 15 significant digits, so a third becomes 0.333333333333333. The
    // position_offset attributes carry six, so 1234.5678 becomes 1234.57.
    info.heading_offset = 1.0 / 3.0;
    info.position_offset = {1234.5678, 0.1, -2e-5};
    info.position_reference = -9999;
    info.ToXml(section);
    EXPECT_EQ(PrintXml(section),
              "<S><Custom>keep</Custom><SyncHeading>1</SyncHeading><Parent /><SyncInclination>0"
              "</SyncInclination><SyncFloor>0</SyncFloor><SyncParentMirror>0</SyncParentMirror><SyncExistence>0"
              "</SyncExistence><SyncLength>0</SyncLength><SyncHeight>0</SyncHeight><PositionReference>-9999"
              "</PositionReference><SyncPosition>plane</SyncPosition><HeadingOffset>0.333333333333333"
              "</HeadingOffset><InclinationOffset>0</InclinationOffset><PositionOrigin>0</PositionOrigin>"
              "<PositionOriginZ>0</PositionOriginZ><FlippedMirror>0</FlippedMirror><PreserveType>0</PreserveType>"
              "<PreservedType /><PositionOffset x=\"1234.57\" y=\"0.1\" z=\"-2e-05\" />"
              "<SyncLengthParam /><SyncHeightParam /><SyncTopTexture>0"
              "</SyncTopTexture></S>");
    ElementSynchronisationInfo back(section, "X");
    // The offset comes back as the rounded text, not as the 1234.5678 that was set, so a round
    // trip through XML loses digits here.
    EXPECT_EQ(back.position_offset.x, 1234.57);
    EXPECT_EQ(back.sync_position, 2);

    info.target = "E9";
    info.ToXml(section);
    EXPECT_EQ(KVXMLUtils::GetElementTextValue(KVXMLUtils::FirstChildElement(section, "Target"), ""), "E9");
    // The heading flag is on, so the match between the stored E9 and the id passed decides the
    // result.
    EXPECT_TRUE(ElementSynchronisationInfo(section, "E9").enabled);
    EXPECT_FALSE(ElementSynchronisationInfo(section, "E8").enabled);
}

TEST(ElementSynchronisation, SetFromJsonReadsEachKey)
{
    ElementSynchronisationInfo info;
    // Values set beforehand show that SetFromJson merges: the JSON names just y, so x keeps 1 and
    // z keeps 3.
    info.position_offset = {1, 2, 3};
    // Scalars are converted loosely: the number 15 becomes the text "15", 2.7 counts as true and 0
    // as false. The array and the object under the two parameter keys pass without an exception.
    info.SetFromJson(ParseJson(R"({"parent": 15, "sync_heading": true, "sync_floor": 2.7, "sync_length": 0,
        "sync_position": "cartesian", "heading_offset": 1.25, "target": "T", "position_offset": {"y": 9},
        "preserved_type": "door", "sync_parent_parameter": [1], "parent_parameter_offset": {"a": 1},
        "flipped_mirror": false, "sync_top_texture": 1})"));
    EXPECT_STREQ(info.parent.c_str(), "15");
    EXPECT_TRUE(info.sync_heading);
    EXPECT_TRUE(info.sync_floor);
    EXPECT_FALSE(info.sync_length);
    EXPECT_EQ(info.sync_position, 1);
    EXPECT_EQ(info.heading_offset, 1.25);
    EXPECT_TRUE(info.target.IsEmpty()) << "target is not read";
    EXPECT_EQ(info.position_offset.x, 1);
    EXPECT_EQ(info.position_offset.y, 9);
    EXPECT_EQ(info.position_offset.z, 3);
    EXPECT_STREQ(info.preserved_type.c_str(), "door");
    EXPECT_TRUE(info.sync_top_texture);

    // Three names stand for numbers: interior is 0, center 50 and exterior 100. Numbers are taken
    // as they are, even -3. Another text, including "100" in quotes, or a boolean gives -9999.
    struct Reference
    {
        const char* json;
        int value;
    } references[] = {
        {R"({"position_reference": "exterior"})", 100}, {R"({"position_reference": "interior"})", 0},
        {R"({"position_reference": "center"})", 50},    {R"({"position_reference": 50})", 50},
        {R"({"position_reference": "100"})", -9999},    {R"({"position_reference": true})", -9999},
        {R"({"position_reference": -3})", -3},
    };
    for (const Reference& r : references) {
        // The same record is reused, so the row after 50 also shows that an unknown text
        // overwrites the old value with -9999.
        info.SetFromJson(ParseJson(r.json));
        EXPECT_EQ(info.position_reference, r.value) << r.json;
    }
    // The field held 1 from the first JSON; an unknown name resets it to 0 and does not keep it.
    info.SetFromJson(ParseJson(R"({"sync_position": "Plane"})"));
    EXPECT_EQ(info.sync_position, 0);

    // Unlike XML, where flags are text anyway, a JSON string is not converted to a flag or a
    // number, and JsonCpp's own exception reaches the caller.
    EXPECT_EQ(ThrownText<Json::LogicError>([&] { info.SetFromJson(ParseJson(R"({"sync_heading": "1"})")); }),
              "Value is not convertible to Int.");
    EXPECT_THROW(info.SetFromJson(ParseJson(R"({"heading_offset": "2"})")), Json::LogicError);
    EXPECT_THROW(info.SetFromJson(ParseJson(R"({"heading_offset": [2]})")), Json::LogicError);
    EXPECT_EQ(ThrownText<KVException>(
                  [&] { info.SetFromJson(ParseJson("{\"sync_height_param\": \"" + std::string(80, 'h') + "\"}")); }),
              "Too long string ID");
}

TEST(ElementSynchronisation, PositionOffsetIsPrintfGInTheClassicLocale)
{
    UD_REQUIRE_PEERS();
    const double values[] = {1234.5678, 0.1, -2e-5, 1e6, 123456.5, 1e-300, 0, -0.0, 42, 3.14159265358979};
    // python3 formats the same doubles (passed exactly by repr).
    std::string reprs;
    char buffer[64];
    for (double v : values) {
        // Seventeen significant digits identify a double exactly, so python3 starts from the same
        // value. This must run before the comma locale is set, because snprintf follows the locale
        // and python's float() rejects a comma.
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        reprs += std::string(buffer) + "\n";
    }
    kvtest::CommaLocale comma;
    std::string ours;
    for (double v : values) {
        TiXmlDocument doc;
        TiXmlElement* section = Section(doc, "<S/>");
        ElementSynchronisationInfo info;
        info.position_offset = {v, v, v};
        info.ToXml(section);
        // The attribute text lives inside doc, so it is copied into the result before the document
        // goes out of scope.
        ours += std::string(KVXMLUtils::FirstChildElement(section, "PositionOffset")->Attribute("x")) + "\n";
    }
    // Python's %g ignores the locale and keeps six digits as C does: 1e6 prints as 1e+06, 0.1 as
    // 0.1 and -0.0 as -0.
    const kvtest::ProcessResult r = kvtest::Run(
        {"python3", "-c", "import sys\nfor l in sys.stdin.read().split():\n    print('%g' % float(l))"}, reprs);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ours, r.out) << (comma.active() ? "under a comma locale" : "no comma locale available");
}

TEST(TerrainPositionRecord, ReadsAndWritesItsFourValues)
{
    TiXmlDocument doc;
    TiXmlElement* section = Section(doc, "<TerrainPosition/>");
    // An empty section is valid input and gives zeros; ToXml then creates the four children.
    TerrainPosition position(section);
    EXPECT_EQ(position.offset_x, 0);
    EXPECT_EQ(position.rotation_z, 0);
    position.ToXml(section);
    EXPECT_EQ(PrintXml(section), "<TerrainPosition><OffsetX>0</OffsetX><OffsetY>0</OffsetY><OffsetZ>0</OffsetZ>"
                                 "<RotationZ>0</RotationZ></TerrainPosition>");

    TiXmlDocument other;
    // RotationZ comes first here and keeps that place when written back; the missing OffsetZ is
    // added at the end. The comma value is rewritten with a point, and "abc" is replaced by 0.
    TiXmlElement* stored =
        Section(other, "<TerrainPosition><RotationZ>0,5</RotationZ><OffsetX>-740123.456789012</OffsetX>"
                       "<OffsetY>abc</OffsetY></TerrainPosition>");
    TerrainPosition read(stored);
    // This number has exactly 15 significant digits, so it survives the conversion to text and
    // back unchanged.
    EXPECT_EQ(read.offset_x, -740123.456789012);
    EXPECT_EQ(read.offset_y, 0);
    EXPECT_EQ(read.rotation_z, 0.5);
    read.offset_z = 1.0 / 3.0;
    read.ToXml(stored);
    EXPECT_EQ(PrintXml(stored), "<TerrainPosition><RotationZ>0.5</RotationZ><OffsetX>-740123.456789012</OffsetX>"
                                "<OffsetY>0</OffsetY><OffsetZ>0.333333333333333</OffsetZ></TerrainPosition>");

    // The web API sees the section through the generic conversion.
    KorvelUserData data;
    read.ToXml(data.GetData("TerrainPosition"));
    Json::Value out(Json::objectValue);
    // One section was converted. Its values appear in JSON as strings, because the generic
    // conversion knows nothing of their types.
    EXPECT_EQ(data.ToJson(out), 1);
    EXPECT_EQ(out, ParseJson(R"({"terrain_position": {"rotation_z": "0.5", "offset_x": "-740123.456789012",
                                  "offset_y": "0", "offset_z": "0.333333333333333"}})"));
}

} // namespace
