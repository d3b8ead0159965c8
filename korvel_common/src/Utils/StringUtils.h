#pragma once

// Free text functions of the framework (the message rendering functions of
// this namespace live with the message types in Foundation/).
#include "Foundation/KorvelExport.h"

#include <string>

namespace StringUtils {

// True when no unit is above 0x7E (control characters count, DEL does not).
KORVEL_API bool IsAscii(const std::wstring& text);

// True when the text may stand inside an HTTP quoted string: 0x21..0x7E but
// the double quote and the backslash, plus space and TAB.
KORVEL_API bool IsHTTPQuoted(const std::wstring& text);
KORVEL_API bool IsHTTPQuoted(wchar_t c);

// Case-insensitive order through the global locale's ctype facet: the
// difference of the first differing lower-cased pair (narrow as signed 8-bit,
// wide as unsigned 16-bit values), else -1 / 1 for the shorter a / b, else 0.
KORVEL_API int CompareI(const std::string& a, const std::string& b);
KORVEL_API int CompareI(const std::wstring& a, const std::wstring& b);

} // namespace StringUtils
