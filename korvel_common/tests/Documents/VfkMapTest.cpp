// The cadastre map writer: the document frame, groups, texts, symbols and
// arrows; the golden maps of the python-made fixtures, checked by xmllint,
// rsvg-convert and our drawing reader; the exported conversion by ctypes.
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Documents/CDocumentXMLParser.h"
#include "VfkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using kvtest::MapOf;
using kvtest::Wide;

namespace {

bool Has(const std::string& map, const std::string& text) { return map.find(text) != std::string::npos; }

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& map, const std::string& text)
{
    size_t n = 0;
    for (size_t at = map.find(text); at != std::string::npos; at = map.find(text, at + 1))
        ++n;
    return n;
}

// The text between the opening line of a group (by layer) and its end.
std::string Group(const std::string& map, const std::string& layer)
{
    // The closing quote is part of the search, so a layer whose name merely starts with the given
    // one does not match.
    const size_t start = map.find("<g layer=\"" + layer + "\"");
    if (start == std::string::npos)
        return "(no group " + layer + ")";
    // Skips the CR LF that ends the opening line. The result runs up to the indented closing tag
    // and keeps the line end of its last line.
    const size_t body = map.find("\r\n", start) + 2;
    return map.substr(body, map.find("    </g>\r\n", body) - body);
}

// WriteLabel appends to a string, so each call starts with an empty one. With a null id the text
// element has no id attribute.
std::string Label(const VfkLabel& label, const std::string* id = nullptr)
{
    std::string out;
    WriteLabel(label, id, out);
    return out;
}

// The type code keeps its default. Tests that need a symbol set it afterwards.
VfkLabel MakeLabel(double x, double y, float angle, int32_t reference, const std::string& text)
{
    VfkLabel label;
    label.x = x;
    label.y = y;
    label.angle = angle;
    label.referencePoint = reference;
    label.text = text;
    return label;
}

// Preloads of the sanitizer runtimes this test program runs with, so that a
// python child can load our instrumented library.
std::string SanitizerPreload()
{
    // Linux lists the files mapped into the running process here, with the path at the end of the
    // line. Lines without a slash, such as anonymous memory, are skipped.
    std::ifstream maps("/proc/self/maps");
    std::string line, asan, ubsan;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        const std::string name = fs::path(path).filename().string();
        // Matches the start of the name, so a version suffix does not matter. A library is usually
        // mapped in several pieces, and the check for an empty string keeps the first.
        if (name.rfind("libasan.so", 0) == 0 && asan.empty())
            asan = path;
        if (name.rfind("libubsan.so", 0) == 0 && ubsan.empty())
            ubsan = path;
    }
    // The address sanitizer's runtime must come first.
    return asan.empty() ? ubsan : ubsan.empty() ? asan : asan + " " + ubsan;
}

// python3 with ctypes: CadastreTools_ParseVfk of the library on the path;
// prints True or False.
kvtest::ProcessResult CallThroughCtypes(const std::string& library, const std::string& path, int units, bool centre)
{
    // The library takes the path as UTF-16 with a two-byte terminator, which the script builds by
    // hand. The types have to be declared because ctypes would otherwise treat the result as an
    // int.
    const std::string script = "import ctypes, sys\n"
                               "lib = ctypes.CDLL(sys.argv[1])\n"
                               "f = lib.CadastreTools_ParseVfk\n"
                               "f.restype = ctypes.c_bool\n"
                               "f.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_bool]\n"
                               "raw = sys.argv[2].encode('utf-16-le') + b'\\0\\0'\n"
                               "buf = ctypes.create_string_buffer(raw, len(raw))\n"
                               "print(f(ctypes.cast(buf, ctypes.c_void_p), int(sys.argv[3]), sys.argv[4] == '1'))\n";
    // Starting through env sets the variables for the child alone. With no sanitizer in use the
    // preload is empty and nothing is set.
    std::vector<std::string> argv = {"env"};
    const std::string preload = SanitizerPreload();
    // Leak detection is off because memory the Python interpreter still holds at its end would be
    // reported, and the report would change the exit code.
    if (!preload.empty())
        argv.insert(argv.end(), {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=detect_leaks=0"});
    // After "-c" and the script, sys.argv[1] is the library, followed by the path, the units and
    // the centring flag.
    argv.insert(argv.end(), {"python3", "-c", script, library, path, std::to_string(units), centre ? "1" : "0"});
    return kvtest::Run(argv);
}

class VfkMap : public kvtest::RootedTest
{
protected:
    kvtest::TempDir dir_;
};

} // namespace

TEST_F(VfkMap, FrameExtentAndOrigin)
{
    // The points -10,-20 and 30,40 give a view box that starts at -10,-20 and is 40 wide and 60
    // high. The centred origin is the middle of it, 10,10.
    VfkData data;
    data.AddPoint(-10, -20);
    data.AddPoint(30, 40);
    // Comes after the last point and before the map is written, as in the other tests that build
    // their data by hand.
    data.Finalize();
    const std::string centred = MapOf(dir_, data, 3, true);
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<svg\r\n"
                             "    xmlns=\"http://www.w3.org/2000/svg\"\r\n    width=\"2000\"\r\n"
                             "    height=\"2000\"\r\n";
    EXPECT_EQ(centred.substr(0, head.size()), head);
    EXPECT_TRUE(Has(centred, "\r\n    viewBox=\"-10.00 -20.00 40.00 60.00\"\r\n"
                             "    units=\"3\" origin=\"10.00 10.00\"\r\n    id=\"1\"\r\n    version=\"1.1\"\r\n"
                             "    xmlns:xlink=\"http://www.w3.org/1999/xlink\">\r\n"));
    // Without centring the origin is the pair passed in, written with two decimals, so 2.256
    // appears as 2.26.
    EXPECT_TRUE(Has(MapOf(dir_, data, 1, false, 0, 0), "origin=\"0.00 0.00\""));
    EXPECT_TRUE(Has(MapOf(dir_, data, 1, false, -1.5, 2.256), "origin=\"-1.50 2.26\""));

    // The frame: nine groups in order, the 21 symbols, the arrow, no line
    // break after the end and no line end but CR LF.
    const std::string layers[] = {"KV_mapove_znacky", "KV_hranice_parcel", "KV_text_parcel",
                                  "KV_BPEJ",          "KV_hranice_KU",     "KV_hranice_budov",
                                  "KV_cisla_budov",   "KV_prvky_mapy",     "KV_vnitrni_kresby"};
    size_t last = 0;
    for (const std::string& layer : layers) {
        // Each group has to start after the one before it, so the loop checks the order as well as
        // the presence. In SVG later elements are painted over earlier ones.
        const size_t at = centred.find("    <g layer=\"" + layer + "\"");
        ASSERT_NE(at, std::string::npos) << layer;
        EXPECT_GT(at, last) << layer;
        last = at;
    }
    EXPECT_TRUE(Has(centred, "    <g layer=\"KV_text_parcel\" line-style=\"\" RApen=\"1\" ADlineWeight=\"-3\" "
                             "ADcolor=\"165,0,124\" text-style=\"KV_text_mapy\" font-size=\"5\" font-name=\"Arial\" "
                             "is-bold=\"0\" is-italic=\"0\">\r\n"));
    EXPECT_TRUE(Has(centred, "ADlineWeight=\"30\" ADcolor=\"255,191,0\""));
    EXPECT_EQ(Count(centred, "    </g>\r\n"), 9u);
    // The 21 map symbols and the arrow, whose id has the same prefix.
    EXPECT_EQ(Count(centred, "<symbol id=\"KV_symbol_"), 22u);
    EXPECT_TRUE(Has(centred, "        <symbol id=\"KV_symbol_804\" description=\"Zamokřená plocha (močál, mokřad, "
                             "bažina)\">\r\n            <line x1=\"-1.5\" y1=\"0\" x2=\"1.5\" y2=\"0\" "
                             "stroke=\"indigo\" stroke-width=\"0.01\" />\r\n        </symbol>\r\n"));
    EXPECT_TRUE(Has(centred,
                    "\r\n\r\n        <!-- Symbols actual usage -->\r\n\r\n        <!-- Parcel symbols: -->\r\n"
                    "\r\n        <!-- Buildings symbols: -->\r\n\r\n        <!-- Other map elements symbols: -->\r\n"));
    EXPECT_TRUE(Has(centred,
                    "\r\n        <!-- Parcel arrow definition -->\r\n        <symbol id=\"KV_symbol_arrow\" "
                    "description=\"Popisná šipka\">\r\n            <line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"2.5\" "
                    "stroke=\"black\" stroke-width=\"0.20\" />\r\n"));
    // Sixteen characters: eight for the indented closing tag, two for CR LF and six for the end of
    // the document, with nothing after it.
    EXPECT_EQ(centred.substr(centred.size() - 16), "    </g>\r\n</svg>");
    // Each CR LF holds one LF, so equal counts mean that no LF stands alone.
    EXPECT_EQ(Count(centred, "\n"), Count(centred, "\r\n"));

    // No points: an empty extent at 0, 0.
    VfkData empty;
    // Even with no points the view box has to come out as zeros, not as the start values of a
    // minimum and maximum search.
    empty.Finalize();
    const std::string none = MapOf(dir_, empty, 1, true);
    EXPECT_TRUE(Has(none, "viewBox=\"0.00 0.00 0.00 0.00\""));
    EXPECT_TRUE(Has(none, "origin=\"0.00 0.00\""));
}

// Label texts come from the input file and may hold bytes that would make the map invalid XML.
// Such bytes are replaced by U+FFFD, which is EF BF BD in UTF-8, so the rest of the label is still
// shown.
TEST(VfkLabels, AnchorsRotationAndEntities)
{
    // Entry n - 1 belongs to reference point n, so point 5 is the middle of the text with a
    // hanging baseline. The loop also tries 0 and 10, one step outside on both sides, which have
    // to fall back to middle and middle.
    const char* anchors[][2] = {{"start", "baseline"}, {"middle", "baseline"}, {"end", "baseline"},
                                {"start", "hanging"},  {"middle", "hanging"},  {"end", "hanging"},
                                {"start", "middle"},   {"middle", "middle"},   {"end", "middle"}};
    for (int reference = 0; reference <= 10; ++reference) {
        const bool known = reference >= 1 && reference <= 9;
        const std::string anchor = known ? anchors[reference - 1][0] : "middle";
        const std::string baseline = known ? anchors[reference - 1][1] : "middle";
        EXPECT_TRUE(Has(Label(MakeLabel(0, 0, 0, reference, "a")),
                        "text-anchor=\"" + anchor + "\" alignment-baseline=\"" + baseline + "\""))
            << reference;
    }
    const std::string id = "12";
    // The rotation is about the label's own point, so the text turns in place. Without a centre
    // SVG would swing it around the origin of the map.
    EXPECT_EQ(Label(MakeLabel(1, 2, 45, 5, "x"), &id),
              "        <text id=\"12\" x=\"1.00\" y=\"2.00\" text-anchor=\"middle\" alignment-baseline=\"hanging\" "
              "transform=\"rotate(45.00 1.00 2.00)\" fill=\"black\" font-size=\"1.00\">x</text>\r\n");
    // An angle this close to zero writes no transform at all, and neither does the negative angle
    // in the next check.
    EXPECT_FALSE(Has(Label(MakeLabel(1, 2, 0.0005f, 5, "x")), "transform"));
    EXPECT_FALSE(Has(Label(MakeLabel(1, 2, -30, 5, "x")), "transform"));
    // Covers the five characters that XML has named entities for. The ampersand is the delicate
    // one: replaced after the others, it would damage the entities just written.
    EXPECT_TRUE(Has(Label(MakeLabel(0, 0, 0, 1, "a & <b> \"c\" 'd'")),
                    ">a &amp; &lt;b&gt; &quot;c&quot; &apos;d&apos;</text>"));
    // Bytes that are not UTF-8 and characters XML cannot hold.
    EXPECT_TRUE(
        Has(Label(MakeLabel(0, 0, 0, 1, "a\x80z\x01!\xC3")), ">a\xEF\xBF\xBDz\xEF\xBF\xBD!\xEF\xBF\xBD</text>"));
}

TEST_F(VfkMap, ParcelsBuildingsAndBorders)
{
    // The four points get the indices 0 to 3, which the references below use as their first field.
    VfkData data;
    for (VfkPoint p : {VfkPoint{0, 0}, VfkPoint{1, 0}, VfkPoint{1, 1}, VfkPoint{5, 5}})
        data.AddPoint(p.x, p.y);
    using R = std::vector<VfkPointRef>;
    // Adding a boundary also creates the parcels it names, so these calls have to come before the
    // at() lookups, which throw on an unknown ID. Boundary one is a closed ring shared by parcels
    // 1 and 2. The codes 20100 and 20899 are drawn in the KV_hranice_KU group as well, while 20900
    // is not.
    data.AddParcelBoundary(R{{0, 4, 0}, {1, 4, 0}, {2, 4, 0}, {0, 4, 0}}, "1", "2", 20100); // both parcels
    data.AddParcelBoundary(R{{0, 4, 0}, {1, 4, 0}}, "3", "", 20899);                        // two points only
    data.AddParcelBoundary(R{{2, 4, 0}, {3, 4, 0}}, "4", "", 20900);
    // Only parcel 1 has both a number text and enough points. Parcel 2 has the same ring but only
    // a further label, parcel 3 has a number but two points, and parcel 4 has an empty number.
    data.parcels.at("1").number = MakeLabel(0.5, 0.5, 0, 1, "1");
    data.parcels.at("2").furtherLabels.push_back(MakeLabel(0.5, 0.6, 0, 1, "further"));
    data.parcels.at("3").number = MakeLabel(0, 0, 0, 1, "3");
    data.parcels.at("4").number = MakeLabel(0, 0, 0, 1, "");
    data.AddBuildingOutline(R{{3, 4, 0}});
    // GetBuilding creates the building on first use. The value 0 is the index of the outline added
    // just before.
    data.GetBuilding("b1").outlines.push_back(0);
    // Type 1 writes "č.p." and the number, type 2 "č.e." even when the number is empty, and type 3
    // a fixed text that leaves out its number 7. Type 9 writes nothing.
    struct B
    {
        const char* id;
        int32_t type;
        const char* number;
    } buildings[] = {{"n1", 1, "12"}, {"n2", 2, ""}, {"n3", 3, "7"}, {"n9", 9, "8"}};
    for (const B& b : buildings) {
        VfkBuilding& building = data.GetBuilding(b.id);
        building.typeCode = b.type;
        // The angle of 50 is there to show that house numbers are written unrotated: the expected
        // text has no transform.
        building.houseNumber = MakeLabel(2, 3, 50, 4, b.number);
    }
    data.Finalize();
    const std::string map = MapOf(dir_, data);

    const std::string outlines = Group(map, "KV_hranice_parcel");
    EXPECT_TRUE(Has(outlines, "<path id=\"1\" style=\"fill:none;stroke:black;stroke-width:0.2\" d=\"M"));
    EXPECT_FALSE(Has(outlines, "id=\"2\"")) << "no number text";
    EXPECT_FALSE(Has(outlines, "id=\"3\"")) << "two points";
    EXPECT_FALSE(Has(outlines, "id=\"4\""));
    const std::string texts = Group(map, "KV_text_parcel");
    // A further label is written under its parcel's ID even though parcel 2 has no number of its
    // own.
    EXPECT_TRUE(Has(texts, "<text id=\"2\" x=\"0.50\" y=\"0.60\""));
    EXPECT_TRUE(Has(texts, ">further</text>"));
    EXPECT_FALSE(Has(texts, "<text id=\"4\""));

    const std::string borders = Group(map, "KV_hranice_KU");
    // The whole group is compared, so a third path from the boundary with code 20900 would be
    // noticed. Points are written as x,y with a blank after each, the last one included.
    EXPECT_EQ(borders, "        <path style=\"fill:none;stroke:black;stroke-width:1\" d=\"M0.00,0.00 1.00,0.00 "
                       "1.00,1.00 0.00,0.00 \"/>\r\n        <path style=\"fill:none;stroke:black;stroke-width:1\" "
                       "d=\"M0.00,0.00 1.00,0.00 \"/>\r\n");
    // A building outline is drawn even with a single point, unlike a parcel outline, which needs
    // more than two.
    EXPECT_EQ(Group(map, "KV_hranice_budov"),
              "        <path id=\"b1\" style=\"fill:none;stroke:black;stroke-width:1\" d=\"M5.00,5.00 \"/>\r\n");
    const std::string numbers = Group(map, "KV_cisla_budov");
    const std::string at = "<text x=\"2.00\" y=\"3.00\" text-anchor=\"start\" alignment-baseline=\"hanging\" "
                           "fill=\"black\" font-size=\"1.00\">";
    EXPECT_EQ(numbers, "        " + at + "č.p. 12</text>\r\n        " + at + "č.e. </text>\r\n        " + at +
                           "bez čp/če</text>\r\n");
}

TEST_F(VfkMap, SymbolsAndArrows)
{
    VfkData data;
    data.AddPoint(0, 0);
    // The boundary is here only to create the parcels p1 and p2.
    data.AddParcelBoundary({{0, 4, 0}}, "p1", "p2", 21900);
    VfkParcel& p1 = data.parcels.at("p1");
    p1.landUseSymbol = MakeLabel(5, 6, 0, 1, "");
    // The type code becomes the end of the symbol's reference, so 302 points to "#KV_symbol_302".
    p1.landUseSymbol.typeCode = 302;
    p1.number = MakeLabel(1, 2, 0, 1, "1");
    // An arrow is a line from the parcel's number, at 1,2, to the given point, plus an arrow
    // symbol placed at that point. The third argument is the angle, and 0 writes no transform.
    p1.AddArrow(3, 4, 0);
    p1.AddArrow(7, 8, 30);
    // This parcel has no number, so its line starts at the default position 0,0.
    data.parcels.at("p2").AddArrow(9, 9, 0);
    data.GetBuilding("b").symbol = MakeLabel(1, 1, 12.5, 1, "");
    data.GetBuilding("b").symbol.typeCode = 404;
    // The label keeps its default type code and has a text, so it goes to the group of map
    // elements and not among the symbols.
    VfkLabel text = MakeLabel(4, 4, 0, 1, "Potok");
    data.AddMapLabel(text);
    VfkLabel odd = MakeLabel(2, 2, 0, 1, "");
    // The code is copied into the reference as it is. The empty text makes this label a symbol and
    // not a writing.
    odd.typeCode = 999;
    data.AddMapLabel(odd);
    data.Finalize();
    const std::string map = MapOf(dir_, data);
    const std::string symbols = Group(map, "KV_mapove_znacky");
    EXPECT_TRUE(Has(symbols, "        <!-- Parcel symbols: -->\r\n        <use x=\"5.00\" y=\"6.00\" "
                             "xlink:href=\"#KV_symbol_302\"/>\r\n\r\n"));
    EXPECT_TRUE(Has(symbols, "        <!-- Buildings symbols: -->\r\n        <use x=\"1.00\" y=\"1.00\" "
                             "xlink:href=\"#KV_symbol_404\" transform=\"rotate(12.50 1.00 1.00)\"/>\r\n\r\n"));
    EXPECT_TRUE(Has(symbols, "        <!-- Other map elements symbols: -->\r\n        <use x=\"2.00\" y=\"2.00\" "
                             "xlink:href=\"#KV_symbol_999\"/>\r\n"));
    // One use each for the parcel, the building and the map element. The arrows also write use
    // elements, but outside this group.
    EXPECT_EQ(Count(symbols, "<use"), 3u) << "the text label places no symbol";
    EXPECT_TRUE(Has(Group(map, "KV_prvky_mapy"), ">Potok</text>"));
    EXPECT_TRUE(Has(map, "        <!-- Parcels arrows usage -->\r\n"
                         "        <line x1=\"1.00\" y1=\"2.00\" x2=\"3.00\" y2=\"4.00\" stroke=\"black\" "
                         "stroke-width=\"0.20\" />\r\n        <use x=\"3.00\" y=\"4.00\" "
                         "xlink:href=\"#KV_symbol_arrow\"/>\r\n"
                         "        <line x1=\"1.00\" y1=\"2.00\" x2=\"7.00\" y2=\"8.00\" stroke=\"black\" "
                         "stroke-width=\"0.20\" />\r\n        <use x=\"7.00\" y=\"8.00\" "
                         "xlink:href=\"#KV_symbol_arrow\" transform=\"rotate(30.00 7.00 8.00)\"/>\r\n"
                         "        <line x1=\"0.00\" y1=\"0.00\" x2=\"9.00\" y2=\"9.00\""));
}

TEST_F(VfkMap, OutputPathAndWriteFailures)
{
    // Only a dot in the last part of the path starts an ending, so "/d/a.b/map" gets ".svg" added
    // and keeps its folder. In "/d/a.b.vfk" the last dot counts and "a.b" remains. The backslash
    // is a separator too, which a path written on Windows needs.
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"/d/map.vfk", "/d/map.svg"}, {"/d/a.b/map", "/d/a.b/map.svg"},     {"map", "map.svg"},
        {"/d/a.b.vfk", "/d/a.b.svg"}, {"C:\\x.y\\map", "C:\\x.y\\map.svg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VfkSvgPath(Wide(c.in)), Wide(c.out)) << c.in;

    VfkData data;
    data.Finalize();
    EXPECT_FALSE(data.WriteSvg(Wide(dir_ / "no/such/folder/map.svg"), 1, false, 0, 0));
    // Linux opens this device normally but refuses the data as if the disk were full. Checking
    // only that the file opened would therefore miss the error, and the result has to reflect the
    // writing itself.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(data.WriteSvg(L"/dev/full", 1, false, 0, 0)) << "a failed write is reported";
    }

    // The exported conversion beside a file in a folder with a dot.
    fs::create_directories(dir_ / "a.b");
    const std::string vfk = dir_ / "a.b/map";
    kvtest::WriteFile(vfk, std::string(kvtest::kSobrDef) + "&DSOBR;1;1;1\r\n");
    // Copies byte by byte into UTF-16 units, which is right only for ASCII paths like the ones
    // used here.
    std::u16string path(vfk.begin(), vfk.end());
    EXPECT_TRUE(CadastreTools_ParseVfk(path.c_str(), 1, true));
    EXPECT_TRUE(kvtest::FileExists(dir_ / "a.b/map.svg"));
    // This is where the map would land if the path were cut at the dot of the folder name.
    EXPECT_FALSE(kvtest::FileExists(dir_ / "a.svg"));
    const std::string missing = dir_ / "missing.vfk";
    EXPECT_FALSE(CadastreTools_ParseVfk(std::u16string(missing.begin(), missing.end()).c_str(), 1, true));
    // A failed read must not leave an empty map behind.
    EXPECT_FALSE(kvtest::FileExists(dir_ / "missing.svg"));
    EXPECT_FALSE(CadastreTools_ParseVfk(nullptr, 1, true));
    // A map that cannot be written fails the conversion.
    fs::create_directories(dir_ / "blocked.svg");
    kvtest::WriteFile(dir_ / "blocked.vfk", std::string(kvtest::kSobrDef) + "&DSOBR;1;1;1\r\n");
    const std::string blocked = dir_ / "blocked.vfk";
    EXPECT_FALSE(CadastreTools_ParseVfk(std::u16string(blocked.begin(), blocked.end()).c_str(), 1, true));
}

namespace {

class VfkGolden : public kvtest::RootedTest, public testing::WithParamInterface<const char*>
{
protected:
    kvtest::TempDir dir_;
};

} // namespace

// Takes one fixture from the script to the finished map, then has the map checked by comparison
// with the stored one, by an XML parser, by an SVG renderer and by our own drawing reader. The
// last three would notice a stored map that is itself broken.
TEST_P(VfkGolden, MapsMatchAndPeersAccept)
{
    const std::string name = GetParam();
    // The script gets the target folder and the fixture's name and leaves name.vfk there.
    auto made = kvtest::Run({"python3", kvtest::VfkFixtures() + "/fixtures.py", dir_.path(), name});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string vfk = dir_ / (name + ".vfk");
    VfkData data;
    // The parser reports gaps on standard output, so the text is kept for the counts below.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(VfkParser::Parse(Wide(vfk), data, nullptr));
    const std::string warnings = testing::internal::GetCapturedStdout();
    const std::string svg = dir_ / (name + ".svg");
    ASSERT_TRUE(data.WriteSvg(Wide(svg), 1, true, 0, 0));
    const std::string map = kvtest::ReadFile(svg);

    const std::string golden = kvtest::VfkFixtures() + "/" + name + ".svg";
    // With the variable set the stored map is replaced first, and the comparison after it then
    // passes by itself. Such a run only updates the files and says nothing about the writer.
    if (std::getenv("KORVEL_UPDATE_GOLDEN"))
        kvtest::WriteFile(golden, map);
    EXPECT_EQ(map, kvtest::ReadFile(golden)) << "golden map " << golden;
    if (name == "gaps") {
        // Ordinal 3 of line 1; ordinal 4 and the unknown point of line 2.
        EXPECT_EQ(Count(warnings, "[Warning]: Parcel border polyline point missing"), 3u) << warnings;
        EXPECT_EQ(Count(warnings, "[Warning]: General polyline point missing"), 2u) << warnings;
    }

    auto lint = kvtest::Run({"xmllint", "--noout", svg});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    const std::string png = dir_ / (name + ".png");
    auto render = kvtest::Run({"rsvg-convert", "-w", "400", "-o", png, svg});
    EXPECT_EQ(render.exitCode, 0) << render.err;
    // A missing picture counts as size 0, so the check fails with a message and file_size does not
    // throw.
    EXPECT_GT(fs::exists(png) ? fs::file_size(png) : 0, 100u);

    CDocumentXMLParser reader;
    ASSERT_NE(reader.Parse(Wide(svg), nullptr), nullptr);
    ASSERT_EQ(reader.GetDocuments().size(), 1u);
    const CACDocument& document = *reader.GetDocuments()[0];
    // The 1 passed to WriteSvg has to come back through the units attribute of the map.
    EXPECT_EQ(document.units, 1.0);
    int groups = 0;
    for (const CACDocumentElement* element : document.topElements) {
        // The top level may hold other kinds of element, which the cast turns into null and the
        // loop passes over.
        if (const auto* group = dynamic_cast<const CACGroup*>(element)) {
            ++groups;
            EXPECT_EQ(group->layer.rfind("KV_", 0), 0u) << group->layer;
        }
    }
    EXPECT_EQ(groups, 9);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VfkGolden, testing::Values("full", "czech-iso", "mixed-ends", "gaps"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in the names
                             // of parameterised tests, so "czech-iso" becomes "czech_iso".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

TEST_F(VfkMap, CtypesConvertsTheCorpusInBothCopies)
{
    KVTEST_NEED_CORPORA();
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("xmllint"))
        GTEST_SKIP() << "python3 and xmllint are needed";
    for (const char* library : {"libKorvel_Common.so", "libKorvel_Common_Common.so"}) {
        // Each library gets its own folder, so the map checked is the one it wrote and not one
        // left by the other.
        const std::string folder = dir_ / library;
        fs::create_directories(folder);
        const std::string vfk = folder + "/789160-mapa.vfk";
        // The map is written beside its input, so the sample is copied first and the corpus folder
        // stays unchanged.
        fs::copy_file(kvtest::Corpus("vfk/789160-mapa.vfk"), vfk);
        auto call = CallThroughCtypes(kvtest::BinPath(library), vfk, 1, true);
        ASSERT_EQ(call.exitCode, 0) << call.err << call.out;
        // Python prints the result with a line end, which is trimmed before the comparison.
        EXPECT_EQ(kvtest::TrimNewlines(call.out), "True") << library;
        const std::string svg = folder + "/789160-mapa.svg";
        auto lint = kvtest::Run({"xmllint", "--noout", svg});
        EXPECT_EQ(lint.exitCode, 0) << lint.err;

        // The same file is read again in this process to get the expected extent. The view box in
        // the map written by the library has to agree with it.
        VfkData data;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(VfkParser::Parse(Wide(vfk), data, nullptr));
        testing::internal::GetCapturedStdout();
        std::string box;
        // Builds the four numbers as the map writes them: two decimals, a blank between them, and
        // width and height in place of the far corner.
        for (double v : {data.minX, data.minY, data.maxX - data.minX, data.maxY - data.minY}) {
            char text[64];
            std::snprintf(text, sizeof text, "%s%.2f", box.empty() ? "" : " ", v);
            box += text;
        }
        EXPECT_TRUE(Has(kvtest::ReadFile(svg), "viewBox=\"" + box + "\"")) << box;
    }
    // A missing input has to come back as a plain False through the exported call, not as a crash
    // of the Python process.
    auto missing = CallThroughCtypes(kvtest::BinPath("libKorvel_Common.so"), dir_ / "none.vfk", 1, false);
    EXPECT_EQ(kvtest::TrimNewlines(missing.out), "False") << missing.err;
}
