#include "Network/Base64.h"

#include <array>
#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const std::array<int32_t, 256>& DecodeTable()
{
    static const std::array<int32_t, 256> table = [] {
        std::array<int32_t, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = i;
        return t;
    }();
    return table;
}

} // namespace

std::string Base64::Encode(const std::string& bytes)
{
    std::string out;
    out.reserve((4 * bytes.size() + 8) / 3);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest == 2) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    } else if (rest == 1) {
        const uint32_t v = uint32_t{p[i]} << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    }
    return out;
}

std::string Base64::Decode(const std::string& text)
{
    const auto& table = DecodeTable();
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t accumulator = 0;
    int bits = -8;
    for (const char c : text) {
        const int32_t value = table[static_cast<unsigned char>(c)];
        if (value < 0)
            break;
        accumulator = (accumulator << 6) + static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 0) {
            out += static_cast<char>((accumulator >> bits) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}
