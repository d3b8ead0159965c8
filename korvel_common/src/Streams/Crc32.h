#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/MHash.h"

#include <cstdint>

// Reflected CRC-32: IEEE 802.3 by default (computed by zlib), CRC-32C
// (Castagnoli, table-driven) for the polynomial 0x1EDC6F41.
class KORVEL_API Crc32 : public MHash
{
public:
    static constexpr uint32_t kIeee = 0xEDB88320u;
    static constexpr uint32_t kCastagnoli = 0x1EDC6F41u;

    explicit Crc32(uint32_t polynomial = kIeee);
    ~Crc32() override;

    void Update(const uint8_t* data, uint32_t length) override;
    // Writes Value() as 4 big-endian bytes.
    void Finish(uint8_t* out, uint32_t outLength) override;
    void Reset() override;
    int32_t GetBlockSize() override { return 1; }
    int32_t GetDigestSize() override { return 4; }

    // The CRC so far (byte-swapped for CRC-32C).
    uint32_t Value() const;

    // One step of the IEEE table, without inversion.
    static uint32_t UpdateCRC(uint32_t crc, uint8_t value);

private:
    uint32_t value_ = 0xFFFFFFFFu;
    bool castagnoli_;
    const uint32_t* table_;
};
