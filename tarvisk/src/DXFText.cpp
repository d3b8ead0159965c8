/*
 * Reads single-line text, multi-line text and multileaders from their group pairs and copies them
 * into document text elements. The constructors only collect values. The fill functions then set
 * the style's font name, or none for a multileader, with colour and size before decoding the text,
 * because inline codes found by DecodeDXFTextFormatting write font and colour to the same element
 * and must come later to win. Each fill ends by copying the common entity fields.
 */
#include "DXFText.h"
#include "Utils/HexDigits.h"

#include "Documents/ACElements.h"
#include "Utils/CUtils.h"

namespace {

// Creates the attributes only when there are none, so those already set on the element are kept.
void SetTextSize(CACDocumentElement* element, double size)
{
    if (element->drawAttributes == nullptr)
        element->drawAttributes = new TACDrawAttributes();
    element->drawAttributes->textSize = size;
}

// Takes the font name from the first part and the style from the others: "txt|b1|i0" gives the
// font txt in bold. Bold and italic are only switched on, so b0 and i0 leave them as they were.
void ApplyFont(const std::wstring& parameter, CACText* element)
{
    const std::vector<std::string> parts = CUtils::Split(CUtils::WstringToStringUTF8(parameter), '|', false, false);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i == 0)
            element->fontName = parts[0];
        else if (parts[i] == "b1")
            element->bold = true;
        else if (parts[i] == "i1")
            element->italic = true;
    }
    if (parts.empty())
        element->fontName.clear();
}

} // namespace

CDXFText::~CDXFText() = default;
CDXFMText::~CDXFMText() = default;
CDXFMultileader::~CDXFMultileader() = default;

CDXFText::CDXFText(const DXFEntry& pairs)
{
    ReadDXFEntityCommon(*this, pairs);
    for (const DXFGroupPair* pair : pairs) {
        switch (pair->groupCode) {
        // Long texts are spread over several pairs, which are joined in file order.
        case 1:
        case 3: text += DXFTextToWide(pair->value); break;
        case 7: styleName = DXFTextToWide(pair->value); break;
        case 40: height = DXFReadDouble(pair->value); break;
        case 11: alignX = DXFReadDouble(pair->value); break;
        case 21: alignY = DXFReadDouble(pair->value); break;
        case 31: alignZ = DXFReadDouble(pair->value); break;
        case 41:
            if (alignX == 0.0)
                alignX = DXFReadDouble(pair->value);
            break;
        case 72: horizontalAlignment = DXFReadInt(pair->value); break;
        case 73: verticalAlignment = DXFReadInt(pair->value); break;
        default: break;
        }
    }
    // Has to wait until the loop is done, since the alignment point can come anywhere in the
    // entry. Only x and z change sign: a text at x 10 aligned to 12 ends at -10 and -12, with y
    // untouched.
    if (IsMirrored()) {
        x = -x;
        z = -z;
        alignX = -alignX;
        alignZ = -alignZ;
    }
}

CDXFMText::CDXFMText(const DXFEntry& all)
{
    // The embedded object (columns) after 101 repeats codes with other meanings.
    DXFEntry pairs;
    for (const DXFGroupPair* pair : all) {
        if (pair->groupCode == 101)
            break;
        pairs.push_back(pair);
    }
    ReadDXFEntityCommon(*this, pairs);
    for (const DXFGroupPair* pair : pairs) {
        switch (pair->groupCode) {
        case 1:
        case 3: text += DXFTextToWide(pair->value); break;
        case 7: styleName = DXFTextToWide(pair->value); break;
        case 11: directionX = DXFReadDouble(pair->value); break;
        case 21: directionY = DXFReadDouble(pair->value); break;
        case 31: directionZ = DXFReadDouble(pair->value); break;
        case 40:
            nominalHeight = DXFReadDouble(pair->value);
            // A box height of -1 counts as not yet set, so code 43 wins in either order. With 40
            // as 2.5 and 43 as 10 the box is 10, and without 43 it is 2.5.
            if (boxHeight == -1.0)
                boxHeight = nominalHeight;
            break;
        case 43: boxHeight = DXFReadDouble(pair->value); break;
        case 41: referenceWidth = DXFReadDouble(pair->value); break;
        case 71: attachment = DXFReadInt(pair->value); break;
        default: break;
        }
    }
}

// The same coordinate codes mean different things depending on the part of the entry, which the
// two flags track. Code 300 opens the context, 173 leaves it and 302 starts the leader part, which
// lasts to the end of the entry.
CDXFMultileader::CDXFMultileader(const DXFEntry& pairs)
{
    ReadDXFEntityCommon(*this, pairs);
    bool inContext = false;
    bool inLeader = false;
    double px = 0.0, py = 0.0, pz = 0.0;
    // Called when a z value arrives, so x and y must come before it. Inside the context each point
    // replaces the text position and the last one stays. Outside it the points are collected.
    auto takePoint = [&]() {
        if (inContext) {
            x = px;
            y = py;
            z = pz;
        } else {
            CDXFCoord point;
            point.x = px;
            point.y = py;
            point.z = pz;
            points.push_back(point);
        }
    };
    for (const DXFGroupPair* pair : pairs) {
        const int32_t code = pair->groupCode;
        // From here on only 10, 20 and 30 are read, so a 304 in this part is not added to the
        // text.
        if (inLeader) {
            if (code == 10)
                px = DXFReadDouble(pair->value);
            else if (code == 20)
                py = DXFReadDouble(pair->value);
            else if (code == 30) {
                pz = DXFReadDouble(pair->value);
                takePoint();
            }
            continue;
        }
        switch (code) {
        case 93: trueColor = DXFCutToInt(DXFReadDouble(pair->value)); break;
        case 10:
        case 11:
        case 12: px = DXFReadDouble(pair->value); break;
        case 20:
        case 21:
        case 22: py = DXFReadDouble(pair->value); break;
        case 30:
        case 31:
        case 32:
            pz = DXFReadDouble(pair->value);
            takePoint();
            break;
        case 41: textHeight = DXFReadDouble(pair->value); break;
        case 300: inContext = true; break;
        case 173: inContext = false; break;
        case 302: inLeader = true; break;
        case 304: text += DXFTextToWide(pair->value); break;
        default: break;
        }
    }
    // The last collected point is not kept: three points leave two, and a single one leaves none.
    if (!points.empty())
        points.pop_back();
}

// Alignment is numbered 1 to 9 by rows from the top left, so vertical 2 with horizontal 1 gives 5,
// the centre. A vertical value outside 0 to 3 sets nothing by itself.
void FillCACText(const CDXFText& text, CACText* element, int32_t /*precision*/, const DXFTables& tables)
{
    element->fontName = CUtils::WstringToStringUTF8(text.styleName);
    ResolveDXFColor(text, element, tables);
    SetTextSize(element, text.height);
    element->text = DecodeDXFTextFormatting(text.text, element);
    element->x = text.x;
    element->y = text.y;
    element->secondX = text.alignX;
    element->secondY = text.alignY;
    element->secondZ = text.alignZ;
    // A zero counts as no alignment height given. The second point is then placed one text height
    // below the first: y 100 with height 2.5 gives 97.5.
    if (element->secondY == 0.0)
        element->secondY = text.y - text.height;
    text.CopyCommonTo(element);

    const int32_t v = text.verticalAlignment;
    switch (v) {
    case 0:
    case 1: element->alignment = 7; break;
    case 2: element->alignment = 4; break;
    case 3: element->alignment = 1; break;
    default: break;
    }
    // Picks the number for one column by the row of the vertical alignment; 0 and 1 share the
    // bottom row.
    auto byRow = [&](int32_t bottom, int32_t middle, int32_t top) {
        if (v == 0 || v == 1)
            element->alignment = bottom;
        else if (v == 2)
            element->alignment = middle;
        else if (v == 3)
            element->alignment = top;
    };
    switch (text.horizontalAlignment) {
    case 1: byRow(8, 5, 2); break;
    case 2: byRow(9, 6, 3); break;
    case 3: element->alignment = 4; break;
    case 4: element->alignment = 4; break;
    case 5: element->alignment = 1; break;
    default: break;
    }
}

// The attachment number is used as the alignment without conversion.
void FillCACText(const CDXFMText& text, CACText* element, int32_t /*precision*/, const DXFTables& tables)
{
    element->fontName = CUtils::WstringToStringUTF8(text.styleName);
    ResolveDXFColor(text, element, tables);
    SetTextSize(element, text.nominalHeight);
    element->directionX = text.directionX;
    element->directionY = text.directionY;
    element->directionZ = text.directionZ;
    element->text = DecodeDXFTextFormatting(text.text, element);
    element->x = text.x;
    element->y = text.y;
    element->multiLine = true;
    element->alignment = text.attachment;
    // The second point is the opposite corner of the text box. A text at (10, 100) with width 50
    // and box height 20 gets (60, 80).
    element->secondX = text.x + text.referenceWidth;
    element->secondY = text.y - text.boxHeight;
    element->secondZ = 0.0;
    text.CopyCommonTo(element);
}

void FillCACMultiLeader(const CDXFMultileader& leader, CACMultiLeader* element, int32_t /*precision*/,
                        const DXFTables& tables)
{
    element->fontName.clear();
    ResolveDXFColor(leader, element, tables);
    SetTextSize(element, leader.textHeight);
    element->directionX = element->directionY = element->directionZ = 0.0;
    // Points are appended, so leaders already in the element would stay in front of them.
    for (const CDXFCoord& point : leader.points)
        element->leaders.push_back({point.x, point.y, point.z});
    element->text = DecodeDXFTextFormatting(leader.text, element);
    element->x = leader.x;
    element->y = leader.y;
    element->multiLine = false;
    element->alignment = 1;
    element->secondX = leader.x;
    element->secondY = leader.y - 1.0;
    element->secondZ = 0.0;
    leader.CopyCommonTo(element);
}

// Returns the text without its inline codes and records the styles found on the element, which may
// be null when only the text is wanted. "{\Ltop\l}\Pend" gives top, a newline and end, with
// underline set. Styles apply to the whole element: neither a closing brace nor \l takes one back.
std::wstring DecodeDXFTextFormatting(const std::wstring& s, CACText* element)
{
    std::wstring out;
    out.reserve(s.size());
    const size_t n = s.size();
    int depth = 0;
    size_t i = 0;
    // A code with a parameter runs to its ";"; without one the rest stays text.
    auto skipParameter = [&](size_t from, std::wstring* parameter) -> size_t {
        const size_t semi = s.find(L';', from);
        if (semi == std::wstring::npos)
            return from;
        if (parameter != nullptr)
            *parameter = s.substr(from, semi - from);
        return semi + 1;
    };
    while (i < n) {
        const wchar_t c = s[i];
        if (c == L'\\') {
            if (element != nullptr)
                element->plainText = 0;
            // A lone backslash at the end of the text is dropped, and reading s[i + 1] is avoided.
            if (i + 1 >= n) {
                ++i;
                continue;
            }
            const wchar_t letter = s[i + 1];
            switch (letter) {
            case L'\\':
            case L'{':
            case L'}':
                out += letter;
                i += 2;
                break;
            case L'P':
                out += L'\n';
                i += 2;
                break;
            case L'L':
                if (element != nullptr)
                    element->underline = true;
                i += 2;
                break;
            case L'l':
            case L'O':
            case L'o':
            case L'K':
            case L'k':
            case L'N':
            case L'X':
            case L'~': i += 2; break;
            case L'U': {
                int value = 0;
                // The code takes seven characters, so index i + 6 must exist. "\U+00B0" yields the
                // character 176. If a digit is bad or missing, only the backslash and the U are
                // dropped and the rest stays as text.
                bool ok = i + 6 < n && s[i + 2] == L'+';
                for (size_t k = 0; ok && k < 4; ++k) {
                    const int d = HexDigitValue(s[i + 3 + k]);
                    if (d < 0)
                        ok = false;
                    else
                        value = value * 16 + d;
                }
                if (ok) {
                    out += static_cast<wchar_t>(value);
                    i += 7;
                } else {
                    i += 2;
                }
                break;
            }
            case L'f': {
                std::wstring parameter;
                const size_t next = skipParameter(i + 2, &parameter);
                if (next != i + 2 && element != nullptr)
                    ApplyFont(parameter, element);
                i = next;
                break;
            }
            case L'c': {
                std::wstring parameter;
                const size_t next = skipParameter(i + 2, &parameter);
                // Replaces the colour resolved from the entity earlier, and the last such code in
                // the text wins.
                if (next != i + 2 && element != nullptr)
                    element->SetColor(static_cast<int32_t>(CUtils::ToLongLong(parameter, 10, 0)));
                i = next;
                break;
            }
            // Other codes vanish together with their parameter, so "\H2.5;x" leaves x.
            default: i = skipParameter(i + 2, nullptr); break;
            }
        } else if (c == L'^') {
            if (element != nullptr)
                element->plainText = 0;
            // The caret and the character after it are both dropped: "a^Jb" gives ab. If the caret
            // is last, i ends one past n, which the loop condition still handles.
            i += 2;
        } else if (c == L'{') {
            ++depth;
            // Depth only serves to recognise a closing brace that has an opening one. An unmatched
            // closing brace is kept as text.
            ++i;
        } else if (c == L'}' && depth > 0) {
            --depth;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
