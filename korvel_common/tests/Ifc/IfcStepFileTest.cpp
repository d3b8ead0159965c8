/*
 * Checks IfcStepFile from the outside: models are built as text, written to a temporary folder,
 * opened, extended with record sets and then compared through the lines that Write produces. Added
 * records are numbered on from the highest reference in the opened model, which lets the tests
 * predict whole lines. GlobalIds are random, so they are replaced by counters before a comparison.
 * Further tests put unit assignments in the data section and read back the scales or the error
 * thrown on opening. The last test has web-ifc read the written file as a second opinion, then
 * opens it again with IfcStepFile.
 */
#include "Ifc/IfcStepFile.h"
#include "StepTestHelpers.h"
#include "Streams/StringStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

using namespace steptest;

namespace {

// The order matters, not just the set of characters: the index of a character is its 6-bit value,
// and the GlobalIds test decodes with find() on this string. The digit '0' is 0, 'A' is 10, 'a' is
// 36 and '$' is 63.
const std::string kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";

// Serialises the file in memory, so records that were added or edited after opening show up
// without a round trip through the disk.
std::string Written(const StepFile& file)
{
    std::string out;
    StringOutputStream stream(out);
    file.Write(stream);
    return out;
}

// The data lines written for the records from `from` on.
std::vector<std::string> LinesFrom(const StepFile& file, int64_t from)
{
    std::vector<std::string> lines;
    std::istringstream in(Written(file));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // stoll stops at the first character that is not a digit, so "#13=IFCWALL(...)" gives 13.
        // The length check keeps a lone '#' from reaching stoll as an empty string, which would
        // throw.
        if (line.size() > 1 && line[0] == '#' && std::stoll(line.substr(1)) >= from)
            lines.push_back(line);
    }
    return lines;
}

// Replaces every quoted 22-character GlobalId by g1, g2, ... in order.
std::string Guids(const std::string& line, int& n)
{
    // The counter belongs to the caller and runs on from line to line, so a set and its relation
    // become g1 and g2 instead of both being g1.
    std::string out;
    size_t p = 0;
    while (p < line.size()) {
        // Quotes are paired blindly. A doubled quote as in 'Pset_It''s' is seen as two texts,
        // Pset_It and s, which are copied back unchanged because neither has 22 characters.
        const size_t open = line.find('\'', p);
        if (open == std::string::npos)
            break;
        const size_t close = line.find('\'', open + 1);
        if (close == std::string::npos)
            break;
        std::string text = line.substr(open + 1, close - open - 1);
        if (text.size() == 22 && text.find_first_not_of(kAlphabet) == std::string::npos)
            text = "g" + std::to_string(++n);
        out += line.substr(p, open + 1 - p) + text + "'";
        p = close + 1;
    }
    return out + line.substr(p);
}

// Wraps the records in the least header and trailer needed here. The data goes in as it is, so
// each record must bring its own semicolon; an empty string gives an empty data section.
std::string Model(const std::string& schema, const std::string& data)
{
    return "ISO-10303-21;\nHEADER;FILE_SCHEMA(('" + schema + "'));\nENDSEC;\nDATA;\n" + data +
           "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Gives the tests their fixed numbers: the owner history is #5, which new records with a GlobalId
// refer to, and the highest reference is #12, so the first added record becomes #13.
const std::string kHistory = "#5=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,0);\n#12=IFCWALL('w',#5,$,$,$,$,$,$);\n";

// Each call overwrites the same m.ifc in the given folder, so opening a second model replaces the
// file that the first one was read from.
std::unique_ptr<IfcStepFile> Open(const kvtest::TempDir& dir, const std::string& text)
{
    const std::string path = dir / "m.ifc";
    kvtest::WriteFile(path, text);
    return std::make_unique<IfcStepFile>(Wide(path));
}

TEST(IfcStepFileTest, GlobalIds)
{
    IfcStepFile file;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string guid = file.GenerateGuid();
        ASSERT_EQ(guid.size(), 22u);
        ASSERT_EQ(guid.find_first_not_of(kAlphabet), std::string::npos) << guid;
        // 22 characters of 6 bits hold 132 bits, but an id has only 128. The first character
        // therefore carries just two bits and can only be 0 to 3.
        ASSERT_NE(std::string("0123").find(guid[0]), std::string::npos) << guid;
        // Back to the 16 bytes: the version digit is 4.
        unsigned char bytes[16];
        // The first two characters make one byte, 2 + 6 bits: "3$" is 3 * 64 + 63 = 255.
        bytes[0] = static_cast<unsigned char>(kAlphabet.find(guid[0]) * 64 + kAlphabet.find(guid[1]));
        // The other 20 characters are five groups of four. Each group holds 24 bits, that is three
        // bytes, which together with the first byte makes 16.
        for (int g = 0; g < 5; ++g) {
            uint32_t n = 0;
            for (int k = 0; k < 4; ++k)
                n = n * 64 + static_cast<uint32_t>(kAlphabet.find(guid[2 + g * 4 + k]));
            bytes[1 + g * 3] = static_cast<unsigned char>(n >> 16);
            bytes[2 + g * 3] = static_cast<unsigned char>(n >> 8);
            bytes[3 + g * 3] = static_cast<unsigned char>(n);
        }
        // Byte 6 is the last byte of the second group (g = 1, 3 + 1 * 3). Its upper four bits hold
        // the version.
        ASSERT_EQ(bytes[6] >> 4, 4) << guid;
        seen.insert(guid);
    }
    // A set drops duplicates, so 200 entries mean that no id came twice.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(IfcStepFileTest, PropertySetWithRelation)
{
    kvtest::TempDir dir;
    auto file = Open(dir, Model("IFC2X3", kHistory));
    // This is 13 here, one above the wall of kHistory.
    const int64_t first = file->GetLastReferenceNumber() + 1;
    {
        auto set = file->AddRecordSet("IFCPROPERTYSET", L"Pset_Example", nullptr);
        set.AddPropertySingleRecord(L"Prop", std::wstring(L"v"), L"IfcLabel", L"");
        // Assigning also stores the set: the set's own record and the relation are written at this
        // point, after the properties they refer to. That closes the set for further additions.
        set.AssignToRef(12);
        // The refused property must leave no record behind either, as the three expected lines
        // below confirm.
        EXPECT_EQ(ThrownMessage([&] { set.AddPropertySingleBoolRecord(L"x", true, L""); }),
                  "IfcRecordSet is already stored and thus no longer editable");
    }
    int n = 0;
    std::vector<std::string> lines;
    for (const std::string& line : LinesFrom(*file, first))
        lines.push_back(Guids(line, n));
    // The numbers show the order of creation: the property #13, then the set #14 that lists it,
    // then the relation #15 that ties wall #12 to the set.
    const std::vector<std::string> expected = {
        "#13=IFCPROPERTYSINGLEVALUE('Prop',$,IFCLABEL('v'),$)",
        "#14=IFCPROPERTYSET('g1',#5,'Pset_Example',$,(#13))",
        "#15=IFCRELDEFINESBYPROPERTIES('g2',#5,$,$,(#12),#14)",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i] + ";");
}

TEST(IfcStepFileTest, RecordsOfEveryKind)
{
    kvtest::TempDir dir;
    for (const char* schema : {"IFC2X3", "IFC4"}) {
        SCOPED_TRACE(schema);
        const bool ifc4 = std::string(schema) == "IFC4";
        auto file = Open(dir, Model(schema, kHistory));
        EXPECT_EQ(file->IsIFC4(), ifc4);
        {
            auto quantities = file->AddRecordSet("IFCELEMENTQUANTITY", L"Qto", L"text");
            // Calling the object gives the nested set, so both areas go into the complex quantity
            // and not into the outer one. In the output #15 lists #13 and #14, while the outer set
            // #21 lists only #15.
            auto complex = quantities.AddComplexQuantityRefRecord(L"Layer");
            complex().AddQuantityArea(L"A1", 1.5);
            // A whole number is still written as a real, "2." with its point.
            complex().AddQuantityArea(L"A2", 2);
            quantities.AddQuantityCount(L"Count", 3);
            quantities.AddQuantityTime(L"T", 60);
            quantities.AddQuantityWeight(L"W", 7);
            quantities.AddQuantityVolume(L"V", 0.5);
            quantities.AddQuantityLength(L"L", 0.25);
            // The failure must not use up a number: the length before it is #20 and the set itself
            // follows as #21.
            EXPECT_EQ(ThrownMessage([&] { quantities.AddQuantityRefRecord("IFCQUANTITYMASS", L"M", 1); }),
                      "Unknown measure: IFCQUANTITYMASS");
            // Several targets share one relation record, in the order given: (#12,#5) in #22.
            quantities.AssignToRef(std::vector<int64_t>{12, 5});
        }
        {
            // The apostrophe has to come out doubled in the written name, see #37.
            auto props = file->AddRecordSet("IFCPROPERTYSET", L"Pset_It's", L"desc");
            props.AddPropertySingleRecord(L"Real", 2.5, L"IfcReal", L"");
            // The non-empty last argument brings two more records: the objective #25 that carries
            // the text, and #26 that links it to the property #24. Neither appears in the set's
            // own list, which goes from #24 to #27.
            props.AddPropertySingleRecord(L"Int", int64_t{4}, L"IfcInteger", L"CSN 1");
            // The bounds are written in the order they are passed, 9 before 1. The measure name
            // also stays as passed, IfcReal, while the single value above is written with IFCREAL.
            props.AddPropertyBoundedRecord(L"Bounds", 9.0, 1.0, L"IfcReal", L"");
            props.AddPropertyBoundedRecord(L"IntBounds", int64_t{9}, int64_t{1}, L"IFCINTEGER", L"");
            // The enumeration is a record of its own, #29. The set does not list it; it is reached
            // only through the last argument of the value record #30.
            StepRecord& enumeration = props.AddPropertyEnumerationRecord();
            StepRecord& value = props.AddPropertyEnumeratedValuesRecord(enumeration, L"Enum", L"d");
            // The values are filled in by hand after the record was added. Argument 2 is the value
            // list, and a Function argument with a name and one item is written as IFCLABEL('A').
            // The change reaches the output because the helper works on the record in the file,
            // not on a copy.
            value.arguments[2].items.push_back(StepArgument(StepArgument::Function));
            value.arguments[2].items.back().text = "IFCLABEL";
            value.arguments[2].items.back().items.emplace_back(L"A");
            // The description is passed by pointer so that it can be absent: this one gives 'ld',
            // the null below gives $.
            const std::wstring listDescription = L"ld";
            props.AddPropertyListRecord(L"List", &listDescription, L"");
            props.AddPropertyListRecord(L"List2", nullptr, L"");
            props.AddPropertyTableRecord(L"Table", L"");
            auto complex = props.AddComplexPropertyRefRecord(L"Cx");
            complex().AddPropertySingleBoolRecord(L"B", false, L"");
            // Adds a record with nothing but its name. The set lists it like the others, as #36.
            props.AddRefRecord("IFCPROPERTYREFERENCEVALUE", L"Ref");
        }
        // The simple quantities, the bounded values and the table have one more optional argument
        // in IFC4, so a line ends in "1.5,$)" there and in "1.5)" in IFC2X3. Lines without the
        // tail are the same in both schemas.
        const std::string tail = ifc4 ? ",$)" : ")";
        const std::vector<std::string> expected = {
            "#13=IFCQUANTITYAREA('A1',$,$,1.5" + tail,
            "#14=IFCQUANTITYAREA('A2',$,$,2." + tail,
            "#15=IFCPHYSICALCOMPLEXQUANTITY('Layer',$,(#13,#14),'layer',$,$)",
            "#16=IFCQUANTITYCOUNT('Count',$,$,3." + tail,
            "#17=IFCQUANTITYTIME('T',$,$,60." + tail,
            "#18=IFCQUANTITYWEIGHT('W',$,$,7." + tail,
            "#19=IFCQUANTITYVOLUME('V',$,$,0.5" + tail,
            "#20=IFCQUANTITYLENGTH('L',$,$,0.25" + tail,
            "#21=IFCELEMENTQUANTITY('g1',#5,'Qto',$,'text',(#15,#16,#17,#18,#19,#20))",
            "#22=IFCRELDEFINESBYPROPERTIES('g2',#5,$,$,(#12,#5),#21)",
            "#23=IFCPROPERTYSINGLEVALUE('Real',$,IFCREAL(2.5),$)",
            "#24=IFCPROPERTYSINGLEVALUE('Int',$,IFCINTEGER(4),$)",
            "#25=IFCOBJECTIVE('Definice souvisejici normy',$,.HARD.,'CSN 1',$,$,$,$,$,.SPECIFICATION.,$)",
            "#26=IFCRESOURCECONSTRAINTRELATIONSHIP($,$,#25,(#24))",
            std::string("#27=IFCPROPERTYBOUNDEDVALUE('Bounds',$,IfcReal(9.),IfcReal(1.),$") + tail,
            std::string("#28=IFCPROPERTYBOUNDEDVALUE('IntBounds',$,IFCINTEGER(9),IFCINTEGER(1),$") + tail,
            "#29=IFCPROPERTYENUMERATION('',(),$)",
            "#30=IFCPROPERTYENUMERATEDVALUE('Enum','d',(IFCLABEL('A')),#29)",
            "#31=IFCPROPERTYLISTVALUE('List','ld',(),$)",
            "#32=IFCPROPERTYLISTVALUE('List2',$,(),$)",
            "#33=IFCPROPERTYTABLEVALUE('Table',$,(),(),$,$,$" + tail,
            "#34=IFCPROPERTYSINGLEVALUE('B',$,IFCBOOLEAN(.F.),$)",
            "#35=IFCCOMPLEXPROPERTY('Cx',$,'',(#34))",
            "#36=IFCPROPERTYREFERENCEVALUE('Ref')",
            "#37=IFCPROPERTYSET('g3',#5,'Pset_It''s','desc',(#23,#24,#27,#28,#30,#31,#32,#33,#35,#36))",
        };
        // Starts again for each schema, so both runs expect g1 to g3.
        int n = 0;
        std::vector<std::string> lines;
        for (const std::string& line : LinesFrom(*file, 13))
            lines.push_back(Guids(line, n));
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], expected[i] + ";");
    }
}

TEST(IfcStepFileTest, OwnerHistoryIsNeededBeforeAnythingIsWritten)
{
    kvtest::TempDir dir;
    auto old = Open(dir, Model("IFC2X3", "#12=IFCWALL('w',$,$,$,$,$,$,$);\n"));
    // In IFC2X3 a record with a GlobalId needs an owner history to refer to, and this model holds
    // only a wall.
    EXPECT_EQ(ThrownMessage([&] { old->AddGuidRecord("IFCPROPERTYSET"); }),
              "IFCOWNERHISTORY record MUST be added to the file prior to guid element");
    EXPECT_EQ(old->GetDataRecords().size(), 1u) << "no half-written record";
    {
        auto set = old->AddRecordSet("IFCPROPERTYSET", L"P", nullptr);
        // The set can be created without a history; the demand comes when it is stored.
        EXPECT_EQ(ThrownMessage([&] { set.Store(); }),
                  "IFCOWNERHISTORY record MUST be added to the file prior to guid element");
    } // the destructor's failure is logged, not thrown
    EXPECT_EQ(old->GetDataRecords().size(), 1u);

    auto ifc4 = Open(dir, Model("IFC4", "#12=IFCWALL('w',$,$,$,$,$,$,$);\n"));
    // IFC4 lets the owner history be left out: the record gets its GlobalId and an undefined
    // second argument, and the reference is reported as 0.
    StepRecord& record = ifc4->AddGuidRecord("IFCPROPERTYSET");
    ASSERT_EQ(record.arguments.size(), 2u);
    EXPECT_EQ(record.arguments[1].type, StepArgument::Undefined);
    EXPECT_EQ(ifc4->GetOwnerHistoryRef(), 0);
}

// One unit assignment and the scales it must give. A scale tells how many of the file's units make
// one metre, square metre, cubic metre, kilogram, radian or second, so a file in millimetres has
// the length 1000.
struct UnitCase
{
    std::string units;
    double length, area, volume, mass, angle, time;
};

TEST(IfcStepFileTest, UnitScales)
{
    // About 3.28 feet in a metre.
    const double foot = 1 / 0.3048;
    // No units means 1 throughout. A prefix counts once per dimension: milli on square metres
    // gives 1000 * 1000, centi on cubic metres 100 * 100 * 100, both 1e6. Mass is relative to the
    // kilogram, so plain grams give 1000. Derived and monetary units and the dangling #77 are
    // passed over. A conversion multiplies its factor by the scale of its base unit: an inch of
    // 25.4 millimetres is 0.0254 m and gives 1 / 0.0254.
    const UnitCase cases[] = {
        {"", 1, 1, 1, 1, 1, 1},
        {"#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);#2=IFCSIUNIT(*,.AREAUNIT.,.MILLI.,.SQUARE_METRE.);"
         "#3=IFCSIUNIT(*,.VOLUMEUNIT.,.CENTI.,.CUBIC_METRE.);#4=IFCSIUNIT(*,.MASSUNIT.,$,.GRAM.);"
         "#5=IFCSIUNIT(*,.TIMEUNIT.,.KILO.,.SECOND.);#9=IFCUNITASSIGNMENT((#1,#2,#3,#4,#5));",
         1000, 1e6, 1e6, 1000, 1, 0.001},
        {"#1=IFCSIUNIT(*,.MASSUNIT.,.KILO.,.GRAM.);#2=IFCSIUNIT(*,.LENGTHUNIT.,.DECI.,.METRE.);"
         "#3=IFCDERIVEDUNIT((),.USERDEFINED.,$);#4=IFCMONETARYUNIT(.EUR.);#9=IFCUNITASSIGNMENT((#1,#2,#3,#4,#77));",
         10, 1, 1, 1, 1, 1},
        {"#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);#2=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),#1);"
         "#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',#2);#5=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);"
         "#6=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#5);"
         "#7=IFCCONVERSIONBASEDUNIT(#4,.PLANEANGLEUNIT.,'DEGREE',#6);#9=IFCUNITASSIGNMENT((#3,#7));",
         foot, 1, 1, 1, 1 / 0.0174532925199433, 1},
        {"#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);#2=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(25.4),#1);"
         "#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'INCH',#2);#9=IFCUNITASSIGNMENT((#3));",
         1 / 0.0254, 1, 1, 1, 1, 1},
    };
    kvtest::TempDir dir;
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.units);
        auto file = Open(dir, Model("IFC2X3", c.units));
        // The tolerance grows with the expected value, so 1e6 and 0.001 are held to the same nine
        // digits or so.
        EXPECT_NEAR(file->GetLengthScale(), c.length, 1e-9 * c.length);
        EXPECT_NEAR(file->GetAreaScale(), c.area, 1e-9 * c.area);
        EXPECT_NEAR(file->GetVolumeScale(), c.volume, 1e-9 * c.volume);
        EXPECT_NEAR(file->GetMassScale(), c.mass, 1e-9 * c.mass);
        EXPECT_NEAR(file->GetPlaneAngleScale(), c.angle, 1e-9 * c.angle);
        EXPECT_NEAR(file->GetTimeScale(), c.time, 1e-9 * c.time);
    }
}

TEST(IfcStepFileTest, UnitFailures)
{
    struct Case
    {
        std::string units;
        std::string message;
    };
    const std::string unknown = "Unknown unit structure";
    // A dangling reference is skipped in the assignment itself but is an error inside a
    // conversion, because the factor cannot be worked out without it. A zero factor is refused
    // since the scale is its inverse. In the case where #2 and #3 refer to each other, opening
    // must end with the message instead of following the loop forever.
    const Case cases[] = {
        {"#1=IFCSIUNIT(*,.LENGTHUNIT.,.MICRO.,.METRE.);#9=IFCUNITASSIGNMENT((#1));",
         "Unsupported unit prefix multiplicator: MICRO"},
        {"#1=IFCSIUNIT(*,.LENGTHUNIT.,'MILLI',.METRE.);#9=IFCUNITASSIGNMENT((#1));", "Invalid unit prefix"},
        {"#1=IFCUNITX(*,.LENGTHUNIT.,$,.METRE.);#9=IFCUNITASSIGNMENT((#1));", unknown},
        {"#1=IFCSIUNIT(*,'LENGTHUNIT',$,.METRE.);#9=IFCUNITASSIGNMENT((#1));", unknown},
        {"#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',#2);#9=IFCUNITASSIGNMENT((#3));", unknown},
        {"#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',$);#9=IFCUNITASSIGNMENT((#3));", unknown},
        {"#2=IFCMEASUREWITHUNIT(0.3048,#1);#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',#2);"
         "#9=IFCUNITASSIGNMENT((#3));",
         unknown},
        {"#2=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE('x'),#1);#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',#2);"
         "#9=IFCUNITASSIGNMENT((#3));",
         unknown},
        {"#2=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),#1);#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',#2);"
         "#9=IFCUNITASSIGNMENT((#3));",
         unknown},
        {"#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);#2=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.),#1);"
         "#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',#2);#9=IFCUNITASSIGNMENT((#3));",
         unknown},
        {"#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);#2=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(1.),#1);"
         "#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',#3);#9=IFCUNITASSIGNMENT((#3));",
         unknown},
        {"#9=IFCUNITASSIGNMENT(#3);", unknown},
        {"#9=IFCUNITASSIGNMENT(('x'));", unknown},
    };
    kvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        const std::string path = dir / "u.ifc";
        kvtest::WriteFile(path, Model("IFC2X3", c.units));
        // Constructing the file is enough to get the error, so the units are evaluated on opening
        // and not when a scale is first asked for.
        EXPECT_EQ(ThrownMessage([&] { IfcStepFile f(Wide(path)); }), c.message);
    }
    // A narrow path is taken too.
    const std::string path = dir / "ok.ifc";
    kvtest::WriteFile(path, Model("IFC2X3", ""));
    EXPECT_NO_THROW(IfcStepFile f(path));
}

// Sets added to the samples, read back by web-ifc with the model's units.
TEST(IfcStepFileTest, WebIfcReadsAddedSets)
{
    KVTEST_NEED_CORPORA();
    if (WebIfcFolder().empty())
        GTEST_SKIP() << "web-ifc is not installed (scripts/install-deps)";
    // A sample model, the type of the element that gets the sets, and the length text that web-ifc
    // must report for it.
    struct Sample
    {
        const char* name;
        const char* element;
        const char* expectedLength;
        bool ifc4;
    };
    // Both models measure lengths in millimetres: the 2.5 passed in below is in metres and is
    // written as 2500. The area of 2.5 stays as it is, since areas follow their own unit.
    const Sample samples[] = {{"IfcOpenHouse_IFC4.ifc", "IFCWALLSTANDARDCASE", "2500.", true},
                              {"Sample_entities.ifc", "IFCELECTRICDISTRIBUTIONPOINT", "2500.", false}};
    kvtest::TempDir dir;
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        IfcStepFile file(Wide(kvtest::Corpus(std::string("ifc/") + s.name)));
        EXPECT_EQ(file.IsIFC4(), s.ifc4);
        const StepRecord* element = file.NextRecord(s.element, nullptr);
        ASSERT_NE(element, nullptr);
        // Only the number is used from here on, so nothing below relies on the pointer once
        // records are added.
        const int64_t elementRef = element->referenceNumber;
        const int64_t first = file.GetLastReferenceNumber() + 1;
        int64_t length = 0, area = 0, property = 0, relation = 0;
        {
            auto quantities = file.AddRecordSet("IFCELEMENTQUANTITY", L"Qto_Korvel", L"measured");
            length = quantities.AddQuantityLength(L"Length", 2.5).referenceNumber;
            area = quantities.AddQuantityArea(L"Area", 2.5).referenceNumber;
            quantities.AssignToRef(elementRef);
            auto props = file.AddRecordSet("IFCPROPERTYSET", L"Pset_Korvel", nullptr);
            // web-ifc takes no surrogate half alone in a group, so no emoji here.
            property =
                props.AddPropertySingleRecord(L"Note", std::wstring(L"\u00e4 it's"), L"IfcLabel", L"").referenceNumber;
            props.AssignToRef(elementRef);
            // Right after the assignment the last number is that of the relation record. It must
            // be read before anything else is added.
            relation = file.GetLastReferenceNumber();
        }
        const std::string out = dir / "added.ifc";
        {
            std::string bytes;
            StringOutputStream stream(bytes);
            file.Write(stream);
            kvtest::WriteFile(out, bytes);
        }
        std::vector<std::string> ids;
        // Asks for each added record by number, including the sets and relations that are not
        // checked one by one.
        for (int64_t id = first; id <= file.GetLastReferenceNumber(); ++id)
            ids.push_back(std::to_string(id));
        std::vector<std::string> args = {out};
        args.insert(args.end(), ids.begin(), ids.end());
        const kvtest::ProcessResult peer = Node("dump_lines.js", args);
        ASSERT_EQ(peer.exitCode, 0) << peer.out << peer.err;
        std::map<int64_t, std::string> lines;
        std::istringstream in(peer.out);
        std::string line;
        // Keeps the lines that begin with a record number and ignores other output. An id that is
        // missing reads as an empty string below and fails its comparison with a clear message.
        while (std::getline(in, line))
            if (!line.empty() && isdigit(static_cast<unsigned char>(line[0])))
                lines[std::stoll(line)] = line;
        // The additional IFC4 argument of a quantity is left empty and comes back as null.
        const std::string formula = s.ifc4 ? ",null]" : "]";
        EXPECT_EQ(lines[length], std::to_string(length) +
                                     " IfcQuantityLength [{\"type\":1,\"value\":\"Length\"},null,null,"
                                     "{\"type\":4,\"value\":\"" +
                                     s.expectedLength + "\"}" + formula);
        const std::string areaValue = s.ifc4 ? "2.5" : "2.5";
        EXPECT_NE(lines[area].find("{\"type\":4,\"value\":\"" + areaValue + "\"}" + formula), std::string::npos)
            << lines[area];
        EXPECT_NE(lines[property].find("IfcPropertySingleValue [{\"type\":1,\"value\":\"Note\"},null,{\"type\":2,"),
                  std::string::npos)
            << lines[property];
        // The reader has undone the escapes: the umlaut is plain UTF-8 and the apostrophe is
        // single again.
        EXPECT_NE(lines[property].find("\"value\":\"\xC3\xA4 it's\"}"), std::string::npos) << lines[property];
        EXPECT_NE(lines[relation].find("IfcRelDefinesByProperties"), std::string::npos) << lines[relation];
        EXPECT_NE(lines[relation].find("{\"type\":5,\"value\":" + std::to_string(elementRef) + "}"), std::string::npos)
            << lines[relation];
        IfcStepFile back(Wide(out));
        // Argument 2 is the IFCLABEL(...) wrapper, so the text is its first item.
        EXPECT_EQ(back.FindRecordByRef(property)->arguments[2].items[0].GetUnescapedStringValue(), L"\u00e4 it's");
    }
}

} // namespace
