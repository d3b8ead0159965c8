// First form of the UTF-16 <-> UTF-8 conversions; the full behaviour on
// invalid input follows.
#include "Utils/CUtils.h"

#include <utf8.h>

std::string CUtils::WstringToStringUTF8(const std::wstring& text)
{
    std::u16string units(text.begin(), text.end());
    std::string out;
    try {
        utf8::utf16to8(units.begin(), units.end(), std::back_inserter(out));
    } catch (const utf8::exception&) {
    }
    return out;
}

std::wstring CUtils::StringUTF8ToWstring(const std::string& text)
{
    std::u16string units;
    try {
        utf8::utf8to16(text.begin(), text.end(), std::back_inserter(units));
    } catch (const utf8::exception&) {
    }
    return std::wstring(units.begin(), units.end());
}
