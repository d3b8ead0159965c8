/*
 * Drives the property sets of a user data document through lookup, loading from XML text, and JSON
 * import and export. Results are checked as printed XML or as parsed JSON. Sets and their
 * properties are matched by Guid: import merges into a node that already has the Guid and appends
 * otherwise, while export uses the Guid as the member key, with the empty text where there is
 * none.
 */
#include "UserData/KorvelUserData.h"
#include "UserData/KorvelXMLPropertySets.h"

#include "support/Json.h"
#include "support/XmlText.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

namespace {

using kvtest::ParseJson;

using kvtest::PrintXml;

// sets is initialised from data, so data has to be declared first. GoogleTest builds a new fixture
// for each test, which therefore starts with no sets.
struct PsetsFixture : ::testing::Test
{
    KorvelUserData data;
    KorvelXMLPropertySets sets = data.GetPropertySets();
    std::string Text() { return PrintXml(sets.GetNode()); }
};

TEST_F(PsetsFixture, LookupsCreateOnce)
{
    EXPECT_TRUE(sets.IsEmpty());
    EXPECT_EQ(sets.GetFirstPset(), nullptr);
    // A lookup that finds nothing appends a new set; the repeated call returns the same node
    // instead of a second one.
    TiXmlElement* a = sets.GetPsetByGuid("g1");
    EXPECT_EQ(sets.GetPsetByGuid("g1"), a);
    EXPECT_FALSE(sets.IsEmpty());
    // Stored through the wide overload and found through the UTF-8 one, so both have to arrive at
    // the same bytes.
    TiXmlElement* b = sets.GetPsetByName(std::wstring(L"\u017Dlut\u00E1"));
    EXPECT_EQ(sets.GetPsetByName("\xC5\xBDlut\xC3\xA1"), b);
    // Finds the set that has only a Name, so no third set is created, as the printed text below
    // confirms.
    EXPECT_EQ(sets.GetPsetByGuid(""), b) << "an absent Guid compares as the empty text";
    EXPECT_EQ(Text(), "<Psets><Pset Guid=\"g1\" /><Pset Name=\"\xC5\xBDlut\xC3\xA1\" /></Psets>");
    EXPECT_EQ(sets.GetFirstPset(), a);
    sets.Clear();
    EXPECT_TRUE(sets.IsEmpty());
    // Other children do not count as sets.
    sets.GetNode()->LinkEndChild(new TiXmlElement("Note"));
    EXPECT_TRUE(sets.IsEmpty());
}

TEST_F(PsetsFixture, ToJsonWritesSetsWithProperties)
{
    // The root tag of the text is not kept; the content ends up under Psets.
    sets.SetFromSerializedData(
        "<Whatever><Pset Guid='a' Name='A' Description='d'><Property Guid='p' Title='T' Standard='S'>1</Property>"
        "<Other>2</Other><Property Guid='p' Extra='e'>3</Property></Pset>"
        "<Pset Guid='empty'/><Pset Name='NoGuid'><Property/></Pset></Whatever>");
    EXPECT_EQ(Text().substr(0, 7), "<Psets>");
    Json::Value out(Json::objectValue);
    sets.ToJson(out);
    // Properties sharing a Guid are folded together: the second p replaces the value 1 with 3 and
    // adds Extra, while Title and Standard survive from the first. Any child element counts as a
    // property, so Other appears under the empty key. The set without properties is left out.
    EXPECT_EQ(out, ParseJson(R"({
        "a": {"Guid": "a", "Name": "A", "Description": "d", "properties": {
            "p": {"Guid": "p", "Title": "T", "Standard": "S", "Extra": "e", "Value": "3"},
            "": {"Value": "2"}}},
        "": {"Name": "NoGuid", "properties": {"": {"Value": ""}}}})"))
        << out.toStyledString();

    sets.SetFromSerializedData("");
    EXPECT_TRUE(sets.IsEmpty());
    EXPECT_EQ(Text(), "<Psets />");
    // Broken text: what was read before the error stays, nothing is thrown.
    sets.SetFromSerializedData("<X><Pset Guid='k'/><Pset");
    EXPECT_EQ(Text().find("<Psets>"), 0u);
}

TEST_F(PsetsFixture, SetFromJson)
{
    sets.SetFromJson(ParseJson(R"({
        "skip": {"Name": "no properties member"},
        "notobject": "x",
        "g": {"Name": "Set", "Count": 2, "Flag": true, "Null": null, "properties": {
            "p1": {"Guid": "p1", "Value": "v1", "Title": "T"},
            "p2": {"Value": "no guid"},
            "p3": "plain text"}}})"));
    // A set needs a properties object to be created, so skip and notobject leave no trace. The
    // set's Guid comes from its key, but a property's only from its own Guid member. Attributes
    // follow jsoncpp's sorted member order.
    EXPECT_EQ(Text(), "<Psets><Pset Guid=\"g\" Count=\"2\" Flag=\"true\" Name=\"Set\" Null=\"\">"
                      "<Property Guid=\"p1\" Title=\"T\">v1</Property><Property>no guid</Property>"
                      "<Property>plain text</Property></Pset></Psets>");

    // A second import finds p1 again but not p2 (stored without Guid).
    sets.SetFromJson(
        ParseJson(R"({"g": {"properties": {"p1": {"Title": null, "Value": "v2"}, "p2": {"Value": "again"}}}})"));
    // A null Title removes the attribute from the property, whereas null on the set was stored as
    // an empty one. Set attributes not named in the second import stay.
    EXPECT_EQ(Text(), "<Psets><Pset Guid=\"g\" Count=\"2\" Flag=\"true\" Name=\"Set\" Null=\"\">"
                      "<Property Guid=\"p1\">v2</Property><Property>no guid</Property>"
                      "<Property>plain text</Property><Property>again</Property></Pset></Psets>");

    const std::string before = Text();
    EXPECT_THROW(sets.SetFromJson(ParseJson(R"({"g": {"properties": {"p9": {"Value": 5}}}})")), Json::LogicError);
    EXPECT_THROW(sets.SetFromJson(ParseJson(R"({"g": {"properties": {"p9": 5}}})")), Json::LogicError);
    EXPECT_EQ(Text(), before) << "a refused value appends nothing";
    try {
        sets.SetFromJson(ParseJson(R"({"g": {"properties": {"p1": {"Value": 1.5}}}})"));
        FAIL() << "a numeric Value is refused";
    } catch (const Json::LogicError& e) {
        EXPECT_STREQ(e.what(), "in Json::Value::asCString(): requires stringValue");
    }
}

TEST_F(PsetsFixture, JsonRoundTrip)
{
    // Each key repeats the Guid inside its object; without that a property would come back under
    // the empty key.
    const Json::Value in = ParseJson(R"({
        "g1": {"Guid": "g1", "Name": "A", "properties": {"p": {"Guid": "p", "Value": "1"}}},
        "g2": {"Guid": "g2", "Name": "B", "properties": {"q": {"Guid": "q", "Name": "Q", "Value": "a & b"}}}})");
    sets.SetFromJson(in);
    Json::Value out(Json::objectValue);
    sets.ToJson(out);
    EXPECT_EQ(out, in);
}

} // namespace
