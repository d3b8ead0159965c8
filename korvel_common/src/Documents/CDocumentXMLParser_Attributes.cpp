// The attributes all drawing elements share: colours, pens, widths, fonts
// and the transform list.
#include "Documents/ACElements.h"
#include "Documents/CDocumentXMLParser.h"
#include "Documents/TACTransformation.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <cstring>

namespace {

// Turns the XML attributes of one node into drawing state on its element. ParseCommonAttributes
// walks them in document order and sends colour texts through ColorFromStroke and ColorToPen,
// which share the table below, style texts through GetStyleParam and transform texts to
// ReadTransform. Where two attributes set the same field, the later one wins. ReadTransform
// instead multiplies onto the transformation the element already has, so its functions add up.
struct NamedColor
{
    const char* name;
    uint32_t rgb;
    uint32_t pen;
};

// Pens are not unique: orange and coral both give 83, so a pen cannot be turned back into a name.
// The spelling must match exactly; "gray" or "Red" finds nothing.
constexpr NamedColor kColors[] = {
    {"red", 0xFF0000, 201},    {"orange", 0xFFA500, 83}, {"blue", 0x0000FF, 221},  {"green", 0x008000, 241},
    {"black", 0x000000, 1},    {"lime", 0x00FF00, 80},   {"pink", 0xFFC0CB, 115},  {"brown", 0xA52A2A, 8},
    {"violet", 0xEE82EE, 55},  {"grey", 0x808080, 22},   {"cyan", 0x00FFFF, 110},  {"gold", 0xFFD700, 94},
    {"coral", 0xFF7F50, 83},   {"navy", 0x000080, 98},   {"maroon", 0x800000, 11}, {"plum", 0xDDA0DD, 71},
    {"indigo", 0x4B0082, 106},
};

constexpr double kPi = 3.141592653589793;
const char* const kTrimSet = " \r\n\t";

const NamedColor* FindColor(const std::string& text)
{
    for (const NamedColor& c : kColors) {
        if (text == c.name)
            return &c;
    }
    return nullptr;
}

bool IsHexForm(const std::string& text) { return text.size() == 7 && text[0] == '#'; }

// Needs at + 1 inside the text, which IsHexForm guarantees for the offsets 1, 3 and 5. A bad digit
// zeroes only its own pair: "#12zz34" gives 0x120034.
int HexPair(const std::string& text, size_t at)
{
    const int high = CUtils::ValFromSingleHexNumber(text[at]);
    const int low = CUtils::ValFromSingleHexNumber(text[at + 1]);
    if (high < 0 || low < 0)
        return 0;
    return high * 16 + low;
}

// Keeps the low 16 bits and extends their sign, so the inherit value 0xFFFFFFFF becomes -1 while a
// table pen such as 201 stays 201.
int32_t PenValue(uint32_t pen) { return int32_t(int16_t(uint16_t(pen & 0xFFFF))); }

double Number(const std::string& text) { return CUtils::ToDouble(text.c_str(), false, 0.0); }

int16_t Integer16(const std::string& text)
{
    // A number outside 16 bits wraps instead of being clamped: 65537 becomes 1 and 40000 becomes
    // -25536.
    return int16_t(uint16_t(uint64_t(CUtils::ToLongLong(text.c_str(), 10, 0)) & 0xFFFF));
}

// Pieces of a transform's arguments: blanks and commas both separate.
std::vector<std::string> SplitArguments(const std::string& text)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n') {
            // Runs of separators make no empty piece: "10, 20" gives two pieces, not three.
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

} // namespace

uint32_t CDocumentXMLParser::ColorFromStroke(const std::string& text)
{
    // Black and an unreadable text both give 0 here; only the pen tells them apart, 1 against 0.
    if (const NamedColor* c = FindColor(text))
        return c->rgb;
    if (IsHexForm(text))
        return (uint32_t(HexPair(text, 1)) << 16) | (uint32_t(HexPair(text, 3)) << 8) | uint32_t(HexPair(text, 5));
    return 0;
}

uint32_t CDocumentXMLParser::ColorToPen(const std::string& text)
{
    if (const NamedColor* c = FindColor(text))
        return c->pen;
    // No pen stands for an arbitrary colour: inherit, the colour field
    // carries it.
    if (IsHexForm(text))
        return 0xFFFFFFFFu;
    return 0;
}

std::string CDocumentXMLParser::GetStyleParam(const std::string& style, const std::string& key)
{
    size_t start = 0;
    while (start <= style.size()) {
        size_t end = style.find(';', start);
        if (end == std::string::npos)
            end = style.size();
        const std::string declaration = style.substr(start, end - start);
        const size_t colon = declaration.find(':');
        // The whole trimmed name is compared, so asking for "stroke" in
        // "stroke-width:2;stroke:red" passes over the width and returns "red". The first match
        // ends the search, and later colons stay in the value.
        if (colon != std::string::npos && CUtils::Trim(declaration.substr(0, colon), kTrimSet) == key)
            return CUtils::Trim(declaration.substr(colon + 1), kTrimSet);
        start = end + 1;
    }
    return std::string();
}

void CDocumentXMLParser::ParseCommonAttributes(TiXmlElement* node, CACDocumentElement* element)
{
    // TinyXML's rows and columns already count from 1.
    element->SetParsedPosition(node->Row(), node->Column());

    // Starts from the attributes the element may already have. A null pointer stays null when the
    // node sets no pen, colour, width, line type or font, because the object is made at first use.
    TACDrawAttributes* draw = element->drawAttributes;
    bool made = false;
    auto attributes = [&]() -> TACDrawAttributes& {
        if (draw == nullptr) {
            draw = new TACDrawAttributes;
            made = true;
        }
        return *draw;
    };
    // Pen and colour change together, so a colour that follows ACpen in the node replaces its pen,
    // while an ACpen after the colour overrides the pen alone.
    auto setColour = [&](const std::string& value) {
        attributes().pen = PenValue(ColorToPen(value));
        attributes().color = ColorFromStroke(value);
    };

    try {
        for (const TiXmlAttribute* a = node->FirstAttribute(); a != nullptr; a = a->Next()) {
            const std::string& name = a->NameTStr();
            const std::string& value = a->ValueStr();
            if (name == "fill") {
                if (value != "none") {
                    element->fill = value;
                    setColour(value);
                }
            } else if (name == "style") {
                const std::string fill = GetStyleParam(value, "fill");
                if (!fill.empty() && fill != "none") {
                    element->fill = fill;
                    setColour(fill);
                }
                // Read after fill so that stroke wins the shared pen and colour:
                // "fill:red;stroke:blue" leaves the fill text "red" but pen 221 and colour
                // 0x0000FF, in whichever order the style lists them.
                const std::string stroke = GetStyleParam(value, "stroke");
                if (!stroke.empty() && stroke != "none")
                    setColour(stroke);
                const std::string width = GetStyleParam(value, "stroke-width");
                if (!width.empty())
                    attributes().lineWidth = Number(width);
            } else if (name == "ACpen") {
                if (!value.empty())
                    attributes().pen = Integer16(value);
            } else if (name == "stroke") {
                if (value != "none")
                    setColour(value);
            } else if (name == "stroke-width") {
                if (!value.empty())
                    attributes().lineWidth = Number(value);
            } else if (name == "ACline") {
                if (!value.empty())
                    attributes().lineType = Integer16(value);
            } else if (name == "font-size") {
                if (!value.empty())
                    attributes().textSize = Number(value);
            } else if (name == "font-family") {
                if (!value.empty())
                    attributes().fontFamily = value;
            } else if (name == "transform") {
                if (!value.empty())
                    ReadTransform(value, element);
            } else if (name == "d") {
                // read with the path data
            } else {
                element->attributes[name] = value;
            }
        }
    } catch (...) {
        // The element does not hold a newly made object until the assignment after the loop, so it
        // is freed here; one the element already had must not be.
        if (made)
            delete draw;
        throw;
    }
    element->drawAttributes = draw;
}

void CDocumentXMLParser::ReadTransform(const std::string& text, CACDocumentElement* element)
{
    auto* use = dynamic_cast<CACUse*>(element);
    std::string rest = CUtils::Trim(text, kTrimSet);
    // Each round takes one function off the front. Broken brackets or empty arguments end the
    // reading but keep what was applied before: "translate(5) rotate(" still moves by 5.
    while (!rest.empty()) {
        const size_t open = rest.find('(');
        const size_t close = rest.find(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            return;
        // SVG allows a comma between two functions as well.
        const std::string name = CUtils::Trim(rest.substr(0, open), " \r\n\t,");
        const std::vector<std::string> pieces =
            SplitArguments(CUtils::Trim(rest.substr(open + 1, close - open - 1), kTrimSet));
        rest = CUtils::Trim(rest.substr(close + 1), kTrimSet);
        if (pieces.empty())
            return;

        // A reference to the element's own pointer, so a new object is stored there at once and an
        // existing one is continued. It is made before the name is looked at, so even a function
        // that is not handled leaves an object behind.
        TACTransformation*& slot = use != nullptr ? use->useTransformation : element->transformation;
        if (slot == nullptr)
            slot = new TACTransformation;
        TACTransformation& t = *slot;
        auto piece = [&](size_t i, double otherwise) { return i < pieces.size() ? Number(pieces[i]) : otherwise; };

        if (name == "rotate") {
            const double angle = piece(0, 0.0);
            const double cx = piece(1, 0.0);
            const double cy = piece(2, 0.0);
            const TACTransformation r = TACTransformation::Rotation(angle * kPi / 180.0);
            // Turning about a centre takes three products in this order: rotate(90 10 5)
            // multiplies by a shift of (10, 5), a turn of pi / 2 and a shift of (-10, -5).
            if (cx != 0.0 || cy != 0.0) {
                t *= TACTransformation::Translation(cx, cy);
                t *= r;
                t *= TACTransformation::Translation(-cx, -cy);
            } else {
                t *= r;
            }
        } else if (name == "translate") {
            t *= TACTransformation::Translation(piece(0, 0.0), piece(1, 0.0));
        } else if (name == "scale") {
            // A single factor serves both axes, so scale(2) equals scale(2, 2), whereas a missing
            // second value of translate means 0.
            const double sx = piece(0, 0.0);
            t *= TACTransformation::Scale(sx, piece(1, sx));
        }
        // matrix, skewX and the like are not part of the dialect
    }
}
