#include "Streams/MD5.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

} // namespace

MD5::MD5()
{
    std::memset(buffer, 0, sizeof buffer);
    std::memset(digest, 0, sizeof digest);
    std::memset(digestText, 0, sizeof digestText);
    Init();
}

void MD5::Init()
{
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
    count[0] = count[1] = 0;
}

void MD5::Transform(const uint8_t block[64])
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + Rotate(a + f + kK[i] + m[g], kShift[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    std::memset(m, 0, sizeof m);
}

void MD5::Update(const uint8_t* data, uint32_t length)
{
    uint32_t used = (count[0] >> 3) & 0x3F;
    const uint32_t bitsLow = length << 3;
    count[0] += bitsLow;
    if (count[0] < bitsLow)
        ++count[1];
    count[1] += length >> 29;

    uint32_t i = 0;
    const uint32_t room = 64 - used;
    if (length >= room) {
        std::memcpy(buffer + used, data, room);
        Transform(buffer);
        for (i = room; i + 63 < length; i += 64)
            Transform(data + i);
        used = 0;
    }
    if (length > i)
        std::memcpy(buffer + used, data + i, length - i);
}

void MD5::Finalize()
{
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<uint8_t>(count[0] >> (8 * i));
        bits[i + 4] = static_cast<uint8_t>(count[1] >> (8 * i));
    }
    const uint32_t used = (count[0] >> 3) & 0x3F;
    const uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    uint8_t padding[64] = {0x80};
    Update(padding, padLength);
    Update(bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = static_cast<uint8_t>(state[i] >> (8 * k));
    std::memset(state, 0, sizeof state);
    std::memset(count, 0, sizeof count);
    std::memset(buffer, 0, sizeof buffer);
    for (int i = 0; i < 16; ++i)
        std::snprintf(digestText + 2 * i, 3, "%02x", digest[i]);
}
