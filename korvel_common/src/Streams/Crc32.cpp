#include "Streams/Crc32.h"

#include "Foundation/KVException.h"

#include <zlib.h>

#include <array>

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

} // namespace

Crc32::Crc32(uint32_t polynomial)
    : castagnoli_(polynomial == kCastagnoli),
      table_(polynomial == kCastagnoli ? kCastagnoliTable.data() : kIeeeTable.data())
{}

Crc32::~Crc32() = default;

void Crc32::Update(const uint8_t* data, uint32_t length)
{
    if (!data)
        return;
    if (!castagnoli_) {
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
