// Numbers in the files the framework reads and writes (user data, catalogue
// sections, STEP, IFC user data, terrain points) keep the "C" form when the
// host or a library has switched the process to a locale with a decimal
// comma.
#include "Catalogue/CMaterialXMLParser.h"
#include "Elements/GeoMesh.h"
#include "Foundation/KVXMLUtils.h"
#include "Ifc/IFCUserData.h"
#include "Ifc/StepFile.h"
#include "Streams/StringStreams.h"
#include "UserData/ElementSynchronisationInfo.h"

#include "support/Locale.h"
#include "support/TestSupport.h"
#include "support/XmlText.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <functional>
#include <locale>
#include <string>
#include <vector>

namespace {

using kvtest::PrintXml;

// Scales by a million and cuts to a whole number, because std::to_string prints an integer without
// a decimal separator in either locale. 1.25 becomes 1250000; digits past the sixth decimal are
// dropped.
std::string Num(double value)
{
    // Compared as exact bits, not through a locale.
    return std::to_string(static_cast<long long>(value * 1000000));
}

// One read or write path, boiled down to a single string, so the same expected text serves for
// both locales.
struct Format
{
    const char* what;
    std::function<std::string(kvtest::TempDir&)> run;
    std::string expected;
};

// Builds the table anew on each call. The lambdas capture nothing and get their directory as an
// argument, so running one case twice gives independent results.
std::vector<Format> Formats()
{
    return {
        {"ETICS anchors read from the catalogue and written to user data",
         [](kvtest::TempDir&) {
             TiXmlDocument in;
             // Rjoint has letters after the number and InSituForce an exponent: the reader stops
             // at 1.25 and takes 2e3 as 2000, and the writer puts out plain digits.
             in.Parse("<Etics><Anchors><Anchor guid=\"g\" Name=\"A\" Rpanel=\"0.5\" Rjoint=\"1.25abc\" "
                      "InSituForce=\"2e3\"/></Anchors></Etics>");
             EticsStruct etics;
             CMaterialXMLParser::ProcessEtics(in.RootElement(), etics);
             TiXmlElement out("Etics");
             CMaterialXMLParser::DumpEtics(etics, &out);
             // The parsed value is checked beside the written text. With the text alone, a misread
             // number that was written back the same way could pass unnoticed.
             return Num(etics.anchors.at(0).Rpanel) + " " + PrintXml(*out.FirstChildElement("Anchors"));
         },
         "500000 <Anchors><Anchor Name=\"A\" guid=\"g\" Montage=\"\" Rpanel=\"0.5\" Rjoint=\"1.25\" "
         "InSituForce=\"2000\" /></Anchors>"},
        {"boundary conditions read from the catalogue and written to user data",
         [](kvtest::TempDir&) {
             TiXmlDocument in;
             // Decimal commas in the input itself are accepted too: 0,75 and 0,5 are read as
             // fractions and written back with a dot, whatever the locale. IsInternal is False, so
             // the condition lands in the exterior part.
             in.Parse("<ThermalProperties a=\"1\"><BoundaryCondition IsInternal=\"False\" safetyRhMargin=\"0.5\" "
                      "Rhsicr=\"0,75\"><Air t=\"20.5\" rh=\"0,5\"/></BoundaryCondition></ThermalProperties>");
             ThermalPropertiesStruct thermal;
             CMaterialXMLParser::ReadThermalProperties(in.RootElement(), thermal);
             TiXmlElement out("ExteriorCondition");
             CMaterialXMLParser::DumpBoundaryConditions(thermal.exterior, &out);
             return PrintXml(out);
         },
         "<ExteriorCondition safetyRhMargin=\"0.5\" Rhsicr=\"0.75\"><Air rh=\"0.5\" t=\"20.5\" />"
         "</ExteriorCondition>"},
        {"element synchronisation written to user data and read back",
         [](kvtest::TempDir&) {
             ElementSynchronisationInfo info;
             // The tiny z forces the exponent form, written as 1e-07, while the other two stay in
             // plain notation.
             info.position_offset = {0.5, -1.25, 1e-7};
             info.position_origin_z = 2.75;
             TiXmlElement out("ElementSynchronisation");
             info.ToXml(&out);
             // Reads the element that was just written, so y and the origin height pass through
             // both the writer and the reader.
             const ElementSynchronisationInfo back(&out, "");
             const std::string text = PrintXml(out);
             const size_t z = text.find("<PositionOriginZ>");
             // Cuts out only the two number-bearing pieces. The offset piece keeps its closing
             // mark because of the + 2; the origin piece ends before its closing tag, which is why
             // the expected text stops at 2.75.
             return text.substr(text.find("<PositionOffset"),
                                text.find("/>", text.find("<PositionOffset")) + 2 - text.find("<PositionOffset")) +
                    " " + text.substr(z, text.find("</PositionOriginZ>") - z) + " " + Num(back.position_offset.y) +
                    " " + Num(back.position_origin_z);
         },
         "<PositionOffset x=\"0.5\" y=\"-1.25\" z=\"1e-07\" /> <PositionOriginZ>2.75 -1250000 2750000"},
        {"STEP reals read and written",
         [](kvtest::TempDir& dir) {
             // The same kind of real in several spellings: a whole value keeps its trailing dot as
             // 1., while 1.E-3 comes back as 0.001 and 2.5E2 as 250., again with the dot.
             kvtest::WriteFile(dir / "r.ifc", "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC2X3'));ENDSEC;DATA;"
                                              "#1=IFCX(0.25,1.,1.E-3,2.5E2,-0.5);ENDSEC;END-ISO-10303-21;");
             const std::string path = dir / "r.ifc";
             StepFile file(std::wstring(path.begin(), path.end()));
             // The new record gets the next free number, #2, and covers a real that was never
             // parsed from text.
             file.AddRecord("IFCY").arguments.emplace_back(0.125);
             std::string bytes;
             StringOutputStream out(bytes);
             file.Write(out);
             // The end marker includes the line break and END, so it finds the ENDSEC that closes
             // the data and not the one after the header.
             return bytes.substr(bytes.find("#1="), bytes.find("ENDSEC;\r\nEND") - bytes.find("#1="));
         },
         "#1=IFCX(0.25,1.,0.001,250.,-0.5);\r\n#2=IFCY(0.125);\r\n"},
        {"IFC user data reals",
         [](kvtest::TempDir&) {
             IFCUserData data;
             IFCUserDataProperty p = data.GetPropertySet(L"S").GetProperty(L"P");
             p.GetValueType(0).SetType(L"IfcReal", L"real");
             IFCUserDataValue v = p.GetValue(0, 0);
             v.SetValue(2.5);
             // The number overload is checked by its stored text, which carries a long row of
             // trailing zeros.
             const std::string stored = KVXMLUtils::WcharToUtf8(v.GetValueAsString());
             // The text overload covers the other direction: a string with a dot has to be parsed
             // as 0.75 by GetValueAsReal.
             v.SetValue(std::wstring(L"0.75"));
             return stored + " " + Num(v.GetValueAsReal());
         },
         "2.50000000000000000 750000"},
        {"terrain points",
         [](kvtest::TempDir& dir) {
             // Here the comma separates fields, so a locale-bound parser could swallow it as a
             // decimal mark. The last z uses an exponent and has to come out as 10.
             kvtest::WriteFile(dir / "t.txt", "0.5,1.25,2.5\n1.5,0.25,3.75\n2.5,2.5,1e1\n");
             GeoMesh mesh;
             const std::string narrow = dir / "t.txt";
             const std::wstring path(narrow.begin(), narrow.end());
             // The return code leads the result; the expected 0 stands before the three points.
             std::string out = std::to_string(mesh.LoadFromFile(path, false));
             for (const Point3DKV& p : mesh.GetAllPoints().points)
                 out += " " + Num(p.x) + "," + Num(p.y) + "," + Num(p.z);
             return out;
         },
         "0 500000,1250000,2500000 1500000,250000,3750000 2500000,2500000,10000000"},
    };
}

// The process locale, and the C++ global one, switched to a decimal comma.
class GermanProcess
{
public:
    // global_ copies the C++ locale that was in force on entry, for the destructor to put back.
    GermanProcess() : global_(std::locale())
    {
        if (!comma_.active())
            return;
        try {
            // With a null name setlocale only reports the current locale. Constructing std::locale
            // from that name throws if the C++ library does not know it; the C side then stays
            // switched and active() still returns true.
            std::locale::global(std::locale(setlocale(LC_ALL, nullptr)));
        } catch (const std::runtime_error&) {}
    }
    // The body runs before the members are destroyed, so the C++ locale is back before comma_
    // goes.
    ~GermanProcess() { std::locale::global(global_); }
    bool active() const { return comma_.active(); }

private:
    std::locale global_;
    kvtest::CommaLocale comma_;
};

TEST(NumbersInFiles, SameBytesAndValuesUnderADecimalCommaLocale)
{
    // The first pass runs before any switch, so a failure here points to the format itself and not
    // to the locale.
    for (const Format& f : Formats()) {
        SCOPED_TRACE(f.what);
        kvtest::TempDir dir;
        EXPECT_EQ(f.run(dir), f.expected) << "C locale";
    }
    // Has to live until the end of the test, since its destructor ends the switch. A skip below
    // does not undo failures recorded in the first pass.
    GermanProcess german;
    if (!german.active())
        GTEST_SKIP() << "no locale with a decimal comma (scripts/install-deps generates de_DE.UTF-8)";
    char probe[16];
    // Proves that the switch reached the C library. If printf still wrote 0.25, the second pass
    // would only repeat the first, so the assertion stops the test.
    std::snprintf(probe, sizeof probe, "%.2f", 0.25);
    ASSERT_STREQ(probe, "0,25") << "the process writes decimal commas now";
    for (const Format& f : Formats()) {
        SCOPED_TRACE(f.what);
        kvtest::TempDir dir;
        EXPECT_EQ(f.run(dir), f.expected) << "decimal-comma locale";
    }
}

} // namespace
