#include "Streams/Crc32.h"

#include "Foundation/KVException.h"

#include <zlib.h>

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::array<uint32_t, 256> MakeTable(uint32_t reflected)
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (reflected ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

// 0x82F63B78 is 0x1EDC6F41 bit-reversed.
constexpr std::array<uint32_t, 256> kIeeeTable = MakeTable(0xEDB88320u);
constexpr std::array<uint32_t, 256> kCastagnoliTable = MakeTable(0x82F63B78u);

#if defined(__x86_64__)
// The IEEE CRC by carry-less multiplication: four 16-byte lanes folded 64
// bytes at a step, then folded to one lane and reduced (Barrett). Takes and
// gives the running (not inverted) value; length a multiple of 16, at least 64.
// One lane times its constants, added to the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t FoldIeee(const uint8_t* data, size_t length, uint32_t crc)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };

    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    data += 64;
    length -= 64;
    for (; length >= 64; data += 64, length -= 64) {
        x1 = Fold(x1, k1k2, load(data));
        x2 = Fold(x2, k1k2, load(data + 16));
        x3 = Fold(x3, k1k2, load(data + 32));
        x4 = Fold(x4, k1k2, load(data + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; length >= 16; data += 16, length -= 16)
        x1 = Fold(x1, k3k4, load(data));

    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k5k0, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

const bool kHaveFold = [] {
    __builtin_cpu_init(); // this may run before the library's own constructors
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();
#endif

} // namespace

Crc32::Crc32(uint32_t polynomial)
    : castagnoli_(polynomial == kCastagnoli),
      table_(polynomial == kCastagnoli ? kCastagnoliTable.data() : kIeeeTable.data())
{
}

Crc32::~Crc32() = default;

void Crc32::Update(const uint8_t* data, uint32_t length)
{
    if (!data)
        return;
    if (!castagnoli_) {
#if defined(__x86_64__)
        // Whole 16-byte blocks by folding (several times zlib's speed), the rest by zlib.
        if (kHaveFold && length >= 256) {
            const uint32_t folded = length & ~15u;
            value_ = FoldIeee(data, folded, value_);
            data += folded;
            length -= folded;
        }
#endif
        // zlib's CRC-32 is the same IEEE function, many bytes at a step; it
        // takes and gives the finished (inverted) value.
        value_ = ~static_cast<uint32_t>(crc32_z(~value_, data, length));
        return;
    }
    uint32_t c = value_;
    for (uint32_t i = 0; i < length; ++i)
        c = (c >> 8) ^ table_[(c ^ data[i]) & 0xFF];
    value_ = c;
}

uint32_t Crc32::Value() const
{
    const uint32_t v = ~value_;
    return castagnoli_ ? __builtin_bswap32(v) : v;
}

void Crc32::Finish(uint8_t* out, uint32_t outLength)
{
    if (outLength < 4)
        throw KVException("Ivalid CRC output buffer length");
    const uint32_t v = Value();
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

void Crc32::Reset() { value_ = 0xFFFFFFFFu; }

uint32_t Crc32::UpdateCRC(uint32_t crc, uint8_t value) { return (crc >> 8) ^ kIeeeTable[(crc ^ value) & 0xFF]; }
