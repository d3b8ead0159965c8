/*
 * Writes the symbol part of the map: a fixed table of small drawings becomes SVG symbol elements,
 * and every placed symbol becomes a use element that refers to one of them by id. The link between
 * the two is the text "KV_symbol_" followed by the type code, built separately on each side.
 * WriteSymbolLayer fills the first group of the map in one call, while WriteParcelArrows brings
 * its own symbol and is called at the end of the parcel text group. Everything is appended to the
 * caller's string; nothing here opens a group or writes to a file.
 */
#include "Documents/Cadastre/VfkSvgWriter.h"
#include "Documents/Cadastre/VfkText.h"

#include <initializer_list>
#include <string>

using vfktext::AppendTwo;
using vfktext::kIndent;
using vfktext::kLineEnd;

namespace {

// One shape of a symbol. The attributes are copied into the output unescaped and must be complete,
// valid XML, without stroke or stroke-width, which WriteSymbolDefinitions adds; a repeated
// attribute would make the map malformed.
struct SymbolElement
{
    const char* tag;
    const char* attributes;
};

// The element list is only a view of an array that lives as long as the table entry it was
// initialized in. Copying a definition doesn't copy its elements, and assigning a new braced list
// to the member later would leave it dangling.
struct SymbolDefinition
{
    int number;
    const char* description;
    const char* stroke;
    std::initializer_list<SymbolElement> elements;
};

// The number must equal the typeCode of the labels that use the symbol and must occur once, as it
// forms the id. Shapes are drawn around 0,0, the point that lands on the label's position: in 304
// the circle of radius 0.75 is centred at 0,0.75 and so touches that point. Circles carry
// fill="none" because SVG fills shapes by default. Descriptions go out unescaped and the map is
// declared as UTF-8, so they need UTF-8 bytes and no quotes, "&" or "<".
const SymbolDefinition kSymbols[] = {
    {302,
     "Chmelnice",
     "red",
     {{"line", "x1=\"-0.5\" y1=\"0\" x2=\"0.5\" y2=\"0\""}, {"line", "x1=\"-0.5\" y1=\"0\" x2=\"-0.5\" y2=\"3\""}}},
    {303,
     "Vinice",
     "green",
     {{"line", "x1=\"0\" y1=\"0\" x2=\"0\" y2=\"2.5\""},
      {"path", "d=\"M -0.75,0 -0.3726,0.0216 0,0.0853 0.249,0.1564 0.4869,0.2589 0.6479,0.3709 0.7141,0.4504 "
               "0.746,0.5339 0.7437,0.6074 0.7176,0.6757 0.6575,0.7614 0.585,0.8364 0.4247,0.9674 -0.4247,1.5326 "
               "-0.585,1.6636 -0.6575,1.7386 -0.7176,1.8243 -0.7437,1.8926 -0.746,1.9661 -0.7141,2.0496 -0.6479,2.1291 "
               "-0.4869,2.2412 -0.249,2.3436 0,2.4147 0.3726,2.4784 0.75,2.5\""}}},
    {304,
     "Zahrada",
     "orange",
     {{"circle", "cx=\"0\" cy=\"0.75\" r=\"0.75\" fill=\"none\""}, {"line", "x1=\"0\" y1=\"0\" x2=\"1.25\" y2=\"0\""}}},
    {305,
     "Ovocný sad",
     "lime",
     {{"circle", "cx=\"0\" cy=\"1.25\" r=\"0.75\" fill=\"none\""},
      {"line", "x1=\"0\" y1=\"0\" x2=\"0\" y2=\"0.5\""},
      {"line", "x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\""}}},
    {306,
     "Trvalý travní porost",
     "blue",
     {{"line", "x1=\"-0.5\" y1=\"0\" x2=\"-0.5\" y2=\"1.5\""}, {"line", "x1=\"0.5\" y1=\"0\" x2=\"0.5\" y2=\"1.5\""}}},
    {307, "Pastvina", "pink", {{"path", "d=\"M -1,0 0,1 1,0\" fill=\"none\""}}},
    {308,
     "Lesní půda bez rozlišení druhu porostu",
     "brown",
     {{"line", "x1=\"-0.75\" y1=\"0\" x2=\"0\" y2=\"4\""},
      {"line", "x1=\"0.75\" y1=\"0\" x2=\"0\" y2=\"4\""},
      {"line", "x1=\"0.75\" y1=\"0\" x2=\"1.75\" y2=\"0\""}}},
    {314,
     "Park, okrasná zahrada",
     "violet",
     {{"circle", "cx=\"-1\" cy=\"0\" r=\"0.1\" fill=\"none\""},
      {"path", "d=\"M -1,1.5 0,0 1,1.5\" fill=\"none\""},
      {"circle", "cx=\"1\" cy=\"0\" r=\"0.1\" fill=\"none\""}}},
    {315,
     "Hřbitov",
     "grey",
     {{"line", "x1=\"0\" y1=\"0\" x2=\"0\" y2=\"2\""}, {"line", "x1=\"-1\" y1=\"1\" x2=\"1\" y2=\"1\""}}},
    {316,
     "Neplodná půda",
     "cyan",
     {{"line", "x1=\"-0.75\" y1=\"1\" x2=\"0.75\" y2=\"1\""},
      {"path", "d=\"M 0,0 0.1913,0.0381 0.3536,0.1464 0.4619,0.3087 0.5,0.5 0.5,1.5 0.4619,1.6913 0.3536,1.8536 "
               "0.1913,1.9619 0,2 -0.1913,1.9619 -0.3536,1.8536 -0.4619,1.6913 -0.5,1.5 -0.5,0.5 -0.4619,0.3087 "
               "-0.3536,0.1464 -0.1913,0.0381 0,0\" fill=\"none\""}}},
    {318,
     "Nemovitá kulturní památka",
     "black",
     {{"line", "x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\""},
      {"path", "d=\"M 0.75,1 0.75,2 -0.75,2 -0.75,1 0.75,1\" fill=\"none\""},
      {"line", "x1=\"0\" y1=\"2\" x2=\"0\" y2=\"3\""}}},
    {319, "Zbořeniště, společný dvůr", "gold", {{"path", "d=\"M -0.5,0 0.5,0 0.5,1\" fill=\"none\""}}},
    {402, "Budova", "coral", {{"circle", "cx=\"0\" cy=\"0\" r=\"0.175\" fill=\"none\""}}},
    {404,
     "Budova zděná, betonová, kovová, evidovaná",
     "coral",
     {{"circle", "cx=\"0\" cy=\"0\" r=\"0.175\" fill=\"none\""}}},
    {409,
     "Kostel, kaple nebo modlitebna",
     "coral",
     {{"line", "x1=\"0\" y1=\"0\" x2=\"0\" y2=\"3\""}, {"line", "x1=\"-0.75\" y1=\"2\" x2=\"0.75\" y2=\"2\""}}},
    {410,
     "Synagoga",
     "cyan",
     {{"path", "d=\"M 0,0 1.7321,3 -1.7321,3 0,0\" fill=\"none\""},
      {"path", "d=\"M 1.7321,1 0,4 -1.7321,1 1.7321,1\" fill=\"none\""}}},
    {424,
     "Vodní dílo",
     "cyan",
     {{"path", "d=\"M -1.25,0 -1.2374,0.375 -1.1956,0.5996 -1.076,0.7941 -0.8944,0.9327 -0.6752,0.9968 -0.4476,0.9779 "
               "-0.2419,0.8784 -0.0858,0.7117 0.0858,0.2883 0.2419,0.1216 0.4476,0.0221 0.6752,0.0032 0.8944,0.0673 "
               "1.076,0.2059 1.1956,0.4004 1.2374,0.625 1.25,1\" fill=\"none\""}}},
    {701, "Dobývací prostor", "navy", {{"path", "d=\"M -2,1.5 -1,1.5 0,0 1,1.5 2,1.5\" fill=\"none\""}}},
    {802,
     "Koryto vodního toku",
     "maroon",
     {{"line", "x1=\"-3\" y1=\"0\" x2=\"3\" y2=\"0\""}, {"path", "d=\"M 1.6262,-0.5 3,0 1.6262,0.5\" fill=\"none\""}}},
    {803,
     "Vodní nádrž",
     "plum",
     {{"line", "x1=\"-7.5\" y1=\"0\" x2=\"-1.5\" y2=\"0\""}, {"line", "x1=\"1.5\" y1=\"0\" x2=\"7.5\" y2=\"0\""}}},
    {804, "Zamokřená plocha (močál, mokřad, bažina)", "indigo", {{"line", "x1=\"-1.5\" y1=\"0\" x2=\"1.5\" y2=\"0\""}}},
};

// Zero or a negative count adds nothing.
void Indent(std::string& out, int units)
{
    for (int i = 0; i < units; ++i)
        out += kIndent;
}

// A use of the symbol at the label's place, turned by its angle.
void WriteUse(std::string& out, double x, double y, float angle, const std::string& href)
{
    Indent(out, 2);
    out += "<use x=\"";
    AppendTwo(out, x);
    out += "\" y=\"";
    AppendTwo(out, y);
    out += "\" xlink:href=\"#";
    out += href;
    out += '"';
    // SVG moves a used symbol by x and y before the transform applies, so the same x and y are
    // given as the centre. At 10,20 with angle 90, the symbol's 0,0 stays at 10,20; without a
    // centre the symbol would swing around the map's origin.
    if (angle != 0) {
        out += " transform=\"rotate(";
        AppendTwo(out, angle);
        out += ' ';
        AppendTwo(out, x);
        out += ' ';
        AppendTwo(out, y);
        out += ")\"";
    }
    out += "/>";
    out += kLineEnd;
}

// Type code 304 gives "KV_symbol_304", which must match the id that WriteSymbolDefinitions writes.
// Callers leave out code 0 beforehand.
void WriteSymbolUse(std::string& out, const VfkLabel& label)
{
    WriteUse(out, label.x, label.y, label.angle, "KV_symbol_" + std::to_string(label.typeCode));
}

} // namespace

// A symbol element isn't drawn by itself, only through a use, so writing the whole table adds
// nothing visible for symbols the map doesn't place.
void WriteSymbolDefinitions(std::string& out)
{
    for (const SymbolDefinition& symbol : kSymbols) {
        Indent(out, 2);
        out += "<symbol id=\"KV_symbol_";
        out += std::to_string(symbol.number);
        out += "\" description=\"";
        out += symbol.description;
        out += "\">";
        out += kLineEnd;
        for (const SymbolElement& element : symbol.elements) {
            Indent(out, 3);
            out += '<';
            out += element.tag;
            out += ' ';
            out += element.attributes;
            // The colour is set once per symbol and repeated on each of its shapes. The leading
            // space separates it from the attributes, which have none at their end.
            out += " stroke=\"";
            out += symbol.stroke;
            out += "\" stroke-width=\"0.01\" />";
            out += kLineEnd;
        }
        Indent(out, 2);
        out += "</symbol>";
        out += kLineEnd;
    }
}

// Definitions come first, then the uses in three runs: parcels, buildings, other map elements. A
// type code of 0 means that there is no symbol, and each run tests for it. The comments written
// between the runs only structure the output.
void WriteSymbolLayer(const VfkData& data, std::string& out)
{
    WriteSymbolDefinitions(out);
    out += kLineEnd;
    Indent(out, 2);
    out += "<!-- Symbols actual usage -->";
    out += kLineEnd;
    out += kLineEnd;

    Indent(out, 2);
    out += "<!-- Parcel symbols: -->";
    out += kLineEnd;
    for (const auto& [id, parcel] : data.parcels) {
        if (parcel.landUseSymbol.typeCode != 0)
            WriteSymbolUse(out, parcel.landUseSymbol);
    }

    out += kLineEnd;
    Indent(out, 2);
    out += "<!-- Buildings symbols: -->";
    out += kLineEnd;
    for (const auto& [id, building] : data.buildings) {
        if (building.symbol.typeCode != 0)
            WriteSymbolUse(out, building.symbol);
    }

    out += kLineEnd;
    Indent(out, 2);
    out += "<!-- Other map elements symbols: -->";
    out += kLineEnd;
    // These are the same labels whose texts WriteSvg writes in group 8, so one label can give both
    // a symbol here and a text there.
    for (const VfkLabel& label : data.mapLabels) {
        if (label.typeCode != 0)
            WriteSymbolUse(out, label);
    }
}

// Defines the arrow symbol once, even when no parcel has an arrow, then draws each arrow as a line
// plus an arrowhead symbol. The stroke width applies to both.
void WriteParcelArrows(const VfkData& data, double strokeWidth, std::string& out)
{
    std::string stroke = " stroke=\"black\" stroke-width=\"";
    AppendTwo(stroke, strokeWidth);
    // The shared tail also closes the element, so it must be the last thing added to a line; its
    // leading space separates it from the coordinates.
    stroke += "\" />";

    out += kLineEnd;
    Indent(out, 2);
    out += "<!-- Parcel arrow definition -->";
    out += kLineEnd;
    Indent(out, 2);
    out += "<symbol id=\"KV_symbol_arrow\" description=\"Popisná šipka\">";
    out += kLineEnd;
    // A shaft from 0,0 to 0,2.5 and two barbs that start at height 1.7, half a unit to either
    // side, and meet at the tip 0,2.5.
    for (const char* line : {"x1=\"0\" y1=\"0\" x2=\"0\" y2=\"2.5\"", "x1=\"-0.5\" y1=\"1.7\" x2=\"0\" y2=\"2.5\"",
                             "x1=\"0.5\" y1=\"1.7\" x2=\"0\" y2=\"2.5\""}) {
        Indent(out, 3);
        out += "<line ";
        out += line;
        out += stroke;
        out += kLineEnd;
    }
    Indent(out, 2);
    out += "</symbol>";
    out += kLineEnd;
    out += kLineEnd;
    Indent(out, 2);
    out += "<!-- Parcels arrows usage -->";
    out += kLineEnd;

    for (const auto& [id, parcel] : data.parcels) {
        for (const VfkArrow& arrow : parcel.arrows) {
            Indent(out, 2);
            out += "<line x1=\"";
            // The line starts at the position of the parcel's number and ends at the arrow's own
            // point, where the symbol is then placed with its 0,0. The shaft therefore continues
            // from the end of the line in the direction given by the arrow's angle.
            AppendTwo(out, parcel.number.x);
            out += "\" y1=\"";
            AppendTwo(out, parcel.number.y);
            out += "\" x2=\"";
            AppendTwo(out, arrow.x);
            out += "\" y2=\"";
            AppendTwo(out, arrow.y);
            out += '"';
            out += stroke;
            out += kLineEnd;
            WriteUse(out, arrow.x, arrow.y, arrow.angle, "KV_symbol_arrow");
        }
    }
}
