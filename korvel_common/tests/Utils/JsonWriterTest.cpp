#include "Utils/JsonWriter.h"

#include "support/Json.h"
#include "support/Locale.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The library's own stream writer with indentation "" and its other
// defaults: the reference.
std::string Reference(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string Ours(const Json::Value& value) { return JsonWriter::Compact().Write(value); }

Json::Value Str(const char* bytes, size_t n) { return Json::Value(bytes, bytes + n); }
template <size_t N>
Json::Value Bytes(const char (&bytes)[N])
{
    return Str(bytes, N - 1);
}

std::vector<std::pair<std::string, Json::Value>> Table()
{
    std::vector<std::pair<std::string, Json::Value>> t;
    auto add = [&](const std::string& name, const Json::Value& v) { t.emplace_back(name, v); };
    add("null", Json::Value());
    add("true", true);
    add("false", false);
    add("zero", 0);
    add("int min", Json::Value(std::numeric_limits<Json::Int64>::min()));
    add("int max", Json::Value(std::numeric_limits<Json::Int64>::max()));
    add("uint max", Json::Value(std::numeric_limits<Json::UInt64>::max()));
    add("uint 2^63", Json::Value(Json::UInt64(1) << 63));
    add("int32 min", Json::Value(std::numeric_limits<int>::min()));
    add("uint32 max", Json::Value(std::numeric_limits<unsigned>::max()));
    const double doubles[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.1,
                              1.0 / 3,
                              2.751,
                              2.75 + 1499 * 0.001,
                              0.30000000000000004,
                              100.0,
                              1e15,
                              999999999999999.0,
                              1e16,
                              12345678901234567.0,
                              1e17,
                              123456789012345678.0,
                              9007199254740993.0,
                              1e21,
                              1e22,
                              1e300,
                              -1e300,
                              DBL_MAX,
                              -DBL_MAX,
                              DBL_MIN,
                              5e-324,
                              -1.5e-7,
                              1e-5,
                              0.0001,
                              123.456,
                              1e100,
                              7.0e-10,
                              4.35,
                              1234567.125,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (double d : doubles) {
        char name[64];
        std::snprintf(name, sizeof name, "double %.17g", d);
        add(name, d);
    }
    add("empty string", "");
    add("plain", "wall 7");
    add("quote and backslash", "say \"hi\" \\ there / here");
    std::string controls;
    for (int c = 1; c < 0x20; ++c)
        controls += static_cast<char>(c);
    controls += '\x7f';
    add("control characters", controls);
    add("embedded NUL", Bytes("a\0b"));
    add("NUL only", Bytes("\0"));
    add("Latin-1 letters in UTF-8", "J\xC3\xB6rg \xC3\xA9t\xC3\xA9");
    add("euro and CJK", "\xE2\x82\xAC 100 \xE5\xA2\x99");
    add("outside the BMP", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF");
    add("lone continuation", Bytes("\x80"
                                   "A"));
    add("cut two-byte", Bytes("x\xC3"));
    add("cut three-byte", Bytes("x\xE2\x82"));
    add("cut four-byte", Bytes("x\xF0\x9F\x98"));
    add("overlong", Bytes("\xC0\xAF\xE0\x80\xAF"));
    add("surrogate in UTF-8", Bytes("\xED\xA0\x80"));
    add("above U+10FFFF", Bytes("\xF4\x90\x80\x80 \xF7\xBF\xBF\xBF"));
    add("invalid lead bytes", Bytes("\xF8\xFF\xFE"
                                    "ab"));
    add("Latin-1 byte", Bytes("J\xF6rg"));
    // Long texts, escapes at every offset within them: a pattern of an odd
    // length over and over (sequences of four, two and one byte, a quote),
    // and random bytes (cut and invalid sequences among them); the same as
    // a member name.
    std::string pattern;
    for (int i = 0; i < 3000; ++i)
        pattern += "x\xF0\x9F\x98\x80\"\x01\xC3\xA9";
    add("long text of escapes", pattern);
    std::mt19937 bytes(5);
    std::string noise(30000, ' ');
    for (char& c : noise)
        c = static_cast<char>(bytes() % 256);
    add("long text of random bytes", noise);
    Json::Value longNames(Json::objectValue);
    longNames[pattern] = noise;
    longNames[noise] = pattern;
    add("long member names", longNames);
    add("empty array", Json::Value(Json::arrayValue));
    add("empty object", Json::Value(Json::objectValue));

    Json::Value small(Json::arrayValue);
    for (int i = 0; i < 5; ++i)
        small.append(i * 1.5);
    add("short array", small);
    Json::Value longer(Json::arrayValue);
    for (int i = 0; i < 30; ++i)
        longer.append(i);
    add("long array", longer);
    Json::Value wide(Json::arrayValue);
    for (int i = 0; i < 6; ++i)
        wide.append("a fairly long text of twenty");
    add("short array of long texts", wide);
    Json::Value holders(Json::arrayValue);
    holders.append(Json::Value(Json::arrayValue));
    holders.append(Json::Value(Json::objectValue));
    holders.append(1);
    add("array of empty containers", holders);
    Json::Value sparse(Json::arrayValue);
    sparse[3] = "third";
    sparse[7] = 7;
    add("sparse array", sparse);
    Json::Value grown(Json::arrayValue);
    grown.append("only");
    grown.resize(4); // stores the last index alone
    add("array grown by resize", grown);
    add("string value made by its type", Json::Value(Json::stringValue));

    Json::Value object(Json::objectValue);
    for (const char* name : {"b", "a", "aa", "A", "10", "9", "", "\xC3\xA9", "quote\"name", "tab\tname"})
        object[name] = name;
    object[std::string("nul\0name", 8)] = 1;
    add("member order and names", object);

    Json::Value nested(Json::objectValue);
    nested["list"] = small;
    nested["inner"]["deeper"]["deepest"] = Json::Value(Json::arrayValue);
    nested["inner"]["deeper"]["values"] = longer;
    nested["inner"]["empty"] = Json::Value(Json::objectValue);
    nested["records"].append(object);
    nested["records"].append(holders);
    nested["records"].append(Json::Value());
    add("nested", nested);

    Json::Value walls(Json::arrayValue);
    for (int i = 0; i < 20; ++i) {
        Json::Value w(Json::objectValue);
        w["guid"] = "3F2504E0-4F89-11D3-9A0C-" + std::to_string(100000000000 + i);
        w["start"]["x"] = 1234.5678 + i;
        w["start"]["y"] = -0.1 * i;
        w["height"] = 2.75 + i * 0.001;
        w["layer"] = i % 17;
        w["visible"] = (i % 2) == 0;
        walls.append(w);
    }
    add("wall records", walls);

    // Comments as the parser keeps them.
    const char* commented = "// before\n{\n  // member\n  \"a\": 1, // same line\n  \"b\": [1, /* in */ 2],\n"
                            "  /* block\n  comment */\n  \"c\": {\"d\": null}\n}\n// after\n";
    Json::Value parsed;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(reader.newCharReader());
    EXPECT_TRUE(r->parse(commented, commented + std::strlen(commented), &parsed, &errors)) << errors;
    add("parsed with comments", parsed);
    Json::Value set(Json::arrayValue);
    set.append(1);
    set.append(2);
    set[0].setComment(std::string("// one"), Json::commentAfterOnSameLine);
    set[1].setComment(std::string("/* two\n// more */"), Json::commentBefore);
    set.setComment(std::string("// list"), Json::commentAfter);
    add("comments set by code", set);
    // Every placement on the root, on members (last and not), on elements
    // of an array and on empty containers.
    Json::Value placed(Json::objectValue);
    placed["a"] = 1;
    placed["b"] = Json::Value(Json::arrayValue);
    placed["c"]["d"] = "x";
    placed["e"] = Json::Value(Json::objectValue);
    placed["f"].append(Json::Value());
    placed["f"].append(2.5);
    for (const char* name : {"a", "b", "c", "e"}) {
        placed[name].setComment(std::string("/*b ") + name + "*/", Json::commentBefore);
        placed[name].setComment(std::string("// s ") + name, Json::commentAfterOnSameLine);
        placed[name].setComment(std::string("// a ") + name + "\n", Json::commentAfter);
    }
    placed["c"]["d"].setComment(std::string("// only after"), Json::commentAfter);
    placed["f"][0].setComment(std::string("/* first */"), Json::commentBefore);
    placed["f"][1].setComment(std::string("// last"), Json::commentAfterOnSameLine);
    placed.setComment(std::string("// root before\n"), Json::commentBefore);
    placed.setComment(std::string("// root same line"), Json::commentAfterOnSameLine);
    placed.setComment(std::string("// root after"), Json::commentAfter);
    add("comments at every place", placed);
    Json::Value scalar("text");
    scalar.setComment(std::string("/* on a scalar root */"), Json::commentBefore);
    scalar.setComment(std::string("// after it"), Json::commentAfter);
    add("commented scalar root", scalar);
    return t;
}

TEST(JsonWriter, EveryKindMatchesTheLibraryWriterByteForByte)
{
    for (const auto& [name, value] : Table()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Ours(value), Reference(value));
    }
}

// Random values of every kind, strings of random bytes, doubles of random
// bit patterns, comments here and there: the two writers agree on all of them.
Json::Value RandomKind(std::mt19937_64& random, int depth);

Json::Value RandomValue(std::mt19937_64& random, int depth)
{
    Json::Value v = RandomKind(random, depth);
    // Now and then a comment, at any of its places.
    if (random() % 6 == 0) {
        const auto placement = static_cast<Json::CommentPlacement>(random() % Json::numberOfCommentPlacement);
        v.setComment(random() % 2 ? std::string("// c") : std::string("/* c\n */"), placement);
    }
    return v;
}

Json::Value RandomKind(std::mt19937_64& random, int depth)
{
    const int kind = static_cast<int>(random() % (depth > 0 ? 9 : 7));
    switch (kind) {
    case 0: return Json::Value();
    case 1: return Json::Value(random() % 2 == 0);
    case 2: return Json::Value(static_cast<Json::Int64>(random()) >> (random() % 64));
    case 3: return Json::Value(static_cast<Json::UInt64>(random()));
    case 4: {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return Json::Value(d);
    }
    case 5: {
        // Decimal-looking numbers, like coordinates.
        const double d = static_cast<double>(static_cast<int64_t>(random() % 2000000) - 1000000) /
                         std::pow(10.0, static_cast<double>(random() % 8));
        return Json::Value(d);
    }
    case 6: {
        std::string s(random() % 12, ' ');
        for (char& c : s) {
            const int pick = static_cast<int>(random() % 4);
            c = static_cast<char>(pick == 0   ? random() % 256
                                  : pick == 1 ? 0x20 + random() % 0x5F
                                              : "\xC3\xA9\"\\\n"[random() % 5]);
        }
        return Json::Value(s);
    }
    case 7: {
        Json::Value a(Json::arrayValue);
        const int n = static_cast<int>(random() % 6);
        for (int i = 0; i < n; ++i)
            a.append(RandomValue(random, depth - 1));
        return a;
    }
    default: {
        Json::Value o(Json::objectValue);
        const int n = static_cast<int>(random() % 6);
        for (int i = 0; i < n; ++i) {
            std::string name(1 + random() % 4, 'a');
            for (char& c : name)
                c = static_cast<char>(random() % 3 == 0 ? random() % 256 : 'a' + random() % 5);
            o[name] = RandomValue(random, depth - 1);
        }
        return o;
    }
    }
}

TEST(JsonWriter, RandomValuesMatchTheLibraryWriter)
{
    std::mt19937_64 random(2026);
    for (int i = 0; i < 1500; ++i) {
        const Json::Value value = RandomValue(random, 4);
        const std::string ours = Ours(value);
        const std::string reference = Reference(value);
        if (ours != reference) {
            ADD_FAILURE() << "value " << i << ":\n ours: " << ours << "\n library: " << reference;
            return;
        }
    }
}

// A byte that needs an escape (or one at the edge of needing none) at every
// place of names and texts of every length up to 48, as member names, as
// member texts and as array elements.
TEST(JsonWriter, EscapesAreFoundAtEveryPlaceOfNamesAndTexts)
{
    const std::string specials[] = {
        "\"", "\\", "\x01", "\x1F", " ", "\x7F", "\x80", "\xC3\xA9", "\xF0\x9F\x98\x80", std::string("\0", 1)};
    Json::Value members(Json::objectValue);
    Json::Value texts(Json::arrayValue);
    int count = 0;
    for (size_t length = 0; length <= 48; ++length) {
        const std::string plain(length, 'q');
        members[plain + "#" + std::to_string(count++)] = plain;
        texts.append(plain);
        for (size_t at = 0; at < length; ++at) {
            for (const std::string& special : specials) {
                std::string text = plain;
                text.replace(at, 1, special);
                members[text] = text;
                members[plain + "#" + std::to_string(count++)] = text;
                texts.append(text);
            }
        }
    }
    Json::Value both(Json::arrayValue);
    both.append(members);
    both.append(texts);
    const std::string ours = Ours(both);
    const std::string reference = Reference(both);
    if (ours != reference) {
        size_t at = 0;
        while (at < ours.size() && at < reference.size() && ours[at] == reference[at])
            ++at;
        ADD_FAILURE() << "first difference at " << at << ": ours " << ours.substr(at > 30 ? at - 30 : 0, 70)
                      << " library " << reference.substr(at > 30 ? at - 30 : 0, 70);
    }
}

// Doubles in bulk: random bit patterns, decimal-looking values, integers
// around the switch to exponents, neighbours of powers of ten, subnormals,
// magnitudes spread evenly over 1e-8 .. 1e18, and halves and quarters of
// 53-bit integers (their 18th digit is an exact 5: a tie to round).
TEST(JsonWriter, EveryDoubleHasTheLibrarysText)
{
    std::mt19937_64 random(17);
    Json::Value all(Json::arrayValue);
    auto add = [&](double d) { all.append(d); };
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        add(d);
        add(static_cast<double>(static_cast<int64_t>(random() % 20000000) - 10000000) / 1000.0);
        add(std::ldexp(static_cast<double>(random() % (uint64_t(1) << 53)), -static_cast<int>(random() % 1100)));
        const double spread = std::pow(10.0, -8.0 + 26.0 * static_cast<double>(random() % 1000000) / 1e6);
        add(random() % 2 ? spread : -spread);
        const double big = static_cast<double>((uint64_t(1) << 52) + random() % (uint64_t(1) << 52));
        add(big / 2);
        add(big / 4);
        add(big / 8);
        add(static_cast<double>(random() % 1000000000000ull) / std::pow(10.0, static_cast<double>(random() % 16)));
    }
    for (double p = 1e-7; p < 1e-3; p *= 10) {
        add(std::nextafter(p, 0));
        add(p);
        add(std::nextafter(p, 1));
    }
    for (double p = 1; p < 1e300; p *= 10) {
        add(p);
        add(std::nextafter(p, 0));
        add(std::nextafter(p, 1e308));
        add(-p);
    }
    for (int64_t i = -20; i <= 20; ++i) {
        add(static_cast<double>((int64_t(1) << 53) + i));
        add(1e15 + static_cast<double>(i));
        add(1e16 + static_cast<double>(i) * 2);
        add(1e17 + static_cast<double>(i) * 16);
    }
    const std::string ours = Ours(all);
    const std::string reference = Reference(all);
    if (ours != reference) {
        size_t at = 0;
        while (at < ours.size() && at < reference.size() && ours[at] == reference[at])
            ++at;
        ADD_FAILURE() << "first difference at " << at << ": ours " << ours.substr(at > 20 ? at - 20 : 0, 60)
                      << " library " << reference.substr(at > 20 ? at - 20 : 0, 60);
    }
}

TEST(JsonWriter, NumbersIgnoreTheProcessLocale)
{
    kvtest::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma";
    Json::Value v(Json::arrayValue);
    v.append(2.5);
    v.append(0.1);
    v.append(1e-7);
    EXPECT_EQ(Ours(v), "[2.5,0.10000000000000001,9.9999999999999995e-08]");
    EXPECT_EQ(Ours(v), Reference(v));
}

Json::Value LargeAnswer()
{
    Json::Value value(Json::arrayValue);
    for (int i = 0; i < 3000; ++i) {
        Json::Value element(Json::objectValue);
        element["guid"] = "3F2504E0-4F89-11D3-9A0C-" + std::to_string(100000000000 + i);
        element["height"] = 2.75 + i * 0.001;
        element["name"] = "W\xC3\xA4nd " + std::to_string(i);
        value.append(element);
    }
    return value;
}

TEST(JsonWriter, PiecesAddUpToTheWholeText)
{
    const Json::Value value = LargeAnswer();
    const JsonWriter writer(JsonWriter::Compact());
    const std::string whole = writer.Write(value);
    EXPECT_EQ(whole, Reference(value));
    for (size_t piece : {size_t(1), size_t(100), size_t(65529), size_t(1) << 30}) {
        for (size_t run : {size_t(1), size_t(4)}) {
            SCOPED_TRACE(std::to_string(piece) + " x " + std::to_string(run));
            std::string joined;
            size_t calls = 0;
            bool ended = false;
            writer.WritePieces(value, piece, run, [&](const char* data, size_t size, bool last) {
                // With small values every run but the last is whole pieces, a run at least.
                EXPECT_FALSE(ended);
                EXPECT_TRUE(last || (size % piece == 0 && size >= piece * run)) << size;
                ended = last;
                joined.append(data, size);
                ++calls;
                return true;
            });
            EXPECT_TRUE(ended);
            EXPECT_EQ(joined, whole);
            EXPECT_LE(calls, whole.size() / (piece * run) + 1);
        }
    }
    // A value larger than the buffer goes out whole between the pieces.
    Json::Value big(Json::arrayValue);
    big.append("head");
    big.append(std::string(300000, 'x') + "\n\xC3\xA9" + std::string(100000, 'y'));
    big.append(LargeAnswer());
    const std::string bigText = writer.Write(big);
    EXPECT_EQ(bigText, Reference(big));
    std::string joined;
    writer.WritePieces(big, 65529, 1, [&](const char* data, size_t size, bool last) {
        EXPECT_GT(size, 0u);
        EXPECT_TRUE(last || size % 65529 == 0) << size;
        joined.append(data, size);
        return true;
    });
    EXPECT_TRUE(joined == bigText);
    // A scalar root comes out as one piece too.
    std::string scalar;
    size_t calls = 0;
    writer.WritePieces(Json::Value(1.5), 65529, 4, [&](const char* data, size_t size, bool last) {
        EXPECT_TRUE(last);
        scalar.append(data, size);
        ++calls;
        return true;
    });
    EXPECT_EQ(scalar, "1.5");
    EXPECT_EQ(calls, 1u);
}

// What python3's json module reads back from our text must be what went in:
// every double bit for bit (17 digits read back exactly), integers at their
// limits, escapes, control characters, text beyond the basic plane (a
// surrogate pair when escaped) and deep nesting, whole and in exact pieces.
TEST(JsonWriter, Python3ReadsBackWhatWasWritten)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    Json::Value items(Json::arrayValue);
    std::string expected; // one line per item: what python must find
    const double doubles[] = {0.0,
                              -0.0,
                              0.1,
                              1.0 / 3,
                              2.75 + 0.001,
                              1e-6,
                              9.999999999999999e-7,
                              1e-7,
                              123456.789,
                              1e15,
                              1e16 + 2,
                              1e17,
                              1.2345678901234567e17,
                              9007199254740993.0,
                              4.35,
                              0.3,
                              DBL_MAX,
                              DBL_MIN,
                              std::numeric_limits<double>::denorm_min(),
                              -DBL_MAX,
                              5e-324 * 3,
                              2.2250738585072009e-308,
                              1.7976931348623157e308,
                              -123.456e-300,
                              0.5,
                              1e22,
                              1e23,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (double d : doubles) {
        items.append(d);
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        char line[40];
        std::snprintf(line, sizeof line, "d %016llx\n", static_cast<unsigned long long>(bits));
        expected += line;
    }
    const Json::Int64 ints[] = {0, -1, 42, std::numeric_limits<Json::Int64>::min(),
                                std::numeric_limits<Json::Int64>::max()};
    for (Json::Int64 i : ints) {
        items.append(Json::Value(i));
        expected += "i " + std::to_string(i) + "\n";
    }
    items.append(Json::Value(std::numeric_limits<Json::UInt64>::max()));
    expected += "i " + std::to_string(std::numeric_limits<Json::UInt64>::max()) + "\n";
    std::string controls;
    for (int c = 1; c < 0x20; ++c)
        controls += static_cast<char>(c);
    const std::string texts[] = {"",
                                 "plain text that needs no escape at all, longer than a word",
                                 "quote \" backslash \\ slash / tab \t newline \n return \r",
                                 "\b\f" + controls + "\x7F",
                                 std::string("nul \0 inside", 12),
                                 "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87",
                                 "\xF0\x9F\x98\x80 and \xF4\x8F\xBF\xBF, the last code point",
                                 "\xEF\xBF\xBF\xEE\x80\x80",
                                 "ends with an escape\\",
                                 "\"",
                                 "1234567\"",
                                 "12345678\n"};
    for (const std::string& t : texts) {
        items.append(t);
        expected += "s " + kvtest::Hex(t) + "\n";
    }
    // A member name with escapes and text beyond the basic plane.
    Json::Value named(Json::objectValue);
    named["k\"\\\n\xF0\x9F\x98\x80"] = "v";
    items.append(named);
    expected += "k " + kvtest::Hex("k\"\\\n\xF0\x9F\x98\x80") + "\n";
    // 300 levels of arrays and objects in turn, a text at the bottom.
    Json::Value deep("bottom");
    for (int level = 0; level < 300; ++level) {
        Json::Value outer(level % 2 ? Json::arrayValue : Json::objectValue);
        if (level % 2)
            outer.append(deep);
        else
            outer["in"] = deep;
        deep = outer;
    }
    items.append(deep);
    expected += "n 300 " + kvtest::Hex("bottom") + "\n";

    const std::string script = R"(
import json, struct, sys
data = sys.stdin.buffer.read().split(b'\n\x00\n')
items = json.loads(data[0].decode('utf-8'))
hexed = lambda s: s.encode('utf-8', 'surrogatepass').hex()
bad = []
for item, line in zip(items, data[1].decode().splitlines()):
    kind, want = line.split(' ', 1)
    if kind == 'd':
        got = struct.pack('>d', item).hex()
    elif kind == 'i':
        got = str(item) if type(item) is int else repr(item)
    elif kind == 's':
        got = hexed(item)
    elif kind == 'k':
        got = hexed(list(item)[0])
    else:
        depth = 0
        while not isinstance(item, str):
            item = item['in'] if isinstance(item, dict) else item[0]
            depth += 1
        got = str(depth) + ' ' + hexed(item)
    if got != want:
        bad.append(line + ' read back as ' + got)
print('count', len(items))
print('\n'.join(bad))
)";
    const size_t count = items.size();
    const JsonWriter writer(JsonWriter::Compact());
    const std::string text = writer.Write(items);
    EXPECT_TRUE(text == Reference(items));
    for (size_t run : {1, 3}) {
        std::string pieces;
        writer.WritePieces(items, 100, run, [&](const char* data, size_t size, bool last) {
            // With short values: whole pieces but at the end, a run at least.
            EXPECT_TRUE(last || (size % 100 == 0 && size >= 100 * run)) << size;
            pieces.append(data, size);
            return true;
        });
        EXPECT_TRUE(pieces == text);
    }
    auto r = kvtest::Run({"python3", "-c", script}, text + std::string("\n\0\n", 3) + expected);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "count " + std::to_string(count) + "\n\n");
}

TEST(JsonWriter, ASinkThatRefusesEndsTheWriting)
{
    const Json::Value value = LargeAnswer();
    const JsonWriter writer(JsonWriter::Compact());
    const std::string whole = writer.Write(value);
    std::string got;
    size_t calls = 0;
    writer.WritePieces(value, 1000, 1, [&](const char* data, size_t size, bool) {
        got.append(data, size);
        return ++calls < 3;
    });
    EXPECT_EQ(calls, 3u);
    EXPECT_LT(got.size(), whole.size());
    EXPECT_EQ(whole.compare(0, got.size(), got), 0);
}

TEST(JsonWriter, AppendKeepsWhatTheStringHeld)
{
    std::string out = "prefix:";
    JsonWriter(JsonWriter::Compact()).Append(kvtest::ParseJson("{\"a\":[1,2.5,\"x\"]}"), out);
    EXPECT_EQ(out, "prefix:{\"a\":[1,2.5,\"x\"]}");
}

} // namespace
