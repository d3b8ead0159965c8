#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>

class InputStream;
class OutputStream;

// Free functions over the stream interfaces. Copies run in 64 KiB pieces.
namespace Streams {

// All bytes up to the end of the stream (-1); reads of 0 bytes do not end it.
KORVEL_API std::string ReadStream(InputStream& in);

// Copies count bytes, or everything when count is negative. With a count,
// short reads are retried; data that end before the count fail with
// "transfer error". Returns count when given, else the bytes copied.
KORVEL_API int64_t Transfer(InputStream& in, OutputStream& out, int64_t count);

KORVEL_API void WriteUint32(OutputStream& out, uint32_t value, bool bigEndian);
KORVEL_API void WriteUint64(OutputStream& out, uint64_t value, bool bigEndian);

} // namespace Streams
