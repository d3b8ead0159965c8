#pragma once

#include "Foundation/KorvelExport.h"
#include "Network/HTTPHeaders.h"
#include "Streams/InputStream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Reads HTTP messages from a source stream: a head (ReadHeaders), then its
// body by Content-Length or chunked coding (Read until -1), then the next
// head. Bytes received beyond the current message stay buffered for the next.
class KORVEL_API HTTPInputStream : public InputStream
{
public:
    // Why the last head could not be read, beyond a plain network failure.
    enum HeadFault
    {
        kNoFault = 0,
        kHeadTooLarge = 1,
        kMalformedHead = 2
    };

    // The source is borrowed. requestMethod is the method of the request
    // whose response this reads ("HEAD" responses have no body); empty on
    // the server.
    HTTPInputStream(InputStream& source, std::string requestMethod);
    // The source is owned and deleted with this stream.
    HTTPInputStream(InputStream* source, std::string requestMethod);
    ~HTTPInputStream() override;

    HTTPInputStream(const HTTPInputStream&) = delete;
    HTTPInputStream& operator=(const HTTPInputStream&) = delete;

    // Fills buffer up to size (or the end of the body or of the chunk).
    int64_t Read(void* buffer, uint64_t size) override;
    // As Read, but gives what is buffered or comes with the next receive
    // without waiting for more: for passing a body on as it arrives.
    int64_t ReadSome(void* buffer, uint64_t size);
    void Close() override;
    // Forgets the current message, so the next read begins a new one.
    void Reset() override;

    // Reads the next head; the headers stay owned by this stream until the
    // next head or Reset.
    virtual HTTPHeaders* ReadHeaders();
    HTTPHeaders* GetCurrentHeaders() const { return headers_.get(); }
    // The trailer fields of the last chunked body: kept apart, never merged
    // into the headers, so nothing checked on the head can arrive after it.
    const HTTPHeaders& GetTrailers() const { return trailers_; }

    // The body length fixed on the first Read: the Content-Length value, -1
    // for a chunked body, 0 for a message without body.
    int64_t GetBodyLength() const { return bodyLength_; }
    // The body of the current message has been read to its end.
    bool IsBodyComplete() const { return mode_ != 0 && remaining_ == 0; }
    // Reads and drops the rest of the current body; false when more than
    // limit bytes remain (the stream is then mid-body).
    bool DiscardBody(int64_t limit);
    // Drops the rest of the current body when all of it is already
    // buffered; false (nothing received) when more would have to be read.
    bool DiscardBufferedBody();

    void SetReadTimeout(int milliseconds) { readTimeout_ = milliseconds; }
    int GetReadTimeout() const { return readTimeout_; }

    // Bounds the receiving from now on, whatever each receive's time-out:
    // it ends limitMs after now, and once graceMs have passed, as soon as
    // fewer than bytesPerSecond came per second on average (0: no rate).
    // A receive past either bound fails as a time-out and IsPaceExceeded
    // tells why.
    void SetPace(int64_t limitMs, int64_t graceMs, int64_t bytesPerSecond);
    bool IsPaceExceeded() const { return paceExceeded_; }
    // From another thread: receiving ends as if past the pace's bounds at
    // the next receive, for good (the caller wakes one that waits). The
    // bytes received since SetPace may be read meanwhile.
    void CutPace() { paceCut_ = true; }
    int64_t GetPacedBytes() const { return paceReceived_; }

    // Rules for reading request heads on a server: a head (or a chunked
    // trailer) longer than maxHeadBytes is refused, and so is a line ended by
    // a bare LF. 0 leaves heads unbounded and lenient (the default).
    void SetRequestHeadRules(size_t maxHeadBytes);
    HeadFault GetHeadFault() const { return headFault_; }

    // Bytes received and not consumed; handing them over empties the buffer.
    std::string TakeBuffered();
    // Puts bytes in front of what is buffered (read ahead on the connection);
    // into an empty buffer they are moved, so its storage is reused.
    void PutBack(std::string&& bytes);
    void PutBack(const std::string& bytes);
    // A receive buffer of kReceiveSize bytes lent by the owner of the
    // connection, reused for every message; without one the stream makes its own.
    static constexpr size_t kReceiveSize = 65536;
    void SetReceiveBuffer(char* buffer) { scratch_ = buffer; }
    bool HasBuffered() const { return !buffer_.empty(); }

private:
    int64_t ReadBody(void* out, uint64_t size, bool whole);
    int64_t ReceiveMore();
    int64_t ReceiveInto(char* into, size_t size);
    char* Scratch();
    void ReceiveChunkHeader();
    void ReadTrailer();
    void CheckHeadBytes(size_t from, size_t to);

    InputStream* source_;
    bool ownsSource_;
    std::string requestMethod_;
    bool closed_ = false;
    int readTimeout_ = 0;
    std::unique_ptr<HTTPHeaders> headers_;
    std::string buffer_;
    int mode_ = 0;           // 0 not determined, 1 length-delimited, 2 chunked
    int64_t remaining_ = -2; // -1 a chunk header is needed, -2 not determined
    int64_t bodyLength_ = 0;

    bool chunkEnd_ = false;  // chunk data read: its CR LF comes next
    bool noReceive_ = false; // DiscardBufferedBody: only what is buffered
    HTTPHeaders trailers_;
    bool paced_ = false;
    bool paceExceeded_ = false;
    int64_t paceStart_ = 0; // steady clock, microseconds
    int64_t paceLimit_ = 0;
    int64_t paceGrace_ = 0;
    int64_t paceRate_ = 0;
    std::atomic<int64_t> paceReceived_{0};
    std::atomic<bool> paceCut_{false};
    char* scratch_ = nullptr;
    std::unique_ptr<char[]> ownScratch_;

    size_t maxHeadBytes_ = 0;
    HeadFault headFault_ = kNoFault;
};
