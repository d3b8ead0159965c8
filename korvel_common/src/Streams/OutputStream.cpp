/*
 * Supplies OutputStream's defaults: Close and Flush do nothing, the byte and string helpers go
 * through the virtual Write, and two adapters wrap the stream as a standard stream buffer.
 */
#include "Streams/OutputStream.h"

#include "Streams/StreamBuffers.h"

OutputStream::~OutputStream() = default;

void OutputStream::Close() {}

void OutputStream::Flush() {}

void OutputStream::WriteByte(int value)
{
    // Only the low eight bits count: 0x141 writes 0x41.
    const char byte = static_cast<char>(value & 0xFF);
    Write(&byte, 1);
}

void OutputStream::WriteByte(unsigned char value)
{
    const char byte = static_cast<char>(value);
    Write(&byte, 1);
}

void OutputStream::WriteString(const std::string& text) { Write(text.data(), text.size()); }

std::streambuf* OutputStream::ToStreambuf() { return new OutputStreamBuffer(this, true); }

std::streambuf* OutputStream::ToStreambufRef() { return new OutputStreamBuffer(this, false); }
