// UTF-16 <-> UTF-8 and code-page conversions, checked against python3's
// codecs and iconv(1) where a peer exists.
#include "support/Locale.h"
#include "support/LogCapture.h"
#include "support/Text.h"

#include "Foundation/LogHook.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Units = std::vector<uint32_t>;

// Builds text from bare numbers, so tests can hold lone surrogates and other units no literal may
// contain. Where wchar_t is a signed 32-bit type, 0xFFFFFFFF becomes -1, which the "negative
// element" case relies on.
std::wstring W(const Units& units)
{
    std::wstring out;
    for (uint32_t u : units)
        out.push_back(static_cast<wchar_t>(u));
    return out;
}

using kvtest::Hex;

// Prints each unit as a number, so a failure shows zeros and surrogates readably. The cast keeps
// all 32 bits, and the space keeps 1 2 apart from 12.
std::string UnitsHex(const std::wstring& text)
{
    std::ostringstream out;
    for (wchar_t c : text)
        out << std::hex << static_cast<uint32_t>(c) << ' ';
    return out.str();
}

// Writes the low byte first and no byte order mark, as iconv and Python expect for UTF-16LE: 0x10D
// becomes 0D 01. Bits above the 16th are dropped, so it suits only texts whose elements are real
// UTF-16 units.
std::string Utf16Le(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
    }
    return out;
}

using kvtest::LogCapture;

class ConversionsTest : public kvtest::RootedTest
{
protected:
    std::string ErrorLogPath() const { return root_ / "logs/error_string_log.txt"; }
    // Reads the file anew on each call, so a test can compare its content before and after a
    // conversion. A file that was never created reads as empty, and so "no error logged" needs no
    // separate case.
    std::string ErrorLog() const
    {
        return kvtest::FileExists(ErrorLogPath()) ? kvtest::ReadFile(ErrorLogPath()) : std::string();
    }
};

// Lines in the error file end in CR LF, while the same message on standard error ends in a bare
// LF, as a later test shows.
const std::string kUtf16ErrorLine = "WstringToStringUTF8 exception: Invalid UTF-16\r\n";

struct Utf16Case
{
    const char* name;
    Units units;
    std::string utf8; // the converted prefix
    // True when the case must add exactly one line to the error file.
    bool invalid;
};

TEST_F(ConversionsTest, Utf16ToUtf8KeepsThePrefixAndLogsEachFault)
{
    // Conversion stops at the first fault and returns what came before it. With D800 D800 DC00 the
    // last two units would form a valid pair, yet the result is empty because the first unit
    // already fails. 0x1F600 is refused even though a 32-bit wchar_t can hold it: elements must be
    // UTF-16 units, so that character has to arrive as D83D DE00.
    const std::vector<Utf16Case> cases = {
        {"empty", {}, "", false},
        {"zero unit inside", {'a', 'b', 0, 'c'}, std::string("ab\0c", 4), false},
        {"two-byte and three-byte", {0x10D, 0x20AC}, "\xC4\x8D\xE2\x82\xAC", false},
        {"surrogate pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", false},
        {"last BMP unit", {0xFFFF}, "\xEF\xBF\xBF", false},
        {"lone trail surrogate", {'a', 'b', 0xDC00, 'c'}, "ab", true},
        {"lead surrogate at the end", {'x', 0xD800}, "x", true},
        {"lead surrogate before a letter", {'y', 0xDBFF, 'a'}, "y", true},
        {"two lead surrogates", {0xD800, 0xD800, 0xDC00}, "", true},
        {"element beyond 16 bits", {'z', 0x1F600, 'q'}, "z", true},
        {"negative element", {'n', 0xFFFFFFFFu}, "n", true},
    };
    // The file is not emptied between cases, so the expected content grows by one line per faulty
    // case. This also proves that valid cases write nothing and that earlier lines survive.
    size_t faults = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(CUtils::WstringToStringUTF8(W(c.units))), Hex(c.utf8));
        faults += c.invalid ? 1 : 0;
        std::string expected;
        for (size_t i = 0; i < faults; ++i)
            expected += kUtf16ErrorLine;
        EXPECT_EQ(ErrorLog(), expected);
    }
}

struct Utf8Case
{
    const char* name;
    std::string bytes;
    Units units;       // the converted prefix
    const char* error; // logged text after "StringUTF8ToWstring: ", or null
};

TEST_F(ConversionsTest, Utf8ToUtf16KeepsThePrefixAndLogsTheCause)
{
    // Three causes are told apart: a sequence cut off by the end of the text, a malformed one, and
    // a well-formed one whose value is not allowed. ED A0 80 works out to D800, a surrogate, and
    // F4 90 80 80 to 110000, one past the highest code point. Literals such as "\xC0\x80" "B" are
    // split because a hex escape would take the B as another digit.
    const std::vector<Utf8Case> cases = {
        {"empty", "", {}, nullptr},
        {"zero byte inside", std::string("a\0b", 3), {'a', 0, 'b'}, nullptr},
        {"four-byte sequence", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, nullptr},
        {"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}, nullptr},
        {"cut off by the end", "A\xC3", {'A'}, "Not enough space"},
        {"cut off four-byte", "ok\xF0\x9F\x98", {'o', 'k'}, "Not enough space"},
        {"overlong two-byte",
         "A\xC0\x80"
         "B",
         {'A'},
         "Invalid UTF-8"},
        {"overlong three-byte", "\xE0\x80\xAF", {}, "Invalid UTF-8"},
        {"continuation as first byte", "\x80z", {}, "Invalid UTF-8"},
        {"byte F8", "a\xF8", {'a'}, "Invalid UTF-8"},
        {"missing continuation",
         "\xC4"
         "A",
         {},
         "Invalid UTF-8"},
        {"encoded surrogate", "A\xED\xA0\x80", {'A'}, "Invalid code point"},
        {"beyond 10FFFF", "\xF4\x90\x80\x80", {}, "Invalid code point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since the checks below expect exactly one line, or none, from
        // this conversion alone.
        LogCapture log;
        EXPECT_EQ(UnitsHex(CUtils::StringUTF8ToWstring(c.bytes)), UnitsHex(W(c.units)));
        if (c.error) {
            // Stops the test before Lines()[0] is read from an empty list.
            ASSERT_EQ(LogCapture::Lines().size(), 1u);
            EXPECT_EQ(LogCapture::Lines()[0],
                      "1 CUtils::StringUTF8ToWstring: StringUTF8ToWstring: " + std::string(c.error));
        } else {
            EXPECT_TRUE(LogCapture::Lines().empty());
        }
    }
    // The UTF-8 side reports through the logger, not the error file.
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(ConversionsTest, InvalidUtf8IsCutWherePythonFindsTheFault)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 missing";
    const std::vector<std::string> inputs = {
        "A\xC3",
        "A\xC0\x80"
        "B",
        "A\xED\xA0\x80",
        "\x80",
        "ab\xF8"
        "cd",
        "x\xE2\x82",
        "\xC4\x8D\xC4",
        "\xF0\x9F\x98\x80\xF4\x90\x80\x80",
        "ok\xE0\x80\xAF",
        "\xC4"
        "A",
    };
    // The inputs are not valid UTF-8, so they travel as hex, one per line.
    std::string lines;
    for (const auto& in : inputs)
        lines += Hex(in) + "\n";
    // Python's e.start is the first byte of the faulty sequence, so the slice keeps the whole
    // characters before it. The answer counts UTF-16 units, not bytes: for F0 9F 98 80 F4 90 80 80
    // the good part is four bytes, one character and two units.
    const auto r = kvtest::Run({"python3", "-c",
                                "import sys\n"
                                "for line in sys.stdin:\n"
                                "    d = bytes.fromhex(line.strip())\n"
                                "    good = d\n"
                                "    try:\n"
                                "        d.decode('utf-8')\n"
                                "    except UnicodeDecodeError as e:\n"
                                "        good = d[:e.start]\n"
                                "    print(len(good.decode('utf-8').encode('utf-16-le')) // 2)\n"},
                               lines);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream answers(r.out);
    LogCapture log;
    for (const auto& in : inputs) {
        SCOPED_TRACE(Hex(in));
        size_t units = 0;
        // Fails at once if Python gave fewer answers than there are inputs, instead of comparing
        // with a stale number.
        ASSERT_TRUE(answers >> units);
        EXPECT_EQ(CUtils::StringUTF8ToWstring(in).size(), units);
    }
}

// A text of every kind of character, in UTF-16 units.
std::wstring MixedText()
{
    std::wstring text = L"Plain ASCII, digits 0123456789 and punctuation !?\t\n";
    // The values up to 0x627 take two bytes in UTF-8 and those from 0x20AC on take three, so both
    // lengths occur in several scripts.
    for (uint32_t u : {0xE1u, 0x10Du, 0x159u, 0x17Eu, 0x3A9u, 0x416u, 0x5D0u, 0x627u, 0x20ACu, 0x4E2Du, 0x65E5u,
                       0xAC00u, 0xFB01u, 0xFFFDu})
        text.push_back(static_cast<wchar_t>(u));
    // Each number packs a surrogate pair, lead in the upper half and trail in the lower. D800 DC00
    // and DBFF DFFF are the first and last possible pairs, code points 10000 and 10FFFF.
    for (uint32_t pair : {0xD83DDE00u, 0xD83CDF89u, 0xD800DC00u, 0xDBFFDFFFu, 0xD835DC00u}) {
        text.push_back(static_cast<wchar_t>(pair >> 16));
        text.push_back(static_cast<wchar_t>(pair & 0xFFFF));
    }
    // A conversion that treated the text as zero-terminated would lose everything appended after
    // this unit.
    text.push_back(0);
    text += L"after a zero unit";
    return text;
}

TEST_F(ConversionsTest, MixedTextMatchesIconvAndPythonBothWays)
{
    const std::wstring text = MixedText();
    const std::string utf8 = CUtils::WstringToStringUTF8(text);
    // The round trip runs even with no peer installed. Alone it could not reveal a mistake that
    // both directions share, hence the comparisons with iconv and Python below.
    EXPECT_EQ(CUtils::StringUTF8ToWstring(utf8), text);

    if (kvtest::HaveProgram("iconv")) {
        const auto to8 = kvtest::Run({"iconv", "-f", "UTF-16LE", "-t", "UTF-8"}, Utf16Le(text));
        ASSERT_EQ(to8.exitCode, 0) << to8.err;
        EXPECT_EQ(Hex(utf8), Hex(to8.out));
        const auto to16 = kvtest::Run({"iconv", "-f", "UTF-8", "-t", "UTF-16LE"}, utf8);
        ASSERT_EQ(to16.exitCode, 0) << to16.err;
        EXPECT_EQ(Hex(Utf16Le(CUtils::StringUTF8ToWstring(utf8))), Hex(to16.out));
    }
    if (kvtest::HaveProgram("python3")) {
        const auto py = kvtest::Run({"python3", "-c",
                                     "import sys; sys.stdout.buffer.write("
                                     "sys.stdin.buffer.read().decode('utf-16-le').encode('utf-8'))"},
                                    Utf16Le(text));
        ASSERT_EQ(py.exitCode, 0) << py.err;
        EXPECT_EQ(Hex(utf8), Hex(py.out));
    }
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(ConversionsTest, ErrorFileStopsGrowingAtOneMebibyteAndKeepsWhatItHolds)
{
    // Below the cap the file is only appended to.
    const std::string head = std::string((1 << 20) - 10, 'x');
    // The file starts ten bytes short of 1048576, and the error line is 47 bytes long, so it ends
    // 37 bytes past the cap. The line must still be written whole: the size counts before the
    // write, and the last line may cross the limit.
    kvtest::WriteFile(ErrorLogPath(), head);
    CUtils::WstringToStringUTF8(W({0xDC00}));
    EXPECT_EQ(ErrorLog(), head + kUtf16ErrorLine);

    // From the cap on nothing is added, and nothing is cut or moved away.
    const std::string full = ErrorLog();
    // Makes sure the file really is past the cap, as the next part would prove nothing otherwise.
    ASSERT_GE(full.size(), size_t(1) << 20);
    for (int i = 0; i < 3; ++i)
        CUtils::WstringToStringUTF8(W({0xD800}));
    EXPECT_EQ(ErrorLog(), full);
    // rfind with position 0 tests only whether the name starts with the prefix. The one such name
    // allowed is the log itself, so a renamed or rotated copy beside it fails the test.
    for (const std::string& name : kvtest::FolderEntries(root_ / "logs"))
        EXPECT_TRUE(name.rfind("error_string_log", 0) != 0 || name == "error_string_log.txt") << name;
}

TEST_F(ConversionsTest, ErrorLineGoesToStandardErrorWhenTheLogFolderCannotBeMade)
{
    // A file where the product root should be: no log folder can exist.
    const std::string blocker = root_ / "not-a-folder";
    kvtest::WriteFile(blocker, "x");
    // Replaces the root for this test only; conversions called from here on must look for their
    // log folder under a plain file.
    kvtest::ScopedEnv root("KORVEL_ROOT", blocker);
    // Capturing has to begin before the conversion and end before the expectations, so that only
    // the conversion's own output is compared.
    testing::internal::CaptureStderr();
    const std::string out = CUtils::WstringToStringUTF8(W({'o', 'k', 0xDC00}));
    const std::string err = testing::internal::GetCapturedStderr();
    // Failing to open the log must not change the result: the converted prefix is still returned.
    EXPECT_EQ(out, "ok");
    EXPECT_EQ(err, "WstringToStringUTF8 exception: Invalid UTF-16\n");
}

TEST_F(ConversionsTest, SimultaneousFaultsWriteWholeLines)
{
    constexpr int kThreads = 8, kEach = 40;
    std::vector<std::thread> threads;
    // Eight threads with 40 faults each write to the same file, so 320 lines are expected.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_EQ(CUtils::WstringToStringUTF8(W({'a', 0xDFFF})), "a");
        });
    for (auto& t : threads)
        t.join();
    std::istringstream log(ErrorLog());
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        // getline removes only the LF and leaves the CR in place, so adding the LF back restores
        // the full line. Comparing each line shows that no two writes were mixed, and the count
        // shows that none was lost.
        EXPECT_EQ(line + "\n", kUtf16ErrorLine);
        ++lines;
    }
    EXPECT_EQ(lines, kThreads * kEach);
}

// --- code pages ---

std::string AllBytesFrom1()
{
    // Zero is left out because ConvertToUTF8 ends the text at its first zero byte, which would
    // hide the bytes behind it.
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

std::string PythonDecode(const std::string& codec, const std::string& bytes)
{
    // With errors='replace' an undefined byte becomes U+FFFD, which is also what ConvertToUTF8
    // must give for such bytes. Input and output go through the binary buffers, so Python's own
    // locale has no influence.
    const auto r = kvtest::Run({"python3", "-c",
                                "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('" + codec +
                                    "', errors='replace').encode('utf-8'))"},
                               bytes);
    // ASSERT_EQ cannot be used here, as it needs a function that returns void; on failure the
    // caller still gets whatever was printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(ConversionsCodePages, EveryByteOfWindows1250AndIso88592MatchesPython)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 missing";
    // The pages are compared as whole texts, so one wrong or missing character among the 255 bytes
    // shows up. Both spellings of a name, with and without the EE8 prefix, must reach the same
    // page.
    const std::string bytes = AllBytesFrom1();
    EXPECT_EQ(Hex(CUtils::ConvertToUTF8(bytes, "MSWIN1250")), Hex(PythonDecode("cp1250", bytes)));
    EXPECT_EQ(Hex(CUtils::ConvertToUTF8(bytes, "EE8MSWIN1250")), Hex(PythonDecode("cp1250", bytes)));
    EXPECT_EQ(Hex(CUtils::ConvertToUTF8(bytes, "EE8ISO8859P2")), Hex(PythonDecode("iso8859_2", bytes)));
    EXPECT_EQ(Hex(CUtils::ConvertToUTF8(bytes, "ISO8859P2")), Hex(PythonDecode("iso8859_2", bytes)));
    EXPECT_EQ(Hex(CUtils::ConvertToUTF8(bytes, "MSWIN1252")), Hex(PythonDecode("cp1252", bytes)));
}

TEST(ConversionsCodePages, Iso88592TableMatchesIconv)
{
    if (!kvtest::HaveProgram("iconv"))
        GTEST_SKIP() << "iconv missing";
    const std::string bytes = AllBytesFrom1();
    // ISO-8859-2 defines all 256 byte values, so iconv needs no replacement option to succeed
    // here.
    const auto r = kvtest::Run({"iconv", "-f", "ISO-8859-2", "-t", "UTF-8"}, bytes);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Hex(CUtils::ConvertToUTF8(bytes, "EE8ISO8859P2")), Hex(r.out));
}

struct CodePageCase
{
    const char* name;
    std::string bytes;
    const char* charset;
    std::string utf8;
};

TEST(ConversionsCodePages, CharsetNamesSelectThePage)
{
    // The user's set is fixed for this test: the plain C locale reads as UTF-8.
    kvtest::ScopedEnv lcAll("LC_ALL", "C");
    // A number after MSWIN selects that code page, and ISO8859P2 is recognised with or without a
    // prefix. Other names, ISO-8859-2 among them, fall back to the user's set; there a lone E8 is
    // invalid UTF-8 and turns into EF BF BD. A page number that cannot be used leaves the bytes as
    // they were, so the result may then not be UTF-8.
    const std::vector<CodePageCase> cases = {
        {"ISO 8859-2 with a prefix", "\xE8", "EE8ISO8859P2", "\xC4\x8D"},
        {"ISO 8859-2 A1", "\xA1", "ISO8859P2", "\xC4\x84"},
        {"Windows-1250 S caron", "\x8A", "MSWIN1250", "\xC5\xA0"},
        {"Windows-1250 with prefix", "\x9A", "EE8MSWIN1250", "\xC5\xA1"},
        {"ISO with another rest is the user's set", "\xE8", "ISO-8859-2", "\xEF\xBF\xBD"},
        {"user's set passes UTF-8 through", "\xC4\x8D", "ISO-8859-2", "\xC4\x8D"},
        {"no known word is the user's set", "\xC5\xA0", "UTF8", "\xC5\xA0"},
        {"MSWIN without digits is the user's set", "\xC5\xA0", "MSWIN", "\xC5\xA0"},
        {"unknown code page leaves the bytes", "\x8A\xE8", "MSWIN99999", "\x8A\xE8"},
        {"negative code page leaves the bytes", "\x8A", "MSWIN-5", "\x8A"},
        {"text ends at its first zero", std::string("\x8A\0\x8A", 3), "MSWIN1250", "\xC5\xA0"},
        {"ISO text ends at its first zero", std::string("\xE8\0\xE8", 3), "EE8ISO8859P2", "\xC4\x8D"},
        {"empty", "", "MSWIN1250", ""},
        {"undefined Windows-1250 byte",
         "a\x81"
         "b",
         "MSWIN1250",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(CUtils::ConvertToUTF8(c.bytes, c.charset)), Hex(c.utf8));
    }
}

TEST(ConversionsUserCodePage, UserSetFollowsTheEnvironmentsLocale)
{
    {
        // The braces end this override before the ISO-8859-2 part begins. Both parts run in one
        // process, so the conversions must follow a change of LC_ALL and not keep the first locale
        // they saw.
        kvtest::ScopedEnv lcAll("LC_ALL", "C");
        // Unlike the UTF-8 conversions above, the user code page functions stop at the first zero
        // in both directions, so a text that begins with one comes out empty.
        EXPECT_EQ(CUtils::WstringToStringUserCP(W({'a', 'b', 0, 'c'})), "ab");
        EXPECT_EQ(CUtils::StringUserCPToWstring(std::string("ab\0c", 4)), L"ab");
        EXPECT_EQ(CUtils::WstringToStringUserCP(L""), "");
        EXPECT_EQ(CUtils::StringUserCPToWstring(""), L"");
        EXPECT_EQ(CUtils::WstringToStringUserCP(W({0, 'x'})), "");
        // No locale: UTF-8, the encoding of this system's file names.
        EXPECT_EQ(Hex(CUtils::WstringToStringUserCP(W({0x10D, 0xD83D, 0xDE00}))), Hex("\xC4\x8D\xF0\x9F\x98\x80"));
        EXPECT_EQ(UnitsHex(CUtils::StringUserCPToWstring("\xC4\x8D")), UnitsHex(W({0x10D})));
        // What cannot be converted becomes the replacement character.
        EXPECT_EQ(CUtils::WstringToStringUserCP(W({'a', 0xDC00, 'b'})), "a?b");
        EXPECT_EQ(CUtils::WstringToStringUserCP(W({'a', 0xD800})), "a?");
        // The replacement depends on the direction: bytes get '?', wide text gets U+FFFD. The
        // literal is split because b is a hex digit and would become part of the escape.
        EXPECT_EQ(UnitsHex(CUtils::StringUserCPToWstring("a\xFF"
                                                         "b")),
                  UnitsHex(W({'a', 0xFFFD, 'b'})));
    }

    kvtest::TempDir dir;
    // Declared outside the call so that an environment setting placed in it by PrepareLocale lasts
    // until the test ends and covers all conversions below.
    std::unique_ptr<kvtest::ScopedEnv> locPath;
    const std::string latin2 = kvtest::PrepareLocale(dir, "cs_CZ", "ISO-8859-2", locPath);
    // The UTF-8 checks above have already run by now; only the ISO-8859-2 part is skipped.
    if (latin2.empty())
        GTEST_SKIP() << "no ISO-8859-2 locale can be made here";
    kvtest::ScopedEnv lcAll("LC_ALL", latin2);
    // 0x10D is byte E8 in ISO-8859-2, while the euro sign 0x20AC is not in that set and becomes
    // '?'.
    EXPECT_EQ(Hex(CUtils::WstringToStringUserCP(W({'c', 0x10D, 0x20AC}))), Hex("c\xE8?"));
    // A character outside the set is one replacement, a surrogate pair too.
    EXPECT_EQ(Hex(CUtils::WstringToStringUserCP(W({'c', 0xD83D, 0xDE00, 'd'}))), Hex("c?d"));
    // Two pairs are four units but two characters, so two marks are expected, not four or one.
    EXPECT_EQ(Hex(CUtils::WstringToStringUserCP(W({0xD83D, 0xDE00, 0xD83D, 0xDE01}))), Hex("??"));
    EXPECT_EQ(Hex(CUtils::WstringToStringUserCP(W({'c', 0xDC00, 'd'}))), Hex("c?d"));
    // The way back uses the same table: E8 gives 0x10D and A9 gives 0x160.
    EXPECT_EQ(UnitsHex(CUtils::StringUserCPToWstring("\xE8\xA9")), UnitsHex(W({0x10D, 0x160})));
    EXPECT_EQ(Hex(CUtils::ConvertToUTF8("\xE8", "")), Hex("\xC4\x8D"));
}

TEST(ConversionsBuffers, TwoByteBuffersAndPathsKeepEveryUnit)
{
    // Odd start: host buffers need not be aligned.
    alignas(4) unsigned char raw[11] = {0xFF, 'h', 0, 0x0D, 0x01, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};
    EXPECT_EQ(UnitsHex(CUtils::From2BytesBuffer(raw + 1)), UnitsHex(W({'h', 0x10D, 0xD83D, 0xDE00})));
    const char16_t empty[] = {0};
    EXPECT_EQ(CUtils::From2BytesBuffer(empty), L"");

    // These functions take a wstring with its own length, so the zero in the middle must survive,
    // whereas From2BytesBuffer has only the terminator to go by. The surrogate pair must also stay
    // two elements and not merge into one.
    const std::wstring text = W({'/', 't', 0, 0x10D, 0xD83D, 0xDE00});
    EXPECT_EQ(CUtils::As2BytesBuffer(text), text);
    EXPECT_EQ(CUtils::ToSystemPath(text), text);
    EXPECT_EQ(CUtils::ToSystemPath(L""), L"");
}

} // namespace
