/*
 * Splits a byte stream into HTTP messages: a head is parsed, its fields fix the body's length, and
 * body bytes are handed out until -1 marks the end. ReadHeaders and ReadBody share buffer_, which
 * holds bytes received but not consumed, so what lies past one message is there for the next.
 * mode_ and remaining_ carry the framing between calls; chunk headers and trailers are consumed
 * inside ReadBody. Network receives go through ReceiveInto, which applies the time-out and the
 * pace. A body must be read or dropped to its end before the next head.
 */
#include "Network/HTTPInputStream.h"
#include "Utils/HexDigits.h"

#include "Foundation/KVException.h"
#include "Utils/CUtils.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t kReceiveSize = HTTPInputStream::kReceiveSize;
// The refused encoding is text from the peer, so the exception message that quotes it is cut to
// this many bytes, prefix included.
constexpr size_t kMaxEncodingMessage = 255;
// From this many bytes on, a read's rest is received straight into the caller's buffer.
constexpr uint64_t kDirectReceive = 16384;

// Steady time in microseconds, so a change of the system's date cannot stretch or shorten a pace.
int64_t PaceNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The leading hexadecimal digits of a chunk-size line; what follows them
// (a chunk extension) is ignored.
uint64_t ParseChunkSize(const std::string& line)
{
    if (line.empty() || HexDigitValue(line[0]) < 0)
        throw std::invalid_argument("Invalid chunk size line");
    uint64_t size = 0;
    for (char c : line) {
        int v = HexDigitValue(c);
        if (v < 0)
            break;
        // "1A;x=1" gives 1, then 1 * 16 + 10 = 26, and stops at the semicolon. As the bound is
        // tested after each digit, size is below 2^32 before each multiplication and cannot wrap.
        size = size * 16 + static_cast<uint64_t>(v);
        if (size > 0xFFFFFFFFull)
            throw std::out_of_range("Chunk size out of range");
    }
    return size;
}

// A Content-Length value: decimal digits only, within 63 bits. -1 for a
// negative number, -2 for anything else (a sign, spaces, overflow).
int64_t ParseContentLength(const std::string& text)
{
    if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("0123456789", 1) == std::string::npos)
        return -1;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return -2;
    int64_t value = 0;
    for (char c : text) {
        const int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. With value 922337203685477580
        // a next digit 7 just reaches INT64_MAX and passes, while 8 makes the quotient one smaller
        // and is refused.
        if (value > (INT64_MAX - digit) / 10)
            return -2;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

HTTPInputStream::HTTPInputStream(InputStream& source, std::string requestMethod)
    : source_(&source), ownsSource_(false), requestMethod_(std::move(requestMethod))
{}

// A null source is accepted: receives then return 0 as on a closed connection, and just the bytes
// given by PutBack can be read.
HTTPInputStream::HTTPInputStream(InputStream* source, std::string requestMethod)
    : source_(source), ownsSource_(source != nullptr), requestMethod_(std::move(requestMethod))
{}

HTTPInputStream::~HTTPInputStream()
{
    Reset();
    if (ownsSource_)
        delete source_;
}

// A borrowed source stays open, since its owner may still use it. Reset does not undo closing:
// ReadHeaders and reads of the body keep throwing afterwards.
void HTTPInputStream::Close()
{
    closed_ = true;
    if (ownsSource_ && source_)
        source_->Close();
}

// buffer_ is kept, because it may already hold the next message. After a Reset in mid-body the
// unread rest of that body would therefore be parsed as a head. Header pointers handed out earlier
// become invalid here.
void HTTPInputStream::Reset()
{
    mode_ = 0;
    remaining_ = -2;
    chunkEnd_ = false;
    headers_.reset();
}

void HTTPInputStream::SetRequestHeadRules(size_t maxHeadBytes) { maxHeadBytes_ = maxHeadBytes; }

std::string HTTPInputStream::TakeBuffered()
{
    std::string out;
    out.swap(buffer_);
    return out;
}

void HTTPInputStream::PutBack(const std::string& bytes) { buffer_.insert(0, bytes); }

void HTTPInputStream::PutBack(std::string&& bytes)
{
    if (buffer_.empty())
        buffer_.swap(bytes);
    else
        buffer_.insert(0, bytes);
    // The insert above copies and leaves bytes filled, so clearing makes the caller's string empty
    // on both paths.
    bytes.clear();
}

char* HTTPInputStream::Scratch()
{
    // A lent buffer is never freed here; it must hold kReceiveSize bytes and outlive the receives
    // that use it.
    if (scratch_)
        return scratch_;
    if (!ownScratch_)
        ownScratch_.reset(new char[kReceiveSize]);
    return ownScratch_.get();
}

// Receives into the reused scratch buffer and appends only what arrived, so
// no receive zeroes or resizes a buffer of its full size.
int64_t HTTPInputStream::ReceiveMore()
{
    // Asked before Scratch, so that a buffered-only pass does not allocate. The 0 looks like a
    // closed connection to the callers, which give up instead of waiting.
    if (!source_ || noReceive_)
        return 0;
    char* scratch = Scratch();
    const int64_t got = ReceiveInto(scratch, kReceiveSize);
    if (got > 0)
        buffer_.append(scratch, static_cast<size_t>(got));
    return got;
}

int64_t HTTPInputStream::ReceiveInto(char* into, size_t size)
{
    if (!source_ || noReceive_)
        return 0;
    for (;;) {
        int timeout = readTimeout_;
        bool paceBound = false;
        // Looked at on each pass and even without a pace set, so a wait that CutPace's caller
        // interrupts ends here as a time-out.
        if (paceCut_) {
            paceExceeded_ = true;
            return -2;
        }
        if (paced_) {
            // The deadline is recomputed from the bytes so far. With a grace of 5000 ms and 1000
            // bytes per second, nothing received means 5 s after the start, 8000 bytes move it to
            // 8 s, and the overall limit caps it.
            const int64_t now = PaceNow();
            int64_t until = paceStart_ + paceLimit_ * 1000;
            if (paceRate_ > 0) {
                // The time by which what came so far is just the rate's due.
                const int64_t received = paceReceived_;
                const int64_t due = paceStart_ + std::max(paceGrace_ * 1000, received * 1000000 / paceRate_);
                until = std::min(until, due);
            }
            if (now >= until) {
                paceExceeded_ = true;
                return -2;
            }
            // Rounded up to at least 1 ms: 300 microseconds left would divide to 0, and a time-out
            // of zero or less is treated below as no bound.
            const int64_t left = (until - now) / 1000 + 1;
            if (timeout <= 0 || left < timeout) {
                timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
                paceBound = true;
            }
        }
        const int64_t got = source_->ReadTimeout(into, size, timeout);
        // A wait cut short by the pace looks again at the clock (a wait may
        // end a little before its time).
        if (got == -2 && (paceBound || paceCut_))
            continue;
        // Counted with or without a pace; atomic because another thread may read it through
        // GetPacedBytes.
        if (got > 0)
            paceReceived_ += got;
        return got;
    }
}

// A limit of 0 switches the pace off but still restarts the clock and the byte count and clears
// the exceeded mark. An earlier CutPace stays in force.
void HTTPInputStream::SetPace(int64_t limitMs, int64_t graceMs, int64_t bytesPerSecond)
{
    paced_ = limitMs > 0;
    paceExceeded_ = false;
    paceStart_ = PaceNow();
    paceLimit_ = limitMs;
    paceGrace_ = graceMs;
    paceRate_ = bytesPerSecond;
    paceReceived_ = 0;
}

// A request head line must end with CR LF: a bare LF is refused rather than
// waited on (the head would never complete).
void HTTPInputStream::CheckHeadBytes(size_t from, size_t to)
{
    if (maxHeadBytes_ == 0)
        return;
    // Starts at from, so bytes checked after an earlier receive are not scanned again. Looking
    // back one byte still finds a CR that came at the end of that receive.
    for (size_t i = from; i < to && i < buffer_.size(); ++i) {
        if (buffer_[i] == '\n' && (i == 0 || buffer_[i - 1] != '\r')) {
            headFault_ = kMalformedHead;
            throw KVIOException("Malformed request head: bare line feed");
        }
    }
    if (to > maxHeadBytes_) {
        headFault_ = kHeadTooLarge;
        throw KVIOException("Request head too large");
    }
}

HTTPHeaders* HTTPInputStream::ReadHeaders()
{
    if (closed_)
        throw KVIOException("HTTPInputStream is already closed");
    // Between chunks remaining_ is -1, so a chunked body counts as unread until its last chunk and
    // trailer are consumed.
    if (mode_ != 0 && remaining_ != 0)
        throw KVException("Repeated read of headers while body was not fully read");
    headers_ = std::make_unique<HTTPHeaders>();
    mode_ = 0;
    remaining_ = -2;
    bodyLength_ = 0;
    headFault_ = kNoFault;

    size_t checked = 0;
    for (;;) {
        if (maxHeadBytes_ != 0) {
            // Empty lines before a request line are tolerated.
            size_t skip = 0;
            // A lone CR at the end of the buffer does not match and waits for its LF. Once that
            // arrives the pair is erased, bytes move to the front, and checked must restart at 0.
            while (buffer_.compare(skip, 2, "\r\n") == 0)
                skip += 2;
            if (skip) {
                buffer_.erase(0, skip);
                checked = 0;
            }
        }
        int length = headers_->Parse(buffer_, true);
        if (length >= 0) {
            CheckHeadBytes(checked, static_cast<size_t>(length));
            buffer_.erase(0, static_cast<size_t>(length));
            return headers_.get();
        }
        // An unfinished head is checked before more is received, so an endless one is refused once
        // it passes the bound.
        CheckHeadBytes(checked, buffer_.size());
        checked = buffer_.size();

        int64_t got = ReceiveMore();
        if (got == -2)
            throw KVIOException(-2, "Receiving headers timedout.");
        if (got == 0)
            throw KVIOException(static_cast<int>(0xFB537901u), "Connection closed before headers was received.");
        if (got < 1)
            throw KVIOException(static_cast<int>(got), "Connection error while receiving headers.");
    }
}

void HTTPInputStream::ReceiveChunkHeader()
{
    // Chunk data ends with CR LF, exactly: anything else means the sizes and
    // the data disagree, and the rest cannot be framed safely.
    if (chunkEnd_) {
        while (buffer_.size() < 2) {
            int64_t got = ReceiveMore();
            if (got < 1)
                throw KVIOException(static_cast<int>(got), "Stream terminated before chunk header found");
        }
        if (buffer_.compare(0, 2, "\r\n") != 0)
            throw KVIOException("Malformed chunked body: chunk data not followed by CR LF");
        buffer_.erase(0, 2);
        chunkEnd_ = false;
    }
    size_t pos;
    size_t searched = 0;
    while ((pos = buffer_.find('\n', searched)) == std::string::npos) {
        searched = buffer_.size();
        if (maxHeadBytes_ != 0 && buffer_.size() > maxHeadBytes_)
            throw KVIOException("Chunk header too long");
        int64_t got = ReceiveMore();
        if (got < 1)
            throw KVIOException(static_cast<int>(got), "Stream terminated before chunk header found");
    }
    // A size line must end with CR LF; one ended by a bare LF is refused
    // rather than waited on.
    if (pos == 0 || buffer_[pos - 1] != '\r')
        throw KVIOException("Malformed chunked body: chunk size line without CR LF");
    // Asked again because a single receive can bring an overlong line complete with its LF, and
    // then the loop above never tests it.
    if (maxHeadBytes_ != 0 && pos > maxHeadBytes_)
        throw KVIOException("Chunk header too long");
    --pos;
    std::string line = CUtils::Trim(buffer_.substr(0, pos), " \r\n\t");
    uint64_t size = ParseChunkSize(line);
    if (size != 0) {
        // pos stands on the CR here, so two more bytes remove the whole line end and leave the
        // chunk's data in front.
        buffer_.erase(0, pos + 2);
        remaining_ = static_cast<int64_t>(size);
        return;
    }
    // The last chunk: the size line's own line end stays, so an empty
    // trailer shows as CR LF CR LF.
    buffer_.erase(0, pos);
    remaining_ = 0;
    ReadTrailer();
}

void HTTPInputStream::ReadTrailer()
{
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (maxHeadBytes_ != 0 && buffer_.size() > maxHeadBytes_)
            throw KVIOException("Chunked trailer too large");
        int64_t got = ReceiveMore();
        if (got < 1)
            throw KVIOException(static_cast<int>(got), "Body termination not found");
    }
    if (maxHeadBytes_ != 0) {
        if (end > maxHeadBytes_)
            throw KVIOException("Chunked trailer too large");
        for (size_t i = 0; i < end; ++i)
            if (buffer_[i] == '\n' && (i == 0 || buffer_[i - 1] != '\r'))
                throw KVIOException("Malformed chunked trailer: bare line feed");
    }
    trailers_.Clear();
    // For "\r\nA: b\r\n\r\n" end is 6: the text from 2 is "A: b\r\n", and the added CR LF supplies
    // the empty line that ends a head. With end 0 there are no fields.
    if (end > 0) {
        // Trailer fields stay apart from the header lines.
        std::string trailer = buffer_.substr(2, end - 2 + 2) + "\r\n";
        trailers_.Parse(trailer, false);
    }
    buffer_.erase(0, end + 4);
}

int64_t HTTPInputStream::Read(void* out, uint64_t size) { return ReadBody(out, size, true); }

int64_t HTTPInputStream::ReadSome(void* out, uint64_t size) { return ReadBody(out, size, false); }

// Returns the bytes copied, 0 for a size of 0, or -1 at the end of the body. A read stops at a
// chunk's end: chunks of 40 and 60 bytes read with size 100 give 40, 60, then -1.
int64_t HTTPInputStream::ReadBody(void* out, uint64_t size, bool whole)
{
    if (closed_)
        throw KVIOException("HTTPInputStream is already closed");
    if (mode_ == 0) {
        if (!headers_)
            ReadHeaders();
        remaining_ = -2;
        // These answers have no body whatever their length fields say; waiting for one would take
        // the next answer's bytes or hang.
        if (headers_->IsResponseHead()) {
            int code = headers_->GetStatusCode();
            if (requestMethod_ == "HEAD" || (code >= 100 && code <= 199) || code == 204 || code == 304 ||
                (requestMethod_ == "CONNECT" && code >= 200 && code <= 299))
                remaining_ = 0;
        }
        int mode = 1;
        if (remaining_ != 0) {
            const std::string& encoding = headers_->GetHeader("transfer-encoding");
            if (CUtils::StringsEqualsCaseInsensitive(encoding, std::string("chunked"))) {
                mode = 2;
                remaining_ = -1;
            } else if (!encoding.empty()) {
                std::string message = "Unsupported transfer encoding: " + encoding;
                if (message.size() > kMaxEncodingMessage)
                    message.resize(kMaxEncodingMessage);
                throw KVIOException(message);
            } else {
                const std::string& text = headers_->GetHeader("content-length");
                // -3 stands for an absent field: a request then has an empty body, while a
                // response is refused, as reading until the connection closes is not supported.
                const int64_t length = text.empty() ? -3 : ParseContentLength(text);
                if (length == -1) {
                    throw KVIOException("Invalid request. Invalid content length value");
                } else if (length >= 0) {
                    remaining_ = length;
                } else if (!text.empty()) {
                    throw KVIOException("Invalid request. Unexpected content length value");
                } else if (headers_->IsResponseHead()) {
                    throw KVIOException("Invalid request. Missing Transfer-Encoding or Content-Length");
                } else {
                    remaining_ = 0;
                }
            }
        }
        mode_ = mode;
        chunkEnd_ = false;
        bodyLength_ = remaining_;
    }
    // Placed after the framing is fixed, so a read of size 0 settles GetBodyLength without taking
    // body bytes; HTTPRequest::ReadWholeBody relies on this to refuse a large body early.
    if (size == 0)
        return 0;
    if (mode_ == 2 && remaining_ == -1)
        ReceiveChunkHeader();

    uint64_t want = size;
    if (remaining_ >= 0)
        want = std::min<uint64_t>(want, static_cast<uint64_t>(remaining_));
    // What is buffered goes first. A large rest of the body comes straight
    // into out (never past the body, as want stays within it); a small one
    // is received ahead into the buffer, so that small reads stay few.
    size_t n = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), want));
    if (n) {
        std::memcpy(out, buffer_.data(), n);
        buffer_.erase(0, n);
    }
    int64_t last = 1;
    while (n < want && (whole || n == 0)) {
        const uint64_t left = want - n;
        // buffer_ is empty whenever the loop gets here, so receiving straight into out keeps the
        // byte order. Of 100000 wanted with 1000 buffered, 99000 go direct; if 90000 arrive, the
        // last 9000 come through the buffer.
        if (remaining_ >= 0 && left >= kDirectReceive) {
            last = ReceiveInto(static_cast<char*>(out) + n, static_cast<size_t>(std::min<uint64_t>(left, INT_MAX)));
            if (last < 1)
                break;
            n += static_cast<size_t>(last);
            continue;
        }
        last = ReceiveMore();
        if (last < 1)
            break;
        const size_t more = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), left));
        std::memcpy(static_cast<char*>(out) + n, buffer_.data(), more);
        buffer_.erase(0, more);
        n += more;
    }
    if (remaining_ >= 0)
        remaining_ -= static_cast<int64_t>(n);
    // Back to -1 rather than 0, since 0 would make IsBodyComplete report the end after any chunk.
    if (mode_ == 2 && n > 0 && remaining_ == 0) {
        remaining_ = -1;
        chunkEnd_ = true;
    }
    // A failure after some bytes were copied is not raised now: the partial count is returned, and
    // the next read meets the failure itself.
    if (n == 0 && remaining_ > 0)
        throw KVIOException(static_cast<int>(last), "Connection closed before response fully received");
    return n ? static_cast<int64_t>(n) : -1;
}

// Running out of buffered bytes surfaces as an exception inside Read, caught here so that
// noReceive_ is cleared on that path too. After false, part of the body may already be gone from
// the buffer.
bool HTTPInputStream::DiscardBufferedBody()
{
    noReceive_ = true;
    bool done;
    try {
        done = DiscardBody(INT64_MAX) && IsBodyComplete();
    } catch (...) {
        done = false;
    }
    noReceive_ = false;
    return done;
}

bool HTTPInputStream::DiscardBody(int64_t limit)
{
    char scratch[16384];
    int64_t total = 0;
    // With no Read so far the framing is undecided, so the loop is entered even for an empty body;
    // the first Read settles it and returns -1.
    while (!IsBodyComplete()) {
        if (total > limit)
            return false;
        int64_t n = Read(scratch, sizeof scratch);
        if (n < 0)
            break;
        total += n;
    }
    return true;
}
