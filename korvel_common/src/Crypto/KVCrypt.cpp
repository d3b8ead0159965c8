#include "Crypto/KVCrypt.h"

#include "Foundation/KVException.h"
#include "Streams/Crc32.h"
#include "Streams/HMAC.h"
#include "Streams/Sha.h"

#include <mbedtls/aes.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/platform_util.h>

#include <cstring>

namespace {

const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// Equal bytes, in time that does not depend on where they differ.
bool SameBytes(const char* a, const char* b, size_t n)
{
    volatile unsigned char diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Hashes take 32-bit lengths; larger data go in pieces.
void Feed(MHash& hash, const std::string& data)
{
    const uint8_t* p = Bytes(data);
    size_t left = data.size();
    while (left > 0) {
        const uint32_t piece = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
        hash.Update(p, piece);
        p += piece;
        left -= piece;
    }
}

void Wipe(std::string& s)
{
    mbedtls_platform_zeroize(s.data(), s.size());
    s.clear();
}

std::string Pbkdf2(mbedtls_md_type_t type, const std::string& password, const std::string& salt, int iterations,
                   int keyLength)
{
    if (keyLength < 0 || iterations < 1)
        throw KVException(MBEDTLS_ERR_PKCS5_BAD_INPUT_DATA, "PBKDF failed");
    std::string key(static_cast<size_t>(keyLength), '\0');
    mbedtls_md_context_t md;
    mbedtls_md_init(&md);
    int rc = mbedtls_md_setup(&md, mbedtls_md_info_from_type(type), 1);
    if (rc == 0)
        rc = mbedtls_pkcs5_pbkdf2_hmac(&md, Bytes(password), password.size(), Bytes(salt), salt.size(),
                                       static_cast<unsigned>(iterations), static_cast<uint32_t>(keyLength), Bytes(key));
    mbedtls_md_free(&md);
    if (rc != 0)
        throw KVException(rc, "PBKDF failed");
    return key;
}

} // namespace

int KVCrypt::AES_Encrypt(const std::string& plain, const std::string& key, std::string& out)
{
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    int rc = mbedtls_aes_setkey_enc(&aes, Bytes(key), static_cast<unsigned>(key.size() * 8));
    if (rc != 0) {
        mbedtls_aes_free(&aes);
        return rc;
    }
    std::string iv;
    rc = GetRandomData(iv, 16, false);
    if (rc != 0) {
        mbedtls_aes_free(&aes);
        return rc;
    }
    const std::string mac = HMAC_SHA512(key, plain);

    const size_t pad = 16 - plain.size() % 16;
    std::string padded = plain;
    padded.append(pad, static_cast<char>(pad));

    std::string message;
    message.reserve(64 + 16 + padded.size());
    message = mac;
    message += iv;
    message.append(padded.size(), '\0');
    uint8_t chain[16];
    std::memcpy(chain, iv.data(), 16);
    rc = mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, padded.size(), chain, Bytes(padded), Bytes(message) + 80);
    mbedtls_aes_free(&aes);
    Wipe(padded);
    if (rc != 0)
        return rc;
    out = std::move(message);
    return 0;
}

int KVCrypt::AES_Decrypt(const std::string& message, const std::string& key, std::string& out)
{
    if (message.size() < 96)
        return kMessageTooShort;
    return AES_Decrypt(message.substr(0, 64), message.substr(64, 16), key, message, 80, out);
}

int KVCrypt::AES_Decrypt(const std::string& mac, const std::string& iv, const std::string& key, const std::string& data,
                         uint64_t start, std::string& out)
{
    if (start > data.size() || (data.size() - start) % 16 != 0)
        return kBadCipherLength;
    if (iv.size() < 16)
        return MBEDTLS_ERR_AES_INVALID_INPUT_LENGTH;
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    int rc = mbedtls_aes_setkey_dec(&aes, Bytes(key), static_cast<unsigned>(key.size() * 8));
    if (rc != 0) {
        mbedtls_aes_free(&aes);
        return rc;
    }
    const size_t length = data.size() - start;
    std::string plain(length, '\0');
    uint8_t chain[16];
    std::memcpy(chain, iv.data(), 16);
    if (length)
        rc = mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, length, chain, Bytes(data) + start, Bytes(plain));
    mbedtls_aes_free(&aes);
    if (rc != 0) {
        Wipe(plain);
        return rc;
    }

    // A bad pad byte and a bad MAC fail alike; nothing of the plaintext is
    // handed out unless the MAC matches.
    bool padOk = false;
    if (!plain.empty()) {
        // Every pad byte is checked: with the last one alone, a garbled final
        // block that happens to end in 16 passes the MAC (1 in 256).
        const unsigned pad = static_cast<uint8_t>(plain.back());
        if (pad >= 1 && pad <= 16 && pad <= plain.size()) {
            unsigned diff = 0;
            for (size_t i = plain.size() - pad; i < plain.size(); ++i)
                diff |= static_cast<uint8_t>(plain[i]) ^ pad;
            padOk = diff == 0;
            plain.resize(plain.size() - pad);
        }
    }
    const std::string expected = HMAC_SHA512(key, plain);
    const bool macOk = mac.size() >= 64 && SameBytes(expected.data(), mac.data(), 64);
    if (!padOk || !macOk) {
        Wipe(plain);
        return kIntegrityFailed;
    }
    out = std::move(plain);
    return 0;
}

std::string KVCrypt::DeriveKey_PBKDF2_HMAC_SHA1(const std::string& password, const std::string& salt, int iterations,
                                                int keyLength)
{
    return Pbkdf2(MBEDTLS_MD_SHA1, password, salt, iterations, keyLength);
}

std::string KVCrypt::DeriveKey_PBKDF2_HMAC_SHA256(const std::string& password, const std::string& salt, int iterations,
                                                  int keyLength)
{
    return Pbkdf2(MBEDTLS_MD_SHA256, password, salt, iterations, keyLength);
}

std::string KVCrypt::HKDF(const std::string& material, int bits)
{
    if (bits % 8 != 0)
        throw KVException("Bits must be multiply of 8");
    const int n = bits / 8;
    if (n <= 0)
        return {};
    const std::string salt = GetRandomData(n, false);
    std::string r = HMAC_SHA512(material, salt);
    if (n > 64)
        r += GetRandomData(n - 64, false);
    else
        r.resize(static_cast<size_t>(n));
    return r;
}

std::string KVCrypt::HMAC_SHA512(const std::string& key, const std::string& data)
{
    Sha512 inner;
    ::HMAC hmac(&inner, Bytes(key), static_cast<int32_t>(key.size()));
    Feed(hmac, data);
    std::string out(64, '\0');
    hmac.Finish(Bytes(out), 64);
    return out;
}

int KVCrypt::GetRandomData(std::string& out, int length, bool alphanumeric)
{
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    out.assign(size, '\0');
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    int rc = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0);
    // The generator hands out at most 1024 bytes per request.
    for (size_t done = 0; rc == 0 && done < size;) {
        const size_t piece = size - done < MBEDTLS_CTR_DRBG_MAX_REQUEST ? size - done : MBEDTLS_CTR_DRBG_MAX_REQUEST;
        rc = mbedtls_ctr_drbg_random(&drbg, Bytes(out) + done, piece);
        done += piece;
    }
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    if (rc != 0)
        return rc;
    if (alphanumeric) {
        for (char& c : out) {
            // The byte read as signed, widened and taken as unsigned.
            const uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
            c = kAlphabet[wide % 62];
        }
    }
    return 0;
}

std::string KVCrypt::GetRandomData(int length, bool alphanumeric)
{
    std::string out;
    const int rc = GetRandomData(out, length, alphanumeric);
    if (rc != 0)
        throw KVException(rc, "Failed to get random data");
    return out;
}

uint32_t KVCrypt::Crc32(const std::string& data)
{
    ::Crc32 crc;
    Feed(crc, data);
    return crc.Value();
}

std::string KVCrypt::SHA1(const std::string& data)
{
    Sha1 sha;
    Feed(sha, data);
    std::string out(20, '\0');
    sha.Finish(Bytes(out), 20);
    return out;
}

std::string KVCrypt::SHA512(const std::string& data)
{
    Sha512 sha;
    Feed(sha, data);
    std::string out(64, '\0');
    sha.Finish(Bytes(out), 64);
    return out;
}
