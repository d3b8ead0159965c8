#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Little-endian fields of binary formats (ZIP records, icon files).
inline uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }

// The same at a byte offset of a string; the caller has checked the length.
inline uint16_t Le16(const std::string& bytes, size_t at)
{
    return Le16(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}
inline uint32_t Le32(const std::string& bytes, size_t at)
{
    return Le32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}
