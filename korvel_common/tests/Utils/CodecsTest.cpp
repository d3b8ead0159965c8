/*
 * Checks the CUtils text codecs and generators: base64, hex, byte-order access, a string hash,
 * random text and UUIDs. Fixed tables pin the edge cases, and most codecs are then compared with
 * an independent program such as base64, xxd or python3. Batches for python3 go in through
 * standard input and the answers come back in the same order, so the loop that reads them must
 * visit the cases exactly as the loop that wrote them. A comparison is skipped when its program is
 * not installed.
 */
#include "Utils/CUtils.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The order matters: the random-text test takes the first N characters as the allowed set. Ten
// gives the digits, 16 lower-case hex, 36 digits and lower-case letters, 62 everything.
const std::string kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Reproducible test bytes (not a secret: a fixed seed so a failure repeats).
std::string TestBytes(size_t n, unsigned seed)
{
    // The C++ standard fixes the output of mt19937 for a given seed, so the bytes are the same
    // with every standard library. The library's distributions carry no such promise, which is why
    // the raw output is masked instead.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

using kvtest::TrimNewlines;

TEST(Codecs, Base64Table)
{
    // Lengths 0 to 6 cover each remainder modulo 3, and so each amount of padding. The last row
    // reaches the end of the alphabet: 00 FF FE splits into the six-bit values 0, 15, 63 and 62,
    // which are A, P, / and +.
    struct
    {
        std::string in;
        std::string encoded;
    } encode[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& c : encode) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CUtils::Base64Encode(c.in), c.encoded);
        // The pointer overload must agree with the string one, also for the row whose first byte
        // is zero, so it has to go by the length passed and not by a terminator.
        EXPECT_EQ(CUtils::Base64Encode(reinterpret_cast<const unsigned char*>(c.in.data()),
                                       static_cast<unsigned>(c.in.size())),
                  c.encoded);
    }
    // A null pointer gives an empty text even when the length claims five bytes.
    EXPECT_EQ(CUtils::Base64Encode(nullptr, 5), "");

    // Decoding never reports an error; it returns what was complete before it stopped. Two
    // leftover characters carry 12 bits and give one byte, three carry 18 and give two, one
    // carries only six and gives none. In "Zh==" the values 25 and 33 make 01100110 0001: the
    // first eight bits are 'f' and the last four are ignored.
    struct
    {
        std::string text;
        std::string decoded;
    } decode[] = {
        {"", ""},
        {"Zm9v\nYmFy", "foo"}, // stops at the line break
        {"Zm9vYg", "foob"},    // final group of two
        {"Zm9vYmE", "fooba"},  // final group of three
        {"Z", ""},             // a single leftover character gives nothing
        {"Zm9vZ", "foo"},
        {"Zg==Zm9v", "f"}, // stops at the first pad
        {"Zm 9v", "f"},    // a space stops it too
        {"Zm9v*YmFy", "foo"},
        {"AP/+", std::string("\0\xff\xfe", 3)},
        {"Zh==", "f"}, // unused low bits are dropped
    };
    for (const auto& c : decode) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CUtils::Base64Decode(c.text), c.decoded);
    }
}

TEST(Codecs, Base64AgreesWithCoreutils)
{
    if (!kvtest::HaveProgram("base64"))
        GTEST_SKIP() << "base64 not installed";
    // Lengths around 57 matter because 57 bytes encode to 76 characters, the width at which the
    // base64 tool wraps by default. The others cover small remainders and the neighbourhood of
    // 256.
    const size_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 57, 58, 59, 255, 256, 257, 4099};
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        const std::string data = TestBytes(n, static_cast<unsigned>(n));
        const std::string ours = CUtils::Base64Encode(data);
        // Wrapping is turned off with -w 0: our encoder writes one line, and our decoder, which
        // reads this output below, would stop at the first line break.
        auto enc = kvtest::Run({"base64", "-w", "0"}, data);
        ASSERT_EQ(enc.exitCode, 0) << enc.err;
        EXPECT_EQ(ours, TrimNewlines(enc.out));
        // The check is crossed: the tool decodes our text and our decoder reads the tool's, so a
        // mistake shared by our encoder and decoder cannot hide.
        auto dec = kvtest::Run({"base64", "-d"}, ours);
        ASSERT_EQ(dec.exitCode, 0) << dec.err;
        EXPECT_EQ(dec.out, data);
        EXPECT_EQ(CUtils::Base64Decode(TrimNewlines(enc.out)), data);
    }
}

TEST(Codecs, Base64DecodeAgreesWithPythonOnUnpaddedAndCutTexts)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    // Python decodes the text cut at the first character outside the
    // alphabet, padded to whole groups; a lone last character is dropped.
    const std::string script = "import base64,re,sys\n"
                               "for line in sys.stdin.read().split('|'):\n"
                               "    t = re.match(r'[A-Za-z0-9+/]*', line).group(0)\n"
                               "    if len(t) % 4 == 1: t = t[:-1]\n"
                               "    t += '=' * (-len(t) % 4)\n"
                               "    sys.stdout.write(base64.b64decode(t).hex().upper() + '\\n')\n";
    std::vector<std::string> texts;
    for (size_t n = 1; n <= 20; ++n) {
        std::string enc = CUtils::Base64Encode(TestBytes(n, 100 + static_cast<unsigned>(n)));
        // When n is a multiple of 3 there is no pad, find returns npos and substr keeps the whole
        // text.
        texts.push_back(enc.substr(0, enc.find('=')));            // padding removed
        // The prefix is 1 to 7 characters long, so the cut falls on every remainder modulo 4. For
        // n = 7 a single character stands before the break and the expected result is empty.
        texts.push_back(enc.substr(0, n % 7 + 1) + "\r\n" + enc); // cut by a line break
    }
    std::string input;
    // The texts contain line breaks themselves, so they are joined with '|', which is outside the
    // base64 alphabet. None follows the last text, as it would give Python one more, empty, item.
    for (size_t i = 0; i < texts.size(); ++i)
        input += (i ? "|" : "") + texts[i];
    auto r = kvtest::Run({"python3", "-c", script}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    for (const std::string& t : texts) {
        std::string expected;
        // An empty result is printed as a blank line. getline keeps it as an answer, whereas
        // operator>> would skip it and shift all later ones.
        std::getline(lines, expected);
        EXPECT_EQ(CUtils::StringToHex(CUtils::Base64Decode(t)), expected) << t;
    }
}

TEST(Codecs, HexTable)
{
    // Bad digits are not reported, so "zz" gives the same byte as "ff". The results fit an invalid
    // digit standing for all bits set: shifted into the high place it leaves F0, so "z1" gives F0
    // | 1 = F1, and in the low place it covers the whole byte.
    struct
    {
        std::string hex;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"00ab", std::string("\x00\xab", 2)},
        {"00AB", std::string("\x00\xab", 2)},
        {"abc", "\xab\xff"}, // odd length: the last digit pairs with an invalid one
        {"zz", "\xff"},
        {"z1", "\xf1"}, // invalid high digit: 0xF0 OR low
        {"1z", "\xff"}, // invalid low digit: all bits
        {"a", "\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(CUtils::StringToBytes(c.hex), c.bytes);
    }
    EXPECT_EQ(CUtils::StringToHex(std::string("\x00\xab", 2)), "00AB");
    EXPECT_EQ(CUtils::StringToHex(""), "");
}

TEST(Codecs, HexAgreesWithXxd)
{
    if (!kvtest::HaveProgram("xxd"))
        GTEST_SKIP() << "xxd not installed";
    // The four added bytes guarantee the lowest and highest value in both the high and the low
    // digit, whatever the generated ones hold.
    const std::string data = TestBytes(3000, 7) + std::string("\x00\x0f\xf0\xff", 4);
    const std::string ours = CUtils::StringToHex(data);
    auto dump = kvtest::Run({"xxd", "-p", "-u", "-c", "0"}, data);
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    std::string theirs = dump.out;
    // Line feeds are removed wherever they stand, so the comparison holds even if xxd wraps its
    // output.
    theirs.erase(std::remove(theirs.begin(), theirs.end(), '\n'), theirs.end());
    EXPECT_EQ(ours, theirs);

    std::string lower = ours;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto back = kvtest::Run({"xxd", "-r", "-p"}, lower);
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(back.out, data);
    EXPECT_EQ(CUtils::StringToBytes(lower), data);
    EXPECT_EQ(CUtils::StringToBytes(ours), data);
}

TEST(Codecs, EndianAccess)
{
    unsigned char b[8] = {};
    // All four bytes differ, so a wrong order cannot pass: stored from the high end as 01 02 03
    // 04, they read back from the low end as 04030201.
    CUtils::PutBigEndian32(b, 0x01020304);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(CUtils::GetLittleEndian32(b), 0x04030201u);
    EXPECT_EQ(CUtils::GetBigEndian32(b), 0x01020304u);

    CUtils::PutBigEndian64(b, 0x0102030405060708ull);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    EXPECT_EQ(CUtils::GetLittleEndian64(b), 0x0807060504030201ull);

    // Every byte here has its top bit set. Code that widened a signed char without masking would
    // spill ones into the higher bytes and fail.
    CUtils::PutLittleEndian64(b, 0xF1F2F3F4F5F6F7F8ull);
    EXPECT_EQ(CUtils::GetLittleEndian64(b), 0xF1F2F3F4F5F6F7F8ull);
    EXPECT_EQ(b[0], 0xF8);
    CUtils::PutLittleEndian32(b, 0xA1B2C3D4u);
    EXPECT_EQ(CUtils::GetLittleEndian32(b), 0xA1B2C3D4u);
    // The F4 comes from the 64-bit write above, which stored F8 F7 F6 F5 F4 F3 F2 F1, so this
    // check depends on the order of the calls.
    EXPECT_EQ(b[4], 0xF4); // bytes past the four written are untouched
    CUtils::PutLittleEndian16(b, 0xBEEF);
    EXPECT_EQ(CUtils::GetLittleEndian16(b), 0xBEEF);
    EXPECT_EQ(b[0], 0xEF);

    // Null pointers read 0 and are not written.
    EXPECT_EQ(CUtils::GetBigEndian32(nullptr), 0u);
    EXPECT_EQ(CUtils::GetLittleEndian16(nullptr), 0u);
    EXPECT_EQ(CUtils::GetLittleEndian32(nullptr), 0u);
    EXPECT_EQ(CUtils::GetLittleEndian64(nullptr), 0u);
    // These calls have no result to compare; the test passes if they return without crashing.
    CUtils::PutBigEndian32(nullptr, 1);
    CUtils::PutBigEndian64(nullptr, 1);
    CUtils::PutLittleEndian16(nullptr, 1);
    CUtils::PutLittleEndian32(nullptr, 1);
    CUtils::PutLittleEndian64(nullptr, 1);
}

TEST(Codecs, SerializeValueLittleEndianAgreesWithPythonStruct)
{
    // The second argument counts bytes, not digits: two bytes give four hex digits, low byte
    // first.
    EXPECT_EQ(CUtils::SerializeValueLittleEndian(0x1234, 2), "3412");
    EXPECT_EQ(CUtils::SerializeValueLittleEndian(0x1234, 4), "34120000");
    EXPECT_EQ(CUtils::SerializeValueLittleEndian(0x1234, 0), "");
    EXPECT_EQ(CUtils::SerializeValueLittleEndian(0x1234, -3), "");
    // Beyond eight bytes the text is filled with zeros. Shifting a 64-bit value by 64 or more is
    // undefined in C++, so a plain shift per byte would not be enough for this case.
    EXPECT_EQ(CUtils::SerializeValueLittleEndian(0x1234, 10), "34120000000000000000");

    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    const uint64_t values[] = {0, 1, 0xFF, 0x1234, 0xDEADBEEF, 0x0102030405060708ull, ~0ull};
    std::string input;
    // Small counts cut the high bytes off: 0xDEADBEEF with a count of 2 is expected as EFBE.
    for (uint64_t v : values)
        for (int count = 1; count <= 8; ++count)
            input += std::to_string(v) + " " + std::to_string(count) + "\n";
    auto r = kvtest::Run({"python3", "-c",
                          "import struct,sys\n"
                          "for l in sys.stdin:\n"
                          "    v,c = map(int, l.split())\n"
                          "    print(struct.pack('<Q', v)[:c].hex().upper())\n"},
                         input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    for (uint64_t v : values)
        for (int count = 1; count <= 8; ++count) {
            std::string expected;
            std::getline(lines, expected);
            EXPECT_EQ(CUtils::SerializeValueLittleEndian(v, count), expected) << v << " " << count;
        }
}

TEST(Codecs, JavaHash)
{
    EXPECT_EQ(CUtils::JavaHash("a"), 97u);
    // Each step multiplies by 31 and adds the next character: 97 * 31 + 98 = 3105.
    EXPECT_EQ(CUtils::JavaHash("ab"), 3105u);
    EXPECT_EQ(CUtils::JavaHash(L"ab"), 3105u);
    EXPECT_EQ(CUtils::JavaHash(L""), 0u);
    EXPECT_EQ(CUtils::JavaHash(static_cast<const wchar_t*>(nullptr)), 0u);
    EXPECT_EQ(CUtils::JavaHash(static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(CUtils::JavaHash(""), 0u);
    EXPECT_EQ(CUtils::JavaHashLowerCase(L"AB"), CUtils::JavaHash(L"ab"));
    EXPECT_EQ(CUtils::JavaHashLowerCase(nullptr), 0u);
    // Only ASCII letters are folded.
    const wchar_t upperCCaron[] = {0x10C, 0};
    // A one-character text hashes to its own code. Full Unicode folding would turn 0x10C into
    // 0x10D and change the result.
    EXPECT_EQ(CUtils::JavaHashLowerCase(upperCCaron), 0x10Cu);
}

TEST(Codecs, JavaHashAgreesWithPython)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    // Narrow: the bytes as signed 8-bit values; wide: the UTF-16 units.
    const std::string texts[] = {"a",
                                 "ab",
                                 "Hello, World",
                                 "docs/readme.txt",
                                 "\xC4\x8D\xC3\xA9",
                                 "\xF0\x9F\x98\x80 non-BMP",
                                 "a very long member name that overflows 32 bits many times over"};
    std::string input;
    // Hex keeps the spaces and non-ASCII bytes intact on the way to Python, one text per line.
    for (const auto& t : texts)
        input += CUtils::StringToHex(t) + "\n";
    // Reducing modulo 2**32 at each step matches unsigned 32-bit wraparound. The narrow hash takes
    // byte C4 as 196 - 256 = -60, so it differs from the wide hash once a text leaves ASCII.
    auto r = kvtest::Run({"python3", "-c",
                          "import sys\n"
                          "def h(vals):\n"
                          "    x = 0\n"
                          "    for v in vals: x = (x * 31 + v) % 2**32\n"
                          "    return x\n"
                          "for l in sys.stdin:\n"
                          "    b = bytes.fromhex(l.strip())\n"
                          "    s = b.decode('utf-8')\n"
                          "    u = s.encode('utf-16-le')\n"
                          "    units = [u[i] | u[i+1] << 8 for i in range(0, len(u), 2)]\n"
                          "    low = [c + 32 if 65 <= c <= 90 else c for c in units]\n"
                          "    print(h([c - 256 if c > 127 else c for c in b]), h(units), h(low))\n"},
                         input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    for (const auto& t : texts) {
        uint64_t narrow = 0, wide = 0, lower = 0;
        lines >> narrow >> wide >> lower;
        const std::wstring w = CUtils::StringUTF8ToWstring(t);
        EXPECT_EQ(CUtils::JavaHash(t.c_str()), narrow) << t;
        EXPECT_EQ(CUtils::JavaHash(w.c_str()), wide) << t;
        EXPECT_EQ(CUtils::JavaHashLowerCase(w.c_str()), lower) << t;
    }
}

TEST(Codecs, RandomTextLengthAndAlphabet)
{
    // A length below 1 becomes 1, and an alphabet size outside 1 to 62 becomes 62, so 0, -1 and
    // 100 all select the full set.
    struct
    {
        int length, alphabet, expectedLength, expectedAlphabet;
    } cases[] = {
        {0, 0, 1, 62},      {-4, 16, 1, 16},    {5, 100, 5, 62},    {5, -1, 5, 62},     {40, 1, 40, 1},
        {200, 10, 200, 10}, {200, 16, 200, 16}, {200, 36, 200, 36}, {200, 62, 200, 62}, {1000, 61, 1000, 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << "/" << c.alphabet);
        const std::string s = CUtils::GetRandomASCIIString(c.length, c.alphabet);
        const std::wstring w = CUtils::GetRandomASCIIWString(c.length, c.alphabet);
        ASSERT_EQ(s.size(), static_cast<size_t>(c.expectedLength));
        ASSERT_EQ(w.size(), static_cast<size_t>(c.expectedLength));
        const std::string allowed = kAlphabet.substr(0, c.expectedAlphabet);
        EXPECT_EQ(s.find_first_not_of(allowed), std::string::npos) << s;
        for (wchar_t ch : w)
            EXPECT_NE(allowed.find(static_cast<char>(ch)), std::string::npos);
    }
    // With one allowed character the random text is fully predictable.
    EXPECT_EQ(CUtils::GetRandomASCIIString(8, 1), "00000000");
}

TEST(Codecs, RandomTextUsesTheWholeAlphabetAndDoesNotRepeat)
{
    // Every one of the 62 characters turns up in 62000 draws (missing one has
    // a chance far below 1e-400), and independent tokens differ.
    const std::string big = CUtils::GetRandomASCIIString(62000, 62);
    for (char c : kAlphabet)
        EXPECT_NE(big.find(c), std::string::npos) << c;
    std::set<std::string> tokens;
    for (int i = 0; i < 200; ++i)
        tokens.insert(CUtils::GetRandomASCIIString(32, 62));
    EXPECT_EQ(tokens.size(), 200u);
}

TEST(Codecs, RandomTextFromManyThreads)
{
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    // Each thread appends only to its own element, so no lock is needed here. The vector has its
    // final size before the first thread starts; resizing it later would move the strings under
    // the threads.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            for (int k = 0; k < 50; ++k)
                results[i] += CUtils::GetRandomASCIIString(16, 62);
        });
    for (auto& t : threads)
        t.join();
    // Threads that started from the same generator state would produce equal strings, and the set
    // would be smaller than the vector. Each result holds 50 pieces of 16 characters, 800 in all.
    std::set<std::string> distinct(results.begin(), results.end());
    EXPECT_EQ(distinct.size(), results.size());
    for (const auto& r : results)
        EXPECT_EQ(r.size(), 800u);
}

// Upper-case digits are refused on purpose, which isxdigit would let through.
bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(Codecs, UuidAndGuidForm)
{
    std::set<std::string> seen;
    for (int i = 0; i < 300; ++i) {
        for (const std::string& id : {CUtils::GenerateUUID(), CUtils::CreateGUID()}) {
            ASSERT_EQ(id.size(), 36u) << id;
            for (size_t k = 0; k < id.size(); ++k) {
                // The groups are 8-4-4-4-12 digits long, which puts the dashes at 8, 13, 18 and
                // 23. Index 14 opens the third group and holds the version digit.
                if (k == 8 || k == 13 || k == 18 || k == 23)
                    EXPECT_EQ(id[k], '-') << id;
                else
                    EXPECT_TRUE(IsLowerHex(id[k])) << id;
            }
            EXPECT_EQ(id[14], '4') << id;
            // Both generators feed one set, so an identifier may not repeat within one or between
            // the two: 300 rounds of two make 600.
            seen.insert(id);
        }
    }
    EXPECT_EQ(seen.size(), 600u);
}

TEST(Codecs, GuidsParseAsVersion4InPython)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    std::string input;
    for (int i = 0; i < 20; ++i)
        input += CUtils::CreateGUID() + "\n";
    // Python's UUID constructor also accepts upper case, braces and missing dashes, so the script
    // compares the canonical form with the input as well. It also checks the variant bits, which
    // the test above does not. A failed assert ends the script with a nonzero code before it
    // prints ok.
    auto r = kvtest::Run({"python3", "-c",
                          "import sys,uuid\n"
                          "for l in sys.stdin:\n"
                          "    u = uuid.UUID(l.strip())\n"
                          "    assert str(u) == l.strip(), l\n"
                          "    assert u.version == 4 and u.variant == uuid.RFC_4122, l\n"
                          "print('ok')\n"},
                         input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
}

} // namespace
