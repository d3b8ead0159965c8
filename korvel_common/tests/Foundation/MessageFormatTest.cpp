#include "Foundation/TFormatPackage.h"
#include "Foundation/TRenderedPackage.h"
#include "Utils/CUtils.h"

#include "support/Locale.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

namespace {

// Texts outside ASCII are built from code units.
const std::wstring kWideMixed = {L'c', 0x10D, L'-', 0xD83D, 0xDE00}; // c, c-caron, -, an emoji
const std::string kUtf8Mixed = "c\xC4\x8D-\xF0\x9F\x98\x80";
const std::string kNarrowObject = "narrow";
const std::wstring kWideMessage = L"{0}!";

struct Case
{
    const char* what;
    TFormatPackage package;
    std::string narrow;
    const char* wideIfDifferent = nullptr; // ToWString, when not the widened narrow text
};

using kvtest::CommaLocale;

using kvtest::W;

TFormatArg WithKind(TFormatArg arg, int32_t kind)
{
    arg.kind = kind;
    return arg;
}

TFormatArg NullObject(TFormatArg arg)
{
    arg.value.p = nullptr;
    return arg;
}

TEST(MessageFormat, PlaceholdersAndArgumentKinds)
{
    const Case cases[] = {
        {"two numbers", TFormatPackage("{0} of {1}", 3, 5), "3 of 5"},
        {"order reversed", TFormatPackage("{1}{0}", "a", "b"), "ba"},
        {"repeated", TFormatPackage("{0}{0}", "x"), "xx"},
        {"no arguments keeps placeholders", TFormatPackage("{0} and {1}"), "{0} and {1}"},
        {"later placeholder inside an earlier argument is replaced", TFormatPackage("{0}", "{1}", "x"), "x"},
        {"earlier placeholder inside a later argument stays", TFormatPackage("{0}{1}", "x", "{0}"), "x{0}"},
        {"placeholder beyond the count stays", TFormatPackage("{0}{2}", 1, 2), "1{2}"},
        {"argument without placeholder leaves no trace", TFormatPackage("plain", 7), "plain"},
        {"no escape for braces", TFormatPackage("{{0}}", 1), "{1}"},
        {"all eight slots, {8} is never a placeholder",
         TFormatPackage("{7}{6}{5}{4}{3}{2}{1}{0}{8}", 0, 1, 2, 3, 4, 5, 6, 7), "76543210{8}"},
        {"int -1", TFormatPackage("{0}", -1), "-1"},
        {"int minimum", TFormatPackage("{0}", std::numeric_limits<int>::min()), "-2147483648"},
        {"unsigned long 4294967295", TFormatPackage("{0}", 4294967295UL), "4294967295"},
        {"unsigned int is zero-extended", TFormatPackage("{0}", 4000000000U), "4000000000"},
        {"int64 minimum", TFormatPackage("{0}", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {"uint64 maximum", TFormatPackage("{0}", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {"long long", TFormatPackage("{0}", -5LL), "-5"},
        {"unsigned long long", TFormatPackage("{0}", 5ULL), "5"},
        {"size_t", TFormatPackage("{0}", sizeof(int64_t)), "8"},
        {"double 1.5", TFormatPackage("{0}", 1.5), "1.500000"},
        {"double rounds to six decimals", TFormatPackage("{0}", 2.0000005), "2.000001"},
        {"negative double", TFormatPackage("{0}", -0.25), "-0.250000"},
        {"large double in fixed notation", TFormatPackage("{0}", 1e20), "100000000000000000000.000000"},
        {"long double", TFormatPackage("{0}", 2.25L), "2.250000"},
        {"true", TFormatPackage("{0}", true), "true"},
        {"false", TFormatPackage("{0}", false), "false"},
        {"pointer prints its decimal address", TFormatPackage("{0}", reinterpret_cast<const void*>(uintptr_t(0x1234))),
         "4660"},
        {"null narrow array", TFormatPackage("{0}", static_cast<const char*>(nullptr)), "STR_NULLPTR"},
        {"null wide array", TFormatPackage("{0}", static_cast<const wchar_t*>(nullptr)), "WSTR_NULLPTR"},
        {"null narrow object", TFormatPackage("{0}", NullObject(TFormatArg(kNarrowObject))), "STDSTR_NULLPTR"},
        {"null wide object", TFormatPackage("{0}", NullObject(TFormatArg(kWideMixed))), "WSTDSTR_NULLPTR",
         "WSTR_NULLPTR"},
        {"default argument", TFormatPackage("{0}", TFormatArg()), "invalid arg type"},
        {"unknown argument kind", TFormatPackage("{0}", WithKind(TFormatArg(1), 42)), "invalid arg type"},
        {"negative argument kind", TFormatPackage("{0}", WithKind(TFormatArg(1), -1)), "invalid arg type"},
        {"narrow object", TFormatPackage("<{0}>", kNarrowObject), "<narrow>"},
        {"wide object with a surrogate pair", TFormatPackage("<{0}>", kWideMixed), "<" + kUtf8Mixed + ">"},
        {"wide array", TFormatPackage("<{0}>", kWideMixed.c_str()), "<" + kUtf8Mixed + ">"},
        {"UTF-8 array", TFormatPackage("<{0}>", kUtf8Mixed.c_str()), "<" + kUtf8Mixed + ">"},
        {"wide message", TFormatPackage(kWideMixed.c_str()), kUtf8Mixed},
        {"wide message object with argument", TFormatPackage(kWideMessage, 1), "1!"},
        {"UTF-8 message object", TFormatPackage(kUtf8Mixed), kUtf8Mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.package.ToString(), c.narrow);
        EXPECT_EQ(c.package.ToWString(), W(c.wideIfDifferent ? c.wideIfDifferent : c.narrow));
    }
}

TEST(MessageFormat, UnknownMessageKind)
{
    TFormatPackage p("{0}", 1);
    p.message.kind = 9;
    EXPECT_EQ(p.ToString(), "invalid message type");
    EXPECT_EQ(p.ToWString(), L"invalid message type");
}

TEST(MessageFormat, EveryOverloadPlacesItsArgumentsInOrder)
{
    const char* msg = "{0}{1}{2}{3}{4}{5}{6}{7}";
    const std::string expected[] = {
        "{0}{1}{2}{3}{4}{5}{6}{7}",
        "0{1}{2}{3}{4}{5}{6}{7}",
        "01{2}{3}{4}{5}{6}{7}",
        "012{3}{4}{5}{6}{7}",
        "0123{4}{5}{6}{7}",
        "01234{5}{6}{7}",
        "012345{6}{7}",
        "0123456{7}",
        "01234567",
    };
    const std::string got[] = {
        StringUtils::FormatString(msg),
        StringUtils::FormatString(msg, 0),
        StringUtils::FormatString(msg, 0, 1),
        StringUtils::FormatString(msg, 0, 1, 2),
        StringUtils::FormatString(msg, 0, 1, 2, 3),
        StringUtils::FormatString(msg, 0, 1, 2, 3, 4),
        StringUtils::FormatString(msg, 0, 1, 2, 3, 4, 5),
        StringUtils::FormatString(msg, 0, 1, 2, 3, 4, 5, 6),
        StringUtils::FormatString(msg, 0, 1, 2, 3, 4, 5, 6, 7),
    };
    const std::wstring gotWide[] = {
        StringUtils::FormatWString(msg),
        StringUtils::FormatWString(msg, 0),
        StringUtils::FormatWString(msg, 0, 1),
        StringUtils::FormatWString(msg, 0, 1, 2),
        StringUtils::FormatWString(msg, 0, 1, 2, 3),
        StringUtils::FormatWString(msg, 0, 1, 2, 3, 4),
        StringUtils::FormatWString(msg, 0, 1, 2, 3, 4, 5),
        StringUtils::FormatWString(msg, 0, 1, 2, 3, 4, 5, 6),
        StringUtils::FormatWString(msg, 0, 1, 2, 3, 4, 5, 6, 7),
    };
    for (int n = 0; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(got[n], expected[n]);
        EXPECT_EQ(gotWide[n], W(expected[n]));
    }
    TFormatPackage p(msg, 0, 1, 2);
    EXPECT_EQ(p.count, 3);
    for (int i = 3; i < TFormatPackage::kMaxArgs; ++i)
        EXPECT_EQ(p.args[i].kind, TFormatArg::kNone);
}

TEST(MessageFormat, OneOverloadPerIntegerType)
{
    // Every integer spelling picks the signed or the unsigned kind without
    // ambiguity, whichever of them the 64-bit typedefs alias.
    struct
    {
        TFormatArg arg;
        int32_t kind;
    } cases[] = {
        {TFormatArg(int64_t(-1)), TFormatArg::kSigned},   {TFormatArg(1L), TFormatArg::kSigned},
        {TFormatArg(1LL), TFormatArg::kSigned},           {TFormatArg(short(1)), TFormatArg::kSigned},
        {TFormatArg(uint64_t(1)), TFormatArg::kUnsigned}, {TFormatArg(1UL), TFormatArg::kUnsigned},
        {TFormatArg(1ULL), TFormatArg::kUnsigned},        {TFormatArg(uint32_t(1)), TFormatArg::kUnsigned},
        {TFormatArg(1.0f), TFormatArg::kDouble},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.arg.kind, c.kind);
}

TEST(MessageFormat, PackagesAreFixedBlocksThatCopyNoText)
{
    static_assert(std::is_trivially_copyable_v<TMessage>);
    static_assert(std::is_trivially_copyable_v<TFormatArg>);
    static_assert(std::is_trivially_copyable_v<TFormatPackage>);
    static_assert(sizeof(TFormatArg) == 16);

    std::string text = "before";
    TFormatPackage p("{0}", text);
    text = "after"; // the package refers to the caller's text, it holds no copy
    EXPECT_EQ(p.ToString(), "after");
}

TEST(MessageFormat, RenderedPackageOutlivesTheCallersTexts)
{
    auto message = std::make_unique<std::wstring>(L"scope {0} {1}");
    auto arg = std::make_unique<std::string>(kUtf8Mixed);
    TRenderedPackage kept(TFormatPackage(*message, *arg, "{0}"));
    message.reset();
    arg.reset(); // a later rendering of the original package would read freed memory

    const std::string expected = "scope " + kUtf8Mixed + " {0}";
    EXPECT_EQ(kept.Text(), expected);
    EXPECT_EQ(kept.ToWString(), W(expected));
    // The kept package renders the text unchanged: its "{0}" is not a placeholder any more.
    EXPECT_EQ(kept.Package().ToString(), expected);
    EXPECT_EQ(StringUtils::FormatString("SCOPE FINISHED: {0}", kept.Text()), "SCOPE FINISHED: " + expected);
}

TEST(MessageFormat, DoublesIgnoreTheProcessLocale)
{
    std::string narrow;
    std::wstring wide;
    {
        CommaLocale comma;
        if (!comma.active())
            GTEST_SKIP() << "no locale with a decimal comma could be had";
        narrow = StringUtils::FormatString("{0} {1}", 1.5, -1234567.25);
        wide = StringUtils::FormatWString("{0}", 1.5);
    }
    EXPECT_EQ(narrow, "1.500000 -1234567.250000");
    EXPECT_EQ(wide, L"1.500000");
}

} // namespace
