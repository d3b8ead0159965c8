#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>

// MD5 (RFC 1321). Users set the four initial state words and zero the count
// themselves (Init does both), then call Update and Finalize.
class KORVEL_API MD5
{
public:
    MD5();

    void Init();
    void Update(const uint8_t* data, uint32_t length);
    void Finalize();

    uint32_t state[4];
    uint32_t count[2]; // bit count, low word first
    uint8_t buffer[64];
    uint8_t digest[16];
    char digestText[33]; // 32 lower-case hex digits

private:
    void Transform(const uint8_t block[64]);
};
