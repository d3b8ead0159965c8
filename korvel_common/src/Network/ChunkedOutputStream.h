#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/OutputStream.h"

#include <cstdint>
#include <string>

// Sends every write as one chunk of the chunked transfer coding and ends the
// body with the last chunk when closed. The target is borrowed.
class KORVEL_API ChunkedOutputStream : public OutputStream
{
public:
    explicit ChunkedOutputStream(OutputStream& target);
    ~ChunkedOutputStream() override;

    // One frame: the size in lower-case hexadecimal, CR LF, the bytes, CR LF,
    // written to the target in one write. Nothing for an empty write.
    void Write(const char* data, uint64_t size) override;
    // Writes the last chunk "0\r\n\r\n", flushes and closes the target; a
    // network failure there is swallowed, since the answer is over anyway.
    void Close() override;
    void Flush() override;

    bool IsClosed() const { return closed_; }

    // The size line that starts the frame of a chunk of size bytes, into
    // line; its length. Warns like AppendFrame.
    static constexpr size_t kFrameHeadRoom = 24;
    static size_t FrameHead(uint64_t size, char (&line)[kFrameHeadRoom]);

protected:
    // Appends the frame of one chunk to out (and warns about a frame the
    // browser engine may misread).
    static void AppendFrame(const char* data, uint64_t size, std::string& out);

    OutputStream& target_;
    bool closed_ = false;
};
