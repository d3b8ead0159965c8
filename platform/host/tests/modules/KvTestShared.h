#pragma once

// What the two test add-ons share: their identities and service codes.
#include "host/api/HostApi.h"

namespace kvtestaddon {

constexpr kvhost::ModuleId kAddonA{0x4B565453u, 0x00000A01u};
constexpr kvhost::ModuleId kAddonB{0x4B565453u, 0x00000B02u};
constexpr kvhost::ModuleId kNobody{0x4B565453u, 0x0000DEADu};

constexpr uint32_t kEcho = kvhost::FourCC("KVT1");
constexpr uint32_t kSized = kvhost::FourCC("KVT2");
constexpr uint32_t kRemoteChange = kvhost::FourCC("KVT3");
constexpr int32_t kVersion = 2;

// The answer does not fit the caller's result block (the caller grows it and calls again).
constexpr int32_t kResultDoesNotFit = 0x2AA6CD7B;

inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace kvtestaddon
