/*
 * Checks the character reader under the STEP parser: skipping separators and comments, splitting
 * tokens, reading numbers, and keeping track of line and position. StringReader is tested on texts
 * in memory, with the returned codes and the next character showing what was consumed.
 * StreamReader then reads similar texts through very small windows, where a token or number has to
 * survive a refill. Finally, a few thousand numbers are compared with what python3 makes of the
 * same text.
 */
#include "Streams/Reader.h"
#include "Streams/StreamReader.h"
#include "Streams/StringStreams.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

TEST(StringReaderTest, CommentsSeparatorsAndDouble)
{
    StringReader reader("  /* a */ 12.5e1x");
    EXPECT_EQ(reader.SkipSeparators(), '1');
    EXPECT_EQ(reader.PeekChar(), '1');
    double value = 0;
    // The result is the number of characters used, here the six of "12.5e1".
    EXPECT_EQ(reader.ReadDouble(value), 6);
    EXPECT_EQ(value, 125.0);
    EXPECT_EQ(reader.PeekChar(), 'x');
    EXPECT_EQ(reader.NextChar(), 'x');
    EXPECT_EQ(reader.NextChar(), -1);
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_EQ(reader.ReadDouble(value), -1);
}

// One call of ReadToken: the text, the quote character (0 for a bare token), and the expected
// result and token.
struct TokenCase
{
    const char* text;
    char quote;
    int result;
    const char* token;
    int next; // PeekChar afterwards
};

TEST(StringReaderTest, TokenTable)
{
    const TokenCase cases[] = {
        {"HEADER;FILE_NAME", 0, 0, "HEADER;", 'F'},
        {"END-ISO-10303-21;", 0, 0, "END-ISO-10303-21;", -1},
        {"-AB", 0, 0, "", '-'},
        {"A-B(", 0, 0, "A-B", '('},
        {"  IFCWALL", 0, 1, "IFCWALL", -1},
        {"'It''s' x", '\'', 0, "It''s", ' '},
        {"'abc", '\'', -2, "abc", -1},
        {"'a\\'b'", '\'', 0, "a\\'b", -1},
        {"'\\X2\\00E4\\X0\\'z", '\'', 0, "\\X2\\00E4\\X0\\", 'z'},
        {"'\\\\'z", '\'', 0, "\\\\", 'z'},
        {"'caf\xC3\xA9' ", '\'', 0, "caf\xC3\xA9", ' '},
        {"'ab\\", '\'', -2, "ab\\", -1},
        {".T.,", '.', 0, "T", ','},
        {"$,", '\'', 0, "", '$'},
        {"AB\xC3\xA9", 0, 1, "AB\xC3", 0xA9},
        {"A\\,B ", 0, 0, "A\\,B", ' '},
        {"/* only a comment", 0, -1, "unchanged", -1},
        {"\xC3\xA9", 0, Reader::kHighByte, "unchanged", 0xC3},
        {"\xFF", '\'', Reader::kHighByte, "unchanged", 0xFF},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.text);
        StringReader reader(c.text);
        // A visible start value shows the cases in which the token is not touched, as opposed to
        // being emptied.
        std::string token = "unchanged";
        EXPECT_EQ(reader.ReadToken(token, c.quote), c.result);
        EXPECT_EQ(token, c.token);
        EXPECT_EQ(reader.PeekChar(), c.next);
    }
}

TEST(StringReaderTest, CommentForms)
{
    StringReader slashStar("/*/ x */y");
    EXPECT_EQ(slashStar.SkipSeparators(), 'y');
    // An unclosed comment swallows everything up to the end.
    StringReader open("a /* never closed");
    EXPECT_EQ(open.NextChar(), 'a');
    EXPECT_EQ(open.SkipSeparators(), -1);
    // A slash that opens no comment is an ordinary character and is not skipped.
    StringReader slash("/x");
    EXPECT_EQ(slash.SkipSeparators(), '/');
    EXPECT_EQ(slash.NextChar(), '/');
    StringReader last("/");
    EXPECT_EQ(last.SkipSeparators(), '/');
}

TEST(StringReaderTest, LinesAndSkip)
{
    StringReader reader("a\nb\nc");
    EXPECT_EQ(reader.GetLine(), 1);
    EXPECT_EQ(reader.Skip(4), 'c');
    EXPECT_EQ(reader.GetLine(), 3);
    EXPECT_EQ(reader.Skip(-1), '\n');
    EXPECT_EQ(reader.GetLine(), 3) << "stepping back does not uncount";
    EXPECT_EQ(reader.Skip(-100), 'a') << "too far back resets";
    EXPECT_EQ(reader.GetLine(), 1);
    // Going too far ahead stops at the end, so the position is the length of the text, 5.
    EXPECT_EQ(reader.Skip(100), -1);
    EXPECT_EQ(reader.GetPosition(), 5);
}

TEST(StringReaderTest, IntegersAndBytes)
{
    int64_t value = 0;
    StringReader neg("-17,");
    EXPECT_EQ(neg.ReadInteger(value), 3);
    EXPECT_EQ(value, -17);
    EXPECT_EQ(neg.PeekChar(), ',');

    StringReader none("  x");
    value = 5;
    // Nothing was read, so the value keeps its 5, but the blanks in front of the 'x' are gone.
    EXPECT_EQ(none.ReadInteger(value), -2);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(none.PeekChar(), 'x');

    StringReader hex("ff;");
    EXPECT_EQ(hex.ReadInteger(value, 16), 2);
    EXPECT_EQ(value, 255);

    // Every byte value comes back as itself; only the end is -1.
    std::string all;
    // Starts at 1 because the reader is built from a C string, which a zero byte would end.
    for (int i = 1; i < 256; ++i)
        all += static_cast<char>(i);
    StringReader bytes(all.c_str());
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(bytes.NextChar(), i);
    EXPECT_EQ(bytes.NextChar(), -1);

    const char withNul[] = {'a', '\0', 'b'};
    // With an explicit size a zero byte is data like any other, and reading goes on behind it.
    StringReader sized(withNul, sizeof withNul);
    EXPECT_EQ(sized.Skip(1), 0);
    EXPECT_EQ(sized.Skip(1), 'b');
}

TEST(StringReaderTest, SeparatorSetAndSkipSets)
{
    StringReader reader(",, ,a");
    // The new set replaces the default one, so blanks are no longer skipped and the reader stops
    // at the one in the middle.
    reader.SetSeparators(",");
    EXPECT_EQ(reader.SkipSeparators(), ' ');
    EXPECT_EQ(reader.NextChar(), ' ');
    EXPECT_EQ(reader.SkipSeparators(), 'a');
    // Also goes back to the start of the text, where the comma is now an ordinary character.
    reader.Reset();
    EXPECT_EQ(reader.SkipSeparators(), ',') << "Reset brings back the default set";

    StringReader sets("aaabbbc");
    // SkipWhile stops at the first character outside the set, SkipUntil at the first one inside
    // it, or at the end with -1 if there is none.
    EXPECT_EQ(sets.SkipWhile("a"), 'b');
    EXPECT_EQ(sets.SkipUntil("c"), 'c');
    EXPECT_EQ(sets.SkipUntil("z"), -1);

    StringReader rest("abc\ndef");
    rest.NextChar();
    std::string text;
    // Takes everything from the current position, so the 'a' already read is missing, and still
    // counts the line end it passes.
    rest.ReadRest(text);
    EXPECT_EQ(text, "bc\ndef");
    EXPECT_EQ(rest.GetLine(), 2);
    EXPECT_TRUE(rest.IsAtEnd());
}

// The stream reader with a tiny window: tokens, numbers and comments that
// straddle refills come out whole.
TEST(StreamReaderTest, TokensAcrossRefills)
{
    std::string text = "/* a comment longer than the window */ 123456789012345.5 'a quoted text ''with'' quotes' "
                       "-987654321 WORD_LONGER_THAN_WINDOW; \\X2\\0041\\X0\\ ";
    // Longer than the largest window, so ReadRest needs several refills for each size in the loop.
    std::string trailer(10000, 'z');
    text += "END;" + trailer;
    for (int64_t window : {1, 2, 3, 7, 16, 4096}) {
        SCOPED_TRACE(window);
        StringInputStream source(text);
        StreamReader reader(source, window);
        double d = 0;
        // 15 digits, the point and one more digit; the comment skipped in front is not counted.
        EXPECT_EQ(reader.ReadDouble(d), 17);
        EXPECT_EQ(d, 123456789012345.5);
        std::string token;
        EXPECT_EQ(reader.ReadToken(token, '\''), 0);
        EXPECT_EQ(token, "a quoted text ''with'' quotes");
        int64_t i = 0;
        EXPECT_EQ(reader.ReadInteger(i), 10);
        EXPECT_EQ(i, -987654321);
        EXPECT_EQ(reader.ReadToken(token), 0);
        EXPECT_EQ(token, "WORD_LONGER_THAN_WINDOW;");
        EXPECT_EQ(reader.ReadToken(token), 0);
        EXPECT_EQ(token, "\\X2\\0041\\X0\\");
        // The semicolon ends the token, which leaves the letters of the trailer for ReadRest
        // although no blank separates them.
        EXPECT_EQ(reader.ReadToken(token), 0);
        EXPECT_EQ(token, "END;");
        std::string rest;
        reader.ReadRest(rest);
        EXPECT_EQ(rest, trailer);
        EXPECT_EQ(reader.NextChar(), -1);
    }
}

// A number that reaches the end of the window is read from the refilled data,
// not from the window it started in.
TEST(StreamReaderTest, NumbersAtTheWindowEnd)
{
    for (int64_t window : {4, 5, 8, 64}) {
        // The padding moves the number along the window, so its end falls on different places
        // around the edge. With a window of 4 and a padding of 2, the first window holds two
        // blanks and "12".
        for (size_t pad = 0; pad < 8; ++pad) {
            SCOPED_TRACE(std::to_string(window) + "/" + std::to_string(pad));
            std::string text = std::string(pad, ' ') + "1234567 -2.5e3 #174";
            StringInputStream source(text);
            StreamReader reader(source, window);
            int64_t i = 0;
            EXPECT_EQ(reader.ReadInteger(i), 7);
            EXPECT_EQ(i, 1234567);
            double d = 0;
            EXPECT_EQ(reader.ReadDouble(d), 6);
            EXPECT_EQ(d, -2500.0);
            // NextChar does not skip separators itself, so the blank before '#' has to be passed
            // first.
            reader.SkipSeparators();
            EXPECT_EQ(reader.NextChar(), '#');
            EXPECT_EQ(reader.ReadInteger(i), 3);
            EXPECT_EQ(i, 174);
            EXPECT_EQ(reader.NextChar(), -1);
        }
    }
}

// Numbers as files write them, and the odd ones (signs, 18 to 20 digits,
// leading points, exponents out of range, hexadecimal, infinity), each read
// once; the values and the bytes used are python3's reading of the same
// text (strtoll's saturation for integers, C's strtod for reals).
TEST(StringReaderTest, NumbersReadAsPythonReadsThem)
{
    // The seed is fixed, so each run checks the same texts. Each output line holds the kind, the
    // text, the expected value and the characters used, with -2 where there is no number. Integers
    // are clamped to 64 bits, so 9223372036854775808 is expected as 9223372036854775807. Reals are
    // printed as the bits of the double.
    const kvtest::ProcessResult peer = kvtest::Run({"python3", "-c", R"(
import random, re, struct
r = random.Random(11)
texts = ['0', '-0', '+7', '007', '-17', '123456789012345678', '-123456789012345678', '1234567890123456789',
         '9223372036854775807', '9223372036854775808', '-9223372036854775809', '99999999999999999999', '-', '+']
reals = ['0.', '-0.', '1.', '.5', '-.5', '1.5E-05', '2.5e+10', '1e400', '-1e400', '1e-400', '4.9e-324',
         '2.2250738585072014E-308', '0x1p3', '1e', '1.5e+', 'inf', '-inf', '12.5.3', '3.14159265358979323846']
for _ in range(3000):
    v = r.uniform(-1e6, 1e6) * 10 ** r.randrange(-12, 12)
    reals.append(r.choice(['%.17g', '%.13g', '%.6f', '%.3E']) % v)
    texts.append(str(r.randrange(-10 ** r.randrange(1, 21), 10 ** r.randrange(1, 21))))
for t in texts:
    m = re.match(r'[+-]?[0-9]+', t)
    v = int(m.group()) if m else None
    if v is not None:
        v = max(min(v, 2 ** 63 - 1), -2 ** 63)
    print('i', t, v if m else 'none', len(m.group()) if m else -2)
for t in reals:
    m = re.match(r'[+-]?(inf|0[xX][0-9a-fA-F]*(\.[0-9a-fA-F]*)?([pP][+-]?[0-9]+)?|([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)', t)
    if not m or m.group() in ('+', '-'):
        print('r', t, 'none', -2)
        continue
    g = m.group()
    v = float.fromhex(g) if 'x' in g.lower() else float(g)
    print('r', t, struct.unpack('<q', struct.pack('<d', v))[0], len(g))
)"});
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    std::istringstream lines(peer.out);
    std::string kind, text, expected;
    int used = 0, count = 0;
    while (lines >> kind >> text >> expected >> used) {
        ++count;
        // The comma ends the number. Incomplete tails are left unread: "1e" uses one character,
        // "1.5e+" three and "12.5.3" four.
        const std::string input = text + ",";
        StringReader reader(input.c_str(), input.size());
        if (kind == "i") {
            int64_t value = 0;
            EXPECT_EQ(reader.ReadInteger(value), used) << text;
            if (expected != "none") {
                EXPECT_EQ(std::to_string(value), expected) << text;
            }
        } else {
            double value = 0;
            EXPECT_EQ(reader.ReadDouble(value), used) << text;
            int64_t bits = 0;
            // Comparing bits tells -0. from 0., which == would not, and requires the last digit to
            // be right.
            std::memcpy(&bits, &value, sizeof bits);
            if (expected != "none") {
                EXPECT_EQ(std::to_string(bits), expected) << text;
            }
        }
    }
    // 14 + 19 fixed texts and 2 * 3000 random ones make 6033. The check catches a loop that
    // stopped early on a line it could not split.
    EXPECT_GT(count, 6000);
}

} // namespace
