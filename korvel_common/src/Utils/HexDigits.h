#pragma once

#include <type_traits>

// The value of a hexadecimal digit of any character type, -1 for anything else.
template <typename Char>
constexpr int HexDigitValue(Char c)
{
    const auto u = static_cast<std::make_unsigned_t<Char>>(c);
    if (u >= '0' && u <= '9')
        return static_cast<int>(u - '0');
    if (u >= 'a' && u <= 'f')
        return static_cast<int>(u - 'a' + 10);
    if (u >= 'A' && u <= 'F')
        return static_cast<int>(u - 'A' + 10);
    return -1;
}
