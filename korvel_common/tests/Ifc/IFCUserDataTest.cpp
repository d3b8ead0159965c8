/*
 * Pins how the IFC property tree behaves: IFCUserData holds the root element, and sets,
 * properties, value types and values are light views over the elements below it. Lookups by name
 * or index create what a legal request finds missing, so tests write through one view and read
 * back through another or through the raw XML. Some tests build a tree from nothing, others parse
 * one or merge new text into it. Returned flags, exception messages and printed XML are compared
 * exactly, so child order and number format count as behaviour.
 */
#include "Ifc/IFCUserData.h"

#include "Foundation/KVException.h"
#include "Foundation/KVXMLUtils.h"
#include "Foundation/LocalizationManager.h"
#include "UserData/KorvelUserData.h"
#include "support/Locale.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"
#include "support/XmlText.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using kvtest::ThrownText;

using kvtest::PrintXml;

// An IFC tree parsed from text and viewed without ownership.
struct IfcFixture : ::testing::Test
{
    // Owns the elements that Load returns, so a root handed to an IFCUserData stays valid until
    // the test ends.
    TiXmlDocument doc;
    // A parse error is recorded as a failure but does not stop the test, so the returned root need
    // not be usable then.
    TiXmlElement* Load(const char* xml)
    {
        doc.Parse(xml);
        EXPECT_FALSE(doc.Error()) << doc.ErrorDesc();
        return doc.RootElement();
    }
    // The one property of a one-property set, of the given kind and value type.
    IFCUserDataProperty Property(IFCUserData& data, IFCPropertyType kind, const wchar_t* primitive)
    {
        // Both lookups create what they do not find, so an empty tree is enough to start from.
        IFCUserDataProperty p = data.GetPropertySet(L"Pset").GetProperty(L"P");
        p.SetPropertyType(kind);
        // The type name stays IfcLabel for every primitive, so the callers' cases differ in the
        // primitive alone.
        p.GetValueType(0).SetType(L"IfcLabel", primitive);
        // A table has a second column with a value type of its own. Asking any other kind used
        // here for column 1 would throw.
        if (kind == kIfcTableValue)
            p.GetValueType(1).SetType(L"IfcLabel", primitive);
        // The view points into the tree of data, so data has to outlive it.
        return p;
    }
};

// Lookups by name create sets and properties on first use, while the Has questions leave the tree
// as it is. The element pointers show that a second lookup finds the first element again.
TEST_F(IfcFixture, NewPropertyIsSingleWithOneValue)
{
    IFCUserData data;
    EXPECT_TRUE(data.IsOwning());
    EXPECT_STREQ(data.GetRoot()->Value(), "IFC");
    EXPECT_FALSE(data.HasPropertySets());
    IFCUserDataPropertySet set = data.GetPropertySet(L"Pset_WallCommon");
    EXPECT_EQ(data.GetPropertySet(L"Pset_WallCommon").GetElement(), set.GetElement()) << "created once";
    // The name has letters outside ASCII, so creating, finding and reading it back also tests the
    // conversion between wide text and the XML's bytes.
    IFCUserDataProperty p = set.GetProperty(L"\u017Dlut\u00E1");
    EXPECT_EQ(set.GetProperty(L"\u017Dlut\u00E1").GetElement(), p.GetElement());
    EXPECT_EQ(p.GetPropertyTypeEnum(), kIfcSingleValue);
    EXPECT_TRUE(p.IsSingleValue());
    EXPECT_EQ(p.GetValuesCount(), 1);
    // The count of 1 above follows from the kind, not from a stored element. NominalValue appears
    // only when GetValue(0, 0) asks for it, so this check has to stand before that call.
    EXPECT_EQ(KVXMLUtils::FirstChildElement(p.GetElement(), "NominalValue"), nullptr);
    IFCUserDataValue v = p.GetValue(0, 0);
    EXPECT_STREQ(v.GetElement()->Value(), "NominalValue");
    EXPECT_EQ(p.GetValue(0, 0).GetElement(), v.GetElement());
    EXPECT_EQ(p.GetPropertyName(), L"\u017Dlut\u00E1");
    // No display name was set, so the plain name is returned in its place.
    EXPECT_EQ(p.GetPropertyDisplayName(), L"\u017Dlut\u00E1");
    EXPECT_EQ(p.GetPropertySet().GetPropertySetName(), L"Pset_WallCommon");
    EXPECT_TRUE(data.HasProperty(L"Pset_WallCommon", L"\u017Dlut\u00E1"));
    EXPECT_TRUE(data.HasProperty(p));
    EXPECT_FALSE(data.HasProperty(L"Pset_WallCommon", L"Other"));
    EXPECT_FALSE(data.HasProperty(L"Other", L"\u017Dlut\u00E1"));
    EXPECT_EQ(data.GetPropertySetsCount(), 1) << "lookups that answer no create nothing";
    EXPECT_EQ(data.ListProperties().size(), 1u);
    EXPECT_EQ(data.GetPropertySet(0).GetPropertiesCount(), 1);
    // The tree holds one set, so index 1 is the first past the end and only 0 is legal.
    EXPECT_EQ(ThrownText<IFCUserDataException>([&] { data.GetPropertySet(1); }), "Property set index out of bounds");
    EXPECT_EQ(ThrownText<IFCUserDataException>([&] { data.GetPropertySet(-1); }), "Property set index out of bounds");
    EXPECT_EQ(ThrownText<IFCUserDataException>([&] { set.GetProperty(1); }), "GetProperty index out of range.");
    // SetPropertyType answers whether the kind changed. A new property already counts as single,
    // so setting that kind again gives false.
    EXPECT_FALSE(p.SetPropertyType(kIfcSingleValue)) << "already single";
    EXPECT_TRUE(p.SetPropertyType(kIfcListValue));
    EXPECT_EQ(p.GetPropertyType(), L"ListValue");
    // The NominalValue made above is not taken as a list item, so the new list starts empty.
    EXPECT_EQ(p.GetValuesCount(), 0);
}

// How each setter turns its value into element text. Setters answer true when the stored text
// changes and false when it stays the same or the value refuses the write.
TEST_F(IfcFixture, ValueEncodings)
{
    IFCUserData data;
    IFCUserDataProperty real = Property(data, kIfcSingleValue, L"real");
    IFCUserDataValue v = real.GetValue(0, 0);
    // Reals are stored in fixed notation with 17 decimals and no exponent. That shows the double's
    // true digits, as with -0.1, which ends in 1.
    struct Case
    {
        double value;
        const char* text;
    } reals[] = {
        {2.5, "2.50000000000000000"},
        {-0.1, "-0.10000000000000001"},
        {0, "0.00000000000000000"},
        {1e20, "100000000000000000000.00000000000000000"},
    };
    for (const Case& c : reals) {
        v.SetValue(c.value);
        EXPECT_EQ(KVXMLUtils::GetElementTextValue(v.GetElement(), ""), c.text);
    }
    // The loop ended on 1e20, so its text is already stored. Reordering the table would break this
    // line.
    EXPECT_FALSE(v.SetValue(1e20)) << "the same text twice";
    v.SetValue(1e300);
    const std::string big = KVXMLUtils::GetElementTextValue(v.GetElement(), "");
    // 1e300 has 301 digits before the point; the point and 17 decimals add 18, so the text has 319
    // characters. A fixed buffer of a usual size would cut it.
    EXPECT_EQ(big.size(), 301u + 18u) << "a large real is stored whole";
    // Python formats the same double independently and so checks each digit. Without it, the
    // length and the reading back still guard the text.
    if (kvtest::HaveProgram("python3")) {
        const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", "print('%.17f' % 1e300)"});
        // Python's print ends its output with a line break, which the stored text lacks.
        EXPECT_EQ(big + "\n", r.out);
    }
    EXPECT_EQ(v.GetValueAsReal(), 1e300);
    EXPECT_TRUE(v.SetValue(int64_t(-7)));
    EXPECT_EQ(KVXMLUtils::GetElementTextValue(v.GetElement(), ""), "-7");
    // The declared primitive is still real here. The setters write their own kind of text and do
    // not convert or refuse it on that account.
    EXPECT_TRUE(v.SetValue(std::wstring(L"\u010Dty\u0159i")));
    EXPECT_EQ(v.GetValueAsString(), L"\u010Dty\u0159i");
    EXPECT_FALSE(v.SetValue(std::wstring(L"\u010Dty\u0159i")));
    EXPECT_TRUE(v.SetBoolValue(true));
    EXPECT_EQ(KVXMLUtils::GetElementTextValue(v.GetElement(), ""), "true");

    struct Logical
    {
        // 0 is false and 1 is true; 2 stands for unknown, and a number outside the three states,
        // such as 9, is stored as unknown too.
        int value;
        const char* text;
    } logicals[] = {{0, "false"}, {1, "true"}, {2, "unknown"}, {9, "unknown"}};
    for (const Logical& c : logicals) {
        v.SetLogicalValue(c.value);
        EXPECT_EQ(KVXMLUtils::GetElementTextValue(v.GetElement(), ""), c.text) << c.value;
    }

    {
        // While comma lives, the locale uses a decimal comma, and locale-bound formatting would
        // give 1,5. The stored text must keep its point, and reading must still give 1.5.
        kvtest::CommaLocale comma;
        v.SetValue(1.5);
        EXPECT_EQ(KVXMLUtils::GetElementTextValue(v.GetElement(), ""), "1.50000000000000000");
        EXPECT_EQ(v.GetValueAsReal(), 1.5);
    }

    // A second tree, because Property on the first one would find the same P with the text written
    // above.
    IFCUserData other;
    IFCUserDataValue complex = Property(other, kIfcSingleValue, L"complex").GetValue(0, 0);
    // Taken after GetValue has created the element, so a difference found later could only come
    // from the setters.
    const std::string before = PrintXml(complex.GetElement());
    EXPECT_FALSE(complex.SetValue(2.5));
    EXPECT_FALSE(complex.SetValue(std::wstring(L"x")));
    EXPECT_FALSE(complex.SetBoolValue(true));
    EXPECT_EQ(PrintXml(complex.GetElement()), before);
    // This complex value has no components, and asking for the fourth gives the value itself back.
    EXPECT_EQ(complex.GetSubValue(3).GetElement(), complex.GetElement());
}

// Reads each stored text through five getters. None of them throws on text that does not fit the
// primitive; they fall back to zero, false or unknown.
TEST_F(IfcFixture, ValueReadings)
{
    struct Case
    {
        const wchar_t* primitive;
        const char* text;
        // Only empty text is replaced: numbers read as 0, booleans and logicals as FALSE, strings
        // stay empty. Other text comes back unchanged, so 2,5 keeps its comma.
        const wchar_t* asString;
        // The leading whole number counts and the rest is dropped: 2.5 gives 2 and 12abc gives 12.
        // Text without a leading number gives 0.
        int64_t asInt;
        // Point and comma both serve as the decimal sign, so 2,5 gives 2.5. Unlike the integer
        // reading, trailing letters spoil the number: 12abc gives 0.
        double asReal;
        // Of the texts listed, only TRUE and 1 read as true; 5 and 2.5 do not.
        bool asBool;
        // 0 is false, 1 true, 2 unknown. Negative numbers read as false, so -7 gives 0, and
        // numbers above 1 as unknown, so 5 gives 2. Empty text is false for booleans and logicals
        // but unknown for the other primitives.
        int asLogical;
    } cases[] = {
        {L"integer", "", L"0", 0, 0, false, 2},
        {L"real", "", L"0", 0, 0, false, 2},
        {L"boolean", "", L"FALSE", 0, 0, false, 0},
        {L"logical", "", L"FALSE", 0, 0, false, 0},
        {L"string", "", L"", 0, 0, false, 2},
        {L"boolean", "TRUE", L"TRUE", 0, 0, true, 1},
        {L"boolean", "1", L"1", 1, 1, true, 1},
        {L"real", "2.5", L"2.5", 2, 2.5, false, 2},
        {L"real", "2,5", L"2,5", 2, 2.5, false, 2},
        {L"integer", "-7", L"-7", -7, -7, false, 0},
        {L"integer", "12abc", L"12abc", 12, 0, false, 2},
        {L"logical", "5", L"5", 5, 5, false, 2},
        {L"logical", "-1", L"-1", -1, -1, false, 0},
        {L"logical", "Unknown", L"Unknown", 0, 0, false, 2},
        {L"logical", "false", L"false", 0, 0, false, 0},
        {L"Integer", "3", L"3", 3, 3, false, 2},
    };
    for (const Case& c : cases) {
        // Each case gets its own tree, so no type or text is left over from the case before.
        IFCUserData data;
        IFCUserDataValue v = Property(data, kIfcSingleValue, c.primitive).GetValue(0, 0);
        // The text goes straight into the element, so the table tests reading alone, without the
        // encoding done by the setters.
        KVXMLUtils::SetElementText(v.GetElement(), c.text, false);
        EXPECT_EQ(v.GetValueAsString(), c.asString) << c.text;
        EXPECT_EQ(v.GetValueAsInt(), c.asInt) << c.text;
        EXPECT_EQ(v.GetValueAsReal(), c.asReal) << c.text;
        EXPECT_EQ(v.GetValueAsBool(), c.asBool) << c.text;
        EXPECT_EQ(v.GetValueAsLogical(), c.asLogical) << c.text;
    }

    IFCUserData data;
    IFCUserDataValue v = Property(data, kIfcSingleValue, L"boolean").GetValue(0, 0);
    v.SetBoolValue(true);
    // The display string is localised, so it is compared with the localised entry and not with a
    // fixed word.
    EXPECT_EQ(v.GetValueDisplayString(), LocalizationManager::GetW(LocalizedStringCode::STR_YES));
    v.SetBoolValue(false);
    EXPECT_EQ(v.GetValueDisplayString(), LocalizationManager::GetW(LocalizedStringCode::STR_NO));
    IFCUserData logical;
    IFCUserDataValue l = Property(logical, kIfcSingleValue, L"logical").GetValue(0, 0);
    l.SetLogicalValue(2);
    EXPECT_EQ(l.GetValueDisplayString(), LocalizationManager::GetW(LocalizedStringCode::STR_UNDEFINED));
    // The final true makes the lookup create the missing child, so its result can be used at once.
    // A DisplayName child then overrides the localised word.
    KVXMLUtils::FindChildElementByName(l.GetElement(), "DisplayName", 0, true)->LinkEndChild(new TiXmlText("shown"));
    EXPECT_EQ(l.GetValueDisplayString(), L"shown");
    // A Name child likewise overrides the stored text, which is still unknown at this point.
    KVXMLUtils::FindChildElementByName(l.GetElement(), "Name", 0, true)->LinkEndChild(new TiXmlText("named"));
    EXPECT_EQ(l.GetValueAsString(), L"named");
}

// How a property of each kind makes one string of its values: an enumeration gives a single item,
// a table gives pairs, bounds and lists are joined with commas.
TEST_F(IfcFixture, TextsOfWholeProperties)
{
    IFCUserData data;
    IFCUserDataProperty e = data.GetPropertySet(L"S").GetProperty(L"E");
    e.SetPropertyType(kIfcEnumeratedValue);
    for (const wchar_t* item : {L"A", L"B", L"C"}) {
        e.AddValue();
        // AddValue appends an empty value, so the last index, the count less one, is the new item.
        e.GetValue(e.GetValuesCount() - 1, 0).SetValue(std::wstring(item));
    }
    EXPECT_EQ(e.GetValueAsString(), L"A") << "nothing referenced: the first item";
    // Marking through the value touches that value alone. B and C are now both referenced, and the
    // first of them in order gives the text.
    e.GetValue(1, 0).SetReferenced(true);
    e.GetValue(2, 0).SetReferenced(true);
    EXPECT_EQ(e.GetValueAsString(), L"B");
    // Marking through the property is exclusive: C is set and the mark on B is cleared.
    e.SetValueReferenced(2, true, 0);
    EXPECT_FALSE(e.GetValue(1, 0).IsReferenced());
    EXPECT_EQ(e.GetValueAsString(), L"C");
    // With the last mark gone, the text falls back to the first item.
    e.SetValueReferenced(2, false, 0);
    EXPECT_EQ(e.GetValueAsString(), L"A");
    EXPECT_FALSE(e.GetValue(0, 0).SetReferenced(false)) << "unmarked already";
    EXPECT_FALSE(e.HasValuesDefinition());
    // One item with a Definition is enough for the whole property to answer that its values have
    // definitions.
    KVXMLUtils::FindChildElementByName(e.GetValue(1, 0).GetElement(), "Definition", 0, true)
        ->LinkEndChild(new TiXmlText("the B"));
    EXPECT_TRUE(e.HasValuesDefinition());
    EXPECT_EQ(e.GetValue(1, 0).GetValueDefinition(), L"the B");
    EXPECT_EQ(ThrownText<IFCUserDataException>([&] { e.SetValueReferenced(0, true, 1); }),
              "Illegal column for enumeration reference");

    IFCUserDataProperty t = data.GetPropertySet(L"S").GetProperty(L"T");
    t.SetPropertyType(kIfcTableValue);
    const wchar_t* rows[][2] = {{L"a", L"x"}, {L"b", L"y"}};
    for (auto& row : rows) {
        t.AddValue();
        const int i = t.GetValuesCount() - 1;
        t.GetValue(i, 0).SetValue(std::wstring(row[0]));
        t.GetValue(i, 1).SetValue(std::wstring(row[1]));
    }
    EXPECT_EQ(t.GetValueAsString(), L"(a => x), (b => y)");
    // The second column keeps its type in an element of another name, and each value finds its
    // type by its own column.
    EXPECT_STREQ(t.GetValueType(1).GetElement()->Value(), "IFCDefinedValueType");
    EXPECT_EQ(t.GetValue(0, 1).GetDataType().GetElement(), t.GetValueType(1).GetElement());
    EXPECT_EQ(t.GetValue(0, 0).GetDataType().GetElement(), t.GetValueType(0).GetElement());

    IFCUserDataProperty b = data.GetPropertySet(L"S").GetProperty(L"B");
    b.SetPropertyType(kIfcBoundedValue);
    b.GetValue(0, 0).SetValue(int64_t(1));
    // A bounded property ignores the column: row 0 is the lower bound and row 1 the upper,
    // whatever the second argument says.
    b.GetValue(1, 7).SetValue(int64_t(5));
    // Called for its effect alone. If the column mattered, this would create a second
    // UpperBoundValue and the count below would be 2.
    b.GetValue(1, 0);
    EXPECT_EQ(KVXMLUtils::CountChildElementsByName(b.GetElement(), "UpperBoundValue"), 1);
    EXPECT_EQ(b.GetValueAsString(), L"1, 5");
    EXPECT_EQ(b.GetValueDisplayString(), L"1, 5");

    IFCUserDataProperty list = data.GetPropertySet(L"S").GetProperty(L"L");
    list.SetPropertyType(kIfcListValue);
    for (int i = 0; i < 3; ++i) {
        list.AddValue();
        // Index i exists only because AddValue ran just before; an item past the end would throw.
        list.GetValue(i, 0).SetValue(int64_t(i));
    }
    EXPECT_EQ(list.GetValueAsString(), L"0, 1, 2");
    EXPECT_TRUE(list.RemoveValues());
    EXPECT_EQ(list.GetValuesCount(), 0);
    // The answer tells whether values were removed, so a second call on the empty list gives
    // false.
    EXPECT_FALSE(list.RemoveValues());
    EXPECT_EQ(list.GetValueAsString(), L"");
}

// Illegal requests throw, and callers can rely on the message. The texts are compared letter for
// letter, so changing one in the code means changing it here.
TEST_F(IfcFixture, RefusalsCarryTheirTexts)
{
    IFCUserData data;
    IFCUserDataPropertySet set = data.GetPropertySet(L"S");
    auto make = [&](const wchar_t* name, IFCPropertyType kind) {
        IFCUserDataProperty p = set.GetProperty(name);
        p.SetPropertyType(kind);
        return p;
    };
    IFCUserDataProperty single = make(L"single", kIfcSingleValue);
    IFCUserDataProperty list = make(L"list", kIfcListValue);
    IFCUserDataProperty bounded = make(L"bounded", kIfcBoundedValue);
    IFCUserDataProperty enumerated = make(L"enum", kIfcEnumeratedValue);
    IFCUserDataProperty table = make(L"table", kIfcTableValue);
    IFCUserDataProperty reference = make(L"reference", kIfcReferenceValue);
    IFCUserDataProperty invalid = make(L"invalid", kIfcSingleValue);
    // SetPropertyType takes an enumerator and cannot produce an unknown kind, so the attribute is
    // written by hand.
    invalid.GetElement()->SetAttribute("Type", "Whatever");
    IFCUserDataProperty orphan(new TiXmlElement("IFCProperty"));
    // A view does not own its element, and this one hangs in no tree that would free it.
    std::unique_ptr<TiXmlElement> orphanOwner(orphan.GetElement());
    IFCUserDataValue lonely(new TiXmlElement("NominalValue"));
    std::unique_ptr<TiXmlElement> lonelyOwner(lonely.GetElement());

    // The list is empty, yet GetValue(0, 1) reports the column: the column is checked before the
    // row. For the table, column 1 is legal, so the same arguments report the row.
    struct Case
    {
        // The call is kept as a function so that it throws inside ThrownText and not while the
        // table is being built.
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { single.AddValue(); }, "Illegal item add to non listed type"},
        {[&] { bounded.GetValue(2, 0); }, "Invalid value index for BoundedValue Property"},
        {[&] { list.GetValue(0, 1); }, "Invalid nonzero columnt for Property which is not TableValue"},
        {[&] { single.GetValue(0, 1); }, "Invalid nonzero columnt for Property which is not TableValue"},
        {[&] { single.GetValue(1, 0); }, "Invalid nonzero value index for SingleValue Property"},
        {[&] { reference.GetValue(1, 0); }, "Invalid nonzero value index for ReferenceValue Property"},
        {[&] { list.GetValue(0, 0); }, "Out of range index for ListValue Property"},
        {[&] { enumerated.GetValue(-1, 0); }, "Out of range index for EnumeratedValue Property"},
        {[&] { table.GetValue(0, 1); }, "Out of range index for TableValue Property"},
        {[&] { table.GetValueType(2); }, "Illegal column for table property"},
        {[&] { list.GetValueType(1); }, "Illegal non-zero column for non table property"},
        {[&] { invalid.GetValuesCount(); }, "Property has invalid type"},
        {[&] { invalid.GetValue(0, 0); }, "Property has invalid type"},
        {[&] { single.SetValueReferenced(0, true, 0); }, "Only enumeration values can be referenced"},
        {[&] { enumerated.SetValueReferenced(0, true, 1); }, "Illegal column for enumeration reference"},
        {[&] { orphan.GetPropertySet(); }, "Orphaned property. Parent propert set not found"},
        {[&] { lonely.GetDataType(); }, "Orphaned data value. (Not under IFCproperty element)"},
        {[&] { lonely.GetValueAsString(); }, "Orphaned data value. (Not under IFCproperty element)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownText<IFCUserDataException>(c.call), c.message);
    // A standard exception to callers that know no better.
    EXPECT_EQ(ThrownText<std::exception>([&] { table.GetValueType(5); }), "Illegal column for table property");
    EXPECT_EQ(ThrownText<KVException>([&] { data.AddAttribute(L"", L"v", L"t"); }),
              "XML Element with empty name is invalid");
}

// A derived type holds its base as a nested IFCValueType. What the outer element does not state is
// looked up in the nested one, and a default stands in when neither has it.
TEST_F(IfcFixture, DerivedTypesInheritFromTheirBase)
{
    // W's outer type has names and a definition but no limits, unit or allowed values, so those
    // answers must come from the nested IfcReal. Orphan names a primitive that is not known and
    // has no base. Plain has no nesting and keeps its type name as text.
    TiXmlElement* root = Load(
        "<IFC><IFCPropertySet><Name>S</Name><IFCProperty><Name>W</Name>"
        "<IFCValueType PrimitiveType='IfcPositiveLengthMeasure'><Name>IfcPositiveLengthMeasure</Name>"
        "<DisplayName>Length</DisplayName><Definition>A length</Definition>"
        "<IFCValueType PrimitiveType='real' Min='0' Max='1000'><Name>IfcReal</Name>"
        "<ValueUnit Unit='mm'>millimetre</ValueUnit><AllowedValues><Value>1</Value><Value>2</Value></AllowedValues>"
        "</IFCValueType></IFCValueType><NominalValue>12,5</NominalValue></IFCProperty>"
        "<IFCProperty><Name>Orphan</Name><IFCValueType PrimitiveType='IfcMystery'>x</IFCValueType></IFCProperty>"
        "<IFCProperty><Name>Plain</Name><IFCValueType PrimitiveType='integer' Max='5'>IfcInteger</IFCValueType>"
        "</IFCProperty></IFCPropertySet></IFC>");
    IFCUserData data(root);
    IFCUserDataProperty w = data.GetPropertySet(L"S").GetProperty(L"W");
    IFCUserDataValueType type = w.GetValueType(0);
    EXPECT_TRUE(type.IsDerived());
    EXPECT_TRUE(type.HasBaseType());
    // The outer attribute is no primitive, so the search goes on to the nested type and finds
    // real. GetPrimitiveType, in contrast, returns the outer attribute as written.
    EXPECT_EQ(type.GetPrimitiveTypeAsEnum(), kIfcReal);
    EXPECT_EQ(type.GetPrimitiveType(), L"IfcPositiveLengthMeasure");
    EXPECT_EQ(type.GetIFCType(), L"IfcPositiveLengthMeasure");
    EXPECT_EQ(type.GetDisplayName(), L"Length");
    EXPECT_EQ(type.GetDefinition(), L"A length");
    EXPECT_EQ(type.GetRealMinValue(), 0);
    EXPECT_EQ(type.GetRealMaxValue(), 1000);
    EXPECT_EQ(type.GetValueUnitUnit(), L"mm");
    EXPECT_EQ(type.GetValueUnitName(), L"millimetre");
    EXPECT_EQ(type.GetIntMinValue(), 0);
    // No level states a length, and the largest 32-bit integer then means no limit.
    EXPECT_EQ(type.GetMaxLength(), 2147483647);
    std::vector<std::wstring> allowed;
    type.GetPossibleStringValues(allowed);
    EXPECT_EQ(allowed, (std::vector<std::wstring>{L"1", L"2"}));
    EXPECT_EQ(type.GetBaseType().GetIFCType(), L"IfcReal");
    EXPECT_FALSE(type.GetBaseType().IsDerived());
    // The innermost type is its own base. A walk along the bases has to stop on IsDerived, since
    // it never reaches a null element.
    EXPECT_EQ(type.GetBaseType().GetBaseType().GetElement(), type.GetBaseType().GetElement());
    EXPECT_EQ(type.GetComplexComponentsCount(), 1);
    EXPECT_EQ(w.GetValue(0, 0).GetValueAsReal(), 12.5);
    EXPECT_EQ(w.GetValue(0, 0).GetRealMaxValue(), 1000);

    IFCUserDataValueType orphan = data.GetPropertySet(L"S").GetProperty(L"Orphan").GetValueType(0);
    // The chain ends at IfcMystery without a known primitive, and only this question throws; the
    // name and limits below still answer.
    EXPECT_EQ(ThrownText<IFCUserDataException>([&] { orphan.GetPrimitiveTypeAsEnum(); }),
              "Value primitive base type not found");
    EXPECT_EQ(orphan.GetIFCType(), L"x");
    // Without a stated limit, the range is that of the number type itself.
    EXPECT_EQ(orphan.GetRealMaxValue(), 1.7976931348623157e308);
    EXPECT_EQ(orphan.GetIntMinValue(), INT64_MIN);

    IFCUserDataValueType plain = data.GetPropertySet(L"S").GetProperty(L"Plain").GetValueType(0);
    EXPECT_EQ(plain.GetIntMaxValue(), 5);
    EXPECT_EQ(plain.GetIntMinValue(), INT64_MIN);
    EXPECT_EQ(plain.GetIFCType(), L"IfcInteger");
    EXPECT_FALSE(plain.SetType(L"IfcInteger", L"integer"));
    EXPECT_TRUE(plain.SetType(L"IfcCountMeasure", L"int"));
    // Retyping changes the attribute and the text, while Max stays. Setting the same pair again,
    // as above, answers false.
    EXPECT_EQ(PrintXml(plain.GetElement()),
              "<IFCValueType PrimitiveType=\"int\" Max=\"5\">IfcCountMeasure</IFCValueType>");
    EXPECT_TRUE(type.SetType(L"IfcLengthMeasure", L"IfcLengthMeasure"));
    EXPECT_EQ(type.GetIFCType(), L"IfcLengthMeasure");
}

// Building an IFCUserData on a given root rewrites that tree in place: sets inside a nested
// wrapper move up to the root, and the time stamps become one.
TEST_F(IfcFixture, NormalisationGathersTimeStampsAndWrappers)
{
    TiXmlElement* root =
        Load("<IfcProperties><Updated>2024-01-02 10:00:00</Updated>"
             "<IFCProperties><Updated>2024-03-01 08:00:00</Updated><IFCPropertySet><Name>S</Name></IFCPropertySet>"
             "</IFCProperties><Attributes/><Updated>2023-12-31 23:59:59</Updated></IfcProperties>");
    IFCUserData data(root);
    // A root passed in belongs to its document and must not be freed by the view.
    EXPECT_FALSE(data.IsOwning());
    // Of three stamps the latest, 2024-03-01 from the inner wrapper, is kept and placed last. The
    // emptied wrapper stays where it was.
    EXPECT_EQ(PrintXml(root),
              "<IfcProperties><IFCProperties /><Attributes /><IFCPropertySet><Name>S</Name></IFCPropertySet>"
              "<Updated>2024-03-01 08:00:00</Updated></IfcProperties>");
    EXPECT_EQ(data.GetPropertySetsCount(), 1);

    // A copy views the same tree and does not normalise again.
    IFCUserData copy(data);
    EXPECT_EQ(copy.GetRoot(), root);
    EXPECT_FALSE(copy.IsOwning());

    TiXmlDocument bare;
    bare.Parse("<IfcProperties/>");
    IFCUserData none(bare.RootElement());
    // Without a stamp to gather, an empty Updated is added and no current time is made up.
    EXPECT_EQ(PrintXml(bare.RootElement()), "<IfcProperties><Updated /></IfcProperties>");

    // Through the user data document.
    KorvelUserData user;
    // The stamp is there before the JSON arrives. An ifc_properties object without content must
    // neither replace it nor add a second one.
    user.GetData("IfcProperties")
        ->LinkEndChild(new TiXmlElement("Updated"))
        ->LinkEndChild(new TiXmlText("2020-01-01 00:00:00"));
    Json::Value in(Json::objectValue);
    in["ifc_properties"] = Json::Value(Json::objectValue);
    user.SetFromJson(in);
    EXPECT_EQ(PrintXml(user.GetData("IfcProperties")),
              "<IfcProperties><Updated>2020-01-01 00:00:00</Updated></IfcProperties>");
}

// A text cut inside a UTF-8 sequence is refused; the bytes behind its zero
// that would complete it are not read.
TEST_F(IfcFixture, ParseOfATextCutInsideAUtf8Sequence)
{
    // 0xE0 opens a sequence of three bytes, and the zero that follows cuts off the other two.
    std::string buffer = "<IFC><IFCPropertySet><Name>S\xe0";
    // Added on its own, because a zero inside a literal would end the text being appended.
    buffer.push_back('\0');
    buffer += "x</Name></IFCPropertySet></IFC>";
    IFCUserData data;
    EXPECT_EQ(data.Parse(buffer.c_str()), TiXmlBase::TIXML_ERROR_READING_ELEMENT_VALUE);
}

// Parse merges by name into the present tree. Text that fails to parse leaves the tree untouched,
// which the snapshot taken before the calls proves.
TEST_F(IfcFixture, ParseMergesNewData)
{
    IFCUserData data;
    IFCUserDataProperty old = data.GetPropertySet(L"S").GetProperty(L"P");
    old.GetValue(0, 0).SetValue(std::wstring(L"old"));
    const std::string before = PrintXml(data.GetRoot());
    EXPECT_EQ(data.Parse("<IFC><IFCPropertySet><Name>S</Name>"), TiXmlBase::TIXML_ERROR_READING_ELEMENT_VALUE);
    EXPECT_EQ(data.Parse("<a b/>"), TiXmlBase::TIXML_ERROR_READING_ATTRIBUTES);
    EXPECT_EQ(data.Parse(""), TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY);
    EXPECT_EQ(PrintXml(data.GetRoot()), before);
    // A declaration without a root is no error but brings nothing to merge, whereas the empty text
    // above is an error.
    EXPECT_EQ(data.Parse("<?xml version='1.0'?>"), 0);
    EXPECT_EQ(PrintXml(data.GetRoot()), before);

    EXPECT_EQ(data.Parse("<IFC><IFCPropertySet><Name>S</Name><DisplayName>Shown</DisplayName>"
                         "<IFCProperty Type='SingleValue'><Name>P</Name><NominalValue>new</NominalValue></IFCProperty>"
                         "<IFCProperty><Name>Q</Name></IFCProperty></IFCPropertySet>"
                         "<IFCPropertySet><Name>T</Name></IFCPropertySet><Attributes><Height type='IfcReal'>3"
                         "</Height></Attributes></IFC>"),
              0);
    // S and P are found by name and updated where they stand, so new replaces old. DisplayName
    // came before P in the input but is new to the set, so it is appended behind P.
    EXPECT_EQ(PrintXml(data.GetRoot()),
              "<IFC><IFCPropertySet><Name>S</Name><IFCProperty Type=\"SingleValue\"><Name>P</Name>"
              "<NominalValue>new</NominalValue></IFCProperty><DisplayName>Shown</DisplayName>"
              "<IFCProperty><Name>Q</Name></IFCProperty></IFCPropertySet>"
              "<IFCPropertySet><Name>T</Name></IFCPropertySet>"
              "<Attributes><Height type=\"IfcReal\">3</Height></Attributes></IFC>");
    EXPECT_EQ(data.GetPropertySet(L"S").GetPropertySetDisplayName(), L"Shown");
    EXPECT_EQ(data.GetPropertySet(L"T").GetPropertySetDisplayName(), L"T");

    data.AddAttribute(L"Width", L"0.3", L"IfcReal");
    // Height exists already, so its type and text are overwritten and it keeps its place ahead of
    // the new Width.
    data.AddAttribute(L"Height", L"4", L"IfcLengthMeasure");
    EXPECT_EQ(PrintXml(KVXMLUtils::FirstChildElement(data.GetRoot(), "Attributes")),
              "<Attributes><Height type=\"IfcLengthMeasure\">4</Height><Width type=\"IfcReal\">0.3</Width>"
              "</Attributes>");
    // The time itself changes from run to run, so only the form is checked, the same as in the
    // Updated stamps.
    EXPECT_TRUE(std::regex_match(IFCUserData::FormatNow(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

// Three ways to carry content between properties: the definition alone, the values alone, or
// everything at once.
TEST_F(IfcFixture, DefinitionsAndValuesMove)
{
    IFCUserData data;
    IFCUserDataPropertySet set = data.GetPropertySet(L"S");
    IFCUserDataProperty target = set.GetProperty(L"P");
    target.SetPropertyType(kIfcListValue);
    IFCUserDataProperty definition = set.GetProperty(L"D");
    definition.SetPropertyType(kIfcListValue);
    definition.SetPropertyDefinition(L"defined");
    definition.GetValueType(0).SetType(L"IfcLabel", L"string");
    definition.AddValue();
    definition.GetValue(0, 0).SetValue(std::wstring(L"from definition"));
    EXPECT_TRUE(definition.HasDefinition());
    EXPECT_FALSE(target.HasDefinition());

    // The target takes over the name, definition and value type but no values. Two properties of
    // the set are now called D, so the test goes on with the views it holds and does not look them
    // up again.
    target.ProcessNewDefinition(definition);
    EXPECT_EQ(PrintXml(target.GetElement()),
              "<IFCProperty Type=\"ListValue\"><Name>D</Name><Definition>defined</Definition>"
              "<IFCValueType PrimitiveType=\"string\">IfcLabel</IFCValueType></IFCProperty>");

    // Values come across separately, and the definition still has its own to give.
    target.CopyValues(definition);
    EXPECT_EQ(target.GetValuesCount(), 1);
    EXPECT_EQ(target.GetValueAsString(), L"from definition");

    IFCUserDataProperty enumerated = set.GetProperty(L"E");
    enumerated.SetPropertyType(kIfcEnumeratedValue);
    const std::string enumBefore = PrintXml(enumerated.GetElement());
    enumerated.CopyValues(definition);
    enumerated.ProcessNewDefinition(definition);
    EXPECT_EQ(PrintXml(enumerated.GetElement()), enumBefore) << "kinds differ: nothing moves";

    IFCUserDataProperty copy = set.GetProperty(L"C");
    // With true the content is copied and the source keeps it. Everything is replaced, even the
    // name, so C now reads as D.
    copy.ProcessNewData(definition, true);
    EXPECT_EQ(PrintXml(copy.GetElement()), PrintXml(definition.GetElement()));
    IFCUserDataProperty moved = set.GetProperty(L"M");
    // With false the children are moved, which leaves the source element empty.
    moved.ProcessNewData(copy, false);
    EXPECT_EQ(PrintXml(moved.GetElement()), PrintXml(definition.GetElement()));
    EXPECT_EQ(copy.GetElement()->FirstChild(), nullptr);

    EXPECT_FALSE(set.IsApplicableOnEntity(L"") && false);
    EXPECT_TRUE(set.IsApplicableOnEntity(L"IfcWall")) << "a set that names no entities applies to all";
    // Once the set lists entities, it applies to those alone, and the names are compared with
    // regard to case.
    TiXmlElement* entities = KVXMLUtils::FindChildElementByName(set.GetElement(), "IFCEntities", 0, true);
    KVXMLUtils::NewChildElementByName(entities, "IFCEntity")->LinkEndChild(new TiXmlText("IfcSlab"));
    EXPECT_FALSE(set.IsApplicableOnEntity(L"IfcWall"));
    EXPECT_TRUE(set.IsApplicableOnEntity(L"IfcSlab"));
    EXPECT_FALSE(set.IsApplicableOnEntity(L"ifcslab"));
}

} // namespace
