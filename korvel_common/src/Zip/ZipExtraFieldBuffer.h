#pragma once

#include <cstdint>
#include <string>

class InputStream;

// The extra-field bytes of one ZIP header. Small fields stay in the object;
// a longer one moves to a 64 KiB buffer on first need. Fields are
// identifier, length and data; the length is 2 bytes wide in ordinary
// headers and 4 bytes in the ZIP64 end record's extensible data.
class ZipExtraFieldBuffer
{
public:
    static constexpr uint32_t kInline = 280;
    static constexpr uint32_t kMax = 65535;

    explicit ZipExtraFieldBuffer(int lengthWidth = 2);
    ~ZipExtraFieldBuffer();
    ZipExtraFieldBuffer(const ZipExtraFieldBuffer& other);
    ZipExtraFieldBuffer& operator=(const ZipExtraFieldBuffer& other);

    const uint8_t* Data() const { return heap_ ? heap_ : inline_; }
    uint32_t Size() const { return used_; }
    void Clear() { used_ = 0; }

    // False when size passes the largest extra field.
    bool Assign(const void* data, uint32_t size);
    // Reads exactly size bytes; false when the stream ends first.
    bool ReadFrom(InputStream& in, uint32_t size);

    // The first field of the walk with this identifier; a field whose data
    // would reach past the used bytes is not found.
    bool Find(uint16_t id, const uint8_t*& data, uint32_t& length) const;
    // Replaces a field of the same identifier or appends one; -3 when the
    // bytes would pass 65535.
    int AddOrReplace(uint16_t id, const void* data, uint32_t length);
    // 0 when removed or absent; -3 when the field reaches past the used bytes.
    int Remove(uint16_t id);

private:
    uint32_t HeaderSize() const { return lengthWidth_ == 4 ? 6u : 4u; }
    uint8_t* Writable(uint32_t size);

    int lengthWidth_;
    uint32_t used_ = 0;
    uint8_t inline_[kInline];
    uint8_t* heap_ = nullptr;
};
