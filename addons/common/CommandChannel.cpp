/*
 * Packs bytes into 7-bit text, builds parameter names and fills the host's entry table.
 */
#include "CommandChannel.h"

std::string PackBytes(const unsigned char* bytes, size_t count)
{
    std::string out;
    // Adding 6 rounds the division up: 2 bytes are 16 bits and need 3 characters.
    out.reserve((8 * count + 6) / 7);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < count; ++i) {
        acc = (acc << 8) | bytes[i];
        bits += 8;
        while (bits >= 7) {
            out.push_back(static_cast<char>(0x80 | ((acc >> (bits - 7)) & 0x7F)));
            bits -= 7;
            acc &= (1u << bits) - 1;
        }
    }
    // Pads the leftover bits with zeros on the right: a lone 0xFF gives 0xFF, then 0xC0.
    if (bits > 0)
        out.push_back(static_cast<char>(0x80 | ((acc << (7 - bits)) & 0x7F)));
    return out;
}

std::string ParameterName(const char* name, int index)
{
    if (index < 0)
        return name;
    return std::string(name) + "_" + std::to_string(index);
}

int32_t ExportAddonEntries(kvhost::AddonEntries* entries, const kvhost::AddonEntries& own)
{
    if (!entries)
        return kvhost::APIERR_BADPARS;
    *entries = own;
    return kvhost::NoError;
}
