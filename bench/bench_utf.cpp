// UTF-16 -> UTF-8 and back on a large mixed text: the framework's
// conversions against iconv(3) on the same text in the same program.
// The text is 100 MB of UTF-8 (KORVEL_BENCH_UTF_MB changes that); after the
// runs the ratio of our time to iconv's is printed for each direction.
#include "BenchSupport.h"
#include "Utils/CUtils.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Converts one large generated text between UTF-16 and UTF-8 with CUtils and with iconv, one way,
// the other way and there and back. Text() builds the text once in three parallel forms, which
// must hold the same characters: wide for CUtils, u16 for iconv and utf8 for both. Each benchmark
// converts the whole text per iteration and compares the length of the result with the matching
// form. The pairs share a suffix, which main lists for the ratios.
struct MixedText
{
    std::wstring wide;  // UTF-16 units, one per element
    std::u16string u16; // the same units for iconv
    std::string utf8;
};

// Takes UTF-16 units, not code points: a character outside the BMP is given as its surrogate pair,
// so {0xD83D, 0xDE00} becomes two elements.
std::wstring Units(std::initializer_list<uint32_t> units)
{
    std::wstring out;
    for (uint32_t u : units)
        out.push_back(static_cast<wchar_t>(u));
    return out;
}

// Mostly ASCII with runs of Central European, Greek, Cyrillic, CJK and
// characters outside the BMP: the kind of text that JSON answers, paths and
// element names carry.
const MixedText& Text()
{
    static const MixedText text = [] {
        const std::vector<std::wstring> pieces = {
            L"The quick brown fox jumps over the lazy dog. ",
            L"{\"id\":12345,\"name\":\"Wall-01\",\"height\":3.25} ",
            L"/home/user/projects/model/level_02/",
            Units({0x10C, 'e', 's', 'k',   0xFD, ' ', 'k',   'r', 'u',  'm', 'l', 'o',   'v',   ' ',
                   0x17E, 'l', 'u', 0x165, 'o',  'u', 0x10D, 'k', 0xFD, ' ', 'k', 0x16F, 0x148, ' '}),
            Units({0x395, 0x3BB, 0x3BB, 0x3B7, 0x3BD, 0x3B9, 0x3BA, 0x3AC, ' '}),
            Units({0x41F, 0x440, 0x438, 0x432, 0x435, 0x442, ' ', 0x43C, 0x438, 0x440, ' '}),
            Units({0x65E5, 0x672C, 0x8A9E, 0x306E, 0x30C6, 0x30AD, 0x30B9, 0x30C8, 0x3002}),
            Units({0xD83D, 0xDE00, ' ', 0xD83C, 0xDF89, ' ', 0xD835, 0xDC00, ' '}),
        };
        // ASCII pieces three times as likely as the others.
        const std::vector<int> weights = {6, 6, 6, 2, 1, 1, 1, 1};
        // Converted by CUtils itself, so the lengths that the iconv runs are checked against come
        // from our conversion; a difference between the two shows up there as an error.
        std::vector<std::string> pieces8;
        for (const auto& p : pieces)
            pieces8.push_back(CUtils::WstringToStringUTF8(p));

        size_t megabytes = 100;
        // Unset, "0" and text that is not a number all keep the default of 100.
        if (const char* env = std::getenv("KORVEL_BENCH_UTF_MB"); env && std::atoi(env) > 0)
            megabytes = static_cast<size_t>(std::atoi(env));
        // Decimal megabytes: 100 means 100000000 bytes.
        const size_t target = megabytes * 1000 * 1000;

        MixedText t;
        // The spare 256 bytes take the last piece, which may run past the target, without a
        // reallocation.
        t.utf8.reserve(target + 256);
        t.wide.reserve(target);
        std::mt19937 random(20240611);
        // Draws an index into pieces, so weights needs one entry for each piece, in the same
        // order. The weights add up to 24, 18 of them for the three ASCII pieces.
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        // Whole pieces only, added to both forms together, so no character or surrogate pair is
        // cut and the two stay in step.
        while (t.utf8.size() < target) {
            const int i = pick(random);
            t.utf8 += pieces8[i];
            t.wide += pieces[i];
        }
        // Each element is a single UTF-16 unit, so narrowing it to char16_t keeps its value.
        t.u16.assign(t.wide.begin(), t.wide.end());
        return t;
    }();
    return text;
}

// One whole-buffer iconv call; out is sized for the worst case.
size_t IconvConvert(const char* from, const char* to, const char* in, size_t inBytes, char* out, size_t outBytes)
{
    // iconv_open takes the target first, the reverse of this function's own order.
    iconv_t cd = iconv_open(to, from);
    // Failure is reported as 0 bytes, which the callers then see as a wrong length.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    char* src = const_cast<char*>(in);
    char* dst = out;
    size_t srcLeft = inBytes, dstLeft = outBytes;
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // iconv returns a count of inexact conversions, not a size, so the size comes from the room
    // used: 100 bytes given and 40 left means 60 written.
    return rc == static_cast<size_t>(-1) ? 0 : outBytes - dstLeft;
}

void SetBytes(benchmark::State& state)
{
    // Counts the UTF-8 size in both directions, and once for a round trip, so the rates can be
    // compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text().utf8.size()));
}

void BM_Korvel_Utf16ToUtf8(benchmark::State& state)
{
    const MixedText& t = Text();
    for (auto _ : state) {
        std::string out = CUtils::WstringToStringUTF8(t.wide);
        benchmark::DoNotOptimize(out.data());
        if (out.size() != t.utf8.size())
            state.SkipWithError("wrong length");
    }
    SetBytes(state);
}

void BM_Iconv_Utf16ToUtf8(benchmark::State& state)
{
    const MixedText& t = Text();
    for (auto _ : state) {
        std::string out;
        // Three bytes per unit is the worst case: 0x65E5 takes 3, while a surrogate pair takes 4
        // for its two units.
        out.resize(t.u16.size() * 3);
        // Naming the byte order tells iconv to expect no byte order mark; it also ties the
        // benchmark to a little-endian machine, as the units are passed as they lie in memory.
        const size_t n = IconvConvert("UTF-16LE", "UTF-8", reinterpret_cast<const char*>(t.u16.data()),
                                      t.u16.size() * 2, out.data(), out.size());
        out.resize(n);
        benchmark::DoNotOptimize(out.data());
        if (n != t.utf8.size())
            state.SkipWithError("wrong length");
    }
    SetBytes(state);
}

void BM_Korvel_Utf8ToUtf16(benchmark::State& state)
{
    const MixedText& t = Text();
    for (auto _ : state) {
        std::wstring out = CUtils::StringUTF8ToWstring(t.utf8);
        benchmark::DoNotOptimize(out.data());
        if (out.size() != t.wide.size())
            state.SkipWithError("wrong length");
    }
    SetBytes(state);
}

void BM_Iconv_Utf8ToUtf16(benchmark::State& state)
{
    const MixedText& t = Text();
    for (auto _ : state) {
        std::u16string out;
        // One unit per byte is enough: ASCII gives one unit for one byte, and a 4-byte character
        // gives two.
        out.resize(t.utf8.size());
        const size_t n = IconvConvert("UTF-8", "UTF-16LE", t.utf8.data(), t.utf8.size(),
                                      reinterpret_cast<char*>(out.data()), out.size() * 2);
        // n counts bytes, and a unit has two.
        out.resize(n / 2);
        benchmark::DoNotOptimize(out.data());
        if (out.size() != t.wide.size())
            state.SkipWithError("wrong length");
    }
    SetBytes(state);
}

void BM_Korvel_RoundTrip(benchmark::State& state)
{
    const MixedText& t = Text();
    for (auto _ : state) {
        std::wstring back = CUtils::StringUTF8ToWstring(CUtils::WstringToStringUTF8(t.wide));
        benchmark::DoNotOptimize(back.data());
        // Compares the length only, which keeps the check cheap beside the conversion.
        if (back.size() != t.wide.size())
            state.SkipWithError("round trip changed the text");
    }
    SetBytes(state);
}

void BM_Iconv_RoundTrip(benchmark::State& state)
{
    const MixedText& t = Text();
    for (auto _ : state) {
        std::string utf8;
        utf8.resize(t.u16.size() * 3);
        // The arguments are evaluated before the outer resize runs, so iconv gets the full buffer
        // and the string is then cut to what was written.
        utf8.resize(IconvConvert("UTF-16LE", "UTF-8", reinterpret_cast<const char*>(t.u16.data()), t.u16.size() * 2,
                                 utf8.data(), utf8.size()));
        std::u16string back;
        back.resize(utf8.size());
        back.resize(IconvConvert("UTF-8", "UTF-16LE", utf8.data(), utf8.size(), reinterpret_cast<char*>(back.data()),
                                 back.size() * 2) /
                    2);
        benchmark::DoNotOptimize(back.data());
        if (back.size() != t.u16.size())
            state.SkipWithError("round trip changed the text");
    }
    SetBytes(state);
}

// Each pass handles the whole text, so two seconds are asked for to get several passes.
BENCHMARK(BM_Korvel_Utf16ToUtf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Iconv_Utf16ToUtf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Korvel_Utf8ToUtf16)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Iconv_Utf8ToUtf16)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Korvel_RoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Iconv_RoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // The names are the parts after BM_Korvel_ and BM_Iconv_; a benchmark renamed on one side
    // loses its partner.
    kvbench::RatioReporter reporter("BM_Iconv_", {"Utf16ToUtf8", "Utf8ToUtf16", "RoundTrip"}, 13, 1);
    return kvbench::RunWithRatios(argc, argv, reporter, [] {
        char headline[128];
        std::snprintf(headline, sizeof headline,
                      "Korvel time / iconv time on %.1f MB of mixed UTF-8 (below 1: ours is faster)",
                      static_cast<double>(Text().utf8.size()) / 1e6);
        return std::string(headline);
    });
}
