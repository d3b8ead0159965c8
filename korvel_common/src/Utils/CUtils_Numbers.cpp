// Number and value text. Every number is written and read in the "C" locale,
// whatever locale the process has set: configuration files, JSON and HTTP
// fields must read the same everywhere.
#include "Utils/CUtils.h"

#include "Utils/Deadline.h"

#include <locale.h>
#include <time.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cwchar>

namespace {

// The classic locale as a C library object, for the *_l parsing functions.
locale_t ClassicLocale()
{
    // Created once at first use and kept for the life of the process. It can be null if newlocale
    // fails, which is why the callers have a fallback.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Number text is plain ASCII, so the same narrow characters can be appended to a wide string one
// by one.
template <typename Text>
Text& AppendChars(Text& out, const char* first, const char* last)
{
    out.append(first, last);
    return out;
}

// Precision counts significant digits in the general format and decimals in the fixed one:
// 1234.5678 with 6 gives "1234.57" or "1234.567800". std::to_chars does not depend on the locale.
std::string FormatDouble(double value, int precision, std::chars_format format = std::chars_format::general)
{
    // A fixed form of the largest double needs 309 integer digits.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    // Text that does not fit the buffer, such as a fixed form with 500 decimals, gives an empty
    // string rather than cut digits.
    return std::string(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

// end equals text if no number was found. Leading blanks are skipped, and the forms strtod knows,
// such as "1e3", "inf" and "nan", are accepted.
double ParseDouble(const char* text, const char** end, bool* rangeError)
{
    // Cleared first because strtod sets errno only on failure, and the range test below relies on
    // it.
    errno = 0;
    char* stop = nullptr;
    const locale_t loc = ClassicLocale();
    const double value = loc ? strtod_l(text, &stop, loc) : std::strtod(text, &stop);
    *rangeError = errno == ERANGE;
    *end = stop;
    return value;
}

bool IsCSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads hex digits with or without 0x and stops at the first other character. No digits or too
// many give null, which cannot be told from a written zero.
template <typename Char>
void* ReadPointer(const Char* p)
{
    while (IsCSpace(*p))
        ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // The prefix is skipped only if a hex digit follows; in "0xg" the number is the leading 0
        // alone.
        const int v = CUtils::ValFromSingleHexNumber(p[2]);
        if (v >= 0)
            p += 2;
    }
    uintptr_t value = 0;
    int digits = 0;
    for (int v; (v = CUtils::ValFromSingleHexNumber(*p)) >= 0; ++p) {
        // Tested before the shift, which would otherwise push the top digit out unnoticed. Leading
        // zeros do no harm.
        if (value > (UINTPTR_MAX >> 4))
            return nullptr; // does not fit a pointer
        value = (value << 4) | static_cast<uintptr_t>(v);
        ++digits;
    }
    return digits ? reinterpret_cast<void*>(value) : nullptr;
}

} // namespace

std::string CUtils::FromInt(int value)
{
    std::string out;
    return FromInt(value, out);
}

// Appends to out instead of replacing it, so one string can collect several values. The buffer
// suffices: the longest int, -2147483648, has 11 characters.
std::string& CUtils::FromInt(int value, std::string& out)
{
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return AppendChars(out, buffer, r.ptr);
}

std::wstring& CUtils::FromInt(int value, std::wstring& out)
{
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return AppendChars(out, buffer, r.ptr);
}

std::string CUtils::FromUInt(unsigned int value)
{
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// Six significant digits here, 15 in the overloads that append: 1234567 gives "1.23457e+06" here
// and "1234567" there.
std::string CUtils::FromDouble(double value) { return FormatDouble(value, 6); }

std::string& CUtils::FromDouble(double value, std::string& out)
{
    out += FormatDouble(value, 15);
    return out;
}

std::wstring& CUtils::FromDouble(double value, std::wstring& out)
{
    const std::string digits = FormatDouble(value, 15);
    out.append(digits.begin(), digits.end());
    return out;
}

std::string CUtils::FromDoubleSignificant(double value, int significant) { return FormatDouble(value, significant); }

std::string CUtils::FromDoubleFixed(double value, int decimals)
{
    return FormatDouble(value, decimals, std::chars_format::fixed);
}

// The width is fixed, with leading zeros and capital digits: on a 64-bit system 0x1F gives
// "000000000000001F". ToPointer reads this form back.
std::string CUtils::FromPointer(const void* pointer)
{
    static const char kDigits[] = "0123456789ABCDEF";
    auto value = reinterpret_cast<uintptr_t>(pointer);
    std::string out(sizeof(uintptr_t) * 2, '0');
    for (size_t i = out.size(); i-- > 0; value >>= 4)
        out[i] = kDigits[value & 0xF];
    return out;
}

// The whole text must be a number, otherwise def is returned; even a closing blank is too much.
// With allowComma a comma stands for the point only if there is no point: "1,5" gives 1.5, while
// "1.234,5" stops at the comma and gives def.
double CUtils::ToDouble(const char* text, bool allowComma, double def)
{
    if (!text || !*text)
        return def;
    std::string input(text);
    if (allowComma && input.find('.') == std::string::npos && input.find(',') != std::string::npos)
        ReplaceAllSubstrings(input, ",", ".");
    const char* end = nullptr;
    bool rangeError = false;
    const double value = ParseDouble(input.c_str(), &end, &rangeError);
    if (end == input.c_str() || *end != '\0' || rangeError)
        return def;
    return value;
}

// Made for reading on through a longer text: end receives the place where the number stopped, or
// text itself if there was none. A value out of range is not replaced, so an overflow comes back
// as infinity.
double CUtils::ReadDouble(const char* text, const char** end)
{
    if (!text) {
        if (end)
            *end = text;
        return 0.0;
    }
    const char* stop = nullptr;
    bool rangeError = false;
    const double value = ParseDouble(text, &stop, &rangeError);
    if (end)
        *end = stop;
    return stop == text ? 0.0 : value;
}

double CUtils::ToDouble(const wchar_t* text, bool allowComma, double def)
{
    if (!text || !*text)
        return def;
    return ToDouble(WstringToStringUTF8(text).c_str(), allowComma, def);
}

int64_t CUtils::ToLongLong(const char* text, int base, int64_t def)
{
    if (!text || !*text)
        return def;
    errno = 0;
    char* end = nullptr;
    const locale_t loc = ClassicLocale();
    const long long value = loc ? strtoll_l(text, &end, base, loc) : std::strtoll(text, &end, base);
    if (end == text || errno == ERANGE || errno == EINVAL)
        return def;
    return value;
}

int64_t CUtils::ToLongLong(const std::wstring& text, int base, int64_t def)
{
    if (text.empty() || text[0] == 0)
        return def;
    errno = 0;
    wchar_t* end = nullptr;
    const locale_t loc = ClassicLocale();
    const long long value = loc ? wcstoll_l(text.c_str(), &end, base, loc) : std::wcstoll(text.c_str(), &end, base);
    if (end == text.c_str() || errno == ERANGE || errno == EINVAL)
        return def;
    return value;
}

void* CUtils::ToPointer(const std::string& text) { return ReadPointer(text.c_str()); }

void* CUtils::ToPointer(const std::wstring& text) { return ReadPointer(text.c_str()); }

// Takes "red,green,blue" and ignores what follows a third comma. The last piece goes to blue
// however few there are: "1,2" sets red to 1 and blue to 2 and leaves green as StructRGB
// initialises it.
StructRGB CUtils::ToRGB(const char* text)
{
    StructRGB rgb;
    if (!text)
        return rgb;
    // Fractions are cut toward zero, so "12.9" gives 12, and unreadable text gives 0. The range
    // test is written as a negation so that a NaN, for which each comparison is false, also ends
    // as 0.
    auto component = [](const char* first, const char* last) {
        const double value = ToDouble(std::string(first, last).c_str(), false, 0.0);
        // Out of the int range the truncation is undefined; such a component
        // is as unreadable as a word.
        if (!(value > -2147483649.0 && value < 2147483648.0))
            return int32_t(0);
        return static_cast<int32_t>(value);
    };
    const char* start = text;
    int commas = 0;
    for (const char* p = text;; ++p) {
        if (*p == ',') {
            ++commas;
            if (commas == 1) {
                rgb.red = component(start, p);
            } else if (commas == 2) {
                rgb.green = component(start, p);
            } else {
                rgb.blue = component(start, p);
                break;
            }
            start = p + 1;
        } else if (*p == '\0') {
            rgb.blue = component(start, p);
            break;
        }
    }
    return rgb;
}

// Judges the form only: the number may be too long for an integer type, and blanks are not
// accepted.
bool CUtils::IsIntegerNumber(const char* text)
{
    if (!text || !*text)
        return false;
    const char* p = text;
    if (*p == '+' || *p == '-')
        ++p;
    for (; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

bool CUtils::IsRealNumber(const char* text)
{
    if (!text || !*text)
        return false;
    const char* end = nullptr;
    bool rangeError = false;
    ParseDouble(text, &end, &rangeError);
    return end != text && !rangeError;
}

char CUtils::HexFromSingleNumber(int value)
{
    if (value >= 0 && value <= 9)
        return static_cast<char>('0' + value);
    if (value >= 10 && value <= 15)
        return static_cast<char>('A' + value - 10);
    return '\0';
}

// The closing null of a string gives -1 like other non-digits, which is what ends the loop in
// ReadPointer.
int CUtils::ValFromSingleHexNumber(int character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// Microseconds since 1601, the scale of Windows file times; 1970-01-01 is 11644473600000000. The
// clock can be set, so differences may jump.
int64_t CUtils::GetCurrentTimeMicro()
{
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr int64_t kEpochDifference = 11644473600LL;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<int64_t>(now.tv_sec) + kEpochDifference) * 1000000 + now.tv_nsec / 1000;
}

// Counts from 1970, not from 1601 as GetCurrentTimeMicro does, so the two must not be mixed.
int64_t CUtils::GetTimeOfDayMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Local time on a 12-hour clock without a mark for the half of the day: 15:04:05 gives "03:04:05".
std::string CUtils::GetCurrentTimeAsString()
{
    const time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local))
        return std::string();
    char buffer[16];
    const size_t n = strftime(buffer, sizeof buffer, "%I:%M:%S", &local);
    return std::string(buffer, n);
}

void CUtils::SleepMs(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part has to stay below one second or
    // nanosleep refuses it.
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
    // A signal can end the sleep early; nanosleep then stores the rest in left, and the loop
    // sleeps on for just that.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

// The deadline lies on the 1601 scale of GetCurrentTimeMicro and has to be compared with that
// clock.
void MakeDeadlineMicro(int64_t& out, uint64_t milliseconds)
{
    out = CUtils::GetCurrentTimeMicro() + static_cast<int64_t>(milliseconds * 1000);
}
