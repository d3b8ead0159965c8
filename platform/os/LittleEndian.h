#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Little-endian fields of the binary blocks the stand-in reads (icon files,
// drop lists). The platform sits below the framework, so it keeps its own.
namespace kvos::detail {

inline uint16_t U16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
inline uint32_t U32(const std::string& b, size_t at)
{
    return static_cast<uint32_t>(U16(b, at)) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

} // namespace kvos::detail
