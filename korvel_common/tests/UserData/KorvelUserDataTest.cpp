/*
 * Exercises the user data document as a whole: parsing, serializing, copying, its sections, and
 * its JSON form. The document starts out with no content and builds its fixed structure when it is
 * read or first needed, so several tests compare the serialized text before and after a call.
 * Property, property set and synchronisation objects write into the same document, and Serialize
 * shows their combined result. The later tests pass the XML and JSON to outside programs, so that
 * the document is not judged by its own reader alone.
 */
#include "UserData/KorvelUserData.h"

#include "Foundation/KVException.h"
#include "Foundation/KVXMLUtils.h"
#include "UserDataPeers.h"
#include "support/Json.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvtest::ParseJson;
using kvtest::ThrownText;
using udtest::Compact;

// The exact form expected of a document with structure but no content: one line, with a blank
// before the end of an empty tag.
const char* const kEmptyDocument =
    "<KorvelUserData version=\"1.0\"><Properties /><CustomProperties /></KorvelUserData>";

std::string Serialized(const KorvelUserData& data)
{
    std::string text;
    data.Serialize(text);
    return text;
}

TEST(UserDataDocument, EmptyAndBlankTextsGiveTheEmptyStructure)
{
    // A null pointer, an empty text and pure white space are all accepted as an empty document,
    // with code 0 and an empty message.
    for (const char* text : {"", "   \n\t ", static_cast<const char*>(nullptr)}) {
        KorvelUserData data;
        EXPECT_EQ(data.ReadFromMemory(text), 0);
        EXPECT_STREQ(data.GetLastParseErrorMsg(), "");
        EXPECT_EQ(Serialized(data), kEmptyDocument);
        EXPECT_TRUE(data.IsDefault());
    }
    // Without a read there is no structure at all, so the text is empty; reading "" builds the two
    // containers. Both states count as default.
    KorvelUserData fresh;
    EXPECT_EQ(Serialized(fresh), "") << "nothing is created before it is needed";
    EXPECT_TRUE(fresh.IsDefault());
    EXPECT_EQ(fresh.GetFirstData(), nullptr);

    KorvelUserData other;
    // Reading raises the version to 1.0 and keeps the unknown child in front; the missing
    // containers are added after it.
    EXPECT_EQ(other.ReadFromMemory("<KorvelUserData version=\"0.3\"><Extra/></KorvelUserData>"), 0);
    EXPECT_EQ(Serialized(other),
              "<KorvelUserData version=\"1.0\"><Extra /><Properties /><CustomProperties /></KorvelUserData>");
    EXPECT_FALSE(other.IsDefault()) << "an element the document does not know is content";
    // MakeDefault drops the whole document, unknown content and structure included, so the result
    // is the empty text and not the empty structure.
    other.MakeDefault();
    EXPECT_EQ(Serialized(other), "");
    EXPECT_TRUE(other.IsDefault());
}

TEST(UserDataDocument, MalformedTextsGiveTheirCodeAndDescription)
{
    // The code tells at which step parsing stopped, and the description is its fixed text.
    // Different mistakes can share a code: an unclosed attribute value and a repeated attribute
    // both give 123003.
    struct Case
    {
        const char* text;
        int code;
        const char* description;
    } cases[] = {
        {"<a b='1>", 123003, "Error parsing Element."},
        {"<KorvelUserData b='1' b='2'/>", 123003, "Error parsing Element."},
        {"<a", 123004, "Failed to read Element name"},
        {"<KorvelUserData>", 123005, "Error reading Element value."},
        {"<KorvelUserData><Properties>", 123005, "Error reading Element value."},
        {"<a b/>", 123006, "Error reading Attributes."},
        {"<a/", 123007, "Error: empty tag."},
        {"<KorvelUserData></Other>", 123008, "Error reading end tag."},
    };
    for (const Case& c : cases) {
        // A new document for each row keeps an earlier error from showing up in a later one.
        KorvelUserData data;
        EXPECT_EQ(data.ReadFromMemory(c.text), c.code) << c.text;
        EXPECT_STREQ(data.GetLastParseErrorMsg(), c.description) << c.text;
        // A good text afterwards clears the error.
        EXPECT_EQ(data.ReadFromMemory("<KorvelUserData/>"), 0);
        EXPECT_STREQ(data.GetLastParseErrorMsg(), "");
    }
}

// A text that stops inside a UTF-8 sequence is read up to its zero and no
// further: the bytes behind the zero would complete the document.
TEST(UserDataDocument, TextsCutInsideAUtf8Sequence)
{
    struct Case
    {
        std::string text;
        // These bytes lie behind the terminating zero. A correct reader never sees them; one that
        // overruns would find the end tag and report 0 instead of 123005.
        std::string behind;
        // In the first row 0xE0 announces three bytes. Skipping them blindly would take the zero
        // and the "x" and land on the end tag. In the last row the root is already closed, so the
        // stray byte after it does no harm and the code is 0.
        int code;
    } cases[] = {
        {"<KorvelUserData>\xe0", "x</KorvelUserData>", 123005},
        {"<KorvelUserData><Properties>\xf0\x90", "x</Properties></KorvelUserData>", 123005},
        {"<KorvelUserData><A>1<\xec"
         "A>S\xe0",
         "x</A></KorvelUserData>", 123005},
        {"<KorvelUserData/>\xc3", "", 0},
    };
    for (const Case& c : cases) {
        std::string buffer = c.text;
        // The zero is put inside the buffer on purpose. c_str() hands over the start, and the
        // bytes of behind stay readable after it.
        buffer.push_back('\0');
        buffer += c.behind;
        KorvelUserData data;
        EXPECT_EQ(data.ReadFromMemory(buffer.c_str()), c.code) << c.text;
    }
}

TEST(UserDataDocument, SerializeIntoAFixedBuffer)
{
    KorvelUserData data;
    data.ReadFromMemory("");
    const std::string text = Serialized(data);
    const int length = static_cast<int>(text.size());

    // Four extra characters behind the text act as a guard: they change if Serialize writes past
    // the given size or adds a terminating zero.
    std::string buffer(length + 4, '#');
    // The size goes in as the room available and comes out as the length of the text, so room for
    // exactly the text is enough.
    int size = length;
    EXPECT_EQ(data.Serialize(&buffer[0], size), 0);
    EXPECT_EQ(size, length);
    EXPECT_EQ(buffer.substr(0, length), text);
    EXPECT_EQ(buffer.substr(length), "####") << "no terminating zero is written";

    std::string small(length, '#');
    // One byte too few: the call returns -1, leaves the buffer untouched and sets size to the
    // length needed. A caller can therefore ask for the size first and then try again.
    size = length - 1;
    EXPECT_EQ(data.Serialize(&small[0], size), -1);
    EXPECT_EQ(size, length);
    EXPECT_EQ(small, std::string(length, '#'));
}

TEST(UserDataDocument, SectionsAreFoundCreatedAndCleared)
{
    KorvelUserData data;
    // Asking for an empty or null name is simply answered with false, whereas GetData and
    // ClearData throw for it further down.
    EXPECT_FALSE(data.HasData("Foo"));
    EXPECT_FALSE(data.HasData(""));
    EXPECT_FALSE(data.HasData(nullptr));
    // GetData creates the section when it is missing, and a second call returns the same element,
    // not another one.
    TiXmlElement* foo = data.GetData("Foo");
    EXPECT_EQ(data.GetData("Foo"), foo);
    // A section that exists but is empty still counts as absent, so creating one through GetData
    // does not change the answer.
    EXPECT_FALSE(data.HasData("Foo"));
    // LinkEndChild takes ownership of the new node, so the test does not delete it.
    foo->LinkEndChild(new TiXmlText("only text"));
    EXPECT_FALSE(data.HasData("Foo")) << "a section holding only text counts as absent";
    EXPECT_TRUE(data.IsDefault());
    // One attribute is enough to make the section count as content, and the document stops being
    // default.
    foo->SetAttribute("a", "1");
    EXPECT_TRUE(data.HasData("Foo"));
    EXPECT_FALSE(data.IsDefault());

    EXPECT_EQ(ThrownText<std::runtime_error>([&] { data.GetData(""); }), "Illegal empty user data name");
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { data.GetData(nullptr); }), "Illegal empty user data name");
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { data.ClearData(""); }), "Illegal empty user data name");

    KorvelUserData twice;
    ASSERT_EQ(twice.ReadFromMemory("<KorvelUserData><CustomProperties><S n='1'/><S n='2'/></CustomProperties>"
                                   "</KorvelUserData>"),
              0);
    // With two sections of the same name, one call removes just the first; the second, with n
    // equal to 2, then becomes the one found.
    twice.ClearData("S");
    ASSERT_NE(twice.GetFirstData(), nullptr);
    EXPECT_STREQ(twice.GetFirstData()->Attribute("n"), "2");
    // Clearing a name that is not there changes nothing and does not throw.
    twice.ClearData("Missing");
    EXPECT_STREQ(twice.GetData("S")->Attribute("n"), "2");
}

TEST(UserDataDocument, DefaultStateFollowsTheContent)
{
    // Content means a child inside Unique or Multiple, a section with an attribute or a child
    // element, or an unknown element under the root. Empty containers and a section holding just
    // text do not count. PropertiesOld is tolerated, while Notes is content. Under a foreign root
    // even Notes is ignored, although the text parses with code 0.
    struct Case
    {
        const char* text;
        bool isDefault;
    } cases[] = {
        {"<KorvelUserData><Properties><Unique><A>1</A></Unique></Properties></KorvelUserData>", false},
        {"<KorvelUserData><Properties><Multiple><A/></Multiple></Properties></KorvelUserData>", false},
        {"<KorvelUserData><Properties><Unique/><Multiple/></Properties></KorvelUserData>", true},
        {"<KorvelUserData><CustomProperties><S>text</S></CustomProperties></KorvelUserData>", true},
        {"<KorvelUserData><CustomProperties><S><X/></S></CustomProperties></KorvelUserData>", false},
        {"<KorvelUserData><CustomProperties><S x='1'/></CustomProperties></KorvelUserData>", false},
        {"<KorvelUserData><PropertiesOld><Unique/></PropertiesOld></KorvelUserData>", true},
        {"<KorvelUserData><Notes/></KorvelUserData>", false},
        {"<Other><Notes/></Other>", true},
    };
    for (const Case& c : cases) {
        KorvelUserData data;
        ASSERT_EQ(data.ReadFromMemory(c.text), 0) << c.text;
        EXPECT_EQ(data.IsDefault(), c.isDefault) << c.text;
    }
}

TEST(UserDataDocument, CopiesAreDeep)
{
    KorvelUserData data;
    data.GetProperties().SetUniquePropertyValue("A", "1");
    // Properties are changed through an object that works on its document, so a shallow copy would
    // let the "2" written here show up in data as well.
    KorvelUserData copy(data);
    copy.GetProperties().SetUniquePropertyValue("A", "2");
    EXPECT_EQ(data.GetProperties().GetUniquePropertyValue("A", ""), "1");
    EXPECT_EQ(copy.GetProperties().GetUniquePropertyValue("A", ""), "2");

    KorvelUserData clone;
    // The target starts with a section of its own to show that CloneTo replaces the content and
    // does not merge into it.
    clone.GetData("Old")->SetAttribute("x", "1");
    data.CloneTo(clone);
    EXPECT_EQ(Serialized(clone), Serialized(data));
    EXPECT_FALSE(clone.HasData("Old"));

    KorvelUserData assigned;
    assigned = copy;
    // The assigned document is changed afterwards, so a tree shared with copy would reveal itself
    // through the new B.
    assigned.GetProperties().SetUniquePropertyValue("B", "3");
    EXPECT_FALSE(copy.GetProperties().HasUniquePropertyValue("B"));
    EXPECT_TRUE(assigned.GetProperties().HasUniquePropertyValue("A"));
}

TEST(UserDataJsonNames, SnakeCaseAndPlurals)
{
    // An underscore goes before a capital that follows a small letter or a digit: Layer2Name gives
    // layer2_name, while the run of capitals in ETICSData gives eticsdata. For plurals, s, x, ch
    // and sh take "es", so Box gives boxes; y after a consonant becomes "ies", but Key gives keys.
    // A single letter stays as it is, and a name that is already plural is lengthened again, as in
    // ifc_propertieses. Null gives "_", the empty name stays empty.
    struct Case
    {
        const char* name;
        bool plural;
        const char* json;
    } cases[] = {
        {"IfcProperties", false, "ifc_properties"},
        {"PositionOriginZ", false, "position_origin_z"},
        {"OffsetX", false, "offset_x"},
        {"ETICSData", false, "eticsdata"},
        {"IFC", false, "ifc"},
        {"already_snake", false, "already_snake"},
        {"Layer2Name", false, "layer2_name"},
        {nullptr, false, "_"},
        {"Wall", true, "walls"},
        {"Box", true, "boxes"},
        {"Branch", true, "branches"},
        {"Body", true, "bodies"},
        {"Key", true, "keys"},
        {"A", true, "a"},
        {"Bus", true, "buses"},
        {"Wish", true, "wishes"},
        {"ETICSData", true, "eticsdatas"},
        {"IfcProperties", true, "ifc_propertieses"},
        {"", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KorvelUserData::ToJsonName(c.name, c.plural), c.json) << (c.name ? c.name : "(null)");
    // The order of arguments matters: the singular comes first, and swapping the two gives false.
    EXPECT_TRUE(KorvelUserData::IsPluralName("Layer", "Layers"));
    EXPECT_TRUE(KorvelUserData::IsPluralName("Body", "Bodies"));
    EXPECT_FALSE(KorvelUserData::IsPluralName("Layers", "Layer"));
}

TEST(UserDataJson, GenericSectionConversion)
{
    // Attributes and children become members, a childless element its text or null, and text
    // beside attributes goes under "value". Repeated children share an array under the plural
    // name, and without other content the array replaces the object. A single child is wrapped too
    // when its parent bears its plural name, as Layer in Layers. A name already taken is
    // respected: with the attribute bar='a', the one Bar child moves to "bars".
    struct Case
    {
        const char* xml;
        const char* json;
    } cases[] = {
        {"<Layers><Layer n='1'/></Layers>", R"([{"n": "1"}])"},
        {"<Layers><Layer n='1'/><Layer n='2'/></Layers>", R"([{"n": "1"}, {"n": "2"}])"},
        {"<Foo><Bar/></Foo>", R"({"bar": null})"},
        {"<Foo><Bar/><Bar/></Foo>", R"([null, null])"},
        {"<Foo k='v'><Bar/><Bar/></Foo>", R"({"k": "v", "bars": [null, null]})"},
        {"<Foo><Bar>1</Bar><Bar>2</Bar><Baz>3</Baz></Foo>", R"({"bars": ["1", "2"], "baz": "3"})"},
        {"<TerrainPosition><OffsetX>12.5</OffsetX><RotationZ>0</RotationZ></TerrainPosition>",
         R"({"offset_x": "12.5", "rotation_z": "0"})"},
        {"<Note>text</Note>", R"("text")"},
        {"<Note Lang='cs'>text</Note>", R"({"lang": "cs", "value": "text"})"},
        {"<Empty/>", "null"},
        {"<Deep><A><B x='1'><C>c</C></B></A></Deep>", R"({"a": {"b": {"x": "1", "c": "c"}}})"},
        // A unique child named like the plural of repeated ones: one array.
        {"<Foo><Bars>x</Bars><Bar>1</Bar><Bar>2</Bar></Foo>", R"({"bars": ["x", "1", "2"]})"},
        {"<Foo bars='a'><Bar>1</Bar><Bar>2</Bar></Foo>", R"({"bars": ["a", "1", "2"]})"},
        {"<Foo bar='a'><Bar>1</Bar></Foo>", R"({"bar": "a", "bars": ["1"]})"},
    };
    // The result comes first and the expected text second. The comparison waits until the loop
    // ends, so one run of python3 handles them all.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Case& c : cases) {
        TiXmlDocument doc;
        doc.Parse(c.xml);
        ASSERT_FALSE(doc.Error()) << c.xml;
        Json::Value out;
        KorvelUserData::SectionToJson(doc.RootElement(), out);
        pairs.emplace_back(Compact(out), c.json);
    }
    // The skip comes after the conversions, so parsing and SectionToJson are exercised even where
    // python3 is not installed.
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 missing";
    const std::vector<std::string> verdicts = udtest::PythonJsonCompare(pairs);
    ASSERT_EQ(verdicts.size(), pairs.size());
    // Each row of cases added exactly one pair, so the index still leads back to the XML of a
    // failing case.
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(verdicts[i], "same") << cases[i].xml;
}

TEST(UserDataDocument, TextsAreEscapedAsTheXmlLibraryDoes)
{
    KorvelUserData data;
    KorvelXMLProperties properties = data.GetProperties();
    // A value with both kinds of quotes, an ampersand and angle brackets; its single blanks stay
    // plain in the output.
    properties.SetUniquePropertyValue("A", "a & <b> \"c\" 'd'");
    // An attribute value that contains a double quote is written between single quotes, and the
    // inner quotes are escaped as well.
    properties.SetUniquePropertyAttribute("A", "q", "say \"x\"");
    properties.SetUniquePropertyAttribute("A", "r", "it's");
    // Leading and doubled blanks are written as character references, because the XML library
    // would otherwise condense them when reading.
    properties.SetUniquePropertyValue("B", "  two  blanks", false);
    // The last argument asks for CDATA, but "]]>" would end such a block too early, so this value
    // is written as escaped text. D has no such sequence and gets its CDATA block.
    properties.SetUniquePropertyValue("C", "x]]>y", true);
    properties.SetUniquePropertyValue("D", "<raw>", true);
    EXPECT_EQ(Serialized(data),
              "<KorvelUserData version=\"1.0\"><Properties><Unique>"
              "<A q='say &quot;x&quot;' r=\"it&apos;s\">a &amp; &lt;b&gt; &quot;c&quot; &apos;d&apos;</A>"
              "<B>&#x20;&#x20;two&#x20;&#x20;blanks</B><C>x]]&gt;y</C><D><![CDATA[<raw>]]></D>"
              "</Unique></Properties><CustomProperties /></KorvelUserData>");
    KorvelUserData reread;
    ASSERT_EQ(reread.ReadFromMemory(Serialized(data).c_str()), 0);
    EXPECT_EQ(reread.GetProperties().GetUniquePropertyValue("B", ""), "  two  blanks");
    EXPECT_EQ(reread.GetProperties().GetUniquePropertyValue("C", ""), "x]]>y");
    // A second round gives the same text, so neither the references nor the CDATA block of D are
    // lost or escaped twice.
    EXPECT_EQ(Serialized(reread), Serialized(data));
}

TEST(UserDataJson, NewDocumentWritesNothingButGetsItsStructure)
{
    KorvelUserData data;
    Json::Value out(Json::objectValue);
    EXPECT_EQ(data.ToJson(out), 0);
    EXPECT_EQ(out, Json::Value(Json::objectValue));
    // ToJson has changed the document: a new one serializes to the empty text, yet after this call
    // the two containers exist, although nothing was written to JSON.
    EXPECT_EQ(Serialized(data), kEmptyDocument);
}

TEST(UserDataJson, WholeDocumentToJson)
{
    KorvelUserData data;
    // The input puts CustomProperties before Properties and spells one section in small letters,
    // so neither the order nor that spelling may matter to the reader.
    ASSERT_EQ(data.ReadFromMemory(
                  "<KorvelUserData version='1.0'><CustomProperties>"
                  "<Psets><Pset Guid='g1' Name='Set'><Property Guid='p1' Title='T'>v</Property></Pset></Psets>"
                  "<ifcproperties><Updated>2024-01-01 00:00:00</Updated></ifcproperties>"
                  "<ThermalProperties Lambda='0.04'/>"
                  "<Layers><Layer n='1'/></Layers>"
                  "</CustomProperties>"
                  "<Properties><Unique><A>1</A></Unique><Multiple><B>x</B><B>y</B></Multiple></Properties>"
                  "</KorvelUserData>"),
              0);
    Json::Value out(Json::objectValue);
    // Five members are written but the result is 2, which matches the sections taken through the
    // generic conversion, ThermalProperties and Layers.
    EXPECT_EQ(data.ToJson(out), 2);
    // Multiple values join the unique ones in one object, B as an array beside A. Property names
    // keep their capitals, while section names turn into snake case. Property sets and their
    // properties are keyed by their Guid.
    const Json::Value expected = ParseJson(R"({
        "properties": {"unique": {"A": "1", "B": ["x", "y"]}},
        "psets": {"g1": {"Guid": "g1", "Name": "Set",
                         "properties": {"p1": {"Guid": "p1", "Title": "T", "Value": "v"}}}},
        "ifc_properties": {},
        "thermal_properties": {"lambda": "0.04"},
        "layers": [{"n": "1"}]})");
    EXPECT_EQ(out, expected) << out.toStyledString();
    // The IFC view works on the exactly named section, normalised.
    EXPECT_TRUE(data.HasData("IfcProperties"));
    // After the conversion the section answers to its exact name and still holds an Updated child,
    // although it was read as "ifcproperties".
    ASSERT_NE(KVXMLUtils::FirstChildElement(data.GetData("IfcProperties"), "Updated"), nullptr);
}

TEST(UserDataJson, SetFromJsonAppliesTheKnownMembers)
{
    KorvelUserData data;
    // Numbers become short texts: 3.0 is stored as 3 and 0.5 stays 0.5. In U, "value" is the text
    // and the other member becomes an attribute. The "multiple" part and "layers" are skipped
    // without an error, and "ifc_properties" just creates its section without applying the
    // content.
    data.SetFromJson(ParseJson(R"({
        "properties": {"unique": {"A": "1", "N": 3.0, "R": 0.5, "U": {"value": "x", "unit": "m"}},
                       "multiple": {"M": ["ignored"]}},
        "psets": {"g": {"Name": "S", "properties": {"p": {"Guid": "p", "Value": "v"}}}},
        "ifc_properties": {"psets": "not applied"},
        "element_synchronisation": {"parent": "P1", "sync_heading": true},
        "layers": [{"n": "1"}]})"));
    EXPECT_EQ(Serialized(data),
              "<KorvelUserData version=\"1.0\"><Properties><Unique><A>1</A><N>3</N><R>0.5</R>"
              "<U unit=\"m\">x</U></Unique></Properties><CustomProperties>"
              "<Psets><Pset Guid=\"g\" Name=\"S\"><Property Guid=\"p\">v</Property></Pset></Psets>"
              "<IfcProperties><Updated /></IfcProperties>"
              "<ElementSynchronisation><Parent>P1</Parent><SyncHeading>1</SyncHeading><SyncInclination>0"
              "</SyncInclination><SyncFloor>0</SyncFloor><SyncParentMirror>0</SyncParentMirror><SyncExistence>0"
              "</SyncExistence><SyncLength>0</SyncLength><SyncHeight>0</SyncHeight><PositionReference>0"
              "</PositionReference><SyncPosition>no</SyncPosition><HeadingOffset>0</HeadingOffset>"
              "<InclinationOffset>0</InclinationOffset><PositionOrigin>0</PositionOrigin><PositionOriginZ>0"
              "</PositionOriginZ><FlippedMirror>0</FlippedMirror><PreserveType>0</PreserveType><PreservedType />"
              "<PositionOffset x=\"0\" y=\"0\" z=\"0\" /><SyncLengthParam />"
              "<SyncHeightParam /><SyncTopTexture>0</SyncTopTexture></ElementSynchronisation>"
              "</CustomProperties></KorvelUserData>");
    EXPECT_TRUE(data.HasElementSynchronisation());
    // The written section has no Target, so the record applies to whatever id is passed here, and
    // the heading flag makes it active.
    const ElementSynchronisationInfo info = data.GetElementSynchronisation("E");
    EXPECT_STREQ(info.parent.c_str(), "P1");
    EXPECT_TRUE(info.IsEnabled());

    // Wrong types raise the JSON library's error; what came before stays.
    KorvelUserData partial;
    // The properties are applied before the synchronisation record fails, and nothing is rolled
    // back, so a caller that catches the exception holds a half-updated document.
    EXPECT_THROW(partial.SetFromJson(ParseJson(R"({"properties": {"unique": {"A": "1"}},
        "element_synchronisation": {"sync_heading": "1"}})")),
                 Json::LogicError);
    EXPECT_EQ(partial.GetProperties().GetUniquePropertyValue("A", ""), "1");
    // Members next to "value" become attributes, and an array has no text form, so the conversion
    // throws.
    EXPECT_THROW(partial.SetFromJson(ParseJson(R"({"properties": {"unique": {"B": {"value": 1, "u": [1]}}}})")),
                 Json::LogicError);
}

// Texts that XML must escape or carry, through every writer and back.
TEST(UserDataPeers, EverySerializedDocumentIsWellFormedAndReadsBack)
{
    UD_REQUIRE_PEERS();
    // The values cover characters that need escaping, text outside ASCII, the end mark of CDATA,
    // blanks that a reader might condense, line ends, a literal character reference and the empty
    // text.
    const std::vector<std::string> values = {
        "a & b",
        "x < y > z",
        "say \"hi\" & 'bye'",
        "\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88",
        "\xE2\x82\xAC 100",
        "plain",
        "]]> inside",
        "line1\nline2",
        "",
        "  leading",
        "trailing  ",
        "a   b",
        " ",
        "&#x41; stays text",
        "tab\there\r\n",
        "x ]]> y ]]>",
    };
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, std::string>> jsonPairs;
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string& v = values[i];
        KorvelUserData data;
        KorvelXMLProperties properties = data.GetProperties();
        // The same text goes through escaped text, CDATA and an attribute, since each has its own
        // escaping rules.
        properties.SetUniquePropertyValue("Plain", v.c_str(), false);
        properties.SetUniquePropertyValue("Cdata", v.c_str(), true);
        properties.SetUniquePropertyAttribute("Plain", "note", v.c_str());
        // Two additions under one name give a repeated element, which the JSON form shows as an
        // array.
        properties.AddPropertyValue("Many", v);
        properties.AddPropertyValue("Many", std::string("second"));
        // Compact turns the value into a quoted JSON string, so quotes and line breaks inside it
        // cannot break the JSON text built around it.
        data.GetPropertySets().SetFromJson(ParseJson("{\"g\": {\"Name\": " + Compact(Json::Value(v)) +
                                                     ", \"properties\": {\"p\": {\"Guid\": \"p\", "
                                                     "\"Value\": " +
                                                     Compact(Json::Value(v)) + "}}}}"));
        data.GetData("Notes")->SetAttribute("Text", v.c_str());
        ElementSynchronisationInfo sync;
        sync.parent = "P";
        sync.position_offset = {1234.5678, -0.5, 1e-7};
        sync.ToXml(data.GetData("ElementSynchronisation"));

        const std::string text = Serialized(data);
        // Serialize adds no line breaks of its own. Values that contain one are left out, since
        // theirs may rightly appear in the text.
        if (v.find('\n') == std::string::npos) {
            EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
        }
        EXPECT_EQ(udtest::XmllintProblem(text), "") << text;
        texts.push_back(text);

        Json::Value before(Json::objectValue);
        // JSON taken before and after the round trip is compared later, which covers the parts
        // that are not checked one by one below.
        data.ToJson(before);
        KorvelUserData reread;
        ASSERT_EQ(reread.ReadFromMemory(text.c_str()), 0) << text;
        Json::Value after(Json::objectValue);
        reread.ToJson(after);
        jsonPairs.emplace_back(Compact(before), Compact(after));
        EXPECT_EQ(reread.GetProperties().GetUniquePropertyValue("Cdata", "?"), v) << "CDATA text comes back whole";
        // Text written without CDATA must come back whole too, including leading blanks, tabs and
        // line ends.
        EXPECT_EQ(reread.GetProperties().GetUniquePropertyValue("Plain", "?"), v);
    }
    const std::vector<std::string> readings = udtest::EtreeReadings(texts);
    ASSERT_EQ(readings.size(), texts.size());
    // rfind with position 0 can match just at the start, so this tests for the prefix.
    for (const std::string& r : readings)
        EXPECT_EQ(r.rfind("ok KorvelUserData ", 0), 0u) << r;
    const std::vector<std::string> verdicts = udtest::PythonJsonCompare(jsonPairs);
    for (const std::string& v : verdicts)
        EXPECT_EQ(v, "same");
}

TEST(UserDataPeers, JsonGoesThroughXmlAndBack)
{
    UD_REQUIRE_PEERS();
    const char* inputs[] = {
        R"({"properties": {"unique": {"A": "1", "Name": "\u017elu\u0165ou\u010dk\u00fd", "Amp": "a & <b>"}}})",
        R"({"psets": {"g1": {"Name": "S1", "Description": "d \"q\"", "properties": {
              "p1": {"Guid": "p1", "Title": "T", "Value": "1 < 2"}, "p2": {"Guid": "p2", "Value": ""}}},
            "g2": {"Name": "S2", "properties": {"x": {"Guid": "x", "Value": "\u20ac"}}}}})",
        R"({"properties": {"unique": {"Len": {"value": "2.5", "unit": "m"}}},
            "psets": {"g": {"Name": "N", "properties": {"p": {"Guid": "p", "Value": "v"}}}}})",
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* input : inputs) {
        const Json::Value in = ParseJson(input);
        KorvelUserData data;
        data.SetFromJson(in);
        const std::string text = Serialized(data);
        // The text is checked by xmllint before our own reader sees it, so a mistake shared by our
        // writer and reader would still be noticed.
        EXPECT_EQ(udtest::XmllintProblem(text), "") << text;
        KorvelUserData reread;
        ASSERT_EQ(reread.ReadFromMemory(text.c_str()), 0);
        Json::Value out(Json::objectValue);
        reread.ToJson(out);
        // The JSON form shows unique values without their attributes.
        Json::Value expected = in;
        // The unit is stored in the XML as an attribute but does not return in JSON, so the
        // expected value shrinks from an object to the plain "2.5".
        if (in.isMember("properties") && in["properties"]["unique"].isMember("Len"))
            expected["properties"]["unique"]["Len"] = "2.5";
        // The input names a set by its key alone; the output repeats that key as a Guid member,
        // which is added here before comparing.
        if (in.isMember("psets"))
            for (const std::string& guid : in["psets"].getMemberNames())
                expected["psets"][guid]["Guid"] = guid;
        pairs.emplace_back(Compact(out), Compact(expected));
    }
    const std::vector<std::string> verdicts = udtest::PythonJsonCompare(pairs);
    // Without this check a comparison that returned no verdicts would pass, because the loop below
    // would have nothing to look at.
    ASSERT_EQ(verdicts.size(), pairs.size());
    for (const std::string& v : verdicts)
        EXPECT_EQ(v, "same");
}

} // namespace
