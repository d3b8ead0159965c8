#include "Utils/StringUtils.h"

#include <cstdint>
#include <locale>

namespace StringUtils {

bool IsAscii(const std::wstring& text)
{
    for (wchar_t c : text)
        if (static_cast<uint32_t>(c) > 0x7E)
            return false;
    return true;
}

bool IsHTTPQuoted(wchar_t c)
{
    const auto u = static_cast<uint32_t>(c);
    if (u == 0x20 || u == 0x09)
        return true;
    return u >= 0x21 && u <= 0x7E && u != 0x22 && u != 0x5C;
}

bool IsHTTPQuoted(const std::wstring& text)
{
    for (wchar_t c : text)
        if (!IsHTTPQuoted(c))
            return false;
    return true;
}

int CompareI(const std::string& a, const std::string& b)
{
    const std::locale loc;
    const auto& ctype = std::use_facet<std::ctype<char>>(loc);
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<signed char>(ctype.tolower(a[i]));
        const auto y = static_cast<signed char>(ctype.tolower(b[i]));
        if (x != y)
            return x - y;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareI(const std::wstring& a, const std::wstring& b)
{
    const std::locale loc;
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(loc);
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<uint16_t>(ctype.tolower(a[i]));
        const auto y = static_cast<uint16_t>(ctype.tolower(b[i]));
        if (x != y)
            return static_cast<int>(x) - static_cast<int>(y);
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace StringUtils
