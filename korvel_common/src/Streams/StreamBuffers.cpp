/*
 * Bridges std::streambuf and the stream interfaces in both directions, with a fixed buffer inside
 * each adapter. On input, underflow calls Fill for the next piece, while seekoff works out an
 * absolute offset for seekpos, which moves within the buffer, skips ahead or rewinds the source.
 * total_ ties the buffer to the source offset, so it has to change together with the get area. On
 * output, overflow hands the pending bytes to the target, and the destructor calls it one last
 * time.
 */
#include "Streams/StreamBuffers.h"

#include "Foundation/KVException.h"
#include "Foundation/LogHook.h"
#include "Streams/InputStream.h"
#include "Streams/OutputStream.h"

// --- InputStreamBuffer ---

InputStreamBuffer::InputStreamBuffer(InputStream* stream, bool owns) : stream_(stream), owns_(owns)
{
    // An empty get area makes the first read call underflow.
    setg(buffer_, buffer_, buffer_);
}

InputStreamBuffer::~InputStreamBuffer()
{
    if (owns_)
        delete stream_;
}

std::streamsize InputStreamBuffer::showmanyc() { return static_cast<std::streamsize>(stream_->Available()); }

bool InputStreamBuffer::Fill()
{
    if (ended_)
        return false;
    int64_t count;
    do {
        count = stream_->Read(buffer_, kBufferSize);
    } while (count == 0);
    if (count < 0) {
        ended_ = true;
        // The last bytes stay in the get area, marked as read, so a seek back into them works even
        // after the end.
        setg(buffer_, egptr(), egptr());
        return false;
    }
    setg(buffer_, buffer_, buffer_ + count);
    total_ += count;
    return true;
}

InputStreamBuffer::int_type InputStreamBuffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!Fill())
        return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

InputStreamBuffer::pos_type InputStreamBuffer::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                       std::ios_base::openmode which)
{
    off_type target;
    // total_ is the offset of the buffer's end, so the unread bytes are taken off. With total_
    // 2048 and 24 bytes unread the reader stands at 2024, and an offset of -4 gives 2020.
    if (dir == std::ios_base::cur)
        target = static_cast<off_type>(total_ - (egptr() - gptr())) + offset;
    else if (dir == std::ios_base::beg)
        target = offset;
    else
        return pos_type(off_type(-1));
    return seekpos(pos_type(target), which);
}

InputStreamBuffer::pos_type InputStreamBuffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    const int64_t target = static_cast<int64_t>(off_type(position));
    if (!(which & std::ios_base::in) || target < 0)
        return pos_type(off_type(-1));

    const int64_t buffered = egptr() - eback();
    // With total_ 2048 and 1024 bytes buffered, targets from 1024 to 2048 are served without
    // touching the source.
    const int64_t firstBuffered = total_ - buffered;

    if (target > total_) {
        const int64_t wanted = target - total_;
        if (stream_->Skip(wanted) != wanted)
            return pos_type(off_type(-1));
        total_ = target;
        // The skipped bytes never entered the buffer, so its old contents no longer match total_
        // and are dropped.
        setg(buffer_, buffer_, buffer_);
        return position;
    }
    if (target < firstBuffered) {
        stream_->Reset();
        total_ = 0;
        ended_ = false;
        setg(buffer_, buffer_, buffer_);
        // This recurses only once: with total_ at 0 and an empty buffer, no valid target lies
        // before the buffer.
        return seekpos(position, which);
    }
    setg(buffer_, eback() + (target - firstBuffered), egptr());
    return position;
}

// --- OutputStreamBuffer ---

OutputStreamBuffer::OutputStreamBuffer(OutputStream* stream, bool owns) : stream_(stream), owns_(owns)
{
    setp(buffer_, buffer_ + kBufferSize);
}

OutputStreamBuffer::~OutputStreamBuffer()
{
    // Destructors must not throw: what cannot be written is logged.
    try {
        // The last write needs stream_, so it comes before the delete.
        overflow(traits_type::eof());
    } catch (const std::exception& e) {
        KVLogHook::Write(KVLogHook::kError, std::string("Output stream adapter lost its last bytes: ") + e.what());
    } catch (...) {
        KVLogHook::Write(KVLogHook::kError, "Output stream adapter lost its last bytes");
    }
    if (owns_)
        delete stream_;
}

OutputStreamBuffer::int_type OutputStreamBuffer::overflow(int_type c)
{
    try {
        const std::ptrdiff_t pending = pptr() - pbase();
        if (pending > 0)
            stream_->Write(pbase(), static_cast<uint64_t>(pending));
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            setp(buffer_, buffer_ + kBufferSize);
            stream_->Flush();
            return traits_type::not_eof(c);
        }
        // c is the byte that found no room; it becomes the first one in the emptied buffer.
        buffer_[0] = traits_type::to_char_type(c);
        setp(buffer_, buffer_ + kBufferSize - 1);
        pbump(1);
        return c;
    } catch (const KVIOException&) {
        // A streambuf reports failure by returning eof. After a failed Write the pending bytes are
        // still in the buffer, because setp comes later. Other exception types pass to the caller.
        return traits_type::eof();
    }
}
