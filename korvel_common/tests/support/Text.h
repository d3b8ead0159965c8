#pragma once

// Text helpers of the tests: wide strings to and from UTF-8, readable bytes.
#include "Utils/CUtils.h"

#include <string>

namespace kvtest {

// A wide string (UTF-16 units) from UTF-8 text.
inline std::wstring W(const std::string& utf8) { return CUtils::StringUTF8ToWstring(utf8); }
// UTF-8 text from a wide string.
inline std::string N(const std::wstring& wide) { return CUtils::WstringToStringUTF8(wide); }

// Bytes as lower-case hex digits, two per byte.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace kvtest
