#include "Utils/CUtils.h"

#include "os/DataProtection.h"

#include <mbedtls/gcm.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstring>

namespace {

bool Protect(kvos::ProtectionScope scope, const std::string& data, std::string& out, const std::string& entropy)
{
    std::string blob;
    if (!kvos::ProtectData(scope, data, entropy, blob))
        return false;
    out = std::move(blob);
    return true;
}

bool Unprotect(const std::string& data, std::string& out, const std::string& entropy)
{
    std::string plain;
    if (!kvos::UnprotectData(data, entropy, plain))
        return false;
    out = std::move(plain);
    return true;
}

} // namespace

bool CUtils::OSEncryptString(const std::string& data, std::string& out, std::string entropy)
{
    return Protect(kvos::ProtectionScope::User, data, out, entropy);
}

bool CUtils::OSMachineEncrypt(const std::string& data, std::string& out, std::string entropy)
{
    return Protect(kvos::ProtectionScope::Machine, data, out, entropy);
}

bool CUtils::OSDecryptString(const std::string& data, std::string& out, std::string entropy)
{
    return Unprotect(data, out, entropy);
}

bool CUtils::OSMachineDecrypt(const std::string& data, std::string& out, std::string entropy)
{
    return Unprotect(data, out, entropy);
}

bool CUtils::DecryptAESGCM(const std::string& value, std::string& out, std::string key)
{
    constexpr size_t kPrefix = 3, kNonce = 12, kTag = 16;
    if (value.size() <= kPrefix + kNonce + kTag - 1)
        return false;
    const size_t length = value.size() - kPrefix - kNonce - kTag;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(value.data());

    // Decrypted aside: a failed check hands out nothing.
    std::string plain(length, '\0');
    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    int rc = mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, reinterpret_cast<const uint8_t*>(key.data()),
                                static_cast<unsigned>(key.size() * 8));
    if (rc == 0)
        rc = mbedtls_gcm_auth_decrypt(&gcm, length, bytes + kPrefix, kNonce, nullptr, 0,
                                      bytes + kPrefix + kNonce + length, kTag, bytes + kPrefix + kNonce,
                                      reinterpret_cast<uint8_t*>(plain.data()));
    mbedtls_gcm_free(&gcm);
    mbedtls_platform_zeroize(key.data(), key.size());
    if (rc != 0) {
        mbedtls_platform_zeroize(plain.data(), plain.size());
        return false;
    }
    out = std::move(plain);
    return true;
}

std::string CUtils::EncryptSimple(const std::string& data, const std::string& key)
{
    if (key.empty())
        return data;
    // XOR with a keystream of SHA-256(key, block number): the same call
    // undoes it.
    std::string result = data;
    uint8_t block[32];
    for (size_t offset = 0, counter = 0; offset < result.size(); offset += sizeof block, ++counter) {
        mbedtls_sha256_context sha;
        mbedtls_sha256_init(&sha);
        mbedtls_sha256_starts_ret(&sha, 0);
        mbedtls_sha256_update_ret(&sha, reinterpret_cast<const uint8_t*>(key.data()), key.size());
        uint8_t number[8];
        for (int i = 0; i < 8; ++i)
            number[i] = static_cast<uint8_t>(static_cast<uint64_t>(counter) >> (8 * i));
        mbedtls_sha256_update_ret(&sha, number, sizeof number);
        mbedtls_sha256_finish_ret(&sha, block);
        mbedtls_sha256_free(&sha);
        const size_t n = std::min(sizeof block, result.size() - offset);
        for (size_t i = 0; i < n; ++i)
            result[offset + i] = static_cast<char>(result[offset + i] ^ block[i]);
    }
    mbedtls_platform_zeroize(block, sizeof block);
    return result;
}

std::string CUtils::DecryptSimple(const std::string& data, const std::string& key) { return EncryptSimple(data, key); }
