/*
 * Gives stream access to memory held by the caller: one class reads a byte range, the other
 * appends to a string. The reader's methods share position_, which stays between 0 and size_, and
 * Read relies on that when it subtracts the two as unsigned values.
 */
#include "Streams/StringStreams.h"

#include <algorithm>
#include <cstring>

// The non-const reference keeps temporaries from binding; the stream stores only the pointer and
// size, so a temporary would leave it dangling.
StringInputStream::StringInputStream(std::string& text) : data_(text.data()), size_(text.size()) {}

// Null data counts as empty whatever size says, so Read never copies from it.
StringInputStream::StringInputStream(const char* data, uint64_t size) : data_(data), size_(data ? size : 0) {}

StringInputStream::~StringInputStream() = default;

int64_t StringInputStream::Read(void* buffer, uint64_t size)
{
    const uint64_t left = size_ - static_cast<uint64_t>(position_);
    const uint64_t count = std::min(size, left);
    if (count == 0)
        return -1;
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(count));
    position_ += static_cast<int64_t>(count);
    return static_cast<int64_t>(count);
}

int64_t StringInputStream::Skip(int64_t count)
{
    int64_t moved;
    // A move back stops at the start: from position 3, a count of -5 moves by -3.
    if (count < 0)
        moved = count < -position_ ? -position_ : count;
    else
        moved = std::min<int64_t>(count, static_cast<int64_t>(size_) - position_);
    position_ += moved;
    return moved;
}

int64_t StringInputStream::Available()
{
    const int64_t left = static_cast<int64_t>(size_) - position_;
    // The end is reported as -1, not 0.
    return left > 0 ? left : -1;
}

void StringInputStream::Reset() { position_ = 0; }

int64_t StringInputStream::Seek(int64_t position)
{
    // Targets out of range are clamped; in 10 bytes, 15 gives 10 and -2 gives 0.
    position_ = std::max<int64_t>(0, std::min<int64_t>(position, static_cast<int64_t>(size_)));
    return position_;
}

StringOutputStream::StringOutputStream(std::string& target) : target_(&target) {}

StringOutputStream::~StringOutputStream() = default;

void StringOutputStream::Write(const char* data, uint64_t size) { target_->append(data, static_cast<size_t>(size)); }
