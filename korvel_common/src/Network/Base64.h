#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of the
// HTTP layer. Decoding stops at the first character outside the alphabet,
// "=" included, and drops the bits left over.
class KORVEL_API Base64
{
public:
    Base64() = delete;

    static std::string Encode(const std::string& bytes);
    static std::string Decode(const std::string& text);
};
