/*
 * Exercises the property view of a user data document: single named values, repeated values
 * reached by index, and JSON in both directions. Values are stored as element text, so a typed
 * write formats the number and a typed read parses it again, returning the caller's default when
 * that fails. The tests look at the result through the view or print the stored element directly.
 * Views hold no values of their own: separate views of one document, and copies of a view, see the
 * same elements.
 */
#include "UserData/KorvelUserData.h"
#include "UserData/KorvelXMLProperties.h"

#include "Foundation/KVException.h"
#include "Foundation/KVXMLUtils.h"
#include "support/Json.h"
#include "support/Locale.h"
#include "support/Thrown.h"
#include "support/XmlText.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

namespace {

using kvtest::ParseJson;
using kvtest::ThrownText;

using kvtest::PrintXml;

// A Properties element inside a document of its own.
struct PropertiesFixture : ::testing::Test
{
    KorvelUserData data;
    // Walks from the document down to the stored element without using the view, so tests can
    // check markup such as CDATA and attributes that a value read does not show.
    TiXmlElement* unique(const char* name)
    {
        return KVXMLUtils::FirstChildElement(
            KVXMLUtils::FirstChildElement(
                KVXMLUtils::FirstChildElement(KVXMLUtils::FirstChildElement(&data.GetDocument(), "KorvelUserData"),
                                              "Properties"),
                "Unique"),
            name);
    }
    // Initialised from data and therefore declared after it.
    KorvelXMLProperties view = data.GetProperties();
    void SetText(const char* name, const char* text) { view.SetUniquePropertyValue(name, text); }
};

TEST_F(PropertiesFixture, TypedReadsOfTheTexts)
{
    KorvelXMLProperties& p = view;
    EXPECT_EQ(p.GetUniquePropertyValue("Absent", 7), 7);
    // Integer reads take the leading number and ignore the rest: 12abc gives 12, and 2,5 stops at
    // the comma and gives 2. Text without a leading number and a value too large for the type both
    // give the default 7, not a clamped number.
    struct IntCase
    {
        const char* text;
        int value;
    } ints[] = {
        {"", 7}, {"12abc", 12}, {"abc", 7}, {"-3", -3}, {"2,5", 2}, {"99999999999999999999", 7}, {" 4", 4},
    };
    for (const IntCase& c : ints) {
        SetText("V", c.text);
        EXPECT_EQ(p.GetUniquePropertyValue("V", 7), c.value) << "'" << c.text << "'";
    }
    // Real reads are stricter: the whole text has to be a number, so 2.5x gives the default 1.5.
    // One comma is accepted as the decimal mark, a second one makes the text invalid.
    struct RealCase
    {
        const char* text;
        double value;
    } reals[] = {
        {"2,5", 2.5}, {"2,5,1", 1.5}, {"2.5x", 1.5}, {"abc", 1.5}, {"", 1.5}, {"2.5", 2.5}, {"-1e3", -1000},
    };
    for (const RealCase& c : reals) {
        SetText("V", c.text);
        EXPECT_EQ(p.GetUniquePropertyValue("V", 1.5), c.value) << "'" << c.text << "'";
    }
    // The type of the default selects the overload. This value does not fit in 32 bits, so it
    // needs the int64_t one.
    SetText("L", "9000000000000");
    EXPECT_EQ(p.GetUniquePropertyValue("L", int64_t(0)), 9000000000000LL);
    // Preset to values other than zero and empty, to show that a failed lookup resets the output
    // instead of leaving it alone.
    int i = -1;
    double d = -1;
    std::string s = "x";
    std::wstring w = L"x";
    EXPECT_FALSE(p.HasUniquePropertyValue("Nothing", &i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(p.HasUniquePropertyValue("Nothing", &s));
    EXPECT_EQ(s, "");
    SetText("T", "\xC5\xBE");
    EXPECT_TRUE(p.HasUniquePropertyValue("T", &w));
    EXPECT_EQ(w, L"\u017E");
    // V still holds -1e3 from the last round of the loop above.
    EXPECT_TRUE(p.HasUniquePropertyValue("V", &d));
    EXPECT_EQ(p.GetUniquePropertyValue("T", L"def"), L"\u017E");
    EXPECT_EQ(p.GetUniquePropertyValue("Absent", L"def"), L"def");
    EXPECT_EQ(p.GetUniquePropertyValue("Absent", "def"), "def");
}

TEST_F(PropertiesFixture, WritesReportChangesAndKeepNumbersInTheClassicLocale)
{
    // Stays in force for the whole test. Without such a locale the test still runs, as the
    // expected texts are the same.
    kvtest::CommaLocale comma;
    KorvelXMLProperties p = data.GetProperties();
    EXPECT_TRUE(p.SetUniquePropertyValue("D", 0.1));
    EXPECT_EQ(p.GetUniquePropertyValue("D", ""), "0.1");
    // Fifteen significant digits are written, so 0.1 stays short, but a third comes back as
    // 0.333333333333333 and not as the exact double.
    EXPECT_TRUE(p.SetUniquePropertyValue("D", 1.0 / 3.0));
    EXPECT_EQ(p.GetUniquePropertyValue("D", ""), "0.333333333333333");
    EXPECT_EQ(p.GetUniquePropertyValue("D", 0.0), 0.333333333333333);
    // Six digits, the usual stream default, would have turned this into 1.23457e+06.
    EXPECT_TRUE(p.SetUniquePropertyValue("D", 1234567.0));
    EXPECT_EQ(p.GetUniquePropertyValue("D", ""), "1234567");
    EXPECT_TRUE(p.SetUniquePropertyValue("I", -42));
    EXPECT_TRUE(p.SetUniquePropertyValue("L", int64_t(-9000000000000)));
    EXPECT_EQ(p.GetUniquePropertyValue("L", ""), "-9000000000000");
    EXPECT_TRUE(p.SetUniquePropertyValue("W", std::wstring(L"\u010C")));
    EXPECT_EQ(p.GetUniquePropertyValue("W", ""), "\xC4\x8C");

    // The result tells whether anything changed: creating the element counts, even with empty
    // text, while writing the text it already holds does not.
    EXPECT_TRUE(p.SetUniquePropertyValue("S", "same"));
    EXPECT_FALSE(p.SetUniquePropertyValue("S", "same"));
    EXPECT_FALSE(p.SetUniquePropertyValue("I", -42));
    EXPECT_TRUE(p.SetUniquePropertyValue("E", ""));
    EXPECT_FALSE(p.SetUniquePropertyValue("E", "")) << "an element without text holds the empty text";

    // The third argument asks for CDATA, which keeps the < unescaped. Passing false later replaces
    // the text only.
    EXPECT_TRUE(p.SetUniquePropertyValue("C", "a<b", true));
    EXPECT_EQ(PrintXml(unique("C")), "<C><![CDATA[a<b]]></C>");
    EXPECT_TRUE(p.SetUniquePropertyValue("C", "later", false));
    EXPECT_EQ(PrintXml(unique("C")), "<C><![CDATA[later]]></C>") << "the CDATA mark stays";
    if (comma.active()) {
        EXPECT_EQ(p.GetUniquePropertyValue("D", 0.0), 1234567.0);
    }

    EXPECT_TRUE(p.SetUniquePropertyAttribute("S", "unit", "m"));
    EXPECT_EQ(PrintXml(unique("S")), "<S unit=\"m\">same</S>");
    // Returns true only when there was something to remove.
    EXPECT_TRUE(p.ClearUniqueProperty("S"));
    EXPECT_FALSE(p.ClearUniqueProperty("S"));

    // Names have to be valid XML names for elements and attributes alike: not empty, no space, no
    // leading digit.
    EXPECT_EQ(ThrownText<KVException>([&] { p.SetUniquePropertyValue("", "x"); }),
              "XML Element with empty name is invalid");
    EXPECT_EQ(ThrownText<KVException>([&] { p.SetUniquePropertyValue("a b", "x"); }), "Invalid XML name: a b");
    EXPECT_EQ(ThrownText<KVException>([&] { p.SetUniquePropertyAttribute("A", "1x", "v"); }), "Invalid XML name: 1x");
}

TEST_F(PropertiesFixture, SetFromJsonValues)
{
    KorvelXMLProperties p = data.GetProperties();
    // Old values make it visible whether null, a boolean and an array remove, overwrite or leave a
    // property.
    p.SetUniquePropertyValue("A", "old");
    p.SetUniquePropertyValue("B", "old");
    p.SetUniquePropertyValue("F", "old");
    p.SetFromJson(ParseJson(R"({"unique": {
        "A": null, "B": true, "C": 3.0, "D": {"value": "x", "unit": "m", "n": 2, "t": true, "z": null},
        "E": {"unit": "m"}, "F": [1], "G": 0.25, "H": -12, "I": 18446744073709551615, "J": "text",
        "K": {"value": null, "unit": "m"}}, "multiple": {"M": ["x"]}})"));
    EXPECT_FALSE(p.HasUniquePropertyValue("A")) << "null removes";
    EXPECT_EQ(p.GetUniquePropertyValue("B", ""), "old") << "a boolean changes nothing";
    EXPECT_EQ(p.GetUniquePropertyValue("C", ""), "3");
    // In an object, value becomes the element text and the other members become attributes.
    // Without a value member, as in E, nothing is created; with a null one, as in K, the element
    // is created empty and still gets its attributes.
    EXPECT_EQ(PrintXml(unique("D")), "<D n=\"2\" t=\"true\" unit=\"m\" z=\"\">x</D>");
    EXPECT_FALSE(p.HasUniquePropertyValue("E"));
    EXPECT_EQ(p.GetUniquePropertyValue("F", ""), "old");
    EXPECT_EQ(p.GetUniquePropertyValue("G", ""), "0.25");
    EXPECT_EQ(p.GetUniquePropertyValue("H", ""), "-12");
    // The largest unsigned 64-bit number, beyond the signed range, is written without loss.
    EXPECT_EQ(p.GetUniquePropertyValue("I", ""), "18446744073709551615");
    EXPECT_EQ(p.GetUniquePropertyValue("J", ""), "text");
    EXPECT_EQ(PrintXml(unique("K")), "<K unit=\"m\" />");
    EXPECT_EQ(p.GetPropertiesCount("M"), 0) << "multiple values are not applied";

    // The text is written before the attributes, although bad sorts ahead of value, so X already
    // holds 1 when the array is refused.
    EXPECT_THROW(p.SetFromJson(ParseJson(R"({"unique": {"X": {"value": "1", "bad": [1]}}})")), Json::LogicError);
    EXPECT_EQ(p.GetUniquePropertyValue("X", ""), "1") << "what came before the failure stays";
}

TEST_F(PropertiesFixture, MultipleValues)
{
    KorvelXMLProperties p = data.GetProperties();
    EXPECT_TRUE(p.IsEmpty());
    // Indexes count per name: the W added in between does not shift the V entries, which are a, 12
    // and c at 0 to 2.
    p.AddPropertyValue("V", std::wstring(L"a"));
    p.AddPropertyValue("W", 5);
    p.AddPropertyValue("V", int64_t(12));
    p.AddPropertyValue("V", std::string("c"));
    EXPECT_FALSE(p.IsEmpty());
    EXPECT_EQ(p.GetPropertiesCount("V"), 3);
    EXPECT_EQ(p.GetPropertyStringValue("V", 1), L"12");
    EXPECT_EQ(p.GetPropertyIntValue("V", 1), 12);
    EXPECT_EQ(p.GetPropertyLongValue("W", 0), 5);
    // An index outside the range, negative ones included, reads as empty text instead of throwing.
    EXPECT_EQ(p.GetPropertyStringValue("V", 5), L"");
    EXPECT_EQ(p.GetPropertyStringValue("V", -1), L"");
    // The text a is no number and reads as 0.
    EXPECT_EQ(p.GetPropertyIntValue("V", 0), 0);
    // Later entries move up, so c goes from index 2 to 1. Removing at an index that does not exist
    // changes nothing.
    p.RemovePropertyValue("V", 1);
    EXPECT_EQ(p.GetPropertyStringValue("V", 0), L"a");
    EXPECT_EQ(p.GetPropertyStringValue("V", 1), L"c");
    p.RemovePropertyValue("V", 9);
    EXPECT_EQ(p.GetPropertiesCount("V"), 2);
    EXPECT_STREQ(p.GetFirstNonUniqueProperty()->Value(), "V");

    Json::Value out(Json::objectValue);
    p.ToJson(out);
    // Repeated values are exported under unique as well, as arrays of strings, even when there is
    // one entry: the 5 in W becomes ["5"].
    EXPECT_EQ(out, ParseJson(R"({"unique": {"V": ["a", "c"], "W": ["5"]}})"));

    p.ClearProperty("V");
    EXPECT_EQ(p.GetPropertiesCount("V"), 0);
    p.Clear();
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.GetPropertiesCount("W"), 0);
}

TEST_F(PropertiesFixture, JsonOfBothKindsTogether)
{
    KorvelXMLProperties p = data.GetProperties();
    Json::Value none(Json::objectValue);
    p.ToJson(none);
    // An empty view leaves the target object without the member, not with an empty one.
    EXPECT_FALSE(none.isMember("unique"));

    p.SetUniquePropertyValue("A", "1");
    p.SetUniquePropertyValue("Same", "u");
    p.AddPropertyValue("B", std::string("x"));
    p.AddPropertyValue("Same", std::string("m1"));
    p.AddPropertyValue("B", std::string("y"));
    p.AddPropertyValue("Same", std::string("m2"));
    Json::Value out(Json::objectValue);
    // Same exists in both kinds, so its plain string has to be turned into an array before m1 and
    // m2 can follow u. jsoncpp throws when append is called on a string value.
    EXPECT_NO_THROW(p.ToJson(out));
    EXPECT_EQ(out, ParseJson(R"({"unique": {"A": "1", "B": ["x", "y"], "Same": ["u", "m1", "m2"]}})"));
}

TEST(UniquePropertiesView, WorksOnAnyElementsChildren)
{
    TiXmlDocument doc;
    doc.Parse("<Material><Name>Brick</Name><Density>1800</Density></Material>");
    // The view works on the children of the given element directly; doc owns the nodes and has to
    // outlive it.
    KorvelXMLUniqueProperties view(doc.RootElement());
    EXPECT_EQ(view.GetUniquePropertyValue("Density", 0), 1800);
    EXPECT_EQ(view.GetRootNode(), doc.RootElement());
    view.SetUniquePropertyValue("Lambda", 0.8);
    EXPECT_EQ(PrintXml(doc.RootElement()),
              "<Material><Name>Brick</Name><Density>1800</Density><Lambda>0.8</Lambda></Material>");
    // The copy refers to the same element, which is why clearing view at the end empties copy too.
    KorvelXMLUniqueProperties copy(view);
    EXPECT_EQ(copy.GetUniquePropertyValue("Name", ""), "Brick");
    Json::Value out(Json::objectValue);
    // This view writes its values straight into the object, with no unique member around them.
    copy.ToJson(out);
    EXPECT_EQ(out, ParseJson(R"({"Name": "Brick", "Density": "1800", "Lambda": "0.8"})"));
    EXPECT_STREQ(view.GetFirstUniqueProperty()->Value(), "Name");
    view.Clear();
    EXPECT_TRUE(copy.IsEmpty());
}

} // namespace
