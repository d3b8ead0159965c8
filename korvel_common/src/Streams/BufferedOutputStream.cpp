#include "Streams/BufferedOutputStream.h"

#include "Foundation/KVException.h"
#include "Foundation/LogHook.h"

#include <algorithm>
#include <cstring>

// --- CountingOutputStream ---

CountingOutputStream::CountingOutputStream(OutputStream& target, bool owns) : FilterOutputStream(target, owns) {}

CountingOutputStream::~CountingOutputStream() = default;

void CountingOutputStream::Write(const char* data, uint64_t size)
{
    Target()->Write(data, size);
    count_ += static_cast<int64_t>(size);
}

int64_t CountingOutputStream::GetCount() { return count_; }

// --- BufferedOutputStream ---

BufferedOutputStream::BufferedOutputStream(OutputStream& target, bool owns, unsigned int bufferSize)
    : CountingOutputStream(target, owns)
{
    const unsigned int size = std::max(1u, bufferSize);
    start_ = new char[size];
    end_ = start_ + size;
    pointer_ = start_;
}

BufferedOutputStream::~BufferedOutputStream()
{
    // Owners that must see a failure call Flush or Close themselves; here it
    // can only be logged.
    if (!closed_) {
        try {
            WriteWaiting();
            Target()->Flush();
        } catch (const std::exception& e) {
            KVLogHook::Write(KVLogHook::kError, std::string("Buffered stream lost data at destruction: ") + e.what());
        } catch (...) {
            KVLogHook::Write(KVLogHook::kError, "Buffered stream lost data at destruction");
        }
    }
    delete[] start_;
}

void BufferedOutputStream::WriteWaiting()
{
    const int64_t waiting = pointer_ - start_;
    if (waiting > 0) {
        Target()->Write(start_, static_cast<uint64_t>(waiting));
        pointer_ = start_;
        count_ += waiting;
    }
}

void BufferedOutputStream::Write(const char* data, uint64_t size)
{
    while (size > 0) {
        const uint64_t room = static_cast<uint64_t>(end_ - pointer_);
        const uint64_t take = std::min(room, size);
        std::memcpy(pointer_, data, static_cast<size_t>(take));
        pointer_ += take;
        data += take;
        size -= take;
        if (pointer_ == end_)
            WriteWaiting();
    }
}

void BufferedOutputStream::Flush()
{
    WriteWaiting();
    Target()->Flush();
}

void BufferedOutputStream::Close()
{
    if (!closed_) {
        closed_ = true;
        Flush();
    }
    Target()->Close();
}

int64_t BufferedOutputStream::GetCount() { return count_ + (pointer_ - start_); }
