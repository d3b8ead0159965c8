/*
 * Keeps a run of extra fields packed back to back in one byte array and edits them in place.
 * Lookup, removal and replacement walk the array from its start, stepping by header plus data
 * length, and the walk stops at the first field that overruns the used bytes. Writers get their
 * storage from Writable before they set the used size, which therefore never passes the capacity
 * behind it.
 */
#include "Zip/ZipExtraFieldBuffer.h"

#include "Streams/InputStream.h"

#include <cstring>
#include <vector>

namespace {

// Low byte first: 34 12 with width 2 gives 0x12, then 0x1234.
uint32_t Get(const uint8_t* p, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void Put(uint8_t* p, uint32_t v, int width)
{
    for (int i = 0; i < width; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// Any width but 4 becomes 2, so header size and length reads agree.
ZipExtraFieldBuffer::ZipExtraFieldBuffer(int lengthWidth) : lengthWidth_(lengthWidth == 4 ? 4 : 2) {}

ZipExtraFieldBuffer::~ZipExtraFieldBuffer() { delete[] heap_; }

ZipExtraFieldBuffer::ZipExtraFieldBuffer(const ZipExtraFieldBuffer& other) : lengthWidth_(other.lengthWidth_)
{
    Assign(other.Data(), other.used_);
}

ZipExtraFieldBuffer& ZipExtraFieldBuffer::operator=(const ZipExtraFieldBuffer& other)
{
    if (this != &other) {
        lengthWidth_ = other.lengthWidth_;
        Assign(other.Data(), other.used_);
    }
    return *this;
}

// The heap block is allocated once at full size, so bytes move at most once; pointers taken
// earlier into the inline array then refer to the old copy.
uint8_t* ZipExtraFieldBuffer::Writable(uint32_t size)
{
    if (size > kInline && !heap_) {
        heap_ = new uint8_t[kMax + 1];
        std::memcpy(heap_, inline_, used_);
    }
    return heap_ ? heap_ : inline_;
}

bool ZipExtraFieldBuffer::Assign(const void* data, uint32_t size)
{
    // A refused size leaves the old contents as they were.
    if (size > kMax)
        return false;
    uint8_t* target = Writable(size);
    if (size)
        std::memmove(target, data, size);
    used_ = size;
    return true;
}

bool ZipExtraFieldBuffer::ReadFrom(InputStream& in, uint32_t size)
{
    // Emptied first, so a refused size or a stream that ends early leaves an empty buffer, not a
    // partial one.
    used_ = 0;
    if (size > kMax)
        return false;
    uint8_t* target = Writable(size);
    uint32_t have = 0;
    while (have < size) {
        const int64_t got = in.Read(target + have, size - have);
        if (got <= 0)
            return false;
        have += static_cast<uint32_t>(got);
    }
    used_ = size;
    return true;
}

bool ZipExtraFieldBuffer::Find(uint16_t id, const uint8_t*& data, uint32_t& length) const
{
    const uint8_t* bytes = Data();
    const uint32_t header = HeaderSize();
    uint32_t pos = 0;
    while (pos + header <= used_) {
        const uint16_t fieldId = static_cast<uint16_t>(Get(bytes + pos, 2));
        const uint32_t fieldLength = Get(bytes + pos + 2, lengthWidth_);
        // Summed in 64 bits, because a 4-byte length could wrap a 32-bit sum and pass the check.
        if (static_cast<uint64_t>(pos) + header + fieldLength > used_)
            return false;
        if (fieldId == id) {
            data = bytes + pos + header;
            length = fieldLength;
            return true;
        }
        pos += header + fieldLength;
    }
    return false;
}

int ZipExtraFieldBuffer::Remove(uint16_t id)
{
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!Find(id, data, length)) {
        // A field of this identifier that runs past the end cannot be cut out.
        const uint8_t* bytes = Data();
        uint32_t pos = 0;
        while (pos + HeaderSize() <= used_) {
            const uint32_t fieldLength = Get(bytes + pos + 2, lengthWidth_);
            if (static_cast<uint64_t>(pos) + HeaderSize() + fieldLength > used_)
                return Get(bytes + pos, 2) == id ? -3 : 0;
            pos += HeaderSize() + fieldLength;
        }
        return 0;
    }
    // Does not move the bytes, since more than kInline used bytes are already on the heap; data
    // from Find stays valid for the subtraction.
    uint8_t* bytes = Writable(used_);
    const uint32_t start = static_cast<uint32_t>(data - bytes) - HeaderSize();
    const uint32_t end = start + HeaderSize() + length;
    // With 20 bytes used and an 8-byte field at 0 (2-byte lengths), end is 12: the last 8 bytes
    // slide to 0 and used_ becomes 8.
    std::memmove(bytes + start, bytes + end, used_ - end);
    used_ -= end - start;
    return 0;
}

int ZipExtraFieldBuffer::AddOrReplace(uint16_t id, const void* data, uint32_t length)
{
    const int removed = Remove(id);
    if (removed != 0)
        return removed;
    const uint64_t total = static_cast<uint64_t>(used_) + HeaderSize() + length;
    if (total > kMax || (lengthWidth_ == 2 && length > 0xFFFF))
        return -3;
    // The data may point into this buffer.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    // May switch to the heap, carrying over the used_ bytes that remain after the removal; the new
    // field goes behind them.
    uint8_t* bytes = Writable(static_cast<uint32_t>(total));
    Put(bytes + used_, id, 2);
    Put(bytes + used_ + 2, length, lengthWidth_);
    if (length)
        std::memcpy(bytes + used_ + HeaderSize(), copy.data(), length);
    used_ = static_cast<uint32_t>(total);
    return 0;
}
