// The cadastre reader: fields, hashes, connections, rows into the model,
// required columns, progress and files it cannot read.
#include "Foundation/MKVProgressListener.h"
#include "VfkTestSupport.h"
#include "support/LoggedErrors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

using kvtest::ReadVfk;

namespace {

// An empty field shows as two bars side by side, which makes it visible in a comparison.
std::string Fields(const VfkParser::Fields& f)
{
    std::string out;
    for (int i = 0; i < f.count; ++i)
        out += (i ? "|" : "") + std::string(f.items[i]);
    return out;
}

// The points of a line as "x,y" pairs.
std::string PointsOf(const VfkData& data, const std::vector<VfkPointRef>& refs)
{
    std::string out;
    for (const VfkPointRef& r : refs) {
        if (!out.empty())
            out += ' ';
        // A negative index marks a point that was not found. It has to be caught before the cast
        // to size_t, which would turn it into a huge index.
        if (r.pointIndex < 0) {
            out += "missing";
            continue;
        }
        const VfkPoint& p = data.points[static_cast<size_t>(r.pointIndex)];
        // The cast drops decimals, so this suits tests with whole coordinates. It also turns the
        // -0.0 of a negated zero into a plain 0.
        out += std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
    }
    return out;
}

class VfkReader : public kvtest::RootedTest
{
protected:
    kvtest::TempDir dir_;
};

} // namespace

TEST(VfkFields, SplitAtEverySeparatorAndKeepTheFirst64)
{
    VfkParser::Fields f;
    // Quotes do not protect a separator, so "a;b" falls into two fields with one quote each. The
    // last semicolon is followed by an empty field, which makes six.
    VfkParser::SplitFields("&DSOBR;1;;\"a;b\";", f);
    EXPECT_EQ(f.count, 6);
    EXPECT_EQ(Fields(f), "&DSOBR|1||\"a|b\"|");
    // An index outside the fields gives an empty text, so code reading a short row needs no check
    // of its own.
    EXPECT_TRUE(f[6].empty());
    EXPECT_TRUE(f[-1].empty());

    // This makes 100 fields: the block name and the numbers 1 to 99. Field 63 therefore holds
    // "63", and the 36 fields after it are dropped.
    std::string wide = "&DX";
    for (int i = 1; i < 100; ++i)
        wide += ";" + std::to_string(i);
    VfkParser::SplitFields(wide, f);
    EXPECT_EQ(f.count, 64);
    EXPECT_EQ(f[63], "63") << "the 64th field ends at its own separator";
}

TEST(VfkFields, HashIsFnv1OverSignedBytes)
{
    // An empty ID gives the 32-bit FNV offset basis, though the hash is kept in 64 bits.
    EXPECT_EQ(VfkParser::HashId(""), 2166136261ULL);
    // FNV-1 multiplies first and then applies the byte: 2166136261 * 16777619 = 36342608889142559,
    // and XOR with 49, the code of "1", gives the value here. The other order would be FNV-1a and
    // give different numbers.
    EXPECT_EQ(VfkParser::HashId("1"), 36342608889142574ULL);
    EXPECT_EQ(VfkParser::HashId("ab"), 3766795653166345528ULL);
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(VfkParser::HashId("\xC8"
                                "a"),
              14679948421969303572ULL)
        << "bytes above 127 are sign-extended";
    EXPECT_EQ(VfkParser::HashId("4539072306"), 5349789425092064580ULL);
}

TEST(VfkFields, BlockCodesAndColumns)
{
    // Names must match as a whole and in upper case. Anything else, including a block the reader
    // has no use for, gives 0.
    const std::pair<const char*, int> codes[] = {
        {"SOBR", 101},   {"SBP", 102}, {"SBM", 103},   {"HP", 113},    {"OP", 114},     {"OB", 125},
        {"KATUZE", 10},  {"DPM", 136}, {"HBPEJ", 157}, {"OBPEJ", 158}, {"TYPBUD", 200}, {"BUD", 210},
        {"OBDEBO", 230}, {"sobr", 0},  {"SOBRX", 0},   {"", 0},        {"PAR", 0}};
    for (const auto& [name, code] : codes)
        EXPECT_EQ(VfkParser::GetBlockCode(name), code) << name;

    VfkParser::Fields f;
    VfkParser::SplitFields("&BSOBR;ID N30;SOURADNICE_Y N10.2;SOURADNICE_X N10.2;ID2 N3;IDX", f);
    // The name ends at the blank before the type, so "ID" does not match "ID2". Positions count
    // the block name as 0, so they fit the fields of the data rows directly.
    EXPECT_EQ(VfkParser::FindColumn(f, "ID"), 1);
    EXPECT_EQ(VfkParser::FindColumn(f, "SOURADNICE_X"), 3);
    EXPECT_EQ(VfkParser::FindColumn(f, "IDX"), 5) << "a name without a type";
    // The beginning of a column name is not a match, and -1 reports that none was found.
    EXPECT_EQ(VfkParser::FindColumn(f, "SOURADNICE"), -1);
    EXPECT_EQ(VfkParser::FindColumn(f, "KOD"), -1);
}

TEST(VfkFields, ConnectionParameters)
{
    // A 15 followed by a number becomes code 152 with that number as parameter, while a bare 15
    // stays 15. Quotes and leading blanks are skipped, and reading stops at the first character
    // that is no digit. Text without a usable code, such as "", "x" or "-15", gives 17.
    struct Case
    {
        const char* text;
        int32_t code;
        double parameter;
    } cases[] = {
        {"15 2.5", 152, 2.5}, {"\"15 2.5\"", 152, 2.5},
        {"15", 15, 0},        {"\"15\"", 15, 0},
        {"16", 16, 0},        {"\"16\"", 16, 0},
        {"7", 17, 0},         {"", 17, 0},
        {"\"\"", 17, 0},      {"3", 3, 0},
        {"4", 4, 0},          {"11", 11, 0},
        {"  4", 4, 0},        {"x", 17, 0},
        {"15x", 15, 0},       {"-15", 17, 0},
    };
    for (const Case& c : cases) {
        int32_t code = 0;
        // No case expects -1, so a parameter left unset would be noticed.
        double parameter = -1;
        VfkParser::ParseConnection(c.text, code, parameter);
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_DOUBLE_EQ(parameter, c.parameter) << c.text;
    }
}

TEST(VfkFields, NumbersInTheClassicForm)
{
    EXPECT_DOUBLE_EQ(VfkParser::ToNumber(" 1000.5"), 1000.5);
    EXPECT_DOUBLE_EQ(VfkParser::ToNumber("-2.25x"), -2.25);
    // A comma ends the number, so "1,5" reads as 1. Text that does not start with a number gives 0
    // and no error.
    EXPECT_DOUBLE_EQ(VfkParser::ToNumber("1,5"), 1.0);
    EXPECT_DOUBLE_EQ(VfkParser::ToNumber(""), 0.0);
    EXPECT_DOUBLE_EQ(VfkParser::ToNumber("abc"), 0.0);
    EXPECT_EQ(VfkParser::ToInteger(" 42;"), 42);
    // Reading stops at the point, which gives -7 and not -8.
    EXPECT_EQ(VfkParser::ToInteger("-7.9"), -7);
    // A number too large for 64 bits is held at the limit and does not wrap round.
    EXPECT_EQ(VfkParser::ToInteger("99999999999999999999999"), INT64_MAX);
}

TEST_F(VfkReader, HeadersOnlyGiveAnEmptyModel)
{
    auto m = ReadVfk(dir_, "&HVERZE;\"6.0\"\r\n&HCODEPAGE;\"EE8MSWIN1250\"\r\n&K\r\n");
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(m.data->points.empty());
    EXPECT_TRUE(m.data->parcels.empty());
    EXPECT_FALSE(m.data->HasExtent());
    // The defaults come from Finalize, so the reader finishes the model even for a file without
    // data.
    EXPECT_EQ(m.data->buildingTypes.size(), 6u) << "the default building types";

    // The last line has no line end and must still be accepted.
    auto k = ReadVfk(dir_, "&K", "k.vfk");
    EXPECT_TRUE(k.ok);
    EXPECT_TRUE(k.data->points.empty());
}

TEST_F(VfkReader, PointsAreNegatedAndSwapped)
{
    // Both coordinates change sign, so the row with the smaller first value gives the larger x: -3
    // becomes maxX 3. Bounds taken before the change of sign would be the wrong way round.
    auto m = ReadVfk(dir_, std::string(kvtest::kSobrDef) + "&DSOBR;1;1000.5;2000.25\r\n&DSOBR;2;-3;4\r\n");
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.data->points.size(), 2u);
    EXPECT_DOUBLE_EQ(m.data->points[0].x, -1000.5);
    EXPECT_DOUBLE_EQ(m.data->points[0].y, -2000.25);
    EXPECT_DOUBLE_EQ(m.data->minX, -1000.5);
    EXPECT_DOUBLE_EQ(m.data->maxX, 3);
    EXPECT_DOUBLE_EQ(m.data->minY, -2000.25);
    EXPECT_DOUBLE_EQ(m.data->maxY, -4);
}

TEST_F(VfkReader, BoundaryListsByOrdinal)
{
    std::string text = std::string(kvtest::kSobrDef);
    // Point i becomes (-i, 0) in the model, so "-4,0" in the results below stands for the point
    // with ID 4.
    for (int i = 1; i <= 6; ++i)
        text += "&DSOBR;" + std::to_string(i) + ";" + std::to_string(i) + ";0\r\n";
    text += kvtest::kSbpDef;
    text += "&DSBP;1;1;1;;10;;4\r\n&DSBP;2;2;2;;10;;4\r\n&DSBP;3;4;4;;10;;4\r\n"; // ordinal 3 missing
    text += "&DSBP;4;5;1;;11;;4\r\n&DSBP;5;6;1;;11;;4\r\n&DSBP;6;1;2;;11;;4\r\n"; // ordinal 1 twice
    text += "&DSBP;7;3;0;;11;;4\r\n&DSBP;8;3;1000;;11;;4\r\n";                    // left out
    text += "&DSBP;9;99;3;;11;;4\r\n";                                            // no such point
    text += kvtest::kHpDef;
    // The point lists of the SBP block are gathered first and then looked up by the ID of each HP
    // row, which is why this block comes last.
    text += "&DHP;10;21900;100;200\r\n&DHP;11;21900;100;\r\n&DHP;12;21900;300;\r\n";
    kvtest::LoggedErrors log;
    testing::internal::CaptureStdout();
    auto m = ReadVfk(dir_, text);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.data->parcelBoundaries.size(), 2u) << "HP 12 has no points";
    // The list has a gap at ordinal 3, which is place 2 counted from 0. Finalize warns about it
    // and closes the gap.
    EXPECT_EQ(PointsOf(*m.data, m.data->parcelBoundaries[0].points), "-1,0 -2,0 -4,0");
    // Ordinal 1 came twice, first with point 5 and then with point 6, and the later row holds.
    // Ordinal 3 names point 99, which does not exist, hence the second warning.
    EXPECT_EQ(PointsOf(*m.data, m.data->parcelBoundaries[1].points), "-6,0 -1,0");
    EXPECT_EQ(out,
              "[Warning]: Parcel border polyline point missing (point index = 2, parcel ID1 = 100, parcel ID2 = 200)\n"
              "[Warning]: Parcel border polyline point missing (point index = 2, parcel ID1 = 100, parcel ID2 = )\n");
    EXPECT_EQ(m.data->parcels.size(), 2u);
    EXPECT_EQ(m.data->parcels.at("100").boundaryLines, (std::vector<int32_t>{0, 1}));
    // A boundary without points is left out before its parcels are made, so parcel 300 does not
    // appear.
    EXPECT_EQ(m.data->parcels.count("300"), 0u);
    const std::string logged = CUtils::WstringToStringUTF8(CKVLoggerTestAccess::ConsoleBuffer());
    const std::string mark = "\"SBP\" with an ordinal";
    const size_t first = logged.find(mark);
    EXPECT_NE(first, std::string::npos);
    // Two rows have an ordinal outside the range, 0 and 1000, but the message is written once.
    EXPECT_EQ(logged.find(mark, first + 1), std::string::npos) << "one log line for the block";
}

TEST_F(VfkReader, LabelsArrowsAndSymbols)
{
    // The labels below attach to parcel 100, which exists only through this boundary, so the HP
    // block has to come before the OP block.
    std::string text = std::string(kvtest::kSobrDef) + "&DSOBR;1;0;0\r\n&DSOBR;2;1;1\r\n" + kvtest::kSbpDef +
                       "&DSBP;1;1;1;;10;;\r\n&DSBP;2;2;2;;10;;\r\n" + kvtest::kHpDef + "&DHP;10;21900;100;\r\n";
    text += "&BOP;ID N30;TYPPPD_KOD N10;SOURADNICE_Y N10.2;SOURADNICE_X N10.2;TEXT T255;VELIKOST N10.2;UHEL N10.4;"
            "PAR_ID N30;OPAR_TYPE T10;VZTAZNY_BOD N2\r\n";
    // OPAR_TYPE decides where a row goes: PC is the parcel number, PPC a further label, SPC an
    // arrow and ZDP the land use symbol. Row 6 names parcel 999, which no boundary made, so it is
    // dropped.
    text += "&DOP;1;2301;10;20;\"12/3\";2.5;100;100;\"PC\";5\r\n"
            "&DOP;2;2302;11;21;\"A\";1;0;100;\"PPC\";1\r\n"
            "&DOP;3;1033;12;22;;1;50;100;\"SPC\";\r\n"
            "&DOP;4;1034;13;23;;1;50;100;\"SPC\";\r\n"
            "&DOP;5;302;14;24;;1;0;100;\"ZDP\";\r\n"
            "&DOP;6;2301;15;25;\"lost\";1;0;999;\"PC\";1\r\n"
            "&DOP;7;2302;11;21;\"huge\";1e300;-1e300;100;\"PPC\";1\r\n";
    text += "&BDPM;ID N30;TYPPPD_KOD N10;SOURADNICE_Y N10.2;SOURADNICE_X N10.2;TEXT T255;DPM_TYPE T10\r\n"
            "&DDPM;1;21800;1;2;\"label\";\"TPP\"\r\n";
    text += "&BTYPBUD;KOD N2;NAZEV T60\r\n&DTYPBUD;1;\"jedna\"\r\n&DTYPBUD;1;\"znovu\"\r\n";
    auto m = ReadVfk(dir_, text);
    ASSERT_TRUE(m.ok);
    // The label for parcel 999 did not create a parcel.
    ASSERT_EQ(m.data->parcels.size(), 1u);
    const VfkParcel& p = m.data->parcels.at("100");
    EXPECT_EQ(p.number.text, "12/3");
    EXPECT_EQ(p.number.typeCode, 2301);
    // 100 gon are 90 degrees, a factor of 0.9.
    EXPECT_FLOAT_EQ(p.number.angle, 90.0f) << "gon to degrees";
    EXPECT_FLOAT_EQ(p.number.size, 2.5f);
    EXPECT_EQ(p.number.referencePoint, 5);
    EXPECT_DOUBLE_EQ(p.number.x, -10);
    EXPECT_DOUBLE_EQ(p.number.y, -20);
    ASSERT_EQ(p.furtherLabels.size(), 2u);
    EXPECT_FLOAT_EQ(p.furtherLabels[0].angle, 0.0f);
    EXPECT_EQ(p.furtherLabels[1].size, std::numeric_limits<float>::max()) << "held at the float's limit";
    // The angle is held at the float's limit first and converted to degrees afterwards, so the
    // result is 0.9 times that limit.
    EXPECT_FLOAT_EQ(p.furtherLabels[1].angle, static_cast<float>(-std::numeric_limits<float>::max() * 0.9));
    ASSERT_EQ(p.arrows.size(), 1u) << "only type 1033 makes an arrow";
    EXPECT_FLOAT_EQ(p.arrows[0].angle, 45.0f);
    EXPECT_DOUBLE_EQ(p.arrows[0].x, -12);
    EXPECT_EQ(p.landUseSymbol.typeCode, 302);
    ASSERT_EQ(m.data->mapLabels.size(), 1u) << "TPP is a label even with type 21800";
    EXPECT_TRUE(m.data->mapLines.empty());
    EXPECT_FLOAT_EQ(m.data->mapLabels[0].size, 1.0f) << "no VELIKOST column";
    EXPECT_EQ(m.data->mapLabels[0].referencePoint, 1);
    ASSERT_EQ(m.data->buildingTypes.size(), 1u) << "the file's types replace the defaults";
    // Code 1 comes twice in the file and the later name holds.
    EXPECT_EQ(m.data->buildingTypes.at(1).name, "znovu");
    EXPECT_EQ(m.data->buildingTypes.at(1).abbreviation, "") << "no ZKRATKA column";
}

TEST_F(VfkReader, CodePageTextsBecomeUtf8)
{
    // "Říční" in windows-1250 in every text the map shows.
    const std::string cz = "\xD8\xED\xE8n\xED";
    std::string text = "&HCODEPAGE;\"EE8MSWIN1250\"\r\n" + std::string(kvtest::kSobrDef) +
                       "&DSOBR;1;0;0\r\n&DSOBR;2;1;1\r\n" + kvtest::kSbpDef +
                       "&DSBP;1;1;1;;10;;\r\n&DSBP;2;2;2;;10;;\r\n" + kvtest::kHpDef + "&DHP;10;21900;100;\r\n";
    text += "&BOP;TYPPPD_KOD N10;TEXT T255;PAR_ID N30;OPAR_TYPE T10\r\n&DOP;1;\"" + cz + "\";100;\"PC\"\r\n";
    text += "&BDPM;ID N30;TYPPPD_KOD N10;TEXT T255;DPM_TYPE T10\r\n&DDPM;1;0;\"" + cz + "\";\"BPP\"\r\n";
    text += "&BTYPBUD;KOD N2;NAZEV T60;ZKRATKA T9\r\n&DTYPBUD;1;\"" + cz + "\";\"" + cz + "\"\r\n";
    // The house number stands without quotes, so the conversion is tested on a bare field as well.
    text += "&BBUD;ID N30;TYPBUD_KOD N2;CISLO_DOMOVNI N4\r\n&DBUD;5;1;" + cz + "\r\n";
    auto m = ReadVfk(dir_, text);
    ASSERT_TRUE(m.ok);
    const std::string utf8 = "Říční";
    EXPECT_EQ(m.data->parcels.at("100").number.text, utf8);
    EXPECT_EQ(m.data->mapLabels.at(0).text, utf8);
    EXPECT_EQ(m.data->buildingTypes.at(1).name, utf8);
    EXPECT_EQ(m.data->buildingTypes.at(1).abbreviation, utf8);
    EXPECT_EQ(m.data->buildings.at("5").houseNumber.text, utf8);

    // A UTF-8 file keeps its bytes.
    auto u = ReadVfk(dir_,
                     "&HCODEPAGE;\"UTF-8\"\r\n&BDPM;ID N30;TYPPPD_KOD N10;TEXT T255;DPM_TYPE T10\r\n"
                     "&DDPM;1;0;\"Říční\";\"BPP\"\r\n",
                     "u.vfk");
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(u.data->mapLabels.at(0).text, utf8);
}

TEST_F(VfkReader, MissingRequiredColumnStopsWithItsName)
{
    // The check is made at the block definition, as five of the cases have no data row at all. In
    // the third case the HP block is complete, but it needs the points of an SBP block that never
    // came, so the message names SBP.
    struct Case
    {
        std::string text;
        std::string block;
        std::string column;
    } cases[] = {
        {"&BSOBR;ID N30;SOURADNICE_X N10.2\r\n&DSOBR;1;2\r\n", "SOBR", "SOURADNICE_Y"},
        {"&BSBP;BP_ID N30\r\n", "SBP", "PORADOVE_CISLO_BODU"},
        {"&BHP;ID N30;TYPPPD_KOD N10;PAR_ID_1 N30;PAR_ID_2 N30\r\n", "SBP", "BP_ID"},
        {"&BOB;ID N30;BUD_ID N30;TYPPPD_KOD N10\r\n", "OB", "OBRBUD_TYPE"},
        {"&BTYPBUD;KOD N2\r\n", "TYPBUD", "NAZEV"},
        {"&BOBDEBO;ID N30\r\n", "OBDEBO", "BUD_ID"},
    };
    for (const Case& c : cases) {
        // A new log for each case keeps an earlier message from satisfying this check.
        kvtest::LoggedErrors log;
        auto m = ReadVfk(dir_, c.text);
        EXPECT_FALSE(m.ok) << c.text;
        EXPECT_TRUE(log.Contains("\"" + c.block + "\" has no column \"" + c.column + "\"")) << c.text;
    }
}

namespace {

// Returning false asks the reader to stop. The checks inside show that progress is above 0 and no
// greater than the maximum when it is reported.
struct StopAtFirst : MKVProgressListener
{
    bool SetProgressValue(double value, double maximum, double minimum) override
    {
        ++calls;
        EXPECT_GT(value, 0);
        EXPECT_LE(value, maximum);
        EXPECT_EQ(minimum, 0);
        return false;
    }
    double GetCurrentProgressPercentage() override { return 0; }
    int calls = 0;
};

} // namespace

TEST_F(VfkReader, ListenerStopsAtLineThousand)
{
    std::string text = kvtest::kSobrDef; // line 1
    for (int i = 2; i <= 1500; ++i)
        text += "&DSOBR;" + std::to_string(i) + ";1;1\r\n";
    StopAtFirst stop;
    VfkData data;
    EXPECT_FALSE(VfkParser::Parse(kvtest::Wide(kvtest::WriteVfk(dir_, "p.vfk", text)), data, &stop));
    EXPECT_EQ(stop.calls, 1);
    EXPECT_EQ(data.points.size(), 998u) << "lines 2 to 999; line 1000 is not read";
    // The extent is set by Finalize and not while the points are added.
    EXPECT_FALSE(data.HasExtent()) << "not finalized";
}

TEST_F(VfkReader, UnreadableFilesAndOddLines)
{
    VfkData data;
    EXPECT_FALSE(VfkParser::Parse(kvtest::Wide(dir_ / "missing.vfk"), data, nullptr));
    EXPECT_FALSE(VfkParser::Parse(kvtest::Wide(dir_.path()), data, nullptr)) << "a folder";
    // A file with no bytes is an error, whereas one with just "&K" is read as an empty model.
    EXPECT_FALSE(VfkParser::Parse(kvtest::Wide(kvtest::WriteVfk(dir_, "e.vfk", "")), data, nullptr));

    // Short lines, unknown kinds, rows before any block, a line of 100
    // fields, a definition with no ";", rows past their columns.
    std::string text = "&\r\n\r\nX\r\n&DSOBR;1;2;3\r\n&Q;1\r\n&H\r\n&B\r\n&D;\r\n";
    text += kvtest::kSobrDef;
    // The row has 104 fields, more than the 64 that are kept. Its ID and coordinates stand in
    // front, so it still gives a point.
    std::string wide = "&DSOBR;7;1;2";
    for (int i = 0; i < 100; ++i)
        wide += ";x";
    // The row for ID 8 lacks both coordinates and still makes a point. Row 9 is well formed, but
    // the block in force is now PAR, so it is skipped.
    text += wide + "\r\n&DSOBR;8\r\n&BPAR\r\n&DSOBR;9;1;1\r\n";
    // These rows have no IDs and no ordinal. They must neither stop the reader nor add anything to
    // the model.
    text += "&BSBP;BP_ID N30;PORADOVE_CISLO_BODU N38;HP_ID N30\r\n&DSBP\r\n&DSBP;;;\r\n";
    auto m = ReadVfk(dir_, text);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.data->points.size(), 2u) << "rows under a block the reader does not use are skipped";
    EXPECT_DOUBLE_EQ(m.data->points[0].x, -1);
    EXPECT_DOUBLE_EQ(m.data->points[1].x, 0) << "empty fields read as 0";
}
