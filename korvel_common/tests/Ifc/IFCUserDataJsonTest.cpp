/*
 * Checks the JSON that IFCUserData writes from its XML: whole documents, sets sharing a name, the
 * kinds of property, and errors raised on the way. Most tests parse XML into a document held by
 * the fixture, call ToJSON and compare the result with literal JSON. For larger comparisons both
 * sides pass through python3, which evens out key order, spacing and escapes. The data object
 * works directly on the parsed tree, so the document has to outlive it, and writing JSON can add
 * elements to that tree.
 */
#include "Ifc/IFCUserData.h"

#include "Utils/CUtils.h"
#include "support/Json.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

namespace {

// An empty indentation puts the whole value on one line, which lets short arrays be compared as
// plain text.
std::string Dump(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// python3's json reads the text and writes it back in its own sorted form.
std::string PythonRoundTrip(const std::string& text)
{
    // Text that is not valid JSON makes python3 exit with an error, so this call also serves as a
    // syntax check. Integers and reals stay distinct: 9 comes back as 9 and 10.0 as 10.0, so an
    // expected text must use the right number form.
    const kvtest::ProcessResult r = kvtest::Run(
        {"python3", "-c", "import sys, json; print(json.dumps(json.loads(sys.stdin.read()), sort_keys=True))"}, text);
    EXPECT_EQ(r.exitCode, 0) << r.err << text;
    return kvtest::TrimNewlines(r.out);
}

std::string Sorted(const Json::Value& value) { return PythonRoundTrip(Dump(value)); }

struct JsonOf : ::testing::Test
{
    // A member and not a local of Of, since tests go on to read the tree after the JSON has been
    // written.
    TiXmlDocument doc;
    Json::Value Of(const char* xml)
    {
        // Parsing adds to what a document already holds, so the tree of an earlier call is cleared
        // first.
        doc.Clear();
        doc.Parse(xml);
        EXPECT_FALSE(doc.Error()) << doc.ErrorDesc();
        IFCUserData data(doc.RootElement());
        // Starts as a number on purpose: ToJSON must replace whatever the caller passed, and even
        // empty data has to turn it into an object.
        Json::Value out(123);
        data.ToJSON(out);
        return out;
    }
};

// Sets, attributes and the update time are left out when there are none, instead of being written
// as empty members.
TEST_F(JsonOf, EmptyDataHasNoMember)
{
    const Json::Value out = Of("<IFC/>");
    EXPECT_TRUE(out.isObject());
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(Sorted(out), "{}");
}

// Covers the fallbacks as well. A missing DisplayName repeats the name, a missing Type gives an
// empty text, and the empty NominalValue of the integer Count is written as 0 although its Min is
// 1. The boolean becomes a JSON true, but the logical stays a text, since it can also be unknown.
TEST_F(JsonOf, WholeDocument)
{
    Json::Value out = Of(R"(<IFC><Updated>2026-01-02 10:00:00</Updated>
<IFCPropertySet><Name>Pset_WallCommon</Name><DisplayName>Zeď</DisplayName>
 <IFCEntities><IFCEntity>IfcWall</IFCEntity><IFCEntity>IfcWallStandardCase</IFCEntity></IFCEntities>
 <IFCProperty Custom="true"><Name>IsExternal</Name><IFCValueType PrimitiveType="boolean">IfcBoolean</IFCValueType>
  <NominalValue>true</NominalValue></IFCProperty>
 <IFCProperty Type="SingleValue"><Name>Count</Name><IFCValueType PrimitiveType="integer" Min="1" Max="9">IfcInteger</IFCValueType>
  <NominalValue/></IFCProperty>
 <IFCProperty Type="SingleValue" Custom="false"><Name>State</Name><IFCValueType PrimitiveType="logical">IfcLogical</IFCValueType>
  <NominalValue>unknown</NominalValue></IFCProperty>
</IFCPropertySet>
<Attributes><Tag type="IfcLabel">T-1</Tag><Note/></Attributes></IFC>)");
    const std::string expected =
        R"({"attributes": {"Note": {"name": "Note", "type": "", "value": ""}, "Tag": {"name": "Tag", "type": "IfcLabel", "value": "T-1"}}, )"
        R"("psets": {"Pset_WallCommon": {"display_name": "Zeď", "entities": ["IfcWall", "IfcWallStandardCase"], "name": "Pset_WallCommon", )"
        R"("properties": {)"
        R"("Count": {"display_name": "Count", "display_value": "0", "name": "Count", "nominal_value": 0, "type": "SingleValue", "value": "0", )"
        R"("value_type": {"display_name": "IfcInteger", "max_value": 9, "min_value": 1, "primitive_type": "integer", "type": "IfcInteger"}}, )"
        R"("IsExternal": {"custom": true, "display_name": "IsExternal", "name": "IsExternal", "nominal_value": true, "type": "", "value": "true", )"
        R"("value_type": {"display_name": "IfcBoolean", "primitive_type": "boolean", "type": "IfcBoolean"}}, )"
        R"("State": {"display_name": "State", "name": "State", "nominal_value": "unknown", "type": "SingleValue", "value": "unknown", )"
        R"("value_type": {"display_name": "IfcLogical", "primitive_type": "logical", "type": "IfcLogical"}}}}}, )"
        R"("updated": "2026-01-02 10:00:00"})";
    // Display texts of booleans and logicals are localised.
    Json::Value& properties = out["psets"]["Pset_WallCommon"]["properties"];
    TiXmlElement* set = doc.RootElement()->FirstChildElement("IFCPropertySet");
    // The localised text is compared with what the model itself returns, so the test holds in any
    // language. The member is then removed, because the fixed expected text cannot contain it.
    EXPECT_EQ(
        properties["IsExternal"]["display_value"].asString(),
        CUtils::WstringToStringUTF8(IFCUserDataPropertySet(set).GetProperty(L"IsExternal").GetValueDisplayString()));
    properties["IsExternal"].removeMember("display_value");
    properties["State"].removeMember("display_value");
    EXPECT_EQ(Sorted(out), PythonRoundTrip(expected));
    // Custom="false" is written like a missing attribute: the member appears just for true.
    EXPECT_FALSE(out["psets"]["Pset_WallCommon"]["properties"]["State"].isMember("custom"));
}

// The second set A is merged into the first. Its display name and its P replace the earlier ones,
// Q is added, and the entities are appended, giving IfcWall and then IfcSlab.
TEST_F(JsonOf, SetsOfOneNameShareTheirMember)
{
    const Json::Value out = Of(R"(<IFC>
<IFCPropertySet><Name>A</Name><IFCEntities><IFCEntity>IfcWall</IFCEntity></IFCEntities>
 <IFCProperty><Name>P</Name><IFCValueType PrimitiveType="string">IfcLabel</IFCValueType><NominalValue>first</NominalValue></IFCProperty></IFCPropertySet>
<IFCPropertySet><Name>A</Name><DisplayName>Second</DisplayName><IFCEntities><IFCEntity>IfcSlab</IFCEntity></IFCEntities>
 <IFCProperty><Name>P</Name><IFCValueType PrimitiveType="string">IfcLabel</IFCValueType><NominalValue>second</NominalValue></IFCProperty>
 <IFCProperty><Name>Q</Name><IFCValueType PrimitiveType="string" MaxLength="20">IfcLabel</IFCValueType><NominalValue>q</NominalValue></IFCProperty></IFCPropertySet>
</IFC>)");
    ASSERT_EQ(out["psets"].size(), 1u);
    const Json::Value& a = out["psets"]["A"];
    EXPECT_EQ(a["display_name"].asString(), "Second");
    EXPECT_EQ(Dump(a["entities"]), R"(["IfcWall","IfcSlab"])");
    EXPECT_EQ(a["properties"].size(), 2u);
    EXPECT_EQ(a["properties"]["P"]["nominal_value"].asString(), "second");
    EXPECT_EQ(a["properties"]["Q"]["value_type"]["max_length"].asInt(), 20);
    // The limit of Q must not show up on P, which has the same IFC type but no MaxLength.
    EXPECT_FALSE(a["properties"]["P"]["value_type"].isMember("max_length"));
    // The returned text is not needed; the call checks that python3 accepts the output.
    PythonRoundTrip(Dump(out));
}

// Each kind of property, written alone.
struct KindCase
{
    const char* name;
    const char* property;
    const char* expected; // the property's JSON, sorted by python3
};

// Every case is wrapped in a set S and converted alone, then its property is collected into one
// array. Actual and expected values are gathered in the same order, so a difference in the final
// texts can be traced to a case by its position.
TEST_F(JsonOf, EveryPropertyKind)
{
    // Some results are easy to misread. A real -2 is -2.0 in the list but "-2" in the display
    // text. An enumeration's value holds just the referenced items, here A, while
    // enumeration_value lists both. A table also writes its rows under enumeration_value. The
    // derived type repeats the unit m and the maximum 10.0 of its base, yet keeps the base's name
    // as its primitive type.
    const KindCase cases[] = {
        {"list of reals",
         R"j(<IFCProperty Type="ListValue"><Name>L</Name><IFCValueType PrimitiveType="real" Min="0.5">IfcReal</IFCValueType>
            <ListValue>1.5</ListValue><ListValue>-2</ListValue></IFCProperty>)j",
         R"j({"display_name": "L", "display_value": "1.5, -2", "list_value": [1.5, -2.0], "name": "L", "type": "ListValue", "value": "1.5, -2",
             "value_type": {"display_name": "IfcReal", "min_value": 0.5, "primitive_type": "real", "type": "IfcReal"}})j"},
        {"bounded integers",
         R"j(<IFCProperty Type="BoundedValue"><Name>B</Name><IFCValueType PrimitiveType="integer">IfcInteger</IFCValueType>
            <LowerBoundValue>3</LowerBoundValue><UpperBoundValue>7</UpperBoundValue></IFCProperty>)j",
         R"j({"display_name": "B", "display_value": "3, 7", "lower_bound_value": 3, "name": "B", "type": "BoundedValue", "upper_bound_value": 7, "value": "3, 7",
             "value_type": {"display_name": "IfcInteger", "primitive_type": "integer", "type": "IfcInteger"}})j"},
        {"enumeration with a referenced item",
         R"j(<IFCProperty Type="EnumeratedValue"><Name>E</Name><IFCValueType PrimitiveType="string"><Name>IfcLabel</Name><AllowedValues><Value>A</Value><Value>B</Value></AllowedValues></IFCValueType>
            <EnumerationValue Referenced="true">A</EnumerationValue><EnumerationValue>B</EnumerationValue></IFCProperty>)j",
         R"j({"display_name": "E", "display_value": "A", "enumeration_value": [{"referenced": true, "value": "A"}, {"referenced": false, "value": "B"}],
             "name": "E", "type": "EnumeratedValue", "value": "A",
             "value_type": {"display_name": "IfcLabel", "possible_values": ["A", "B"], "primitive_type": "string", "type": "IfcLabel"}})j"},
        {"table",
         R"j(<IFCProperty Type="TableValue"><Name>T</Name>
            <IFCDefiningValueType PrimitiveType="integer">IfcInteger</IFCDefiningValueType><IFCDefinedValueType PrimitiveType="string">IfcLabel</IFCDefinedValueType>
            <TableValue><DefiningValue>1</DefiningValue><DefinedValue>one</DefinedValue></TableValue>
            <TableValue><DefiningValue>2</DefiningValue><DefinedValue>two</DefinedValue></TableValue></IFCProperty>)j",
         R"j({"defined_value_type": {"display_name": "IfcLabel", "primitive_type": "string", "type": "IfcLabel"},
             "defining_value_type": {"display_name": "IfcInteger", "primitive_type": "integer", "type": "IfcInteger"},
             "display_name": "T", "display_value": "(1 => one), (2 => two)",
             "enumeration_value": [{"defined": "one", "defining": 1}, {"defined": "two", "defining": 2}],
             "name": "T", "type": "TableValue", "value": "(1 => one), (2 => two)"})j"},
        {"reference",
         R"j(<IFCProperty Type="ReferenceValue"><Name>R</Name><IFCValueType PrimitiveType="string">IfcLabel</IFCValueType><ReferenceValue>doc</ReferenceValue></IFCProperty>)j",
         R"j({"display_name": "R", "display_value": "doc", "name": "R", "type": "ReferenceValue", "value": "doc",
             "value_type": {"display_name": "IfcLabel", "primitive_type": "string", "type": "IfcLabel"}})j"},
        {"derived type inherits unit and limits",
         R"j(<IFCProperty><Name>D</Name><IFCValueType PrimitiveType="IfcLengthMeasure"><Name>IfcPositiveLengthMeasure</Name><DisplayName>Délka</DisplayName>
              <Definition>kladná</Definition>
              <IFCValueType PrimitiveType="real" Max="10"><Name>IfcLengthMeasure</Name><ValueUnit Unit="m">metre</ValueUnit></IFCValueType></IFCValueType>
            <NominalValue>2.5</NominalValue></IFCProperty>)j",
         R"j({"display_name": "D", "display_value": "2.5", "name": "D", "nominal_value": 2.5, "type": "", "value": "2.5",
             "value_type": {"base": {"display_name": "IfcLengthMeasure", "max_value": 10.0, "primitive_type": "real", "type": "IfcLengthMeasure", "unit": "m", "unit_name": "metre"},
                            "definition": "kladná", "display_name": "Délka", "max_value": 10.0, "primitive_type": "IfcLengthMeasure",
                            "type": "IfcPositiveLengthMeasure", "unit": "m", "unit_name": "metre"}})j"},
    };
    // One python3 run reads all written values, one all expected ones.
    Json::Value actual(Json::arrayValue);
    // Built as text, since the expected values are literals. At size 1 it holds just the bracket,
    // so the first case gets no comma and later ones do; the closing bracket is added after the
    // loop.
    std::string expected = "[";
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml =
            std::string("<IFC><IFCPropertySet><Name>S</Name>") + c.property + "</IFCPropertySet></IFC>";
        const Json::Value out = Of(xml.c_str());
        const Json::Value& properties = out["psets"]["S"]["properties"];
        // Fatal, because taking the first member below needs one to exist.
        ASSERT_EQ(properties.size(), 1u);
        // The value is copied into the array, as out ends with this round of the loop and the next
        // call of Of clears the document.
        actual.append(*properties.begin());
        expected += std::string(expected.size() > 1 ? "," : "") + c.expected;
    }
    const std::string got = Sorted(actual);
    const std::string want = PythonRoundTrip(expected + "]");
    EXPECT_EQ(got, want);
}

// ToJSON is not a pure read. For a bounded property with nothing but a name it adds an empty value
// type, both bounds and, at the end of the root, Updated. Code that saves the document after
// writing JSON will save these elements too.
TEST_F(JsonOf, WritingCreatesMissingValueElementsOnly)
{
    doc.Parse("<IFC><IFCPropertySet><Name>S</Name><IFCProperty "
              "Type=\"BoundedValue\"><Name>B</Name></IFCProperty></IFCPropertySet></IFC>");
    IFCUserData data(doc.RootElement());
    Json::Value out;
    data.ToJSON(out);
    TiXmlPrinter printer;
    // Prints without line breaks or indentation, so the tree can be compared as one exact string.
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    EXPECT_EQ(std::string(printer.CStr()),
              "<IFC><IFCPropertySet><Name>S</Name><IFCProperty Type=\"BoundedValue\"><Name>B</Name><IFCValueType />"
              "<LowerBoundValue /><UpperBoundValue /></IFCProperty></IFCPropertySet><Updated /></IFC>");
    // An empty value type is a string type: empty bounds are empty texts.
    EXPECT_EQ(out["psets"]["S"]["properties"]["B"]["lower_bound_value"].asString(), "");
}

// Three properties the model rejects: an unknown property type, a value type based on another type
// that is not nested inside it, and an enumeration without a single value. ToJSON lets the model's
// exception through with its text unchanged.
TEST_F(JsonOf, ModelErrorsPassThrough)
{
    const struct
    {
        const char* property;
        const char* message;
    } cases[] = {
        {R"(<IFCProperty Type="Nonsense"><Name>X</Name></IFCProperty>)", "Property has invalid type"},
        {R"(<IFCProperty><Name>X</Name><IFCValueType PrimitiveType="IfcLengthMeasure">IfcLengthMeasure</IFCValueType></IFCProperty>)",
         "Value primitive base type not found"},
        {R"(<IFCProperty Type="EnumeratedValue"><Name>X</Name><IFCValueType PrimitiveType="string">IfcLabel</IFCValueType></IFCProperty>)",
         "Out of range index for EnumeratedValue Property"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TiXmlDocument d;
        d.Parse((std::string("<IFC><IFCPropertySet><Name>S</Name>") + c.property + "</IFCPropertySet></IFC>").c_str());
        IFCUserData data(d.RootElement());
        Json::Value out;
        EXPECT_EQ(kvtest::ThrownText<IFCUserDataException>([&] { data.ToJSON(out); }), c.message);
        // What was written before the failure stays for the caller.
        EXPECT_EQ(out["psets"]["S"]["name"].asString(), "S");
    }
    // A value finds its type through the property element around it, so an element without a
    // parent cannot be converted.
    TiXmlElement loose("NominalValue");
    Json::Value value;
    EXPECT_EQ(kvtest::ThrownText<IFCUserDataException>([&] { IFCUserDataValue(&loose).ToJSON(value); }),
              "Orphaned data value. (Not under IFCproperty element)");
}

// SetFromJson accepts input without applying it. The JSON names a set T, which would raise the
// count to 2 if it were read, but S remains the only set. A plain text instead of an object is
// taken without an exception as well.
TEST(IfcUserDataJson, SetFromJsonChangesNothing)
{
    IFCUserData data;
    data.GetPropertySet(L"S").GetProperty(L"P");
    Json::Value in;
    in["psets"]["T"]["name"] = "T";
    data.SetFromJson(in);
    data.SetFromJson(Json::Value("text"));
    EXPECT_EQ(data.GetPropertySetsCount(), 1);
}

} // namespace
