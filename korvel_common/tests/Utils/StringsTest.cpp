// String utilities of CUtils and StringUtils.
#include "support/Locale.h"

#include "Utils/CUtils.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <locale>
#include <vector>

namespace {

using Parts = std::vector<std::string>;
using WParts = std::vector<std::wstring>;

struct SplitCase
{
    const char* text;
    char separator;
    bool skipEmpty;
    bool trim;
    Parts narrow;
    WParts wide;
};

TEST(StringsSplit, NarrowAndWideCutLikeALineReader)
{
    const std::vector<SplitCase> cases = {
        {"a,,b,", ',', false, false, {"a", "", "b"}, {L"a", L"", L"b"}},
        {"a,,b,", ',', true, false, {"a", "b"}, {L"a", L"b"}},
        {" a , b ,\n", ',', false, true, {"a", "b", ""}, {L"a", L"b"}},
        {" a , b ,\n", ',', true, true, {"a", "b"}, {L"a", L"b"}},
        {"", ',', false, false, {}, {}},
        {",", ',', false, false, {""}, {L""}},
        {",", ',', true, false, {}, {}},
        {"abc", ',', false, false, {"abc"}, {L"abc"}},
        {"k=v;x", ';', false, false, {"k=v", "x"}, {L"k=v", L"x"}},
        {" \t \r\n", ',', false, true, {""}, {}},
        {",a", ',', false, false, {"", "a"}, {L"", L"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" skip=" << c.skipEmpty << " trim=" << c.trim);
        EXPECT_EQ(CUtils::Split(std::string(c.text), c.separator, c.skipEmpty, c.trim), c.narrow);
        EXPECT_EQ(
            CUtils::Split(CUtils::StringUTF8ToWstring(c.text), static_cast<wchar_t>(c.separator), c.skipEmpty, c.trim),
            c.wide);
    }
}

struct ReplaceCase
{
    const char* text;
    const char* from;
    const char* to;
    const char* result;
    int count;
};

TEST(StringsReplace, NonOverlappingLeftToRightAndNeverRescanned)
{
    const std::vector<ReplaceCase> cases = {
        {"aaa", "aa", "b", "ba", 1}, {"aaa", "a", "aa", "aaaaaa", 3}, {"aaa", "", "x", "aaa", 0},
        {"abc", "x", "y", "abc", 0}, {"", "a", "b", "", 0},           {"a.b.c", ".", "", "abc", 2},
        {"1,5", ",", ".", "1.5", 1}, {"abab", "ab", "ab", "abab", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.from << " / " << c.to);
        std::string narrow = c.text;
        EXPECT_EQ(CUtils::ReplaceAllSubstrings(narrow, c.from, c.to), c.count);
        EXPECT_EQ(narrow, c.result);
        std::wstring wide = CUtils::StringUTF8ToWstring(c.text);
        EXPECT_EQ(
            CUtils::ReplaceAllSubstrings(wide, CUtils::StringUTF8ToWstring(c.from), CUtils::StringUTF8ToWstring(c.to)),
            c.count);
        EXPECT_EQ(wide, CUtils::StringUTF8ToWstring(c.result));
        EXPECT_EQ(CUtils::ReplaceAll(c.text, c.from, c.to), c.result);
    }
}

TEST(StringsTrim, SetsBlanksAndQuotes)
{
    EXPECT_EQ(CUtils::Trim(std::string("  ab c \t"), " \t"), "ab c");
    EXPECT_EQ(CUtils::Trim(std::string("xxx"), "x"), "");
    EXPECT_EQ(CUtils::Trim(std::string(" a "), ""), " a ");
    EXPECT_EQ(CUtils::Trim(std::wstring(L"--a-b--"), std::wstring(L"-")), L"a-b");
    EXPECT_EQ(CUtils::Trim(std::wstring(L""), std::wstring(L" ")), L"");

    EXPECT_EQ(CUtils::RemoveTrailingWhiteSpaces(L"\tab\r\n"), L"ab\r");
    EXPECT_EQ(CUtils::RemoveTrailingWhiteSpaces(L" \t\n"), L"");
    EXPECT_EQ(CUtils::RemoveTrailingWhiteSpaces(L""), L"");
    EXPECT_EQ(CUtils::RemoveTrailingWhiteSpaces(L"\rx"), L"\rx");
    EXPECT_TRUE(CUtils::IsBlankChar(L' ') && CUtils::IsBlankChar(L'\t') && CUtils::IsBlankChar(L'\n'));
    EXPECT_FALSE(CUtils::IsBlankChar(L'\r') || CUtils::IsBlankChar(L'x') || CUtils::IsBlankChar(0xA0));

    struct QuoteCase
    {
        std::string text, narrow;
        std::wstring wide;
    };
    const std::vector<QuoteCase> quotes = {
        {"\"abc\"", "abc", L"abc"},
        {"\"abc", "abc", L"\"abc"},
        {"abc\"", "abc", L"abc\""},
        {"\"", "\"", L"\""},
        {"\"\"", "", L""},
        {"abc", "abc", L"abc"},
        {"", "", L""},
    };
    for (const auto& q : quotes) {
        SCOPED_TRACE(q.text);
        EXPECT_EQ(CUtils::RemoveQuotes(q.text, '"'), q.narrow);
        EXPECT_EQ(CUtils::RemoveQuotes(CUtils::StringUTF8ToWstring(q.text), '"'), q.wide);
    }
    EXPECT_EQ(CUtils::Quote(std::string("a b"), '\''), "'a b'");
    EXPECT_EQ(CUtils::Quote(std::wstring(L""), '"'), L"\"\"");
    EXPECT_EQ(CUtils::RemoveQuotes(CUtils::Quote(std::wstring(L"x"), '\''), '\''), L"x");
}

TEST(StringsCase, OnlyAsciiLettersFoldWhateverTheLocale)
{
    kvtest::TempDir dir;
    std::unique_ptr<kvtest::ScopedEnv> locPath;
    const std::string latin2 = kvtest::PrepareLocale(dir, "cs_CZ", "ISO-8859-2", locPath);
    const char* previous = setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!latin2.empty())
        setlocale(LC_ALL, latin2.c_str()); // there tolower() would fold 0xC8 to 0xE8

    EXPECT_EQ(CUtils::ToLowerCase(std::string("AbZ-\xC8\xE8")), "abz-\xC8\xE8");
    EXPECT_EQ(CUtils::ToUpperCase(std::string("abz-\xC8\xE8")), "ABZ-\xC8\xE8");
    const std::wstring capitalC{static_cast<wchar_t>(0x10C)}, smallC{static_cast<wchar_t>(0x10D)};
    EXPECT_EQ(CUtils::ToLowerCase(L"AZ" + capitalC), L"az" + capitalC);
    EXPECT_EQ(CUtils::ToUpperCase(L"az" + smallC), L"AZ" + smallC);

    EXPECT_TRUE(CUtils::StringsEqualsCaseInsensitive(std::string("Content-Length"), std::string("content-length")));
    EXPECT_TRUE(CUtils::StringsEqualsCaseInsensitive("Content-Length", "CONTENT-LENGTH"));
    EXPECT_FALSE(CUtils::StringsEqualsCaseInsensitive(std::string("ab"), std::string("abc")));
    EXPECT_FALSE(CUtils::StringsEqualsCaseInsensitive("ab", "abc"));
    EXPECT_FALSE(CUtils::StringsEqualsCaseInsensitive("abc", "ab"));
    EXPECT_TRUE(CUtils::StringsEqualsCaseInsensitive("", ""));
    EXPECT_FALSE(CUtils::StringsEqualsCaseInsensitive(capitalC, smallC));
    EXPECT_TRUE(CUtils::StringsEqualsCaseInsensitive(std::wstring(L"X") + capitalC, std::wstring(L"x") + capitalC));
    EXPECT_FALSE(CUtils::StringsEqualsCaseInsensitive(std::string("\xC8"), std::string("\xE8")));
    // Embedded zeros count in the string forms.
    EXPECT_FALSE(CUtils::StringsEqualsCaseInsensitive(std::string("a\0b", 3), std::string("a\0c", 3)));

    setlocale(LC_ALL, saved.c_str());
}

struct CompareCase
{
    std::string a, b;
    int sign; // -1, 0, 1
};

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(StringsCompareI, OrdersByLowerCasedCharacters)
{
    const std::vector<CompareCase> cases = {
        {"ABC", "abd", -1}, {"abc", "ABC", 0}, {"ab", "abc", -1}, {"abc", "ab", 1},     {"", "", 0},
        {"", "a", -1},      {"b", "A", 1},     {"a_", "A-", 1},   {"Zeta", "alpha", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(Sign(StringUtils::CompareI(c.a, c.b)), c.sign);
        EXPECT_EQ(Sign(StringUtils::CompareI(CUtils::StringUTF8ToWstring(c.a), CUtils::StringUTF8ToWstring(c.b))),
                  c.sign);
    }
    // Prefixes give exactly -1 and 1; the first differing pair gives the
    // difference of the lower-cased characters.
    EXPECT_EQ(StringUtils::CompareI(std::string("ab"), std::string("abcd")), -1);
    EXPECT_EQ(StringUtils::CompareI(std::string("abcd"), std::string("AB")), 1);
    EXPECT_EQ(StringUtils::CompareI(std::string("aB"), std::string("Ad")), 'b' - 'd');
    // Narrow bytes compare as signed values, wide units as unsigned ones.
    EXPECT_LT(StringUtils::CompareI(std::string("\xE8"), std::string("a")), 0);
    const std::wstring high{static_cast<wchar_t>(0xE8)};
    EXPECT_EQ(StringUtils::CompareI(high, std::wstring(L"a")), 0xE8 - 'a');
}

TEST(StringsClasses, AsciiAndHttpQuotedText)
{
    struct ClassCase
    {
        std::vector<uint32_t> units;
        bool ascii, quoted;
    };
    const std::vector<ClassCase> cases = {
        {{}, true, true},          {{'a', ' ', '\t', '~', '!'}, true, true},
        {{'a', '"'}, true, false}, {{'a', '\\'}, true, false},
        {{'\r'}, true, false},     {{'\n'}, true, false},
        {{0x01}, true, false},     {{0x7F}, false, false},
        {{0xE9}, false, false},    {{0xD83D, 0xDE00}, false, false},
    };
    for (const auto& c : cases) {
        std::wstring text;
        for (uint32_t u : c.units)
            text.push_back(static_cast<wchar_t>(u));
        SCOPED_TRACE(testing::Message() << "first unit " << (c.units.empty() ? 0 : c.units[0]));
        EXPECT_EQ(StringUtils::IsAscii(text), c.ascii);
        EXPECT_EQ(StringUtils::IsHTTPQuoted(text), c.quoted);
    }
    EXPECT_TRUE(StringUtils::IsHTTPQuoted(L' '));
    EXPECT_FALSE(StringUtils::IsHTTPQuoted(L'"'));
}

TEST(StringsEscapes, FileNamesJsonAndDiacritics)
{
    EXPECT_EQ(CUtils::RemoveDirectoryNotSupportedChars(L"a*b/c:d<e>f?g\\h|i\"j.k"), L"a_b_c_d_e_f_g_h_i\"j.k");
    EXPECT_EQ(CUtils::JsonEscape("a\\b\"c\nd"), "a\\\\b\\\"c\\nd");
    EXPECT_EQ(CUtils::JsonEscape(std::string("\x01\t\r\x0b\x1f\x7f", 6)), "\\u0001\\t\\r\\u000b\\u001f\x7f");
    EXPECT_EQ(CUtils::JsonEscape(""), "");

    std::wstring text = L"A-z [x]_^` 09";
    text.push_back(0xE9);
    text.push_back(0xD83D);
    text.push_back(0xDE00);
    EXPECT_EQ(CUtils::RemoveStringDiacritics(text), L"AUx45z [x]_^` 09Ux233Ux55357Ux56832");
    EXPECT_EQ(CUtils::RemoveStringDiacritics(L"@{"), L"Ux64Ux123");
}

struct WildcardCase
{
    const wchar_t* pattern;
    const wchar_t* text;
    bool match;
};

TEST(StringsWildcard, StarQuestionMarkAndFullStop)
{
    const std::vector<WildcardCase> cases = {
        {L"*.txt", L"a.txt", true},  {L"*.txt", L"a.TXT", false}, {L"a?c", L"abc", true},
        {L"a?c", L"a.c", false},     {L"a*", L"a", true},         {L"a**", L"a", false},
        {L"a**", L"ab", true},       {L"*", L"", true},           {L"", L"", true},
        {L"", L"a", false},          {L"?", L"", false},          {L"*b*d", L"abcabd", true},
        {L"*b*d", L"abcabe", false}, {L"a*c", L"abcbc", true},    {L"*.*", L"noext", false},
        {L"x", L"xy", false},        {L"xy", L"x", false},        {L"*?", L"a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CUtils::WstringToStringUTF8(c.pattern) + " / " + CUtils::WstringToStringUTF8(c.text));
        EXPECT_EQ(CUtils::WildcardMatch(c.pattern, c.text), c.match);
    }
    // Both end at their first zero unit.
    EXPECT_TRUE(CUtils::WildcardMatch(std::wstring(L"ab\0zz", 5), std::wstring(L"ab\0qq", 5)));
}

} // namespace
