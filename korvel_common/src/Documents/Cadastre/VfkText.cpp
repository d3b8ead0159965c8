#include "Documents/Cadastre/VfkText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vfktext {

void AppendFixed(std::string& out, double value, int decimals)
{
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        out += "0";
        return;
    }
    out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at p (at most left bytes), 0 when
// the bytes there are not one.
size_t SequenceLength(const unsigned char* p, size_t left, uint32_t& code)
{
    const unsigned char c = p[0];
    size_t length;
    uint32_t min;
    if (c < 0x80) {
        code = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool XmlCharacter(uint32_t code)
{
    if (code < 0x20)
        return code == 0x09 || code == 0x0A || code == 0x0D;
    return code != 0xFFFE && code != 0xFFFF;
}

} // namespace

void AppendXmlText(std::string& out, const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        uint32_t code = 0;
        const size_t length = SequenceLength(p, left, code);
        if (length == 0 || !XmlCharacter(code)) {
            out += kReplacement;
            ++p;
            --left;
            continue;
        }
        switch (code) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.append(reinterpret_cast<const char*>(p), length); break;
        }
        p += length;
        left -= length;
    }
}

} // namespace vfktext
