// Byte codecs, fixed byte order access, the 31-based hash and random texts.
#include "Utils/CUtils.h"
#include "Utils/HexDigits.h"

#include "Foundation/LogHook.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kRandomAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kRandomAlphabetSize = 62;
const char kUpperHex[] = "0123456789ABCDEF";
const char kLowerHex[] = "0123456789abcdef";

// Value of a Base64 character, -1 outside the alphabet.
int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool ReadDevUrandom(unsigned char* p, size_t n)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, p + done, n - done);
        if (r > 0)
            done += static_cast<size_t>(r);
        else if (r < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(fd);
    return done == n;
}

// Bytes from the kernel's secure generator. Tokens and salts come from here,
// so a general-purpose generator is only the very last resort, and logged.
void SecureRandomBytes(unsigned char* p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = getrandom(p + done, n - done, 0);
        if (r > 0)
            done += static_cast<size_t>(r);
        else if (r < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (done == n || ReadDevUrandom(p + done, n - done))
        return;

    KVLogHook::Write(KVLogHook::kError, "No secure random source is available; random texts are weak");
    try {
        std::random_device device;
        for (; done < n; ++done)
            p[done] = static_cast<unsigned char>(device());
    } catch (...) {
        std::mt19937_64 fallback(
            static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
        for (; done < n; ++done)
            p[done] = static_cast<unsigned char>(fallback());
    }
}

// Indices below size, uniformly distributed (values that would favour the
// low indices are drawn again).
template <class Out>
void RandomIndices(int count, int size, Out&& out)
{
    const uint64_t range = uint64_t(1) << 32;
    const uint64_t limit = range - range % static_cast<uint64_t>(size);
    uint32_t pool[64];
    size_t left = 0;
    for (int produced = 0; produced < count;) {
        if (left == 0) {
            size_t want = static_cast<size_t>(count - produced) + 4;
            left = want < 64 ? want : 64;
            SecureRandomBytes(reinterpret_cast<unsigned char*>(pool), left * sizeof(uint32_t));
        }
        uint32_t r = pool[--left];
        if (r >= limit)
            continue;
        out(static_cast<int>(r % static_cast<uint32_t>(size)));
        ++produced;
    }
}

void NormaliseRandomArgs(int& length, int& alphabetSize)
{
    if (length <= 0)
        length = 1;
    if (alphabetSize < 1 || alphabetSize > kRandomAlphabetSize)
        alphabetSize = kRandomAlphabetSize;
}

} // namespace

std::string CUtils::Base64Encode(const std::string& data)
{
    return Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned int>(data.size()));
}

std::string CUtils::Base64Encode(const unsigned char* data, unsigned int length)
{
    std::string out;
    if (!data || length == 0)
        return out;
    out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
    unsigned int i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    if (length - i == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (length - i == 2) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string CUtils::Base64Decode(const std::string& text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t acc = 0;
    int have = 0;
    for (unsigned char c : text) {
        int v = Base64Value(c);
        if (v < 0)
            break;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        if (++have == 4) {
            out += static_cast<char>((acc >> 16) & 0xFF);
            out += static_cast<char>((acc >> 8) & 0xFF);
            out += static_cast<char>(acc & 0xFF);
            acc = 0;
            have = 0;
        }
    }
    // A final group of two or three characters; missing bits count as 0.
    if (have == 2) {
        acc <<= 12;
        out += static_cast<char>((acc >> 16) & 0xFF);
    } else if (have == 3) {
        acc <<= 6;
        out += static_cast<char>((acc >> 16) & 0xFF);
        out += static_cast<char>((acc >> 8) & 0xFF);
    }
    return out;
}

std::string CUtils::StringToHex(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += kUpperHex[b >> 4];
        out += kUpperHex[b & 15];
    }
    return out;
}

std::string CUtils::StringToBytes(const std::string& hex)
{
    std::string out;
    out.reserve((hex.size() + 1) / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigitValue(static_cast<unsigned char>(hex[i]));
        // An odd length pairs the last digit with the terminating NUL.
        int low = i + 1 < hex.size() ? HexDigitValue(static_cast<unsigned char>(hex[i + 1])) : -1;
        out += static_cast<char>((high * 16 | low) & 0xFF);
    }
    return out;
}

uint32_t CUtils::GetBigEndian32(const unsigned char* p)
{
    if (!p)
        return 0;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t CUtils::GetLittleEndian16(const unsigned char* p)
{
    if (!p)
        return 0;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t CUtils::GetLittleEndian32(const unsigned char* p)
{
    if (!p)
        return 0;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t CUtils::GetLittleEndian64(const unsigned char* p)
{
    if (!p)
        return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void CUtils::PutBigEndian32(unsigned char* p, uint32_t v)
{
    if (!p)
        return;
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = static_cast<unsigned char>(v);
}

void CUtils::PutBigEndian64(unsigned char* p, uint64_t v)
{
    if (!p)
        return;
    for (int i = 7; i >= 0; --i, v >>= 8)
        p[i] = static_cast<unsigned char>(v);
}

void CUtils::PutLittleEndian16(unsigned char* p, uint16_t v)
{
    if (!p)
        return;
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void CUtils::PutLittleEndian32(unsigned char* p, uint32_t v)
{
    if (!p)
        return;
    for (int i = 0; i < 4; ++i, v >>= 8)
        p[i] = static_cast<unsigned char>(v);
}

void CUtils::PutLittleEndian64(unsigned char* p, uint64_t v)
{
    if (!p)
        return;
    for (int i = 0; i < 8; ++i, v >>= 8)
        p[i] = static_cast<unsigned char>(v);
}

std::string CUtils::SerializeValueLittleEndian(uint64_t value, int count)
{
    std::string out;
    if (count <= 0)
        return out;
    out.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        // Bytes past the eighth are zero.
        unsigned b = i < 8 ? static_cast<unsigned>((value >> (8 * i)) & 0xFF) : 0;
        out += kUpperHex[b >> 4];
        out += kUpperHex[b & 15];
    }
    return out;
}

uint32_t CUtils::JavaHash(const char* text)
{
    uint32_t h = 0;
    if (text)
        for (; *text; ++text)
            h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text)));
    return h;
}

uint32_t CUtils::JavaHash(const wchar_t* text)
{
    uint32_t h = 0;
    if (text)
        for (; *text; ++text)
            h = h * 31 + (static_cast<uint32_t>(*text) & 0xFFFF);
    return h;
}

uint32_t CUtils::JavaHashLowerCase(const wchar_t* text)
{
    uint32_t h = 0;
    if (text)
        for (; *text; ++text) {
            uint32_t c = static_cast<uint32_t>(*text) & 0xFFFF;
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            h = h * 31 + c;
        }
    return h;
}

std::string CUtils::GetRandomASCIIString(int length, int alphabetSize)
{
    NormaliseRandomArgs(length, alphabetSize);
    std::string out;
    out.reserve(static_cast<size_t>(length));
    RandomIndices(length, alphabetSize, [&](int i) { out += kRandomAlphabet[i]; });
    return out;
}

std::wstring CUtils::GetRandomASCIIWString(int length, int alphabetSize)
{
    NormaliseRandomArgs(length, alphabetSize);
    std::wstring out;
    out.reserve(static_cast<size_t>(length));
    RandomIndices(length, alphabetSize, [&](int i) { out += static_cast<wchar_t>(kRandomAlphabet[i]); });
    return out;
}

void CUtils::GetSecureRandomBytes(unsigned char* bytes, size_t count) { SecureRandomBytes(bytes, count); }

std::string CUtils::CreateGUID()
{
    // A random (version 4, RFC 4122 variant) GUID, as the system's GUID
    // service makes them.
    unsigned char b[16];
    SecureRandomBytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kLowerHex[b[i] >> 4];
        out += kLowerHex[b[i] & 15];
    }
    return out;
}

std::string CUtils::GenerateUUID()
{
    std::string out = GetRandomASCIIString(36, 16);
    out[8] = out[13] = out[18] = out[23] = '-';
    out[14] = '4';
    return out;
}
