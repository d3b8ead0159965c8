/*
 * Converts the text values of group pairs to numbers without failing: a null or unreadable text
 * yields 0, or -1 for hex, and integers outside the int32_t range are clamped. Reading stops at
 * the first character that does not fit, so trailing text is ignored.
 */
#include "DXFGroupPair.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

locale_t CLocale()
{
    // Created once and kept for the whole run.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

} // namespace

int32_t DXFReadInt(const char* p)
{
    if (p == nullptr)
        return 0;
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // Checked per digit, so value cannot overflow. -2147483648 also leaves here, with the
        // right result.
        if (value > INT32_MAX)
            return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

double DXFReadDouble(const char* text)
{
    if (text == nullptr)
        return 0.0;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    size_t digits = 0;
    while (IsDigit(*p)) {
        ++p;
        ++digits;
    }
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        // An exponent without digits is left off: "1e" reads as 1.
        if (IsDigit(*q)) {
            while (IsDigit(*q))
                ++q;
            p = q;
        }
    }
    // Only the decimal form: strtod alone would also take "nan", "inf" and hex.
    const std::string number(start, p);
    // With the C locale the decimal point is a dot whatever the program's locale; plain strtod is
    // the fallback if that locale could not be created.
    const locale_t c = CLocale();
    if (c == static_cast<locale_t>(0))
        return std::strtod(number.c_str(), nullptr);
    return strtod_l(number.c_str(), nullptr, c);
}

int64_t DXFReadHex(const char* p)
{
    if (p == nullptr)
        return -1;
    while (IsSpace(*p))
        ++p;
    uint64_t value = 0;
    bool any = false;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            break;
        // Beyond 16 digits the leading ones are shifted out. There is no prefix handling: "0x1F"
        // stops at the x and gives 0.
        value = (value << 4) | static_cast<uint64_t>(digit);
        any = true;
    }
    return any ? static_cast<int64_t>(value) : -1;
}

int32_t DXFCutToInt(double value)
{
    // NaN and out-of-range values are handled first because casting them is undefined. The cast
    // drops the fraction: -2.9 becomes -2.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
