#include "Streams/TransformationStreams.h"

#include "Foundation/KVException.h"
#include "Foundation/LogHook.h"
#include "Streams/MTransformation.h"

#include <mbedtls/platform_util.h>

#include <algorithm>
#include <cstring>

namespace {

void DropFront(uint8_t* buffer, int32_t& length, int32_t count)
{
    count = std::min(count, length);
    std::memmove(buffer, buffer + count, static_cast<size_t>(length - count));
    length -= count;
}

void Wipe(uint8_t* buffer, int32_t capacity)
{
    if (buffer)
        mbedtls_platform_zeroize(buffer, static_cast<size_t>(capacity));
    delete[] buffer;
}

// Buffers hold 64 blocks and at least 64 KiB: with less, zlib leaves its
// fast path and every call costs more than the bytes it moves.
constexpr int32_t kMinimumBuffer = 65536;

int32_t BufferSize(int32_t block)
{
    if (block <= 0)
        block = 1;
    const int32_t blocks = std::max<int32_t>(64, (kMinimumBuffer + block - 1) / block);
    return blocks * block;
}

// A read at least this large is transformed straight into the caller's
// buffer instead of through the output buffer.
constexpr uint64_t kDirectRead = 16384;

} // namespace

// --- TransformationInputStream ---

TransformationInputStream::TransformationInputStream(InputStream& source, MTransformation& transformation)
    : FilterInputStream(source, false), transformation_(&transformation), ownsTransformation_(false)
{
    Allocate();
}

TransformationInputStream::TransformationInputStream(InputStream& source, MTransformation* transformation)
    : FilterInputStream(source, false), transformation_(transformation), ownsTransformation_(true)
{
    Allocate();
}

TransformationInputStream::TransformationInputStream(InputStream* source, MTransformation& transformation)
    : FilterInputStream(*source, true), transformation_(&transformation), ownsTransformation_(false)
{
    Allocate();
}

TransformationInputStream::TransformationInputStream(InputStream* source, MTransformation* transformation)
    : FilterInputStream(*source, true), transformation_(transformation), ownsTransformation_(true)
{
    Allocate();
}

void TransformationInputStream::Allocate()
{
    outCapacity_ = BufferSize(transformation_->GetOutputBlockSize());
    inCapacity_ = BufferSize(transformation_->GetInputBlockSize());
    out_ = new uint8_t[outCapacity_];
    in_ = new uint8_t[inCapacity_];
}

TransformationInputStream::~TransformationInputStream()
{
    if (ownsTransformation_)
        delete transformation_;
    Wipe(out_, outUsed_);
    Wipe(in_, inUsed_);
}

void TransformationInputStream::Refill()
{
    // The unread input moves to the front only when little room is left
    // behind it, not after every call.
    if (inStart_ > 0 && inCapacity_ - (inStart_ + inLength_) < inCapacity_ / 4) {
        std::memmove(in_, in_ + inStart_, static_cast<size_t>(inLength_));
        inStart_ = 0;
    }
    while (inStart_ + inLength_ < inCapacity_) {
        const int64_t got =
            Source()->Read(in_ + inStart_ + inLength_, static_cast<uint64_t>(inCapacity_ - inStart_ - inLength_));
        if (got > 0) {
            inLength_ += static_cast<int32_t>(got);
            inUsed_ = std::max(inUsed_, inStart_ + inLength_);
            continue;
        }
        if (got < 0)
            break;
        // A read of 0 bytes is not the end of the data.
        if (inLength_ > 0)
            break;
    }
}

int64_t TransformationInputStream::Read(void* buffer, uint64_t size)
{
    if (size == 0)
        return 0;
    uint8_t* target = static_cast<uint8_t*>(buffer);
    uint64_t remaining = size;
    int64_t delivered = 0;
    const int32_t outBlock = std::max<int32_t>(1, transformation_->GetOutputBlockSize());

    for (;;) {
        if (outLength_ > 0) {
            const int32_t take = static_cast<int32_t>(std::min<uint64_t>(remaining, static_cast<uint64_t>(outLength_)));
            std::memcpy(target + delivered, out_ + outStart_, static_cast<size_t>(take));
            outLength_ -= take;
            outStart_ = outLength_ == 0 ? 0 : outStart_ + take;
            delivered += take;
            remaining -= static_cast<uint64_t>(take);
            if (remaining == 0)
                return delivered;
            // A large read that emptied the held output ends there, short,
            // rather than take a small rest through the buffer: the reads
            // after it then go straight to their callers again.
            if (size >= kDirectRead && remaining < kDirectRead)
                return delivered;
        }

        Refill();

        // A large request takes the output in whole output blocks straight
        // into the caller's buffer (a part block would cost a cipher its
        // counter); the output buffer stays empty.
        const bool direct = remaining >= kDirectRead && remaining >= static_cast<uint64_t>(outBlock);
        int32_t produced = outCapacity_;
        if (direct) {
            const uint64_t room = std::min<uint64_t>(remaining, 0x40000000);
            produced = static_cast<int32_t>(room - room % static_cast<uint64_t>(outBlock));
        }
        uint8_t* into = direct ? target + delivered : out_;
        int32_t consumed;
        try {
            consumed = transformation_->Transform(in_ + inStart_, inLength_, into, &produced);
        } catch (...) {
            if (!direct)
                outUsed_ = outCapacity_; // what a failed call left there is unknown
            throw;
        }
        if (consumed < 0 && !direct)
            outUsed_ = outCapacity_;
        if (consumed < 0) {
            if (inLength_ > 0)
                throw KVException(consumed, "");
            break;
        }
        const int32_t used = std::min(consumed, inLength_);
        inStart_ = inLength_ == used ? 0 : inStart_ + used;
        inLength_ -= used;
        produced = std::max(0, produced);
        if (direct) {
            delivered += produced;
            remaining -= static_cast<uint64_t>(produced);
        } else {
            outLength_ = produced;
            outUsed_ = std::max(outUsed_, produced);
        }
        if (consumed == 0 && produced == 0)
            break;
        if (remaining == 0)
            return delivered;
    }

    if (delivered > 0)
        return delivered;
    // Data cut off before the transformed stream's own end (a truncated
    // download, say) is an error, not a short result.
    if (!transformation_->IsComplete())
        throw KVException("Data ended before the end of the transformed stream");
    return -1;
}

void TransformationInputStream::Reset()
{
    Source()->Reset();
    outLength_ = 0;
    outStart_ = 0;
    inStart_ = 0;
    inLength_ = 0;
    transformation_->Reset();
}

// --- TransformationOutputStream ---

TransformationOutputStream::TransformationOutputStream(OutputStream& target, MTransformation& transformation)
    : FilterOutputStream(target, false), transformation_(&transformation), ownsTransformation_(false)
{
    Allocate();
}

TransformationOutputStream::TransformationOutputStream(OutputStream& target, MTransformation* transformation)
    : FilterOutputStream(target, false), transformation_(transformation), ownsTransformation_(true)
{
    Allocate();
}

TransformationOutputStream::TransformationOutputStream(OutputStream* target, MTransformation& transformation)
    : FilterOutputStream(*target, true), transformation_(&transformation), ownsTransformation_(false)
{
    Allocate();
}

TransformationOutputStream::TransformationOutputStream(OutputStream* target, MTransformation* transformation)
    : FilterOutputStream(*target, true), transformation_(transformation), ownsTransformation_(true)
{
    Allocate();
}

void TransformationOutputStream::Allocate()
{
    outCapacity_ = BufferSize(transformation_->GetOutputBlockSize());
    inCapacity_ = BufferSize(transformation_->GetInputBlockSize());
    out_ = new uint8_t[outCapacity_];
    in_ = new uint8_t[inCapacity_];
}

TransformationOutputStream::~TransformationOutputStream()
{
    // Owners that must see a failure call Flush or Close themselves; here it
    // can only be logged.
    try {
        Flush();
    } catch (const std::exception& e) {
        KVLogHook::Write(KVLogHook::kError, std::string("Transformation stream lost data at destruction: ") + e.what());
    } catch (...) {
        KVLogHook::Write(KVLogHook::kError, "Transformation stream lost data at destruction");
    }
    if (ownsTransformation_)
        delete transformation_;
    Wipe(out_, outCapacity_);
    Wipe(in_, inCapacity_);
}

void TransformationOutputStream::Pass()
{
    const int32_t block = transformation_->GetInputBlockSize();
    for (;;) {
        const int32_t given = inLength_;
        int32_t produced = outCapacity_;
        const int32_t consumed = transformation_->Transform(in_, inLength_, out_, &produced);
        if (consumed < 0)
            throw KVException(consumed, "");
        if (produced > 0)
            Target()->Write(reinterpret_cast<const char*>(out_), static_cast<uint64_t>(produced));
        DropFront(in_, inLength_, consumed);
        const bool fullOutput = produced == outCapacity_;
        if (consumed == 0 && produced <= 0 && inLength_ >= block)
            throw KVException("Transformation made no progress");
        if (inLength_ >= block || (given < block && fullOutput) || (consumed == 0 && fullOutput))
            continue;
        return;
    }
}

void TransformationOutputStream::Write(const char* data, uint64_t size)
{
    flushed_ = false;
    while (size > 0) {
        const uint64_t take = std::min<uint64_t>(size, static_cast<uint64_t>(inCapacity_ - inLength_));
        std::memcpy(in_ + inLength_, data, static_cast<size_t>(take));
        inLength_ += static_cast<int32_t>(take);
        data += take;
        size -= take;
        if (inLength_ == inCapacity_)
            Pass();
    }
}

void TransformationOutputStream::Flush()
{
    if (flushed_)
        return;
    const int32_t block = transformation_->GetInputBlockSize();
    const int32_t atEntry = inLength_;
    while (inLength_ > 0) {
        const int32_t before = inLength_;
        Pass();
        if (inLength_ == before)
            throw KVException("Transformation made no progress");
    }
    // An empty last call lets the transformation emit its end (zlib
    // finishes its stream on a call with fewer than one block).
    if (atEntry % block == 0)
        Pass();
    inLength_ = 0;
    flushed_ = true;
    Target()->Flush();
}

void TransformationOutputStream::Close()
{
    Flush();
    Target()->Close();
}
