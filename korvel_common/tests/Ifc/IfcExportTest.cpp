/*
 * Runs IfcExport over a small IFC2X3 model and checks the STEP records it appends, the progress it
 * reports and the CSV quantities report. A test writes the model to a temporary folder, opens it
 * as an IfcStepFile and builds the element and attribute handlers from a JSON fixture;
 * DecorateStepFile then matches the fixture's ids to the Tag values in the model. Added picks the
 * new records out of the written text by their numbers and Normal evens out their GlobalIds, so
 * the checks are plain text searches. The handlers also record the reads made on them. The report
 * tests do without a decorating run and push quantity rows by hand.
 */
#include "DecorationHandlers.h"
#include "StepTestHelpers.h"

#include "Addon/IfcExport.h"
#include "Foundation/MKVProgressListener.h"
#include "Ifc/IfcStepFile.h"
#include "Streams/StringStreams.h"
#include "support/Json.h"
#include "support/Locale.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace decotest;
using steptest::Wide;

namespace {

// The eighth attribute of an element is its Tag, which the fixture's ids are matched against; W5
// ends before it, so no id can select that wall. The highest record number is 33, which is why the
// tests ask Added for what comes after 33. The materials test matching by name: #30 and #31 are
// equal, #32 differs from them only in case, and Brick has no counterpart in the fixture.
const std::string kModel = R"(ISO-10303-21;
HEADER;FILE_SCHEMA(('IFC2X3'));
ENDSEC;
DATA;
#5=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,0);
#10=IFCWALLSTANDARDCASE('g1',#5,'W1',$,$,$,$,'101');
#11=IFCWALLSTANDARDCASE('g2',#5,'W2',$,$,$,$,'102');
#12=IFCWALLSTANDARDCASE('g3',#5,'W3',$,$,$,$,'103');
#13=IFCWALLSTANDARDCASE('g4',#5,'W4',$,$,$,$,'104');
#14=IFCWALLSTANDARDCASE('g5',#5,'W5',$,$,$);
#20=IFCFLOWTERMINAL('g6',#5,'L',$,$,$,$,'201');
#21=IFCFURNISHINGELEMENT('g7',#5,'O',$,$,$,$,'202');
#22=IFCWINDOW('g8',#5,'Win',$,$,$,$,'301',$,$);
#30=IFCMATERIAL('Concrete');
#31=IFCMATERIAL('Concrete');
#32=IFCMATERIAL('concrete');
#33=IFCMATERIAL('Brick');
ENDSEC;
END-ISO-10303-21;
)";

// Holds single, bounded, list, enumerated, table and reference properties in one set. Ratio has a
// DisplayName that differs from its Name, so the output shows which of the two is used. In Pick,
// the enumeration values are the permitted ones and the Referenced attribute marks the chosen one,
// so B must come out as the value and A, B, C as the enumeration.
const char* const kIfcSets = R"(<IFC><IFCPropertySet><Name>Pset_Test</Name>
<IFCProperty><Name>Ratio</Name><DisplayName>Poměr</DisplayName><IFCValueType PrimitiveType="real">IfcReal</IFCValueType><NominalValue>0.25</NominalValue></IFCProperty>
<IFCProperty><Name>Count</Name><IFCValueType PrimitiveType="integer">IfcInteger</IFCValueType><NominalValue>7</NominalValue></IFCProperty>
<IFCProperty><Name>Ext</Name><IFCValueType PrimitiveType="boolean">IfcBoolean</IFCValueType><NominalValue>true</NominalValue></IFCProperty>
<IFCProperty><Name>State</Name><IFCValueType PrimitiveType="logical">IfcLogical</IFCValueType><NominalValue>unknown</NominalValue></IFCProperty>
<IFCProperty Type="BoundedValue"><Name>Range</Name><IFCValueType PrimitiveType="real">IfcPositiveLengthMeasure</IFCValueType>
 <LowerBoundValue>1.5</LowerBoundValue><UpperBoundValue>4.5</UpperBoundValue></IFCProperty>
<IFCProperty Type="ListValue"><Name>Counts</Name><IFCValueType PrimitiveType="integer">IfcInteger</IFCValueType><ListValue>1</ListValue><ListValue>2</ListValue></IFCProperty>
<IFCProperty Type="ListValue"><Name>States</Name><IFCValueType PrimitiveType="logical">IfcLogical</IFCValueType><ListValue>true</ListValue></IFCProperty>
<IFCProperty Type="EnumeratedValue"><Name>Pick</Name><IFCValueType PrimitiveType="string">IfcLabel</IFCValueType>
 <EnumerationValue>A</EnumerationValue><EnumerationValue Referenced="true">B</EnumerationValue><EnumerationValue>C</EnumerationValue></IFCProperty>
<IFCProperty Type="TableValue"><Name>Table</Name><IFCDefiningValueType PrimitiveType="integer">IfcInteger</IFCDefiningValueType>
 <IFCDefinedValueType PrimitiveType="string">IfcText</IFCDefinedValueType>
 <TableValue><DefiningValue>1</DefiningValue><DefinedValue>one</DefinedValue></TableValue>
 <TableValue><DefiningValue>2</DefiningValue><DefinedValue>two</DefinedValue></TableValue></IFCProperty>
<IFCProperty Type="ReferenceValue"><Name>Ref</Name><ReferenceValue>x</ReferenceValue></IFCProperty>
</IFCPropertySet></IFC>)";

// Three sources of properties end up in separate sets: the Unique block, the Psets and an embedded
// IFCPropertySet. Rating carries both a Title and a Name, and the Title is the one expected in the
// output; Class has only a Name. The property X doubles as a marker: WholeRunInOrder cuts the text
// at its record to part wall 101's own IFC sets from those of its user data.
const char* const kUserData =
    "<KorvelUserData "
    "version=\"1.0\"><Properties><Unique><Manufacturer>ACME</Manufacturer><guid>u-1</guid></Unique></Properties>"
    "<CustomProperties><Psets><Pset Name=\"Fire\"><Property Title=\"Rating\" Name=\"r\" Standard=\"EN 13501\">REI "
    "60</Property>"
    "<Property Name=\"Class\">A1</Property></Pset><Pset Name=\"Empty\"/><Pset><Property>v</Property></Pset></Psets>"
    "<IfcProperties><IFCPropertySet><Name>From user data</Name><IFCProperty><Name>X</Name>"
    "<IFCValueType PrimitiveType=\"string\">IfcLabel</IFCValueType><NominalValue>x</NominalValue></IFCProperty>"
    "</IFCPropertySet></IfcProperties></CustomProperties></KorvelUserData>";

// Keeps the reported values so that a test can compare the whole sequence, and can ask the export
// to stop. Each call also checks that the range is 0 to 1, which makes the values fractions of the
// entire run.
class Progress : public MKVProgressListener
{
public:
    bool SetProgressValue(double value, double maximum, double minimum) override
    {
        values.push_back(value);
        EXPECT_EQ(maximum, 1);
        EXPECT_EQ(minimum, 0);
        // A false return is the request to cancel. The value is stored before this test, so with
        // stopAt = 3 the first two calls return true and the third returns false, leaving three
        // values.
        return stopAt < 0 || static_cast<int>(values.size()) < stopAt;
    }
    double GetCurrentProgressPercentage() override { return values.empty() ? 0 : values.back() * 100; }
    std::vector<double> values;
    // Number of the call that is answered with false, counted from 1; a negative number lets the
    // run go to its end.
    int stopAt = -1;
};

// Builds a new JSON value on each call, so a test can change or remove members without affecting
// another. Of the six walls, 999 and 105 have no matching Tag in kModel and must be passed over.
// Wall 103 has a good set followed by a bounded property without bounds, and wall 104 has an
// unknown property type; neither may end the run.
Json::Value Fixture()
{
    // A layer lists material index, area and volume; the empty index and "abc" are both expected
    // to become material 0. Materials 7 and 8 share the name Concrete but carry different user
    // data, so both must reach the model's Concrete records. Composite 9 is reached only through
    // the attributes of wall 102.
    Json::Value f = kvtest::ParseJson(R"({
      "walls": [
        {"id": "101", "quantities": {"length": 5, "height": 2.5, "thickness": 0.3, "area": 1.5, "gross": 3.75, "net": 3.5},
         "ifc": "", "user_data": ""},
        {"id": "999"},
        {"id": "102", "quantities": {"length": 1}, "layers": [["5", 10, 1.5], ["", 2, 0.5], ["abc", 3, 0.25]],
         "attributes": {"structure_type": "composite", "composite": "9"}},
        {"id": "103", "ifc": "<IFC><IFCPropertySet><Name>Before</Name><IFCProperty><Name>P</Name><IFCValueType PrimitiveType=\"string\">IfcLabel</IFCValueType><NominalValue>p</NominalValue></IFCProperty></IFCPropertySet><IFCPropertySet><Name>Bad</Name><IFCProperty Type=\"BoundedValue\"><Name>B</Name><IFCValueType PrimitiveType=\"string\">IfcLabel</IFCValueType></IFCProperty></IFCPropertySet></IFC>"},
        {"id": "104", "ifc": "<IFC><IFCPropertySet><Name>Broken</Name><IFCProperty Type=\"Nonsense\"><Name>P</Name></IFCProperty></IFCPropertySet></IFC>"},
        {"id": "105"}
      ],
      "lamps": [{"id": "201", "quantities": {"volume": 0.1, "surface": 0.2}}],
      "objects": [{"id": "202", "quantities": {"volume": 1, "surface": 2},
                   "attributes": {"object": "obj-1", "object_type": "type-1"},
                   "parameters": {"par": {"A": 1.5, "T": "text", "M": [[1, 2, 3], [4, 5, 6]], "L": ["x", "y"]}}}],
      "windows": [{"id": "301", "quantities": {"head": 2.1, "sill": 0.9, "width": 1.2, "height": 1.2, "net": 0.1, "gross": 0.2, "surface": 1.44},
                   "layers": [["5", 1.44, 0.1]]}],
      "building_materials": {
        "5": {"name": "Beton \"C30\"", "user_data": "<KorvelUserData version=\"1.0\"><CustomProperties><Psets><Pset Name=\"Mat\"><Property Name=\"Density\">2400</Property></Pset></Psets></CustomProperties></KorvelUserData>"},
        "0": {"name": "Zero"},
        "7": {"name": "Concrete", "user_data": "<KorvelUserData version=\"1.0\"><Properties><Unique><Manufacturer>Cem</Manufacturer></Unique></Properties></KorvelUserData>"},
        "8": {"name": "Concrete", "user_data": "<KorvelUserData version=\"1.0\"><CustomProperties><Psets><Pset Name=\"Second\"><Property Name=\"s\">1</Property></Pset></Psets></CustomProperties></KorvelUserData>"}
      },
      "composites": {"9": {"user_data": "<KorvelUserData version=\"1.0\"><Properties><Unique><guid>c-9</guid></Unique></Properties></KorvelUserData>"}}
    })");
    // The long XML texts are set after parsing; inside the JSON text their quotes and line breaks
    // would have to be escaped.
    f["walls"][0]["ifc"] = kIfcSets;
    f["walls"][0]["user_data"] = kUserData;
    return f;
}

// The decorated model's records written after the original ones, one a line.
std::string Added(const IfcStepFile& file, int64_t after)
{
    // Goes through Write and not through the record list, so the text compared is the text a file
    // would get.
    std::string text;
    StringOutputStream out(text);
    file.Write(out);
    std::string added;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // getline takes off only the line feed. A carriage return left at the end would break the
        // expected texts that span several lines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // stoll stops at the equals sign, so "#34=IFC..." gives 34 and is kept when after is 33.
        // The size check keeps a lone # away from stoll, which would throw on an empty number.
        if (line.size() > 1 && line[0] == '#' && std::stoll(line.substr(1)) > after)
            added += line + "\n";
    }
    return added;
}

// Records with the GlobalId and owner history blanked, so texts compare.
std::string Normal(std::string text)
{
    // A GlobalId is 22 characters from the digits, the letters, _ and $, and a new one differs
    // from run to run. The reference #5 is part of the pattern and of the result, so a record that
    // pointed to another owner history would keep its id and fail the comparisons.
    return std::regex_replace(text, std::regex("\\('[0-9A-Za-z_$]{22}',#5,"), "('G',#5,");
}

// gtest makes a new object for each test, so each has its own folder and its own JSON. Tests that
// alter the fixture do so before they build the handlers from it.
struct Decoration : ::testing::Test
{
    kvtest::TempDir dir;
    Json::Value fixture = Fixture();
    std::unique_ptr<IfcStepFile> Model(const std::string& text = kModel)
    {
        // The file name is fixed, so a second call within one test would overwrite the first
        // model.
        kvtest::WriteFile(dir / "m.ifc", text);
        return std::make_unique<IfcStepFile>(Wide(dir / "m.ifc"));
    }
};

// Follows one complete run with all parts of the fixture present. The handlers are looked at again
// afterwards to see how often and with which flags the export read from them, so they are kept as
// named objects and not passed as temporaries.
TEST_F(Decoration, WholeRunInOrder)
{
    auto file = Model();
    FixtureElements elements(fixture);
    FixtureAttributes attributes(fixture);
    IfcExport exporter(elements, attributes);
    Progress progress;
    exporter.DecorateStepFile(*file, &progress);
    const std::string added = Normal(Added(*file, 33));

    // Every record read with attributes, quantities, user data and ifc.
    for (int32_t flags : elements.flagsSeen)
        EXPECT_EQ(flags, 60);
    EXPECT_EQ(elements.objectReads, 2) << "the lamp too is read as an object";

    // Wall 101: the base quantities in their order, then its IFC sets,
    // then the user data's sets.
    const std::string wall101 = added.substr(0, added.find("IFCPROPERTYSINGLEVALUE('X'"));
    // The new records continue from the highest number in the model: the seven quantities take #34
    // to #40, their set #41 and the relation to wall #10 takes #42. Because the numbers are part
    // of the text, this also checks the order. The fixture's single area of 1.5 serves as both the
    // gross and the net footprint, while the volumes differ, 3.75 and 3.5.
    EXPECT_NE(wall101.find(
                  "IFCQUANTITYLENGTH('Length',$,$,5.);\n#35=IFCQUANTITYLENGTH('Height',$,$,2.5);\n"
                  "#36=IFCQUANTITYLENGTH('Width',$,$,0.3);\n#37=IFCQUANTITYAREA('GrossFootprintArea',$,$,1.5);\n"
                  "#38=IFCQUANTITYAREA('NetFootprintArea',$,$,1.5);\n#39=IFCQUANTITYVOLUME('GrossVolume',$,$,3.75);\n"
                  "#40=IFCQUANTITYVOLUME('NetVolume',$,$,3.5);\n"
                  "#41=IFCELEMENTQUANTITY('G',#5,'BaseQuantities',$,'Korvel BIM Base "
                  "Quantities',(#34,#35,#36,#37,#38,#39,#40));\n"
                  "#42=IFCRELDEFINESBYPROPERTIES('G',#5,$,$,(#10),#41);\n"),
              std::string::npos)
        << added;
    EXPECT_EQ(wall101.find("Component Quantities"), std::string::npos) << "no layers, no components";
    // The searches are case-sensitive and the spelling of the types counts: single values carry an
    // upper-case type such as IFCREAL, while bounded, list, enumerated and table values keep the
    // spelling of the XML, such as IfcInteger. The DisplayName Poměr takes the place of the Name
    // Ratio, and its ě, U+011B, is written as \X2\011B\X0\.
    for (const char* expected : {
             "IFCPROPERTYSINGLEVALUE('Pom\\X2\\011B\\X0\\r',$,IFCREAL(0.25),$);",
             "IFCPROPERTYSINGLEVALUE('Count',$,IFCINTEGER(7),$);",
             "IFCPROPERTYSINGLEVALUE('Ext',$,IFCBOOLEAN(.T.),$);",
             "IFCPROPERTYSINGLEVALUE('State',$,IFCLOGICAL('unknown'),$);",
             // Upper bound first, as IFC orders them.
             "IFCPROPERTYBOUNDEDVALUE('Range',$,IfcPositiveLengthMeasure(4.5),IfcPositiveLengthMeasure(1.5),$);",
             "IFCPROPERTYLISTVALUE('Counts',$,(IfcInteger(1),IfcInteger(2)),$);",
             "IFCPROPERTYLISTVALUE('States',$,(IfcLogical('true')),$);",
             "IFCPROPERTYENUMERATION('',(IfcLabel('A'),IfcLabel('B'),IfcLabel('C')),$);",
             "IFCPROPERTYENUMERATEDVALUE('Pick','',(IfcLabel('B')),#",
             "IFCPROPERTYTABLEVALUE('Table',$,(IfcInteger(1),IfcInteger(2)),(IfcText('one'),IfcText('two')),$,$,$);",
             "'Pset_Test',$,(",
         }) {
        EXPECT_NE(wall101.find(expected), std::string::npos) << expected << "\n" << wall101;
    }
    EXPECT_EQ(wall101.find("'Ref'"), std::string::npos) << "reference properties write nothing";
    // These are looked for in the text of the whole run, since they belong to wall 101's user data
    // and to the later elements. The matrix M of two rows and three columns is flattened row by
    // row, and "cols 3" in its description lets a reader restore the rows; the plain list L gets
    // no description.
    for (const char* expected : {
             "IFCPROPERTYSINGLEVALUE('X',$,IFCLABEL('x'),$);",
             "'From user data',$,(",
             "IFCPROPERTYSINGLEVALUE('Manufacturer',$,IFCLABEL('ACME'),$);",
             "IFCPROPERTYSINGLEVALUE('guid',$,IFCLABEL('u-1'),$);",
             "'Korvel Custom properties',$,(",
             "IFCPROPERTYSINGLEVALUE('Rating',$,IFCTEXT('REI 60'),$);",
             "'EN 13501'",
             "IFCPROPERTYSINGLEVALUE('Class',$,IFCTEXT('A1'),$);",
             "'Fire',$,(",
             "'Korvel Properties',$,(",
             // Structure of wall 102: the composite's user data, as an attribute's.
             "IFCPROPERTYSINGLEVALUE('guid',$,IFCLABEL('c-9'),$);",
             "'Korvel Attribute properties',$,(",
             // Wall 103 keeps what came before its bad bounded value.
             "'Before',$,(",
             // Lamp and object.
             "IFCPROPERTYSINGLEVALUE('Object Id',$,IFCLABEL('obj-1'),$);",
             "IFCPROPERTYSINGLEVALUE('Object Type Id',$,IFCLABEL('type-1'),$);",
             "IFCPROPERTYSINGLEVALUE('A',$,IFCREAL(1.5),$);",
             "IFCPROPERTYSINGLEVALUE('T',$,IFCLABEL('text'),$);",
             "IFCPROPERTYLISTVALUE('M','cols "
             "3',(IFCREAL(1.),IFCREAL(2.),IFCREAL(3.),IFCREAL(4.),IFCREAL(5.),IFCREAL(6.)),$);",
             "IFCPROPERTYLISTVALUE('L',$,(IFCLABEL('x'),IFCLABEL('y')),$);",
             "IFCQUANTITYVOLUME('Net Volume',$,$,0.1);",
             "IFCQUANTITYLENGTH('W/D Nominal Head Height',$,$,2.1);",
             "IFCQUANTITYLENGTH('W/D Nominal Sill Height',$,$,0.9);",
             "IFCQUANTITYAREA('Surface Area',$,$,1.44);",
         }) {
        EXPECT_NE(added.find(expected), std::string::npos) << expected << "\n" << added;
    }
    EXPECT_EQ(added.find("'Empty'"), std::string::npos) << "a Pset without children writes no set";
    EXPECT_EQ(added.find("'Bad'"), std::string::npos);
    EXPECT_EQ(added.find("'Broken'"), std::string::npos);

    // Wall 102's three layers: materials 5, 0 (empty) and 0 (not a number).
    ASSERT_EQ(exporter.GetQuantityRows().size(), 4u);
    // Wall 101 has no layers and adds no row; three rows come from wall 102 and one from the
    // window. elementRef is the record number of the element in the model, so tag 102 goes with
    // #11.
    const auto& rows = exporter.GetQuantityRows();
    EXPECT_EQ(rows[0].elementRef, 11);
    EXPECT_EQ(rows[0].elementTag, "102");
    EXPECT_EQ(rows[0].materialIndex, 5);
    EXPECT_EQ(rows[1].materialIndex, 0);
    EXPECT_EQ(rows[2].materialIndex, 0);
    EXPECT_EQ(rows[2].volume, 0.25);
    EXPECT_EQ(rows[3].elementTag, "301") << "the window's layer";
    EXPECT_NE(added.find("IFCPHYSICALCOMPLEXQUANTITY('Beton \"C30\"'"), std::string::npos) << added;
    EXPECT_NE(added.find("IFCPHYSICALCOMPLEXQUANTITY('Zero'"), std::string::npos);
    // The first layer of wall 102 has area 10 and volume 1.5. A whole number is written as a STEP
    // real with a trailing point, so 10 becomes "10.".
    EXPECT_NE(added.find("IFCQUANTITYAREA('Projected Component/Skin Area',$,$,10.);"), std::string::npos);
    EXPECT_NE(added.find("IFCQUANTITYVOLUME('Skin/Component Volume',$,$,1.5);"), std::string::npos);
    EXPECT_NE(added.find("'Component Quantities',$,'Korvel BIM Components Quantities'"), std::string::npos);
    // Material 5 occurs in wall 102 and in the window, and material 0 in two layers of wall 102.
    // One read each means that a name is reused across layers and elements.
    EXPECT_EQ(attributes.nameReads["14_5"], 1) << "each name asked once";
    EXPECT_EQ(attributes.nameReads["14_0"], 1);

    // Materials: both Concrete records get both Concrete materials' sets,
    // once each; concrete (lower case) and Brick get nothing.
    EXPECT_NE(added.find("IFCPROPERTYSINGLEVALUE('Manufacturer',$,IFCLABEL('Cem'),$);"), std::string::npos);
    // A single relation must name both Concrete records; one relation for each record would not
    // match.
    EXPECT_EQ(
        std::regex_search(added, std::regex("IFCRELDEFINESBYPROPERTIES\\('G',#5,\\$,\\$,\\(#30,#31\\),#[0-9]+\\);")),
        true)
        << added;
    std::smatch m;
    std::string rest = added;
    int toMaterials = 0;
    // Counts the relations by cutting the text after each match. m holds iterators into rest, so
    // its suffix is first turned into a string of its own, and only then is rest replaced.
    while (std::regex_search(rest, m, std::regex("\\(#30,#31\\)"))) {
        ++toMaterials;
        rest = m.suffix();
    }
    EXPECT_EQ(toMaterials, 2) << "the attribute properties of 7 and the Pset of 8";
    // The reference #32 would end a relation's list if the lower-case concrete had been matched,
    // whether alone or after #30 and #31.
    EXPECT_EQ(added.find("#32)"), std::string::npos);
    // Two records carry the name Concrete, yet the user data of material 7 is read once.
    EXPECT_EQ(attributes.userDataReads["14_7"], 1);

    // Progress: one value per found element, and each pass's end.
    std::vector<double> expected = {
        (1.0 / 6 + 0) / 12, (3.0 / 6) / 12, (4.0 / 6) / 12, (5.0 / 6) / 12, 1.0 / 12, // walls; 999 and 105 not found
        (1.0 + 1) / 12,     2.0 / 12,                                                 // window
        3.0 / 12,           4.0 / 12,       5.0 / 12,       6.0 / 12,       7.0 / 12,
        8.0 / 12,           9.0 / 12,       10.0 / 12, // skipped passes
        (1.0 + 10) / 12,    11.0 / 12,                 // lamp
        (1.0 + 11) / 12,                               // object
    };
    // The twelve passes share the range equally, and a value is (position in the list / length of
    // the list + passes done) / 12. Wall 102 is third of six, which gives (3/6 + 0) / 12: an id
    // that is not found reports nothing but still counts in the position. The object's value is
    // already 12/12 and nothing follows it. The size is asserted first because the loop indexes
    // both vectors.
    ASSERT_EQ(progress.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(progress.values[i], expected[i], 1e-12) << i;
}

// Numbers that fall in the file and a property without a value type: the
// added records get numbers of their own, the property a single IFCLABEL
// value, and both peers read every record.
TEST_F(Decoration, FallingNumbersAndAnUntypedPropertyGiveAFileThePeersRead)
{
    // The highest number, 7, stands before the lower 3. Counting on from the last record would
    // start at #4 and could run into #7, so the numbering must follow the largest number and start
    // at #8.
    auto file = Model("ISO-10303-21;\nHEADER;FILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n"
                      "#7=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,0);\n"
                      "#3=IFCWALL('2O2Fr$t4X7Zf8NOew3FLOH',#7,'W1',$,$,$,$,'101');\nENDSEC;\nEND-ISO-10303-21;\n");
    Json::Value f;
    // Indexing a null JSON value creates the object and the array on the way, so no empty list has
    // to be set up first.
    f["walls"][0]["id"] = "101";
    f["walls"][0]["ifc"] = "<IFC><IFCPropertySet><Name>Pset_Plain</Name><IFCProperty><Name>P</Name>"
                           "<NominalValue>x</NominalValue></IFCProperty></IFCPropertySet></IFC>";
    FixtureElements elements(f);
    FixtureAttributes attributes(f);
    IfcExport exporter(elements, attributes);
    exporter.DecorateStepFile(*file, nullptr);

    // insert tells whether the number was new, so a number used twice is named in the failure
    // message.
    std::set<int64_t> numbers;
    for (const StepRecord& r : file->GetDataRecords())
        EXPECT_TRUE(numbers.insert(r.referenceNumber).second) << "#" << r.referenceNumber << " twice";
    ASSERT_NE(file->FindRecordByRef(7), nullptr);
    EXPECT_EQ(file->FindRecordByRef(7)->entityName, "IFCOWNERHISTORY");
    // The model starts with two records, so more than three means that at least two were added.
    EXPECT_GT(file->GetDataRecords().size(), 3u);
    const std::string added = Added(*file, 7);
    EXPECT_EQ(added.substr(0, 3), "#8=") << added;
    EXPECT_NE(added.find("IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('x'),$);"), std::string::npos) << added;

    const std::string out = dir / "decorated.ifc";
    {
        std::string bytes;
        StringOutputStream stream(bytes);
        file->Write(stream);
        kvtest::WriteFile(out, bytes);
    }
    // All record numbers are gathered so that web-ifc is asked for each line, and their count is
    // what both peers have to report.
    std::vector<std::string> ids;
    int64_t property = 0;
    for (const StepRecord& r : file->GetDataRecords()) {
        ids.push_back(std::to_string(r.referenceNumber));
        if (r.entityName == "IFCPROPERTYSINGLEVALUE")
            property = r.referenceNumber;
    }
    // Zero stands for "not found". Without the number of the property the searches in the peers'
    // output would have nothing to look for.
    ASSERT_NE(property, 0);
    // web-ifc is optional: without its folder this block is left out and the test goes on to
    // IFC++.
    if (!steptest::WebIfcFolder().empty()) {
        std::vector<std::string> args = {out};
        args.insert(args.end(), ids.begin(), ids.end());
        const kvtest::ProcessResult peer = steptest::Node("dump_lines.js", args);
        ASSERT_EQ(peer.exitCode, 0) << peer.out << peer.err;
        EXPECT_NE(peer.out.find(" lines " + std::to_string(ids.size()) + "\n"), std::string::npos) << peer.out;
        // 3258342251: web-ifc's type code of IFCLABEL.
        EXPECT_NE(peer.out.find(std::to_string(property) +
                                " IfcPropertySingleValue [{\"type\":1,\"value\":\"P\"},"
                                "null,{\"type\":2,\"typecode\":3258342251,\"value\":\"x\"},null]\n"),
                  std::string::npos)
            << peer.out;
    }
    const kvtest::ProcessResult ifcpp = steptest::Ifcpp(out, {"7", std::to_string(property)});
    // GTEST_SKIP leaves the test at this point, so this stands after the checks that do not need
    // IFC++; those have already run.
    if (ifcpp.exitCode == -1)
        GTEST_SKIP() << "IFC++ is not installed (scripts/install-deps)";
    EXPECT_EQ(ifcpp.exitCode, 0) << ifcpp.err;
    EXPECT_NE(ifcpp.out.find("entities " + std::to_string(ids.size()) + " errors 0\n"), std::string::npos) << ifcpp.out;
    EXPECT_NE(ifcpp.out.find("7 IfcOwnerHistory\n"), std::string::npos) << ifcpp.out;
    EXPECT_NE(ifcpp.out.find(std::to_string(property) + " IfcPropertySingleValue nominal IfcLabel\n"),
              std::string::npos)
        << ifcpp.out;
}

TEST_F(Decoration, CancelStopsTheRun)
{
    auto file = Model();
    FixtureElements elements(fixture);
    FixtureAttributes attributes(fixture);
    IfcExport exporter(elements, attributes);
    Progress progress;
    progress.stopAt = 3;
    // Lives outside the try block so that the error code can be checked after it. If nothing is
    // thrown, the code of this placeholder is compared instead and the count below shows how far
    // the run went.
    KVException thrown("none");
    try {
        exporter.DecorateStepFile(*file, &progress);
    } catch (const KVException& e) {
        thrown = e;
    }
    EXPECT_EQ(thrown.GetErrorCode(), -7004);
    // Walls 101, 102 and 103 report the three values, as 999 is not found. After the refused third
    // one no further value may come, not even the end of the wall pass.
    EXPECT_EQ(progress.values.size(), 3u);
}

TEST_F(Decoration, FailingAttributeHandlerWritesUnknownAndNoMaterialSets)
{
    // Each change removes one source. Without names the layers fall back to "Unknown", and without
    // the material list no sets reach #30 and #31. The composite has to go as well, because wall
    // 102 would otherwise still write a 'Korvel Attribute properties' set.
    fixture["fail_material_names"] = true;
    fixture["fail_material_list"] = true;
    fixture.removeMember("composites");
    auto file = Model();
    FixtureElements elements(fixture);
    FixtureAttributes attributes(fixture);
    IfcExport exporter(elements, attributes);
    exporter.DecorateStepFile(*file, nullptr);
    const std::string added = Normal(Added(*file, 33));
    EXPECT_NE(added.find("IFCPHYSICALCOMPLEXQUANTITY('Unknown'"), std::string::npos);
    EXPECT_EQ(added.find("(#30,#31)"), std::string::npos);
    EXPECT_EQ(added.find("'Korvel Attribute properties'"), std::string::npos);
    std::string report;
    StringOutputStream out(report);
    exporter.WriteQuantitiesReport(out);
    // Only the header line is compared. Columns belong to the material index and not to the name,
    // so two materials that are both called Unknown must not fall together into one pair of
    // columns.
    EXPECT_EQ(report.substr(0, report.find("\r\n")),
              "\"ifc element id\";\"element guid\";\"vol Unknown\";\"sur Unknown\";\"vol Unknown\";\"sur Unknown\"")
        << "materials 5 and 0 each have a column";
}

TEST_F(Decoration, WithoutWallsThePassStillReports)
{
    fixture.removeMember("walls");
    fixture.removeMember("lamps");
    auto file = Model();
    FixtureElements elements(fixture);
    FixtureAttributes attributes(fixture);
    IfcExport exporter(elements, attributes);
    Progress progress;
    exporter.DecorateStepFile(*file, &progress);
    ASSERT_GE(progress.values.size(), 2u);
    // The wall pass has nothing to do but still reports its end, so the first value is 1/12. With
    // the lamps gone too, only the entry in "objects" is read as an object, hence one read where
    // the full fixture gives two.
    EXPECT_DOUBLE_EQ(progress.values[0], 1.0 / 12);
    EXPECT_EQ(elements.objectReads, 1);
}

// Input for one quantity row, in the order in which Report hands it on. The CSV orders it
// differently: the record number comes before the tag, and volume before surface.
struct Row
{
    std::string tag;
    int64_t ref;
    int32_t material;
    double surface, volume;
};

std::string Report(const std::vector<Row>& rows, const std::map<int32_t, std::wstring>& names)
{
    // Only the material names are needed from the fixture, since no model is decorated. With no
    // names it stays a null value.
    Json::Value fixture;
    for (const auto& [index, name] : names)
        fixture["building_materials"][std::to_string(index)]["name"] = CUtils::WstringToStringUTF8(name);
    FixtureElements elements(fixture);
    FixtureAttributes attributes(fixture);
    IfcExport exporter(elements, attributes);
    for (const Row& r : rows) {
        // A decorating run would ask for the material names itself; as the rows are pushed by
        // hand, they are asked for here, before the report is written.
        exporter.GetMaterialName(r.material);
        exporter.GetQuantityRows().push_back({r.tag, r.ref, r.material, r.surface, r.volume});
    }
    std::string out;
    StringOutputStream stream(out);
    exporter.WriteQuantitiesReport(stream);
    // The file form gives the same bytes.
    kvtest::TempDir dir;
    exporter.WriteQuantitiesReportFile(Wide(dir / "r.csv"));
    EXPECT_EQ(kvtest::ReadFile(dir / "r.csv"), out);
    return out;
}

TEST(QuantitiesReport, Layouts)
{
    // In the worked example T1 has surface 10 and volume 1.5 of material 5, which gives
    // "120;T1;1.500000;10.000000;;", with two empty cells for the material it lacks. In the third
    // case index 3 sorts before 9 in the map, yet Nine comes first because a row uses it first,
    // and 1/3 is cut to six decimals. The last case expects ž and ý as their UTF-8 bytes.
    const struct
    {
        const char* name;
        std::vector<Row> rows;
        std::map<int32_t, std::wstring> names;
        std::string expected;
    } cases[] = {
        {"worked example",
         {{"T1", 120, 5, 10, 1.5}, {"T2", 200, 7, 5, 0.25}},
         {{5, L"Brick"}, {7, L"Plaster"}},
         "\"ifc element id\";\"element guid\";\"vol Brick\";\"sur Brick\";\"vol Plaster\";\"sur Plaster\"\r\n"
         "120;T1;1.500000;10.000000;;\r\n200;T2;;;0.250000;5.000000\r\n"},
        {"no rows", {}, {}, "\"ifc element id\";\"element guid\"\r\n"},
        {"first occurrence orders the columns, values are not summed",
         {{"1", 10, 9, 1, 1.0 / 3}, {"2", 11, 3, 2, 2}, {"3", 12, 9, 3, 3}},
         {{9, L"Nine"}, {3, L"Thr;ee"}},
         "\"ifc element id\";\"element guid\";\"vol Nine\";\"sur Nine\";\"vol Thr;ee\";\"sur Thr;ee\"\r\n"
         "10;1;0.333333;1.000000;;\r\n11;2;;;2.000000;2.000000\r\n12;3;3.000000;3.000000;;\r\n"},
        {"quotes doubled, UTF-8 names",
         {{"1", 10, 4, 1, 1}},
         {{4, L"Ziegel \"NF\" \u017Elut\u00FD"}},
         "\"ifc element id\";\"element guid\";\"vol Ziegel \"\"NF\"\" \xC5\xBElut\xC3\xBD\";\"sur Ziegel \"\"NF\"\" "
         "\xC5\xBElut\xC3\xBD\"\r\n10;1;1.000000;1.000000\r\n"},
    };
    for (const auto& c : cases) {
        // Adds the name of the case to a failure, which would otherwise only show the two texts.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Report(c.rows, c.names), c.expected);
    }
    // A comma locale changes nothing.
    kvtest::CommaLocale comma;
    // Runs only where such a locale could be set. Formatting that follows the locale would then
    // give 1,500000 in place of 1.500000.
    if (comma.active()) {
        EXPECT_EQ(Report(cases[0].rows, cases[0].names), cases[0].expected);
    }
}

} // namespace
