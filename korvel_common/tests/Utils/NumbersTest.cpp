// Number and value text, in the "C" form whatever the process locale.
#include "support/Locale.h"

#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <locale>
#include <vector>

namespace {

// No accepted row yields this value, so it marks a refusal. It is exact in binary, which lets the
// tests compare with EXPECT_EQ.
constexpr double kDefault = -42.25;

struct DoubleCase
{
    const char* text;
    bool allowComma;
    double expected;
};

// The comma may only stand in for the decimal point: "1,5" reads as 1.5, while "1.234,5" has both
// marks and is refused. Leading blanks pass but trailing ones do not. Overflow (1e999) and
// underflow (1e-999) give the default instead of infinity or zero.
const std::vector<DoubleCase> kDoubleCases = {
    {"1,5", true, 1.5},        {"1,5", false, kDefault},   {"1.234,5", true, kDefault}, {" 2.5", false, 2.5},
    {"2.5 ", false, kDefault}, {"1e999", false, kDefault}, {"1e-999", false, kDefault}, {"", false, kDefault},
    {"abc", false, kDefault},  {"-0.125", false, -0.125},  {"+3", false, 3.0},          {"1e3", false, 1000.0},
    {"0x10", false, 16.0},     {"7.", false, 7.0},         {"1,2,5", true, kDefault},   {".", false, kDefault},
};

// Everything that writes or reads numbers, checked under the current locale.
void ExpectCForms()
{
    for (const auto& c : kDoubleCases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" comma=" << c.allowComma);
        EXPECT_EQ(CUtils::ToDouble(c.text, c.allowComma, kDefault), c.expected);
        // The wide overload has to agree with the narrow one on every row.
        const std::wstring wide = CUtils::StringUTF8ToWstring(c.text);
        EXPECT_EQ(CUtils::ToDouble(wide.c_str(), c.allowComma, kDefault), c.expected);
    }
    // A bare nullptr would fit both the char and the wchar_t overload, so the cast picks one.
    EXPECT_EQ(CUtils::ToDouble(static_cast<const char*>(nullptr), true, kDefault), kDefault);
    EXPECT_EQ(CUtils::ToDouble(static_cast<const wchar_t*>(nullptr), true, kDefault), kDefault);
    // Infinity is accepted when spelled out, unlike the overflowing 1e999 above. NaN never equals
    // itself, hence isnan in place of EXPECT_EQ.
    EXPECT_TRUE(std::isinf(CUtils::ToDouble("inf", false, kDefault)));
    EXPECT_TRUE(std::isnan(CUtils::ToDouble("nan", false, kDefault)));

    // The one-argument form keeps six significant digits, so 1234567 turns into 1.23457e+06.
    EXPECT_EQ(CUtils::FromDouble(0.5), "0.5");
    EXPECT_EQ(CUtils::FromDouble(3.14159265), "3.14159");
    EXPECT_EQ(CUtils::FromDouble(1e6), "1e+06");
    EXPECT_EQ(CUtils::FromDouble(1234567.0), "1.23457e+06");
    EXPECT_EQ(CUtils::FromDouble(-0.0001), "-0.0001");
    EXPECT_EQ(CUtils::FromDouble(100.0), "100");
    // The form with a target string appends to it and keeps up to 15 significant digits, so
    // 1234567 stays whole and a third gets fifteen 3s.
    std::string narrow = "v=";
    EXPECT_EQ(CUtils::FromDouble(1234567.0, narrow), "v=1234567");
    std::string third;
    EXPECT_EQ(CUtils::FromDouble(1.0 / 3.0, third), "0.333333333333333");
    std::wstring wide = L"w=";
    EXPECT_EQ(CUtils::FromDouble(2.5, wide), L"w=2.5");
    // printf's "%.13g" and "%.17Lf".
    EXPECT_EQ(CUtils::FromDoubleSignificant(0.25, 13), "0.25");
    EXPECT_EQ(CUtils::FromDoubleSignificant(0.00001, 13), "1e-05");
    EXPECT_EQ(CUtils::FromDoubleSignificant(1.0 / 3.0, 13), "0.3333333333333");
    EXPECT_EQ(CUtils::FromDoubleFixed(2.5, 17), "2.50000000000000000");
    EXPECT_EQ(CUtils::FromDoubleFixed(-0.1, 3), "-0.100");
    // 1e300 without decimals has 301 digits, far more than a buffer sized for ordinary numbers
    // would hold.
    EXPECT_EQ(CUtils::FromDoubleFixed(1e300, 0).size(), 301u);
    // strtod's leading number.
    const char* end = nullptr;
    const char* text = " 1.25kg";
    EXPECT_EQ(CUtils::ReadDouble(text, &end), 1.25);
    EXPECT_STREQ(end, "kg");
    EXPECT_EQ(CUtils::ReadDouble("0,5", &end), 0.0);
    EXPECT_STREQ(end, ",5") << "a comma ends the number";
    // With no number to read, the end pointer must be the start pointer itself, so the addresses
    // are compared and not the texts.
    text = "kg";
    EXPECT_EQ(CUtils::ReadDouble(text, &end), 0.0);
    EXPECT_EQ(end, text);
    EXPECT_EQ(CUtils::ReadDouble(nullptr), 0.0);

    EXPECT_TRUE(CUtils::IsRealNumber("1.5kg"));
    EXPECT_TRUE(CUtils::IsRealNumber("2.5"));
    EXPECT_FALSE(CUtils::IsRealNumber("kg"));
    EXPECT_FALSE(CUtils::IsRealNumber(""));
    EXPECT_FALSE(CUtils::IsRealNumber(nullptr));
    EXPECT_FALSE(CUtils::IsRealNumber("1e999"));

    // Seven digits are long enough for a thousands mark to show up, as in -1.234.567, if the
    // process locale leaked in.
    EXPECT_EQ(CUtils::FromInt(-1234567), "-1234567");
    // Above the signed 32-bit limit of 2147483647, so a detour through int would change the value.
    EXPECT_EQ(CUtils::FromUInt(4000000000u), "4000000000");
    EXPECT_EQ(CUtils::ToLongLong("1234567", 10, -1), 1234567);
}

TEST(NumbersText, ReadsDoublesOnlyWhenTheWholeTextIsANumber) { ExpectCForms(); }

TEST(NumbersText, CFormsUnderAGermanProcessLocale)
{
    // Declared before locPath and so destroyed after it; both last until the checks under the
    // German locale are over.
    kvtest::TempDir dir;
    std::unique_ptr<kvtest::ScopedEnv> locPath;
    const std::string german = kvtest::PrepareLocale(dir, "de_DE", "UTF-8", locPath);
    if (german.empty())
        GTEST_SKIP() << "no de_DE locale can be made here";

    // A null name only asks for the current locale. The next setlocale call may overwrite the
    // returned text, so it is copied first.
    const char* previous = setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(setlocale(LC_ALL, german.c_str()), nullptr);
    // setlocale steers printf and strtod, the global C++ locale steers newly made streams. Both
    // are switched so that neither route can pass unnoticed.
    const std::locale previousGlobal = std::locale::global(std::locale(german));
    // The process really writes decimal commas now.
    char probe[32];
    // If the locale had no effect, ExpectCForms would pass without proving anything.
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");

    ExpectCForms();

    // std::locale::global also sets the C locale when its argument has a name, so the saved C
    // locale goes back last and has the final word.
    std::locale::global(previousGlobal);
    setlocale(LC_ALL, saved.c_str());
}

struct LongCase
{
    const char* text;
    int base;
    int64_t expected;
};

TEST(NumbersText, LongLongKeepsALeadingNumber)
{
    // Differs from 0, INT64_MAX and INT64_MIN, which strtoll returns on failure, so a raw result
    // cannot pass for the default.
    constexpr int64_t def = -77;
    // Base 0 goes by the prefix: 0x1F is 16 + 15 = 31 and 017 is 8 + 7 = 15. Overflow gives the
    // default and is not clamped, yet the two 64-bit limits are valid input, so the resulting
    // value alone cannot tell overflow apart. Text after the number is ignored, as in 12abc.
    const std::vector<LongCase> cases = {
        {"0x1F", 16, 31},
        {"0x1F", 0, 31},
        {"017", 0, 15},
        {"abc", 10, def},
        {"99999999999999999999", 10, def},
        {"-99999999999999999999", 10, def},
        {"9223372036854775807", 10, INT64_MAX},
        {"-9223372036854775808", 10, INT64_MIN},
        {"12abc", 10, 12},
        {"  -5", 10, -5},
        {"+8", 10, 8},
        {"", 10, def},
        {"-", 10, def},
        {"ff", 16, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" base " << c.base);
        EXPECT_EQ(CUtils::ToLongLong(c.text, c.base, def), c.expected);
        EXPECT_EQ(CUtils::ToLongLong(CUtils::StringUTF8ToWstring(c.text), c.base, def), c.expected);
    }
    EXPECT_EQ(CUtils::ToLongLong(static_cast<const char*>(nullptr), 10, def), def);
}

TEST(NumbersText, IntegerTest)
{
    struct Case
    {
        const char* text;
        bool integer;
    };
    // Stricter than ToLongLong: blanks, a point, an exponent or a second sign make the text no
    // integer.
    for (const Case& c : std::vector<Case>{{"-12", true},
                                           {"+", true},
                                           {"0", true},
                                           {"007", true},
                                           {"1.0", false},
                                           {" 1", false},
                                           {"1 ", false},
                                           {"", false},
                                           {"--1", false},
                                           {"1e3", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CUtils::IsIntegerNumber(c.text), c.integer);
    }
    EXPECT_FALSE(CUtils::IsIntegerNumber(nullptr));
}

TEST(NumbersText, IntegersAppendToTheCallersString)
{
    std::string narrow = "x=";
    // Compares addresses: the function returns the caller's own string, not a copy.
    EXPECT_EQ(&CUtils::FromInt(-7, narrow), &narrow);
    EXPECT_EQ(narrow, "x=-7");
    std::wstring wide = L"n: ";
    // The positive counterpart of INT32_MIN does not fit in 32 bits, so negating it as an int
    // before writing the digits would overflow.
    CUtils::FromInt(INT32_MIN, wide);
    EXPECT_EQ(wide, L"n: -2147483648");
    EXPECT_EQ(CUtils::FromInt(0), "0");
    EXPECT_EQ(CUtils::FromInt(INT32_MAX), "2147483647");
    EXPECT_EQ(CUtils::FromUInt(0), "0");
}

TEST(NumbersText, PointersRoundTrip)
{
    int object = 0;
    void* p = &object;
    const std::string text = CUtils::FromPointer(p);
    // Sixteen upper-case digits, zero-padded and without 0x: the width of a 64-bit pointer.
    EXPECT_EQ(text.size(), 16u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(CUtils::ToPointer(text), p);
    EXPECT_EQ(CUtils::ToPointer(CUtils::StringUTF8ToWstring(text)), p);
    EXPECT_EQ(CUtils::FromPointer(nullptr), "0000000000000000");
    // Leading blanks are skipped and reading stops at the first character that is no hex digit,
    // here the z.
    EXPECT_EQ(CUtils::ToPointer(std::string("  00000000000000FFzz")), reinterpret_cast<void*>(0xFF));
    EXPECT_EQ(CUtils::ToPointer(std::string("0x1a")), reinterpret_cast<void*>(0x1A));
    EXPECT_EQ(CUtils::ToPointer(std::string("zz")), nullptr);
    EXPECT_EQ(CUtils::ToPointer(std::string("")), nullptr);
    // 17 hex digits need more than 64 bits; the result is null and not a truncated address.
    EXPECT_EQ(CUtils::ToPointer(std::string("1FFFFFFFFFFFFFFFF")), nullptr); // 17 digits
}

TEST(NumbersText, ColoursFromCommaSeparatedParts)
{
    struct Case
    {
        const char* text;
        int32_t r, g, b;
    };
    // With fewer than three parts the last one goes to blue: "10,20" leaves green at 0. Fractions
    // are cut towards zero (12.9 gives 12, -5.7 gives -5) and 300 is not clamped. A part that is
    // not wholly a number gives 0, as " 7 " does for its trailing blank, and so do nan and 1e20,
    // which no int32_t can hold.
    for (const Case& c : std::vector<Case>{{"255,128,0", 255, 128, 0},
                                           {"12.9, 7 ,3", 12, 0, 3},
                                           {"10,20", 10, 0, 20},
                                           {"99", 0, 0, 99},
                                           {"1,2,3,4", 1, 2, 3},
                                           {"-5.7,300,x", -5, 300, 0},
                                           {"", 0, 0, 0},
                                           {",,", 0, 0, 0},
                                           {"1e20,nan,2", 0, 0, 2}}) {
        SCOPED_TRACE(c.text);
        const StructRGB rgb = CUtils::ToRGB(c.text);
        EXPECT_EQ(rgb.red, c.r);
        EXPECT_EQ(rgb.green, c.g);
        EXPECT_EQ(rgb.blue, c.b);
    }
    const StructRGB none = CUtils::ToRGB(nullptr);
    EXPECT_EQ(none.red + none.green + none.blue, 0);
}

TEST(NumbersText, SingleHexDigits)
{
    const std::string digits = "0123456789ABCDEF";
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(CUtils::HexFromSingleNumber(v), digits[v]);
        EXPECT_EQ(CUtils::ValFromSingleHexNumber(digits[v]), v);
        EXPECT_EQ(CUtils::ValFromSingleHexNumber(std::tolower(digits[v])), v);
    }
    EXPECT_EQ(CUtils::HexFromSingleNumber(11), 'B');
    // Out of range gives '\0' in this direction but -1 in the other, where 0 is the value of a
    // real digit.
    EXPECT_EQ(CUtils::HexFromSingleNumber(16), '\0');
    EXPECT_EQ(CUtils::HexFromSingleNumber(-1), '\0');
    EXPECT_EQ(CUtils::ValFromSingleHexNumber('g'), -1);
    EXPECT_EQ(CUtils::ValFromSingleHexNumber(0), -1);
    EXPECT_EQ(CUtils::ValFromSingleHexNumber(0x660), -1); // an Arabic-Indic digit
}

TEST(NumbersClock, ClockValuesAgreeWithTheSystemClock)
{
    // Two readings bracket each other: no assumption about how fast this runs.
    // They read the precise clock: time() reads a coarse one that may still
    // show the last second for a few milliseconds after the precise clock's turn.
    auto seconds = [] {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    const int64_t before = seconds();
    const int64_t micro = CUtils::GetCurrentTimeMicro();
    const int64_t ms = CUtils::GetTimeOfDayMs();
    const int64_t after = seconds();
    // The microsecond clock starts 11644473600 seconds before the epoch of system_clock, so that
    // span is taken off before comparing. The millisecond clock needs no such shift.
    EXPECT_GE(micro / 1000000 - 11644473600LL, before);
    EXPECT_LE(micro / 1000000 - 11644473600LL, after);
    EXPECT_GE(ms / 1000, before);
    EXPECT_LE(ms / 1000, after);

    const std::string now = CUtils::GetCurrentTimeAsString();
    ASSERT_EQ(now.size(), 8u);
    EXPECT_EQ(now[2], ':');
    EXPECT_EQ(now[5], ':');
    // On a twelve-hour clock midnight is 12, so an hour of 00 would be wrong.
    const int hour = std::stoi(now.substr(0, 2));
    EXPECT_GE(hour, 1);
    EXPECT_LE(hour, 12);

    CUtils::SleepMs(0);
    // A negative time must come back like zero does; turned into an unsigned count it would wait
    // almost forever.
    CUtils::SleepMs(-5);
    const int64_t start = CUtils::GetCurrentTimeMicro();
    CUtils::SleepMs(2);
    EXPECT_GE(CUtils::GetCurrentTimeMicro() - start, 2000); // a lower bound only
}

TEST(NumbersClock, TwelveHourClockUnderTZ)
{
    // The local time of a fixed zone, compared with date(1) for the same zone.
    if (!kvtest::HaveProgram("date"))
        GTEST_SKIP() << "date missing";
    kvtest::ScopedEnv tz("TZ", "UTC0");
    // Makes the C library read the changed TZ before local time is asked for.
    tzset();
    const auto before = kvtest::Run({"date", "+%I:%M"});
    const std::string ours = CUtils::GetCurrentTimeAsString();
    const auto after = kvtest::Run({"date", "+%I:%M"});
    ASSERT_EQ(before.exitCode, 0);
    // Only hh:mm is compared, with the line end that date prints. Running date before and after
    // allows for a minute that turns in between.
    const std::string minute = ours.substr(0, 5) + "\n";
    EXPECT_TRUE(minute == before.out || minute == after.out) << ours << " vs " << before.out << after.out;
}

} // namespace
