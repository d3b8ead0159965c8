#include "Network/ChunkedOutputStream.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/KVException.h"
#include "os/DebugOutput.h"

#include <cstdio>
#include <string>

namespace {
// Frames beyond this size are known to upset the browser engine's reader.
constexpr uint64_t kLargeFrame = 65536;
} // namespace

ChunkedOutputStream::ChunkedOutputStream(OutputStream& target) : target_(target) {}

ChunkedOutputStream::~ChunkedOutputStream()
{
    try {
        ChunkedOutputStream::Close();
    } catch (...) {}
}

void ChunkedOutputStream::Write(const char* data, uint64_t size)
{
    if (size == 0)
        return;
    if (closed_)
        throw KVIOException("Chunked output stream is already closed");
    std::string frame;
    AppendFrame(data, size, frame);
    target_.Write(frame.data(), frame.size());
}

size_t ChunkedOutputStream::FrameHead(uint64_t size, char (&line)[kFrameHeadRoom])
{
    const int n = std::snprintf(line, sizeof line, "%llx\r\n", static_cast<unsigned long long>(size));
    if (static_cast<uint64_t>(n) + size + 2 > kLargeFrame && CKVLogger::IsLogToOutputDebugViewEnabled())
        kvos::DebugOutput::Write("WARNING: Too large chunk size, it might cause incorrect receive by chromium");
    return static_cast<size_t>(n);
}

void ChunkedOutputStream::AppendFrame(const char* data, uint64_t size, std::string& out)
{
    char sizeLine[kFrameHeadRoom];
    const size_t n = FrameHead(size, sizeLine);
    out.reserve(out.size() + n + size + 2);
    out.append(sizeLine, n);
    out.append(data, size);
    out.append("\r\n", 2);
}

void ChunkedOutputStream::Close()
{
    if (closed_)
        return;
    try {
        target_.Write("0\r\n\r\n", 5);
        target_.Flush();
        target_.Close();
    } catch (const KVIOException&) {}
    closed_ = true;
}

void ChunkedOutputStream::Flush()
{
    if (!closed_)
        target_.Flush();
}
